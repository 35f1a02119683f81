#pragma once

#include <QString>

// The window's menus and commands.
namespace WindowCommands {

inline const QString kFileMenu = QStringLiteral("File");
inline const QString kViewMenu = QStringLiteral("View");
inline const QString kHelpMenu = QStringLiteral("Help");
inline const QString kNewProject = QStringLiteral("New Project…");
inline const QString kRefreshDevices = QStringLiteral("Refresh Devices");
inline const QString kCheckForUpdates = QStringLiteral("Check for Updates…");
inline const QString kNewProjectShortcut = QStringLiteral("Ctrl+N");
inline const QString kRefreshDevicesShortcut = QStringLiteral("Ctrl+R");

// The process-wide announcement that carries "New Project…" to the main window.
inline const QString kNewProjectNotification = QStringLiteral("com.corvane.newProject");

// Home screen.
inline const QString kHomeTitle = QStringLiteral("Corvane");
inline const QString kSettingsTooltip = QStringLiteral("Settings");

} // namespace WindowCommands
