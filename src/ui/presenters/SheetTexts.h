#pragma once

#include <QString>
#include <QStringList>

// Rules and texts shared by the form pieces of the sheets.
namespace SheetTexts {

// Width in points of the white ring around a colour circle: only the exact hex (case and all)
// is ringed.
int colorRingWidth(const QString& selectedHex, const QString& circleHex);
// A project's accent text, with the default accent in place of an empty one.
QString accentHexOrDefault(const QString& accentHex);
// "<volume> → <project>", the one-line header of the card's questions.
QString cardHeader(const QString& volumeName, const QString& projectName);

// `text` with `path` kept whole for line breaking: no break after its "/" (a word joiner follows
// each), so a long path breaks only where a line is full.
QString unbrokenPath(const QString& text, const QString& path);

} // namespace SheetTexts
