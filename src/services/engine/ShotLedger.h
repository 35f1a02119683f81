#pragma once

#include "AsyncSupport.h"

#include "models/FileRecord.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// One window's account of the shots its engines copy: the destination names claimed by copies
// in flight, which shot each copy is for, and the shots archived meanwhile. Every engine of a
// window shares one ledger, so two cards never choose the same name and the archive keeps one
// copy per shot (a camera writing both slots gives two cards with the same shots, imported side
// by side; three cards, or more).
//
// Why it is safe: a verified copy is decided before it gets its name, while it is still its
// partial file, which is this program's own (locked while it is written and until it is named or
// removed). A copy of a shot whose earlier copy is still in flight in another engine waits as
// that partial file; once the shot is settled the copy is published, or discarded when another
// copy of the shot holds its bytes. So nothing published is ever removed again, and a process
// that dies leaves only partial names behind. The maps are private and change only through the
// operations below, which keep these invariants (checked by invariantsHold()):
//  - every name being copied is reserved until its copy is published or ended, so no other
//    card's copy can take it meanwhile;
//  - one copy of a shot is published at a time, and a copy is decided only after every copy of
//    its shot that began before it ended, unless its run stopped (then it waits only for a copy
//    being published): no two copies of one shot are judged against the same archive;
//  - a copy is decided in one step (decideIfUnchanged()), from what the disk said after
//    looksFor(), and only while the book is at the generation that look saw; otherwise the caller
//    looks again, so no copy is judged by an older look, whatever other runs did meanwhile;
//  - every copy of a shot that stands in the archive (published, or found standing by a run) is
//    listed as archived, so that another card's file of the shot is compared with it. The key a
//    copy is recorded under is the store's to decide (DatabaseService::upsert), where every
//    engine's and every process's records meet.
// A book only, shared by engines whose runs work on threads of their own: every operation takes
// the book's lock, and none looks at a disk (what the disk holds is seen by the caller on a
// worker and handed in).
class ShotLedger {
public:
    // The engine that began a copy; an engine that goes away stops its copies from holding others.
    using Owner = const void*;

    // A shot's copy archived by an engine of this window during the imports running.
    struct Archived {
        QString path;
        QString checksum;
    };

    // What becomes of a verified copy, still under its partial name.
    enum class Verdict {
        // Given its name and recorded as this card's copy of the shot.
        publish,
        // Another copy of the shot holds its bytes: the partial file goes, and the card's file
        // counts as archived there.
        discard,
        // Another copy of the shot is still to end: the copy waits as its partial file.
        wait,
    };

    // What the disk must be asked before a verified copy is decided.
    struct Looks {
        // Copies of the shot archived with this copy's checksum: does one hold its bytes?
        QList<Archived> sameChecksum;
        // The book's generation when it was looked at.
        quint64 generation = 0;
        // The copy must wait: nothing to look at yet.
        bool mustWait = false;
    };
    struct Decision {
        Verdict verdict = Verdict::publish;
        // discard: the copy that holds these bytes.
        QString heldAt {};
    };

    // Woken once, when a copy of the shot it watches ends or is published, or by whoever holds
    // it (a run that stops). Awaited on the waiting run's thread.
    class Wake {
    public:
        void fire()
        {
            if (!fired_.exchange(true))
                handover_.settle([] { return true; });
        }
        Detached<bool> handle() const { return handover_.handle(); }
        bool hasFired() const { return fired_.load(); }

    private:
        std::atomic<bool> fired_ { false };
        Handover<bool> handover_;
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

    // What to look at before the verified copy reserved at `finalPath` (verified with `checksum`)
    // is decided. A copy whose run stopped (`stopped`) waits only for a copy being published.
    Looks looksFor(const QString& finalPath, const QString& shot, const QString& checksum, bool stopped) const;
    // Decides the copy at `finalPath` in one step, when the book is still at the generation
    // `lookedAt` (Looks::generation); none when it changed since, and the caller looks again.
    // `sameBytesAt` is a copy of `sameChecksum` that the disk showed to hold its bytes. A copy to
    // publish is marked as being published until published() or ended().
    std::optional<Decision> decideIfUnchanged(quint64 lookedAt, const QString& finalPath, const std::optional<QString>& sameBytesAt,
                                              bool stopped);
    // The copy at `finalPath` got its name: it landed at `landed` (another writer may have taken
    // the reserved name meanwhile) and is listed as the shot's archived copy.
    void published(const QString& finalPath, const QString& shot, const QString& landed, const QString& checksum);
    // The copy at `finalPath` ended without a name (its write or verification failed, it was
    // discarded, or its name could not be given): the name is free again.
    void ended(const QString& finalPath);
    // The engine goes away: its copies still in flight hold no other copy back from now on (their
    // partial files may still be verified, and are then decided as any other).
    void abandonedBy(Owner owner);
    // Woken when the copies that the waiting copy at `finalPath` waits for may have moved on: at
    // once when it need not wait now.
    std::shared_ptr<Wake> wakeWhenMoved(const QString& finalPath, bool stopped);

    // A copy of the shot found standing in the archive by a run (left unrecorded by an import that
    // ended before it could record it), with its checksum: recorded by that run, and compared
    // with every other card's file of the shot meanwhile.
    void foundStanding(const QString& shot, const QString& path, const QString& checksum);

    // Names a standing copy must not be taken from: the copies in flight.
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

    // The copies waiting for another copy of their shot now.
    int waitingCopies() const;
    // Nothing in flight.
    bool isSettled() const
    {
        const std::lock_guard lock(mutex_);
        return copying_.isEmpty();
    }
    bool invariantsHold() const;

private:
    struct Copy {
        QString shot;
        Owner owner = nullptr;
        // Order of beginning: a copy waits for the copies of its shot that began before it.
        quint64 order = 0;
        bool publishing = false;
        bool ownerGone = false;
    };
    // Whether the copy must wait for another copy of its shot.
    bool mustWaitLocked(const QString& finalPath, const Copy& copy, bool stopped) const;
    // Lists the copy as an archived copy of its shot.
    void listArchived(const QString& shot, const QString& path, const QString& checksum);
    // The book changed; copies waiting on `shot` look again.
    void changed(const QString& shot = {});

    mutable std::mutex mutex_;
    QSet<QString> reserved_;
    QHash<QString, Copy> copying_;
    // By shot: every copy archived during the imports running.
    QHash<QString, QList<Archived>> archived_;
    // By shot: the waiting copies' wakes.
    QHash<QString, QList<std::shared_ptr<Wake>>> wakes_;
    int runningImports_ = 0;
    quint64 generation_ = 0;
    quint64 begun_ = 0;
};
