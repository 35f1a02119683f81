#include "DestinationRoot.h"

#include "SystemError.h"
#include "VerifiedCopy.h"

#include <QDir>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kCouldNotCreate = QStringLiteral("Couldn't create the folder");

// By text: "/a/b/", "/a//b" and "/a/./b" are one folder.
QString cleaned(const QString& path)
{
    return QDir::cleanPath(path);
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
    FileDescriptor current(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!current.isOpen())
        throw SystemError::fromErrno(kCouldNotCreate, target);
    QString reached = path_;
    const QStringList parts = target == path_ ? QStringList() : target.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == QStringLiteral("."))
            continue;
        reached = reached == QStringLiteral("/") ? reached + part : reached + u'/' + part;
        // A name that climbs out of the root would leave what the run pinned.
        if (part == QStringLiteral(".."))
            throw SystemError(EINVAL, kCouldNotCreate, reached);
        const QByteArray name = part.toUtf8();
        FileDescriptor next(::openat(current.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!next.isOpen() && errno == ENOENT && create) {
            if (::mkdirat(current.get(), name.constData(), 0777) != 0 && errno != EEXIST)
                throw SystemError::fromErrno(kCouldNotCreate, reached);
            // A new folder's own name must be durable too, or its files vanish with it.
            ::fsync(current.get());
            next = FileDescriptor(::openat(current.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        if (!next.isOpen())
            throw SystemError::fromErrno(kCouldNotCreate, reached);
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

std::pair<FileDescriptor, QByteArray> DestinationRoot::parentOf(const QString& path) const
{
    const QString target = cleaned(path);
    QByteArray name = target.section(u'/', -1).toUtf8();
    try {
        return { openFolder(VerifiedCopy::parentFolder(target), false), std::move(name) };
    } catch (const SystemError&) {
        return { FileDescriptor(), std::move(name) };
    }
}

bool DestinationRoot::removeFile(const QString& path) const
{
    const auto [dir, name] = parentOf(path);
    return dir.isOpen() && ::unlinkat(dir.get(), name.constData(), 0) == 0;
}

FileDescriptor DestinationRoot::openFile(const QString& path) const
{
    const auto [dir, name] = parentOf(path);
    if (!dir.isOpen())
        return FileDescriptor();
    // Non-blocking, so that a pipe planted at the name cannot hold the run.
    return FileDescriptor(::openat(dir.get(), name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
}
