#pragma once

#include "DescriptionLocks.h"

#include <QByteArray>
#include <QString>
#include <memory>

// SQLite names a database's log and shared memory after its path, not its file: a file renamed
// over the history (a backup restored) finds the log of the file it replaced beside it, and
// SQLite would apply that log to it. So each store that opens the history holds a shared lock on
// a mark named after the file it opened, "<history>-locks/open-<device>-<inode>". A mark of
// another file that is held says that some process still has a replaced file open, whose log is
// the one at the path; a mark nobody holds was left by a process that ended without letting go.
class OpenFileMark {
public:
    // Marks `file` as open at `databasePath`, before the store reads anything. The log of a
    // replaced file that nobody holds any more is taken away first. Throws StoreError, having
    // changed nothing, while a replaced file is still open in any process (this one included), or
    // its log is still mapped by another program.
    static std::unique_ptr<OpenFileMark> enter(const QString& databasePath, DescriptionLocks::FileIdentity file);
    ~OpenFileMark();
    OpenFileMark(const OpenFileMark&) = delete;
    OpenFileMark& operator=(const OpenFileMark&) = delete;

    // Lets go once the store has closed every connection. When the file is no longer at the path
    // and this was its last holder, its log goes too: removed when `framesOfValue` is false (the
    // file has no name left, so nobody can read what its log holds), otherwise moved aside.
    // The destructor lets go as leave(true) where this was not called.
    void leave(bool framesOfValue);

private:
    OpenFileMark(QByteArray databasePath, DescriptionLocks::FileIdentity file, QByteArray markPath, int fd);
    // Gives up the shared lock and takes the mark exclusively, without waiting: whether this was
    // its last holder.
    bool takeAsLast();

    QByteArray databasePath_;
    DescriptionLocks::FileIdentity file_;
    QByteArray markPath_;
    int fd_ = -1;
};
