#pragma once

#include "DiskDescription.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

// A watcher of the machine's mountable volumes with a serial work queue of its own.
// Reports and queued work run on the session's worker thread, one at a time; the disk
// lookups may be called from any thread.
class DiskSession {
public:
    enum class UnmountResult {
        unmounted,     // every volume of the whole disk left the mount table
        busy,          // something still holds a file open
        refused,       // the system declined for another reason (permissions, ...)
        protectedDisk, // the disk holds the system or is internal: never touched
    };

    using DiskCallback = std::function<void(const DiskDescription&)>;
    using Task = std::function<void()>;

    virtual ~DiskSession() = default;

    // Set before schedule(); each runs on the worker thread.
    virtual void setCallbacks(DiskCallback appeared, DiskCallback disappeared, DiskCallback changed) = 0;
    // Starts watching and running queued work. Volumes mounted before are not reported.
    virtual void schedule() = 0;

    // The serial queue.
    virtual void post(Task task) = 0;
    virtual void postAfter(std::chrono::milliseconds delay, Task task) = 0;

    // Mount targets of mountable volumes, in the system's order.
    virtual QStringList mountedVolumePaths() const = 0;
    // The disk mounted exactly at the path; when a kernel name is given, only while that
    // device is still the one mounted there. Never the filesystem that merely holds the path.
    virtual std::optional<DiskDescription> diskForVolumePath(const QString& path,
                                                             const std::optional<QString>& expectedBsdName) const = 0;
    // True while the path is a mount target of any filesystem.
    virtual bool isMountTarget(const QString& path) const = 0;

    // Blocking; meant for the worker thread.
    virtual UnmountResult unmountWholeDisk(const DiskDescription& disk, bool force) = 0;
    // True once the disk let go of its medium: ejected, or its drive powered off.
    virtual bool ejectDisk(const DiskDescription& disk) = 0;
    // Runs a program with an argument list, output discarded; its exit status, or -1 when it
    // could not be launched or did not end normally.
    virtual int runProgram(const QString& program, const QStringList& arguments) = 0;
};
