#pragma once

#include "models/FileRecord.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <ctime>
#include <mutex>
#include <optional>
#include <sys/types.h>

// One window's account of the shots its engines copy: the destination names claimed by copies
// in flight, which shot each copy is for, the shots archived meanwhile and the copies that wait
// for another card's copy of the same shot. Every engine of a window shares one ledger, so two
// cards never choose the same name and the history keeps one record per shot (a camera writing
// both slots gives two cards with the same shots, imported side by side; three cards, or more).
//
// Why it is safe: the maps are private and change only through the operations below, which keep
// these invariants (checked by invariantsHold()):
//  - every name being copied is reserved; a name stays reserved until its copy is verified or
//    abandoned, so no other card's copy can take it meanwhile;
//  - every waiting copy's awaited name is being copied, for the same shot, and any number of
//    copies may wait for one name: the end of that copy (verified or abandoned) releases all of
//    them, and each is recorded or removed, never left unrecorded;
//  - a copy is settled in one step (settleIfUnchanged()), from what the disk said after
//    looksFor(), and only while the book is at the generation that look saw; otherwise the caller
//    looks again, so no copy is judged by an older look, whatever other runs did meanwhile;
//  - the history never holds a removed copy: a waiting copy is removed only before it was
//    recorded, and a shot is said to be archived at a path only while a copy stands there;
//  - every copy of a shot that stands in the archive (verified, or found standing by a run) is
//    listed as archived, so that another card's file of the shot is compared with it. The key a
//    copy is recorded under is the store's to decide (DatabaseService::upsert), where every
//    engine's and every process's records meet.
// A book only, shared by engines whose runs work on threads of their own: every operation takes
// the book's lock, and none looks at a disk (whether a copy still stands is seen by the caller on
// a worker and handed in, and the copies to remove are handed out).
class ShotLedger {
public:
    // The engine that began a copy; an engine that goes away abandons its copies in flight.
    using Owner = const void*;

    // A shot's verified copy archived by an engine of this window during the imports running.
    struct Archived {
        QString path;
        QString checksum;
    };

    // The file as it was verified: a file put under its name since is someone else's. Seen by
    // the caller, on a worker; no inode when nothing stood there.
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        timespec changed {};
        timespec modified {};
        qint64 size = -1;
        // Whether `now` is this file, whatever happened to it since.
        bool isSameFile(const FileIdentity& now) const { return inode != 0 && now.device == device && now.inode == inode; }
        // Whether `now` (what stands at the name now) is still this file with the bytes it had:
        // unchanged, or changed in its status only (a disk that drops the partial name's link
        // once the file is closed, a link or an attribute added) with its size and modification
        // time as they were.
        bool holdsTheSameBytes(const FileIdentity& now) const
        {
            return isSameFile(now) && now.size == size && now.modified.tv_sec == modified.tv_sec
                && now.modified.tv_nsec == modified.tv_nsec;
        }
    };

    // A shot's copy verified under a counter name while another engine's copy of the same shot
    // was still in flight under the plain name. It waits unrecorded: when the plain-named copy
    // is verified with the same bytes, that one is kept and recorded and this one removed;
    // otherwise this one is recorded.
    struct Parked {
        FileRecord record;
        QString awaitedPath;
        FileIdentity identity;
    };

    // What becomes of a verified copy.
    enum class Verdict {
        // Recorded as this card's copy of the shot.
        keep,
        // Kept unrecorded until the copy in flight under the wanted name ends.
        park,
        // Another card's copy of the same bytes is archived: this one goes, unrecorded.
        removeOwn,
        // Recorded; the waiting copies of the same bytes go, unrecorded.
        removeParked,
        // The copy failed.
        failed,
    };

    // What the disk must be asked before a copy's end is settled.
    struct Looks {
        // The copies that wait for this one: does each still stand as it was verified?
        QList<Parked> waiting;
        // Copies of the shot archived with this copy's checksum: does one still hold its bytes?
        QList<Archived> sameChecksum;
        // The book's generation when it was looked at.
        quint64 generation = 0;
    };
    // What the disk said, seen on a worker.
    struct Seen {
        // Paths of the waiting copies that still stand as they were verified.
        QSet<QString> standing;
        // A copy of `sameChecksum` that holds this copy's bytes.
        std::optional<QString> sameBytesAt;
        // What stands at the verified copy's own name.
        FileIdentity own;
    };
    struct Settled {
        Verdict verdict = Verdict::keep;
        // removeOwn: the copy that holds these bytes.
        QString heldAt {};
        // Waiting copies to record now.
        QList<Parked> toRecord {};
        // Waiting copies of this copy's bytes, to remove (they were never recorded).
        QList<Parked> toRemove {};
    };

    static QString shotKey(const QString& projectId, const QString& dedupKey) { return projectId + u'|' + dedupKey; }
    static QString shotKey(const FileRecord& record) { return shotKey(record.projectId, record.dedupKey); }

    // Imports running in the window; when none is, the history holds every shot archived.
    void importStarted()
    {
        const std::lock_guard lock(mutex_);
        ++runningImports_;
    }
    void importEnded();

    // Claims the wanted name, or its first free counter name, for a copy of the shot. `taken`
    // is the disk's answer (ImportPlanner::takenNames), asked on a worker: the book never
    // looks at a disk.
    QString beginCopy(Owner owner, const QString& wanted, const QString& shot, const QSet<QString>& taken);

    // What to look at before the copy reserved at `finalPath` (verified with `checksum`, or failed)
    // is settled. It stands at `landed`: a copy found at its reserved name when it was renamed
    // (another card's, archived since the name was chosen) is one to compare it with.
    Looks looksFor(const QString& finalPath, const QString& landed, const QString& shot, const std::optional<QString>& checksum) const;
    // Settles the end of the copy at `finalPath` in one step, from what the disk said since the
    // book last changed. `verified` holds its record when it passed; `landed` is where the file
    // went (another writer may have taken the reserved name meanwhile).
    Settled settle(const QString& finalPath, const QString& shot, const std::optional<FileRecord>& verified, const QString& landed,
                   const QString& wanted, const Seen& seen);
    // settle(), when the book is still at the generation `lookedAt` (Looks::generation); none
    // when it changed since, and the caller looks again.
    std::optional<Settled> settleIfUnchanged(quint64 lookedAt, const QString& finalPath, const QString& shot,
                                             const std::optional<FileRecord>& verified, const QString& landed, const QString& wanted,
                                             const Seen& seen);

    // The copy's write failed: its name is free again. Returns the copies that waited for it;
    // the caller sees which still stand and hands them to release().
    QList<Parked> abandoned(const QString& finalPath);
    // The engine goes away: its copies in flight end here (their names stay reserved, their
    // partial files may still be written). Returns the waiting copies, as abandoned() does.
    QList<Parked> abandonedBy(Owner owner);
    // Released waiting copies: those standing are returned to be recorded, the others archive
    // their shot no longer.
    QList<Parked> release(const QList<Parked>& released, const QSet<QString>& standing);

    // A copy of the shot found standing in the archive by a run (left unrecorded by an import that
    // ended before it could record it), with its checksum: recorded by that run, and compared
    // with every other card's file of the shot meanwhile.
    void foundStanding(const QString& shot, const QString& path, const QString& checksum);

    // A copy the verdict said to remove is gone: until then its name stays in use, so that no
    // copy takes it for a standing copy of its own shot.
    void removed(const QString& path);
    // Claims a copy left by an ended import for removal, as a verdict would: false when an engine
    // of the window uses the name (in flight, waiting, released, being removed, or archived
    // during the imports running). Until removed(), the name stays in use.
    bool claimForRemoval(const QString& path);

    // Names a standing copy must not be taken from: copies in flight, copies that wait, copies
    // released and not yet recorded, and copies being removed.
    QSet<QString> namesInUse() const;
    QSet<QString> reservedNames() const
    {
        const std::lock_guard lock(mutex_);
        return reserved_;
    }
    // Where engines of the window archived the shot. The book only: whether a copy still holds
    // the bytes is for the caller to see, on a worker.
    QList<Archived> archived(const QString& shot) const
    {
        const std::lock_guard lock(mutex_);
        return archived_.value(shot);
    }

    // Nothing in flight, waiting, released or being removed.
    bool isSettled() const
    {
        const std::lock_guard lock(mutex_);
        return copying_.isEmpty() && parked_.isEmpty() && releasing_.isEmpty() && removing_.isEmpty();
    }
    bool invariantsHold() const;

private:
    struct Copy {
        QString shot;
        Owner owner = nullptr;
    };
    Settled settleLocked(const QString& finalPath, const QString& shot, const std::optional<FileRecord>& verified, const QString& landed,
                         const QString& wanted, const Seen& seen);
    // Takes out the waiting copies of the copy at `finalPath`, which ended.
    QList<Parked> takeWaitingFor(const QString& finalPath);
    // Lists the copy as an archived copy of its shot.
    void listArchived(const QString& shot, const QString& path, const QString& checksum);
    void forget(const QString& shot, const QString& path);
    void changed() { ++generation_; }

    mutable std::mutex mutex_;
    QSet<QString> reserved_;
    QHash<QString, Copy> copying_;
    // By shot: every copy archived during the imports running.
    QHash<QString, QList<Archived>> archived_;
    // By the waiting copy's path, in the order of their names.
    QMap<QString, Parked> parked_;
    QSet<QString> releasing_;
    QSet<QString> removing_;
    int runningImports_ = 0;
    quint64 generation_ = 0;
};
