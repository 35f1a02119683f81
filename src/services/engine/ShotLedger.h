#pragma once

#include "models/FileRecord.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

// One window's account of the shots its engines copy: the destination names claimed by copies
// in flight, which shot each copy is for, and the shots archived meanwhile. Every engine of a
// window shares one ledger, so two cards never choose the same name and the archive keeps one
// copy per shot (a camera writing both slots gives two cards with the same shots, imported side
// by side; three cards, or more).
//
// Why it is safe: a verified copy is decided before it gets its name, while it is still its
// partial file, which is this program's own (locked while it is written and until it is named or
// removed), and no copy ever waits for another card's copy to be verified: whichever copy of a
// shot is verified first is published, under the first name of the shot's that a copy of the shot
// still in flight reserved (that copy takes another name when it comes to be published). Each later
// copy is compared with the shot's published copies: discarded when one holds its bytes, published
// under a free name otherwise. So nothing published is ever removed again, a card's file counts as
// archived only where a published file holds its bytes, and a process that dies leaves only
// partial names behind. The maps are private and change only through the operations below, which
// keep these invariants (checked by invariantsHold()):
//  - every name being copied is reserved until its copy is published or ended, so no other
//    card's copy can take it meanwhile (but a copy of the same shot verified earlier);
//  - the copies of one shot are compared, decided and named one at a time, each under the shot's
//    turn (turnOf()), which is held only while the archive is read and named, never while a card
//    is read: no two copies of one shot are judged against the same archive, and no card's copy
//    waits for another card's disk;
//  - a copy is decided (decide()) from a look at the disk made after looksFor(), and only while
//    the shot's archived copies are still those that look saw; otherwise the caller looks again;
//  - every copy of a shot that stands in the archive (published, or found standing by a run) is
//    listed as archived, so that another card's file of the shot is compared with it, and stays
//    listed while an import runs or a copy is in flight. The key a copy is recorded under is the
//    store's to decide (DatabaseService::upsert), where every engine's and every process's
//    records meet.
// A book only, shared by engines whose runs work on threads of their own: every operation takes
// the book's lock, and none looks at a disk (what the disk holds is seen by the caller on a
// worker and handed in).
class ShotLedger {
public:
    // A shot's copy archived by an engine of this window during the imports running.
    struct Archived {
        QString path;
        QString checksum;
    };

    // What becomes of a verified copy, still under its partial name.
    enum class Verdict {
        // Given the name decided, and recorded as this card's copy of the shot.
        publish,
        // A published copy of the shot holds its bytes: the partial file goes, and the card's
        // file counts as archived there.
        discard,
    };

    // What the disk must be asked before a verified copy is decided.
    struct Looks {
        // Copies of the shot archived with this copy's checksum: does one hold its bytes?
        QList<Archived> sameChecksum;
        // How many copies of the shot were archived when the book was looked at.
        qsizetype seen = 0;
    };
    struct Decision {
        Verdict verdict = Verdict::publish;
        // publish: the name to give the copy; discard: the copy that holds its bytes.
        QString path {};
    };

    // The shot's turn, held by the one copy of the shot being compared, decided and named.
    class Turn {
    public:
        Turn(Turn&&) = default;
        Turn& operator=(Turn&&) = delete;
        Turn(const Turn&) = delete;
        ~Turn();

    private:
        friend class ShotLedger;
        Turn(ShotLedger& ledger, QString shot, std::shared_ptr<std::mutex> mutex);
        ShotLedger* ledger_;
        QString shot_;
        std::shared_ptr<std::mutex> mutex_;
        std::unique_lock<std::mutex> held_;
    };

    // A record's copy to a backup folder, held by the one cascade that looks for, writes, verifies
    // and names it there: another engine's cascade with the same record would find only its
    // partial file and publish a second copy under a counter name.
    class BackupClaim {
    public:
        BackupClaim(BackupClaim&& other) noexcept;
        BackupClaim& operator=(BackupClaim&&) = delete;
        BackupClaim(const BackupClaim&) = delete;
        ~BackupClaim();
        // Where the copies of the claims before this one stand (their folder listings may be
        // older than those copies): compared by their bytes as any standing copy.
        const QStringList& landedBefore() const { return landedBefore_; }
        // Where this claim's copy stands, told to the claims waiting for it.
        void standsAt(const QString& path) { standsAt_ = path; }

    private:
        friend class ShotLedger;
        BackupClaim(ShotLedger& ledger, QString target, QStringList landedBefore);
        ShotLedger* ledger_;
        QString target_;
        QStringList landedBefore_;
        std::optional<QString> standsAt_;
    };

    static QString shotKey(const QString& projectId, const QString& dedupKey) { return projectId + u'|' + dedupKey; }
    static QString shotKey(const FileRecord& record) { return shotKey(record.projectId, record.dedupKey); }

    // Imports running in the window; when none is, and no copy is in flight, the history holds
    // every shot archived.
    void importStarted()
    {
        const std::lock_guard lock(mutex_);
        ++runningImports_;
    }
    void importEnded();

    // Claims the wanted name, or its first free counter name, for a copy of the shot. `taken`
    // is the disk's answer (ImportPlanner::takenNames), asked on a worker: the book never
    // looks at a disk.
    QString beginCopy(const QString& wanted, const QString& shot, const QSet<QString>& taken);

    // Waits for the shot's turn: while another copy of the shot is compared with the archive and
    // named there. On a line, never on a run's or the window's thread.
    [[nodiscard]] Turn turnOf(const QString& shot);
    // What to compare the verified copy of the shot (verified with `checksum`) with, in its turn.
    Looks looksFor(const QString& shot, const QString& checksum) const;
    // Decides the copy reserved at `reserved`, in its shot's turn, when the shot's archived copies
    // are still the `seen` that the look saw (none when more were archived since: the caller looks
    // again). `sameBytesAt` is a copy of `sameChecksum` that the disk showed to hold its bytes.
    std::optional<Decision> decide(const QString& reserved, qsizetype seen, const std::optional<QString>& sameBytesAt);
    // The copy reserved at `reserved` got its name: it landed at `landed` (another writer may
    // have taken the name decided meanwhile) and is listed as the shot's archived copy.
    void published(const QString& reserved, const QString& landed, const QString& checksum);
    // The copy reserved at `reserved` ended without a name (its write or verification failed, it
    // was discarded, or its name could not be given): the name is free again.
    void ended(const QString& reserved);

    // A copy of the shot found standing in the archive by a run (left unrecorded by an import that
    // ended before it could record it), with its checksum: recorded by that run, and compared
    // with every other card's file of the shot meanwhile.
    void foundStanding(const QString& shot, const QString& path, const QString& checksum);

    // Claims the copy to the backup path `target`, waiting while another cascade holds it; none
    // when `stop` is asked meanwhile. Blocks: on a line, never on a run's or the window's thread.
    [[nodiscard]] std::optional<BackupClaim> claimBackup(const QString& target, std::stop_token stop);

    // Whether a claim waits for the copy to `target`.
    bool isBackupAwaited(const QString& target) const
    {
        const std::lock_guard lock(mutex_);
        return backups_.value(target).waiting > 0;
    }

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
        // The rendered name whose counter names the copy may take.
        QString family;
        // Its name went to a copy of its shot verified before it.
        bool handedOver = false;
    };
    // The name for a copy to publish: the first of its family that a copy of its shot in flight
    // holds (its own included) or left free.
    QString nameToPublish(const QString& reserved, Copy& copy);
    void listArchived(const QString& shot, const QString& path, const QString& checksum);
    // The copy reserved at `reserved` is no longer in flight; `nameFree` when nothing was named
    // there (its name was free on the disk when it was claimed).
    void release(const QString& reserved, bool nameFree);
    // The shots archived are the history's once no import runs and no copy is in flight.
    void forgetWhenIdle();
    void leaveTurn(const QString& shot);
    void releaseBackup(const QString& target, const std::optional<QString>& standsAt);

    mutable std::mutex mutex_;
    QSet<QString> reserved_;
    // By reserved name: the copies in flight.
    QHash<QString, Copy> copying_;
    // By shot: every copy archived during the imports running.
    QHash<QString, QList<Archived>> archived_;
    // By shot: names its copies claimed and left free while other copies of it are in flight.
    QHash<QString, QSet<QString>> freed_;
    // By shot: the turns held or awaited.
    QHash<QString, std::shared_ptr<std::mutex>> turns_;
    // Imports running in the window.
    int runningImports_ = 0;
    // By backup path: the copy claimed there, the claims waiting for it, and where the copies of
    // the claims before stand.
    struct BackupCopy {
        bool held = false;
        int waiting = 0;
        QStringList landed;
    };
    QHash<QString, BackupCopy> backups_;
    std::condition_variable_any backupFreed_;
};
