#include "FreedesktopNotifier.h"

#include "Log.h"

#include <QDBusMessage>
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

void FreedesktopNotifier::post(const QString& title, const QString& body)
{
    if (!bus_.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), desktopEntryId_);
    hints.insert(QStringLiteral("suppress-sound"), true);
    // replaces_id 0: every notice is a new one; -1 lets the server pick how long it stays. The
    // desktop entry's icon has the entry's name, so the notice shows the program's own icon.
    call << QStringLiteral("Corvane") << uint(0) << desktopEntryId_ << title << escapedBody(body) << QStringList() << hints << int(-1);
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
