#include "VerifiedCopy.h"

#include "CancellationError.h"
#include "ChunkBuffer.h"
#include "ChunkHasher.h"
#include "FileDescriptor.h"
#include "SystemError.h"
#include "utilities/FileHelpers.h"

#include <QDateTime>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VerifiedCopy {

namespace {

using IntegrityVerifier::VerificationError;

QByteArray native(const QString& path)
{
    return path.toUtf8();
}

void removeQuietly(const QString& path)
{
    ::unlink(native(path).constData());
}

bool existsWithoutFollowing(const QString& path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

const QString kCouldNotMove = QStringLiteral("Couldn't move to");

} // namespace

QString partialPath(const QString& finalPath)
{
    return finalPath + partialSuffix;
}

QString parentFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

void makeFolders(const QString& folder)
{
    if (folder.isEmpty())
        return;
    struct stat st {};
    const QByteArray path = native(folder);
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return;
        throw SystemError(ENOTDIR, QStringLiteral("Couldn't create the folder"), folder);
    }
    const QString parent = parentFolder(folder);
    if (parent != folder)
        makeFolders(parent);
    if (::mkdir(path.constData(), 0777) != 0) {
        if (errno == EEXIST && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return;
        throw SystemError::fromErrno(QStringLiteral("Couldn't create the folder"), folder);
    }
    // A new folder's own name must be durable too, or its files vanish with it.
    try {
        syncFolder(parent);
    } catch (const SystemError&) {
    }
}

void syncFolder(const QString& folder)
{
    FileDescriptor dir(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isOpen())
        throw SystemError::fromErrno(QStringLiteral("Couldn't sync the folder"), folder);
    if (::fsync(dir.get()) != 0) {
        // Some filesystems cannot sync folders at all; that is not a failed copy.
        if (errno == EINVAL || errno == ENOTSUP || errno == EROFS || errno == EBADF)
            return;
        throw SystemError::fromErrno(QStringLiteral("Couldn't sync the folder"), folder);
    }
}

void linkThenUnlink(const QString& from, const QString& to)
{
    const QByteArray source = native(from);
    const QByteArray target = native(to);
    if (::link(source.constData(), target.constData()) == 0) {
        // The file is complete under its final name; a stale partial name is swept later.
        ::unlink(source.constData());
        return;
    }
    const int error = errno;
    if (error != EPERM && error != ENOTSUP && error != ENOSYS)
        throw SystemError(error, kCouldNotMove, to);
    // No hard links here either: check, then rename. Only a writer racing within this
    // window could be replaced, and reserved names keep our own writers apart.
    if (existsWithoutFollowing(to))
        throw SystemError(EEXIST, kCouldNotMove, to);
    if (::rename(source.constData(), target.constData()) != 0)
        throw SystemError::fromErrno(kCouldNotMove, to);
}

void moveNoReplace(const QString& from, const QString& to)
{
    if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), RENAME_NOREPLACE) == 0)
        return;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        throw SystemError(error, kCouldNotMove, to);
    linkThenUnlink(from, to);
}

WriteOutcome writePartial(const QString& sourcePath, const QString& finalPath,
                          const IntegrityVerifier::WriteOptions& options)
{
    makeFolders(parentFolder(finalPath));
    const QString partial = partialPath(finalPath);
    if (existsWithoutFollowing(partial) && ::unlink(native(partial).constData()) != 0)
        throw SystemError::fromErrno(QStringLiteral("Couldn't remove"), partial);
    try {
        const IntegrityVerifier::WriteResult result = IntegrityVerifier::writeAndHashSource(sourcePath, partial, options);
        return WriteOutcome { sourcePath, partial, finalPath, result };
    } catch (...) {
        removeQuietly(partial);
        throw;
    }
}

void verifyPartial(const WriteOutcome& outcome, const IntegrityVerifier::CancellationTest& isCancelled)
{
    const QString& partial = outcome.partialPath;
    try {
        FileDescriptor file(::open(native(partial).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        struct stat st {};
        const qint64 onDisk = file.isOpen() && ::fstat(file.get(), &st) == 0 ? static_cast<qint64>(st.st_size) : fileSizeBytes(partial);
        if (onDisk != outcome.result.size)
            throw VerificationError::sizeMismatch(outcome.result.size, onDisk);
        if (!file.isOpen())
            throw VerificationError::unreadable(partial);
        // A re-read straight from the page cache proves nothing about the disk: write the
        // data out, drop the cached pages, then read what the disk holds.
        const int fd = file.get();
        // A file of one read is read back while the sync still writes its metadata, once its
        // data is out: for such files the two trips to the disk cost about one. Larger files
        // measured slower this way, their read delaying the sync.
        bool dropped = false;
        if (onDisk <= static_cast<qint64>(ChunkHasher::sliceSize)) {
            if (::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0) {
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
                dropped = true;
            } else if (errno != EINVAL && errno != ESPIPE && errno != ENOSYS && errno != EOPNOTSUPP) {
                // A failed write-back is reported to this file once: the sync below would not
                // see it again.
                throw SystemError::fromErrno(QStringLiteral("Couldn't write"), partial);
            }
        }
        if (::fdatasync(fd) != 0)
            throw SystemError::fromErrno(QStringLiteral("Couldn't write"), partial);
        if (!dropped)
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        const QString digest = IntegrityVerifier::sha256(fd, partial, isCancelled);
        // Leave no verified copy occupying the cache that the next files need. A file of one
        // chunk is left to the kernel, which sheds such read-once pages first: dropping them
        // waits on every core and would cost more than they do.
        if (outcome.result.size > static_cast<qint64>(ChunkBuffer::size))
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        if (digest != outcome.result.hash)
            throw VerificationError::checksumMismatch(outcome.result.hash, digest);
    } catch (...) {
        removeQuietly(partial);
        throw;
    }
}

FileRecord commitPartial(const WriteOutcome& outcome, const FileRecord& record)
{
    IntegrityVerifier::copyTimestamps(outcome.sourcePath, outcome.partialPath);
    moveNoReplace(outcome.partialPath, outcome.finalPath);
    FileRecord completed = record;
    completed.destinationPath = outcome.finalPath;
    completed.checksum = outcome.result.hash;
    completed.checksumAlgorithm = IntegrityVerifier::checksumAlgorithm;
    completed.status = TransferStatus::completed;
    completed.copiedAt = QDateTime::currentDateTimeUtc();
    return completed;
}

FileRecord verifyAndCommit(const WriteOutcome& outcome, const FileRecord& record)
{
    verifyPartial(outcome);
    return commitPartial(outcome, record);
}

void copyMatchingChecksum(const QString& sourcePath, const QString& finalPath,
                          const std::optional<QString>& recordedChecksum,
                          const std::function<void()>& onVerificationStart,
                          const IntegrityVerifier::CancellationTest& isCancelled)
{
    IntegrityVerifier::WriteOptions options;
    options.isCancelled = isCancelled;
    const WriteOutcome outcome = writePartial(sourcePath, finalPath, options);
    if (onVerificationStart)
        onVerificationStart();
    verifyPartial(outcome, isCancelled);
    IntegrityVerifier::copyTimestamps(outcome.sourcePath, outcome.partialPath);
    if (!recordedChecksum || *recordedChecksum != outcome.result.hash) {
        removeQuietly(outcome.partialPath);
        throw VerificationError::checksumMismatch(recordedChecksum.value_or(QString()), outcome.result.hash);
    }
    moveNoReplace(outcome.partialPath, outcome.finalPath);
    syncFolder(parentFolder(outcome.finalPath));
}

} // namespace VerifiedCopy
