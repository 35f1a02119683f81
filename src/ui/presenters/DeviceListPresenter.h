#pragma once

#include "models/Device.h"

#include <QList>
#include <QString>
#include <functional>

// The rules of the device list editor, for a project's allowed devices and for the devices
// every project ignores: the entries with their remove buttons, then the connected volumes the
// list does not match yet, each with its add button or a badge.
namespace DeviceListPresenter {

enum class Role { ignored, allowed };

// What sits at the end of a row.
enum class Trailing { remove, add, ignoredBadge, none };

struct Row {
    QString key;       // the entry's identity text, or the volume's id
    QString symbol;
    bool accentTint = false; // tinted with the editor's accent, else the secondary text colour
    QString title;
    QString subtitle;
    Trailing trailing = Trailing::none;
    QString buttonText;      // "Allow" / "Ignore" for an add button
    bool prominent = false;  // the add button is filled
    QString tooltip;         // for the remove button
    QString badgeText;       // for the badge
    bool dividerBelow = false;
    bool operator==(const Row&) const = default;
};

struct View {
    QList<Row> entries;
    QString entriesEmptyText;   // shown when `entries` is empty
    QList<Row> candidates;
    QString candidatesEmptyText; // shown when `candidates` is empty
    QString connectedHeader;
};

inline const QString kConnectedHeader = QStringLiteral("Connected now");
inline const QString kNoAllowed = QStringLiteral("No allowed devices. While the list is empty no import will start.");
inline const QString kNoIgnored = QStringLiteral("No ignored devices: Corvane considers every removable volume you plug in.");
inline const QString kNoneConnected = QStringLiteral("No devices connected.");
inline const QString kAllListed = QStringLiteral("All connected devices are already in the list.");
inline const QString kIgnoredBadge = QStringLiteral("ignored");

// A volume some entry made from it would match again later: one with a UUID, or with a name
// and a capacity. Any other one could be listed but never recognised.
bool isRememberable(const Device& device);

// The connected volumes the list does not match, in their order.
QList<Device> candidates(const QList<DeviceRef>& entries, const QList<Device>& connected);

View view(Role role, const QList<DeviceRef>& entries, const QList<Device>& connected,
          const std::function<bool(const Device&)>& isGloballyIgnored = {});

} // namespace DeviceListPresenter
