#include "DestinationRoot.h"

#include "SystemError.h"
#include "VerifiedCopy.h"

#include <QDir>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

namespace {

const QString kCouldNotCreate = QStringLiteral("Couldn't create the folder");

// By text: "/a/b/", "/a//b" and "/a/./b" are one folder.
QString cleaned(const QString& path)
{
    return QDir::cleanPath(path);
}

// A folder below `root` reached in one call that follows no link and never leaves the root. Not
// open where the kernel lacks the call (before 5.6, or a sandbox refusing it) or where the path
// does not lead to a folder that way; the walk below then says why.
FileDescriptor openBeneath(int root, const QByteArray& relative)
{
#if defined(SYS_openat2) && __has_include(<linux/openat2.h>)
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, root, relative.constData(), &how, sizeof how);
    return FileDescriptor(fd >= 0 ? static_cast<int>(fd) : -1);
#else
    (void)root;
    (void)relative;
    return FileDescriptor();
#endif
}

// One folder entry, never through a link at its name.
FileDescriptor openChildFolder(int dir, const QByteArray& name)
{
    return FileDescriptor(::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool isLinkAt(int dir, const QByteArray& name)
{
    struct stat st {};
    return ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

DestinationRoot::DestinationRoot(QString path, FileDescriptor fd, dev_t device)
    : path_(std::move(path))
    , fd_(std::move(fd))
    , device_(device)
{
}

std::shared_ptr<const DestinationRoot> DestinationRoot::open(const QString& path)
{
    const QString root = cleaned(path);
    FileDescriptor fd(::open(root.toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0)
        throw SystemError::fromErrno(QStringLiteral("Couldn't open the folder"), root);
    return std::shared_ptr<const DestinationRoot>(new DestinationRoot(root, std::move(fd), st.st_dev));
}

FileDescriptor DestinationRoot::openFolder(const QString& folder, bool create) const
{
    const QString target = cleaned(folder);
    const QString prefix = path_ == QStringLiteral("/") ? path_ : path_ + u'/';
    if (target != path_ && !target.startsWith(prefix))
        throw SystemError(EXDEV, kCouldNotCreate, target);
    const QStringList parts = target == path_ ? QStringList() : target.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts);
    // Below the root no link is followed: a folder of the archive replaced by a link to another
    // disk would take the run's files there.
    if (!parts.isEmpty() && !parts.contains(QStringLiteral("..")) && !parts.contains(QStringLiteral("."))) {
        FileDescriptor direct = openBeneath(fd_.get(), parts.join(u'/').toUtf8());
        if (direct.isOpen())
            return direct;
    }
    FileDescriptor current(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!current.isOpen())
        throw SystemError::fromErrno(kCouldNotCreate, target);
    QString reached = path_;
    for (const QString& part : parts) {
        if (part == QStringLiteral("."))
            continue;
        reached = reached == QStringLiteral("/") ? reached + part : reached + u'/' + part;
        // A name that climbs out of the root would leave what the run pinned.
        if (part == QStringLiteral(".."))
            throw SystemError(EINVAL, kCouldNotCreate, reached);
        const QByteArray name = part.toUtf8();
        FileDescriptor next = openChildFolder(current.get(), name);
        if (!next.isOpen() && errno == ENOENT && create) {
            if (::mkdirat(current.get(), name.constData(), 0777) != 0 && errno != EEXIST)
                throw SystemError::fromErrno(kCouldNotCreate, reached);
            // A new folder's own name must be durable too, or its files vanish with it.
            ::fsync(current.get());
            next = openChildFolder(current.get(), name);
        }
        if (!next.isOpen()) {
            const int error = errno;
            if (isLinkAt(current.get(), name))
                throw SystemError::linkInsteadOfFolder(reached);
            throw SystemError(error, kCouldNotCreate, reached);
        }
        current = std::move(next);
    }
    return current;
}

void DestinationRoot::syncFolder(const QString& folder) const
{
    FileDescriptor dir;
    try {
        dir = openFolder(folder, false);
    } catch (const SystemError& error) {
        throw SystemError(error.code(), QStringLiteral("Couldn't sync the folder"), folder);
    }
    VerifiedCopy::syncOpenFolder(dir.get(), folder);
}

std::pair<FileDescriptor, QByteArray> DestinationRoot::parentOf(const QString& path, int* error) const
{
    const QString target = cleaned(path);
    QByteArray name = target.section(u'/', -1).toUtf8();
    try {
        return { openFolder(VerifiedCopy::parentFolder(target), false), std::move(name) };
    } catch (const SystemError& failure) {
        if (error)
            *error = failure.code();
        return { FileDescriptor(), std::move(name) };
    }
}

bool DestinationRoot::describe(const QString& path, struct stat& st) const
{
    const auto [dir, name] = parentOf(path);
    return dir.isOpen() && ::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

FileDescriptor DestinationRoot::openFile(const QString& path, int* error) const
{
    const auto [dir, name] = parentOf(path, error);
    if (!dir.isOpen())
        return FileDescriptor();
    // Non-blocking, so that a pipe planted at the name cannot hold the run.
    FileDescriptor file(::openat(dir.get(), name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    if (!file.isOpen() && error)
        *error = errno;
    return file;
}
