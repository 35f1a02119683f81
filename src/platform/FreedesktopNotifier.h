#pragma once

#include "Notifier.h"

#include <QDBusConnection>
#include <QString>

// Notifications over org.freedesktop.Notifications on the session bus. Every call is
// asynchronous; a call that fails is not waited for. Nothing is posted until the desktop entry
// id of an installed Corvane is known, so a bare build stays silent.
class FreedesktopNotifier : public Notifier {
public:
    explicit FreedesktopNotifier(EnabledSetting enabled, QDBusConnection bus = QDBusConnection::sessionBus());

    const QString& desktopEntryId() const { return desktopEntryId_; }
    void setDesktopEntryId(const QString& id) { desktopEntryId_ = id; }

    // The id when "<id>.desktop" is installed in one of the applications folders, else empty.
    static QString installedDesktopEntryId(const QString& id);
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
