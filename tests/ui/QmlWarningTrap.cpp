#include "QmlWarningTrap.h"

namespace {
QMutex mutex;
QStringList* collected = nullptr;
} // namespace

QmlWarningTrap::QmlWarningTrap()
{
    QMutexLocker lock(&mutex);
    collected = new QStringList;
    previous_ = qInstallMessageHandler(&QmlWarningTrap::handler);
}

QmlWarningTrap::~QmlWarningTrap()
{
    qInstallMessageHandler(previous_);
    QMutexLocker lock(&mutex);
    delete collected;
    collected = nullptr;
}

QStringList QmlWarningTrap::take()
{
    QMutexLocker lock(&mutex);
    QStringList out = *collected;
    collected->clear();
    return out;
}

void QmlWarningTrap::handler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    // Qt's animation timer, asked to stop a driver that is stopped already (it then does nothing):
    // said now and then, as the machine's load decides, while a window is torn down with items
    // still moving. No QML of ours is wrong.
    if (message == QStringLiteral("QUnifiedTimer::stopAnimationDriver: driver is not running"))
        return;
    QMutexLocker lock(&mutex);
    if (collected)
        collected->append(message);
}
