#pragma once

#include "DescribedError.h"
#include "utilities/FileDescriptor.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <stop_token>

// Streamed SHA-256 of files and the write-and-hash copy that every import, every copy to an
// additional destination and the archive re-check build on. Stateless; blocks the calling
// thread on file I/O, so call it from a worker.
namespace IntegrityVerifier {

// Every read asks for at most this many bytes.
inline constexpr qint64 chunkSize = 4 * 1024 * 1024;
// Recorded as the checksum algorithm of a verified file.
inline const QString checksumAlgorithm = QStringLiteral("sha256");

// Answers whether the work should stop; asked between chunks on the working thread.
using CancellationTest = std::function<bool()>;
// Called once per chunk written, after the write, with the chunk's byte count.
using ProgressCallback = std::function<void(qint64)>;

// A cancellation test reading a stop token.
inline CancellationTest stopTest(std::stop_token token)
{
    return [token = std::move(token)] { return token.stop_requested(); };
}

// Test seam: the write that would pass `afterBytes` writes up to that offset, then fails
// with `error` (ENOSPC, EIO, ...) as the kernel would.
struct WriteFault {
    qint64 afterBytes = 0;
    int error = 0;
};

struct WriteOptions {
    ProgressCallback onBytesCopied;
    CancellationTest isCancelled;
    std::optional<WriteFault> writeFault;
};

// Digest text and byte count of what was written.
// A file's access and modification times, in nanoseconds since the epoch.
struct FileTimes {
    qint64 accessed = 0;
    qint64 modified = 0;
    bool operator==(const FileTimes&) const = default;
};

struct WriteResult {
    QString hash;
    qint64 size = 0;
    // The source's times as it was read: a copy takes them without reading the card again.
    std::optional<FileTimes> sourceTimes {};
    bool operator==(const WriteResult&) const = default;
};

// The per-file failures of a verified copy; the message is stored as the failed record's
// error message, so every byte of it is data.
class VerificationError : public DescribedError {
public:
    enum class Kind { sizeMismatch, checksumMismatch, unreadable, unwritable, emptySource, sourceChanged };

    static VerificationError sizeMismatch(qint64 expected, qint64 actual);
    static VerificationError checksumMismatch(const QString& expected, const QString& computed);
    static VerificationError unreadable(const QString& path);
    static VerificationError unwritable(const QString& path);
    static VerificationError emptySource(const QString& path);
    // Rewritten in place while it was read (same size, new change time): the bytes read mix
    // old and new.
    static VerificationError sourceChanged(const QString& path);

    Kind kind() const { return kind_; }
    qint64 expectedSize() const { return expectedSize_; }
    qint64 actualSize() const { return actualSize_; }
    // The expected digest, or the path of unreadable, unwritable, emptySource and sourceChanged.
    const QString& text() const { return text_; }
    const QString& computedChecksum() const { return computed_; }

    QString errorDescription() const override;
    QString debugDescription() const override;

    bool operator==(const VerificationError& other) const
    {
        return kind_ == other.kind_ && expectedSize_ == other.expectedSize_
            && actualSize_ == other.actualSize_ && text_ == other.text_ && computed_ == other.computed_;
    }

private:
    explicit VerificationError(Kind kind) : kind_(kind) {}
    Kind kind_;
    qint64 expectedSize_ = 0;
    qint64 actualSize_ = 0;
    QString text_;
    QString computed_;
};

// The digest text of a file's bytes. Throws VerificationError::unreadable when it cannot be
// opened, SystemError on a read error, CancellationError when the test answers yes.
QString sha256(const QString& path, const CancellationTest& isCancelled = {});

// The same over a file already open for reading, from its current offset; `path` names it
// in errors. The descriptor stays open.
QString sha256(int fd, const QString& path, const CancellationTest& isCancelled = {});

// Writes the source's bytes into a file the caller created and opened for writing, while hashing
// them; `destination` names it in errors. Closes it (a close error is thrown); never removes it.
// Throws unreadable (source), emptySource, sizeMismatch (source's size now, bytes read),
// sourceChanged (same size, but its change or modification time moved during the read),
// SystemError for read, write and close errors, CancellationError.
WriteResult writeAndHashSource(const QString& source, FileDescriptor output, const QString& destination,
                               const WriteOptions& options = {});

// Gives the destination the source's modification and access times (nanoseconds). Linux
// cannot set a creation time. Never fails: a source whose times cannot be read is skipped.
void copyTimestamps(const QString& source, const QString& destination);

// The same for the entry `name` of an open folder.
void copyTimestamps(const QString& source, int folder, const QByteArray& name);
// The same with the source's times read before.
void applyTimes(const FileTimes& times, int folder, const QByteArray& name);

} // namespace IntegrityVerifier
