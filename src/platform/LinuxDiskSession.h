#pragma once

#include "DiskSession.h"

#include <QList>
#include <QThread>
#include <memory>

struct libmnt_monitor;
class QSocketNotifier;

// The disk session on Linux: a worker thread that watches the kernel mount table with libmount
// and diffs it, describes disks from sysfs and libblkid, and unmounts and ejects either through
// UDisks2 (a desktop session without root) or directly (umount2, loop detach).
class LinuxDiskSession final : public DiskSession {
public:
    // One mount of a block device as the kernel table lists it.
    struct Mount {
        QString target;
        QString devicePath;
        QString kernelName;
        QString wholeDiskName;
        bool operator==(const Mount&) const = default;
    };

    // What unmounting a whole disk would take: its mounts, deepest first, or a refusal.
    struct UnmountPlan {
        QList<Mount> mounts;
        bool isProtected = false;
    };

    // None when the kernel mount table cannot be watched.
    static std::unique_ptr<LinuxDiskSession> create();
    ~LinuxDiskSession() override;

    void setCallbacks(DiskCallback appeared, DiskCallback disappeared, DiskCallback changed) override;
    void schedule() override;
    void post(Task task) override;
    void postAfter(std::chrono::milliseconds delay, Task task) override;

    QStringList mountedVolumePaths() const override;
    std::optional<DiskDescription> diskForVolumePath(const QString& path,
                                                     const std::optional<QString>& expectedBsdName) const override;
    bool isMountTarget(const QString& path) const override;

    UnmountResult unmountWholeDisk(const DiskDescription& disk, bool force) override;
    bool ejectDisk(const DiskDescription& disk) override;
    int runProgram(const QString& program, const QStringList& arguments) override;

    // The block-device mounts in the kernel table now, in its order.
    static QList<Mount> blockDeviceMounts();
    // A disk that holds /, /boot, /usr, /var, /home or /etc, or is internal and not removable,
    // is protected; an empty name is too.
    static UnmountPlan planUnmount(const QString& wholeDiskName);
    // The description of a block device, with the given mount target.
    static DiskDescription describe(const QString& devicePath, const std::optional<QString>& volumePath);

private:
    explicit LinuxDiskSession(libmnt_monitor* monitor);
    void mountTableChanged();
    void report(const QList<Mount>& before, const QList<Mount>& after);

    libmnt_monitor* monitor_ = nullptr;
    QThread thread_;
    QObject* context_ = nullptr;          // lives on the worker thread; runs the queue
    QSocketNotifier* notifier_ = nullptr; // worker thread only
    QList<Mount> known_;                  // worker thread only, after schedule()
    bool scheduled_ = false;
    DiskCallback appeared_;
    DiskCallback disappeared_;
    DiskCallback changed_;
};
