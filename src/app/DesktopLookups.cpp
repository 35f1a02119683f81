#include "DesktopLookups.h"

#include "platform/ChildEnvironment.h"

#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QWindow>
#include <cerrno>
#include <cstdlib>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/statfs.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The user's cache folder as the desktop's libraries find it.
QString cacheFolderUnder(const QString& home)
{
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    return cache.startsWith(u'/') ? cache : home + QStringLiteral("/.cache");
}

// Whether the folder (or the nearest one above it that exists) is on a filesystem whose calls
// wait for another machine or process, which may stop answering.
bool mayStopAnswering(QString folder)
{
    struct statfs facts {};
    while (::statfs(QFile::encodeName(folder).constData(), &facts) != 0) {
        const QString above = QFileInfo(folder).path();
        if ((errno != ENOENT && errno != ENOTDIR) || above == folder)
            return false;
        folder = above;
    }
    switch (static_cast<unsigned long>(facts.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC:
    case NCP_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

} // namespace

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
    // A table of this process alone that takes the locale's, by a name that means another file
    // in any other process: the programs this one starts get the user's own value.
    const int table = ::memfd_create("corvane-compose", MFD_CLOEXEC);
    if (table < 0)
        return;
    static constexpr char kLocaleTable[] = "include \"%L\"\n";
    if (::write(table, kLocaleTable, sizeof kLocaleTable - 1) != static_cast<ssize_t>(sizeof kLocaleTable - 1)) {
        ::close(table);
        return;
    }
    ChildEnvironment::setForThisProcess("XCOMPOSEFILE", "/proc/self/fd/" + QByteArray::number(table));
}

void userComposeAfterReading()
{
    if (!ChildEnvironment::isSetHere("XCOMPOSEFILE"))
        return;
    // Qt reads the table at the first key pressed into a text field, after which nothing here
    // needs the name.
    class FirstTyping final : public QObject {
    public:
        bool eventFilter(QObject*, QEvent* event) override
        {
            QObject* focus = QGuiApplication::focusObject();
            if (event->type() != QEvent::KeyPress || !focus || done_)
                return false;
            QInputMethodQueryEvent query(Qt::ImEnabled);
            QCoreApplication::sendEvent(focus, &query);
            if (!query.value(Qt::ImEnabled).toBool())
                return false;
            done_ = true;
            // Once this press has been handled in full.
            QMetaObject::invokeMethod(this, [this] {
                ChildEnvironment::restoreUsers("XCOMPOSEFILE");
                deleteLater();
            }, Qt::QueuedConnection);
            return false;
        }

    private:
        bool done_ = false;
    };
    QCoreApplication::instance()->installEventFilter(new FirstTyping);
}

void drawWithoutRemoteCaches()
{
    if (mayStopAnswering(cacheFolderUnder(qEnvironmentVariable("HOME"))))
        QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    if (std::getenv("MESA_SHADER_CACHE_DISABLE"))
        return;
    QString driverCache = qEnvironmentVariable("MESA_SHADER_CACHE_DIR");
    if (driverCache.isEmpty()) {
        // The driver looks under the account's home folder, whatever HOME says.
        const passwd* account = ::getpwuid(::getuid());
        driverCache = cacheFolderUnder(account ? QFile::decodeName(account->pw_dir) : qEnvironmentVariable("HOME"));
    }
    // Kept for the programs this one starts: their cache would be in the same place.
    if (mayStopAnswering(driverCache))
        ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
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
