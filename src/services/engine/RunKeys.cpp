/*
 * Keeps, for each key, the record ids still in flight and the paths proved to hold its bytes. Both
 * archivedAt and ended take a file out of flight, and entries_[key] creates an empty entry for a
 * key never met.
 */
#include "RunKeys.h"

bool RunKeys::isInFlight(const QString& key) const
{
    const auto it = entries_.constFind(key);
    return it != entries_.constEnd() && !it->inFlight.isEmpty();
}

void RunKeys::begin(const QString& recordId, const QString& key)
{
    entries_[key].inFlight.insert(recordId);
}

void RunKeys::archivedAt(const QString& recordId, const QString& key, const QString& path)
{
    Entry& entry = entries_[key];
    entry.inFlight.remove(recordId);
    // A path is listed once, in the order it first arrived.
    if (!entry.copies.contains(path))
        entry.copies.append(path);
}

void RunKeys::ended(const QString& recordId, const QString& key)
{
    entries_[key].inFlight.remove(recordId);
}
