#include "OpenFileMark.h"

#include "MarkJudgment.h"
#include "StoreError.h"
#include "utilities/FileDescriptor.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using DescriptionLocks::FileIdentity;
using Clock = std::chrono::steady_clock;

// The byte of the shared-memory file on which every SQLite connection that maps it, in any
// process, holds a shared lock for as long as it does (its "DMS" lock).
constexpr off_t kSharedMemoryUserByte = 128;
// A log of no more than its header holds no frame.
constexpr off_t kLogHeaderSize = 32;
// SQLite's own locks on a database file (its pending, reserved and shared bytes). In WAL mode a
// connection that has read anything holds a shared lock there until it closes, in either locking
// mode: the witness that a program has the file open, with or without shared memory.
constexpr off_t kSqliteLocks = 0x40000000;
constexpr off_t kSqliteLocksLength = 512;
// A link mark is the database file itself: its holders lock one byte far from SQLite's.
constexpr off_t kLinkMarkByte = 0x30000000;
// How long an opener waits on a mark another process holds exclusively (for the moment it takes
// it, judges it or lets go of it) before it takes the mark for held.
constexpr auto kMomentaryHold = std::chrono::seconds(2);
// How long an opener tries to hold its own mark.
constexpr auto kHoldBound = std::chrono::seconds(5);
constexpr auto kRetryPause = std::chrono::milliseconds(10);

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

struct MarkName {
    bool link = false;
    FileIdentity file;
};

QByteArray markName(bool link, FileIdentity file)
{
    return QByteArray(link ? "file-" : "open-") + QByteArray::number(static_cast<qulonglong>(file.device)) + '-'
        + QByteArray::number(static_cast<qulonglong>(file.inode));
}

std::optional<MarkName> parsedMark(const QByteArray& name)
{
    const bool link = name.startsWith("file-");
    if (!link && !name.startsWith("open-"))
        return std::nullopt;
    const QList<QByteArray> parts = name.mid(5).split('-');
    bool deviceOk = false;
    bool inodeOk = false;
    if (parts.size() != 2)
        return std::nullopt;
    const FileIdentity file { static_cast<dev_t>(parts[0].toULongLong(&deviceOk)), static_cast<ino_t>(parts[1].toULongLong(&inodeOk)) };
    if (!deviceOk || !inodeOk || markName(link, file) != name)
        return std::nullopt;
    return MarkName { link, file };
}

std::optional<FileIdentity> fileAt(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity { st.st_dev, st.st_ino };
}

std::optional<FileIdentity> identityOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return FileIdentity { st.st_dev, st.st_ino };
}

// Open file description locks: held by the descriptor's own description, so they conflict with
// every other open of the file, in this process too, and only its close releases them.
bool lockWithoutWaiting(int fd, short type, bool link)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    // A plain mark is locked whole, as it always was; a link mark on its one byte.
    lock.l_start = link ? kLinkMarkByte : 0;
    lock.l_len = link ? 1 : 0;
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
    const auto file = identityOf(fd);
    return file && fileAt(path) == file;
}

// Whether any SQLite connection of any process has the file open; none when that cannot be asked.
std::optional<bool> openInSqlite(int fd)
{
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kSqliteLocks;
    probe.l_len = kSqliteLocksLength;
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0)
        return std::nullopt;
    return probe.l_type != F_UNLCK;
}

bool logHasFrames(const QByteArray& database)
{
    struct stat st {};
    return ::lstat((database + "-wal").constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kLogHeaderSize;
}

bool readWhole(int fd, char* data, size_t size, off_t at)
{
    while (size > 0) {
        const ssize_t got = ::pread(fd, data, size, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<size_t>(got);
        at += got;
    }
    return true;
}

// Byte for byte: what survives a copy, and what no other file shares by chance.
bool sameContent(int a, int b)
{
    struct stat sa {};
    struct stat sb {};
    if (a < 0 || b < 0 || ::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || sa.st_size != sb.st_size)
        return false;
    constexpr off_t kChunk = 1 << 20;
    std::vector<char> left(kChunk);
    std::vector<char> right(kChunk);
    for (off_t at = 0; at < sa.st_size; at += kChunk) {
        const auto size = static_cast<size_t>(std::min(kChunk, sa.st_size - at));
        if (!readWhole(a, left.data(), size, at) || !readWhole(b, right.data(), size, at)
            || std::memcmp(left.data(), right.data(), size) != 0)
            return false;
    }
    return true;
}

// Whether the file was born after the mark was made, so that it cannot be the file the mark was
// made for; none where the disk keeps no birth times.
std::optional<bool> bornAfter(int file, int mark)
{
    struct statx fileTimes {};
    struct statx markTimes {};
    if (::statx(file, "", AT_EMPTY_PATH, STATX_BTIME, &fileTimes) != 0 || ::statx(mark, "", AT_EMPTY_PATH, STATX_BTIME, &markTimes) != 0
        || !(fileTimes.stx_mask & STATX_BTIME) || !(markTimes.stx_mask & STATX_BTIME))
        return std::nullopt;
    const auto born = [](const struct statx& times) { return std::pair(times.stx_btime.tv_sec, times.stx_btime.tv_nsec); };
    return born(fileTimes) > born(markTimes);
}

bool removed(const QByteArray& path)
{
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

// A log alone, where its file cannot go with it.
bool moveLogAside(const QByteArray& log, FileIdentity file)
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

// The replaced file (its mark's link) and its log go aside together as "<history>.replaced-N"
// and "<history>.replaced-N-wal", a pair SQLite opens with every record the log holds. Links,
// not renames: the mark and the log stay where they are until the pair stands whole.
bool keepPairAside(const QByteArray& database, const QByteArray& markPath)
{
    const QByteArray log = database + "-wal";
    for (int n = 1; n < 1000; ++n) {
        const QByteArray aside = database + ".replaced-" + QByteArray::number(n);
        if (::link(markPath.constData(), aside.constData()) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (::link(log.constData(), (aside + "-wal").constData()) == 0)
            return removed(log);
        const int code = errno;
        ::unlink(aside.constData());
        if (code != EEXIST) {
            errno = code;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

// Whether a name could not be made in a folder because this user may not write there.
bool cannotWriteIn(int code)
{
    return code == EACCES || code == EROFS;
}

StoreError folderNotWritable(const QByteArray& folder, int code)
{
    return StoreError::other(QStringLiteral("Corvane cannot write in the folder %1, where the history keeps its log and its marks (%2): "
                                            "nothing was changed. Give yourself write access to that folder, or set CORVANE_DB to a "
                                            "history in a folder you can write")
                                 .arg(pathText(folder), systemText(code)));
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

StoreError cannotTell(const QByteArray& database, const QByteArray& mark)
{
    return StoreError::other(QStringLiteral("A Corvane that ended without closing the history %1 left its log, and nothing shows "
                                            "whether that log belongs to this file or to one it replaced: nothing was changed. "
                                            "If the history was not replaced since, remove %2 and try again; if a backup was "
                                            "put in its place, move %1-wal away first")
                                 .arg(pathText(database), pathText(mark)));
}

StoreError keptChanging(const QByteArray& mark)
{
    return StoreError::other(QStringLiteral("The history's mark %1 could not be held: it kept changing under Corvane (a disk "
                                            "that gives its files new numbers at every look cannot hold the history). Nothing "
                                            "was written")
                                 .arg(pathText(mark)));
}

using MarkJudgment::Birth;
using MarkJudgment::Verdict;

struct OtherMark {
    QByteArray path;
    MarkName name;
    FileDescriptor fd; // holds the mark exclusively once it is found left behind
    Verdict verdict = Verdict::Gone;
    // The file the mark's link is, when it is one.
    std::optional<FileIdentity> linked;
};

Birth birthOf(int file, int mark)
{
    const std::optional<bool> after = file >= 0 ? bornAfter(file, mark) : std::nullopt;
    return !after ? Birth::Unknown : *after ? Birth::After : Birth::Before;
}

// Acts on a refusal: throws, having changed nothing.
void refuseOn(Verdict verdict, const QByteArray& database, const QByteArray& mark)
{
    if (verdict == Verdict::StillOpen)
        throw stillOpen(database);
    if (verdict == Verdict::CannotTell)
        throw cannotTell(database, mark);
}

// Whose is the mark, and the log at the path? `judged` are the marks judged before it, whose
// exclusive locks it must not take for another process's. Refuses while another process holds
// it for a file that is not this one, and where nothing can tell.
OtherMark judge(const QByteArray& database, QByteArray path, MarkName name, FileIdentity file, int descriptor,
                const std::vector<OtherMark>& judged)
{
    OtherMark mark { std::move(path), name, FileDescriptor(), Verdict::Gone, std::nullopt };
    mark.fd = FileDescriptor(::open(mark.path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!mark.fd.isOpen()) {
        if (errno == ENOENT)
            return mark;
        throw markError(mark.path, errno);
    }
    MarkJudgment::Facts facts;
    facts.link = name.link;
    facts.sameNumbers = name.file == file;
    if (name.link) {
        mark.linked = identityOf(mark.fd.get());
        facts.sameFile = mark.linked == file;
        facts.nameOfJudged = mark.linked && std::any_of(judged.begin(), judged.end(), [&](const OtherMark& other) {
            return other.linked == mark.linked && other.verdict != Verdict::Gone && other.verdict != Verdict::Ours;
        });
    }
    // Its own locks and those taken just before would only be waited on.
    if (!facts.sameFile && !facts.nameOfJudged) {
        const auto deadline = Clock::now() + kMomentaryHold;
        while (!lockWithoutWaiting(mark.fd.get(), F_WRLCK, name.link)) {
            if (!heldByAnother(errno))
                throw markError(mark.path, errno);
            if (Clock::now() >= deadline) {
                facts.heldByAnother = true;
                break;
            }
            std::this_thread::sleep_for(kRetryPause);
        }
        facts.gone = !facts.heldByAnother && !isAtPath(mark.fd.get(), mark.path);
    }
    if (!facts.link && !facts.heldByAnother && !facts.gone) {
        facts.logFrames = logHasFrames(database);
        facts.birth = birthOf(descriptor, mark.fd.get());
    }
    mark.verdict = MarkJudgment::decide(facts);
    refuseOn(mark.verdict, database, mark.path);
    return mark;
}

bool takesTheLog(Verdict verdict)
{
    return verdict == Verdict::Undecided || verdict == Verdict::Foreign || verdict == Verdict::LogAlone || verdict == Verdict::Discarded;
}

// Takes away, once SQLite's witnesses say that no connection of any program uses them, the logs
// of the marks left behind by other files, and removes every mark left behind. `descriptor` is the
// file at the path (-1 when none). Throws, having changed nothing, while a witness says otherwise.
void settle(const QByteArray& database, std::vector<OtherMark>& marks, int descriptor)
{
    const QByteArray sharedMemory = database + "-shm";
    FileDescriptor witness;
    if (std::any_of(marks.begin(), marks.end(), [](const OtherMark& mark) { return takesTheLog(mark.verdict); })) {
        // Held exclusively until the log is gone: nobody maps it meanwhile.
        witness = FileDescriptor(::open(sharedMemory.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        if (!witness.isOpen() && errno != ENOENT)
            throw logNotMoved(database, errno);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kSharedMemoryUserByte;
        lock.l_len = 1;
        if (witness.isOpen() && ::fcntl(witness.get(), F_OFD_SETLK, &lock) != 0)
            throw heldByAnother(errno) ? logInUse(database) : logNotMoved(database, errno);
        // Without shared memory (a program in exclusive locking mode) the files' own locks say it.
        const auto inUse = [&](int fd) {
            const std::optional<bool> open = openInSqlite(fd);
            if (!open)
                throw logNotMoved(database, errno);
            return *open;
        };
        if (descriptor >= 0 && inUse(descriptor))
            throw logInUse(database);
        for (OtherMark& mark : marks) {
            if (mark.name.link && takesTheLog(mark.verdict) && inUse(mark.fd.get()))
                throw logInUse(database);
        }
        for (OtherMark& mark : marks) {
            if (mark.verdict != Verdict::Undecided)
                continue;
            // Without the file at the path to compare, a copy cannot be told from another file.
            if (descriptor < 0)
                throw cannotTell(database, mark.path);
            // Nobody writes either file now, so the bytes hold still.
            mark.verdict = MarkJudgment::decideUndecided(sameContent(mark.fd.get(), descriptor));
        }
    }
    bool logTaken = false;
    const QByteArray log = database + "-wal";
    for (OtherMark& mark : marks) {
        if (takesTheLog(mark.verdict)) {
            bool done = true;
            if (mark.verdict == Verdict::Discarded || !logHasFrames(database))
                done = removed(log);
            else if (mark.verdict == Verdict::Foreign)
                done = keepPairAside(database, mark.path);
            else
                done = moveLogAside(log, mark.name.file);
            if (!done)
                throw logNotMoved(database, errno);
            logTaken = true;
        }
        if (mark.verdict != Verdict::Gone && mark.verdict != Verdict::Ours)
            ::unlink(mark.path.constData());
    }
    if (logTaken && witness.isOpen())
        ::unlink(sharedMemory.constData());
}

bool linksUnsupported(int code)
{
    return code == EPERM || code == ENOTSUP || code == EOPNOTSUPP || code == EXDEV || code == EMLINK || code == ENOSYS;
}

} // namespace

QString OpenFileMark::resolvedPath(const QString& databasePath)
{
    QFileInfo info(databasePath);
    // A link that names no file yet still names the file SQLite will make.
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info = QFileInfo(info.symLinkTarget());
    if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + u'/' + info.fileName();
}

std::unique_ptr<OpenFileMark> OpenFileMark::enter(const QString& databasePath, FileIdentity file, int descriptor)
{
    const QByteArray database = QFile::encodeName(resolvedPath(databasePath));
    const QByteArray folder = database + "-locks";
    if (struct stat st {}; ::mkdir(folder.constData(), 0755) != 0) {
        const int code = errno;
        if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (cannotWriteIn(code))
                throw folderNotWritable(QFile::encodeName(QFileInfo(QFile::decodeName(database)).absolutePath()), code);
            throw StoreError::other(QStringLiteral("The folder %1 could not be created").arg(pathText(folder)));
        }
    }
    std::unique_ptr<OpenFileMark> mark = hold(database, folder, file, descriptor);

    std::vector<std::pair<QByteArray, MarkName>> found;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (const auto other = parsedMark(entry->d_name); other && folder + '/' + entry->d_name != mark->markPath_)
                found.emplace_back(folder + '/' + entry->d_name, *other);
        }
        ::closedir(dir);
    } else {
        throw markError(folder, errno);
    }
    // Every mark is judged before anything is touched, so that a refusal changes nothing.
    std::vector<OtherMark> others;
    for (auto& [path, name] : found)
        others.push_back(judge(database, path, name, file, mark->fileFd_, others));
    settle(database, others, mark->fileFd_);
    return mark;
}

std::unique_ptr<OpenFileMark> OpenFileMark::hold(const QByteArray& database, const QByteArray& folder, FileIdentity file, int descriptor)
{
    FileDescriptor fileFd(descriptor >= 0 ? ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0) : -1);
    // Opening and closing the file itself must not drop SQLite's locks on it.
    bool link = fileFd.isOpen() && DescriptionLocks::locksOnDescriptions();
    const auto deadline = Clock::now() + kHoldBound;
    QByteArray madeHere;
    bool madeLink = false;
    for (bool first = true;; first = false) {
        if (!first)
            std::this_thread::sleep_for(kRetryPause);
        const QByteArray path = folder + '/' + markName(link, file);
        if (Clock::now() >= deadline) {
            // A refusal changes nothing: a link made here goes again, unless another holds it.
            if (FileDescriptor made(madeHere.isEmpty() ? -1 : ::open(madeHere.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
                made.isOpen() && lockWithoutWaiting(made.get(), F_WRLCK, madeLink))
                ::unlink(madeHere.constData());
            throw keptChanging(path);
        }
        bool made = false;
        if (link) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fileFd.get());
            made = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0;
            if (made) {
                madeHere = path;
                madeLink = true;
            }
            if (!made && errno != EEXIST) {
                if (cannotWriteIn(errno))
                    throw folderNotWritable(folder, errno);
                if (!linksUnsupported(errno))
                    throw markError(path, errno);
                link = false;
                continue;
            }
        }
        FileDescriptor fd;
        int notMade = 0;
        if (!link) {
            fd = FileDescriptor(::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL, 0644));
            if (fd.isOpen()) {
                madeHere = path;
                madeLink = false;
            } else {
                notMade = errno;
            }
        }
        if (!fd.isOpen() && (link || notMade == EEXIST))
            fd = FileDescriptor(::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        if (!fd.isOpen()) {
            if (errno == ENOENT)
                continue;
            if (cannotWriteIn(notMade))
                throw folderNotWritable(folder, notMade);
            throw markError(path, errno);
        }
        // A mark of this name nobody holds, not made just now, was left by a process that ended:
        // the numbers in its name may have been handed to this file since.
        if (!made && madeHere != path && lockWithoutWaiting(fd.get(), F_WRLCK, link) && isAtPath(fd.get(), path)) {
            MarkJudgment::Facts facts;
            facts.link = link;
            facts.sameNumbers = true;
            facts.sameFile = link && identityOf(fd.get()) == file;
            if (!link) {
                facts.logFrames = logHasFrames(database);
                facts.birth = birthOf(fileFd.get(), fd.get());
            }
            const Verdict verdict = MarkJudgment::decide(facts);
            refuseOn(verdict, database, path);
            if (verdict != Verdict::Own) {
                std::vector<OtherMark> left;
                left.push_back({ path, MarkName { link, file }, std::move(fd), verdict, std::nullopt });
                settle(database, left, fileFd.get());
                continue;
            }
        }
        if (lockWithoutWaiting(fd.get(), F_RDLCK, link)) {
            if (isAtPath(fd.get(), path))
                return std::unique_ptr<OpenFileMark>(new OpenFileMark(database, file, link, path, fd.release(), fileFd.release()));
        } else if (!heldByAnother(errno)) {
            throw markError(path, errno);
        }
        // Taken exclusively for a moment by a process letting go of it or judging it, or removed.
    }
}

OpenFileMark::OpenFileMark(QByteArray databasePath, FileIdentity file, bool link, QByteArray markPath, int fd, int fileFd)
    : databasePath_(std::move(databasePath))
    , file_(file)
    , link_(link)
    , markPath_(std::move(markPath))
    , fd_(fd)
    , fileFd_(fileFd)
{
}

OpenFileMark::~OpenFileMark()
{
    leave();
}

bool OpenFileMark::takeAsLast()
{
    // Given up before the exclusive lock is tried: of two holders letting go at once, one always
    // gets it.
    lockWithoutWaiting(fd_, F_UNLCK, link_);
    return lockWithoutWaiting(fd_, F_WRLCK, link_) && isAtPath(fd_, markPath_);
}

void OpenFileMark::leave()
{
    if (fd_ < 0)
        return;
    // A file still at its path keeps its log: SQLite deals with it as with any other.
    if (takeAsLast()) {
        if (fileAt(databasePath_) == file_) {
            ::unlink(markPath_.constData());
        } else {
            struct stat st {};
            const nlink_t names = fileFd_ >= 0 && ::fstat(fileFd_, &st) == 0 ? st.st_nlink : 2;
            const Verdict verdict = MarkJudgment::decideLeaving(link_, names);
            std::vector<OtherMark> self;
            self.push_back({ markPath_, MarkName { link_, file_ }, FileDescriptor(std::exchange(fd_, -1)), verdict, std::nullopt });
            // Only a link mark comes with description locks, under which the file at the path
            // can be opened and closed here without dropping anything.
            const FileDescriptor atPath(link_ ? ::open(databasePath_.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1);
            try {
                settle(databasePath_, self, atPath.get());
            } catch (const StoreError&) {
                // Left behind while a witness says its log is still used: the next opener judges it.
            }
        }
    }
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (fileFd_ >= 0)
        ::close(std::exchange(fileFd_, -1));
}
