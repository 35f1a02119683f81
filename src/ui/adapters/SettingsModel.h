#pragma once

#include "DeviceListModel.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <QtQml/qqmlregistration.h>

class ProjectManager;

// The settings screen: the three switches (each change stored at once), the ignored devices
// (an editor whose changes go to the controller), the count of text corrections, the feedback
// mail and the two ways of sharing the web site. reload() reads the switches anew; the window
// calls it whenever the screen is shown.
class SettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window")
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QVariantList highlights READ highlights CONSTANT)
    Q_PROPERTY(bool ejectAfterImport READ ejectAfterImport WRITE setEjectAfterImport NOTIFY switchesChanged)
    Q_PROPERTY(bool showNotifications READ showNotifications WRITE setShowNotifications NOTIFY switchesChanged)
    Q_PROPERTY(bool armTimeoutEnabled READ armTimeoutEnabled WRITE setArmTimeoutEnabled NOTIFY switchesChanged)
    Q_PROPERTY(QString correctionsCount READ correctionsCount NOTIFY correctionsChanged)
    Q_PROPERTY(DeviceListModel* ignoredDevices READ ignoredDevices CONSTANT)

public:
    explicit SettingsModel(ProjectManager& manager, QObject* parent = nullptr);

    // How a URL is opened and text put on the clipboard; tests replace them.
    std::function<bool(const QUrl&)> openUrl;
    std::function<void(const QString&)> copyText;

    QVariantMap texts() const;
    QVariantList highlights() const;
    bool ejectAfterImport() const { return ejectAfterImport_; }
    bool showNotifications() const { return showNotifications_; }
    bool armTimeoutEnabled() const { return armTimeoutEnabled_; }
    void setEjectAfterImport(bool on);
    void setShowNotifications(bool on);
    void setArmTimeoutEnabled(bool on);
    QString correctionsCount() const;
    DeviceListModel* ignoredDevices() { return &ignored_; }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void openFeedbackMail();
    Q_INVOKABLE void copyLink();
    Q_INVOKABLE void shareByMail();

signals:
    void switchesChanged();
    void correctionsChanged();

private:
    void refreshDevices();

    ProjectManager& manager_;
    DeviceListModel ignored_ { DeviceListPresenter::Role::ignored };
    bool ejectAfterImport_ = true;
    bool showNotifications_ = true;
    bool armTimeoutEnabled_ = true;
};
