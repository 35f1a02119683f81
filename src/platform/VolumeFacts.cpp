/*
 * Answers questions about where a path lives among Linux's mounts and what backs it. The lookups
 * that find a mount read the kernel's table fresh from /proc/self/mountinfo through libmount on
 * each call, after turning the path into the spelling that table uses (resolvedPath, or the
 * nearest existing folder). Device facts come from sysfs, found by the device's major:minor pair,
 * and from a direct libblkid probe; capacities come from statvfs of the path. Filesystem
 * identities are compact JSON objects of uuid, type, source and target: filesystemIdentity writes
 * them, and sameFilesystem and identityTarget read them. Nothing is cached between calls.
 */
#include "VolumeFacts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <blkid/blkid.h>
#include <libmount/libmount.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <array>
#include <cstdlib>
#include <memory>

namespace {

// Lets a unique_ptr drop its reference on a libmount table, so every early return releases the
// table.
struct TableDeleter {
    void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
using TablePtr = std::unique_ptr<libmnt_table, TableDeleter>;

// A new parse on each call; null when mountinfo can't be parsed, which each caller turns into its
// "unknown" answer (empty text, false, an empty list or no mount fields).
TablePtr kernelTable()
{
    return TablePtr(mnt_new_table_from_file("/proc/self/mountinfo"));
}

// Empty text when the file can't be opened; sysfs values end in a newline, which trimmed() drops,
// so "1\n" compares equal to "1".
QString readSysfsText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Probes the device itself: the blkid cache can still hold the label and UUID of an earlier
// filesystem on a reused device node (loop devices, card readers), which would name the wrong card.
QString blkidTag(const char* tag, const QByteArray& device)
{
    blkid_probe probe = blkid_new_probe_from_filename(device.constData());
    if (!probe)
        return {};
    // Only the superblock chain is probed, and only for the label and the UUID.
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
    QString text;
    const char* value = nullptr;
    // blkid_do_safeprobe returns 0 only when exactly one filesystem signature is found; with none,
    // or with an ambiguous result, the text stays null.
    if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, tag, &value, nullptr) == 0 && value)
        text = QString::fromUtf8(value);
    blkid_free_probe(probe);
    return text;
}

// The mount table lists resolved paths: a path through a symbolic link (such as a link to a card)
// must be resolved first, or it would be matched against the filesystem that holds the link.
QByteArray lookupPath(const QString& path)
{
    return VolumeInfo::resolvedPath(path).toUtf8();
}

// A folder not made yet is held by the filesystem of its nearest existing folder.
QByteArray nearestExistingPath(const QString& path)
{
    QString existing = VolumeInfo::resolvedPath(path);
    // Climbs one parent at a time until something exists, and "/" always stops it. Example: for
    // /mnt/backup/new/sub where only /mnt exists, the result is /mnt.
    while (existing != u"/" && !QFileInfo::exists(existing))
        existing = QFileInfo(existing).path();
    return existing.toUtf8();
}

bool isWithin(const QString& path, const QString& folder)
{
    // The '/' suffix keeps /media2 from counting as inside /media.
    return path == folder || path.startsWith(folder + u'/');
}

// A folder of /media named after a login account (the superuser's, a person's, or the process's own
// user) is that user's, where the desktop mounts the user's disks; system accounts have none.
bool isUserFolderName(const QString& name)
{
    const QByteArray native = QFile::encodeName(name);
    passwd entry {};
    passwd* found = nullptr;
    std::array<char, 4096> buffer {};
    // A nonzero return (an error such as a too-small buffer) and a null result (no such account)
    // both mean the name is not a user folder.
    if (::getpwnam_r(native.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    constexpr uid_t kFirstPersonUid = 1000;
    constexpr uid_t kNobodyUid = 65534;
    // Example: root (0) and the running user count, and so does any uid of 1000 or more except
    // 65534. A system account such as uid 100 counts only when it is the process's own user.
    return found->pw_uid == 0 || found->pw_uid == ::geteuid() || (found->pw_uid >= kFirstPersonUid && found->pw_uid != kNobodyUid);
}

// A device's UUID without read access to the device itself: the names udev keeps for it.
QString uuidFromDiskLinks(const QString& devicePath)
{
    // The device node is made canonical so that it compares with the canonical targets of the
    // by-uuid links. An empty result (no such node) gives no UUID.
    const QString device = QFileInfo(devicePath).canonicalFilePath();
    if (device.isEmpty())
        return {};
    const QDir links(QStringLiteral("/dev/disk/by-uuid"));
    // The links point at device nodes, which Qt lists only under QDir::System. The first link
    // whose target is the device gives the UUID as its file name.
    for (const QFileInfo& link : links.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (link.canonicalFilePath() == device)
            return link.fileName();
    }
    return {};
}

} // namespace

namespace VolumeInfo {

QString resolvedPath(const QString& path)
{
    // Made absolute and cleaned first, so that relative parts and ".." are settled before any link
    // is followed.
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    // A chain of links longer than the kernel follows is left as written.
    for (int links = 0; existing != u"/" && !QFileInfo::exists(existing);) {
        const QFileInfo info(existing);
        // A missing entry that is a dangling link is replaced by its target and checked again, up
        // to 40 hops; other missing entries move into rest. Example: for /mnt/card/photos, where
        // /mnt/card links to the missing /media/x and /media exists, "/x/photos" is kept in rest
        // and the result is /media/x/photos.
        if (info.isSymLink() && links++ < 40) {
            existing = QDir::cleanPath(info.symLinkTarget());
            continue;
        }
        rest.prepend(u'/' + info.fileName());
        existing = info.path();
    }
    // Canonicalising the part that exists resolves its links; when that part exists no more, the
    // result is empty and the text is kept as it is.
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return QDir::cleanPath((canonical.isEmpty() ? existing : canonical) + rest);
}

QString mountPointHolding(const QString& path)
{
    TablePtr table = kernelTable();
    if (!table)
        return {};
    const QByteArray native = nearestExistingPath(path);
    // The nearest existing folder is looked up, because a path not yet made has no entry of its
    // own; libmount walks up from it to the deepest mount target, searching from the table's end.
    libmnt_fs* fs = mnt_table_find_mountpoint(table.get(), native.constData(), MNT_ITER_BACKWARD);
    if (!fs)
        return {};
    return QString::fromUtf8(mnt_fs_get_target(fs));
}

std::optional<QString> absentRemovableDisk(const QString& path)
{
    const QString resolved = resolvedPath(path);
    // The roots are tried in order, and the first root that contains the path decides the result,
    // because every branch past the check returns.
    for (const QString& root : { QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt") }) {
        if (!isWithin(resolved, root))
            continue;
        // An empty holder (the table can't be read, or no mount matches) gives nothing.
        const QString holder = mountPointHolding(resolved);
        // A disk mounted at the root itself (a disk at /mnt) or anywhere below it holds the path.
        if (holder.isEmpty() || isWithin(holder, root))
            return std::nullopt;
        // Example: /run/media/user/CARD/DCIM, with only / mounted, gives below = [user, CARD,
        // DCIM]; two folders are kept, so the answer is /run/media/user/CARD. /mnt/usb/x gives
        // /mnt/usb, and /media itself gives /media.
        const QStringList below = resolved.mid(root.size()).split(u'/', Qt::SkipEmptyParts);
        const bool inUserFolder = !below.isEmpty() && (root == u"/run/media" || (root == u"/media" && isUserFolderName(below.first())));
        const QStringList folder = below.mid(0, inUserFolder ? 2 : 1);
        return folder.isEmpty() ? root : root + u'/' + folder.join(u'/');
    }
    return std::nullopt;
}

bool isMountPoint(const QString& path)
{
    TablePtr table = kernelTable();
    if (!table)
        return false;
    // The match is exact on a mount target, not on an ancestor folder as in mountPointHolding, so
    // /media/x/sub is never a mount point just because /media/x is one.
    const QByteArray native = lookupPath(path);
    return mnt_table_find_target(table.get(), native.constData(), MNT_ITER_BACKWARD) != nullptr;
}

std::optional<qint64> availableBytes(const QString& path)
{
    struct statvfs vfs {};
    if (::statvfs(path.toUtf8().constData(), &vfs) != 0)
        return std::nullopt;
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize. Example:
    // 1,000,000 blocks of 4096 bytes give 4,096,000,000.
    return static_cast<qint64>(vfs.f_bavail) * static_cast<qint64>(vfs.f_frsize);
}

VolumeFacts blockDeviceFacts(const QString& devicePath)
{
    VolumeFacts facts;
    facts.devicePath = devicePath;
    struct stat st {};
    // Anything that is not a block device (a missing path, a regular image file) returns facts
    // that hold only the device path.
    if (::stat(devicePath.toUtf8().constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return facts;

    // sysfs lists each block device under /sys/dev/block as major:minor, a link into the device
    // tree. The link's canonical path shows the buses the device hangs from, which the bus checks
    // below read.
    const QString sysDevice = QStringLiteral("/sys/dev/block/%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
    const QString canonical = QFileInfo(sysDevice).canonicalFilePath();
    facts.kernelName = QFileInfo(canonical).fileName();
    // A partition's sysfs folder sits inside its whole disk's folder.
    const bool isPartition = QFileInfo::exists(canonical + QStringLiteral("/partition"));
    // For sdb1, the parent of the canonical folder is sdb's folder, where whole-disk attributes
    // such as removable live.
    const QString diskFolder = isPartition ? QFileInfo(canonical).path() : canonical;
    facts.wholeDiskName = QFileInfo(diskFolder).fileName();

    facts.removable = readSysfsText(diskFolder + QStringLiteral("/removable")) == u"1";
    bool sizeRead = false;
    // Example: a size of 62333952 sectors gives 31,914,983,424 bytes. When the number can't be
    // read, mediaSize stays absent.
    const qint64 sectors = readSysfsText(canonical + QStringLiteral("/size")).toLongLong(&sizeRead);
    if (sizeRead)
        facts.mediaSize = sectors * 512; // sysfs counts 512-byte sectors whatever the device's block size
    // The order decides the answer: a USB disk's path can also contain /host from its SCSI layer,
    // so usb is tested before the scsi fallback. Loop devices are judged by the disk's name. When
    // no test matches, bus stays absent.
    if (canonical.contains(u"/usb"))
        facts.bus = QStringLiteral("usb");
    else if (canonical.contains(u"/mmc"))
        facts.bus = QStringLiteral("mmc");
    else if (facts.wholeDiskName.startsWith(u"loop"))
        facts.bus = QStringLiteral("loop");
    else if (canonical.contains(u"/nvme"))
        facts.bus = QStringLiteral("nvme");
    else if (canonical.contains(u"/ata"))
        facts.bus = QStringLiteral("ata");
    else if (canonical.contains(u"/virtio"))
        facts.bus = QStringLiteral("virtio");
    else if (canonical.contains(u"/host"))
        facts.bus = QStringLiteral("scsi");

    // A disk is ejectable when sysfs flags it as removable or it sits on usb, mmc or loop;
    // internal is exactly the opposite, so the two never hold together here.
    const bool externalBus = facts.bus == u"usb" || facts.bus == u"mmc" || facts.bus == u"loop";
    facts.ejectable = facts.removable || externalBus;
    facts.internal = !facts.removable && !externalBus;

    const QByteArray native = devicePath.toUtf8();
    const QString label = blkidTag("LABEL", native);
    // The label is set whenever the probe returned non-null text, while the UUID must also be
    // non-empty.
    if (!label.isNull())
        facts.label = label;
    const QString uuid = blkidTag("UUID", native);
    if (!uuid.isEmpty())
        facts.uuid = uuid;
    return facts;
}

QList<BlockMount> blockDeviceMounts()
{
    QList<BlockMount> mounts;
    TablePtr table = kernelTable();
    if (!table)
        return mounts;
    // The table is walked forward so the mounts keep the kernel's order; the iterator is freed by
    // hand at the end, unlike the table.
    libmnt_iter* iter = mnt_new_iter(MNT_ITER_FORWARD);
    if (!iter)
        return mounts;
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table.get(), iter, &fs) == 0) {
        const char* source = mnt_fs_get_srcpath(fs);
        const char* target = mnt_fs_get_target(fs);
        // Only sources under /dev/ that stat as block devices are kept, which drops filesystems
        // whose source is not a device path. A device mounted at several places yields one entry
        // per mount.
        if (!source || !target || !QByteArray(source).startsWith("/dev/"))
            continue;
        struct stat st {};
        if (::stat(source, &st) != 0 || !S_ISBLK(st.st_mode))
            continue;
        mounts.append(BlockMount { QString::fromUtf8(target), QString::fromUtf8(source) });
    }
    mnt_free_iter(iter);
    return mounts;
}

QStringList mountedVolumePaths()
{
    QStringList paths;
    for (const BlockMount& mount : blockDeviceMounts()) {
        // One target can appear more than once (mounts stacked on the same folder); each target is
        // listed once, at its first place.
        if (!paths.contains(mount.target))
            paths.append(mount.target);
    }
    return paths;
}

std::optional<VolumeFacts> read(const QString& path)
{
    struct statvfs vfs {};
    // statvfs decides whether there is anything to report at all: when it fails, the result is
    // absent even if the mount table names the path.
    if (::statvfs(path.toUtf8().constData(), &vfs) != 0)
        return std::nullopt;

    VolumeFacts facts;
    TablePtr table = kernelTable();
    if (table) {
        const QByteArray native = lookupPath(path);
        // blockDeviceFacts replaces the whole struct, so mountPoint and fsType have to be filled
        // after it, not before.
        if (libmnt_fs* fs = mnt_table_find_mountpoint(table.get(), native.constData(), MNT_ITER_BACKWARD)) {
            const char* source = mnt_fs_get_srcpath(fs);
            if (source && QByteArray(source).startsWith("/dev/"))
                facts = blockDeviceFacts(QString::fromUtf8(source));
            facts.mountPoint = QString::fromUtf8(mnt_fs_get_target(fs));
            if (const char* type = mnt_fs_get_fstype(fs))
                facts.fsType = QString::fromUtf8(type);
        }
    }
    // A filesystem without a block device (tmpfs, overlay) is part of this computer.
    if (facts.devicePath.isEmpty())
        facts.internal = true;
    // The capacities come from statvfs of the path, not of the device, so a filesystem without a
    // block device still gets them.
    facts.totalCapacity = static_cast<qint64>(vfs.f_blocks) * static_cast<qint64>(vfs.f_frsize);
    facts.availableCapacity = static_cast<qint64>(vfs.f_bavail) * static_cast<qint64>(vfs.f_frsize);
    return facts;
}

QString filesystemIdentity(const QString& path)
{
    // A folder that is missing would be made on whatever holds its nearest existing parent.
    QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Climbs to the nearest existing directory, so a regular file is replaced by its folder too.
    // Reaching a folder that is its own parent without finding a directory gives an empty
    // identity.
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            return {};
        folder = parent;
    }
    TablePtr table = kernelTable();
    if (!table)
        return {};
    const QByteArray native = lookupPath(folder);
    libmnt_fs* fs = mnt_table_find_mountpoint(table.get(), native.constData(), MNT_ITER_BACKWARD);
    if (!fs)
        return {};
    const auto text = [](const char* value) { return value ? QString::fromUtf8(value) : QString(); };
    // The source as written may be a tag rather than a path, so only /dev/ sources are probed. The
    // probe needs read access to the device; without it, udev's by-uuid links are tried.
    const QString source = text(mnt_fs_get_source(fs));
    QString uuid;
    if (source.startsWith(QStringLiteral("/dev/"))) {
        uuid = blkidTag("UUID", source.toUtf8());
        if (uuid.isEmpty())
            uuid = uuidFromDiskLinks(source);
    }
    QJsonObject identity;
    identity.insert(QStringLiteral("uuid"), uuid);
    identity.insert(QStringLiteral("type"), text(mnt_fs_get_fstype(fs)));
    identity.insert(QStringLiteral("source"), source);
    identity.insert(QStringLiteral("target"), text(mnt_fs_get_target(fs)));
    // Example: {"source":"/dev/sdb1","target":"/media/x","type":"ext4","uuid":"..."} as one
    // compact line; QJsonObject writes its keys in sorted order.
    return QString::fromUtf8(QJsonDocument(identity).toJson(QJsonDocument::Compact));
}

bool sameFilesystem(const QString& recorded, const QString& current)
{
    // Text that does not parse gives an empty object, whose empty target makes the answer false.
    const QJsonObject a = QJsonDocument::fromJson(recorded.toUtf8()).object();
    const QJsonObject b = QJsonDocument::fromJson(current.toUtf8()).object();
    const auto field = [](const QJsonObject& object, const char* key) { return object.value(QLatin1String(key)).toString(); };
    // A recorded identity without a target never matches anything, not even itself.
    if (field(a, "target").isEmpty() || field(a, "target") != field(b, "target") || field(a, "type") != field(b, "type"))
        return false;
    // The UUID is unreadable to a user without access to the device and without udev's links.
    if (!field(a, "uuid").isEmpty() && !field(b, "uuid").isEmpty())
        return field(a, "uuid") == field(b, "uuid");
    // Example: a recorded UUID against a current identity whose UUID could not be read compares
    // the two sources instead, such as /dev/sdb1 with /dev/sdb1.
    return field(a, "source") == field(b, "source");
}

QString identityTarget(const QString& identity)
{
    // Empty for text that is not a JSON object or has no target.
    return QJsonDocument::fromJson(identity.toUtf8()).object().value(QLatin1String("target")).toString();
}

QStringList configuredMountPoints()
{
    QStringList targets;
    const auto take = [&targets](const QString& target) {
        const QString cleaned = QDir::cleanPath(target);
        // Relative entries, "/" and repeats are dropped, and the first spelling after cleaning
        // wins: /data/ and /data count once.
        if (cleaned.startsWith(u'/') && cleaned != u"/" && !targets.contains(cleaned))
            targets.append(cleaned);
    };

    const QByteArray fstabOverride = qgetenv("CORVANE_FSTAB");
    // A non-empty override variable replaces /etc/fstab; a file that does not exist is skipped
    // without any error.
    const QByteArray fstab = fstabOverride.isEmpty() ? QByteArray("/etc/fstab") : fstabOverride;
    if (QFileInfo(QString::fromLocal8Bit(fstab)).isFile()) {
        if (TablePtr table = TablePtr(mnt_new_table())) {
            if (mnt_table_parse_fstab(table.get(), fstab.constData()) == 0) {
                libmnt_iter* iter = mnt_new_iter(MNT_ITER_FORWARD);
                libmnt_fs* fs = nullptr;
                while (iter && mnt_table_next_fs(table.get(), iter, &fs) == 0) {
                    // Swap entries and entries without a target are skipped.
                    if (mnt_fs_is_swaparea(fs) || !mnt_fs_get_target(fs))
                        continue;
                    take(QString::fromUtf8(mnt_fs_get_target(fs)));
                }
                mnt_free_iter(iter);
            }
        }
    }

    QStringList unitFolders { QStringLiteral("/etc/systemd/system"), QStringLiteral("/run/systemd/system"),
                              QStringLiteral("/run/systemd/generator"), QStringLiteral("/run/systemd/generator.late"),
                              QStringLiteral("/run/systemd/transient") };
    if (qEnvironmentVariableIsSet("CORVANE_MOUNT_UNITS"))
        unitFolders = qEnvironmentVariable("CORVANE_MOUNT_UNITS").split(u':', Qt::SkipEmptyParts);
    for (const QString& folder : unitFolders) {
        // Only readable *.mount files are read, sorted by name, so the targets come in a stable
        // order.
        const QFileInfoList units = QDir(folder).entryInfoList({ QStringLiteral("*.mount") }, QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo& unit : units) {
            QFile file(unit.filePath());
            // A masked unit links to /dev/null and reads as nothing.
            if (unit.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly))
                continue;
            bool inMount = false;
            for (const QByteArray& raw : file.readAll().split('\n')) {
                const QByteArray line = raw.trimmed();
                // Each section header resets the flag, so only Where= inside [Mount] counts, and
                // one in [Unit] or [Install] is ignored.
                if (line.startsWith('['))
                    inMount = line == "[Mount]";
                else if (inMount && line.startsWith("Where="))
                    take(QString::fromUtf8(line.mid(6).trimmed()));
            }
        }
    }
    return targets;
}

} // namespace VolumeInfo
