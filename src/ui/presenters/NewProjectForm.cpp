/*
 * Holds the new-project sheet's validation and its fixed texts. A name counts once trimmed of
 * space-like characters at both ends. Saving needs a usable name, a chosen destination and no
 * empty template level. `rootName` gives the label of the tree's top folder.
 */
#include "NewProjectForm.h"

#include <QDir>
#include <QFileInfo>

namespace NewProjectForm {

namespace {

// Tabs and Unicode space separators count as space, which includes the no-break space. Line breaks
// are in other categories and so are kept.
bool isNameSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

} // namespace

QString trimmedName(const QString& name)
{
    qsizetype begin = 0;
    qsizetype end = name.size();
    // For example, "\t Shoot" followed by a no-break space trims to "Shoot". A name made only of
    // spaces trims to "" and is unusable.
    while (begin < end && isNameSpace(name.at(begin)))
        ++begin;
    while (end > begin && isNameSpace(name.at(end - 1)))
        --end;
    return name.mid(begin, end - begin);
}

bool isUsableName(const QString& name) { return !trimmedName(name).isEmpty(); }

bool canSave(const QString& name, const QString& destinationPath, bool hasEmptyTemplateLevel)
{
    return isUsableName(name) && !destinationPath.isEmpty() && !hasEmptyTemplateLevel;
}

QString destinationText(const QString& destinationPath)
{
    return destinationPath.isEmpty() ? QStringLiteral("No folder chosen") : destinationPath;
}

QString rootName(const QString& destinationPath)
{
    if (destinationPath.isEmpty())
        return {};
    // cleanPath drops trailing slashes, so "/data/Archive/" gives "Archive". The root stays "/"
    // because its file name would be empty.
    const QString clean = QDir::cleanPath(destinationPath);
    return clean == QStringLiteral("/") ? clean : QFileInfo(clean).fileName();
}

QString nameLabel() { return QStringLiteral("Name"); }
QString namePlaceholder() { return QStringLiteral("Wedding Shoot"); }
QString destinationLabel() { return QStringLiteral("Destination"); }
QString chooseTitle() { return QStringLiteral("Choose…"); }
QString fileTypesLabel() { return QStringLiteral("File types"); }
QString structureLabel() { return QStringLiteral("Structure"); }
QString emptyLevelWarning() { return QStringLiteral("Fill in every level, or remove the empty one."); }
QString cancelTitle() { return QStringLiteral("Cancel"); }
QString createTitle() { return QStringLiteral("Create"); }

} // namespace NewProjectForm
