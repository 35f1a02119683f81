#include "ImportRun.h"

#include "EngineSupport.h"

#include "platform/VolumeFacts.h"
#include "services/copy/CancellationError.h"
#include "services/copy/DescribedError.h"
#include "services/store/DatabaseService.h"

#include <QTimer>

using namespace EngineSupport;

namespace {

// Records written to the history in one store write.
constexpr qsizetype kBatchSize = 8;
// How long a record may wait for its batch to fill: a run whose next step waits on a card that
// stopped answering still has its verified copies recorded.
constexpr std::chrono::milliseconds kBatchWait { 1000 };

// kBatchWait, or the milliseconds CORVANE_BATCH_WAIT_MS sets: a test sets a wait longer than
// itself, so that the records it sees are those a Stop or a close wrote, not the timer's.
std::chrono::milliseconds batchWait()
{
    bool ok = false;
    const int set = qEnvironmentVariableIntValue("CORVANE_BATCH_WAIT_MS", &ok);
    return ok && set > 0 ? std::chrono::milliseconds(set) : kBatchWait;
}

} // namespace

ImportRun::ImportRun(DatabaseService& database, const ImportProgress& start, HistoryBatches::PinnedSync syncFolder)
    : progress(start)
    , database_(database)
    , syncFolder_(std::move(syncFolder))
{
    tally.beginRun();
}

// Progress.

bool ImportRun::isAway() const
{
    const std::lock_guard lock(away_->mutex);
    return away_->away;
}

void ImportRun::attachEngine(QObject* engine)
{
    const std::lock_guard lock(away_->mutex);
    away_->engine = engine;
}

void ImportRun::detachEngine()
{
    const std::lock_guard lock(away_->mutex);
    away_->engine = nullptr;
}

bool ImportRun::hasEngine() const
{
    const std::lock_guard lock(away_->mutex);
    return away_->engine != nullptr;
}

bool ImportRun::postToEngine(std::function<void()> call)
{
    // Posted under the lock: the engine cannot go between the look and the post, and a call
    // posted to it goes with it.
    const std::lock_guard lock(away_->mutex);
    if (!away_->engine)
        return false;
    QMetaObject::invokeMethod(away_->engine, std::move(call), Qt::QueuedConnection);
    return true;
}

void ImportRun::changed()
{
    if (!isAway()) {
        // On the engine's thread, or closing on the run's own once the engine went.
        if (publish && hasEngine())
            publish(progress);
        return;
    }
    // The engine takes the latest state when it is told: a change beyond the figures at once; the
    // figures at its next frame beat, told once however many changes come before it takes them.
    bool atOnce = false;
    bool tell = false;
    {
        const std::lock_guard lock(away_->mutex);
        atOnce = !progress.onlyFiguresDifferFrom(away_->latest);
        away_->latest = progress;
        tell = atOnce || !away_->figuresWaiting;
        away_->figuresWaiting = away_->figuresWaiting || !atOnce;
    }
    if (!tell)
        return;
    postToEngine([weak = weak_from_this(), atOnce] {
        const std::shared_ptr<ImportRun> run = weak.lock();
        if (!run)
            return;
        if (atOnce)
            run->takeLatest();
        else if (run->figuresWait)
            run->figuresWait();
    });
}

bool ImportRun::takeWaitingFigures()
{
    {
        const std::lock_guard lock(away_->mutex);
        if (!std::exchange(away_->figuresWaiting, false))
            return false;
    }
    return takeLatest();
}

bool ImportRun::takeLatest()
{
    ImportProgress latest;
    {
        const std::lock_guard lock(away_->mutex);
        // Back on the engine's thread, the run's steps tell their progress themselves; an engine
        // gone is told nothing.
        if (!away_->away || !away_->engine)
            return false;
        latest = away_->latest;
    }
    if (!publish)
        return false;
    publish(latest);
    return true;
}

void ImportRun::setPhase(const ImportPhase& phase)
{
    progress.phase = phase;
    changed();
}

void ImportRun::followEnginePhase(const ImportPhase& phase)
{
    {
        const std::lock_guard lock(away_->mutex);
        if (away_->away) {
            away_->phase = phase;
        } else {
            progress.phase = phase;
            return;
        }
    }
    if (runThread_)
        QMetaObject::invokeMethod(runThread_.data(), [weak = weak_from_this()] {
            if (const std::shared_ptr<ImportRun> run = weak.lock())
                run->takeEnginePhase();
        }, Qt::QueuedConnection);
}

void ImportRun::takeEnginePhase()
{
    std::optional<ImportPhase> phase;
    {
        const std::lock_guard lock(away_->mutex);
        // Once the steps left this thread, the engine's thread has the progress again.
        if (!away_->away)
            return;
        phase = std::exchange(away_->phase, std::nullopt);
    }
    if (phase)
        setPhase(*phase);
}

void ImportRun::moveToRunThread(QObject* runThread)
{
    runThread_ = runThread;
    const std::lock_guard lock(away_->mutex);
    away_->away = true;
    away_->latest = progress;
    away_->phase.reset();
}

void ImportRun::leavingRunThread()
{
    const std::lock_guard lock(away_->mutex);
    if (const std::optional<ImportPhase> phase = std::exchange(away_->phase, std::nullopt))
        progress.phase = *phase;
    away_->away = false;
}

void ImportRun::backOnEngineThread()
{
    if (publish)
        publish(progress);
}

// Files and history.

void ImportRun::take(const FilePipeline::Outcome& outcome)
{
    tally.count(outcome.count, outcome.record.value_or(outcome.file));
    if (outcome.error)
        logger_.error(QStringLiteral("Copia fallita per ") + outcome.file.fileName + QStringLiteral(": ") + DescribedError::debugText(outcome.error));
    if (outcome.failedWriting)
        progress.currentFileBytes = 0;
    advance(outcome.file);
    queue(outcome.record, outcome.durableFolder, outcome.lost,
          outcome.heldInArchive ? std::optional<FileRecord>(outcome.file) : std::nullopt);
    if (outcome.archived && !archiveFilesystem)
        recordArchiveFilesystem();
}

void ImportRun::store(const FileRecord& record)
{
    queue(record, {}, {}, std::nullopt);
}

void ImportRun::queue(const std::optional<FileRecord>& record, const QString& durableFolder, const QList<LostRecord>& lost,
                      const std::optional<FileRecord>& heldInArchive)
{
    bool full = false;
    bool timeIt = false;
    quint64 batch = 0;
    {
        // The folder, the lost records and the record that replaces them go in the same batch.
        const std::lock_guard lock(pending_.mutex);
        if (!durableFolder.isEmpty())
            pending_.unsyncedFolders.insert(durableFolder);
        pending_.lost += lost;
        if (record)
            pending_.upserts.append(*record);
        if (heldInArchive)
            pending_.heldInArchive.append(*heldInArchive);
        full = pending_.upserts.size() >= kBatchSize || pending_.heldInArchive.size() >= kBatchSize
            || (pending_.eachAtOnce && (record || heldInArchive));
        timeIt = !full && !pending_.timed && (record || heldInArchive);
        pending_.timed = pending_.timed || timeIt;
        batch = pending_.handedOver;
    }
    if (full) {
        launchBatch();
    } else if (timeIt) {
        QTimer::singleShot(batchWait(), [weak = weak_from_this(), batch] {
            if (const std::shared_ptr<ImportRun> run = weak.lock())
                run->sendWhenDue(batch);
        });
    }
}

void ImportRun::advance(const FileRecord& record)
{
    progress.processedFiles += 1;
    progress.completedBytes += record.fileSize;
    sampleThroughput();
    changed();
}

void ImportRun::registerCopiedBytes(qint64 count)
{
    // Told late, after the steps left the run's thread: the engine's thread has the progress.
    if (!isAway())
        return;
    progress.currentFileBytes += count;
    progress.streamedBytes += count;
    sampleThroughput();
    changed();
}

void ImportRun::sampleThroughput()
{
    progress.sampleThroughput(throughput_, QDateTime::currentDateTimeUtc());
}

void ImportRun::launchBatch()
{
    collectWrittenBatches();
    sendPending();
}

void ImportRun::sendPending()
{
    const std::lock_guard lock(pending_.mutex);
    sendLocked(std::nullopt);
}

void ImportRun::sendEachFromNowOn()
{
    const std::lock_guard lock(pending_.mutex);
    pending_.eachAtOnce = true;
    sendLocked(std::nullopt);
}

void ImportRun::sendWhenDue(quint64 batch)
{
    const std::lock_guard lock(pending_.mutex);
    sendLocked(batch);
}

void ImportRun::sendLocked(std::optional<quint64> onlyBatch)
{
    // A batch handed over meanwhile took the records this timer was set for.
    if ((onlyBatch && *onlyBatch != pending_.handedOver) || abandoned_)
        return;
    if (pending_.upserts.isEmpty() && pending_.heldInArchive.isEmpty())
        return;
    pending_.handedOver += 1;
    pending_.timed = false;
    // Handed over under the lock: batches reach the line in the order their records came.
    history_.launch(std::exchange(pending_.upserts, {}), std::exchange(pending_.unsyncedFolders, {}), folderSync(),
                    std::exchange(pending_.heldInArchive, {}), std::exchange(pending_.lost, {}));
}

void ImportRun::abandon()
{
    // Once it returns, no batch is handed over any more, and none is being handed over.
    const std::lock_guard lock(pending_.mutex);
    abandoned_ = true;
}

void ImportRun::collectWrittenBatches()
{
    while (std::optional<HistoryBatches::Outcome> outcome = history_.takeFinished())
        applyBatchOutcome(*outcome);
}

QCoro::Task<> ImportRun::settleHistory()
{
    const std::shared_ptr<ImportRun> keep = shared_from_this();
    if (abandoned_ || !hasEngine())
        throw CancellationError();
    launchBatch();
    while (!history_.isIdle()) {
        co_await history_.waitForOldest();
        // An engine gone meanwhile left the run to its closing, on the run's own thread.
        if (!hasEngine() || abandoned_)
            throw CancellationError();
        collectWrittenBatches();
    }
    if (tally.historyFailure())
        std::rethrow_exception(tally.historyFailure());
}

QCoro::Task<> ImportRun::settleHistoryThenThrow(std::exception_ptr error)
{
    co_await settleHistory();
    std::rethrow_exception(error);
}

void ImportRun::applyBatchOutcome(const HistoryBatches::Outcome& outcome)
{
    for (const auto& [record, error] : outcome.notDurable)
        logger_.error(QStringLiteral("Copia fallita per ") + record.fileName + QStringLiteral(": ") + DescribedError::debugText(error));
    if (outcome.firstError)
        logger_.error(QStringLiteral("Registrazione di %1 file fallita: ").arg(outcome.batch.size()) + DescribedError::debugText(outcome.firstError));
    if (tally.applyBatch(outcome))
        changed();
}

std::function<void(const QString&)> ImportRun::folderSync() const
{
    return HistoryBatches::syncWithin(pinned.destinationRoot, syncFolder_);
}

std::exception_ptr ImportRun::finish(std::exception_ptr error) const
{
    return tally.historyFailure() ? tally.historyFailure() : error;
}

// The archive's filesystem.

void ImportRun::recordArchiveFilesystem()
{
    // One at a time: the next verified copy tries again if this one records nothing.
    if (!project || archiveFilesystemJob_ || abandoned_)
        return;
    auto recordJob = [project = *project, pinnedDisk = pinned.destination, database = &database_] {
        FilesystemRecord result;
        if (!isStillOn(project.destinationPath, pinnedDisk))
            return result;
        const QString identity = VolumeInfo::filesystemIdentity(project.destinationPath);
        if (identity.isEmpty())
            return result;
        try {
            database->recordDestinationFilesystem(project.id, project.destinationPath, identity);
            result.identity = identity;
        } catch (const StoreError&) {
            result.failure = DescribedError::debugText(std::current_exception());
        }
        return result;
    };
    archiveFilesystemJob_ = SerialLine(workerPool()).submit<FilesystemRecord>(recordJob);
}

void ImportRun::collectArchiveFilesystem()
{
    if (!archiveFilesystemJob_ || !archiveFilesystemJob_->isFinished())
        return;
    FilesystemRecord result;
    try {
        result = std::exchange(archiveFilesystemJob_, std::nullopt)->waitForResult();
    } catch (...) {
        result.failure = DescribedError::debugText(std::current_exception());
    }
    if (result.identity)
        archiveFilesystem = result.identity;
    else if (!result.failure.isEmpty())
        // The next verified copy tries again.
        logger_.error(QStringLiteral("Filesystem dell'archivio non registrato: ") + result.failure);
}

QCoro::Task<> ImportRun::settleArchiveFilesystem()
{
    if (!archiveFilesystemJob_)
        co_return;
    const std::shared_ptr<ImportRun> keep = shared_from_this();
    Detached<FilesystemRecord> job = *archiveFilesystemJob_;
    try {
        FilesystemRecord ended;
        ended = co_await job.result();
    } catch (...) {
    }
    collectArchiveFilesystem();
}
