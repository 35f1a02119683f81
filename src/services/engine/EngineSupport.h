#pragma once

#include "AsyncSupport.h"
#include "ShotLedger.h"

#include "services/copy/DestinationRoot.h"
#include "services/copy/IntegrityVerifier.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <sys/types.h>

// Small pieces shared by the parts of the copy engine.
namespace EngineSupport {

std::chrono::milliseconds millisecondsOf(double seconds);
bool isDirectory(const QString& path);
// The filesystem (st_dev) that holds the path; absent when the path cannot be read.
std::optional<dev_t> deviceOf(const QString& path);
// True while the path is a folder on the filesystem pinned for it (any, when none was pinned):
// once a disk is unmounted its mount folder is an empty folder of the system disk.
bool isStillOn(const QString& path, std::optional<dev_t> pinned);
// Where a run's card and archive folder were when it started, for the check before each file.
struct RunVolumes {
    QString cardMount;
    QString cardName;
    std::optional<dev_t> card;
    QString destination;
    std::optional<dev_t> destinationDevice;
};
// The error that ends the run when its card or its archive folder is gone, or, for an error
// that says so, when the archive's disk is full; none otherwise. Looks at the disks by path:
// called on workers only, since a slow or hung disk would hold the caller.
std::exception_ptr runEndingError(const RunVolumes& volumes, const std::exception_ptr& error);
// Runs runEndingError on a worker and throws what it finds.
QCoro::Task<> throwIfRunEnds(RunVolumes volumes, std::exception_ptr error);
void cancelTask(std::shared_ptr<EngineTask>& task);
// Lets the caller finish before the task body runs, as a newly started task would.
QCoro::Task<> nextTurnOfTheLoop();
bool isCancellation(const std::exception_ptr& error);
// A path with "." and ".." resolved and no trailing slash, without touching the disk.
QString standardizedPath(const QString& path);
// True when the path is the folder itself or lies below it, by whole path components.
bool isInsideFolder(const QString& path, const QString& folder);

} // namespace EngineSupport
