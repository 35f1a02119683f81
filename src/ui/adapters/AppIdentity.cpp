/*
 * Gives the application its desktop name and window icon, preferring the theme's icon over the
 * bundled pictures. It also copies the bundled 256-pixel icon into the user's data folder for
 * other processes to read.
 */
#include "AppIdentity.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>

namespace AppIdentity {

QIcon icon()
{
    QIcon carried;
    for (const int size : { 48, 128, 256 })
        carried.addFile(QStringLiteral(":/corvane/icons/%1/com.corvane.Corvane.png").arg(size), QSize(size, size));
    // fromTheme returns the bundled icon when the theme has none of that name.
    return QIcon::fromTheme(kDesktopEntryId, carried);
}

QString iconFile()
{
    QFile carried(QStringLiteral(":/corvane/icons/256/com.corvane.Corvane.png"));
    if (!carried.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = carried.readAll();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Corvane/icons");
    const QString path = folder + u'/' + kDesktopEntryId + QStringLiteral(".png");
    QFile present(path);
    // An identical file already present is reused, so it is not rewritten on every run.
    if (present.open(QIODevice::ReadOnly) && present.size() == bytes.size() && present.readAll() == bytes)
        return path;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a reader
    // never sees half a file.
    QSaveFile file(path);
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return {};
    return path;
}

void apply()
{
    QGuiApplication::setDesktopFileName(kDesktopEntryId);
    QGuiApplication::setWindowIcon(icon());
}

} // namespace AppIdentity
