/*
 * Builds a Device snapshot of the volume holding a path from VolumeInfo, and derives from it the
 * texts that tell volumes and cards apart. A DeviceRef is a remembered volume: it matches a live
 * Device by UUID or by name and capacity, while DeviceRefs::removing compares id texts instead.
 * DeviceRefCoder writes such lists as a JSON array with addedAt counted in seconds from the 2001
 * reference epoch, and reads them back, rejecting the whole list when any element is malformed.
 */
#include "Device.h"

#include "platform/VolumeFacts.h"
#include "utilities/ByteCount.h"
#include "utilities/FileHelpers.h"
#include "utilities/JsonText.h"

#include <QFileInfo>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <QTimeZone>
#include <cmath>
#include <cstdint>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {
// Seconds between 1970-01-01 and 2001-01-01, the epoch of stored "addedAt" values.
constexpr qint64 kReferenceEpochOffset = 978307200;
// Decoded dates whose seconds since 1970 reach this magnitude are rejected.
constexpr double kMaxDateSeconds = 253402300800.0; // 10000-01-01T00:00:00Z
} // namespace

std::optional<Device> Device::mounted(const QString& path)
{
    // A file location's path: absolute and without a trailing slash, so that "/media/card/" and
    // "/media/card" are the same device.
    QString location = QFileInfo(path).absoluteFilePath();
    // A lone "/" is kept: "/media/card//" becomes "/media/card", and "/" stays "/".
    while (location.size() > 1 && location.endsWith(u'/'))
        location.chop(1);
    const std::optional<VolumeFacts> facts = VolumeInfo::read(location);
    if (!facts)
        return std::nullopt;
    Device device;
    device.id = location;
    device.volumeName = facts->label ? *facts->label : lastPathComponent(location);
    device.volumeUUID = facts->uuid;
    device.mountPoint = location;
    device.isRemovable = facts->removable;
    device.isEjectable = facts->ejectable;
    device.isInternal = facts->internal;
    device.isBrowsable = true;
    // Only internal volumes get a bus protocol here, so the subtitle of any other device shows
    // just its capacity.
    if (facts->internal)
        device.busProtocol = QStringLiteral("Internal");
    device.totalCapacity = facts->totalCapacity;
    device.availableCapacity = facts->availableCapacity;
    device.detectedAt = QDateTime::currentDateTimeUtc();
    return device;
}

std::optional<QString> Device::cardIdentity() const
{
    // An empty UUID counts as none.
    if (volumeUUID && !volumeUUID->isEmpty())
        return QStringLiteral("uuid:") + *volumeUUID;
    // Two cards of one camera mount at the same path with the same name, and a reader may give
    // both the same device: without a UUID only a disk that never leaves the computer is proof.
    if (!isInternal || isRemovable || isEjectable || mountPoint.isEmpty())
        return std::nullopt;
    struct stat st {};
    // Major number 0 is what Linux gives filesystems without a backing block device, so it proves
    // no fixed disk.
    if (::stat(mountPoint.toUtf8().constData(), &st) != 0 || major(st.st_dev) == 0)
        return std::nullopt;
    // A disk with major 8 and minor 1 gives "disk:8:1".
    return QStringLiteral("disk:%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev));
}

bool Device::looksLikeCameraMedia() const
{
    static const char* const kFolders[] = { "DCIM", "PRIVATE", "CLIP", "MP_ROOT", "AVCHD", "M4ROOT", "XDROOT" };
    // Without a mount point the names would be looked up at the root of this computer.
    if (mountPoint.isEmpty())
        return false;
    for (const char* name : kFolders) {
        struct stat st {};
        const QByteArray path = (mountPoint + u'/' + QLatin1String(name)).toUtf8();
        // stat follows symbolic links, so a link to a folder counts; a plain file named DCIM does
        // not.
        if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return true;
    }
    return false;
}

QString Device::displaySubtitle() const
{
    QStringList parts;
    if (busProtocol)
        parts << *busProtocol;
    if (totalCapacity)
        parts << formattedByteCount(*totalCapacity);
    // With neither part known the result is empty text.
    return parts.join(QStringLiteral(" · "));
}

QString DeviceRef::id() const
{
    if (volumeUUID && !volumeUUID->isEmpty())
        return QStringLiteral("uuid:") + *volumeUUID;
    // An absent and a zero capacity give the same text: name "CARD" without a capacity gives
    // "name:CARD|size:0".
    return QStringLiteral("name:") + volumeName + QStringLiteral("|size:") + QString::number(capacity.value_or(0));
}

QString DeviceRef::displaySubtitle() const
{
    QStringList parts;
    if (capacity && *capacity >= 1)
        parts << formattedByteCount(*capacity);
    parts << ((volumeUUID && !volumeUUID->isEmpty()) ? QStringLiteral("recognized even after a rename")
                                                     : QStringLiteral("recognized by name and size"));
    return parts.join(QStringLiteral(" · "));
}

bool DeviceRef::matches(const Device& device) const
{
    if (volumeUUID && !volumeUUID->isEmpty() && device.volumeUUID && *volumeUUID == *device.volumeUUID)
        return true;
    // The name-and-capacity rule is tried even when both sides carry differing UUIDs; it needs a
    // positive capacity, a non-empty name and a known total capacity on the device.
    return capacity && *capacity > 0 && !volumeName.isEmpty() && volumeName == device.volumeName
        && device.totalCapacity && *device.totalCapacity == *capacity;
}

namespace DeviceRefs {

bool contains(const QList<DeviceRef>& list, const Device& device)
{
    for (const DeviceRef& entry : list) {
        if (entry.matches(device))
            return true;
    }
    return false;
}

QList<DeviceRef> adding(const QList<DeviceRef>& list, const Device& device)
{
    // A matching entry leaves the list unchanged, so adding a device twice adds it once.
    if (contains(list, device))
        return list;
    QList<DeviceRef> result;
    // New entries go in front, stamped with the current UTC time.
    result.append(DeviceRef { device.volumeUUID, device.volumeName, device.totalCapacity, QDateTime::currentDateTimeUtc() });
    result.append(list);
    return result;
}

QList<DeviceRef> removing(const QList<DeviceRef>& list, const DeviceRef& entry)
{
    QList<DeviceRef> result;
    const QString identity = entry.id();
    for (const DeviceRef& item : list) {
        // Comparison is by id text, so an entry with a UUID is removed only by that UUID, and
        // every duplicate of it goes at once.
        if (item.id() != identity)
            result.append(item);
    }
    return result;
}

} // namespace DeviceRefs

namespace DeviceRefCoder {

QString encode(const QList<DeviceRef>& list)
{
    // An empty list is stored as empty text, which decode reads back as an empty list.
    if (list.isEmpty())
        return {};
    QByteArray out = "[";
    bool first = true;
    for (const DeviceRef& entry : list) {
        if (!first)
            out += ',';
        first = false;
        out += '{';
        // An addedAt of 978307210000 ms since 1970 is written as 10.
        const double added = static_cast<double>(entry.addedAt.toMSecsSinceEpoch()) / 1000.0 - kReferenceEpochOffset;
        out += "\"addedAt\":" + JsonText::number(added);
        // Absent capacity and UUID are left out; decode treats a missing or null key as absent.
        if (entry.capacity)
            out += ",\"capacity\":" + JsonText::integer(*entry.capacity);
        out += ",\"volumeName\":" + JsonText::string(entry.volumeName);
        if (entry.volumeUUID)
            out += ",\"volumeUUID\":" + JsonText::string(*entry.volumeUUID);
        out += '}';
    }
    out += ']';
    return QString::fromUtf8(out);
}

QList<DeviceRef> decode(const QString& text)
{
    if (text.isEmpty())
        return {};
    // Parsing with exceptions off marks bad text as discarded instead of throwing.
    const nlohmann::json document = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (document.is_discarded() || !document.is_array())
        return {};
    QList<DeviceRef> list;
    for (const auto& element : document) {
        // Any malformed element empties the whole result, not just that entry.
        if (!element.is_object())
            return {};
        const auto name = element.find("volumeName");
        const auto added = element.find("addedAt");
        if (name == element.end() || !name->is_string() || added == element.end() || !added->is_number())
            return {};
        DeviceRef entry;
        entry.volumeName = QString::fromStdString(name->get<std::string>());
        const double seconds = added->get<double>() + kReferenceEpochOffset;
        // A date no clock can give (beyond year 9999) does not read.
        if (!std::isfinite(seconds) || std::fabs(seconds) >= kMaxDateSeconds)
            return {};
        // Rounded to the millisecond: a stored 10.0004 reads as 978307210000 ms.
        entry.addedAt = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000.0)), QTimeZone::utc());
        if (const auto uuid = element.find("volumeUUID"); uuid != element.end() && !uuid->is_null()) {
            if (!uuid->is_string())
                return {};
            entry.volumeUUID = QString::fromStdString(uuid->get<std::string>());
        }
        if (const auto capacity = element.find("capacity"); capacity != element.end() && !capacity->is_null()) {
            if (capacity->is_number_unsigned() && capacity->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
                return {}; // does not fit a signed 64-bit count
            // Integers up to INT64_MAX are taken as they are; a float is taken only when whole and
            // below 9e18 in size, so 64000000000.0 reads as 64000000000 and 1.5 rejects the list.
            if (capacity->is_number_integer())
                entry.capacity = capacity->get<qint64>();
            else if (capacity->is_number_float() && capacity->get<double>() == std::floor(capacity->get<double>())
                     && std::fabs(capacity->get<double>()) < 9.0e18)
                entry.capacity = static_cast<qint64>(capacity->get<double>());
            else
                return {};
        }
        list.append(entry);
    }
    return list;
}

} // namespace DeviceRefCoder
