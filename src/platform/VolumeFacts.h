#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What Linux tells about the volume that holds a path: the mount table (libmount),
// statvfs, sysfs and libblkid. Each read that fails leaves its field empty.
struct VolumeFacts {
    QString mountPoint;               // the mount target holding the path
    QString devicePath;               // e.g. /dev/sdb1; empty for filesystems without a block device
    QString kernelName;               // e.g. sdb1
    QString wholeDiskName;            // e.g. sdb
    QString fsType;
    std::optional<QString> label;     // filesystem label
    std::optional<QString> uuid;      // filesystem UUID
    std::optional<QString> bus;       // "usb", "mmc", "loop", "ata", "nvme", "virtio", "scsi"
    bool removable = false;
    bool ejectable = false;
    bool internal = false;
    std::optional<qint64> totalCapacity;
    std::optional<qint64> availableCapacity;
    std::optional<qint64> mediaSize;  // size of the block device itself (sysfs), in bytes
};

namespace VolumeInfo {

// One mount of a block device in the kernel's table, in table order.
struct BlockMount {
    QString target;
    QString source;
};
QList<BlockMount> blockDeviceMounts();

// Facts of the volume holding the path; absent when statvfs of the path fails.
std::optional<VolumeFacts> read(const QString& path);

// The mount target of the filesystem that holds the path (longest match in the mount table).
QString mountPointHolding(const QString& path);

// True when the path is itself a mount target in the kernel's table right now.
bool isMountPoint(const QString& path);

// Free bytes for the user (f_bavail × f_frsize); absent when statvfs fails.
std::optional<qint64> availableBytes(const QString& path);

// Sysfs and libblkid facts of a block device such as /dev/sdb1 (mount fields stay empty).
VolumeFacts blockDeviceFacts(const QString& devicePath);

// Mount targets of filesystems that live on block devices, in the kernel table's order.
QStringList mountedVolumePaths();

// Which filesystem holds the folder, or the nearest existing folder above it: its UUID where
// it has one, its type, mount source and mount target, as one text. Empty when unknown.
QString filesystemIdentity(const QString& path);
// True when two identities name the same filesystem mounted at the same place: the same target
// and type, and the same UUID (or, where either lacks one, the same mount source).
bool sameFilesystem(const QString& recorded, const QString& current);
// The mount target an identity names; empty when it names none.
QString identityTarget(const QString& identity);

// Mount targets the system is told to mount, mounted now or not: those of the fstab
// (CORVANE_FSTAB names another file) and the Where= of systemd mount units in /etc/systemd/system
// and /run/systemd (CORVANE_MOUNT_UNITS names other folders, separated by ':'). Never "/".
QStringList configuredMountPoints();

} // namespace VolumeInfo
