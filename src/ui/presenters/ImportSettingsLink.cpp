/*
 * Supplies the open dialog's filter for .corvaneproject and .json files and the line naming the
 * loaded file by its last path component.
 */
#include "ImportSettingsLink.h"
#include "utilities/UserText.h"

#include "utilities/FileHelpers.h"

namespace ImportSettingsLink {

QStringList panelFilters()
{
    return { QStringLiteral("Corvane project (*.corvaneproject *.json)") };
}

QString loadedText(const QString& path)
{
    return QStringLiteral("Loaded from ") + UserText::isolated(lastPathComponent(path));
}

} // namespace ImportSettingsLink
