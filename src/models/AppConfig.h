#pragma once

#include "Device.h"
#include "TokenSubstitution.h"

#include <QList>
#include <QMap>
#include <QString>

// Configuration: where the database lies, demo mode, and the user's settings, read at every use.
// In demo mode the list settings, the remembered inputs and the tour flag live in memory only.
namespace AppConfig {

// CORVANE_DB when set and not empty (taken literally), else $XDG_DATA_HOME/Corvane/corvane.sqlite.
QString databaseURL();
// CORVANE_DEMO=1 or an argument "--demo"; decided once per process.
bool isDemoMode();
QString displayLocale();
QString websiteURL();
QString updateFeedURL();

bool showNotifications();
bool armTimeoutEnabled();
bool ejectAfterImport();
void setShowNotifications(bool on);
void setArmTimeoutEnabled(bool on);
void setEjectAfterImport(bool on);

QList<DeviceRef> ignoredDevices();
void setIgnoredDevices(const QList<DeviceRef>& list);

QList<TokenSubstitution> pathTokenSubstitutions();
void setPathTokenSubstitutions(const QList<TokenSubstitution>& list);

QMap<QString, QString> lastInputValues();
void setLastInputValues(const QMap<QString, QString>& values);

bool hasSeenWelcomeTour();
void setHasSeenWelcomeTour(bool seen);

QString lastDestination();
void setLastDestination(const QString& path);

// Decides demo mode from the given environment value and arguments (the rule behind isDemoMode).
bool demoModeFrom(const QString& demoVariable, bool demoVariableSet, const QStringList& arguments);
// Tests force demo mode on or off; the first real read otherwise decides it.
void overrideDemoModeForTesting(std::optional<bool> demo);

} // namespace AppConfig
