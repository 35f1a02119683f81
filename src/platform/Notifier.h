#pragma once

#include <QString>
#include <functional>

// Tells the user that something finished, through the desktop's notification service.
// The conditions live here so that every form obeys them: nothing is posted while the
// "showNotifications" setting is off (read at each use) or while the application cannot say
// who it is to the desktop.
class Notifier {
public:
    // Reads the setting at the moment of use; the window wires AppConfig::showNotifications.
    using EnabledSetting = std::function<bool()>;

    explicit Notifier(EnabledSetting enabled) : enabled_(std::move(enabled)) {}
    virtual ~Notifier() = default;

    // Posts a notice at once; a later one never replaces it. Never blocks.
    void notify(const QString& title, const QString& body);
    // Asked once at launch; the answer is only logged.
    void requestAuthorizationIfNeeded();

    bool isEnabled() const { return !enabled_ || enabled_(); }

protected:
    // Whether the desktop can tell which application posts (an installed desktop entry).
    virtual bool hasApplicationIdentity() const = 0;
    virtual void post(const QString& title, const QString& body) = 0;
    virtual void requestAuthorization() = 0;

private:
    EnabledSetting enabled_;
};
