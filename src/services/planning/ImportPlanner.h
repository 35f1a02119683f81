#pragma once

#include "TreeWalk.h"
#include "services/copy/CancellationError.h"
#include "services/copy/ImportError.h"
#include "models/Device.h"
#include "models/FileRecord.h"
#include "models/Project.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <stop_token>

// The steps around the copy itself: what a card holds for a project, each file's record,
// free names, free space, what additional destinations still lack, and a ready destination.
// Touches no store, no view and no log.
namespace ImportPlanner {

// The card's files that the project takes, sorted by path (UTF-8 byte order, stable).
// Throws CancellationError when the stop token is triggered (checked at every entry). Folders
// too deep or unreadable and entries that are not regular files are named in the log; the scan
// goes on past them. Those that may hold the card's files (every one but entries that are not
// regular files) are also handed back in leftBehind, in the order met. Files it takes whose path
// is not valid UTF-8 cannot be opened by their text: they go to `undecodable`, each on its own
// (two of them may read as the same text), or are dropped when none is given.
QStringList scan(const Device& device, const Project& project, std::stop_token stop = {},
                 QList<TreeWalk::Skipped>* leftBehind = nullptr, QList<TreeWalk::Entry>* undecodable = nullptr);

// The records below carry `card` (Device::cardIdentity of the card they are read from), so that
// only the same card's success ends such a failure.

// The failed record that keeps a part of the card the scan could not read in the history.
FileRecord leftBehindRecord(const TreeWalk::Skipped& skipped, const Project& project, const std::optional<QString>& card = std::nullopt);

// The failed record of a file whose path is not valid UTF-8: its key is made of the path's own
// bytes, so that two such files that read as the same text keep a record each.
FileRecord undecodableRecord(const TreeWalk::Entry& entry, const Project& project, const std::optional<QString>& card = std::nullopt);

// A new pending record of a source file with its capture metadata and duplicate key.
FileRecord makeRecord(const QString& sourcePath, const Project& project, const std::optional<QString>& card = std::nullopt);

// The wanted path, or the first free "<stem>-<n>.<ext>" beside it, that is neither reserved
// nor present on disk; the chosen path is added to the reserved set. Reserved names are
// compared without case: on exFAT and FAT disks "IMG_0004.JPG" and "img_0004.jpg" are one file.
QString reserveDestination(const QString& wanted, QSet<QString>& reserved);
// The same, with the disk's answer given: `taken` holds the names present on disk.
QString reserveDestination(const QString& wanted, QSet<QString>& reserved, const QSet<QString>& taken);
// The wanted path and its counter names that are present on disk, up to the first that is
// neither on disk nor reserved: the disk's answer for reserveDestination, asked off the thread
// that keeps the reservations (a slow disk would hold it).
QSet<QString> takenNames(const QString& wanted, const QSet<QString>& reserved);
// The wanted path, or the first free "<stem>-<n>.<ext>" beside it, not present on disk.
QString uniqueDestination(const QString& wanted);

// Bytes the user may still write on the volume holding the path; absent when unknown.
std::optional<qint64> availableBytes(const QString& path);

// The records whose file is present in the primary destination but whose backups are not all
// standing, in the given order, each once. A backup stands when it was proved by its bytes (the
// record is stamped) and a regular file of the record's size is still at its path, or at a
// counter name beside it, in every additional destination. A record never stamped is always
// listed: only its bytes can tell whether a file standing at its name is its backup.
QList<FileRecord> recordsMissingFromSecondary(const QList<FileRecord>& records, const QString& primaryRoot,
                                              const QStringList& secondaryRoots, std::stop_token stop = {});

// Makes sure the destination folder exists and is writable. A destination under a removable-media
// root whose disk is absent (VolumeInfo::absentRemovableDisk), or below a mount point the system is
// told to mount (VolumeInfo::configuredMountPoints), needs that disk mounted, so nothing lands on
// the system disk: unreachable, naming the mount folder. A
// destination whose filesystem was recorded (VolumeInfo::filesystemIdentity) must still lie on
// that filesystem, wherever it is: checked before anything is created; unreachable when that
// disk is not mounted, destinationDiskChanged when another one stands in its place. A disk too
// full to make the folder is destinationFull. Throws ImportError.
void prepareDestination(const QString& destination, const std::optional<QString>& recordedFilesystem = std::nullopt);

// The mount folder whose disk a path needs and that is not mounted now: that of an absent removable
// disk, or the deepest configured mount point at or above the path. Nothing when none is missing.
std::optional<QString> absentMountPoint(const QString& path);

// True when the path lies under a removable-media root (/media, /run/media, /mnt) but on a
// filesystem mounted above that root: the folder that a pulled card's mount left behind on the
// system disk, which is no card. False when the mount table cannot be read.
bool isLeftoverMountFolder(const QString& path);

} // namespace ImportPlanner
