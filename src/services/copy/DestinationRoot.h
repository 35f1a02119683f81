#pragma once

#include "utilities/FileDescriptor.h"

#include <QString>
#include <memory>
#include <utility>
#include <sys/stat.h>
#include <sys/types.h>

// A destination folder opened once for a run. Every folder, partial file and final name of the
// run is made relative to this descriptor, so a disk unmounted meanwhile fails the copy instead
// of sending it into the empty mount folder left behind on another disk.
class DestinationRoot {
public:
    // Opens the folder; throws SystemError.
    static std::shared_ptr<const DestinationRoot> open(const QString& path);

    const QString& path() const { return path_; }
    int fd() const { return fd_.get(); }
    dev_t device() const { return device_; }

    // Opens a folder at or below this root by its path, reached from the root's descriptor;
    // with `create`, missing folders are made (and their names synced). Throws SystemError.
    FileDescriptor openFolder(const QString& folder, bool create) const;
    // fsyncs a folder at or below this root, reached from the root's descriptor.
    void syncFolder(const QString& folder) const;
    // Opens a file at or below this root for reading, reached from the root's descriptor and
    // never through a link at its name; not open when there is none to open, with the reason in
    // `error` when given (EXDEV for a path outside the root, ELOOP for a link on the way).
    FileDescriptor openFile(const QString& path, int* error = nullptr) const;
    // What stands at a name at or below this root, reached from the root's descriptor; a link
    // at the name is described itself, never followed. False when nothing can be seen there.
    bool describe(const QString& path, struct stat& st) const;

private:
    DestinationRoot(QString path, FileDescriptor fd, dev_t device);
    // The folder holding `path` and the file's own name; the folder is not open when it cannot be.
    std::pair<FileDescriptor, QByteArray> parentOf(const QString& path, int* error = nullptr) const;
    QString path_;
    FileDescriptor fd_;
    dev_t device_ = 0;
};

// Whether two descriptions are of one file: two names of it (hard links) are one file.
inline bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
