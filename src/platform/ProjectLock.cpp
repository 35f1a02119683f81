#include "ProjectLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ProjectLock {

namespace {

// flock conflicts between two descriptors of one process too: a process keeps one per file.
struct Entry {
    int fd = -1;
    int holders = 0;
};

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

QHash<QString, Entry>& registry()
{
    static QHash<QString, Entry> entries;
    return entries;
}

// The process holding the flock of an open file, from /proc/locks:
// "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF" (a waiter's line has "->" before FLOCK).
qint64 flockHolder(int fd)
{
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        return 0;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray place = QByteArray::number(major(file.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(minor(file.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(static_cast<qulonglong>(file.st_ino));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[3] == "WRITE" && fields[5] == place)
            return fields[4].toLongLong();
    }
    return 0;
}

// Whether a process's main thread has ended ("Z" in /proc/<pid>/stat) while the process lives on.
bool hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The name in parentheses may hold any character: the state follows the last ')'.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 1).trimmed().startsWith('Z');
}

} // namespace

Holding::~Holding()
{
    std::lock_guard lock(registryMutex());
    auto it = registry().find(path_);
    if (it == registry().end() || --it->holders > 0)
        return;
    ::close(it->fd); // releases the lock
    registry().erase(it);
}

QString lockFilePath(const QString& databasePath, const QString& projectId)
{
    const QByteArray digest = QCryptographicHash::hash(projectId.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QFileInfo(databasePath).absoluteFilePath() + QStringLiteral("-locks/") + QString::fromLatin1(digest)
        + QStringLiteral(".lock");
}

Attempt tryAcquire(const QString& databasePath, const QString& projectId)
{
    const QString path = lockFilePath(databasePath, projectId);
    Attempt attempt;
    std::lock_guard lock(registryMutex());
    if (auto it = registry().find(path); it != registry().end()) {
        ++it->holders;
        attempt.holding = std::shared_ptr<Holding>(new Holding(path));
        return attempt;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        attempt.error = QStringLiteral("The folder %1 could not be created").arg(QFileInfo(path).absolutePath());
        return attempt;
    }
    // Lock files are never removed: unlinking one while another process waits to lock it
    // would give two processes two different files.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        attempt.error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return attempt;
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int code = errno;
        if (code == EWOULDBLOCK) {
            attempt.heldElsewhere = true;
            attempt.holderPid = flockHolder(fd);
            attempt.holderEnded = attempt.holderPid > 0 && hasEnded(attempt.holderPid);
        }
        ::close(fd);
        if (code != EWOULDBLOCK)
            attempt.error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
        return attempt;
    }
    registry().insert(path, Entry { fd, 1 });
    attempt.holding = std::shared_ptr<Holding>(new Holding(path));
    return attempt;
}

} // namespace ProjectLock
