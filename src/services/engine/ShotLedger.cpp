/*
 * Coordinates the copies of one shot across imports. Copies of a shot take turns through a mutex
 * per shot, held as a Turn, and copies to one backup target take turns through a BackupClaim woken
 * by a condition variable. Each copy in flight holds a reserved destination name. When it is
 * verified, decide either discards it because the same bytes already stand archived, or publishes
 * it under the best name of its family. Expected order: beginCopy, looksFor, decide with its
 * `seen`, then published or ended. Everything is guarded by mutex_, and archived_ is cleared only
 * when no import runs and no copy is in flight.
 */
#include "ShotLedger.h"

#include "services/planning/ImportPlanner.h"
#include "utilities/FileHelpers.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Where a name stands among its family's: the family's own name first, then its counter names.
quint64 rankIn(const QString& family, const QString& name)
{
    // The family's own name ranks 0. A counter name ranks by its counter. Anything else ranks max,
    // so nameToPublish, which needs a rank below max, never chooses it.
    if (name == family)
        return 0;
    const std::optional<std::pair<QString, quint64>> parts = counterNameParts(lastPathComponent(name));
    // The counter name rebuilt from the family must equal the whole name, so a counter name of
    // another family ranks max.
    if (parts && counterName(family, parts->second) == name)
        return parts->second;
    return std::numeric_limits<quint64>::max();
}

} // namespace

// held_ locks the shot's mutex while the Turn is built, so the constructor blocks until the shot's
// previous Turn is destroyed.
ShotLedger::Turn::Turn(ShotLedger& ledger, QString shot, std::shared_ptr<std::mutex> mutex)
    : ledger_(&ledger)
    , shot_(std::move(shot))
    , mutex_(std::move(mutex))
    , held_(*mutex_)
{
}

ShotLedger::Turn::~Turn()
{
    // A Turn whose mutex_ is null releases nothing.
    if (!mutex_)
        return;
    held_.unlock();
    // Dropping this reference before leaveTurn lets use_count reach 1 when no other copy holds or
    // awaits the turn. Otherwise the map entry would never be erased.
    mutex_.reset();
    ledger_->leaveTurn(shot_);
}

ShotLedger::Turn ShotLedger::turnOf(const QString& shot)
{
    std::shared_ptr<std::mutex> turn;
    {
        const std::lock_guard lock(mutex_);
        std::shared_ptr<std::mutex>& kept = turns_[shot];
        if (!kept)
            kept = std::make_shared<std::mutex>();
        turn = kept;
    }
    // mutex_ is released before the Turn waits for the shot, so a long wait never blocks the
    // ledger.
    return Turn(*this, shot, std::move(turn));
}

void ShotLedger::leaveTurn(const QString& shot)
{
    const std::lock_guard lock(mutex_);
    // Kept while another copy holds or awaits it.
    const auto turn = turns_.constFind(shot);
    // use_count is read under mutex_, the same lock turnOf takes copies under, so no copy can
    // appear between the check and the erase.
    if (turn != turns_.constEnd() && turn->use_count() == 1)
        turns_.erase(turn);
}

ShotLedger::BackupClaim::BackupClaim(ShotLedger& ledger, QString target, QStringList landedBefore)
    : ledger_(&ledger)
    , target_(std::move(target))
    , landedBefore_(std::move(landedBefore))
{
}

// The moved-from claim loses its ledger, so its destructor releases nothing.
ShotLedger::BackupClaim::BackupClaim(BackupClaim&& other) noexcept
    : ledger_(std::exchange(other.ledger_, nullptr))
    , target_(std::move(other.target_))
    , landedBefore_(std::move(other.landedBefore_))
    , standsAt_(std::move(other.standsAt_))
{
}

ShotLedger::BackupClaim::~BackupClaim()
{
    if (ledger_)
        ledger_->releaseBackup(target_, standsAt_);
}

std::optional<ShotLedger::BackupClaim> ShotLedger::claimBackup(const QString& target, std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    if (backups_.value(target).held) {
        // The waiting count keeps the entry, and its landed list, alive through the release this
        // waiter is waiting for.
        ++backups_[target].waiting;
        const bool freed = backupFreed_.wait(lock, stop, [&] { return !backups_.value(target).held; });
        BackupCopy& copy = backups_[target];
        --copy.waiting;
        // Woken by `stop` rather than a release. The entry is dropped only if nobody holds or
        // waits for it any more.
        if (!freed) {
            if (!copy.held && copy.waiting == 0)
                backups_.remove(target);
            return std::nullopt;
        }
    }
    BackupCopy& copy = backups_[target];
    copy.held = true;
    // The claim carries the names where earlier holders' copies landed.
    return BackupClaim(*this, target, copy.landed);
}

void ShotLedger::releaseBackup(const QString& target, const std::optional<QString>& standsAt)
{
    {
        const std::lock_guard lock(mutex_);
        const auto copy = backups_.find(target);
        if (copy == backups_.end())
            return;
        copy->held = false;
        // With no waiter, the entry and its landed list are forgotten. A landed name is passed on
        // only to waiters.
        if (copy->waiting == 0) {
            backups_.erase(copy);
        } else if (standsAt && !copy->landed.contains(*standsAt)) {
            copy->landed.append(*standsAt);
        }
    }
    // Every waiter rechecks the predicate. The first to take the lock claims the target and the
    // others wait again.
    backupFreed_.notify_all();
}

void ShotLedger::importEnded()
{
    const std::lock_guard lock(mutex_);
    // Clamped at zero, so an extra call never makes the count negative.
    runningImports_ = std::max(runningImports_ - 1, 0);
    forgetWhenIdle();
}

void ShotLedger::forgetWhenIdle()
{
    // A copy still in flight (its engine's closing gave up waiting for it) is compared with the
    // shot's copies when it is verified, however late.
    if (runningImports_ == 0 && copying_.isEmpty())
        archived_.clear();
}

QString ShotLedger::beginCopy(const QString& wanted, const QString& shot, const QSet<QString>& taken)
{
    const std::lock_guard lock(mutex_);
    const QString reserved = ImportPlanner::reserveDestination(wanted, reserved_, taken);
    // The copy is keyed by its reserved name, with the wanted name as its family.
    copying_.insert(reserved, Copy { shot, wanted });
    return reserved;
}

ShotLedger::Looks ShotLedger::looksFor(const QString& shot, const QString& checksum) const
{
    const std::lock_guard lock(mutex_);
    Looks looks;
    const QList<Archived> copies = archived_.value(shot);
    // `seen` counts every archived copy of the shot. decide compares it later to tell whether the
    // list changed meanwhile.
    looks.seen = copies.size();
    for (const Archived& other : copies) {
        if (other.checksum == checksum)
            looks.sameChecksum.append(other);
    }
    return looks;
}

QString ShotLedger::nameToPublish(const QString& reserved, Copy& copy)
{
    QString chosen;
    quint64 best = std::numeric_limits<quint64>::max();
    const auto consider = [&](const QString& name) {
        const quint64 rank = rankIn(copy.family, name);
        if (rank < best) {
            best = rank;
            chosen = name;
        }
    };
    for (auto it = copying_.cbegin(); it != copying_.cend(); ++it) {
        // The copy's own entry is among these, so its own reserved name is always a candidate.
        if (it->shot == copy.shot && it->family == copy.family && !it->handedOver)
            consider(it.key());
    }
    for (const QString& name : freed_.value(copy.shot)) {
        const QString folded = name.toCaseFolded();
        // A freed name is offered only if no reservation holds it under case folding.
        if (std::none_of(reserved_.cbegin(), reserved_.cend(), [&](const QString& taken) { return taken.toCaseFolded() == folded; }))
            consider(name);
    }
    if (chosen.isEmpty()) {
        // Its own name went to another copy of the shot, which stands there now: the copy passes
        // to the next free name when it is named.
        return reserved;
    }
    if (chosen != reserved && copying_.contains(chosen))
        copying_[chosen].handedOver = true;
    return chosen;
}

std::optional<ShotLedger::Decision> ShotLedger::decide(const QString& reserved, qsizetype seen, const std::optional<QString>& sameBytesAt)
{
    const std::lock_guard lock(mutex_);
    const auto copy = copying_.find(reserved);
    // The shot gained an archived copy since looksFor: there is no verdict, and the caller has to
    // look again.
    if (copy != copying_.end() && archived_.value(copy->shot).size() != seen)
        return std::nullopt;
    // A second copy would only push the archived copy's record out of the history.
    if (sameBytesAt)
        return Decision { Verdict::discard, *sameBytesAt };
    // A copy the ledger does not track is published under its reserved name unchanged.
    if (copy == copying_.end())
        return Decision { Verdict::publish, reserved };
    return Decision { Verdict::publish, nameToPublish(reserved, *copy) };
}

void ShotLedger::listArchived(const QString& shot, const QString& path, const QString& checksum)
{
    QList<Archived>& copies = archived_[shot];
    // The caller holds mutex_. A path is listed once, with the first checksum given.
    if (std::none_of(copies.cbegin(), copies.cend(), [&](const Archived& copy) { return copy.path == path; }))
        copies.append({ path, checksum });
}

void ShotLedger::published(const QString& reserved, const QString& landed, const QString& checksum)
{
    const std::lock_guard lock(mutex_);
    const auto copy = copying_.constFind(reserved);
    if (copy == copying_.constEnd())
        return;
    listArchived(copy->shot, landed, checksum);
    // The reserved name is free again only if the copy landed elsewhere.
    release(reserved, landed != reserved);
}

void ShotLedger::ended(const QString& reserved)
{
    const std::lock_guard lock(mutex_);
    if (copying_.contains(reserved))
        release(reserved, true);
}

void ShotLedger::release(const QString& reserved, bool nameFree)
{
    const Copy copy = copying_.take(reserved);
    reserved_.remove(reserved);
    // Freed names matter only while another copy of the shot is in flight, so they are dropped
    // with the last copy.
    const bool shotInFlight = std::any_of(copying_.cbegin(), copying_.cend(), [&](const Copy& other) { return other.shot == copy.shot; });
    if (!shotInFlight)
        freed_.remove(copy.shot);
    else if (nameFree && !copy.handedOver)
        freed_[copy.shot].insert(reserved);
    // The release may leave the ledger idle, which clears archived_.
    forgetWhenIdle();
}

void ShotLedger::foundStanding(const QString& shot, const QString& path, const QString& checksum)
{
    const std::lock_guard lock(mutex_);
    listArchived(shot, path, checksum);
}

bool ShotLedger::invariantsHold() const
{
    const std::lock_guard lock(mutex_);
    for (auto it = copying_.cbegin(); it != copying_.cend(); ++it) {
        if (!reserved_.contains(it.key()))
            return false;
    }
    // Every in-flight key is reserved, and the equal sizes then make the two sets identical.
    return reserved_.size() == copying_.size();
}
