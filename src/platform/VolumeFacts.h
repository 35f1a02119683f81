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

// The path as the mount table spells it: absolute, its symbolic links resolved as far as it exists
// (a link to a missing folder followed too), the rest as written.
QString resolvedPath(const QString& path);

// The mount target of the filesystem that holds the path, or would hold it once made (longest match
// in the mount table).
QString mountPointHolding(const QString& path);

// The mount folder of a removable disk that the path needs and that is absent: the path lies under
// a removable-media root (/media, /run/media, /mnt) while the deepest mount point above it is above
// that root, on the system disk. Named as desktops and hands name it: the first folder below the
// root, or below the user's folder there (/run/media/<user>, /media/<login account>). Nothing when
// a disk holds the path, when it lies elsewhere, or when the mount table cannot be read.
std::optional<QString> absentRemovableDisk(const QString& path);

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
