/*
 * Small rules shared by the sheet forms: the ring width of the chosen colour circle, the accent
 * fallback, a direction-isolated card header, and a path kept unbroken after its slashes.
 */
#include "SheetTexts.h"
#include "utilities/UserText.h"

namespace SheetTexts {

int colorRingWidth(const QString& selectedHex, const QString& circleHex)
{
    return selectedHex == circleHex ? 2 : 0;
}

QString accentHexOrDefault(const QString& accentHex)
{
    return accentHex.isEmpty() ? QStringLiteral("FF4FA3") : accentHex;
}

QString cardHeader(const QString& volumeName, const QString& projectName)
{
    return UserText::isolated(volumeName) + QStringLiteral(" \u2192 ") + UserText::isolated(projectName);
}

QString unbrokenPath(const QString& text, const QString& path)
{
    if (path.isEmpty() || !path.contains(u'/'))
        return text;
    QString joined = path;
    joined.replace(QStringLiteral("/"), QStringLiteral("/\u2060"));
    QString result = text;
    return result.replace(path, joined);
}

} // namespace SheetTexts
