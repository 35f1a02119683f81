#include "AtomicFile.h"

#include <QFile>
#include <QSaveFile>
#include <sys/stat.h>

namespace AtomicFile {

bool write(const QString& path, const QByteArray& bytes, QString* error)
{
    // The new file replaces what the name leads to, through links: never a device or a pipe.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 is not a regular file.").arg(path);
        return false;
    }
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
    }
    return written;
}

} // namespace AtomicFile
