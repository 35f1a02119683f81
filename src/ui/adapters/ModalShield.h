#pragma once

#include "Panels.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

// Whether anything modal is open over the window's screens: a sheet, a question, a menu, the
// alert (every popup of the window's overlay but tooltips) or a file panel. While one is, the
// screens under it take no input, so a click meant for it never reaches a tile beneath. A
// file panel counts while it is open and for a moment after, while the click that closed it
// may still be on its way. The window's file panels pass through here to be counted.
class ModalShield final : public QObject, public Panels {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window")
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    explicit ModalShield(Panels& panels, QObject* parent = nullptr);

    bool active() const { return active_; }
    // Follows the popups of the window's overlay (QML: Overlay.overlay).
    Q_INVOKABLE void watch(QQuickItem* overlay);

    std::optional<QString> chooseFolder() override;
    std::optional<QString> openFile(const QString& title, const QStringList& nameFilters) override;
    std::optional<QString> saveFile(const QString& title, const QString& suggestedName, const QStringList& nameFilters,
                                    const QString& prompt) override;
    bool confirmOverwrite(const QString& path) override;

signals:
    void activeChanged();

private:
    template<typename Call>
    auto whilePanelOpen(Call call);
    void follow();
    void update();

    Panels& panels_;
    QPointer<QQuickItem> overlay_;
    QList<QPointer<QQuickItem>> followed_;
    int panelsOpen_ = 0;
    QTimer afterPanel_;
    bool active_ = false;
};
