#pragma once

#include "Notifier.h"

#include <QDBusConnection>
#include <QString>

// Notifications over org.freedesktop.Notifications on the session bus. Every call is
// asynchronous; a call that fails is not waited for. The desktop entry id names the program to
// the server (its icon and name), whether or not the entry is installed.
class FreedesktopNotifier : public Notifier {
public:
    FreedesktopNotifier(EnabledSetting enabled, QString desktopEntryId, QDBusConnection bus = QDBusConnection::sessionBus());

    const QString& desktopEntryId() const { return desktopEntryId_; }
    void setDesktopEntryId(const QString& id) { desktopEntryId_ = id; }

    // Notification servers read markup in the body: these three characters must stay text.
    static QString escapedBody(const QString& body);

protected:
    bool hasApplicationIdentity() const override { return !desktopEntryId_.isEmpty(); }
    void post(const QString& title, const QString& body) override;
    void requestAuthorization() override;

private:
    QDBusConnection bus_;
    QString desktopEntryId_;
};
