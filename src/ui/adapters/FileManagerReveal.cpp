#include "FileManagerReveal.h"

#include "services/engine/AsyncSupport.h"
#include "utilities/OffMainThread.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace FileManagerReveal {

namespace {

// Without a file manager to select the item, its folder opens: the item itself when it is a
// folder (or gone), else the folder that holds it. Which one is asked on a worker, since the
// disk may answer slowly; the opening is the main thread's.
void openFolderOf(const QString& path, QObject* context)
{
    runOffMainThread(
        workerPool(), context,
        [path] {
            const QFileInfo info(path);
            return QUrl::fromLocalFile(info.isDir() || !info.exists() ? path : info.absolutePath());
        },
        [](const QUrl& folder) { QDesktopServices::openUrl(folder); });
}

} // namespace

void show(const QString& path, QObject* context)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(path).toString() } << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(path, context);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, path, context] {
        watcher->deleteLater();
        if (watcher->isError())
            openFolderOf(path, context);
    });
}

} // namespace FileManagerReveal
