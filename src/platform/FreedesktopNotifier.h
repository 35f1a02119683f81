#pragma once

#include "Notifier.h"

#include <QDBusConnection>
#include <QString>
#include <functional>

// Notifications over org.freedesktop.Notifications on the session bus. Every call is
// asynchronous; a call that fails is not waited for. The desktop entry id names the program to
// the server (its icon and name), whether or not the entry is installed. Where no icon theme
// holds an icon of that name (a run that is not installed), the notice names the icon file the
// program carries instead, so it still shows one.
class FreedesktopNotifier : public Notifier {
public:
    FreedesktopNotifier(EnabledSetting enabled, QString desktopEntryId, QDBusConnection bus = QDBusConnection::sessionBus());

    const QString& desktopEntryId() const { return desktopEntryId_; }
    void setDesktopEntryId(const QString& id) { desktopEntryId_ = id; }
    // Gives the image file shown where the icon theme has no icon of the entry's name ("":
    // none); asked only then, when a notice goes out.
    void setIconFile(std::function<QString()> iconFile) { iconFile_ = std::move(iconFile); }

    // Whether an icon theme in the data folders (XDG_DATA_HOME, XDG_DATA_DIRS) holds an icon
    // of that name, in the fallback theme every desktop reads or among the loose pixmaps.
    static bool iconThemeHas(const QString& name);
    // What a notice names as its icon: the theme's name, or else the carried file's URI.
    QString noticeIcon() const;

    // Notification servers read markup in the body: these three characters must stay text.
    static QString escapedBody(const QString& body);

protected:
    bool hasApplicationIdentity() const override { return !desktopEntryId_.isEmpty(); }
    void post(const QString& title, const QString& body) override;
    void requestAuthorization() override;

private:
    QDBusConnection bus_;
    QString desktopEntryId_;
    std::function<QString()> iconFile_;
};
