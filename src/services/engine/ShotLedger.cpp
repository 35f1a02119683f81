#include "ShotLedger.h"

#include "services/planning/ImportPlanner.h"

void ShotLedger::importEnded()
{
    if (--runningImports_ <= 0) {
        runningImports_ = 0;
        archived_.clear();
    }
}

QString ShotLedger::beginCopy(Owner owner, const QString& wanted, const QString& shot, const QSet<QString>& taken)
{
    const QString finalPath = ImportPlanner::reserveDestination(wanted, reserved_, taken);
    copying_.insert(finalPath, Copy { shot, owner });
    return finalPath;
}

QList<ShotLedger::Parked> ShotLedger::releaseWaitingFor(const QString& finalPath)
{
    copying_.remove(finalPath);
    QList<Parked> toRecord;
    for (auto it = parked_.begin(); it != parked_.end();) {
        if (it->awaitedPath != finalPath) {
            ++it;
            continue;
        }
        toRecord.append(*it);
        it = parked_.erase(it);
    }
    return toRecord;
}

QList<ShotLedger::Parked> ShotLedger::abandoned(const QString& finalPath)
{
    reserved_.remove(finalPath);
    return releaseWaitingFor(finalPath);
}

QList<ShotLedger::Parked> ShotLedger::abandonedBy(Owner owner)
{
    QList<Parked> toRecord;
    QStringList own;
    for (auto it = copying_.cbegin(); it != copying_.cend(); ++it) {
        if (it->owner == owner)
            own.append(it.key());
    }
    for (const QString& path : std::as_const(own))
        toRecord += releaseWaitingFor(path);
    return toRecord;
}

std::optional<ShotLedger::Parked> ShotLedger::waitingFor(const QString& finalPath, const QString& shot) const
{
    const auto waiting = parked_.constFind(shot);
    if (waiting == parked_.constEnd() || waiting->awaitedPath != finalPath)
        return std::nullopt;
    return *waiting;
}

ShotLedger::Verified ShotLedger::verified(const QString& finalPath, const QString& shot, const std::optional<FileRecord>& verified,
                                          const QString& landed, bool waitingStands)
{
    reserved_.remove(finalPath);
    copying_.remove(finalPath);
    Verified result;
    if (const auto waiting = parked_.constFind(shot); waiting != parked_.constEnd() && waiting->awaitedPath == finalPath) {
        result.parked = *waiting;
        parked_.erase(waiting);
    }
    if (result.parked && !waitingStands) {
        // Removed or replaced since it was verified: the shot is archived there no longer.
        forget(*result.parked);
        result.parked.reset();
    }
    if (!verified)
        return result;
    if (result.parked && result.parked->record.checksum == verified->checksum) {
        // Another card's copy of the same bytes was verified first, under a counter name, and
        // waited for this one: the shot keeps its plain name, and the waiting copy goes.
        archived_.insert(shot, { landed, verified->checksum.value_or(QString()) });
        if (result.parked->record.destinationPath)
            removing_.insert(*result.parked->record.destinationPath);
        result.verdict = Verdict::removeParked;
        return result;
    }
    const Archived other = archived_.value(shot);
    if (!other.path.isEmpty() && other.path != landed && verified->checksum && *verified->checksum == other.checksum)
        result.compareWith = other;
    else if (!other.path.isEmpty() && other.path != landed && !(result.parked && result.parked->record.destinationPath == other.path))
        result.otherBytesArchived = true;
    return result;
}

ShotLedger::Verdict ShotLedger::settle(const FileRecord& verified, const QString& landed, const QString& wanted, bool sameBytesArchived,
                                       const FileIdentity& identity)
{
    // A second copy would only push the archived copy's record out of the history.
    if (sameBytesArchived) {
        removing_.insert(landed);
        return Verdict::removeOwn;
    }
    const QString shot = shotKey(verified);
    archived_.insert(shot, { landed, verified.checksum.value_or(QString()) });
    const auto plain = copying_.constFind(wanted);
    if (landed != wanted && plain != copying_.constEnd() && plain->shot == shot) {
        // Another engine's copy of the same shot is still in flight under the plain name.
        parked_.insert(shot, Parked { verified, wanted, identity });
        return Verdict::park;
    }
    return Verdict::keep;
}

void ShotLedger::forget(const Parked& parked)
{
    const QString shot = shotKey(parked.record);
    if (const auto it = archived_.constFind(shot); it != archived_.constEnd() && it->path == parked.record.destinationPath)
        archived_.erase(it);
}

QSet<QString> ShotLedger::namesInUse() const
{
    // A copy that waits unrecorded may still be removed: it is no card's archived copy yet.
    QSet<QString> names = reserved_ + removing_;
    for (const Parked& parked : parked_) {
        if (parked.record.destinationPath)
            names.insert(*parked.record.destinationPath);
    }
    return names;
}

std::optional<ShotLedger::Archived> ShotLedger::archived(const QString& shot) const
{
    const auto it = archived_.constFind(shot);
    if (it == archived_.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> ShotLedger::archivedElsewhere(const QString& shot, const QString& ownPath) const
{
    const auto other = archived_.constFind(shot);
    if (other == archived_.constEnd() || other->path == ownPath)
        return std::nullopt;
    return other->path;
}

bool ShotLedger::invariantsHold() const
{
    for (auto it = copying_.cbegin(); it != copying_.cend(); ++it) {
        if (!reserved_.contains(it.key()))
            return false;
    }
    for (auto it = parked_.cbegin(); it != parked_.cend(); ++it) {
        const auto awaited = copying_.constFind(it->awaitedPath);
        if (awaited == copying_.constEnd() || awaited->shot != it.key())
            return false;
    }
    return true;
}
