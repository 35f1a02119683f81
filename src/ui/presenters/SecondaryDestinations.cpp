/*
 * Edits the additional destination list by returning new lists, never changing one in place, and
 * holds the field's texts. add reports a refusal instead of changing the list.
 */
#include "SecondaryDestinations.h"

#include <QDir>

namespace SecondaryDestinations {

namespace {

// Empty text passes through without being cleaned.
QString cleaned(const QString& path) { return path.isEmpty() ? path : QDir::cleanPath(path); }

} // namespace

Addition add(const QStringList& paths, const QString& primaryDestination, const QString& chosen)
{
    const QString folder = cleaned(chosen);
    // An empty primary never causes a refusal; otherwise choosing /x/ against a primary of /x is
    // refused.
    if (!primaryDestination.isEmpty() && folder == cleaned(primaryDestination))
        return { paths, refusedAsPrimary() };
    // The first cleaned match in the list refuses the choice.
    for (const QString& path : paths) {
        if (cleaned(path) == folder)
            return { paths, refusedAsListed() };
    }
    QStringList result = paths;
    // The chosen text is stored as given, not in its cleaned form.
    result.append(chosen);
    return { result, QString() };
}

QStringList remove(const QStringList& paths, int index)
{
    QStringList result = paths;
    // An index of -1 or one past the end returns an unchanged copy.
    if (index >= 0 && index < result.size())
        result.removeAt(index);
    return result;
}

QString header() { return QStringLiteral("Additional destinations"); }
QString help()
{
    return QStringLiteral("The card is ejected right after copying to the primary destination; these get their copy "
                          "afterwards, disk to disk.");
}
QString emptyText() { return QStringLiteral("None — copies to the primary disk only"); }
QString removeTitle() { return QStringLiteral("Remove"); }
QString addTitle() { return QStringLiteral("Add destination…"); }
QString refusedAsPrimary() { return QStringLiteral("This folder is already the primary destination."); }
QString refusedAsListed() { return QStringLiteral("This folder is already in the list."); }

} // namespace SecondaryDestinations
