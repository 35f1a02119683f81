/*
 * Answers the notification interface's D-Bus calls on a test bus. Notify records every call's
 * arguments in calls, GetCapabilities counts its requests and offers body and body markup, and
 * CloseNotification does nothing. The slot names and the interface class info are what the bus
 * exports.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// Stands for the desktop's notification server on a private session bus and keeps every call.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString appName;
        uint replacesId;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout;
    };

    QList<Call> calls;
    int capabilityRequests = 0;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        calls.append({ appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout });
        // The returned id is the call's position counting from one, so the first notification gets
        // 1 and the second gets 2.
        return uint(calls.size());
    }
    QStringList GetCapabilities()
    {
        ++capabilityRequests;
        return { QStringLiteral("body"), QStringLiteral("body-markup") };
    }
    void CloseNotification(uint) {}
};
