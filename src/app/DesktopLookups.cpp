#include "DesktopLookups.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QWindow>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace DesktopLookups {

void composeWithoutHome()
{
    if (std::getenv("XCOMPOSEFILE"))
        return;
    // The user's own tables, where the composition library would find them first.
    const QString home = qEnvironmentVariable("HOME");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString configFolder = config.startsWith(u'/') ? config : home + QStringLiteral("/.config");
    if (QFileInfo::exists(configFolder + QStringLiteral("/XCompose")) || QFileInfo::exists(home + QStringLiteral("/.XCompose")))
        return;
    // A table of this process alone that takes the locale's: children find no such file and
    // look for theirs as usual.
    const int table = ::memfd_create("corvane-compose", MFD_CLOEXEC);
    if (table < 0)
        return;
    static constexpr char kLocaleTable[] = "include \"%L\"\n";
    if (::write(table, kLocaleTable, sizeof kLocaleTable - 1) != static_cast<ssize_t>(sizeof kLocaleTable - 1)) {
        ::close(table);
        return;
    }
    ::setenv("XCOMPOSEFILE", QByteArray("/proc/self/fd/" + QByteArray::number(table)).constData(), 1);
}

void drawWithoutDiskCache()
{
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
}

void loadPointerShapes(const QWindow& window)
{
    // Shapes are kept per screen once loaded; a window of its own leaves the shown one's as it is.
    QWindow loader(window.screen());
    loader.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    loader.create();
    for (int shape = Qt::ArrowCursor; shape <= Qt::LastCursor; ++shape) {
        if (shape != Qt::BitmapCursor)
            loader.setCursor(QCursor(static_cast<Qt::CursorShape>(shape)));
    }
}

} // namespace DesktopLookups
