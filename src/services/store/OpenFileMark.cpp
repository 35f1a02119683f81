#include "OpenFileMark.h"

#include "StoreError.h"
#include "utilities/FileDescriptor.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using DescriptionLocks::FileIdentity;

// The byte of the shared-memory file on which every SQLite connection that maps it, in any
// process, holds a shared lock for as long as it does (its "DMS" lock).
constexpr off_t kSharedMemoryUserByte = 128;
// A log of no more than its header holds no frame.
constexpr off_t kLogHeaderSize = 32;

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString pathText(const QByteArray& path)
{
    return QFile::decodeName(path);
}

StoreError markError(const QByteArray& path, int code)
{
    return StoreError::other(QStringLiteral("%1: %2").arg(pathText(path), systemText(code)));
}

QByteArray markName(FileIdentity file)
{
    return QByteArrayLiteral("open-") + QByteArray::number(static_cast<qulonglong>(file.device)) + '-'
        + QByteArray::number(static_cast<qulonglong>(file.inode));
}

std::optional<FileIdentity> markedFile(const QByteArray& name)
{
    if (!name.startsWith("open-"))
        return std::nullopt;
    const QList<QByteArray> parts = name.mid(5).split('-');
    bool deviceOk = false;
    bool inodeOk = false;
    if (parts.size() != 2)
        return std::nullopt;
    const qulonglong device = parts[0].toULongLong(&deviceOk);
    const qulonglong inode = parts[1].toULongLong(&inodeOk);
    if (!deviceOk || !inodeOk || markName({ device, inode }) != name)
        return std::nullopt;
    return FileIdentity { static_cast<dev_t>(device), static_cast<ino_t>(inode) };
}

std::optional<FileIdentity> fileAt(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity { st.st_dev, st.st_ino };
}

// Open file description locks: held by the descriptor's own description, so they conflict with
// every other open of the file, in this process too, and only its close releases them.
bool lockWithoutWaiting(int fd, short type, off_t start = 0, off_t length = 0)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    int result;
    do {
        result = ::fcntl(fd, F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool heldByAnother(int code)
{
    return code == EAGAIN || code == EACCES;
}

// Whether the descriptor's file still stands at the path: a mark is removed by its last holder,
// and one locked after that is no mark any more.
bool isAtPath(int fd, const QByteArray& path)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && fileAt(path) == FileIdentity { st.st_dev, st.st_ino };
}

// Another holder takes a mark exclusively only for the moment it removes it or the log it names.
int holdShared(const QByteArray& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        FileDescriptor fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (fd.get() < 0)
            throw markError(path, errno);
        if (lockWithoutWaiting(fd.get(), F_RDLCK)) {
            if (isAtPath(fd.get(), path))
                return fd.release();
        } else if (!heldByAnother(errno)) {
            throw markError(path, errno);
        } else if (std::chrono::steady_clock::now() >= deadline) {
            throw StoreError::other(QStringLiteral("%1 stayed locked by another Corvane process").arg(pathText(path)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

bool moveAside(const QByteArray& log, FileIdentity file)
{
    const QByteArray base = log + ".replaced-" + QByteArray::number(static_cast<qulonglong>(file.device)) + '-'
        + QByteArray::number(static_cast<qulonglong>(file.inode));
    for (int n = 1; n < 100; ++n) {
        const QByteArray aside = n == 1 ? base : base + '-' + QByteArray::number(n);
        if (::renameat2(AT_FDCWD, log.constData(), AT_FDCWD, aside.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

enum class LogRelease { Released, Mapped, Failed };

// Takes the log of `file`, a file replaced at the path, away from the path, once SQLite's own
// witness says that no connection of any process maps it. The log goes before the shared memory:
// an opener meanwhile finds a fresh log, never this one beside fresh shared memory.
LogRelease releaseLog(const QByteArray& database, FileIdentity file, bool framesOfValue)
{
    if (fileAt(database) == file)
        return LogRelease::Failed;
    const QByteArray log = database + "-wal";
    const QByteArray sharedMemory = database + "-shm";
    FileDescriptor witness(::open(sharedMemory.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (witness.get() < 0 && errno != ENOENT)
        return LogRelease::Failed;
    if (witness.get() >= 0 && !lockWithoutWaiting(witness.get(), F_WRLCK, kSharedMemoryUserByte, 1))
        return heldByAnother(errno) ? LogRelease::Mapped : LogRelease::Failed;
    struct stat st {};
    if (::lstat(log.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (framesOfValue && st.st_size > kLogHeaderSize) {
            if (!moveAside(log, file))
                return LogRelease::Failed;
        } else if (::unlink(log.constData()) != 0 && errno != ENOENT) {
            return LogRelease::Failed;
        }
    }
    if (witness.get() >= 0)
        ::unlink(sharedMemory.constData());
    return LogRelease::Released;
}

StoreError stillOpen(const QByteArray& database)
{
    return StoreError::other(
        QStringLiteral("The history %1 replaced a history file that a Corvane window or import still has open, and the log "
                       "beside it is that file's: nothing was written. Try again once that window or import has ended")
            .arg(pathText(database)));
}

StoreError logInUse(const QByteArray& database)
{
    return StoreError::other(QStringLiteral("The log beside the history %1 belongs to a history file that was replaced, and "
                                            "another program still has it open: nothing was written. Try again once that "
                                            "program has closed it")
                                 .arg(pathText(database)));
}

StoreError logNotMoved(const QByteArray& database, int code)
{
    return StoreError::other(QStringLiteral("The log beside the history %1 belongs to a history file that was replaced and "
                                            "could not be moved aside: %2")
                                 .arg(pathText(database), systemText(code)));
}

// A mark of another file: refused while it is held, its log taken away once nobody holds it.
void dealWithMark(const QByteArray& database, const QByteArray& markPath, FileIdentity file)
{
    if (fileAt(database) == file)
        return;
    FileDescriptor fd(::open(markPath.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return;
        throw markError(markPath, errno);
    }
    if (!lockWithoutWaiting(fd.get(), F_WRLCK)) {
        if (heldByAnother(errno))
            throw stillOpen(database);
        throw markError(markPath, errno);
    }
    if (!isAtPath(fd.get(), markPath))
        return;
    switch (releaseLog(database, file, true)) {
    case LogRelease::Released:
        ::unlink(markPath.constData());
        return;
    case LogRelease::Mapped:
        throw logInUse(database);
    case LogRelease::Failed:
        throw logNotMoved(database, errno);
    }
}

} // namespace

std::unique_ptr<OpenFileMark> OpenFileMark::enter(const QString& databasePath, FileIdentity file)
{
    // SQLite names the log after the path with its links resolved.
    const QFileInfo info(databasePath);
    const QString canonical = info.canonicalFilePath();
    const QByteArray database = QFile::encodeName(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
    const QByteArray folder = database + "-locks";
    if (struct stat st {}; ::mkdir(folder.constData(), 0755) != 0 && (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)))
        throw StoreError::other(QStringLiteral("The folder %1 could not be created").arg(pathText(folder)));
    const QByteArray own = folder + '/' + markName(file);
    std::unique_ptr<OpenFileMark> mark(new OpenFileMark(database, file, own, holdShared(own)));

    std::vector<std::pair<QByteArray, FileIdentity>> others;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (const auto other = markedFile(entry->d_name); other && *other != file)
                others.emplace_back(folder + '/' + entry->d_name, *other);
        }
        ::closedir(dir);
    } else {
        throw markError(folder, errno);
    }
    for (const auto& [path, other] : others)
        dealWithMark(database, path, other);
    return mark;
}

OpenFileMark::OpenFileMark(QByteArray databasePath, FileIdentity file, QByteArray markPath, int fd)
    : databasePath_(std::move(databasePath))
    , file_(file)
    , markPath_(std::move(markPath))
    , fd_(fd)
{
}

OpenFileMark::~OpenFileMark()
{
    leave(true);
}

bool OpenFileMark::takeAsLast()
{
    // Given up before the exclusive lock is tried: of two holders letting go at once, one always
    // gets it.
    lockWithoutWaiting(fd_, F_UNLCK);
    return lockWithoutWaiting(fd_, F_WRLCK) && isAtPath(fd_, markPath_);
}

void OpenFileMark::leave(bool framesOfValue)
{
    if (fd_ < 0)
        return;
    // A file still at its path keeps its log: SQLite deals with it as with any other.
    if (takeAsLast() && (fileAt(databasePath_) == file_ || releaseLog(databasePath_, file_, framesOfValue) == LogRelease::Released))
        ::unlink(markPath_.constData());
    ::close(std::exchange(fd_, -1));
}
