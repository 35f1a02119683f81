#pragma once

#include "models/FileRecord.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <ctime>
#include <optional>
#include <sys/types.h>

// One window's account of the shots its engines copy: the destination names claimed by copies
// in flight, which shot each copy is for, the shots archived meanwhile and the copies that wait
// for another card's copy of the same shot. Every engine of a window shares one ledger, so two
// cards never choose the same name and the history keeps one record per shot (a camera writing
// both slots gives two cards with the same shots, imported side by side).
//
// Why it is safe: the maps are private and change only through the operations below, which keep
// these invariants (checked by invariantsHold()):
//  - every name being copied is reserved; a name stays reserved until its copy is verified or
//    abandoned, so no other card's copy can take it meanwhile;
//  - a parked copy's awaited name is being copied, for the same shot: the end of that copy
//    (verified or abandoned) always settles the parked one, which is recorded or removed and
//    never left unrecorded;
//  - the history never holds a removed copy: a parked copy is removed only before it was
//    recorded, and a shot is said to be archived at a path only while a copy stands there.
// Main thread only, and a book only: whether a copy still stands as it was verified is seen by
// the caller on a worker and handed in, and the copies to remove are handed out.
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
        // Whether `now` is this file, whatever happened to it since.
        bool isSameFile(const FileIdentity& now) const { return inode != 0 && now.device == device && now.inode == inode; }
        // Whether `now` (what stands at the name now) is still this file, unchanged.
        bool isStill(const FileIdentity& now) const
        {
            return isSameFile(now) && now.changed.tv_sec == changed.tv_sec && now.changed.tv_nsec == changed.tv_nsec;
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

    // What becomes of a verified copy (and of the copy that waited for it).
    enum class Verdict {
        // Recorded as this card's copy of the shot.
        keep,
        // Kept unrecorded until the copy in flight under the wanted name ends.
        park,
        // Another card's copy of the same bytes is archived: this one goes, unrecorded.
        removeOwn,
        // This copy takes the shot; the parked copy that waited for it goes, unrecorded.
        removeParked,
    };

    // The first step after a verification: the name is released and the copy that waited for
    // it is settled.
    struct Verified {
        // Set to removeParked when the copy that waited for this one goes; otherwise the copy is
        // settled by settle() once `compareWith` was checked.
        std::optional<Verdict> verdict;
        // The waiting copy: to remove (removeParked) or, standing as the caller saw, to record now.
        std::optional<Parked> parked;
        // Another card's copy of the same checksum: when it still holds those bytes, this copy
        // is removed. Checked by the caller, off the main thread.
        std::optional<Archived> compareWith;
        // Another copy of the key with other bytes is archived (not the waiting one, which is
        // recorded apart): this copy is another shot.
        bool otherBytesArchived = false;
    };

    static QString shotKey(const QString& projectId, const QString& dedupKey) { return projectId + u'|' + dedupKey; }
    static QString shotKey(const FileRecord& record) { return shotKey(record.projectId, record.dedupKey); }

    // Imports running in the window; when none is, the history holds every shot archived.
    void importStarted() { ++runningImports_; }
    void importEnded();

    // Claims the wanted name, or its first free counter name, for a copy of the shot. `taken`
    // is the disk's answer (ImportPlanner::takenNames), asked on a worker: the book never
    // looks at a disk.
    QString beginCopy(Owner owner, const QString& wanted, const QString& shot, const QSet<QString>& taken);
    // The copy's write failed: its name is free again. Returns the parked copies that waited for
    // it: each is recorded now if it still stands, otherwise forgotten.
    QList<Parked> abandoned(const QString& finalPath);
    // The engine goes away: its copies in flight end here (their names stay reserved, their
    // partial files may still be written). Returns the parked copies, as abandoned() does.
    QList<Parked> abandonedBy(Owner owner);
    // The parked copy that waits for the copy at `finalPath`, if any: whether it still stands is
    // for the caller to see before verified().
    std::optional<Parked> waitingFor(const QString& finalPath, const QString& shot) const;
    // The copy's verification ended; `verified` holds its record when it passed. `landed` is
    // where the file went (another writer may have taken the reserved name meanwhile).
    // `waitingStands` tells whether the copy waitingFor() named still stands as it was verified.
    Verified verified(const QString& finalPath, const QString& shot, const std::optional<FileRecord>& verified, const QString& landed,
                      bool waitingStands);
    // Settles a verified copy after verified() returned no verdict; `sameBytesArchived` tells
    // whether compareWith still holds the same bytes, `identity` what stands at `landed` (needed
    // only for a copy under another name than `wanted`, which may wait).
    Verdict settle(const FileRecord& verified, const QString& landed, const QString& wanted, bool sameBytesArchived,
                   const FileIdentity& identity);
    // A parked copy that no longer stands archives the shot no longer.
    void forget(const Parked& parked);
    // A copy the verdict said to remove (removeOwn, removeParked) is gone: until then its name
    // stays in use, so that no copy takes it for a standing copy of its own shot.
    void removed(const QString& path) { removing_.remove(path); }

    // Names a standing copy must not be taken from: copies in flight, copies that wait and
    // copies being removed.
    QSet<QString> namesInUse() const;
    const QSet<QString>& reservedNames() const { return reserved_; }
    // Where an engine of the window archived the shot. The book only: whether the file still
    // stands there is for the caller to see, on a worker.
    std::optional<Archived> archived(const QString& shot) const;
    // Where another copy of the shot than the one at `ownPath` is archived: while it stands, a
    // failed copy must leave the history as it is.
    std::optional<QString> archivedElsewhere(const QString& shot, const QString& ownPath) const;

    bool hasArchived() const { return !archived_.isEmpty(); }
    bool hasParked() const { return !parked_.isEmpty(); }
    bool hasCopies() const { return !copying_.isEmpty(); }
    bool invariantsHold() const;

private:
    struct Copy {
        QString shot;
        Owner owner = nullptr;
    };
    // Settles the parked copies that waited for the copy at `finalPath`, which ended unverified.
    QList<Parked> releaseWaitingFor(const QString& finalPath);

    QSet<QString> reserved_;
    QHash<QString, Copy> copying_;
    QHash<QString, Archived> archived_;
    QHash<QString, Parked> parked_;
    QSet<QString> removing_;
    int runningImports_ = 0;
};
