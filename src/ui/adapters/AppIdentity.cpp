#include "AppIdentity.h"

#include <QGuiApplication>

namespace AppIdentity {

QIcon icon()
{
    QIcon carried;
    for (const int size : { 48, 128, 256 })
        carried.addFile(QStringLiteral(":/corvane/icons/%1/com.corvane.Corvane.png").arg(size), QSize(size, size));
    return QIcon::fromTheme(kDesktopEntryId, carried);
}

void apply()
{
    QGuiApplication::setDesktopFileName(kDesktopEntryId);
    QGuiApplication::setWindowIcon(icon());
}

} // namespace AppIdentity
