/*
 * Adapts DeviceListPresenter's view of one device list for QML. setLists stores the entries and
 * the connected volumes, refresh asks the presenter for rows, and the list properties turn those
 * rows into maps. add and remove map a key from QML back to the stored Device or DeviceRef and
 * hand it to the owner's callback; the lists themselves change only when the owner calls setLists
 * again.
 */
#include "DeviceListModel.h"

#include <QVariantMap>

namespace {

QString trailingName(DeviceListPresenter::Trailing trailing)
{
    // none, and any value no case names, give "none".
    switch (trailing) {
    case DeviceListPresenter::Trailing::remove: return QStringLiteral("remove");
    case DeviceListPresenter::Trailing::add: return QStringLiteral("add");
    case DeviceListPresenter::Trailing::ignoredBadge: return QStringLiteral("badge");
    case DeviceListPresenter::Trailing::none: break;
    }
    return QStringLiteral("none");
}

QVariantList rowsAsVariants(const QList<DeviceListPresenter::Row>& rows)
{
    QVariantList list;
    for (const auto& row : rows) {
        list << QVariantMap {
            { QStringLiteral("key"), row.key },
            { QStringLiteral("symbol"), row.symbol },
            { QStringLiteral("accentTint"), row.accentTint },
            { QStringLiteral("title"), row.title },
            { QStringLiteral("subtitle"), row.subtitle },
            { QStringLiteral("trailing"), trailingName(row.trailing) },
            { QStringLiteral("buttonText"), row.buttonText },
            { QStringLiteral("prominent"), row.prominent },
            { QStringLiteral("tooltip"), row.tooltip },
            { QStringLiteral("badgeText"), row.badgeText },
            { QStringLiteral("dividerBelow"), row.dividerBelow },
        };
    }
    return list;
}

} // namespace

DeviceListModel::DeviceListModel(DeviceListPresenter::Role role, QObject* parent)
    : QObject(parent)
    , role_(role)
{
    // Computes a view from the empty lists, so the properties are readable before the first
    // setLists.
    refresh();
}

void DeviceListModel::setLists(const QList<DeviceRef>& entries, const QList<Device>& connected)
{
    entries_ = entries;
    connected_ = connected;
    refresh();
}

void DeviceListModel::refresh()
{
    view_ = DeviceListPresenter::view(role_, entries_, connected_, isGloballyIgnored);
    emit changed();
}

// Each read builds a fresh list of maps from the stored view.
QVariantList DeviceListModel::entries() const { return rowsAsVariants(view_.entries); }
QVariantList DeviceListModel::candidates() const { return rowsAsVariants(view_.candidates); }

void DeviceListModel::add(const QString& key)
{
    // Only a volume that is offered with a button may be added: a press that arrives after the
    // list changed, or on a badge row, does nothing.
    for (const auto& row : view_.candidates) {
        // Rows for other keys, and badge or plain rows with this key, are passed over.
        if (row.key != key || row.trailing != DeviceListPresenter::Trailing::add)
            continue;
        // The volume must still be in the connected list; if it has gone, the press does nothing.
        for (const Device& device : connected_) {
            if (device.id == key) {
                if (onAdd)
                    onAdd(device);
                return;
            }
        }
    }
}

void DeviceListModel::remove(const QString& key)
{
    // Only the first entry with that identity reaches onRemove.
    for (const DeviceRef& entry : entries_) {
        if (entry.id() == key) {
            if (onRemove)
                onRemove(entry);
            return;
        }
    }
}
