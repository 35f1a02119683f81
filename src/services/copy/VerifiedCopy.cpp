#include "VerifiedCopy.h"

#include "CancellationError.h"
#include "ChunkBuffer.h"
#include "ChunkHasher.h"
#include "utilities/FileDescriptor.h"
#include "SystemError.h"
#include "utilities/FileHelpers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VerifiedCopy {

namespace {

using IntegrityVerifier::VerificationError;

QByteArray native(const QString& path)
{
    return path.toUtf8();
}

const QString kCouldNotMove = QStringLiteral("Couldn't move to");

// The bytes one folder entry's name may take on Linux filesystems.
constexpr qsizetype kNameBytes = 255;

// The counter names a copy tries before it gives up.
constexpr quint64 kMaxCounterNames = 100000;

// A name of the outcome as the calls see it: the entry in the folder the write opened.
struct Place {
    int dir;
    QByteArray name;
};

Place placeOf(const WriteOutcome& outcome, const QString& path)
{
    // Never by the path alone, as the write never is: every outcome it makes holds its folder.
    if (!outcome.folder || !outcome.folder->isOpen())
        throw SystemError(ENODEV, QStringLiteral("Couldn't reach the folder of"), path);
    return { outcome.folder->get(), native(lastPathComponent(path)) };
}

// Whether the entry is the file described by `file`.
bool holdsFile(int dir, const QByteArray& name, const struct stat& file)
{
    struct stat st {};
    return ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == file.st_ino && st.st_dev == file.st_dev;
}

// Whether the name holds the file the write made (any file when its identity is unknown).
bool holdsWrittenFile(const Place& place, const WriteOutcome& outcome)
{
    struct stat st {};
    if (::fstatat(place.dir, place.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return outcome.inode == 0 || (st.st_ino == outcome.inode && st.st_dev == outcome.device);
}

// Throws when the name a link just made is not proved to hold the file.
using LinkProof = std::function<void()>;

void linkThenUnlinkAt(int fromDir, const QByteArray& from, int toDir, const QByteArray& to, const QString& shown,
                      const LinkProof& proveLinked = {})
{
    if (::linkat(fromDir, from.constData(), toDir, to.constData(), 0) == 0) {
        // Proved before the partial name goes: after a failed proof the partial is removed only
        // where it still holds this write's file, never by its name alone.
        if (proveLinked)
            proveLinked();
        // The file is complete under its final name; a stale partial name is swept later.
        ::unlinkat(fromDir, from.constData(), 0);
        return;
    }
    const int error = errno;
    if (error != EPERM && error != ENOTSUP && error != ENOSYS)
        throw SystemError(error, kCouldNotMove, shown);
    // No hard links here either (exFAT, FAT): claim the name with an empty file made
    // exclusively, then rename over that claim. A writer racing for the name finds it taken.
    FileDescriptor claim(::openat(toDir, to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    struct stat claimed {};
    if (!claim.isOpen() || ::fstat(claim.get(), &claimed) != 0)
        throw SystemError::fromErrno(kCouldNotMove, shown);
    if (::renameat(fromDir, from.constData(), toDir, to.constData()) != 0) {
        const int renameError = errno;
        if (holdsFile(toDir, to, claimed))
            ::unlinkat(toDir, to.constData(), 0);
        throw SystemError(renameError, kCouldNotMove, shown);
    }
}

// Renames without replacing: renameat2(RENAME_NOREPLACE), else (a disk that refuses the flag,
// as every one served by libfuse 2 does) the link fallback above.
void moveNoReplaceAt(int fromDir, const QByteArray& from, int toDir, const QByteArray& to, const QString& shown,
                     const LinkProof& proveLinked = {})
{
    if (::renameat2(fromDir, from.constData(), toDir, to.constData(), RENAME_NOREPLACE) == 0)
        return;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        throw SystemError(error, kCouldNotMove, shown);
    linkThenUnlinkAt(fromDir, from, toDir, to, shown, proveLinked);
}

// Whether the name a link just made holds the verified copy. Where the link kept the inode,
// the number proves it. A disk that numbers its names itself (many user-space and network
// disks) gives the new name a number of its own: there the bytes under it must be the ones
// that were verified, read back through the pinned folder. Throws when neither proves it.
void proveLinked(const WriteOutcome& outcome, const Place& target, const QString& shown)
{
    struct stat named {};
    if (outcome.inode != 0 && ::fstatat(target.dir, target.name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && named.st_ino == outcome.inode && named.st_dev == outcome.device)
        return;
    FileDescriptor file(::openat(target.dir, target.name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!file.isOpen() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw VerificationError::unreadable(shown);
    if (static_cast<qint64>(st.st_size) != outcome.result.size)
        throw VerificationError::sizeMismatch(outcome.result.size, static_cast<qint64>(st.st_size));
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    const QString digest = IntegrityVerifier::sha256(file.get(), shown);
    if (outcome.result.size > static_cast<qint64>(ChunkBuffer::size))
        ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
    if (digest != outcome.result.hash)
        throw VerificationError::checksumMismatch(outcome.result.hash, digest);
}

// Whether the file under `name` reads back a mark written through `fd` (a file just made, still
// empty): then the name holds that very file, whatever number the disk shows for it.
bool nameReadsWhatWasWritten(int dir, const QByteArray& name, int fd)
{
    const QByteArray mark = QUuid::createUuid().toRfc4122();
    if (::pwrite(fd, mark.constData(), static_cast<size_t>(mark.size()), 0) != mark.size())
        return false;
    FileDescriptor file(::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    QByteArray read(mark.size(), '\0');
    return file.isOpen() && ::pread(file.get(), read.data(), static_cast<size_t>(read.size()), 0) == read.size() && read == mark;
}

// The counter names a taken final name passes to: those of its family after its own.
class NextNames {
public:
    NextNames(const QString& finalPath, const QString& family)
        : family_(family.isEmpty() ? finalPath : family)
    {
        const std::optional<std::pair<QString, quint64>> parts = counterNameParts(lastPathComponent(finalPath));
        if (parts && counterName(family_, parts->second) == finalPath)
            counter_ = parts->second;
    }
    QString next() { return counterName(family_, ++counter_); }
    quint64 tried() const { return counter_; }

private:
    QString family_;
    quint64 counter_ = 0;
};

// Gives the verified partial file its dates and a final name: the wanted one, or the next
// free one when another writer took it meanwhile. Returns the path it landed at.
QString placeVerified(const WriteOutcome& outcome)
{
    const Place partial = placeOf(outcome, outcome.partialPath);
    if (!holdsWrittenFile(partial, outcome))
        throw VerificationError::unreadable(outcome.partialPath);
    try {
        // From the write's own look at the source: naming a copy never waits for its card.
        if (outcome.result.sourceTimes)
            IntegrityVerifier::applyTimes(*outcome.result.sourceTimes, partial.dir, partial.name);
        else
            IntegrityVerifier::copyTimestamps(outcome.sourcePath, partial.dir, partial.name);
        QString candidate = outcome.finalPath;
        NextNames names(outcome.finalPath, outcome.family);
        for (;;) {
            const Place target = placeOf(outcome, candidate);
            bool linked = false;
            try {
                moveNoReplaceAt(partial.dir, partial.name, target.dir, target.name, candidate, [&] {
                    linked = true;
                    proveLinked(outcome, target, candidate);
                });
            } catch (const SystemError& error) {
                if (linked || error.code() != EEXIST)
                    throw;
                candidate = names.next();
                continue;
            }
            // The rename moves whatever stood under the partial name: it must be the verified file.
            if (!linked && !holdsWrittenFile(target, outcome))
                throw VerificationError::unreadable(outcome.partialPath);
            return candidate;
        }
    } catch (...) {
        // A copy that took no name (one too long for the folder, say) is ours and is no copy:
        // it goes now, not with a sweep of another run. Another writer's file stays.
        discardPartial(outcome);
        throw;
    }
}

FileDescriptor openFinalFolder(const QString& folder, const std::shared_ptr<const DestinationRoot>& root)
{
    // Never by the path alone: a disk unmounted meanwhile leaves an empty folder of the system
    // disk at that path.
    if (!root)
        throw SystemError(ENODEV, QStringLiteral("Couldn't create the folder"), folder);
    return root->openFolder(folder, true);
}

// Whether the `size` bytes of the open file `fd` are the start of the file at `source`.
bool isStartOf(int fd, qint64 size, const QString& source)
{
    FileDescriptor from(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!from.isOpen() || ::fstat(from.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<qint64>(st.st_size) < size)
        return false;
    constexpr qint64 kSlice = 1 << 20;
    QByteArray left(kSlice, Qt::Uninitialized);
    QByteArray right(kSlice, Qt::Uninitialized);
    for (qint64 at = 0; at < size;) {
        const size_t wanted = static_cast<size_t>(std::min(kSlice, size - at));
        const ssize_t got = ::pread(fd, left.data(), wanted, at);
        if (got <= 0 || ::pread(from.get(), right.data(), static_cast<size_t>(got), at) != got
            || std::memcmp(left.constData(), right.constData(), static_cast<size_t>(got)) != 0)
            return false;
        at += got;
    }
    return true;
}

} // namespace

bool removeAbandonedPartial(int folder, const QByteArray& name, const QString& source)
{
    FileDescriptor file(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!file.isOpen() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    const bool quiet = static_cast<qint64>(st.st_mtime) <= QDateTime::currentSecsSinceEpoch() - partialQuietSeconds;
    if (!quiet && (source.isEmpty() || !isStartOf(file.get(), static_cast<qint64>(st.st_size), source)))
        return false;
    // Locked and held open, the file keeps its inode number: the name must still hold it.
    if (!holdsFile(folder, name, st))
        return false;
    return ::unlinkat(folder, name.constData(), 0) == 0;
}

QString partialPath(const QString& finalPath)
{
    const qsizetype slash = finalPath.lastIndexOf(u'/');
    const QString name = finalPath.mid(slash + 1);
    const QString plain = name + partialSuffix;
    if (native(plain).size() <= kNameBytes)
        return finalPath.left(slash + 1) + plain;
    // The digest keeps two long names that share their start apart.
    const QString tag = u'~' + QString::fromLatin1(QCryptographicHash::hash(native(name), QCryptographicHash::Sha256).toHex().left(12));
    const qsizetype room = kNameBytes - native(tag + partialSuffix).size();
    qsizetype end = 0;
    qsizetype used = 0;
    while (end < name.size()) {
        const qsizetype length = name.at(end).isHighSurrogate() && end + 1 < name.size() ? 2 : 1;
        const qsizetype bytes = native(name.mid(end, length)).size();
        if (used + bytes > room)
            break;
        used += bytes;
        end += length;
    }
    return finalPath.left(slash + 1) + name.left(end) + tag + partialSuffix;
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

void syncOpenFolder(int fd, const QString& folder)
{
    if (::fsync(fd) != 0) {
        // Some filesystems cannot sync folders at all; that is not a failed copy.
        if (errno == EINVAL || errno == ENOTSUP || errno == EROFS || errno == EBADF)
            return;
        throw SystemError::fromErrno(QStringLiteral("Couldn't sync the folder"), folder);
    }
}

WriteOutcome writePartial(const QString& sourcePath, const QString& finalPath,
                          const IntegrityVerifier::WriteOptions& options,
                          const std::shared_ptr<const DestinationRoot>& root, const QString& family)
{
    auto folder = std::make_shared<FileDescriptor>(openFinalFolder(parentFolder(finalPath), root));
    const int dir = folder->get();
    QString chosen = finalPath;
    QString partial;
    FileDescriptor output;
    NextNames names(finalPath, family);
    int attempts = 0;
    for (;;) {
        if (options.isCancelled && options.isCancelled())
            throw CancellationError();
        // Bounded: a folder can hold many namesakes, never this many.
        if (names.tried() > kMaxCounterNames)
            throw SystemError::noFreeName(finalPath);
        partial = partialPath(chosen);
        const QByteArray finalName = native(lastPathComponent(chosen));
        const QByteArray partialName = native(lastPathComponent(partial));
        struct stat st {};
        if (::fstatat(dir, finalName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Made exclusively: a name another writer holds is never opened, truncated or removed.
            output = FileDescriptor(::openat(dir, partialName.constData(),
                                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
            if (output.isOpen()) {
                // Locked at once, so that another writer finding the name leaves it alone. A
                // filesystem without locks leaves it unlocked, and neither another writer nor the
                // sweep removes a file it cannot lock: left by a run that stopped, it stays.
                const bool locked = ::flock(output.get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
                const bool made = ::fstat(output.get(), &st) == 0;
                if (made && locked && holdsFile(dir, partialName, st))
                    break;
                // The name holds another number than the file made under it: another writer's
                // file, or a disk that numbers its files anew at every look. The second one
                // shows what was written through the file under its name.
                if (made && locked && nameReadsWhatWasWritten(dir, partialName, output.get())) {
                    ::unlinkat(dir, partialName.constData(), 0);
                    throw SystemError::identityNotKept(partial);
                }
                // Taken for abandoned by another writer in the moment before the lock: claim again.
                if (made && holdsFile(dir, partialName, st))
                    ::unlinkat(dir, partialName.constData(), 0);
                output.reset();
                if (++attempts < 3)
                    continue;
            } else {
                if (errno != EEXIST)
                    throw VerificationError::unwritable(partial);
                // Left by a run that stopped: removed and made again. One that is locked is
                // someone's work, and so is one touched within the quiet time that holds other
                // bytes than the start of this file.
                if (++attempts < 3 && removeAbandonedPartial(dir, partialName, sourcePath))
                    continue;
            }
        }
        attempts = 0;
        chosen = names.next();
    }
    // Held open (with the lock) until the outcome is gone: while it is, no other file can take
    // its inode number, so the number tells whether a name still holds this file.
    auto kept = std::make_shared<FileDescriptor>(::fcntl(output.get(), F_DUPFD_CLOEXEC, 0));
    struct stat made {};
    if (!kept->isOpen() || ::fstat(output.get(), &made) != 0) {
        ::unlinkat(dir, native(lastPathComponent(partial)).constData(), 0);
        throw VerificationError::unwritable(partial);
    }
    WriteOutcome outcome { sourcePath, partial, chosen, {}, folder, kept, made.st_dev, made.st_ino, family };
    try {
        outcome.result = IntegrityVerifier::writeAndHashSource(sourcePath, std::move(output), partial, options);
    } catch (...) {
        discardPartial(outcome);
        throw;
    }
    return outcome;
}

void discardPartial(const WriteOutcome& outcome)
{
    const Place place = placeOf(outcome, outcome.partialPath);
    if (holdsWrittenFile(place, outcome))
        ::unlinkat(place.dir, place.name.constData(), 0);
}

void verifyPartial(const WriteOutcome& outcome, const IntegrityVerifier::CancellationTest& isCancelled)
{
    const QString& partial = outcome.partialPath;
    const Place place = placeOf(outcome, partial);
    try {
        FileDescriptor reopened;
        int fd = -1;
        if (outcome.file && outcome.file->isOpen()) {
            // Another writer's file under this name is not the copy that was written.
            if (!holdsWrittenFile(place, outcome))
                throw VerificationError::unreadable(partial);
            fd = outcome.file->get();
            ::lseek(fd, 0, SEEK_SET);
        } else {
            reopened = FileDescriptor(::openat(place.dir, place.name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
            fd = reopened.get();
        }
        struct stat st {};
        const bool opened = fd >= 0 && ::fstat(fd, &st) == 0;
        if (!opened && (::fstatat(place.dir, place.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)))
            st.st_size = 0;
        const qint64 onDisk = static_cast<qint64>(st.st_size);
        if (onDisk != outcome.result.size)
            throw VerificationError::sizeMismatch(outcome.result.size, onDisk);
        if (!opened)
            throw VerificationError::unreadable(partial);
        // A re-read straight from the page cache proves nothing about the disk: write the
        // data out, drop the cached pages, then read what the disk holds.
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
        discardPartial(outcome);
        throw;
    }
}

FileRecord commitPartial(const WriteOutcome& outcome, const FileRecord& record)
{
    FileRecord completed = record;
    completed.destinationPath = placeVerified(outcome);
    completed.checksum = outcome.result.hash;
    completed.checksumAlgorithm = IntegrityVerifier::checksumAlgorithm;
    completed.status = TransferStatus::completed;
    completed.copiedAt = QDateTime::currentDateTimeUtc();
    return completed;
}

QString copyMatchingChecksum(const QString& sourcePath, const QString& finalPath,
                          const std::optional<QString>& recordedChecksum,
                          const std::function<void()>& onVerificationStart,
                          const IntegrityVerifier::CancellationTest& isCancelled,
                          const std::shared_ptr<const DestinationRoot>& root,
                          const std::function<std::optional<QString>(const QString&)>& standingCopy)
{
    IntegrityVerifier::WriteOptions options;
    options.isCancelled = isCancelled;
    const WriteOutcome outcome = writePartial(sourcePath, finalPath, options, root);
    if (onVerificationStart)
        onVerificationStart();
    verifyPartial(outcome, isCancelled);
    if (!recordedChecksum || *recordedChecksum != outcome.result.hash) {
        discardPartial(outcome);
        throw VerificationError::checksumMismatch(recordedChecksum.value_or(QString()), outcome.result.hash);
    }
    if (standingCopy && outcome.finalPath != finalPath) {
        std::optional<QString> standing;
        try {
            standing = standingCopy(outcome.finalPath);
        } catch (...) {
            discardPartial(outcome);
            throw;
        }
        if (standing) {
            discardPartial(outcome);
            return *standing;
        }
    }
    const QString landed = placeVerified(outcome);
    syncOpenFolder(outcome.folder->get(), parentFolder(landed));
    return landed;
}

} // namespace VerifiedCopy
