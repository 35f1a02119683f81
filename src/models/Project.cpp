/*
 * Builds new projects, formats their last-import summary and filters their extra destinations.
 * CommaList stores list columns as comma-joined text.
 */
#include "Project.h"

#include "ProjectPalette.h"
#include "TokenSubstitution.h"

#include <QDir>
#include <QSet>

std::optional<QString> Project::lastImportSummary() const
{
    // Example: 3 copied of 5 gives "3 / 5". A total of 0 gives no summary even after an import.
    if (!lastImportAt || lastImportTotal < 1)
        return std::nullopt;
    return QString::number(lastImportCopied) + QStringLiteral(" / ") + QString::number(lastImportTotal);
}

Project Project::makeNew(const QString& name, const QString& destinationPath, const QString& pathTemplate)
{
    Project project;
    project.id = newUuidText();
    project.name = name;
    project.destinationPath = destinationPath;
    project.pathTemplate = pathTemplate;
    project.includedKinds = FileKinds::mediaKinds();
    project.accentHex = ProjectPalette::randomHex();
    // One reading of the clock, in UTC, so createdAt and updatedAt are equal.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    project.createdAt = now;
    project.updatedAt = now;
    return project;
}

// The seen set starts with the cleaned primary, so any path naming the primary folder is also
// dropped. Example: primary "/a" with paths "/a/", "/b/", "/b" gives just "/b/".
QStringList Project::distinctSecondaryDestinations(const QStringList& paths, const QString& primary)
{
    // A set beside the list: lists read from files can be long.
    QSet<QString> seen { QDir::cleanPath(primary) };
    QStringList result;
    for (const QString& path : paths) {
        const QString folder = QDir::cleanPath(path);
        if (seen.contains(folder))
            continue;
        seen.insert(folder);
        result.append(path);
    }
    return result;
}

namespace CommaList {

QString encode(const QStringList& list)
{
    return list.join(u',');
}

QStringList decode(const QString& text)
{
    // Empty text decodes to an empty list, matching what encode gives for an empty list.
    return text.split(u',', Qt::SkipEmptyParts);
}

} // namespace CommaList
