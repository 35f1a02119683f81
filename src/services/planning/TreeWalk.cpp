#include "TreeWalk.h"

#include <QFile>
#include <QList>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TreeWalk {

namespace {

struct Walker {
    const std::function<bool(const Entry&)>& visit;
    bool stopped = false;

    // Takes ownership of the descriptor.
    void walk(int fd, const QString& folder, int depth)
    {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        QList<QByteArray> subfolders;
        while (!stopped) {
            errno = 0;
            const dirent* item = ::readdir(dir);
            if (!item)
                break;
            const char* name = item->d_name;
            if (name[0] == '.')
                continue;
            struct stat st {};
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                subfolders.append(QByteArray(name));
            } else if (S_ISREG(st.st_mode)) {
                const QString decoded = QFile::decodeName(name);
                Entry entry { folder + u'/' + decoded, decoded, static_cast<qint64>(st.st_size),
                              static_cast<qint64>(st.st_blocks) * 512 };
                if (!visit(entry))
                    stopped = true;
            }
        }
        // Folders are entered after their files so one directory stream is open per level.
        for (const QByteArray& name : subfolders) {
            if (stopped || depth >= maximumDepth)
                break;
            const int child = ::openat(::dirfd(dir), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0)
                continue;
            walk(child, folder + u'/' + QFile::decodeName(name), depth + 1);
        }
        ::closedir(dir);
    }
};

} // namespace

bool regularFiles(const QString& root, const std::function<bool(const Entry&)>& visit)
{
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    QString folder = root;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    if (folder == QStringLiteral("/"))
        folder.clear();
    Walker walker { visit };
    walker.walk(fd, folder, 0);
    return true;
}

} // namespace TreeWalk
