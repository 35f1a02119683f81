/*
 * Byte fixtures and on-disk size checks for the copy tests: seeded pseudo-random bytes, and sizes
 * read with lstat.
 */
#include "CopyTestFiles.h"

#include <sys/stat.h>

QByteArray patternBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = static_cast<char>(state & 0xff);
    }
    return bytes;
}

qint64 sizeOnDisk(const QString& path)
{
    struct stat st {};
    // Any lstat failure gives -1, so existsOnDisk treats an unreadable path as absent.
    if (::lstat(path.toUtf8().constData(), &st) != 0)
        return -1;
    return st.st_size;
}

bool existsOnDisk(const QString& path)
{
    return sizeOnDisk(path) >= 0;
}
