#include "FileHelpers.h"

#include <sys/stat.h>

qint64 fileSizeBytes(const QString& path)
{
    struct stat st {};
    const QByteArray native = path.toUtf8();
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<qint64>(st.st_size);
}

QString lastPathComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

QString pathExtension(const QString& path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

QString appendingNameSuffix(const QString& path, const QString& suffix)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : trimmed.left(slash + 1);
    const QString name = slash < 0 ? trimmed : trimmed.mid(slash + 1);
    const QString extension = pathExtension(name);
    const QString stem = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
    return folder + stem + suffix + (extension.isEmpty() ? QString() : "." + extension);
}
