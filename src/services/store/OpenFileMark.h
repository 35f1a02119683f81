#pragma once

#include "DescriptionLocks.h"

#include <QByteArray>
#include <QString>
#include <memory>

// SQLite names a database's log and shared memory after its path, not its file: a file renamed
// over the history (a backup restored) finds the log of the file it replaced beside it, and SQLite
// would apply that log to it. So each store that opens the history holds a shared lock on a mark
// in "<history>-locks" for the file it opened, before it reads anything. A mark of another file
// that is held says that some process still has a replaced file open, whose log is the one at the
// path; a mark nobody holds was left by a process that ended without letting go.
//
// Device and inode numbers only name a mark: the kernel hands both out again (a disk attached
// again, a freed inode). Where the disk has hard links the mark is a link to the file itself,
// "file-<device>-<inode>", and that is the witness: it keeps the file and its number alive, so no
// restored file can take the number, and it stays the very file (or, after the folder was copied
// whole, a copy of it) whatever the numbers become. A log is taken from the path only when the
// marked file is neither the file at the path nor byte for byte the same, and then it goes aside
// together with that file, as a pair SQLite opens. Elsewhere the mark is a plain file named after
// the numbers, "open-<device>-<inode>", which proves less; where it proves nothing, the opener
// refuses and changes nothing.
class OpenFileMark {
public:
    // Marks `file` as open at `databasePath`, before the store reads anything; `descriptor` is one
    // of the file's own (borrowed, -1 when none). The marks left by processes that ended are
    // judged first and the log of a replaced file that nobody holds any more is taken away. Throws
    // StoreError, having changed nothing, while a replaced file is still open in any process (this
    // one included) or its log is still used by another program, and where nothing shows whose
    // the log at the path is.
    static std::unique_ptr<OpenFileMark> enter(const QString& databasePath, DescriptionLocks::FileIdentity file, int descriptor);
    ~OpenFileMark();
    OpenFileMark(const OpenFileMark&) = delete;
    OpenFileMark& operator=(const OpenFileMark&) = delete;

    // Lets go once the store has closed every connection. When the file is no longer at the path
    // and this was its last holder, its log goes too: removed when the file has no name left but
    // the mark (nobody can read what its log holds), otherwise kept aside with it.
    void leave();

    // The resolved path every store, lock and mark of the history is named after: SQLite names
    // the log after the path with its links resolved.
    static QString resolvedPath(const QString& databasePath);

private:
    OpenFileMark(QByteArray databasePath, DescriptionLocks::FileIdentity file, bool link, QByteArray markPath, int fd, int fileFd);
    // Gives up the shared lock and takes the mark exclusively, without waiting: whether this was
    // its last holder.
    bool takeAsLast();
    static std::unique_ptr<OpenFileMark> hold(const QByteArray& database, const QByteArray& folder,
                                              DescriptionLocks::FileIdentity file, int descriptor);

    QByteArray databasePath_;
    DescriptionLocks::FileIdentity file_;
    // A link mark, or a plain one.
    bool link_;
    QByteArray markPath_;
    int fd_ = -1;
    // The file itself, to tell whether it still has a name; -1 when that cannot be seen.
    int fileFd_ = -1;
};
