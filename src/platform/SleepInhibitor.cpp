/*
 * Gives out tokens that keep the machine from idle sleep through logind. shared() returns the test
 * override when one is set, and otherwise a single static LogindSleepInhibitor, whose begin makes
 * a LogindToken. The token asks for the lock without waiting and holds the reply's descriptor
 * until the token is destroyed. Where the system bus or login1 is missing, it logs and holds
 * nothing.
 */
#include "SleepInhibitor.h"

#include "Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QPointer>
#include <unistd.h>

namespace {

SleepInhibitor*& sharedOverride()
{
    static SleepInhibitor* inhibitor = nullptr;
    return inhibitor;
}

// The lock lives as long as its descriptor is open; the reply may come after the token is gone.
class LogindToken : public SleepInhibitor::Token, public QObject {
public:
    explicit LogindToken(const QString& reason)
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1"))) {
            Logger(QStringLiteral("com.corvane.app")).info(QStringLiteral("Blocco della sospensione non disponibile"));
            // The token is still returned and simply does nothing, so callers need not check for a
            // missing service.
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                                           QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("idle") << QStringLiteral("Corvane") << reason << QStringLiteral("block");
        // The watcher is a child of the token, so destroying the token deletes it, and its
        // finished handler can no longer reach a token that is gone.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
            if (reply.isValid() && reply.value().isValid())
                fd_ = ::dup(reply.value().fileDescriptor());
            w->deleteLater();
        });
    }

    ~LogindToken() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    int fd_ = -1;
};

} // namespace

SleepInhibitor& SleepInhibitor::shared()
{
    if (sharedOverride())
        return *sharedOverride();
    static LogindSleepInhibitor inhibitor;
    return inhibitor;
}

void SleepInhibitor::setSharedForTesting(SleepInhibitor* inhibitor)
{
    sharedOverride() = inhibitor;
}

std::unique_ptr<SleepInhibitor::Token> LogindSleepInhibitor::begin(const QString& reason)
{
    return std::make_unique<LogindToken>(reason);
}
