#pragma once

#include "DescribedError.h"

#include <QString>
#include <QtGlobal>
#include <exception>

// The errors that end a whole import, each with its user message.
class ImportError : public DescribedError {
public:
    enum class Kind { volumeNotMounted, destinationUnreachable, destinationNotWritable, destinationFull, deviceIgnored, deviceNotAllowed,
                      projectBusy, projectLockFailed, destinationDiskChanged };

    static ImportError volumeNotMounted(const QString& volumeName);
    static ImportError destinationUnreachable(const QString& path);
    static ImportError destinationNotWritable(const QString& path);
    // The folder is there, on another disk than the one recorded when a copy was first verified
    // in it: the wrong disk is mounted, or the recorded one was the disk beneath an absent mount.
    static ImportError destinationDiskChanged(const QString& path);
    // 0 when the free space cannot be read.
    static ImportError destinationFull(qint64 availableBytes);
    static ImportError deviceIgnored(const QString& volumeName);
    static ImportError deviceNotAllowed(const QString& volumeName, const QString& projectName);
    // Another process imports into the project; only one may write into a project at a time.
    // With the holder's process id when it is known, and whether that process has ended and only
    // waits for a disk that does not answer.
    static ImportError projectBusy(const QString& projectName, qint64 holderPid = 0, bool holderEnded = false);
    // The project's lock file could not be locked (the system's reason in the text).
    static ImportError projectLockFailed(const QString& projectName, const QString& reason);

    Kind kind() const { return kind_; }
    // The volume name or the path.
    const QString& name() const { return name_; }
    const QString& projectName() const { return project_; }
    qint64 availableBytes() const { return bytes_; }
    qint64 holderPid() const { return holderPid_; }
    bool holderEnded() const { return holderEnded_; }

    QString errorDescription() const override;
    QString debugDescription() const override;

    bool operator==(const ImportError& other) const
    {
        return kind_ == other.kind_ && name_ == other.name_ && project_ == other.project_ && bytes_ == other.bytes_
            && holderPid_ == other.holderPid_ && holderEnded_ == other.holderEnded_;
    }

    // True when the error means that a disk is full: ENOSPC from a system call, also when
    // it travelled through a thread pool.
    static bool isOutOfSpace(const std::exception_ptr& error);
    static bool isOutOfSpace(const std::exception& error);

private:
    explicit ImportError(Kind kind) : kind_(kind) {}
    Kind kind_;
    QString name_;
    QString project_;
    qint64 bytes_ = 0;
    qint64 holderPid_ = 0;
    bool holderEnded_ = false;
};
