#include "ModalDriver.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

namespace {

// Rejects every shown modal dialog (closes any other modal window): each one's loop ends.
void closeEveryModal()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->isModal())
            continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
        else
            widget->close();
    }
}

} // namespace

QString driveModal(const std::function<void()>& call, const std::function<void(QWidget* modal, QString& awaited)>& step, int limitMs)
{
    QString awaited = QStringLiteral("a modal dialog to show");
    QString failure;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!failure.isEmpty()) {
            closeEveryModal();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        step(modal && modal->isVisible() ? modal : nullptr, awaited);
    });
    // A timer of its own: it fires even while a step waits in a loop of its own.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&] {
        failure = QStringLiteral("still waiting after %1 ms for %2; every modal dialog was closed").arg(limitMs).arg(awaited);
        closeEveryModal();
    });
    poll.start(20);
    bound.start(limitMs);
    call();
    return failure;
}
