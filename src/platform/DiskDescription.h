#pragma once

#include <QString>
#include <optional>

// What the disk session knows about one block device and its mounted filesystem at one moment.
struct DiskDescription {
    std::optional<QString> volumePath;     // mount target; absent once the volume is unmounted
    std::optional<QString> bsdName;        // kernel name, e.g. sdb1 or loop0
    QString devicePath;                    // e.g. /dev/sdb1
    QString wholeDiskName;                 // e.g. sdb
    std::optional<bool> removable;
    std::optional<bool> ejectable;
    std::optional<QString> deviceProtocol; // "USB", "Secure Digital", "Disk Image", ...
    std::optional<qint64> mediaSize;       // bytes of the block device
    std::optional<QString> volumeName;     // filesystem label
    std::optional<QString> volumeUUID;

    bool operator==(const DiskDescription&) const = default;
};
