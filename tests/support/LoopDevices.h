#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>

// Whether the loop device (such as /dev/loop3) is still attached to the image. A detached device
// that something still opens (a mount of it in another mount namespace) stays attached until
// that lets go, and its filesystem with it: until then what it wrote may not be in the image.
inline bool loopHoldsImage(const QString& device, const QString& image)
{
    QFile backing(QStringLiteral("/sys/block/%1/loop/backing_file").arg(QFileInfo(device).fileName()));
    if (!backing.open(QIODevice::ReadOnly))
        return false;
    const QString file = QString::fromUtf8(backing.readAll()).trimmed();
    const QString canonical = QFileInfo(image).canonicalFilePath();
    return file == image || (!canonical.isEmpty() && file == canonical);
}
