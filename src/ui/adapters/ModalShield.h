#pragma once

#include "Panels.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QWindow;

// Whether anything modal is open over the window's screens: a sheet, a question, a menu, the
// alert (every popup of the window's overlay but tooltips), a cover over the whole window (the
// welcome tour) or a file panel. While one is, the screens under it take no input, so a click
// meant for it never reaches a tile beneath. Anything modal counts for a double-click interval
// after it closed too: the second click of a double-click on its button, and the events a
// closing panel leaves behind, land on nothing. The window's file panels pass through here to
// be counted.
class ModalShield final : public QObject, public Panels {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window")
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(bool covered READ covered WRITE setCovered NOTIFY coveredChanged)
    // A file panel is being waited for: the window says so and lets the user give up on it.
    Q_PROPERTY(bool panelAwaited READ panelAwaited NOTIFY panelAwaitedChanged)
    Q_PROPERTY(QString panelWaitText READ panelWaitText CONSTANT)
    Q_PROPERTY(QString panelWaitCancel READ panelWaitCancel CONSTANT)

public:
    explicit ModalShield(Panels& panels, QObject* parent = nullptr);

    bool active() const { return active_; }
    bool covered() const { return covered_; }
    bool panelAwaited() const { return filePanelsOpen_ > 0; }
    // Closes the file panel being waited for, as its Cancel would, whatever holds it.
    Q_INVOKABLE void giveUpPanel() { panels_.giveUp(); }
    static QString panelWaitText() { return QStringLiteral("Waiting for the file panel\u2026"); }
    static QString panelWaitCancel() { return QStringLiteral("Cancel"); }
    void setCovered(bool covered);
    // Follows the popups of the window's overlay (QML: Overlay.overlay).
    Q_INVOKABLE void watch(QQuickItem* overlay);

    std::optional<QString> chooseFolder(const QString& startFolder) override;
    std::optional<QString> openFile(const QString& title, const QStringList& nameFilters, const QString& startFolder) override;
    std::optional<QString> saveFile(const QString& title, const QString& suggestedName, const QStringList& nameFilters,
                                    const QString& prompt, const QString& startFolder) override;
    bool confirmOverwrite(const QString& path) override;

signals:
    void activeChanged();
    void coveredChanged();
    void panelAwaitedChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template<typename Call>
    auto whilePanelOpen(Call call, bool filePanel = true);
    void follow();
    void update();

    Panels& panels_;
    QPointer<QQuickItem> overlay_;
    QPointer<QWindow> window_;
    QList<QPointer<QQuickItem>> followed_;
    int panelsOpen_ = 0;
    int filePanelsOpen_ = 0;
    bool covered_ = false;
    bool open_ = false;
    QTimer afterClose_;
    bool active_ = false;
    // The time stamp of the last press or release that something modal took, and whether the
    // press being held was held back.
    std::optional<quint64> lastModalInput_;
    bool heldBack_ = false;
};
