/*
 * Watches the kernel mount table for block-device mounts on a worker thread and turns its changes
 * into appeared, disappeared and changed callbacks. schedule() records the current mounts, starts
 * the thread and arms a socket notifier on the libmount monitor; each wake rereads the mounts and
 * report() diffs them against the last list, so callbacks and posted tasks run on that thread.
 * describe() builds descriptions from VolumeInfo facts, completed by UDisks2 when label or UUID is
 * missing. Unmount and eject first pass planUnmount's checks, then use UDisks2 for a non-root user
 * with the service running, or umount2 and ioctl otherwise.
 */
#include "LinuxDiskSession.h"

#include "ChildEnvironment.h"
#include "VolumeFacts.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <libmount/libmount.h>
#include <linux/cdrom.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <cerrno>
#include <memory>

namespace {

// Releases a table through libmount's reference count when the owning unique_ptr goes.
struct TableDeleter {
    void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
using TablePtr = std::unique_ptr<libmnt_table, TableDeleter>;

// Parses the mount table afresh on each call, so every caller sees the kernel's current state;
// null when the file cannot be read.
TablePtr kernelTable()
{
    return TablePtr(mnt_new_table_from_file("/proc/self/mountinfo"));
}

// Kernel name and whole-disk name of a block device node; empty when it is not one.
std::pair<QString, QString> kernelNames(const QByteArray& devicePath)
{
    // Example: /dev/sdb1 with device number 8:17 resolves /sys/dev/block/8:17 to a folder ending
    // in sdb/sdb1; a partition folder holds a "partition" file, so its parent names the disk and
    // the pair is {sdb1, sdb}, while /dev/sdb itself gives {sdb, sdb}.
    struct stat st {};
    if (::stat(devicePath.constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return {};
    const QString canonical = QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev)))
                                  .canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    const bool isPartition = QFileInfo::exists(canonical + QStringLiteral("/partition"));
    const QString disk = isPartition ? QFileInfo(canonical).path() : canonical;
    return { QFileInfo(canonical).fileName(), QFileInfo(disk).fileName() };
}

QString readSysfsText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Trimming drops the newline sysfs ends its values with; a missing or unreadable file gives an
    // empty string.
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Still attached: a loop device keeps its node after detaching, but loses its backing file.
bool diskPresent(const QString& kernelName, const QString& wholeDiskName)
{
    if (kernelName.isEmpty())
        return false;
    const QString folder = QStringLiteral("/sys/class/block/") + kernelName;
    // The size file counts 512-byte sectors; a reader with no card, or an unreadable or
    // non-numeric file, gives 0 and counts as absent.
    if (!QFileInfo::exists(folder) || readSysfsText(folder + QStringLiteral("/size")).toLongLong() <= 0)
        return false;
    if (wholeDiskName.startsWith(u"loop"))
        return QFileInfo::exists(QStringLiteral("/sys/class/block/") + wholeDiskName + QStringLiteral("/loop/backing_file"));
    return true;
}

// Unlisted bus names, and no bus at all, leave the protocol unset.
std::optional<QString> protocolName(const std::optional<QString>& bus)
{
    if (!bus)
        return std::nullopt;
    if (*bus == u"usb")
        return QStringLiteral("USB");
    if (*bus == u"mmc")
        return QStringLiteral("Secure Digital");
    if (*bus == u"loop")
        return QStringLiteral("Disk Image");
    if (*bus == u"ata")
        return QStringLiteral("SATA");
    if (*bus == u"nvme")
        return QStringLiteral("PCI-Express");
    if (*bus == u"virtio")
        return QStringLiteral("Virtual Interface");
    if (*bus == u"scsi")
        return QStringLiteral("SCSI");
    return std::nullopt;
}

QString normalisedPath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // A path that exists has its symlinks resolved, matching the real paths the kernel table
    // lists; one that does not is only made absolute and cleaned, so /media/x/../card becomes
    // /media/card.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// UDisks2 serves unprivileged desktop users; root unmounts directly.
const QString kUDisksService = QStringLiteral("org.freedesktop.UDisks2");

bool udisksAvailable()
{
    // Root always takes the direct path, even when the service is running.
    if (::geteuid() == 0)
        return false;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Asked anew on each call, so a service that starts or stops later is noticed.
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(kUDisksService);
    return registered.isValid() && registered.value();
}

QString udisksBlockPath(const QString& kernelName)
{
    QString escaped;
    for (const QChar c : kernelName) {
        // Object paths allow only ASCII letters, digits and underscores, so every other character
        // becomes _ and two hex digits: dm-0 becomes dm_2d0, while sdb1 stays as it is.
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_')
            escaped += c;
        else
            escaped += QStringLiteral("_%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + escaped;
}

// Blocks the calling thread for up to 60 s; an error or a timeout comes back as an error message
// rather than a reply.
QDBusMessage udisksCall(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kUDisksService, path, interface, method);
    message.setArguments(arguments);
    // Unmounting a busy card can take a while; the queue waits for it by design.
    return QDBusConnection::systemBus().call(message, QDBus::Block, 60000);
}

QVariant udisksProperty(const QString& path, const QString& interface, const QString& name)
{
    const QDBusMessage reply = udisksCall(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                          { interface, name });
    // Any error, or a reply without arguments, yields an invalid QVariant, which the callers read
    // as an empty string, false or an empty object path.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// A normal user cannot read a card's superblock; UDisks2 read it and tells its label and UUID,
// which the allowed and ignored device lists match on.
void completeIdentityFromUDisks(DiskDescription& description, const QString& kernelName)
{
    // Nothing is asked when both values are already known; an empty label or UUID from UDisks2
    // leaves the field unset.
    if ((description.volumeName && description.volumeUUID) || !udisksAvailable())
        return;
    const QString block = udisksBlockPath(kernelName);
    const QString interface = QStringLiteral("org.freedesktop.UDisks2.Block");
    if (!description.volumeName) {
        const QString label = udisksProperty(block, interface, QStringLiteral("IdLabel")).toString();
        if (!label.isEmpty())
            description.volumeName = label;
    }
    if (!description.volumeUUID) {
        const QString uuid = udisksProperty(block, interface, QStringLiteral("IdUUID")).toString();
        if (!uuid.isEmpty())
            description.volumeUUID = uuid;
    }
}

} // namespace

std::unique_ptr<LinuxDiskSession> LinuxDiskSession::create()
{
    libmnt_monitor* monitor = mnt_new_monitor();
    if (!monitor)
        return nullptr;
    // Enabling kernel events makes the monitor's descriptor readable when /proc/self/mountinfo
    // changes; on any failure the monitor is released here, and on success the session owns it.
    if (mnt_monitor_enable_kernel(monitor, 1) != 0 || mnt_monitor_get_fd(monitor) < 0) {
        mnt_unref_monitor(monitor);
        return nullptr;
    }
    return std::unique_ptr<LinuxDiskSession>(new LinuxDiskSession(monitor));
}

LinuxDiskSession::LinuxDiskSession(libmnt_monitor* monitor)
    : monitor_(monitor)
    , context_(new QObject)
{
    thread_.setObjectName(QStringLiteral("com.corvane.device-monitor"));
    // The context has no parent so it can move to the thread, which does not start until
    // schedule(); work posted before then waits in the queue.
    context_->moveToThread(&thread_);
}

LinuxDiskSession::~LinuxDiskSession()
{
    if (thread_.isRunning()) {
        // The notifier belongs to the worker thread and must be dropped there.
        QMetaObject::invokeMethod(context_, [this] {
            delete notifier_;
            notifier_ = nullptr;
        }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    // Deleted only after the thread has finished, so no task can be running on it; timers pending
    // from postAfter are dropped with it.
    delete context_; // queued work that never ran goes with it
    mnt_unref_monitor(monitor_);
}

void LinuxDiskSession::setCallbacks(DiskCallback appeared, DiskCallback disappeared, DiskCallback changed)
{
    appeared_ = std::move(appeared);
    disappeared_ = std::move(disappeared);
    changed_ = std::move(changed);
}

void LinuxDiskSession::schedule()
{
    // Only the first call does anything; later calls return at once.
    if (scheduled_)
        return;
    scheduled_ = true;
    // The monitor is already armed, so a change after this reading wakes the worker.
    known_ = blockDeviceMounts();
    thread_.start();
    post([this] {
        // Created on the worker thread, as a socket notifier must be, with the context as parent.
        notifier_ = new QSocketNotifier(mnt_monitor_get_fd(monitor_), QSocketNotifier::Read, context_);
        QObject::connect(notifier_, &QSocketNotifier::activated, context_, [this] { mountTableChanged(); });
        mountTableChanged(); // anything that changed while the thread was starting
    });
}

void LinuxDiskSession::post(Task task)
{
    // Tasks run one at a time on the worker thread, in the order posted.
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

void LinuxDiskSession::postAfter(std::chrono::milliseconds delay, Task task)
{
    QObject* context = context_;
    // The timer is started from inside the worker so that it belongs to that thread's loop; the
    // delay counts from when the worker takes up the post, not from this call.
    post([context, delay, task = std::move(task)]() mutable { QTimer::singleShot(delay, context, std::move(task)); });
}

void LinuxDiskSession::mountTableChanged()
{
    const char* filename = nullptr;
    int type = 0;
    // All pending events are drained so the descriptor stops being readable; however many arrived,
    // the table is read once.
    while (mnt_monitor_next_change(monitor_, &filename, &type) == 0) {
    }
    QList<Mount> now = blockDeviceMounts();
    // The comparison includes order and all four fields, so a wake with no real difference reports
    // nothing.
    if (now == known_)
        return;
    const QList<Mount> before = std::exchange(known_, now);
    report(before, now);
}

void LinuxDiskSession::report(const QList<Mount>& before, const QList<Mount>& after)
{
    const auto hasDevice = [](const QList<Mount>& mounts, const QString& devicePath) {
        return std::any_of(mounts.begin(), mounts.end(), [&](const Mount& m) { return m.devicePath == devicePath; });
    };
    // Departures first, so that a card replaced at the same path leaves before the new one comes.
    for (const Mount& old : before) {
        if (after.contains(old))
            continue;
        // Example: sdb1 mounted at /media/a and /media/b; unmounting /media/b leaves sdb1 in the
        // new list, so only a departure naming the device and /media/b goes out.
        if (hasDevice(after, old.devicePath)) {
            // One of several mounts of the device went away: only that mount path leaves.
            DiskDescription gone;
            gone.devicePath = old.devicePath;
            gone.volumePath = old.target;
            if (disappeared_)
                disappeared_(gone);
        } else if (diskPresent(old.kernelName, old.wholeDiskName)) {
            // The device has no mounts left but its disk still has media, so a change is reported,
            // described with no volume path.
            DiskDescription unmounted = describe(old.devicePath, std::nullopt);
            // describe() sets no kernel name when the facts cannot be read, so the recorded one
            // fills in.
            if (!unmounted.bsdName)
                unmounted.bsdName = old.kernelName;
            if (changed_)
                changed_(unmounted);
        } else {
            // The disk itself is gone, so the description comes only from what was recorded while
            // it was mounted.
            DiskDescription gone;
            gone.devicePath = old.devicePath;
            gone.bsdName = old.kernelName.isEmpty() ? std::nullopt : std::optional<QString>(old.kernelName);
            gone.wholeDiskName = old.wholeDiskName;
            gone.volumePath = old.target;
            if (disappeared_)
                disappeared_(gone);
        }
    }
    for (const Mount& fresh : after) {
        if (before.contains(fresh))
            continue;
        const DiskDescription description = describe(fresh.devicePath, fresh.target);
        // A new mount of a device that had another mount before is a change; any other is an
        // appearance.
        const DiskCallback& callback = hasDevice(before, fresh.devicePath) ? changed_ : appeared_;
        if (callback)
            callback(description);
    }
}

QList<LinuxDiskSession::Mount> LinuxDiskSession::blockDeviceMounts()
{
    QList<Mount> mounts;
    for (const VolumeInfo::BlockMount& mount : VolumeInfo::blockDeviceMounts()) {
        const auto [kernelName, wholeDisk] = kernelNames(mount.source.toUtf8());
        // Sources that are not block device nodes are left out.
        if (kernelName.isEmpty())
            continue;
        mounts.append(Mount { mount.target, mount.source, kernelName, wholeDisk });
    }
    return mounts;
}

DiskDescription LinuxDiskSession::describe(const QString& devicePath, const std::optional<QString>& volumePath)
{
    DiskDescription description;
    description.volumePath = volumePath;
    description.devicePath = devicePath;
    const VolumeFacts facts = VolumeInfo::blockDeviceFacts(devicePath);
    // When the device cannot be resolved only the two paths are set.
    if (facts.kernelName.isEmpty())
        return description;
    description.bsdName = facts.kernelName;
    description.wholeDiskName = facts.wholeDiskName;
    description.removable = facts.removable;
    description.ejectable = facts.ejectable;
    description.deviceProtocol = protocolName(facts.bus);
    description.mediaSize = facts.mediaSize;
    description.volumeName = facts.label;
    description.volumeUUID = facts.uuid;
    completeIdentityFromUDisks(description, facts.kernelName);
    return description;
}

QStringList LinuxDiskSession::mountedVolumePaths() const
{
    return VolumeInfo::mountedVolumePaths();
}

std::optional<DiskDescription> LinuxDiskSession::diskForVolumePath(const QString& path,
                                                                   const std::optional<QString>& expectedBsdName) const
{
    if (path.isEmpty())
        return std::nullopt;
    TablePtr table = kernelTable();
    if (!table)
        return std::nullopt;
    // Normalised so it matches the resolved target paths the kernel table holds.
    const QByteArray native = normalisedPath(path).toUtf8();
    // Exact target only (the topmost mount there): after an unmount, the filesystem that merely
    // holds the folder is someone else's disk.
    libmnt_fs* found = nullptr;
    // Iterating backward meets the last-listed, topmost mount on that target first.
    libmnt_iter* iter = mnt_new_iter(MNT_ITER_BACKWARD);
    if (!iter)
        return std::nullopt;
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table.get(), iter, &fs) == 0) {
        const char* target = mnt_fs_get_target(fs);
        if (target && native == target) {
            found = fs;
            break;
        }
    }
    mnt_free_iter(iter);
    if (!found)
        return std::nullopt;
    const char* source = mnt_fs_get_srcpath(found);
    // Only sources under /dev count; a filesystem without a device node source yields no disk.
    if (!source || !QByteArray(source).startsWith("/dev/"))
        return std::nullopt;
    const QString target = QString::fromUtf8(mnt_fs_get_target(found));
    const QString devicePath = QString::fromUtf8(source);
    const auto [kernelName, wholeDisk] = kernelNames(QByteArray(source));
    if (kernelName.isEmpty())
        return std::nullopt;
    // When a kernel name is expected and another device now sits on the path, the path no longer
    // holds that disk.
    if (expectedBsdName && *expectedBsdName != kernelName)
        return std::nullopt;
    return describe(devicePath, target);
}

bool LinuxDiskSession::isMountTarget(const QString& path) const
{
    return VolumeInfo::isMountPoint(path);
}

LinuxDiskSession::UnmountPlan LinuxDiskSession::planUnmount(const QString& wholeDiskName)
{
    UnmountPlan plan;
    // An empty name, an internal whole disk or an unreadable mount table each protect the disk
    // before any mount is looked at.
    if (wholeDiskName.isEmpty()) {
        plan.isProtected = true;
        return plan;
    }
    const VolumeFacts wholeDisk = VolumeInfo::blockDeviceFacts(QStringLiteral("/dev/") + wholeDiskName);
    if (!wholeDisk.kernelName.isEmpty() && wholeDisk.internal) {
        plan.isProtected = true;
        return plan;
    }
    const QList<Mount> mounts = blockDeviceMounts();
    static const char* const kSystemPaths[] = { "/", "/boot", "/usr", "/var", "/home", "/etc" };
    TablePtr table = kernelTable();
    if (!table) {
        plan.isProtected = true;
        return plan;
    }
    for (const char* systemPath : kSystemPaths) {
        // This finds the mount holding the path even when it is no mount point itself, so a /home
        // on the root filesystem checks the root's device.
        libmnt_fs* holder = mnt_table_find_mountpoint(table.get(), systemPath, MNT_ITER_BACKWARD);
        const char* source = holder ? mnt_fs_get_srcpath(holder) : nullptr;
        if (!source)
            continue;
        if (kernelNames(QByteArray(source)).second == wholeDiskName) {
            plan.isProtected = true;
            return plan;
        }
    }
    // Walking the table from its end puts mounts made later, such as one inside another, before
    // the ones beneath them.
    for (auto it = mounts.crbegin(); it != mounts.crend(); ++it) {
        if (it->wholeDiskName != wholeDiskName)
            continue;
        // One internal partition protects the whole disk, and the mounts gathered so far are
        // dropped.
        if (VolumeInfo::blockDeviceFacts(it->devicePath).internal) {
            plan.isProtected = true;
            plan.mounts.clear();
            return plan;
        }
        plan.mounts.append(*it);
    }
    return plan;
}

DiskSession::UnmountResult LinuxDiskSession::unmountWholeDisk(const DiskDescription& disk, bool force)
{
    const UnmountPlan plan = planUnmount(disk.wholeDiskName);
    if (plan.isProtected)
        return UnmountResult::protectedDisk;
    const bool viaUDisks = udisksAvailable();
    for (const Mount& mount : plan.mounts) {
        if (viaUDisks) {
            QVariantMap options;
            options.insert(QStringLiteral("force"), force);
            const QDBusMessage reply = udisksCall(udisksBlockPath(mount.kernelName), QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
                                                  QStringLiteral("Unmount"), { options });
            // An already unmounted filesystem counts as done; any other error stops at this mount,
            // leaving earlier ones unmounted.
            if (reply.type() == QDBusMessage::ReplyMessage || reply.errorName().endsWith(u".NotMounted"))
                continue;
            return reply.errorName().endsWith(u".DeviceBusy") ? UnmountResult::busy : UnmountResult::refused;
        }
        const QByteArray target = mount.target.toUtf8();
        // UMOUNT_NOFOLLOW keeps a symlink at the target from being followed.
        if (::umount2(target.constData(), (force ? MNT_FORCE : 0) | UMOUNT_NOFOLLOW) == 0)
            continue;
        // EINVAL means the target is no longer a mount point and ENOENT that it no longer exists.
        const int error = errno;
        if (error == EINVAL || error == ENOENT)
            continue; // already gone
        return error == EBUSY ? UnmountResult::busy : UnmountResult::refused;
    }
    // A plan with no mounts also ends here as unmounted.
    return UnmountResult::unmounted;
}

bool LinuxDiskSession::ejectDisk(const DiskDescription& disk)
{
    if (planUnmount(disk.wholeDiskName).isProtected)
        return false;
    if (udisksAvailable()) {
        const QString block = udisksBlockPath(disk.wholeDiskName);
        // Loop devices are detached rather than ejected.
        if (disk.wholeDiskName.startsWith(u"loop")) {
            const QDBusMessage reply = udisksCall(block, QStringLiteral("org.freedesktop.UDisks2.Loop"), QStringLiteral("Delete"),
                                                  { QVariantMap() });
            return reply.type() == QDBusMessage::ReplyMessage;
        }
        const QDBusObjectPath drive = udisksProperty(block, QStringLiteral("org.freedesktop.UDisks2.Block"), QStringLiteral("Drive"))
                                          .value<QDBusObjectPath>();
        // A block without a drive has the root path / as its Drive property.
        if (drive.path().isEmpty() || drive.path() == u"/")
            return false;
        const QString driveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
        const bool ejected = udisksCall(drive.path(), driveInterface, QStringLiteral("Eject"), { QVariantMap() }).type()
            == QDBusMessage::ReplyMessage;
        // A reader that cannot eject its medium lets go of the card once it is powered off.
        bool poweredOff = false;
        // Power-off is tried after the eject whether or not the eject worked; either success
        // counts.
        if (udisksProperty(drive.path(), driveInterface, QStringLiteral("CanPowerOff")).toBool())
            poweredOff = udisksCall(drive.path(), driveInterface, QStringLiteral("PowerOff"), { QVariantMap() }).type()
                == QDBusMessage::ReplyMessage;
        return ejected || poweredOff;
    }
    const QByteArray node = (QStringLiteral("/dev/") + disk.wholeDiskName).toUtf8();
    // O_NONBLOCK lets the node open even when there is no medium in it.
    const int fd = ::open(node.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = false;
    if (disk.wholeDiskName.startsWith(u"loop"))
        ok = ::ioctl(fd, LOOP_CLR_FD, 0) == 0 || errno == ENXIO; // ENXIO: already detached
    else
        ok = ::ioctl(fd, CDROMEJECT, 0) == 0;
    ::close(fd);
    return ok;
}

// Runs the program with the user's environment and all three standard streams on the null device,
// waiting without a time limit; -1 means it did not start or did not exit normally, otherwise its
// exit code is returned.
int LinuxDiskSession::runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(ChildEnvironment::usersProcessEnvironment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted())
        return -1;
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}
