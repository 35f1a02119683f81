/*
 * Walks a folder tree through open directory descriptors. regularFiles opens the root and hands it
 * to Walker::walk, which lists each folder with readdir and stats every name relative to the open
 * directory. It passes regular files to visit, reports everything else through skip, and enters
 * collected subfolders afterwards with openat on the parent descriptor. The stopped flag is shared
 * across the recursion, so once visit refuses or a stop is requested, every level ends.
 * loggingSkips turns each Skipped into a log line whose level depends on its reason.
 */
#include "TreeWalk.h"

#include "platform/Log.h"
#include "utilities/FileHelpers.h"

#include <QFile>
#include <QList>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TreeWalk {

namespace {

struct Walker {
    const std::function<bool(const Entry&)>& visit;
    const Options& options;
    bool stopped = false;

    // Latches: once stopped is set, later calls return true without consulting the token again.
    bool shouldStop()
    {
        if (!stopped && options.stop.stop_requested())
            stopped = true;
        return stopped;
    }

    // An empty undecodableFolder means every name so far decoded, so the folder's UTF-8 text gives
    // its bytes.
    static QByteArray nativeFolder(const QString& folder, const QByteArray& undecodableFolder)
    {
        return undecodableFolder.isEmpty() ? folder.toUtf8() : undecodableFolder;
    }

    void skip(const QString& path, Skipped::Reason reason, int error = 0)
    {
        if (options.skipped)
            options.skipped(Skipped { path, reason, error });
    }

    // Takes ownership of the descriptor. `undecodableFolder` holds the folder's bytes once a
    // name on its path was not valid UTF-8.
    void walk(int fd, const QString& folder, int depth, const QByteArray& undecodableFolder)
    {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            skip(folder, Skipped::Reason::unreadable, errno);
            ::close(fd);
            return;
        }
        QList<QByteArray> subfolders;
        while (!shouldStop()) {
            // Cleared so that a null from readdir can tell the end of the stream (errno still 0)
            // from a read error.
            errno = 0;
            const dirent* item = ::readdir(dir);
            if (!item) {
                if (errno != 0)
                    skip(folder, Skipped::Reason::unreadable, errno);
                break;
            }
            const char* name = item->d_name;
            // Drops ".", ".." and hidden names alike, so hidden folders are never entered either.
            if (name[0] == '.')
                continue;
            struct stat st {};
            // A symbolic link is examined itself rather than its target, so it falls to notRegular
            // instead of being followed.
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                const int error = errno;
                skip(folder + u'/' + QFile::decodeName(name), error == ENOENT ? Skipped::Reason::vanished : Skipped::Reason::unreadable, error);
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                subfolders.append(QByteArray(name));
            } else if (S_ISREG(st.st_mode)) {
                bool valid = true;
                const QString text = decodedPath(QByteArrayView(name), valid);
                Entry entry { folder + u'/' + text, text, static_cast<qint64>(st.st_size),
                              static_cast<qint64>(st.st_blocks) * 512, {} };
                // If this name or any folder above it failed to decode, the path's raw bytes are
                // kept so the file can still be opened.
                if (!valid || !undecodableFolder.isEmpty())
                    entry.undecodablePath = nativeFolder(folder, undecodableFolder) + '/' + name;
                // Setting stopped ends this loop through shouldStop, and also the subfolder loops
                // of every caller up the recursion.
                if (!visit(entry))
                    stopped = true;
            } else {
                skip(folder + u'/' + QFile::decodeName(name), Skipped::Reason::notRegular);
            }
        }
        // Folders are entered after their files so one directory stream is open per level.
        for (const QByteArray& name : subfolders) {
            if (shouldStop())
                break;
            bool valid = true;
            const QString path = folder + u'/' + decodedPath(QByteArrayView(name), valid);
            // The root is depth 0, so a folder at maximumDepth is still listed but its own
            // subfolders are reported tooDeep.
            if (depth >= maximumDepth) {
                skip(path, Skipped::Reason::tooDeep);
                continue;
            }
            // O_NOFOLLOW makes a link swapped in for the folder after listing fail here instead of
            // being entered.
            const int child = ::openat(::dirfd(dir), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                const int error = errno;
                skip(path, error == ENOENT ? Skipped::Reason::vanished : Skipped::Reason::unreadable, error);
                continue;
            }
            const bool undecodable = !valid || !undecodableFolder.isEmpty();
            // The child walk owns the new descriptor and closes it; this level's stream stays open
            // until its subfolders finish.
            walk(child, path, depth + 1, undecodable ? nativeFolder(folder, undecodableFolder) + '/' + name : QByteArray());
        }
        ::closedir(dir);
    }
};

} // namespace

bool regularFiles(const QString& root, const std::function<bool(const Entry&)>& visit, const Options& options)
{
    QString folder = root;
    // Trailing slashes are trimmed but "/" is kept, so "/media/card//" becomes "/media/card".
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    Walker walker { visit, options };
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A root that is not there is no entry passed over; one that cannot be read is.
        if (errno != ENOENT && errno != ENOTDIR)
            walker.skip(folder, Skipped::Reason::unreadable, errno);
        return false;
    }
    // An empty root folder makes joined paths read "/name" rather than "//name".
    if (folder == QStringLiteral("/"))
        folder.clear();
    walker.walk(fd, folder, 0, {});
    return true;
}

std::function<void(const Skipped&)> loggingSkips(const QString& label)
{
    // The logger is built once and shared by every call of the returned function.
    return [logger = Logger(label)](const Skipped& skipped) {
        const LogMetadata path { { QStringLiteral("path"), skipped.path } };
        switch (skipped.reason) {
        case Skipped::Reason::tooDeep:
            logger.warning(QStringLiteral("Cartella troppo profonda, non esplorata"), path);
            break;
        case Skipped::Reason::unreadable: {
            LogMetadata metadata = path;
            metadata.emplace(QStringLiteral("motivo"), QString::fromLocal8Bit(std::strerror(skipped.error)));
            logger.warning(QStringLiteral("Elemento illeggibile saltato"), metadata);
            break;
        }
        case Skipped::Reason::notRegular:
            logger.info(QStringLiteral("Elemento non regolare saltato"), path);
            break;
        case Skipped::Reason::vanished:
            logger.debug(QStringLiteral("Elemento sparito durante la lettura"), path);
            break;
        }
    };
}

} // namespace TreeWalk
