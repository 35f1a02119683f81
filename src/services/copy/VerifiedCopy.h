#pragma once

#include "IntegrityVerifier.h"
#include "models/FileRecord.h"

#include <QString>
#include <functional>
#include <optional>

// The verified copy of one file in two halves: the write half streams the source into
// "<final>.corvane-partial" while hashing it; the verification half makes that file durable,
// drops it from the page cache, re-reads it from the disk, compares size and digest, copies
// the dates and gives it its final name without ever replacing an existing file.
namespace VerifiedCopy {

// Appended to the whole final path while the file is written and verified.
inline const QString partialSuffix = QStringLiteral(".corvane-partial");

QString partialPath(const QString& finalPath);

// The folder that holds a path, by text alone.
QString parentFolder(const QString& path);

// What the write half produced.
struct WriteOutcome {
    QString sourcePath;
    QString partialPath;
    QString finalPath;
    IntegrityVerifier::WriteResult result;
    bool operator==(const WriteOutcome&) const = default;
};

// Write half: creates the final folder, removes an old partial file, writes and hashes.
// On any failure of the write the partial file is removed and the error rethrown.
WriteOutcome writePartial(const QString& sourcePath, const QString& finalPath,
                          const IntegrityVerifier::WriteOptions& options = {});

// Syncs the partial file to the disk, evicts it from the page cache and checks its size and
// a fresh digest against the write. On failure removes it and throws sizeMismatch,
// unreadable, checksumMismatch, SystemError or CancellationError.
void verifyPartial(const WriteOutcome& outcome, const IntegrityVerifier::CancellationTest& isCancelled = {});

// Copies the source's dates to the partial file and moves it to its final name (never over an
// existing file; on failure it stays under its partial name and SystemError is thrown). The
// name is not durable yet: the caller syncs the folder (syncFolder) before it records the file,
// once for every file that landed there since its last sync. Returns the record completed with
// its destination, checksum, algorithm, status and copy time.
FileRecord commitPartial(const WriteOutcome& outcome, const FileRecord& record);

// Verification half of an import: verifyPartial (never cancelled), then commitPartial.
FileRecord verifyAndCommit(const WriteOutcome& outcome, const FileRecord& record);

// A copy checked against a checksum recorded earlier (additional destinations): writes,
// calls onVerificationStart, verifies, copies the dates, and moves into place only when the
// recorded checksum equals the written one; otherwise removes the partial file and throws
// checksumMismatch(recorded or empty text, written).
void copyMatchingChecksum(const QString& sourcePath, const QString& finalPath,
                          const std::optional<QString>& recordedChecksum,
                          const std::function<void()>& onVerificationStart,
                          const IntegrityVerifier::CancellationTest& isCancelled = {});

// Renames without replacing: renameat2(RENAME_NOREPLACE), else link()+unlink() where the
// filesystem refuses the flag, else (no hard links either) a rename after checking that the
// target is absent. Throws SystemError (EEXIST when the target exists).
void moveNoReplace(const QString& from, const QString& to);

// The link()+unlink() form of moveNoReplace, on its own for filesystems without the flag.
void linkThenUnlink(const QString& from, const QString& to);

// Creates a folder and its missing parents; throws SystemError.
void makeFolders(const QString& folder);

// fsyncs a folder so that names created in it are durable; throws SystemError on I/O errors.
void syncFolder(const QString& folder);

} // namespace VerifiedCopy
