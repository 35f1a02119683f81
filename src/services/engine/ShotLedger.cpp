#include "ShotLedger.h"

#include "services/planning/ImportPlanner.h"

void ShotLedger::importEnded()
{
    const std::lock_guard lock(mutex_);
    if (--runningImports_ <= 0) {
        runningImports_ = 0;
        archived_.clear();
        changed();
    }
}

QString ShotLedger::beginCopy(Owner owner, const QString& wanted, const QString& shot, const QSet<QString>& taken)
{
    const std::lock_guard lock(mutex_);
    const QString finalPath = ImportPlanner::reserveDestination(wanted, reserved_, taken);
    copying_.insert(finalPath, Copy { shot, owner });
    changed();
    return finalPath;
}

QList<ShotLedger::Parked> ShotLedger::takeWaitingFor(const QString& finalPath)
{
    copying_.remove(finalPath);
    QList<Parked> waiting;
    for (auto it = parked_.begin(); it != parked_.end();) {
        if (it->awaitedPath != finalPath) {
            ++it;
            continue;
        }
        waiting.append(*it);
        it = parked_.erase(it);
    }
    return waiting;
}

ShotLedger::Looks ShotLedger::looksFor(const QString& finalPath, const QString& landed, const QString& shot,
                                       const std::optional<QString>& checksum) const
{
    const std::lock_guard lock(mutex_);
    Looks looks;
    looks.generation = generation_;
    QSet<QString> waitingPaths;
    for (const Parked& parked : parked_) {
        if (parked.awaitedPath == finalPath) {
            looks.waiting.append(parked);
            waitingPaths.insert(*parked.record.destinationPath);
        }
    }
    if (checksum) {
        for (const Archived& other : archived_.value(shot)) {
            if (other.checksum == *checksum && other.path != landed && !waitingPaths.contains(other.path))
                looks.sameChecksum.append(other);
        }
    }
    return looks;
}

void ShotLedger::listArchived(const QString& shot, const QString& path, const QString& checksum)
{
    QList<Archived>& copies = archived_[shot];
    if (std::none_of(copies.cbegin(), copies.cend(), [&](const Archived& copy) { return copy.path == path; }))
        copies.append({ path, checksum });
}

void ShotLedger::foundStanding(const QString& shot, const QString& path, const QString& checksum)
{
    const std::lock_guard lock(mutex_);
    changed();
    listArchived(shot, path, checksum);
}

void ShotLedger::forget(const QString& shot, const QString& path)
{
    const auto it = archived_.find(shot);
    if (it == archived_.end())
        return;
    it->removeIf([&](const Archived& copy) { return copy.path == path; });
    if (it->isEmpty())
        archived_.erase(it);
}

ShotLedger::Settled ShotLedger::settle(const QString& finalPath, const QString& shot, const std::optional<FileRecord>& verified,
                                       const QString& landed, const QString& wanted, const Seen& seen)
{
    const std::lock_guard lock(mutex_);
    return settleLocked(finalPath, shot, verified, landed, wanted, seen);
}

std::optional<ShotLedger::Settled> ShotLedger::settleIfUnchanged(quint64 lookedAt, const QString& finalPath, const QString& shot,
                                                                 const std::optional<FileRecord>& verified, const QString& landed,
                                                                 const QString& wanted, const Seen& seen)
{
    const std::lock_guard lock(mutex_);
    if (generation_ != lookedAt)
        return std::nullopt;
    return settleLocked(finalPath, shot, verified, landed, wanted, seen);
}

ShotLedger::Settled ShotLedger::settleLocked(const QString& finalPath, const QString& shot, const std::optional<FileRecord>& verified,
                                             const QString& landed, const QString& wanted, const Seen& seen)
{
    changed();
    reserved_.remove(finalPath);
    Settled result;
    QList<Parked> others;
    for (const Parked& parked : takeWaitingFor(finalPath)) {
        const QString& path = *parked.record.destinationPath;
        if (!seen.standing.contains(path)) {
            // Removed or replaced since it was verified: the shot is archived there no longer.
            forget(shotKey(parked.record), path);
        } else if (verified && parked.record.checksum == verified->checksum) {
            // Another card's copy of the same bytes was verified first, under a counter name, and
            // waited for this one: the shot keeps its plain name, and the waiting copy goes.
            forget(shotKey(parked.record), path);
            removing_.insert(path);
            result.toRemove.append(parked);
        } else {
            others.append(parked);
        }
    }
    auto recordOthers = [&] {
        for (const Parked& parked : std::as_const(others)) {
            listArchived(shotKey(parked.record), *parked.record.destinationPath, parked.record.checksum.value_or(QString()));
            result.toRecord.append(parked);
        }
    };
    if (!verified) {
        result.verdict = Verdict::failed;
        recordOthers();
        return result;
    }
    if (!result.toRemove.isEmpty()) {
        result.verdict = Verdict::removeParked;
        listArchived(shot, landed, verified->checksum.value_or(QString()));
        recordOthers();
        return result;
    }
    if (seen.sameBytesAt) {
        // A second copy would only push the archived copy's record out of the history.
        result.verdict = Verdict::removeOwn;
        result.heldAt = *seen.sameBytesAt;
        removing_.insert(landed);
        recordOthers();
        return result;
    }
    const auto plain = copying_.constFind(wanted);
    if (landed != wanted && plain != copying_.constEnd() && plain->shot == shot) {
        // Another engine's copy of the same shot is still in flight under the plain name. Listed
        // as archived meanwhile, so that a third card's copy of these bytes goes.
        archived_[shot].append({ landed, verified->checksum.value_or(QString()) });
        parked_.insert(landed, Parked { *verified, wanted, seen.own });
        result.verdict = Verdict::park;
        recordOthers();
        return result;
    }
    result.verdict = Verdict::keep;
    listArchived(shot, landed, verified->checksum.value_or(QString()));
    recordOthers();
    return result;
}

QList<ShotLedger::Parked> ShotLedger::abandoned(const QString& finalPath)
{
    const std::lock_guard lock(mutex_);
    changed();
    reserved_.remove(finalPath);
    const QList<Parked> waiting = takeWaitingFor(finalPath);
    for (const Parked& parked : waiting)
        releasing_.insert(*parked.record.destinationPath);
    return waiting;
}

QList<ShotLedger::Parked> ShotLedger::abandonedBy(Owner owner)
{
    const std::lock_guard lock(mutex_);
    changed();
    QStringList own;
    for (auto it = copying_.cbegin(); it != copying_.cend(); ++it) {
        if (it->owner == owner)
            own.append(it.key());
    }
    QList<Parked> waiting;
    for (const QString& path : std::as_const(own))
        waiting += takeWaitingFor(path);
    for (const Parked& parked : std::as_const(waiting))
        releasing_.insert(*parked.record.destinationPath);
    return waiting;
}

QList<ShotLedger::Parked> ShotLedger::release(const QList<Parked>& released, const QSet<QString>& standing)
{
    const std::lock_guard lock(mutex_);
    changed();
    QList<Parked> toRecord;
    for (const Parked& parked : released) {
        const QString path = *parked.record.destinationPath;
        releasing_.remove(path);
        if (!standing.contains(path)) {
            forget(shotKey(parked.record), path);
            continue;
        }
        listArchived(shotKey(parked.record), path, parked.record.checksum.value_or(QString()));
        toRecord.append(parked);
    }
    return toRecord;
}

void ShotLedger::removed(const QString& path)
{
    const std::lock_guard lock(mutex_);
    changed();
    removing_.remove(path);
}

bool ShotLedger::claimForRemoval(const QString& path)
{
    const std::lock_guard lock(mutex_);
    if (reserved_.contains(path) || parked_.contains(path) || releasing_.contains(path) || removing_.contains(path))
        return false;
    for (const QList<Archived>& copies : std::as_const(archived_)) {
        if (std::any_of(copies.cbegin(), copies.cend(), [&](const Archived& copy) { return copy.path == path; }))
            return false;
    }
    changed();
    removing_.insert(path);
    return true;
}

QSet<QString> ShotLedger::namesInUse() const
{
    const std::lock_guard lock(mutex_);
    // A copy that waits unrecorded may still be removed: it is no card's archived copy yet.
    QSet<QString> names = reserved_ + removing_ + releasing_;
    for (auto it = parked_.cbegin(); it != parked_.cend(); ++it)
        names.insert(it.key());
    return names;
}

bool ShotLedger::invariantsHold() const
{
    const std::lock_guard lock(mutex_);
    for (auto it = copying_.cbegin(); it != copying_.cend(); ++it) {
        if (!reserved_.contains(it.key()))
            return false;
    }
    for (auto it = parked_.cbegin(); it != parked_.cend(); ++it) {
        const auto awaited = copying_.constFind(it->awaitedPath);
        if (awaited == copying_.constEnd() || awaited->shot != shotKey(it->record) || releasing_.contains(it.key()))
            return false;
    }
    return true;
}
