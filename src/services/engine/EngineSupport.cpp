/*
 * Small helpers shared by the copy engine. They turn seconds into milliseconds, ask the disk
 * through stat whether a path is a folder and which filesystem holds it, and decide which error
 * ends a run when its card or archive folder has gone or its disk is full. They also cancel tasks,
 * put off a coroutine body to the next event-loop turn, recognise a cancellation even when it is
 * wrapped, and compare paths by text alone.
 */
#include "EngineSupport.h"

#include "services/copy/CancellationError.h"
#include "utilities/FileHelpers.h"
#include "services/copy/DescribedError.h"
#include "services/copy/ImportError.h"
#include "services/copy/VerifiedCopy.h"
#include "services/planning/ImportPlanner.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

namespace EngineSupport {

std::chrono::milliseconds millisecondsOf(double seconds)
{
    // Truncates toward zero, so 0.0255 s gives 25 ms.
    return std::chrono::milliseconds(static_cast<qint64>(seconds * 1000.0));
}

bool isDirectory(const QString& path)
{
    struct stat st {};
    // A failed stat, such as a missing or unreadable path, counts as not a folder.
    return ::stat(path.toUtf8().constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<dev_t> deviceOf(const QString& path)
{
    struct stat st {};
    if (::stat(path.toUtf8().constData(), &st) != 0)
        return std::nullopt;
    return st.st_dev;
}

bool isStillOn(const QString& path, std::optional<dev_t> pinned)
{
    // One stat: the check runs before every file's write.
    struct stat st {};
    // A path that is gone or is no longer a folder fails. Without a pinned device, any filesystem
    // passes.
    if (::stat(path.toUtf8().constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return !pinned || st.st_dev == *pinned;
}

std::exception_ptr runEndingError(const RunVolumes& volumes, const std::exception_ptr& error)
{
    // The order sets which error wins: a missing card is reported before a missing archive folder,
    // and either is reported before a full disk. When the free space cannot be read, the full-disk
    // error reports 0 bytes.
    if (!isStillOn(volumes.cardMount, volumes.card))
        return std::make_exception_ptr(ImportError::volumeNotMounted(volumes.cardName));
    if (!isStillOn(volumes.destination, volumes.destinationDevice))
        return std::make_exception_ptr(ImportError::destinationUnreachable(volumes.destination));
    if (error && ImportError::isOutOfSpace(error))
        return std::make_exception_ptr(ImportError::destinationFull(ImportPlanner::availableBytes(volumes.destination).value_or(0)));
    return nullptr;
}

QCoro::Task<> throwIfRunEnds(RunVolumes volumes, std::exception_ptr error)
{
    // A job's value that is an error of its own, not one it throws.
    struct Ending {
        std::exception_ptr error;
    };
    auto checkJob = [volumes, error](std::stop_token) { return Ending { runEndingError(volumes, error) }; };
    Ending ending;
    // The check runs off the calling thread, as runEndingError requires, and is given no stop
    // token of the run.
    ending = co_await onWorker(checkJob, {});
    if (ending.error)
        std::rethrow_exception(ending.error);
}

void cancelTask(std::shared_ptr<EngineTask>& task)
{
    if (task)
        task->stop.request_stop();
    // The pointer is cleared even when it is already stopped. Any other holder of the task still
    // sees the stop request.
    task.reset();
}

QCoro::Task<> nextTurnOfTheLoop()
{
    QTimer timer;
    timer.setSingleShot(true);
    // A zero-interval single shot fires only after the event loop is reentered, so the caller's
    // current work completes first.
    timer.start(0);
    co_await timer;
}

bool isCancellation(const std::exception_ptr& error)
{
    try {
        // Unwrapping first lets a cancellation inside a described error still count. Every other
        // exception gives false.
        std::rethrow_exception(DescribedError::unwrapped(error));
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

QString standardizedPath(const QString& path)
{
    QString clean = QDir::cleanPath(path);
    // The size check keeps the root "/" from being chopped to an empty string.
    while (clean.size() > 1 && clean.endsWith(u'/'))
        clean.chop(1);
    return clean;
}

bool isInsideFolder(const QString& path, const QString& folder)
{
    const QString p = standardizedPath(path);
    const QString f = standardizedPath(folder);
    if (p == f)
        return true;
    // Adding a slash compares whole components: with folder "/Volumes/A", "/Volumes/A/x" is inside
    // but "/Volumes/AB" is not. The root is used as is, so every absolute path lies inside "/".
    return p.startsWith(f == u"/" ? f : f + u'/');
}

} // namespace EngineSupport
