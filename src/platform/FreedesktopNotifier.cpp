/*
 * Posts desktop notices through the Notify method of org.freedesktop.Notifications, and answers an
 * authorization request by asking that service for its capabilities and logging whether it
 * replied. Each notice carries the desktop entry id as a hint and, normally, as its icon; only
 * when no icon theme holds an icon of that name does a supplied existing image file go out as a
 * file URI instead. Neither call waits for a reply.
 */
#include "FreedesktopNotifier.h"

#include "Log.h"

#include <QDBusMessage>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

FreedesktopNotifier::FreedesktopNotifier(EnabledSetting enabled, QString desktopEntryId, QDBusConnection bus)
    : Notifier(std::move(enabled))
    , bus_(std::move(bus))
    , desktopEntryId_(std::move(desktopEntryId))
{
}

// Replaces only these three characters, one at a time, so "a<b & c" becomes "a&lt;b &amp; c";
// quotes and every other character pass through unchanged.
QString FreedesktopNotifier::escapedBody(const QString& body)
{
    QString escaped;
    escaped.reserve(body.size());
    for (const QChar c : body) {
        if (c == QLatin1Char('&'))
            escaped += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

bool FreedesktopNotifier::iconThemeHas(const QString& name)
{
    if (name.isEmpty())
        return false;
    static const char* const sizes[] = { "scalable", "16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "96x96", "128x128", "256x256", "512x512" };
    static const char* const kinds[] = { ".png", ".svg" };
    // For data folder /usr/share and name foo, tries /usr/share/pixmaps/foo.png, then
    // /usr/share/icons/hicolor/scalable/apps/foo.png through the 512x512 folder, then the same
    // with .svg, before moving to the next folder; the first existing file ends the search.
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        for (const char* kind : kinds) {
            const QString file = name + QLatin1String(kind);
            if (QFileInfo::exists(data + QStringLiteral("/pixmaps/") + file))
                return true;
            for (const char* size : sizes) {
                if (QFileInfo::exists(data + QStringLiteral("/icons/hicolor/") + QLatin1String(size) + QStringLiteral("/apps/") + file))
                    return true;
            }
        }
    }
    return false;
}

QString FreedesktopNotifier::noticeIcon() const
{
    // The theme is searched only when a callback is set, and the callback runs only when that
    // search fails; a relative path it returns is made absolute against the current directory.
    if (!iconFile_ || iconThemeHas(desktopEntryId_))
        return desktopEntryId_;
    const QString file = iconFile_();
    if (file.isEmpty() || !QFileInfo::exists(file))
        return desktopEntryId_;
    return QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString();
}

void FreedesktopNotifier::post(const QString& title, const QString& body)
{
    // Without a connected bus the notice is dropped silently.
    if (!bus_.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), desktopEntryId_);
    hints.insert(QStringLiteral("suppress-sound"), true);
    // replaces_id 0: every notice is a new one; -1 lets the server pick how long it stays. The
    // desktop entry's icon has the entry's name, so the notice shows the program's own icon.
    call << QStringLiteral("Corvane") << uint(0) << noticeIcon() << title << escapedBody(body) << QStringList() << hints << int(-1);
    bus_.asyncCall(call);
}

void FreedesktopNotifier::requestAuthorization()
{
    // The desktop asks no permission; whether a server answers is what can be told.
    const Logger logger(QStringLiteral("com.corvane.app"));
    if (!bus_.isConnected()) {
        logger.warning(QStringLiteral("Autorizzazione notifiche non concessa: ") + QStringLiteral("No session bus is available."));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("GetCapabilities"));
    // The watcher has no parent and is freed only from its own finished handler; the logger is
    // copied into the lambda because this function returns before the reply arrives.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [logger](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<QStringList> reply = *finished;
        if (reply.isError())
            logger.warning(QStringLiteral("Autorizzazione notifiche non concessa: ") + reply.error().message());
        else
            logger.debug(QStringLiteral("Autorizzazione notifiche: ") + QStringLiteral("true"));
        finished->deleteLater();
    });
}
