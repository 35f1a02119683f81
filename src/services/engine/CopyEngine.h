#pragma once

#include "AsyncSupport.h"
#include "DestinationReservationBook.h"
#include "HistoryBatches.h"
#include "ImportQuestions.h"

#include "models/Device.h"
#include "models/Ejection.h"
#include "models/FileRecord.h"
#include "models/Project.h"
#include "platform/Log.h"
#include "platform/ProjectLock.h"
#include "platform/SleepInhibitor.h"
#include "services/copy/ImportError.h"
#include "services/copy/ImportOutcome.h"
#include "services/copy/ImportProgress.h"
#include "services/copy/ThroughputEstimator.h"
#include "services/copy/VerifiedCopy.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class DatabaseService;

// Takes an admitted card from its scan to its last verified, recorded file: arming, admission,
// the per-card questions, the import run with its overlapped per-file pipeline, batched history
// writes, the ejection request, the ending and the return to listening. Lives on the main
// thread; scans run on the worker pool, and each import's record builds, writes and
// verifications on three lines of their own.
class CopyEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isArmed READ hasArmedProject NOTIFY armedProjectChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY workingChanged)
    Q_PROPERTY(bool isCascadePaused READ isCascadePaused WRITE setCascadePaused NOTIFY cascadePausedChanged)

public:
    // Waits of the ending; tests shrink them.
    struct Timing {
        double ejectionPoll = 0.5;
        double ejectionWaitLimit = 20.0;
        double ejectionLinger = 6.0;
        // Multiplies every wait of the demo import.
        double demoScale = 1.0;
    };

    CopyEngine(DatabaseService& database, double armTimeout, double bannerDuration, QObject* parent = nullptr);
    ~CopyEngine() override;

    // Published state.
    const std::optional<Project>& armedProject() const { return armedProject_; }
    bool hasArmedProject() const { return armedProject_.has_value(); }
    const ImportProgress& progress() const { return progress_; }
    const std::optional<QDateTime>& armExpiresAt() const { return armExpiresAt_; }
    const std::optional<PendingImportInput>& pendingInput() const { return pendingInput_; }
    const std::optional<PendingDuplicateElsewhere>& pendingDuplicateElsewhere() const { return pendingDuplicateElsewhere_; }
    const std::optional<Device>& pausedDevice() const { return pausedDevice_; }
    bool isCascadePaused() const { return isCascadePaused_; }
    void setCascadePaused(bool paused);
    // A running import or resumed secondary copy ("currentTask is set").
    bool isWorking() const { return currentTask_ != nullptr; }
    // The card of the running import or demo import; none otherwise.
    const std::optional<QString>& currentDeviceId() const { return currentDeviceId_; }

    // Settable flags and callbacks.
    bool canAskAboutDuplicateElsewhere = true;
    bool isParallelLane = false;
    std::function<void(const Project&, const ImportProgress&, ImportOutcome)> onImportFinished;
    std::function<QList<Device>()> connectedDevices;
    std::function<void(const Device&, std::function<void(bool, EjectionFailureReason)>)> ejectDevice;
    std::function<void(const Project&)> onCascadeResumeFinished;
    std::shared_ptr<DestinationReservationBook> reservations = std::make_shared<DestinationReservationBook>();
    Timing timing;
    // Test seam: adjusts the options of every write (a fault after N bytes, a slower disk).
    std::function<void(IntegrityVerifier::WriteOptions&)> adjustWriteOptions;
    // Test seam: makes the names created in a folder durable (fsync of the folder). Unset, the
    // folder is reached through the run's pinned destination.
    std::function<void(const QString&)> syncFolder;

    // Why an attempt at a project's lock gave no holding: busy elsewhere, or the lock file failed.
    static ImportError lockRefusal(const ProjectLock::Attempt& attempt, const QString& projectName);

    double armTimeout() const { return armTimeout_; }
    double bannerDuration() const { return bannerDuration_; }

    // Operations (main thread; none blocks).
    void arm(const Project& project);
    void disarm();
    bool isArmed(const Project& project) const;
    void handleDeviceMounted(const Device& device);
    void requestImport(const Device& device, const Project& project);
    void submitInput(const QMap<QString, QString>& answers);
    void cancelInput();
    void resolveDuplicateElsewhere(DuplicateDecision decision);
    void cancel();
    void startImport(const Device& device, const Project& project, const QMap<QString, QString>& inputs);
    void refreshArmedProject(const Project& project);
    void applyArmTimeoutPreferenceChange();
    void cancelEjection();
    void scheduleAutoDisarm();
    // Removes partial files that no copy in flight owns and nobody touched for ten minutes;
    // the caller holds the project's lock (handed over, it is kept until the sweep has ended).
    void sweepStalePartials(const QStringList& roots, std::shared_ptr<ProjectLock::Holding> hold = nullptr);

    // Copies to additional destinations outside an import.
    void handleVolumeMounted(const Device& device);
    void resumeCascade(const Project& project);
    bool interruptCascade(const Device& device);

signals:
    void armedProjectChanged();
    void progressChanged();
    void armExpiresAtChanged();
    void pendingInputChanged();
    void pendingDuplicateElsewhereChanged();
    void pausedDeviceChanged();
    void cascadePausedChanged();
    void workingChanged();

private:
    // Where the import started, so a later unmount is seen even when the mount folder stays.
    struct PinnedVolumes {
        std::optional<dev_t> card;
        std::optional<dev_t> destination;
        // The destination folder, open for the whole run: every name of the run is made in it.
        std::shared_ptr<const DestinationRoot> destinationRoot;
        // Additional destinations by path.
        QHash<QString, dev_t> secondaries;
    };

    struct PendingVerification {
        FileRecord record;
        QString finalPath;
        // The rendered path: finalPath, or a counter name of it.
        QString wanted;
        Detached<FileRecord> task;
    };

    // A file written to its partial name, with its verification queued behind the previous one.
    struct Written {
        VerifiedCopy::WriteOutcome outcome;
        Detached<FileRecord> verification;
    };

    // The error of one step of the loop, if any (a task cannot carry a bare exception_ptr).
    struct StepError {
        std::exception_ptr error;
    };

    struct LoopState {
        // Each verification starts as soon as its file is written and the one before it ended.
        // Each line stays awake a moment between files: the next file's job is usually handed
        // over well within it (see SerialLine).
        SerialLine verifications { linePool(), std::chrono::milliseconds(1) };
        SerialLine writes { linePool(), std::chrono::milliseconds(1) };
        // Verified files get their dates and final names here, in order, while the verification
        // line goes on to the next file.
        SerialLine commits { linePool(), std::chrono::milliseconds(1) };
        // The next file's record, built while the current one is handled, with where the
        // project's history says a shot of its key is archived.
        SerialLine records { linePool(), std::chrono::milliseconds(1) };
        std::optional<QString> archivedPath;
        QList<FileRecord> copied;
        QSet<QString> seenKeys;
        std::optional<QSet<QString>> archiveIndex;
        std::optional<DuplicateDecision> decision;
        std::optional<PendingVerification> pending;
        qint64 scannedBytes = 0;
    };

    void begin(const Device& device, const Project& project, const QMap<QString, QString>& inputs);
    void startDemoImport(const Device& device, const Project& project);
    QCoro::Task<> importTask(Device device, Project project, QMap<QString, QString> inputs,
                             std::shared_ptr<EngineTask> task, std::shared_ptr<SleepInhibitor::Token> activity);
    QCoro::Task<> runImport(Device device, Project project, QMap<QString, QString> inputs, std::shared_ptr<EngineTask> task);
    QCoro::Task<QList<FileRecord>> copyCandidates(QStringList sources, DedupSources dedup, Project project, Device device,
                                                  QMap<QString, QString> inputs, std::shared_ptr<EngineTask> task);
    QCoro::Task<bool> isDuplicateInProject(const FileRecord& record, const Project& project,
                                           LoopState& state, std::shared_ptr<EngineTask> task);
    QCoro::Task<bool> shouldSkipAsDuplicateElsewhere(const FileRecord& record, const DedupSources& dedup, LoopState& state,
                                                     const Device& device, const Project& project);
    QCoro::Task<DuplicateDecision> requestDuplicateElsewhereDecision(const Device& device, const Project& project,
                                                                     const QString& fileName, const QString& elsewhereProjectName);
    QCoro::Task<StepError> copyOneCandidate(FileRecord record, Project project, Device device,
                                                     QMap<QString, QString> inputs, LoopState& state, std::shared_ptr<EngineTask> task);
    QCoro::Task<StepError> resolvePendingVerification(LoopState& state);
    // A copy in flight ended without a verified file: another engine's copy of the same shot
    // that waited for it is recorded now.
    void endCopying(const QString& finalPath);
    // Whether the waiting copy's name still holds the file that was verified.
    static bool parkedCopyStands(const DestinationReservationBook::Parked& parked);
    // Drops the window's note that the shot is archived at the waiting copy.
    void forgetParked(const DestinationReservationBook::Parked& parked);
    // Records another engine's waiting copy through this engine's history, when it still stands.
    void recordParked(const DestinationReservationBook::Parked& parked);
    // Removes a second, unrecorded copy of a shot inside the destination this run pinned.
    void removeArchivedCopy(const QString& path);
    // Whether another card's copy of the same shot, archived by an engine of this window, still
    // stands with the bytes recorded for it (`copy` is this card's copy, landed elsewhere).
    QCoro::Task<bool> holdsTheSameBytes(DestinationReservationBook::Archived other, QString landed, FileRecord copy);
    // Whether another engine of the window archived the shot and its copy stands: this engine's
    // failure with it must not push that record out of the history.
    bool archivedByAnotherCopy(const FileRecord& record, const QString& ownPath) const;
    // Throws the import-level error when the card or the destination is gone or the disk is full.
    void checkStillReachable(const Device& device, const Project& project, const std::exception_ptr& error) const;
    void pinVolumes(const Device& device, const Project& project);
    // The folder sync that the history batches of this run use.
    std::function<void(const QString&)> folderSync() const;
    // Copies to additional destinations: one lane per destination, all at once.
    struct LaneResult {
        QSet<QString> reached;
        std::exception_ptr failure;
    };
    struct CascadeState {
        QHash<int, QSet<QString>> reachedByIndex;
        std::exception_ptr firstFailure;
        QString primary;
        std::shared_ptr<std::stop_source> stop = std::make_shared<std::stop_source>();
    };
    QCoro::Task<> runLane(int index, QString root, QList<FileRecord> records, Project project, std::shared_ptr<CascadeState> state,
                          std::optional<dev_t> pinnedRoot);
    // Pins: the filesystem of each root where it was checked before (the import's start); a root
    // without one is checked and pinned here.
    QCoro::Task<> cascadeToSecondary(QList<FileRecord> records, QStringList roots, Project project, std::shared_ptr<EngineTask> task,
                                     QHash<QString, dev_t> pins = {});
    QCoro::Task<LaneResult> cascadeToRoot(QString root, QList<FileRecord> records, Project project, std::shared_ptr<std::stop_source> stop,
                                          std::optional<dev_t> pinnedRoot);
    void resumeCascadeIfPending(const Project& project, const Device& reconnected);
    // Throws the store's error: a failed read is never "nothing to copy".
    QList<FileRecord> pendingSecondaryRecords(const Project& project);
    // The filesystem an additional destination was on when a copy was first verified there;
    // none before that. Throws StoreError.
    std::optional<QString> recordedFilesystem(const Project& project, const QString& root);
    void launchCascadeResume(const Project& project, const QList<FileRecord>& missing, const std::optional<QString>& deviceName);
    QCoro::Task<> cascadeResumeTask(Project project, QList<FileRecord> missing, std::shared_ptr<EngineTask> task,
                                    std::shared_ptr<SleepInhibitor::Token> activity);
    void pickUpQueuedDeviceIfNeeded();
    // This process's share of the project's lock for the task about to start (writes into a
    // project never overlap across processes); none, with the refusal set, when it is not free.
    std::shared_ptr<ProjectLock::Holding> reserveProject(const Project& project, std::exception_ptr& refusal);
    // The last steps of every task: clear it, let the machine sleep again, take a queued card.
    void endTask(const std::shared_ptr<EngineTask>& task, std::shared_ptr<SleepInhibitor::Token>& activity);

    // The simulated import of demo mode.
    QCoro::Task<> demoImportTask(Device device, Project project, std::shared_ptr<EngineTask> task);
    QCoro::Task<bool> simulateDuplicateElsewhereIfNeeded(Device device, Project project, QString name, std::shared_ptr<EngineTask> task);

    // Ejection and the indexing switch.
    void requestEjection(const Device& device);
    void noteEjection(const QUuid& token, bool ejected, EjectionFailureReason reason);

    // Usage signals.
    void reportImportCompleted(const ImportProgress& progress, const Project& project);
    void reportImportCancelled(const ImportProgress& progress, const Project& project);
    void reportImportFailed(const ImportProgress& progress, const Project& project, const std::exception_ptr& error);

    // Bookkeeping and endings.
    void finish(const Device& device, const Project& project);
    void fail(const std::exception_ptr& error, const Project& project);
    void store(const FileRecord& record);
    // Hands the queued records to the history's background line as one batch.
    void launchBatch();
    // Takes in the outcomes of the batches written so far, oldest first.
    void collectWrittenBatches();
    // Counts what a written batch changed; a batch the history lost ends the run (historyFailure_).
    void applyBatchOutcome(const HistoryBatches::Outcome& outcome);
    // Writes the queued records and waits for every batch; throws the history's failure.
    QCoro::Task<> settleHistory();
    // The same, waiting on the calling thread (endings outside the loop and the destructor).
    void flushPendingUpserts();
    // Counts copies whose records the history lost as failed.
    void uncountUnrecorded(const QList<FileRecord>& records);
    // Every run starts with no history failure and nothing counted but unrecorded.
    void beginRunBookkeeping();
    // The ending's error: a lost history batch outweighs whatever else ended the run.
    std::exception_ptr endingError(std::exception_ptr error) const;
    // A disarm during a run leaves the fresh idle progress for after the run has reported.
    void settleProgressAfterDisarm();
    void advance(const FileRecord& record);
    void registerCopiedBytes(qint64 count);
    void sampleThroughput(const QDateTime& at);
    void resetProgress(const ImportPhase& phase, const std::optional<QString>& deviceName, const std::optional<QDateTime>& startedAt);
    void scheduleReturnToListening();
    QCoro::Task<> returnToListening(std::shared_ptr<EngineTask> task);

    void setProgress(const ImportProgress& progress);
    void setPhase(const ImportPhase& phase);
    void setPendingInput(std::optional<PendingImportInput> input);
    void setPausedDevice(std::optional<Device> device);
    void setArmExpiresAt(std::optional<QDateTime> at);
    void setArmedProject(std::optional<Project> project);
    void setCurrentTask(std::shared_ptr<EngineTask> task);
    ImportPhase listeningOrIdle() const { return armedProject_ ? ImportPhase::listening() : ImportPhase::idle(); }
    static bool isWorkingPhase(const ImportPhase& phase);

    DatabaseService& database_;
    const double armTimeout_;
    const double bannerDuration_;
    Logger logger_ { QStringLiteral("com.corvane.copy-engine") };

    std::optional<Project> armedProject_;
    ImportProgress progress_ = ImportProgress::fresh(ImportPhase::idle());
    std::optional<QDateTime> armExpiresAt_;
    std::optional<PendingImportInput> pendingInput_;
    std::optional<PendingDuplicateElsewhere> pendingDuplicateElsewhere_;
    std::optional<OneShot<DuplicateDecision>> duplicateDecisionWaiter_;
    std::optional<Device> pausedDevice_;
    bool isCascadePaused_ = false;

    std::shared_ptr<EngineTask> currentTask_;
    // Held from the start of an import or resumed secondary copy until its task ends.
    std::shared_ptr<ProjectLock::Holding> projectHold_;
    std::optional<QString> currentDeviceId_;
    std::shared_ptr<EngineTask> resetTask_;
    std::shared_ptr<EngineTask> autoDisarmTask_;
    std::shared_ptr<EngineTask> sweepTask_;
    ThroughputEstimator throughput_;
    QList<FileRecord> pendingUpserts_;
    // Records counted as copied whose history is not written yet.
    QSet<QString> copiedNotRecorded_;
    // The first history batch of this run that could not be written.
    std::exception_ptr historyFailure_;
    bool freshProgressAfterRun_ = false;
    // This engine's import counts among the book's running imports.
    bool inBookImport_ = false;
    // Folders that received a final name since the last batch was handed over: that batch
    // syncs them before it commits, so that no record says completed before its name is durable.
    QSet<QString> unsyncedFolders_;
    HistoryBatches history_ { database_ };
    // Records whose folder could not be synced; they were stored as failed.
    QSet<QString> notDurableIds_;
    // Final paths this engine reserved whose copies are still in flight.
    QSet<QString> copyingHere_;
    // Records of another engine's copies that this engine writes; counted by that engine.
    QSet<QString> recordsOfOtherLanes_;
    std::optional<Device> queuedDeviceAfterCascade_;
    std::optional<QUuid> pendingEjectionToken_;
    std::optional<Device> ejectingDevice_;
    PinnedVolumes pinned_;
};
