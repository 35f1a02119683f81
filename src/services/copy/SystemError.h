#pragma once

#include "DescribedError.h"

// A failed system call on a file, with its errno as the kernel gave it (ENOSPC, EIO, ...).
// The message reads "<action> <path>: <English description>.", e.g.
// "Couldn't write /a/b.jpg.corvane-partial: No space left on device."
class SystemError : public DescribedError {
public:
    SystemError(int code, QString action, QString path);

    // Builds the error from the current errno.
    static SystemError fromErrno(const QString& action, const QString& path);
    // A link found where a folder below a destination belongs (ELOOP): never followed.
    static SystemError linkInsteadOfFolder(const QString& path);
    // A disk that gives a file a new identity at every look (some user-space and network disks):
    // no name there can be proved to hold the file written, so no copy is made there.
    static SystemError identityNotKept(const QString& path);
    // No free name was found for a copy within the names tried.
    static SystemError noFreeName(const QString& path);

    int code() const { return code_; }
    const QString& action() const { return action_; }
    const QString& path() const { return path_; }

    QString errorDescription() const override;
    QString debugDescription() const override;

    bool operator==(const SystemError& other) const
    {
        return code_ == other.code_ && action_ == other.action_ && path_ == other.path_;
    }

private:
    int code_;
    QString action_;
    QString path_;
    // Said instead of the kernel's text for the code, where that would mislead.
    QString explanation_;
};
