#pragma once

#include <QString>
#include <QStringList>

// The link at the foot of the new-project sheet that fills the sheet from an exported project.
namespace ImportSettingsLink {

inline const QString kLinkText = QStringLiteral("Import settings from a file\u2026");
inline const QString kPanelTitle = QStringLiteral("Choose an exported Corvane project");

// An exported project or any JSON file.
QStringList panelFilters();
// The line under the link after a file was read: "Loaded from <file name>".
QString loadedText(const QString& path);

} // namespace ImportSettingsLink
