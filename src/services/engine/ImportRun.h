#pragma once

#include "AsyncSupport.h"
#include "FilePipeline.h"
#include "HistoryBatches.h"
#include "RunTally.h"

#include "models/FileRecord.h"
#include "models/Project.h"
#include "platform/Log.h"
#include "services/copy/DestinationRoot.h"
#include "services/copy/ImportProgress.h"
#include "services/copy/ThroughputEstimator.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <exception>
#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <sys/types.h>

class DatabaseService;

// What one import (or resumed copy to the additional destinations) keeps from its first step to
// its end: the disks it pinned, its progress and counts, the records not yet handed to the
// history, the folders to make durable before they are, the history batches in flight and the
// archive's filesystem once recorded. A run starts with all of it empty and ends with finish();
// nothing of it outlives the run or carries over into the next.
//
// Why it is safe: the run's state is changed only by whichever thread runs its steps, one at a
// time: the engine's thread, or, for the files' way into the archive, the run's own thread
// (moveToRunThread() to backOnEngineThread()), during which the engine's thread touches none of
// it and only receives its progress, posted. An engine that goes away detaches itself: from then
// on nothing is told or posted to it, its steps on its thread never touch the run again, and the
// run is closed on its own thread (RunClosing), which records what the steps settled. abandon()
// ends the history's writes, after which every step that would write throws a cancellation.
// The records queued for the history are the exception: any thread may hand them over
// (sendPending), under their own lock, so that a Stop never waits for a step a card holds.
class ImportRun : public std::enable_shared_from_this<ImportRun> {
public:
    // Where the import started, so a later unmount is seen even when the mount folder stays.
    struct PinnedVolumes {
        std::optional<dev_t> card;
        std::optional<dev_t> destination;
        // The destination folder, open for the whole run: every name of the run is made in it.
        std::shared_ptr<const DestinationRoot> destinationRoot;
        // Additional destinations by path.
        QHash<QString, dev_t> secondaries;
    };

    ImportRun(DatabaseService& database, const ImportProgress& start, HistoryBatches::PinnedSync syncFolder);

    // Set by the engine: takes in the run's progress on the engine's thread, while it is attached.
    std::function<void(const ImportProgress&)> publish;
    // Set by the engine: told on its thread that the run's figures changed; it takes them with
    // takeWaitingFigures() at its next frame beat.
    std::function<void()> figuresWait;
    // On the engine's thread: publishes the run's latest progress when figures wait for the
    // engine; whether it did.
    bool takeWaitingFigures();
    // The engine the progress goes to, on its thread. Detached when the engine goes, from its
    // thread: a post under way ends first, and none follows.
    void attachEngine(QObject* engine);
    void detachEngine();
    bool hasEngine() const;
    // Runs `call` on the engine's thread, when an engine is still attached; returns whether one
    // was (a call posted to an engine that goes before it runs goes with it).
    bool postToEngine(std::function<void()> call);

    ImportProgress progress;
    RunTally tally { progress };
    PinnedVolumes pinned;
    // The project imported into, and the filesystem its archive folder was on when a copy was
    // first verified there (none before that).
    std::optional<Project> project;
    std::optional<QString> archiveFilesystem;

    // The progress changed: published at once on the engine's thread; from the run's own thread,
    // a change in the figures alone at the engine's next frame beat, any other at once, the last
    // always.
    void changed();
    // The engine changed the phase (a question, a stop): the run carries it on.
    void followEnginePhase(const ImportPhase& phase);
    void setPhase(const ImportPhase& phase);

    // From the engine's thread, right before the run's steps move to `runThread` (an object
    // living there); the engine receives the progress meanwhile.
    void moveToRunThread(QObject* runThread);
    // On the run's thread, as its last step there: nothing is posted from it after this.
    void leavingRunThread();
    // Back on the engine's thread.
    void backOnEngineThread();
    // Whether the steps are on the run's own thread now.
    bool isAway() const;

    // Takes in what became of a file: counts it, and hands its record to the history.
    void take(const FilePipeline::Outcome& outcome);
    // Queues a record for the history: it goes with the next batch, a second at most after the
    // oldest record queued (timed on the calling thread's loop).
    void store(const FileRecord& record);
    void advance(const FileRecord& record);
    void registerCopiedBytes(qint64 count);

    // Hands the queued records to the history's background line as one batch, and takes in the
    // batches written so far.
    void launchBatch();
    // Hands the queued records to the history's background line now, from any thread: a Stop or
    // a close never leaves a verified copy's record behind a step that waits on a card.
    void sendPending();
    // sendPending, and from now on each record as it is queued: after a Stop, a copy whose
    // verification ends meanwhile is recorded at once too, not a batch's wait later.
    void sendEachFromNowOn();
    // Takes in the outcomes of the batches written so far, oldest first.
    void collectWrittenBatches();
    // Writes the queued records and waits for every batch; throws the history's failure.
    QCoro::Task<> settleHistory();
    // Writes the queued records, waiting, then throws `error` (the history's own failure first).
    QCoro::Task<> settleHistoryThenThrow(std::exception_ptr error);
    // The run's files whose verification was queued and that are not settled yet (shared with
    // the run's pipeline).
    const std::shared_ptr<std::atomic<int>> unsettled = std::make_shared<std::atomic<int>>(0);
    // Whether every batch handed over has been written.
    bool isHistoryIdle() const { return history_.isIdle(); }

    // Records the archive folder's filesystem at the run's first verified copy, on a worker.
    void recordArchiveFilesystem();
    // Takes in the recorded filesystem once its worker has ended; without waiting.
    void collectArchiveFilesystem();
    // Waits for the filesystem being recorded, if any, and takes it in.
    QCoro::Task<> settleArchiveFilesystem();

    // The run's ending error: a lost history batch outweighs whatever else ended it.
    std::exception_ptr finish(std::exception_ptr error) const;
    // The run is closed: nothing more is written, and waiting steps end as cancelled.
    void abandon();

private:
    void applyBatchOutcome(const HistoryBatches::Outcome& outcome);
    void sampleThroughput();
    std::function<void(const QString&)> folderSync() const;
    // On the engine's thread: publishes the run's latest progress while its steps are away;
    // whether it did.
    bool takeLatest();

    // The archive's filesystem being recorded on a worker: the identity, or why it was not.
    struct FilesystemRecord {
        std::optional<QString> identity;
        QString failure;
    };

    // What goes to the history with the next batch. Taken in by the run's steps, handed over by
    // them, by the batch's timer, or by a Stop from the engine's thread: under `mutex`.
    struct Pending {
        std::mutex mutex;
        QList<FileRecord> upserts;
        // Card files proved archived as another copy since the last batch: their card's failures end.
        QList<FileRecord> heldInArchive;
        // Records proved lost since the last batch, for the copies of their bytes in it to replace.
        QList<LostRecord> lost;
        // Folders that received a final name since the last batch was handed over: that batch
        // syncs them before it commits, so that no record says completed before its name is durable.
        QSet<QString> unsyncedFolders;
        // Counts the batches handed over: a timer set for one batch leaves the next alone.
        quint64 handedOver = 0;
        // Whether a timer waits to hand this batch over.
        bool timed = false;
        // Each record is handed over as it is queued (sendEachFromNowOn).
        bool eachAtOnce = false;
    };
    // Queues what a file left for the history, all in one batch; sets the batch's timer.
    void queue(const std::optional<FileRecord>& record, const QString& durableFolder, const QList<LostRecord>& lost,
               const std::optional<FileRecord>& heldInArchive);
    // Hands the batch over, with `pending_` locked; when `onlyBatch` is given, only that batch
    // (its timer's).
    void sendLocked(std::optional<quint64> onlyBatch);
    void sendWhenDue(quint64 batch);

    DatabaseService& database_;
    HistoryBatches::PinnedSync syncFolder_;
    Logger logger_ { QStringLiteral("com.corvane.copy-engine") };
    ThroughputEstimator throughput_;
    Pending pending_;
    HistoryBatches history_ { database_ };
    std::optional<Detached<FilesystemRecord>> archiveFilesystemJob_;
    std::atomic<bool> abandoned_ = false;

    // Read and written on the engine's thread only.
    QPointer<QObject> runThread_;
    // Whether the steps are on the run's thread, the phase the engine set meanwhile, carried on by
    // the run's thread, and the engine attached, for the run's thread to post to; the run's latest
    // progress, and whether the engine was told of figures it has not taken yet.
    struct Away {
        std::mutex mutex;
        bool away = false;
        std::optional<ImportPhase> phase;
        QObject* engine = nullptr;
        ImportProgress latest;
        bool figuresWaiting = false;
    };
    void takeEnginePhase();
    std::shared_ptr<Away> away_ = std::make_shared<Away>();
};
