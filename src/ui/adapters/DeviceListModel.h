#pragma once

#include "ui/presenters/DeviceListPresenter.h"

#include <QObject>
#include <QVariantList>
#include <functional>
#include <QtQml/qqmlregistration.h>

// One device list for DeviceListEditor.qml: a project's allowed devices or the ignored ones.
// It changes nothing itself: the owner hands it the list and the connected volumes (setLists,
// again after every change) and receives the user's choices through onAdd / onRemove.
// QML reads: entries, candidates (lists of {key, symbol, accentTint, title, subtitle, trailing
// "remove"|"add"|"badge"|"none", buttonText, prominent, tooltip, badgeText, dividerBelow}),
// entriesEmptyText, candidatesEmptyText, connectedHeader; and calls add(key) / remove(key).
class DeviceListModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by its screen")
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(QVariantList candidates READ candidates NOTIFY changed)
    Q_PROPERTY(QString entriesEmptyText READ entriesEmptyText NOTIFY changed)
    Q_PROPERTY(QString candidatesEmptyText READ candidatesEmptyText NOTIFY changed)
    Q_PROPERTY(QString connectedHeader READ connectedHeader CONSTANT)

public:
    explicit DeviceListModel(DeviceListPresenter::Role role, QObject* parent = nullptr);

    // Tells whether a connected volume is on the global ignored list (allowed role only).
    std::function<bool(const Device&)> isGloballyIgnored;
    std::function<void(const Device&)> onAdd;
    std::function<void(const DeviceRef&)> onRemove;

    void setLists(const QList<DeviceRef>& entries, const QList<Device>& connected);
    // Recomputes with the lists it holds (after isGloballyIgnored's answers changed).
    void refresh();

    DeviceListPresenter::Role role() const { return role_; }
    const DeviceListPresenter::View& view() const { return view_; }
    QVariantList entries() const;
    QVariantList candidates() const;
    QString entriesEmptyText() const { return view_.entriesEmptyText; }
    QString candidatesEmptyText() const { return view_.candidatesEmptyText; }
    QString connectedHeader() const { return DeviceListPresenter::kConnectedHeader; }

    // The add button of the connected volume with that id.
    Q_INVOKABLE void add(const QString& key);
    // The remove button of the entry with that identity text.
    Q_INVOKABLE void remove(const QString& key);

signals:
    void changed();

private:
    DeviceListPresenter::Role role_;
    QList<DeviceRef> entries_;
    QList<Device> connected_;
    DeviceListPresenter::View view_;
};
