/*
 * Groups the entries of each listed folder under case-folded family keys, so that a name and its
 * counter names are found together. `of` lists a folder the first time it is needed, outside the
 * mutex, caches the listing in folders_, then sorts the family's members. `added` and `removed`
 * keep an already cached folder in step with the run's own writes and do nothing for folders not
 * yet listed. `insert` files each name under its own key and, when it reads as a counter name,
 * under its base's key too.
 */
#include "NameFamilies.h"

#include "VerifiedCopy.h"
#include "utilities/FileHelpers.h"

#include <QFile>
#include <algorithm>
#include <dirent.h>
#include <unistd.h>

namespace {

// One key for spellings that differ only in case, e.g. "IMG.JPG" and "img.jpg".
QString folded(const QString& name)
{
    return name.toCaseFolded();
}

} // namespace

NameFamilies::NameFamilies(std::shared_ptr<const DestinationRoot> root)
    : root_(std::move(root))
{
}

std::optional<quint64> NameFamilies::counterOf(const QString& name, const QString& wanted)
{
    const std::optional<std::pair<QString, quint64>> form = counterNameParts(name);
    // A zero counter is refused, and the base is compared with case here, unlike in namesTaken.
    if (!form || form->second == 0 || form->first != wanted)
        return std::nullopt;
    // Spelled as the counter names are made: "-01" is some other name.
    if (counterName(wanted, form->second) != name)
        return std::nullopt;
    return form->second;
}

// Each member is mapped onto the spelling `wanted` uses: a case-insensitive match takes `wanted`
// itself, a counter name n takes counterName(wanted, n). Being a set, "a.jpg" and "A.JPG" give one
// entry.
QSet<QString> NameFamilies::namesTaken(const QStringList& members, const QString& wanted)
{
    const QString wantedName = folded(lastPathComponent(wanted));
    QSet<QString> taken;
    for (const QString& member : members) {
        const QString name = lastPathComponent(member);
        if (folded(name) == wantedName) {
            taken.insert(wanted);
        } else if (const std::optional<std::pair<QString, quint64>> form = counterNameParts(name);
                   form && folded(form->first) == wantedName) {
            taken.insert(counterName(wanted, form->second));
        }
    }
    return taken;
}

void NameFamilies::insert(Folder& folder, const QString& name)
{
    // The contains check keeps a name that is added after a listing already found it from
    // appearing twice.
    auto add = [&](const QString& family) {
        QStringList& names = folder.members[folded(family)];
        if (!names.contains(name))
            names.append(name);
    };
    add(name);
    if (const std::optional<std::pair<QString, quint64>> form = counterNameParts(name))
        add(form->first);
}

// A folder that cannot be opened or read gives an empty Folder, which `of` then caches like any
// other listing.
NameFamilies::Folder NameFamilies::list(const QString& path) const
{
    Folder folder;
    FileDescriptor opened;
    try {
        opened = root_->openFolder(path, false);
    } catch (...) {
        // Not made yet: the run tells what it puts there.
        return folder;
    }
    // The listing gets a descriptor of its own: closedir closes it.
    const int listed = opened.isOpen() ? ::dup(opened.get()) : -1;
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    // fdopendir failed, so the duplicate still belongs here and is closed by hand; `opened` closes
    // its own descriptor on return.
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return folder;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        // Only a name that survives the decode and encode round trip unchanged is kept.
        const QString name = QFile::decodeName(raw);
        // A name that is not UTF-8 is no name a copy is given; a partial file is no copy.
        if (QFile::encodeName(name) != raw || name.endsWith(VerifiedCopy::partialSuffix))
            continue;
        insert(folder, name);
    }
    ::closedir(dir);
    return folder;
}

QStringList NameFamilies::of(const QString& wanted)
{
    const QString folderPath = VerifiedCopy::parentFolder(wanted);
    const QString name = lastPathComponent(wanted);
    QStringList names;
    {
        std::unique_lock lock(mutex_);
        auto it = folders_.constFind(folderPath);
        if (it == folders_.constEnd()) {
            // Listing outside the lock lets other lines use folders already cached while this
            // folder is read.
            lock.unlock();
            Folder listed = list(folderPath);
            lock.lock();
            // Another line may have listed the same folder meanwhile: its entry is kept and this
            // listing is dropped.
            it = folders_.constFind(folderPath);
            if (it == folders_.constEnd())
                it = folders_.insert(folderPath, std::move(listed));
        }
        // A family with no members gives an empty list.
        names = it->members.value(folded(name));
    }
    // The name itself first, then the counter names by number; any other spelling after them.
    auto rank = [&](const QString& member) -> std::pair<int, quint64> {
        if (folded(member) == folded(name))
            return { 0, 0 };
        const std::optional<std::pair<QString, quint64>> form = counterNameParts(member);
        return { 1, form ? form->second : 0 };
    };
    // Counters sort by number, so counter 2 comes before counter 10; names of equal rank, such as
    // two case spellings of the name itself, fall back to plain string order.
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        const auto ra = rank(a);
        const auto rb = rank(b);
        return ra != rb ? ra < rb : a < b;
    });
    QStringList paths;
    for (const QString& member : std::as_const(names))
        paths << folderPath + u'/' + member;
    return paths;
}

// A folder not listed yet is left alone: its listing, when made, reads the name from disk.
void NameFamilies::added(const QString& path)
{
    const std::lock_guard lock(mutex_);
    const auto it = folders_.find(VerifiedCopy::parentFolder(path));
    if (it != folders_.end())
        insert(*it, lastPathComponent(path));
}

void NameFamilies::removed(const QString& path)
{
    const std::lock_guard lock(mutex_);
    const auto it = folders_.find(VerifiedCopy::parentFolder(path));
    if (it == folders_.end())
        return;
    const QString name = lastPathComponent(path);
    auto drop = [&](const QString& family) {
        const auto members = it->members.find(folded(family));
        // A key whose list becomes empty is erased, so the hash keeps no empty families.
        if (members != it->members.end() && members->removeAll(name) > 0 && members->isEmpty())
            it->members.erase(members);
    };
    drop(name);
    if (const std::optional<std::pair<QString, quint64>> form = counterNameParts(name))
        drop(form->first);
}
