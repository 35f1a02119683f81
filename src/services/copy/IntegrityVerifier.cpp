/*
 * Copies and checks files in one stream. readHashing reads a file chunk by chunk into the hasher's
 * buffers, hashes each chunk into a hex digest and hands it to a consumer. sha256 passes a
 * consumer that drops the bytes; writeAndHashSource opens the source and copyHashing writes each
 * chunk to the destination, closes it, then compares the source's size and times against a
 * description taken before the first read, so an empty, shortened or rewritten source fails. The
 * VerificationError constructors set their fields before rememberWhat, as the other error types
 * do. applyTimes and copyTimestamps put a source's access and modification times onto a copy.
 */
#include "IntegrityVerifier.h"

#include "CancellationError.h"
#include "ChunkBuffer.h"
#include "ChunkHasher.h"
#include "utilities/FileDescriptor.h"
#include "SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace IntegrityVerifier {

namespace {

QByteArray native(const QString& path)
{
    return path.toUtf8();
}

// Fills the buffer up to `capacity` unless the file ends first; -1 with errno on error.
ssize_t readChunk(int fd, char* buffer, std::size_t capacity)
{
    // One read may return fewer bytes than asked, so it loops until the chunk is full or end of
    // file; a short result therefore means the file ended. Example: 300 KiB left in a 1 MiB chunk
    // returns 300 KiB, the next call 0.
    std::size_t filled = 0;
    while (filled < capacity) {
        const ssize_t n = ::read(fd, buffer + filled, capacity - filled);
        if (n < 0) {
            // An interrupted read moved no bytes, so it is simply retried.
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(filled);
}

// Writes all bytes (short writes continue); returns 0 or the errno of the failure.
int writeAll(int fd, const char* data, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The errno is returned rather than thrown, so the caller can attach the destination's
            // name.
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The write of one chunk at `offset`, with the injected fault when one is armed.
int writeChunk(int fd, const char* data, qint64 length, qint64 offset, const std::optional<WriteFault>& fault)
{
    // Example: with afterBytes 1000, a 500-byte chunk at offset 800 writes its first 200 bytes and
    // then returns the armed error; a chunk at 1200 writes nothing before failing.
    if (fault && offset + length > fault->afterBytes) {
        const qint64 allowed = std::max<qint64>(0, fault->afterBytes - offset);
        if (const int error = writeAll(fd, data, static_cast<std::size_t>(allowed)))
            return error;
        return fault->error;
    }
    return writeAll(fd, data, static_cast<std::size_t>(length));
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

const QString kCouldNotRead = QStringLiteral("Couldn't read");
const QString kCouldNotWrite = QStringLiteral("Couldn't write");

// Reads the file to its end, hashing every chunk and handing it to `consume` (which may use
// the bytes until it returns). A file of more than one slice is hashed beside the reads: from
// a photo of a few megabytes up, the overlap is worth far more than starting a thread.
template<typename Consume>
QString readHashing(int fd, qint64 expectedSize, const QString& path, const CancellationTest& isCancelled,
                    Consume&& consume)
{
    // The file size, taken before reading, chooses where hashing runs; it does not limit how much
    // is read.
    ChunkHasher hasher(expectedSize > static_cast<qint64>(ChunkHasher::sliceSize) ? ChunkHasher::Where::beside
                                                                                  : ChunkHasher::Where::here);
    for (;;) {
        char* chunk = hasher.nextChunk();
        const ssize_t n = readChunk(fd, chunk, hasher.chunkCapacity());
        if (n < 0)
            throw SystemError::fromErrno(kCouldNotRead, path);
        if (n == 0)
            break;
        // Tested after each read and before hashing, so the chunk that saw the cancellation is
        // neither hashed nor handed on.
        if (isCancelled && isCancelled())
            throw CancellationError();
        hasher.hash(static_cast<std::size_t>(n));
        consume(chunk, static_cast<std::size_t>(n));
    }
    // Only reached at end of file, so the digest covers every byte read.
    return hasher.finalHex();
}

} // namespace

VerificationError VerificationError::sizeMismatch(qint64 expected, qint64 actual)
{
    VerificationError error(Kind::sizeMismatch);
    error.expectedSize_ = expected;
    error.actualSize_ = actual;
    error.rememberWhat();
    return error;
}

VerificationError VerificationError::checksumMismatch(const QString& expected, const QString& computed)
{
    VerificationError error(Kind::checksumMismatch);
    error.text_ = expected;
    error.computed_ = computed;
    error.rememberWhat();
    return error;
}

VerificationError VerificationError::unreadable(const QString& path)
{
    VerificationError error(Kind::unreadable);
    error.text_ = path;
    error.rememberWhat();
    return error;
}

VerificationError VerificationError::unwritable(const QString& path)
{
    VerificationError error(Kind::unwritable);
    error.text_ = path;
    error.rememberWhat();
    return error;
}

VerificationError VerificationError::emptySource(const QString& path)
{
    VerificationError error(Kind::emptySource);
    error.text_ = path;
    error.rememberWhat();
    return error;
}

VerificationError VerificationError::sourceChanged(const QString& path)
{
    VerificationError error(Kind::sourceChanged);
    error.text_ = path;
    error.rememberWhat();
    return error;
}

QString VerificationError::errorDescription() const
{
    switch (kind_) {
    case Kind::sizeMismatch:
        return QStringLiteral("Different size: expected ") + QString::number(expectedSize_)
            + QStringLiteral(" bytes, found ") + QString::number(actualSize_) + u'.';
    case Kind::checksumMismatch:
        return QStringLiteral("Different checksum: expected ") + text_ + QStringLiteral(", computed ")
            + computed_ + u'.';
    case Kind::unreadable:
        return QStringLiteral("File not readable: ") + text_ + u'.';
    case Kind::unwritable:
        return QStringLiteral("Can't write: ") + text_ + u'.';
    case Kind::emptySource:
        return QStringLiteral("Source read as empty: ") + text_ + u'.';
    case Kind::sourceChanged:
        return QStringLiteral("Source changed while it was copied: ") + text_ + u'.';
    }
    return {};
}

QString VerificationError::debugDescription() const
{
    switch (kind_) {
    case Kind::sizeMismatch:
        return QStringLiteral("sizeMismatch(expected: %1, actual: %2)").arg(expectedSize_).arg(actualSize_);
    case Kind::checksumMismatch:
        return QStringLiteral("checksumMismatch(\"%1\", \"%2\")").arg(text_, computed_);
    case Kind::unreadable:
        return QStringLiteral("unreadable(\"%1\")").arg(text_);
    case Kind::unwritable:
        return QStringLiteral("unwritable(\"%1\")").arg(text_);
    case Kind::emptySource:
        return QStringLiteral("emptySource(\"%1\")").arg(text_);
    case Kind::sourceChanged:
        return QStringLiteral("sourceChanged(\"%1\")").arg(text_);
    }
    return {};
}

QString sha256(int fd, const QString& path, const CancellationTest& isCancelled)
{
    struct stat st {};
    // When fstat fails the size is taken as 0, which only makes the hashing run on this thread;
    // the digest is the same.
    const qint64 size = ::fstat(fd, &st) == 0 ? static_cast<qint64>(st.st_size) : 0;
    return readHashing(fd, size, path, isCancelled, [](const char*, std::size_t) {});
}

QString sha256(const QString& path, const CancellationTest& isCancelled)
{
    FileDescriptor file(::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!file.isOpen())
        throw VerificationError::unreadable(path);
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return sha256(file.get(), path, isCancelled);
}

namespace {

FileDescriptor openSource(const QString& source)
{
    FileDescriptor input(::open(native(source).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!input.isOpen())
        throw VerificationError::unreadable(source);
    ::posix_fadvise(input.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return input;
}

WriteResult copyHashing(FileDescriptor input, FileDescriptor output, const QString& source, const QString& destination,
                        const WriteOptions& options);

} // namespace

WriteResult writeAndHashSource(const QString& source, FileDescriptor output, const QString& destination,
                               const WriteOptions& options)
{
    return copyHashing(openSource(source), std::move(output), source, destination, options);
}

namespace {

WriteResult copyHashing(FileDescriptor input, FileDescriptor output, const QString& source, const QString& destination,
                        const WriteOptions& options)
{
    struct stat before {};
    // Taken before the first read, so any change made during the copy shows in the times or size
    // compared afterwards.
    const bool statedBefore = ::fstat(input.get(), &before) == 0;
    const qint64 sizeBefore = statedBefore ? static_cast<qint64>(before.st_size) : 0;
    qint64 total = 0;
    const QString hash = readHashing(input.get(), sizeBefore, source, options.isCancelled,
                                     [&](const char* chunk, std::size_t n) {
        const auto length = static_cast<qint64>(n);
        // total is the offset of this chunk in the file, used for the fault's threshold; the bytes
        // themselves go to the descriptor's current position.
        if (const int error = writeChunk(output.get(), chunk, length, total, options.writeFault))
            throw SystemError(error, kCouldNotWrite, destination);
        // Start write-back now so the later sync finds little left to do.
        ::sync_file_range(output.get(), total, length, SYNC_FILE_RANGE_WRITE);
        // Counted only after the write succeeded, so progress never includes bytes that did not
        // reach the destination.
        total += length;
        if (options.onBytesCopied)
            options.onBytesCopied(length);
    });
    // The copy counts as written only once it closes without error, so an error reported at close
    // fails it like a failed write.
    if (const int error = output.closeChecked())
        throw SystemError(error, kCouldNotWrite, destination);

    // Checked before the size, so a source that reads as empty is reported as such rather than as
    // a size difference.
    if (total < 1)
        throw VerificationError::emptySource(source);
    struct stat after {};
    const bool statedAfter = ::fstat(input.get(), &after) == 0;
    const qint64 sourceSize = statedAfter ? static_cast<qint64>(after.st_size) : 0;
    // When the second fstat fails the size is 0, which never equals a total of at least 1, so the
    // copy fails as a size mismatch.
    if (sourceSize != total)
        throw VerificationError::sizeMismatch(sourceSize, total);
    // A file rewritten in place keeps its size; its times tell.
    if (statedBefore && statedAfter && (!sameTime(before.st_mtim, after.st_mtim) || !sameTime(before.st_ctim, after.st_ctim)))
        throw VerificationError::sourceChanged(source);
    WriteResult result { hash, total };
    if (statedAfter)
        result.sourceTimes = FileTimes { after.st_atim.tv_sec * 1'000'000'000LL + after.st_atim.tv_nsec,
                                         after.st_mtim.tv_sec * 1'000'000'000LL + after.st_mtim.tv_nsec };
    return result;
}

} // namespace

void copyTimestamps(const QString& source, const QString& destination)
{
    struct stat st {};
    // Without a readable source nothing is set; the result of utimensat is not checked either.
    if (::stat(native(source).constData(), &st) != 0)
        return;
    const struct timespec times[2] = { st.st_atim, st.st_mtim };
    ::utimensat(AT_FDCWD, native(destination).constData(), times, AT_SYMLINK_NOFOLLOW);
}

void applyTimes(const FileTimes& times, int folder, const QByteArray& name)
{
    const auto at = [](qint64 nanoseconds) {
        constexpr qint64 second = 1'000'000'000LL;
        // Keeps the nanoseconds in 0 to 999999999 for negative times too: -1 gives 999999999 and
        // seconds -1, one nanosecond before the epoch.
        const qint64 rest = ((nanoseconds % second) + second) % second;
        return timespec { (nanoseconds - rest) / second, rest };
    };
    const struct timespec both[2] = { at(times.accessed), at(times.modified) };
    ::utimensat(folder, name.constData(), both, AT_SYMLINK_NOFOLLOW);
}

void copyTimestamps(const QString& source, int folder, const QByteArray& name)
{
    struct stat st {};
    // Same as the path form, but the copy is named relative to an open folder, as DestinationRoot
    // hands out.
    if (::stat(native(source).constData(), &st) != 0)
        return;
    const struct timespec times[2] = { st.st_atim, st.st_mtim };
    ::utimensat(folder, name.constData(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace IntegrityVerifier
