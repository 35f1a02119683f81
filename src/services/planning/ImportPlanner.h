#pragma once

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
// too deep or unreadable and entries that are not regular files are named in the log.
QStringList scan(const Device& device, const Project& project, std::stop_token stop = {});

// A new pending record of a source file with its capture metadata and duplicate key.
FileRecord makeRecord(const QString& sourcePath, const Project& project);

// The wanted path, or the first free "<stem>-<n>.<ext>" beside it, that is neither reserved
// nor present on disk; the chosen path is added to the reserved set. Reserved names are
// compared without case: on exFAT and FAT disks "IMG_0004.JPG" and "img_0004.jpg" are one file.
QString reserveDestination(const QString& wanted, QSet<QString>& reserved);
// The wanted path, or the first free "<stem>-<n>.<ext>" beside it, not present on disk.
QString uniqueDestination(const QString& wanted);

// Bytes the user may still write on the volume holding the path; absent when unknown.
std::optional<qint64> availableBytes(const QString& path);

// The records whose file is present in the primary destination but missing in at least one
// additional destination, in the given order, each once.
QList<FileRecord> recordsMissingFromSecondary(const QList<FileRecord>& records, const QString& primaryRoot,
                                              const QStringList& secondaryRoots, std::stop_token stop = {});

// Makes sure the destination folder exists and is writable. A destination on a removable-media
// mount folder (/media/<user>/<name>, /run/media/<user>/<name>, /mnt/<name>) needs that volume
// mounted, so nothing lands on the system disk. Throws ImportError.
void prepareDestination(const QString& destination);

// The removable-media mount folder that a path lies in, when it lies in one.
std::optional<QString> removableVolumeFolder(const QString& path);

} // namespace ImportPlanner
