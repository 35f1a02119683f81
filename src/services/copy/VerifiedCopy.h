#pragma once

#include "DestinationRoot.h"
#include "IntegrityVerifier.h"
#include "models/FileRecord.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>

// The verified copy of one file in two halves: the write half streams the source into
// "<final>.corvane-partial" while hashing it; the verification half makes that file durable,
// drops it from the page cache, re-reads it from the disk, compares size and digest, copies
// the dates and gives it its final name without ever replacing an existing file.
namespace VerifiedCopy {

// Appended to the whole final path while the file is written and verified.
inline const QString partialSuffix = QStringLiteral(".corvane-partial");

// A partial file nobody touched for this long may be swept.
inline constexpr qint64 partialQuietSeconds = 10 * 60;

// Removes the partial file `name` of an open folder (or, with AT_FDCWD, a whole path) when it
// is abandoned: a regular file on which no writer holds its lock (every writer locks its
// partial file until the file is committed or removed; a process that dies drops its locks)
// and that nobody touched for partialQuietSeconds. A file just written at such a name may be a
// user's, or a writer's on a disk without locks; it goes only when `source` is given and the
// file holds nothing but the start of that file's bytes: a copy of it that stopped (a killed
// run's), whose going loses nothing. Returns whether it was removed.
bool removeAbandonedPartial(int folder, const QByteArray& name, const QString& source = {});

// The final path followed by the suffix; a name that would pass the 255 bytes a folder entry
// holds keeps its start and a short digest of the whole name before the suffix.
QString partialPath(const QString& finalPath);

// The folder that holds a path, by text alone.
QString parentFolder(const QString& path);

// What the write half produced.
struct WriteOutcome {
    QString sourcePath;
    QString partialPath;
    QString finalPath;
    IntegrityVerifier::WriteResult result;
    // The folder of both names and the partial file, open since the file was made, and that
    // file's identity: every later step works in that folder, on that file alone.
    std::shared_ptr<FileDescriptor> folder;
    std::shared_ptr<FileDescriptor> file;
    dev_t device = 0;
    ino_t inode = 0;
    // The name whose counter names a taken final name passes to.
    QString family;
    bool operator==(const WriteOutcome&) const = default;
};

// Write half: creates the final folder relative to `root`, the destination the run pinned (a
// copy with none is refused: ENODEV), creates the partial file exclusively and writes and
// hashes. A partial file of the same name that is not stale is another writer's, and so is a
// final name that exists: the next free counter name of `family` (the name `finalPath` is
// itself, or a counter name of; `finalPath` when empty) is taken instead. A stopped run tries no
// further name; neither does a disk that gives a file a new identity at every look (a name
// there cannot be proved to hold the file: SystemError::identityNotKept). On any failure of the
// write the partial file is removed and the error rethrown.
WriteOutcome writePartial(const QString& sourcePath, const QString& finalPath, const IntegrityVerifier::WriteOptions& options,
                          const std::shared_ptr<const DestinationRoot>& root, const QString& family = {});

// Removes the partial file when its name still holds the file this write made.
void discardPartial(const WriteOutcome& outcome);

// Syncs the partial file to the disk, evicts it from the page cache and checks its size and
// a fresh digest against the write. On failure removes it and throws sizeMismatch,
// unreadable, checksumMismatch, SystemError or CancellationError.
void verifyPartial(const WriteOutcome& outcome, const IntegrityVerifier::CancellationTest& isCancelled = {});

// Copies the source's dates to the partial file and gives it its final name, never over an
// existing file: a name taken meanwhile passes to the next free counter name of its family. Throws unreadable when the
// partial name no longer holds the verified file. Where the disk refuses a rename that must not
// replace, a hard link publishes the name; a disk that numbers its names itself gives the link a
// number of its own, so the name is proved by its inode where the link kept it, else by its
// bytes. A name that fails the proof stays with whoever holds it and the proof's error is thrown.
// The partial file goes on every failure while it is still this write's: a copy without a name
// is no copy. The name is not durable yet: the caller syncs the folder
// (DestinationRoot::syncFolder) before it records the file, one sync for every file that landed
// there since the last. Returns the record completed with the path it landed at, its checksum,
// algorithm, status and copy time.
FileRecord commitPartial(const WriteOutcome& outcome, const FileRecord& record);

// A copy checked against a checksum recorded earlier (additional destinations): writes,
// calls onVerificationStart, verifies, copies the dates, and moves into place only when the
// recorded checksum equals the written one; otherwise removes the partial file and throws
// checksumMismatch(recorded or empty text, written). Made inside `root`, as writePartial.
// A copy that was verified under another name than `finalPath` asks `standingCopy` (given that
// name) first: where it names a copy that holds the same bytes, this one is removed, never
// published, and that name is returned. Returns the path the copy landed at.
QString copyMatchingChecksum(const QString& sourcePath, const QString& finalPath,
                          const std::optional<QString>& recordedChecksum,
                          const std::function<void()>& onVerificationStart,
                          const IntegrityVerifier::CancellationTest& isCancelled,
                          const std::shared_ptr<const DestinationRoot>& root,
                          const std::function<std::optional<QString>(const QString&)>& standingCopy = {});

// fsyncs an open folder so that names created in it are durable; `folder` names it in errors.
// Throws SystemError on I/O errors.
void syncOpenFolder(int fd, const QString& folder);

} // namespace VerifiedCopy
