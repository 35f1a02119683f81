#pragma once

#include "AsyncSupport.h"
#include "FilePipeline.h"
#include "HistoryBatches.h"
#include "ImportQuestions.h"
#include "ImportRun.h"
#include "RunTally.h"
#include "ShotLedger.h"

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
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class DatabaseService;

// Takes an admitted card from its scan to its last verified, recorded file: arming, admission,
// the per-card questions, the run's order and its ending, the ejection request, usage signals and
// the return to listening. What one run keeps (its pinned disks, counts, history batches) is its
// ImportRun; each file goes through the run's FilePipeline; the shots shared with the other
// engines of the window are settled in their ShotLedger. Lives on the main thread, and so do a
// run's first and last steps; the files' way into the archive is taken on the engine's own run
// thread, so that no file waits for a turn of the window's thread (which waits for each frame
// while the window animates). Scans run on the worker pool, and each import's record builds,
// writes and verifications on lines of their own.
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
        // Seconds a look into another project's archive may take: a disk that stopped answering
        // costs a run this once, and its files are copied.
        double otherArchiveLookLimit = 10.0;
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
    // The project whose archive folder the running import writes into; none otherwise.
    const std::optional<QString>& currentProjectId() const { return currentProjectId_; }

    // Settable flags and callbacks.
    bool canAskAboutDuplicateElsewhere = true;
    bool isParallelLane = false;
    std::function<void(const Project&, const ImportProgress&, ImportOutcome)> onImportFinished;
    std::function<QList<Device>()> connectedDevices;
    std::function<void(const Device&, std::function<void(bool, EjectionFailureReason)>)> ejectDevice;
    // Whether an engine of the window (this one included) holds the card (see holdsCard); such a
    // card is not taken when arming. Unset, only this engine's own hold counts.
    std::function<bool(const Device&)> isCardInUse;
    // The connected camera cards that arming found free beyond the one the engine took (all of
    // them when it was busy), in the connected-devices order.
    std::function<void(const Project&, const QList<Device>&)> onFurtherConnectedCards;
    std::function<void(const Project&)> onCascadeResumeFinished;
    // Shared by every engine of a window.
    std::shared_ptr<ShotLedger> ledger = std::make_shared<ShotLedger>();
    Timing timing;
    // Test seam: adjusts the options of every write (a fault after N bytes, a slower disk).
    std::function<void(IntegrityVerifier::WriteOptions&)> adjustWriteOptions;
    // Test seam: makes the names created in a folder of the run's pinned destination durable
    // (fsync of the folder, reached from `root`).
    HistoryBatches::PinnedSync syncFolder;

    // Why an attempt at a project's lock gave no holding: busy elsewhere, or the lock file failed.
    static ImportError lockRefusal(const ProjectLock::Attempt& attempt, const QString& projectName);

    double armTimeout() const { return armTimeout_; }
    double bannerDuration() const { return bannerDuration_; }

    // Operations (main thread; none blocks).
    void arm(const Project& project);
    void disarm();
    bool isArmed(const Project& project) const;
    // Looks for camera cards among the connected devices the armed project admits, on a worker:
    // the first that no engine holds is imported while this engine is free, the others go to
    // onFurtherConnectedCards. Arming does it; the owner does it again when the device list
    // lands after an arm.
    void lookForConnectedCards();
    // Whether this engine imports the card, asks about it, has it queued or waits for its
    // ejection: no other engine may import or eject it meanwhile.
    bool holdsCard(const Device& device) const;
    void handleDeviceMounted(const Device& device);
    // The card went away: an import that still has files of it to read says so at once, though
    // its run ends only once the step in hand returns (a read of a pulled card may wait long), and
    // the copies verified so far are recorded now. Once every file of the card is read (the copy
    // to the additional destinations reads the archive, and the engine asks for the card's
    // ejection), its leaving is no failure.
    void handleDeviceRemoved(const Device& device);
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
    // progressChanged for the views: a change in the figures alone is published at the window's
    // next frame beat (FramePace), any other change at once, and the last state always. A file's
    // steps change the progress several times; a window that redrew on each would spend a core
    // drawing, and one that drew each engine's figures apart from its own motion would draw
    // twice as many frames.
    void progressPublished();
    void armExpiresAtChanged();
    void pendingInputChanged();
    void pendingDuplicateElsewhereChanged();
    void pausedDeviceChanged();
    void cascadePausedChanged();
    void workingChanged();
    // An import into the project was stopped (a Stop, a Pause, a disarm): its run may end long
    // after, held by a card that stopped answering, but the copies it archived are recorded now.
    void importStopped(const QString& projectId);

private:
    using PinnedVolumes = ImportRun::PinnedVolumes;

    // The admitted cards that look like a camera's, found on a worker (while `task` keeps the
    // engine working, when `occupying`), are shared out once the answer is back, when the
    // project is still armed.
    QCoro::Task<> importConnectedCards(Project project, QList<Device> admitted, std::shared_ptr<EngineTask> task, bool occupying);
    void begin(const Device& device, const Project& project, const QMap<QString, QString>& inputs);
    void startDemoImport(const Device& device, const Project& project);
    QCoro::Task<> importTask(Device device, Project project, QMap<QString, QString> inputs,
                             std::shared_ptr<EngineTask> task, std::shared_ptr<SleepInhibitor::Token> activity);
    QCoro::Task<> runImport(Device device, Project project, QMap<QString, QString> inputs, std::shared_ptr<EngineTask> task,
                            std::shared_ptr<ImportRun> run);
    // The card's files, each into the archive, on the run thread: back on the engine's thread
    // with the archived copies, or the run's error.
    QCoro::Task<QList<FileRecord>> copyOnRunThread(QStringList sources, DedupSources dedup, Project project, Device device,
                                                   std::optional<QString> card, QMap<QString, QString> inputs,
                                                   std::shared_ptr<EngineTask> task, std::shared_ptr<ImportRun> run);
    // Runs on the run thread: it touches the run and the shared ledger only, never the engine,
    // which may go while it runs.
    static QCoro::Task<QList<FileRecord>> copyCandidates(QStringList sources, FilePipeline::Setup setup, std::shared_ptr<EngineTask> task,
                                                  std::shared_ptr<ImportRun> run);
    // A new run, with this engine's progress and history settings; the engine's until its task ends.
    std::shared_ptr<ImportRun> beginRun();
    // The run's progress, on the main thread; the ejection stays the engine's.
    void adoptRunProgress(const ImportProgress& progress);
    // The object on the run thread that the run's steps resume on (started on first use).
    QObject* runThreadContext();
    // Asks "already imported into another project" on the engine's thread and waits for the answer
    // on the calling one.
    static QCoro::Task<DuplicateDecision> askFromRunThread(CopyEngine* engine, std::shared_ptr<ImportRun> run, Device device,
                                                           Project project, QString fileName, QString elsewhereProjectName);
    // Asks "already imported into another project" on the main thread, from the run thread.
    void askDuplicateElsewhere(Handover<DuplicateDecision> answer, const Device& device, const Project& project,
                               const QString& fileName, const QString& elsewhereProjectName);
    // Opens and pins the card's and the destinations' disks. Throws ImportError. Looks at the
    // disks: workers only.
    static PinnedVolumes pinnedVolumes(const Device& device, const Project& project, const std::optional<QString>& archiveFilesystem);
    // Copies to additional destinations: one lane per destination, all at once.
    struct LaneResult {
        QSet<QString> reached;
        std::exception_ptr failure;
    };
    struct CascadeState {
        // The destinations (by index) that each record has reached so far.
        QHash<QString, QSet<int>> reachedBy;
        int roots = 0;
        std::shared_ptr<ImportRun> run;
        std::exception_ptr firstFailure;
        QString primary;
        std::shared_ptr<std::stop_source> stop = std::make_shared<std::stop_source>();
    };
    // On the engine's thread, as soon as a lane has the record's copy verified: a record whose
    // copies in every destination are verified is stamped at once, in the run's batches.
    static void noteReached(CascadeState& state, int index, const FileRecord& record);
    QCoro::Task<> runLane(int index, QString root, QList<FileRecord> records, Project project, std::shared_ptr<CascadeState> state,
                          std::optional<dev_t> pinnedRoot);
    // Pins: the filesystem of each root where it was checked before (the import's start); a root
    // without one is checked and pinned here.
    QCoro::Task<> cascadeToSecondary(QList<FileRecord> records, QStringList roots, Project project, std::shared_ptr<EngineTask> task,
                                     std::shared_ptr<ImportRun> run, QHash<QString, dev_t> pins = {});
    // `onReached` is called on the engine's thread for each record whose copy stands verified in
    // the root, while the engine exists.
    QCoro::Task<LaneResult> cascadeToRoot(QString root, QList<FileRecord> records, Project project, std::shared_ptr<std::stop_source> stop,
                                          std::optional<dev_t> pinnedRoot, std::function<void(const FileRecord&)> onReached);
    void resumeCascadeIfPending(const Project& project, const Device& reconnected);
    // Throws the store's error: a failed read is never "nothing to copy". Reads the whole
    // history and looks at the disks: workers only.
    static QList<FileRecord> pendingSecondaryRecords(DatabaseService& database, const Project& project);
    // The engine works from the call: the records missing from the additional destinations are
    // found on a worker, then copied (nothing missing ends the task quietly). A store error is
    // reported with fail() when the user asked for the copy, logged otherwise.
    void startCascadeResume(const Project& project, const std::optional<QString>& deviceName, bool askedByUser);
    QCoro::Task<> resumeWhenFound(Project project, std::optional<QString> deviceName, bool askedByUser, std::shared_ptr<EngineTask> task);
    // The filesystem a destination was on when a copy was first verified there; none before
    // that. Throws StoreError.
    static std::optional<QString> recordedFilesystem(DatabaseService& database, const Project& project, const QString& root);
    // The rest of resumeWhenFound, once the project is reserved.
    QCoro::Task<> resumeWhenReserved(Project project, QList<FileRecord> missing, std::shared_ptr<EngineTask> task);
    QCoro::Task<> cascadeResumeTask(Project project, QList<FileRecord> missing, std::shared_ptr<EngineTask> task,
                                    std::shared_ptr<SleepInhibitor::Token> activity, std::shared_ptr<ImportRun> run);
    void pickUpQueuedDeviceIfNeeded();
    // This process's share of the project's lock for the task about to start (writes into a
    // project never overlap across processes), taken on a worker. When it is not free, the task
    // ends as refused (with a listening progress for the card, when one is named) and none is
    // returned; none, and nothing done, once the engine is gone.
    QCoro::Task<std::shared_ptr<ProjectLock::Holding>> reserveProject(Project project, std::shared_ptr<EngineTask> task,
                                                                      std::optional<QString> deviceName);
    // sweepStalePartials; with `lockedProject`, the worker takes that project's lock first and
    // sweeps nothing when it is not free.
    void startSweep(const QStringList& roots, std::shared_ptr<ProjectLock::Holding> hold, std::optional<QString> lockedProject);
    // The rest of startImport, once the project is reserved.
    QCoro::Task<> startWhenReserved(Device device, Project project, QMap<QString, QString> inputs, std::shared_ptr<EngineTask> task);
    // The last steps of every task: clear it, let the machine sleep again, take a queued card.
    void endTask(const std::shared_ptr<EngineTask>& task, std::shared_ptr<SleepInhibitor::Token>& activity);
    // How a run's work ends, each way told by its own step, on the engine's thread.
    struct Ending {
        std::function<void()> done;
        std::function<void()> stopped;
        // Logged before the failure.
        QString failedLog;
    };
    // Runs a run's work to its one end (done, stopped or failed, as the history's failure
    // outweighs the work's), then ends the task; nothing once the engine is gone.
    QCoro::Task<> runToItsEnd(std::function<QCoro::Task<>()> work, Project project, std::shared_ptr<EngineTask> task,
                              std::shared_ptr<SleepInhibitor::Token> activity, std::shared_ptr<ImportRun> run, Ending ending);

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
    // A disarm during a run leaves the fresh idle progress for after the run has reported.
    void settleProgressAfterDisarm();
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
    void publishProgressSoon();
    void publishAtNextBeat();
    void publishProgress();
    ImportProgress publishedProgress_ = progress_;
    bool publishPending_ = false;
    std::optional<QDateTime> armExpiresAt_;
    std::optional<PendingImportInput> pendingInput_;
    std::optional<PendingDuplicateElsewhere> pendingDuplicateElsewhere_;
    std::optional<Handover<DuplicateDecision>> duplicateDecisionWaiter_;
    std::optional<Device> pausedDevice_;
    bool isCascadePaused_ = false;

    std::shared_ptr<EngineTask> currentTask_;
    // Held from the start of an import or resumed secondary copy until its task ends.
    std::shared_ptr<ProjectLock::Holding> projectHold_;
    std::optional<QString> currentDeviceId_;
    // The running import still has files of its card to read.
    bool readsCard_ = false;
    std::optional<QString> currentProjectId_;
    std::shared_ptr<EngineTask> resetTask_;
    std::shared_ptr<EngineTask> autoDisarmTask_;
    std::shared_ptr<EngineTask> sweepTask_;
    // The demo import's estimate.
    ThroughputEstimator throughput_;
    // The running import's or resumed copy's own state; none between tasks.
    std::shared_ptr<ImportRun> run_;
    // The thread the runs' files are copied from, and an object living there.
    QThread* runThread_ = nullptr;
    QObject* runContext_ = nullptr;
    bool freshProgressAfterRun_ = false;
    // This engine's import counts among the ledger's running imports.
    bool inLedgerImport_ = false;
    std::optional<Device> queuedDeviceAfterCascade_;
    std::optional<QUuid> pendingEjectionToken_;
    std::optional<Device> ejectingDevice_;
};
