#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// A mounted volume as read at one moment. For a real volume `id` is its mount path.
struct Device {
    QString id;
    QString volumeName;
    std::optional<QString> bsdName;
    std::optional<QString> volumeUUID;
    QString mountPoint;
    bool isRemovable = false;
    bool isEjectable = false;
    bool isInternal = false;
    bool isBrowsable = true;
    std::optional<QString> busProtocol;
    std::optional<qint64> totalCapacity;
    std::optional<qint64> availableCapacity;
    QDateTime detectedAt;

    bool operator==(const Device&) const = default;

    // Reads the volume that holds the path; absent when the volume cannot be read at all.
    static std::optional<Device> mounted(const QString& path);

    // What tells this card from another one mounted at the same path: "uuid:<UUID>", or for a
    // folder on a fixed disk of this computer, that disk. Absent when nothing proves it.
    std::optional<QString> cardIdentity() const;

    // A DCIM, PRIVATE, CLIP, MP_ROOT, AVCHD, M4ROOT or XDROOT folder directly under the mount point.
    bool looksLikeCameraMedia() const;
    // Bus protocol and capacity, joined by " · ".
    QString displaySubtitle() const;
};

// A volume the user remembered: an ignored device or one a project accepts.
struct DeviceRef {
    std::optional<QString> volumeUUID;
    QString volumeName;
    std::optional<qint64> capacity;
    QDateTime addedAt;

    bool operator==(const DeviceRef&) const = default;

    // "uuid:<UUID>" or "name:<name>|size:<capacity>".
    QString id() const;
    QString displaySubtitle() const;
    // By UUID, or by name and capacity.
    bool matches(const Device& device) const;
};

namespace DeviceRefs {
bool contains(const QList<DeviceRef>& list, const Device& device);
// The list with a new entry for the device first, unless some entry already matches it.
QList<DeviceRef> adding(const QList<DeviceRef>& list, const Device& device);
// The list without every entry whose identity text equals the given entry's.
QList<DeviceRef> removing(const QList<DeviceRef>& list, const DeviceRef& entry);
} // namespace DeviceRefs

// JSON list text of remembered volumes; "addedAt" is seconds since 2001-01-01 UTC.
namespace DeviceRefCoder {
QString encode(const QList<DeviceRef>& list);
QList<DeviceRef> decode(const QString& text);
} // namespace DeviceRefCoder
