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

void ShotLedger::changed(const QString& shot)
{
    ++generation_;
    if (shot.isEmpty())
        return;
    for (const std::shared_ptr<Wake>& wake : wakes_.take(shot))
        wake->fire();
}

QString ShotLedger::beginCopy(Owner owner, const QString& wanted, const QString& shot, const QSet<QString>& taken)
{
    const std::lock_guard lock(mutex_);
    const QString finalPath = ImportPlanner::reserveDestination(wanted, reserved_, taken);
    copying_.insert(finalPath, Copy { shot, owner, ++begun_ });
    changed();
    return finalPath;
}

bool ShotLedger::mustWaitLocked(const QString& finalPath, const Copy& copy, bool stopped) const
{
    for (auto it = copying_.cbegin(); it != copying_.cend(); ++it) {
        const Copy& other = it.value();
        if (it.key() == finalPath || other.shot != copy.shot)
            continue;
        if (other.publishing)
            return true;
        if (!stopped && !other.ownerGone && other.order < copy.order)
            return true;
    }
    return false;
}

ShotLedger::Looks ShotLedger::looksFor(const QString& finalPath, const QString& shot, const QString& checksum, bool stopped) const
{
    const std::lock_guard lock(mutex_);
    Looks looks;
    looks.generation = generation_;
    const auto copy = copying_.constFind(finalPath);
    if (copy != copying_.constEnd() && mustWaitLocked(finalPath, *copy, stopped)) {
        looks.mustWait = true;
        return looks;
    }
    for (const Archived& other : archived_.value(shot)) {
        if (other.checksum == checksum)
            looks.sameChecksum.append(other);
    }
    return looks;
}

std::optional<ShotLedger::Decision> ShotLedger::decideIfUnchanged(quint64 lookedAt, const QString& finalPath,
                                                                  const std::optional<QString>& sameBytesAt, bool stopped)
{
    const std::lock_guard lock(mutex_);
    if (generation_ != lookedAt)
        return std::nullopt;
    const auto copy = copying_.find(finalPath);
    if (copy == copying_.end())
        return Decision { sameBytesAt ? Verdict::discard : Verdict::publish, sameBytesAt.value_or(QString()) };
    if (mustWaitLocked(finalPath, *copy, stopped))
        return Decision { Verdict::wait };
    if (sameBytesAt) {
        // A second copy would only push the archived copy's record out of the history.
        return Decision { Verdict::discard, *sameBytesAt };
    }
    copy->publishing = true;
    changed();
    return Decision { Verdict::publish };
}

void ShotLedger::listArchived(const QString& shot, const QString& path, const QString& checksum)
{
    QList<Archived>& copies = archived_[shot];
    if (std::none_of(copies.cbegin(), copies.cend(), [&](const Archived& copy) { return copy.path == path; }))
        copies.append({ path, checksum });
}

void ShotLedger::published(const QString& finalPath, const QString& shot, const QString& landed, const QString& checksum)
{
    const std::lock_guard lock(mutex_);
    if (copying_.remove(finalPath) > 0)
        reserved_.remove(finalPath);
    listArchived(shot, landed, checksum);
    changed(shot);
}

void ShotLedger::ended(const QString& finalPath)
{
    const std::lock_guard lock(mutex_);
    const auto copy = copying_.constFind(finalPath);
    if (copy == copying_.constEnd())
        return;
    const QString shot = copy->shot;
    copying_.erase(copy);
    reserved_.remove(finalPath);
    changed(shot);
}

void ShotLedger::abandonedBy(Owner owner)
{
    const std::lock_guard lock(mutex_);
    QSet<QString> shots;
    for (auto it = copying_.begin(); it != copying_.end(); ++it) {
        if (it->owner == owner && !it->ownerGone) {
            it->ownerGone = true;
            shots.insert(it->shot);
        }
    }
    changed();
    for (const QString& shot : std::as_const(shots))
        changed(shot);
}

std::shared_ptr<ShotLedger::Wake> ShotLedger::wakeWhenMoved(const QString& finalPath, bool stopped)
{
    auto wake = std::make_shared<Wake>();
    const std::lock_guard lock(mutex_);
    // Looked at and registered in one step: no end of the copies waited for is missed.
    const auto copy = copying_.constFind(finalPath);
    if (copy == copying_.constEnd() || !mustWaitLocked(finalPath, *copy, stopped))
        wake->fire();
    else
        wakes_[copy->shot].append(wake);
    return wake;
}

void ShotLedger::foundStanding(const QString& shot, const QString& path, const QString& checksum)
{
    const std::lock_guard lock(mutex_);
    changed();
    listArchived(shot, path, checksum);
}

int ShotLedger::waitingCopies() const
{
    const std::lock_guard lock(mutex_);
    int waiting = 0;
    for (const QList<std::shared_ptr<Wake>>& wakes : wakes_)
        waiting += static_cast<int>(std::count_if(wakes.cbegin(), wakes.cend(), [](const auto& wake) { return !wake->hasFired(); }));
    return waiting;
}

bool ShotLedger::invariantsHold() const
{
    const std::lock_guard lock(mutex_);
    QHash<QString, int> publishing;
    for (auto it = copying_.cbegin(); it != copying_.cend(); ++it) {
        if (!reserved_.contains(it.key()))
            return false;
        if (it->publishing && ++publishing[it->shot] > 1)
            return false;
    }
    return true;
}
