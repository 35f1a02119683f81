/*
 * Builds the rows of the device list editor for either role. Each stored DeviceRef becomes a
 * removable row. Connected devices that no entry matches, as found by candidates() using
 * DeviceRefs::contains, become add rows. A candidate may instead get the "ignored" badge, or no
 * action when isRememberable() says an entry could never match it again.
 */
#include "DeviceListPresenter.h"

namespace DeviceListPresenter {

bool isRememberable(const Device& device)
{
    // A non-empty UUID alone is enough; an empty UUID string counts as no UUID.
    if (device.volumeUUID && !device.volumeUUID->isEmpty())
        return true;
    // Without a UUID, both a name and a known capacity above zero are required.
    return !device.volumeName.isEmpty() && device.totalCapacity && *device.totalCapacity > 0;
}

QList<Device> candidates(const QList<DeviceRef>& entries, const QList<Device>& connected)
{
    QList<Device> result;
    for (const Device& device : connected) {
        if (!DeviceRefs::contains(entries, device))
            result << device;
    }
    return result;
}

View view(Role role, const QList<DeviceRef>& entries, const QList<Device>& connected,
          const std::function<bool(const Device&)>& isGloballyIgnored)
{
    const bool allowed = role == Role::allowed;
    View result;
    result.connectedHeader = kConnectedHeader;
    result.entriesEmptyText = allowed ? kNoAllowed : kNoIgnored;

    for (const DeviceRef& entry : entries) {
        Row row;
        row.key = entry.id();
        row.symbol = allowed ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("nosign");
        row.accentTint = allowed;
        row.title = entry.volumeName;
        row.subtitle = entry.displaySubtitle();
        row.trailing = Trailing::remove;
        row.tooltip = allowed ? QStringLiteral("Remove from the list") : QStringLiteral("Stop ignoring this device");
        result.entries << row;
    }
    // Only the row whose identity equals the last entry's has no divider under it.
    if (!entries.isEmpty()) {
        const QString lastKey = entries.constLast().id();
        for (Row& row : result.entries)
            row.dividerBelow = row.key != lastKey;
    }

    const QList<Device> offered = candidates(entries, connected);
    // The empty text is chosen from the connected list, not from the offered one. With nothing
    // plugged in it says so; otherwise every device is already listed.
    result.candidatesEmptyText = connected.isEmpty() ? kNoneConnected : kAllListed;
    for (const Device& device : offered) {
        Row row;
        row.key = device.id;
        row.symbol = device.isRemovable ? QStringLiteral("sdcard.fill") : QStringLiteral("externaldrive.fill");
        row.title = device.volumeName;
        const QString subtitle = device.displaySubtitle();
        // A device with no display subtitle is identified by its mount point instead.
        row.subtitle = subtitle.isEmpty() ? device.mountPoint : subtitle;
        // The global-ignore badge appears only in the allowed role and only when a predicate was
        // passed. It takes precedence over the rememberability check.
        if (allowed && isGloballyIgnored && isGloballyIgnored(device)) {
            row.trailing = Trailing::ignoredBadge;
            row.badgeText = kIgnoredBadge;
        } else if (!isRememberable(device)) {
            // An entry made from it would match nothing, and each press would add another.
            row.trailing = Trailing::none;
        } else {
            row.trailing = Trailing::add;
            row.buttonText = allowed ? QStringLiteral("Allow") : QStringLiteral("Ignore");
            row.prominent = allowed;
        }
        result.candidates << row;
    }
    // Dividers are matched by id as with the entries, so any candidate sharing the last one's id
    // also loses its divider.
    if (!offered.isEmpty()) {
        const QString lastKey = offered.constLast().id;
        for (Row& row : result.candidates)
            row.dividerBelow = row.key != lastKey;
    }
    return result;
}

} // namespace DeviceListPresenter
