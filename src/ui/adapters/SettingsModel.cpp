/*
 * Backs the settings screen. The three switch values are cached from AppConfig, written back on
 * each change and read anew by reload(). The ignored-devices list is rebuilt from the manager's
 * ignored devices and the monitor's current devices whenever either of them changes. Opening URLs
 * and copying to the clipboard go through replaceable function members, which default to the
 * desktop services and the application clipboard.
 */
#include "SettingsModel.h"

#include "models/AppConfig.h"
#include "services/engine/CopyEngine.h"
#include "services/devices/DeviceMonitor.h"
#include "ui/presenters/SettingsPresenter.h"
#include "viewmodels/ProjectManager.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

SettingsModel::SettingsModel(ProjectManager& manager, QObject* parent)
    : QObject(parent)
    , manager_(manager)
{
    openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    copyText = [](const QString& text) {
        // Without a clipboard the text is dropped.
        if (auto* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    };
    // Edits go to the manager; the list redraws only when ignoredDevicesChanged answers.
    ignored_.onAdd = [this](const Device& device) { manager_.ignore(device); };
    ignored_.onRemove = [this](const DeviceRef& entry) { manager_.removeIgnoredDevice(entry); };
    connect(&manager_, &ProjectManager::ignoredDevicesChanged, this, &SettingsModel::refreshDevices);
    connect(&manager_.deviceMonitor(), &DeviceMonitor::devicesChanged, this, &SettingsModel::refreshDevices);
    // The count is worked out on read, so only the signal needs forwarding.
    connect(&manager_, &ProjectManager::pathTokenSubstitutionsChanged, this, &SettingsModel::correctionsChanged);
    refreshDevices();
    reload();
}

QVariantMap SettingsModel::texts() const { return SettingsPresenter::texts(); }

QVariantList SettingsModel::highlights() const
{
    QVariantList list;
    for (const auto& item : SettingsPresenter::highlights()) {
        list << QVariantMap { { QStringLiteral("symbol"), item.symbol },
                              { QStringLiteral("title"), item.title },
                              { QStringLiteral("lines"), item.lines } };
    }
    return list;
}

void SettingsModel::reload()
{
    // Emits even when nothing changed, so the switches match values stored elsewhere meanwhile.
    ejectAfterImport_ = AppConfig::ejectAfterImport();
    showNotifications_ = AppConfig::showNotifications();
    armTimeoutEnabled_ = AppConfig::armTimeoutEnabled();
    emit switchesChanged();
    // The screen also opens on the current device list.
    refreshDevices();
}

void SettingsModel::setEjectAfterImport(bool on)
{
    // Writing the value already held stores nothing and emits nothing.
    if (on == ejectAfterImport_)
        return;
    ejectAfterImport_ = on;
    AppConfig::setEjectAfterImport(on);
    emit switchesChanged();
}

void SettingsModel::setShowNotifications(bool on)
{
    if (on == showNotifications_)
        return;
    showNotifications_ = on;
    AppConfig::setShowNotifications(on);
    emit switchesChanged();
}

void SettingsModel::setArmTimeoutEnabled(bool on)
{
    if (on == armTimeoutEnabled_)
        return;
    armTimeoutEnabled_ = on;
    AppConfig::setArmTimeoutEnabled(on);
    // Called after AppConfig holds the new value.
    manager_.copyEngine().applyArmTimeoutPreferenceChange();
    emit switchesChanged();
}

QString SettingsModel::correctionsCount() const
{
    return SettingsPresenter::correctionsCount(manager_.pathTokenSubstitutions().size());
}

void SettingsModel::openFeedbackMail()
{
    const QUrl url = SettingsPresenter::feedbackMailUrl();
    // An invalid mail URL, or no opener set, is dropped silently.
    if (url.isValid() && openUrl)
        openUrl(url);
}

void SettingsModel::copyLink()
{
    if (copyText)
        copyText(AppConfig::websiteURL());
}

void SettingsModel::shareByMail()
{
    if (openUrl)
        openUrl(SettingsPresenter::shareMailUrl(AppConfig::websiteURL()));
}

void SettingsModel::refreshDevices()
{
    // Both lists go to the device list model, which decides the rows.
    ignored_.setLists(manager_.ignoredDevices(), manager_.deviceMonitor().devices());
}
