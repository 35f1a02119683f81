/*
 * Runs one memory-card import at a time for an armed project. Arming looks for admitted cards and
 * may first ask for path-template inputs. It then takes the project lock on a worker and prepares,
 * scans and sizes the card's files. The copy itself runs file by file on a dedicated run thread,
 * followed by an optional cascade to secondary destinations. The engine owns the published
 * ImportProgress: each import's ImportRun publishes back through adoptRunProgress, and changes to
 * figures alone are paced to FramePace beats. currentTask_ marks the engine as busy and every
 * entry point checks it. Each import ends in runToItsEnd as done, stopped or failed, and endTask
 * then frees the lock, the ledger count and the run. Coroutines check a QPointer after every wait,
 * because the engine may be destroyed meanwhile and its destructor hands a live run to RunClosing.
 */
#include "CopyEngine.h"

#include "EngineSupport.h"
#include "RunClosing.h"

#include "models/AppConfig.h"
#include "platform/IndexingSwitch.h"
#include "platform/Telemetry.h"
#include "platform/VolumeFacts.h"
#include "services/copy/CancellationError.h"
#include "services/copy/DescribedError.h"
#include "services/copy/ImportError.h"
#include "services/copy/SystemError.h"
#include "services/devices/DeviceGatekeeper.h"
#include "services/planning/ImportPlanner.h"
#include "services/planning/PathTemplateBuilder.h"
#include "services/planning/TreeWalk.h"
#include "services/store/DatabaseService.h"
#include "utilities/DemoData.h"
#include "utilities/FileHelpers.h"
#include "utilities/FramePace.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

using namespace EngineSupport;

namespace {

// Carries the scan job's results from the worker back to runImport: the readable source paths, the
// entries the walk left behind and the entries whose names could not be decoded. The last two
// never reach the pipeline; runImport stores each of them as a failed record before copying
// starts.
struct Scanned {
    QStringList paths;
    QList<TreeWalk::Skipped> leftBehind;
    QList<TreeWalk::Entry> undecodable;
};

// A file's error ends the run when it is a stop, or when its card or its archive is gone.
QCoro::Task<> endIfStepEnds(RunVolumes volumes, FilePipeline::Step step)
{
    // No error means the step copied, skipped or settled its file, so the loop goes on.
    if (!step.error)
        co_return;
    // Cancellations and steps that the pipeline flagged as ending the run are rethrown unchanged,
    // so copyCandidates' catch stops its loop with that error.
    if (isCancellation(step.error) || step.endsRun)
        std::rethrow_exception(step.error);
    // Any other error ends the run only when throwIfRunEnds finds the card or the archive volume
    // gone; otherwise the failure stays with its file.
    co_await throwIfRunEnds(std::move(volumes), step.error);
}

} // namespace

// Both durations are in seconds: scheduleAutoDisarm multiplies armTimeout by 1000 for the expiry
// time, and returnToListening turns bannerDuration into milliseconds.
CopyEngine::CopyEngine(DatabaseService& database, double armTimeout, double bannerDuration, QObject* parent)
    : QObject(parent)
    , database_(database)
    , armTimeout_(armTimeout)
    , bannerDuration_(bannerDuration)
{
    // Every setter only emits progressChanged; this connection is the single path from a change to
    // progressPublished.
    connect(this, &CopyEngine::progressChanged, this, &CopyEngine::publishProgressSoon);
}

// onlyFiguresDifferFrom is false when something other than counters changed since the last
// publication, such as the phase or the ejection status, so such a change is published at once. A
// change to figures alone is also published at once while the frame pacer is beating, and
// otherwise it waits for the next beat.
void CopyEngine::publishProgressSoon()
{
    // At the beat, the figures are part of its frame.
    if (!progress_.onlyFiguresDifferFrom(publishedProgress_) || FramePace::instance().isBeating()) {
        publishProgress();
        return;
    }
    publishAtNextBeat();
}

void CopyEngine::publishAtNextBeat()
{
    // Only one beat callback is queued at a time. Later figure changes ride on it, because
    // publishProgress copies progress_ as it stands when the beat comes.
    if (publishPending_)
        return;
    publishPending_ = true;
    FramePace::instance().atNextBeat(this, [this] {
        // A run's figures waiting for the beat come in first; taking them publishes. They wait
        // for the beat even when a change was published at once meanwhile.
        if (run_ && run_->takeWaitingFigures())
            return;
        // A publication made at once after this callback was queued has cleared the flag, so the
        // beat then publishes nothing a second time.
        if (publishPending_)
            publishProgress();
    });
}

void CopyEngine::publishProgress()
{
    // Clearing the flag lets the next figures-only change queue a fresh beat.
    publishPending_ = false;
    // This snapshot is the baseline that onlyFiguresDifferFrom compares the next change against.
    publishedProgress_ = progress_;
    emit progressPublished();
}

// Stops the current task and answers any open duplicate question with cancel, so a run waiting on
// it can go on. A live run is handed, together with its lock, ledger state, thread and context, to
// RunClosing; otherwise only the run thread is retired. The three auxiliary timers and sweeps are
// cancelled at the end.
CopyEngine::~CopyEngine()
{
    if (currentTask_)
        currentTask_->stop.request_stop();
    // The waiter is taken out of the member before it is settled, so the member is empty by the
    // time the run resumes.
    if (duplicateDecisionWaiter_)
        std::exchange(duplicateDecisionWaiter_, std::nullopt)->settle([] { return DuplicateDecision::cancel; });
    if (run_) {
        // The run is closed on its own thread, within a bound: the window's thread neither waits
        // for a disk nor reads a file here. Nothing is told to this engine from now on.
        run_->detachEngine();
        // Each member passed is exchanged out and left empty. In particular inLedgerImport_
        // becomes false, so the importEnded call at the end of the destructor does not fire a
        // second time for this run.
        RunClosing::hand({ std::exchange(run_, nullptr), ledger, std::exchange(inLedgerImport_, false),
                           std::exchange(projectHold_, nullptr), std::exchange(runThread_, nullptr), std::exchange(runContext_, nullptr) });
    } else {
        // Without a run, a run thread left over from earlier imports still has to be retired.
        RunClosing::retire(std::exchange(runThread_, nullptr));
    }
    cancelTask(resetTask_);
    cancelTask(autoDisarmTask_);
    cancelTask(sweepTask_);
    // Reached only when no run was handed over while the ledger still counts an import for this
    // engine.
    if (inLedgerImport_)
        ledger->importEnded();
}

// Published state.

void CopyEngine::setProgress(const ImportProgress& progress)
{
    // Replaces the whole snapshot, the ejection status included; adoptRunProgress is the path that
    // keeps the ejection status.
    progress_ = progress;
    emit progressChanged();
}

void CopyEngine::setPhase(const ImportPhase& phase)
{
    progress_.phase = phase;
    // The run is told about the phase set here, because its later publications replace progress_
    // wholesale through adoptRunProgress.
    if (run_)
        run_->followEnginePhase(phase);
    emit progressChanged();
}

void CopyEngine::adoptRunProgress(const ImportProgress& progress)
{
    // The ejection status belongs to the engine, set by requestEjection and noteEjection, while
    // the run's copy may hold an older one. It is therefore saved and put back around the
    // replacement.
    const std::optional<EjectionStatus> ejection = progress_.ejection;
    progress_ = progress;
    progress_.ejection = ejection;
    emit progressChanged();
}

std::shared_ptr<ImportRun> CopyEngine::beginRun()
{
    // A new run drops any fresh-progress switch still pending from an earlier disarm.
    freshProgressAfterRun_ = false;
    // The run starts from the engine's current progress, so the scanning phase and start time that
    // startImport set carry into it.
    auto run = std::make_shared<ImportRun>(database_, progress_, syncFolder);
    // The run publishes through the engine and asks for a beat when only its figures changed. Both
    // callbacks capture this, and the destructor calls detachEngine before the run can outlive the
    // engine.
    run->publish = [this](const ImportProgress& progress) { adoptRunProgress(progress); };
    run->figuresWait = [this] { publishAtNextBeat(); };
    run->attachEngine(this);
    run_ = run;
    return run;
}

QObject* CopyEngine::runThreadContext()
{
    // The thread and its context object are made once and reused by later runs. The context is
    // deleted on its own thread's loop once the thread finishes.
    if (!runThread_) {
        runThread_ = new QThread();
        runThread_->setObjectName(QStringLiteral("corvane-run"));
        // The context lives on the run thread, so resuming a coroutine on it moves that coroutine
        // onto the thread.
        runContext_ = new QObject();
        runContext_->moveToThread(runThread_);
        connect(runThread_, &QThread::finished, runContext_, &QObject::deleteLater);
        runThread_->start();
    }
    return runContext_;
}

void CopyEngine::setPendingInput(std::optional<PendingImportInput> input)
{
    pendingInput_ = std::move(input);
    emit pendingInputChanged();
}

void CopyEngine::setPausedDevice(std::optional<Device> device)
{
    pausedDevice_ = std::move(device);
    emit pausedDeviceChanged();
}

void CopyEngine::setArmExpiresAt(std::optional<QDateTime> at)
{
    armExpiresAt_ = std::move(at);
    emit armExpiresAtChanged();
}

void CopyEngine::setArmedProject(std::optional<Project> project)
{
    armedProject_ = std::move(project);
    emit armedProjectChanged();
}

// Clearing the task also forgets which card, project and run the engine worked for. Setting a task
// leaves those values as they are, which is why startImport fills them in before calling this.
void CopyEngine::setCurrentTask(std::shared_ptr<EngineTask> task)
{
    currentTask_ = std::move(task);
    if (!currentTask_) {
        currentDeviceId_.reset();
        readsCard_ = false;
        currentProjectId_.reset();
        run_.reset();
    }
    emit workingChanged();
}

void CopyEngine::setCascadePaused(bool paused)
{
    // The signal is sent only on a real change.
    if (isCascadePaused_ == paused)
        return;
    isCascadePaused_ = paused;
    emit cascadePausedChanged();
}

// Only these three phases count as work in progress. Awaiting an answer, listening, completed,
// failed and idle do not, and cancel, handleDeviceRemoved and returnToListening rely on that
// distinction.
bool CopyEngine::isWorkingPhase(const ImportPhase& phase)
{
    return phase.kind == ImportPhase::Kind::scanning || phase.kind == ImportPhase::Kind::copying
        || phase.kind == ImportPhase::Kind::verifying;
}

// Arming, admission and questions.

void CopyEngine::arm(const Project& project)
{
    // Arming is refused while a task runs, and the previously armed project then stays armed.
    if (currentTask_)
        return;
    // The return-to-listening timer of an earlier run is dropped, since the progress is reset
    // right here.
    cancelTask(resetTask_);
    setArmedProject(project);
    setPausedDevice(std::nullopt);
    setProgress(ImportProgress::fresh(ImportPhase::listening()));
    scheduleAutoDisarm();
    // Old partial files are another process's work in progress while it holds the project: the
    // sweep takes the lock on its worker first, and leaves them when it cannot.
    startSweep(QStringList { project.destinationPath } + project.secondaryDestinationURLs(), nullptr, project.id);
    logger_.info(QStringLiteral("Progetto in ascolto"), { { QStringLiteral("project"), project.name } });
    // Cards that were already mounted when arming get no mount notification, so they are looked
    // for now.
    lookForConnectedCards();
}

void CopyEngine::lookForConnectedCards()
{
    if (!armedProject_)
        return;
    QList<Device> admitted;
    // connectedDevices is an optional callback; when it is unset, no card is found.
    for (const Device& device : connectedDevices ? connectedDevices() : QList<Device>()) {
        if (DeviceGatekeeper::verdict(device, *armedProject_) == DeviceGatekeeper::Verdict::allowed)
            admitted.append(device);
    }
    if (admitted.isEmpty())
        return;
    // A free engine works from now on: a card mounted while these are looked at goes where it
    // would go while one of them is imported. An open question keeps it free for its answer.
    auto task = std::make_shared<EngineTask>();
    // occupying is true only when nothing else holds the engine. The task then marks the engine as
    // busy until importConnectedCards ends it. Otherwise the look still runs, but it cannot start
    // an import, because requestImport checks the same state.
    const bool occupying = !currentTask_ && !pendingInput_;
    if (occupying)
        setCurrentTask(task);
    importConnectedCards(*armedProject_, admitted, task, occupying);
}

// A card counts as held when it is the one being imported, the one an open input question is
// about, or the one queued after a cascade. It also counts as held when it is the one this engine
// asked to eject and the answer has not yet come back.
bool CopyEngine::holdsCard(const Device& device) const
{
    const auto same = [&](const std::optional<Device>& held) { return held && held->id == device.id; };
    return currentDeviceId_ == device.id || (pendingInput_ && pendingInput_->device.id == device.id) || same(queuedDeviceAfterCascade_)
        || (pendingEjectionToken_ && same(ejectingDevice_));
}

QCoro::Task<> CopyEngine::importConnectedCards(Project project, QList<Device> admitted, std::shared_ptr<EngineTask> task, bool occupying)
{
    QPointer<CopyEngine> self(this);
    // A card's camera folders are looked up on its disk, which may answer slowly: on a worker.
    auto findJob = [admitted](std::stop_token) {
        QList<Device> cards;
        for (const Device& device : admitted) {
            if (device.looksLikeCameraMedia())
                cards.append(device);
        }
        return cards;
    };
    const QList<Device> found = co_await onWorker(findJob, {});
    // A look whose disks answered before this thread waited goes on without a wait, inside the
    // arm: the arm's caller asks for the further cards once it returns, so the look lands later.
    if (self)
        co_await nextTurnOfTheLoop();
    // The engine may have been destroyed during either wait.
    if (!self)
        co_return;
    // A look that occupied the engine ends its own task here, whatever the outcome. A current task
    // other than this one means the engine was taken over or cleared meanwhile, so the look stops.
    // The activity token is empty because this look never held sleep inhibition.
    bool stopped = task->isCancelled();
    if (occupying) {
        stopped = stopped || currentTask_ != task;
        std::shared_ptr<SleepInhibitor::Token> noActivity;
        endTask(task, noActivity);
    }
    // A disarm, or arming a different project meanwhile, drops what was found.
    if (stopped || !isArmed(project))
        co_return;
    // Only cards still there, still admitted (one may have been ignored meanwhile) and held by
    // no engine: a card another engine imports or ejects is its own.
    const QList<Device> devices = connectedDevices ? connectedDevices() : QList<Device>();
    QList<Device> cards;
    for (const Device& card : found) {
        if (std::any_of(devices.begin(), devices.end(), [&](const Device& device) { return device.id == card.id; })
            && DeviceGatekeeper::verdict(card, *armedProject_) == DeviceGatekeeper::Verdict::allowed
            && !(isCardInUse ? isCardInUse(card) : holdsCard(card)))
            cards.append(card);
    }
    // Only the first remaining card is imported here, and only when the engine is free now. The
    // rest go to onFurtherConnectedCards, and when the engine is busy all of them do.
    if (!cards.isEmpty() && !currentTask_ && !pendingInput_) {
        const Device first = cards.takeFirst();
        logger_.info(QStringLiteral("Scheda già collegata"), { { QStringLiteral("volume"), first.volumeName } });
        requestImport(first, *armedProject_);
    }
    if (!cards.isEmpty() && onFurtherConnectedCards && armedProject_)
        onFurtherConnectedCards(*armedProject_, cards);
}

void CopyEngine::disarm()
{
    // Read before anything is cancelled. With no task running, the fresh idle progress can be set
    // at once.
    const bool running = currentTask_ != nullptr;
    cancel();
    cancelTask(resetTask_);
    cancelTask(autoDisarmTask_);
    setPendingInput(std::nullopt);
    setArmedProject(std::nullopt);
    setArmExpiresAt(std::nullopt);
    setPausedDevice(std::nullopt);
    if (!running) {
        setProgress(ImportProgress::fresh(ImportPhase::idle()));
        return;
    }
    // The cancelled run still reports the counters it reached (its history holds those files);
    // the fresh progress follows once it has.
    freshProgressAfterRun_ = true;
    setPhase(ImportPhase::idle());
}

void CopyEngine::settleProgressAfterDisarm()
{
    // The flag is consumed even when a newer task is already running, and that task's progress is
    // then left alone.
    if (!std::exchange(freshProgressAfterRun_, false) || currentTask_)
        return;
    setProgress(ImportProgress::fresh(listeningOrIdle()));
}

bool CopyEngine::isArmed(const Project& project) const
{
    return armedProject_ && armedProject_->id == project.id;
}

void CopyEngine::scheduleAutoDisarm()
{
    // Any earlier timer is cancelled first, so at most one auto-disarm is pending at a time.
    cancelTask(autoDisarmTask_);
    if (!armedProject_)
        return;
    if (!AppConfig::armTimeoutEnabled()) {
        setArmExpiresAt(std::nullopt);
        return;
    }
    // For example, an armTimeout of 300 gives an expiry 300000 ms from now.
    setArmExpiresAt(QDateTime::currentDateTimeUtc().addMSecs(static_cast<qint64>(armTimeout_ * 1000.0)));
    auto task = std::make_shared<EngineTask>();
    autoDisarmTask_ = task;
    // The state is passed in as parameters rather than captures. A coroutine copies its parameters
    // into its frame, while this lambda object, together with anything it captured, is a temporary
    // gone after the call.
    [](QPointer<CopyEngine> self, std::shared_ptr<EngineTask> task, std::chrono::milliseconds wait) -> QCoro::Task<> {
        const std::stop_token token = task->stop.get_token();
        co_await cancellableSleep(wait, token);
        // The timer does nothing if the engine is gone, if the timer was replaced, if an import
        // started, or if the project was disarmed meanwhile. An open input question does not stop
        // it, and disarm then clears that question.
        if (!self || task->isCancelled() || self->currentTask_ || !self->armedProject_)
            co_return;
        self->logger_.info(QStringLiteral("Ascolto scaduto per inattività"));
        self->disarm();
    }(QPointer<CopyEngine>(this), task, millisecondsOf(armTimeout_));
}

void CopyEngine::applyArmTimeoutPreferenceChange()
{
    // While an import runs or a question is open, the timer is left as it is.
    if (armedProject_ && !currentTask_ && !pendingInput_)
        scheduleAutoDisarm();
}

void CopyEngine::handleDeviceMounted(const Device& device)
{
    // A mount that arrives while the engine is busy or asking is dropped here, not queued.
    if (!armedProject_ || currentTask_ || pendingInput_)
        return;
    const DeviceGatekeeper::Verdict verdict = DeviceGatekeeper::verdict(device, *armedProject_);
    // Only an allowed verdict starts anything; every other verdict is just logged under its
    // gatekeeper name.
    if (verdict == DeviceGatekeeper::Verdict::allowed) {
        requestImport(device, *armedProject_);
        return;
    }
    logger_.info(QStringLiteral("Volume ignorato"),
                 { { QStringLiteral("volume"), device.volumeName }, { QStringLiteral("motivo"), DeviceGatekeeper::name(verdict) } });
}

void CopyEngine::requestImport(const Device& device, const Project& project)
{
    if (currentTask_ || pendingInput_)
        return;
    // The path template's inputs decide whether the user must be asked before the import can
    // begin.
    const QList<PathTemplateInput> requests = PathTemplateBuilder::inputs(project.pathTemplate);
    // With nothing to ask, or with a card that is not allowed, the import goes straight to begin.
    // Outside demo mode, startImport then turns a disallowed verdict into a failed import carrying
    // its error.
    if (requests.isEmpty() || DeviceGatekeeper::verdict(device, project) != DeviceGatekeeper::Verdict::allowed) {
        begin(device, project, {});
        return;
    }
    setProgress(ImportProgress::fresh(ImportPhase::awaitingInput(device.volumeName), device.volumeName));
    // Each question gets a fresh id. The device and project are copied in, so the answer starts
    // the import for the card and project as they were when the question was asked.
    setPendingInput(PendingImportInput { QUuid::createUuid(), device, project, requests });
    // The arm timer is restarted, so an unanswered question still lets the engine disarm.
    scheduleAutoDisarm();
    QStringList labels;
    for (const PathTemplateInput& request : requests)
        labels << request.label();
    logger_.info(QStringLiteral("Richiesta di input"),
                 { { QStringLiteral("volume"), device.volumeName }, { QStringLiteral("campi"), labels.join(QStringLiteral(", ")) } });
}

void CopyEngine::begin(const Device& device, const Project& project, const QMap<QString, QString>& inputs)
{
    if (AppConfig::isDemoMode())
        startDemoImport(device, project);
    else
        startImport(device, project, inputs);
}

void CopyEngine::submitInput(const QMap<QString, QString>& answers)
{
    if (!pendingInput_)
        return;
    // The question is copied out first, because clearing the optional destroys the stored
    // question.
    const PendingImportInput question = *pendingInput_;
    setPendingInput(std::nullopt);
    begin(question.device, question.project, answers);
}

void CopyEngine::cancelInput()
{
    if (!pendingInput_)
        return;
    // The volume name is read before clearing the question, so the reset progress still shows it.
    const QString volume = pendingInput_->device.volumeName;
    setPendingInput(std::nullopt);
    setProgress(ImportProgress::fresh(listeningOrIdle(), volume));
    scheduleAutoDisarm();
}

void CopyEngine::resolveDuplicateElsewhere(DuplicateDecision decision)
{
    // Both the waiter and the shown question must be present. A second answer finds them empty and
    // does nothing.
    if (!duplicateDecisionWaiter_ || !pendingDuplicateElsewhere_)
        return;
    // The waiter is copied out before the reset and settled last, after the phase has gone back to
    // scanning. The run thread therefore resumes only once the engine no longer shows the
    // question.
    Handover<DuplicateDecision> waiter = *duplicateDecisionWaiter_;
    const QString volume = pendingDuplicateElsewhere_->device.volumeName;
    duplicateDecisionWaiter_.reset();
    pendingDuplicateElsewhere_.reset();
    emit pendingDuplicateElsewhereChanged();
    setPhase(ImportPhase::scanning(volume));
    waiter.settle([decision] { return decision; });
}

void CopyEngine::cancel()
{
    if (!currentTask_)
        return;
    // This is only a request. The running coroutines see it at their next check, and the task
    // stays current until runToItsEnd ends it through endTask.
    currentTask_->stop.request_stop();
    // The run's steps may wait on a card that stopped answering: the copies verified so far are
    // recorded now, not once that step returns, and so is each one whose verification ends later.
    if (run_)
        run_->sendEachFromNowOn();
    // A question nobody can answer any more must not keep the import suspended.
    if (pendingDuplicateElsewhere_)
        resolveDuplicateElsewhere(DuplicateDecision::cancel);
    // A working phase is replaced at once; a failed, completed or awaiting phase is kept.
    if (isWorkingPhase(progress_.phase))
        setPhase(listeningOrIdle());
    // Only startImport sets a project id. The card looks made by lookForConnectedCards set none,
    // so stopping them emits nothing.
    if (currentProjectId_)
        emit importStopped(*currentProjectId_);
}

void CopyEngine::handleDeviceRemoved(const Device& device)
{
    // Reacts only to the removal of the card the current import is reading, and only while it is
    // still being read in a working phase. After runImport clears readsCard_, for example during
    // the cascade, a removal is ignored.
    if (!currentTask_ || currentDeviceId_ != device.id || !readsCard_ || !isWorkingPhase(progress_.phase))
        return;
    // The run is asked to send what it holds pending before the phase turns to failed.
    if (run_)
        run_->sendPending();
    // The run's next step finds the card gone and ends the import with this same error.
    setPhase(ImportPhase::failed(ImportError::volumeNotMounted(device.volumeName).errorDescription()));
}

void CopyEngine::refreshArmedProject(const Project& project)
{
    if (armedProject_ && armedProject_->id == project.id)
        setArmedProject(project);
}

// Import run.

void CopyEngine::startImport(const Device& device, const Project& project, const QMap<QString, QString>& inputs)
{
    if (currentTask_)
        return;
    // A new import always starts with the cascade shown as not paused.
    setCascadePaused(false);

    const DeviceGatekeeper::Verdict verdict = DeviceGatekeeper::verdict(device, project);
    if (verdict != DeviceGatekeeper::Verdict::allowed) {
        // An ignored card and a card not allowed for this project get different errors. The
        // progress carries the volume and a start time of now, so the failure's telemetry duration
        // comes out at about 0 seconds.
        const ImportError error = verdict == DeviceGatekeeper::Verdict::ignored
            ? ImportError::deviceIgnored(device.volumeName)
            : ImportError::deviceNotAllowed(device.volumeName, project.name);
        setProgress(ImportProgress::fresh(ImportPhase::listening(), device.volumeName, QDateTime::currentDateTimeUtc()));
        fail(std::make_exception_ptr(error), project);
        return;
    }
    // A history replaced under this process records nothing more: no file is copied without its
    // record.
    if (database_.pool().isRetired()) {
        setProgress(ImportProgress::fresh(ImportPhase::listening(), device.volumeName, QDateTime::currentDateTimeUtc()));
        fail(std::make_exception_ptr(database_.pool().replaced()), project);
        return;
    }

    // The timers of the previous state are dropped, so neither an auto-disarm nor a return to
    // listening can fire during the import.
    cancelTask(resetTask_);
    cancelTask(autoDisarmTask_);
    setArmExpiresAt(std::nullopt);
    setPausedDevice(std::nullopt);
    throughput_.reset();
    // Indexing is switched off on the card's mount point; cancelEjection switches it back on.
    IndexingSwitch::shared().setIndexing(device.mountPoint, false);

    ImportProgress fresh = ImportProgress::fresh(ImportPhase::scanning(device.volumeName), device.volumeName);
    fresh.startedAt = QDateTime::currentDateTimeUtc();
    setProgress(fresh);
    // beginRun copies the progress just set, so the run starts in the scanning phase with the
    // start time already in place.
    beginRun();

    // Before anything is scanned or written: another process may be importing into this project.
    // Working from now on, so that no second import starts while the lock is asked for.
    auto task = std::make_shared<EngineTask>();
    // The card, the reading flag and the project are set before setCurrentTask, which keeps them
    // when given a task. cancel and handleDeviceRemoved read these values.
    currentDeviceId_ = device.id;
    readsCard_ = true;
    currentProjectId_ = project.id;
    setCurrentTask(task);
    // Not awaited: startImport returns while the lock is still being asked for, and the engine
    // already counts as busy.
    startWhenReserved(device, project, inputs, task);
}

QCoro::Task<> CopyEngine::startWhenReserved(Device device, Project project, QMap<QString, QString> inputs, std::shared_ptr<EngineTask> task)
{
    QPointer<CopyEngine> self(this);
    std::shared_ptr<ProjectLock::Holding> hold;
    hold = co_await reserveProject(project, task, device.volumeName);
    // A refusal was already reported by reserveProject, which also cleared the task.
    if (!self || !hold)
        co_return;

    // Sleep inhibition starts only once the lock is held, and it lasts until endTask releases the
    // activity token.
    std::shared_ptr<SleepInhibitor::Token> activity = SleepInhibitor::shared().begin(QStringLiteral("Import in progress"));
    projectHold_ = std::move(hold);
    // importStarted is paired with exactly one importEnded, either in endTask or in the
    // destructor; inLedgerImport_ records which of the two still owes it.
    ledger->importStarted();
    inLedgerImport_ = true;
    importTask(device, project, inputs, task, std::move(activity));
}

QCoro::Task<> CopyEngine::importTask(Device device, Project project, QMap<QString, QString> inputs,
                                     std::shared_ptr<EngineTask> task, std::shared_ptr<SleepInhibitor::Token> activity)
{
    // The run is captured now, because endTask or setCurrentTask may clear run_ while this
    // coroutine still needs it.
    const std::shared_ptr<ImportRun> run = run_;
    Ending ending;
    ending.done = [this, device, project] { finish(device, project); };
    // A stopped import keeps its counters and returns to listening or idle. It marks the card as
    // the paused device only when the same project is still armed.
    ending.stopped = [this, device, project] {
        logger_.info(QStringLiteral("Importazione annullata"));
        setPhase(listeningOrIdle());
        if (armedProject_ && armedProject_->id == project.id)
            setPausedDevice(device);
        if (onImportFinished)
            onImportFinished(project, progress_, ImportOutcome::cancelled);
        reportImportCancelled(progress_, project);
        scheduleAutoDisarm();
    };
    // runToItsEnd puts this prefix before the error's debug text when it logs a failure.
    ending.failedLog = QStringLiteral("Importazione fallita: ");
    // Named: a temporary with a destructor inside a co_await operand is destroyed twice by this
    // compiler.
    std::function<QCoro::Task<>()> work = [this, device, project, inputs, task, run] { return runImport(device, project, inputs, task, run); };
    co_await runToItsEnd(work, project, task, std::move(activity), run, std::move(ending));
}

QCoro::Task<std::shared_ptr<ProjectLock::Holding>> CopyEngine::reserveProject(Project project, std::shared_ptr<EngineTask> task,
                                                                               std::optional<QString> deviceName)
{
    // The lock file lies beside the database, on a disk that may answer slowly.
    auto lockJob = [databasePath = database_.path(), projectId = project.id](std::stop_token) {
        return ProjectLock::tryAcquire(databasePath, projectId);
    };
    QPointer<CopyEngine> self(this);
    ProjectLock::Attempt attempt;
    // A default stop token never reports a stop, so the lock attempt always runs to its end.
    attempt = co_await onWorker(lockJob, {});
    if (!self)
        co_return std::shared_ptr<ProjectLock::Holding>();
    // On success the holding goes back to startWhenReserved, which keeps it in projectHold_ for
    // the whole run.
    if (attempt.holding)
        co_return attempt.holding;
    // A busy project and a lock error are logged differently, but both end as a failed import
    // carrying lockRefusal's error.
    if (attempt.heldElsewhere)
        logger_.info(QStringLiteral("Progetto occupato da un'altra importazione"), { { QStringLiteral("project"), project.name } });
    else
        logger_.error(QStringLiteral("Blocco del progetto non riuscito: ") + attempt.error);
    // The task is cleared only while it is still the one that asked for the lock; a newer task is
    // left alone.
    if (currentTask_ == task)
        setCurrentTask(nullptr);
    // Without a device name, the progress is not reset before the failure is reported.
    if (deviceName)
        setProgress(ImportProgress::fresh(ImportPhase::listening(), deviceName, QDateTime::currentDateTimeUtc()));
    fail(std::make_exception_ptr(lockRefusal(attempt, project.name)), project);
    // An empty holding tells the caller to stop without starting the import.
    co_return std::shared_ptr<ProjectLock::Holding>();
}

ImportError CopyEngine::lockRefusal(const ProjectLock::Attempt& attempt, const QString& projectName)
{
    // A busy project reports the holder's pid and whether that holder has ended; any other failure
    // reports the lock's error text.
    return attempt.heldElsewhere ? ImportError::projectBusy(projectName, attempt.holderPid, attempt.holderEnded)
                                 : ImportError::projectLockFailed(projectName, attempt.error);
}

QCoro::Task<> CopyEngine::runToItsEnd(std::function<QCoro::Task<>()> work, Project project, std::shared_ptr<EngineTask> task,
                                      std::shared_ptr<SleepInhibitor::Token> activity, std::shared_ptr<ImportRun> run, Ending ending)
{
    QPointer<CopyEngine> self(this);
    // The work starts on a later turn of the event loop, never inside the call that started the
    // import.
    co_await nextTurnOfTheLoop();
    if (!self)
        co_return;
    std::exception_ptr error;
    try {
        // Any exception, cancellation included, is captured so that the run can finish and the
        // right ending be chosen.
        co_await work();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    // run->finish receives the error and may return a different one, or none; its result decides
    // the ending.
    error = run->finish(error);
    // A Stop or Pause that came once every file was settled still ends the run as stopped: the
    // window shows listening from that moment, and the card is not asked to be ejected.
    if (!error && task->isCancelled())
        error = std::make_exception_ptr(CancellationError());
    // No error completes the import, a cancellation stops it, and anything else is logged and
    // reported through fail.
    if (!error) {
        ending.done();
    } else if (isCancellation(error)) {
        ending.stopped();
    } else {
        logger_.error(ending.failedLog + DescribedError::debugText(error));
        fail(error, project);
    }
    // Reached on every outcome as long as the engine is alive. When it is gone, the run was
    // already handed to RunClosing.
    endTask(task, activity);
}

void CopyEngine::endTask(const std::shared_ptr<EngineTask>& task, std::shared_ptr<SleepInhibitor::Token>& activity)
{
    // Only the current task is torn down here. A stale task still settles progress, releases its
    // activity token and gives queued devices their turn.
    if (currentTask_ == task) {
        // Closing the lock file waits for the history's disk: let go on a worker.
        if (std::shared_ptr<ProjectLock::Holding> hold = std::exchange(projectHold_, nullptr))
            workerPool().start([hold = std::move(hold)]() mutable { hold.reset(); });
        // An idle engine keeps no disk busy: the next run pins its destination anew.
        run_.reset();
        // The exchange guarantees that importEnded is called only once per importStarted.
        if (std::exchange(inLedgerImport_, false))
            ledger->importEnded();
        setCurrentTask(nullptr);
    }
    // This comes after the task is cleared, since the fresh progress after a disarm is set only
    // while no task is current.
    settleProgressAfterDisarm();
    activity.reset();
    // A queued device is looked at last, once the engine is free again.
    pickUpQueuedDeviceIfNeeded();
}

// Runs on a worker inside prepareJob. It records the device ids of the card, the primary
// destination and each reachable secondary, and opens the destination root that the copies are
// written through.
CopyEngine::PinnedVolumes CopyEngine::pinnedVolumes(const Device& device, const Project& project,
                                                    const std::optional<QString>& archiveFilesystem)
{
    PinnedVolumes pinned;
    pinned.card = deviceOf(device.mountPoint);
    try {
        // A system error while opening the root becomes a destinationUnreachable import error.
        pinned.destinationRoot = DestinationRoot::open(project.destinationPath);
    } catch (const SystemError&) {
        throw ImportError::destinationUnreachable(project.destinationPath);
    }
    pinned.destination = pinned.destinationRoot->device();
    // The check and the writes see the same disk: the folder the run pinned is the one on the
    // recorded filesystem (a disk mounted or unmounted meanwhile changes the folder's device).
    if (archiveFilesystem
        && (!VolumeInfo::sameFilesystem(*archiveFilesystem, VolumeInfo::filesystemIdentity(project.destinationPath))
            || !isStillOn(project.destinationPath, pinned.destination)))
        throw ImportError::destinationUnreachable(project.destinationPath);
    // A secondary whose device cannot be read is left out of the map instead of failing the run.
    for (const QString& root : project.secondaryDestinationURLs()) {
        if (const std::optional<dev_t> disk = deviceOf(root))
            pinned.secondaries.insert(root, *disk);
    }
    return pinned;
}

QCoro::Task<> CopyEngine::runImport(Device device, Project project, QMap<QString, QString> inputs, std::shared_ptr<EngineTask> task,
                                     std::shared_ptr<ImportRun> run)
{
    QPointer<CopyEngine> self(this);
    const std::stop_token token = task->stop.get_token();

    const QString primaryRoot = project.destinationPath;
    run->project = project;
    // The disks are looked at on a worker: a slow or hung one must not hold the window.
    struct Prepared {
        PinnedVolumes pinned;
        std::optional<QString> archiveFilesystem;
        std::optional<QString> card;
    };
    auto prepareJob = [device, project, database = &database_](std::stop_token) {
        // A pulled card's mount folder stays behind, empty, on the system disk.
        if (!isDirectory(device.mountPoint) || ImportPlanner::isLeftoverMountFolder(device.mountPoint))
            throw ImportError::volumeNotMounted(device.volumeName);
        // Once a copy was verified in the archive folder, a folder found on another filesystem
        // (its disk unmounted from an ordinary folder) is not the archive: nothing is made there.
        Prepared prepared;
        // Each destination is prepared with the filesystem that the history recorded for its
        // verified copies, when it has one.
        prepared.archiveFilesystem = recordedFilesystem(*database, project, project.destinationPath);
        ImportPlanner::prepareDestination(project.destinationPath, prepared.archiveFilesystem);
        for (const QString& root : project.secondaryDestinationURLs())
            ImportPlanner::prepareDestination(root, recordedFilesystem(*database, project, root));
        prepared.pinned = pinnedVolumes(device, project, prepared.archiveFilesystem);
        prepared.card = device.cardIdentity();
        return prepared;
    };
    Prepared prepared;
    // This job gets the task's stop token, unlike the lock attempt.
    prepared = co_await onWorker(prepareJob, token);
    // A QPointer becomes null once the engine is destroyed; the run then ends as cancelled.
    if (!self)
        throw CancellationError();
    run->archiveFilesystem = prepared.archiveFilesystem;
    run->pinned = std::move(prepared.pinned);
    if (task->isCancelled())
        throw CancellationError();

    // Jobs are named locals: a temporary with a destructor inside a co_await operand is
    // destroyed twice by this compiler.
    auto scanJob = [device, project](std::stop_token stop) {
        Scanned scanned;
        scanned.paths = ImportPlanner::scan(device, project, stop, &scanned.leftBehind, &scanned.undecodable);
        return scanned;
    };
    Scanned scanned;
    scanned = co_await onWorker(scanJob, token);
    if (!self)
        throw CancellationError();
    const QStringList paths = scanned.paths;

    // The sizes, and the history's answers about these files only, are read on a worker: the
    // main thread never waits for the store, however long the history.
    struct Sized {
        qint64 total = 0;
        DedupSources dedup;
    };
    // A stop can leave the total partial. The caller checks the task right after this wait and
    // throws, so a partial total is never used.
    auto sizeJob = [paths, database = &database_, projectId = project.id](std::stop_token stop) {
        Sized sized;
        QList<QPair<QString, qint64>> files;
        files.reserve(paths.size());
        for (const QString& path : paths) {
            if (stop.stop_requested())
                break;
            const qint64 size = fileSizeBytes(path);
            sized.total += size;
            files.append({ lastPathComponent(path), size });
        }
        // A history that cannot be read fails the run: it must not pass for "no file of this
        // card is in another project", which would skip the question.
        sized.dedup = OtherProjectCopies::readSources(*database, projectId, files);
        return sized;
    };
    Sized sized;
    sized = co_await onWorker(sizeJob, token);
    if (!self || task->isCancelled())
        throw CancellationError();
    qint64 total = sized.total;
    const DedupSources dedup = sized.dedup;

    // Undecodable entries count towards the totals even though they are never copied. For example,
    // 100 readable files and 2 undecodable ones give totalFiles 102.
    for (const TreeWalk::Entry& entry : std::as_const(scanned.undecodable))
        total += entry.size;
    run->progress.totalFiles = static_cast<int>(paths.size() + scanned.undecodable.size());
    run->progress.totalBytes = total;
    run->changed();
    // What the scan could not read stays on the card: the run must not pass for complete.
    const std::optional<QString> card = prepared.card;
    // Left-behind entries are counted as failed and stored, but they change neither the scanned
    // figures nor the totals. The undecodable ones below add to both.
    for (const TreeWalk::Skipped& skipped : std::as_const(scanned.leftBehind)) {
        const FileRecord failed = ImportPlanner::leftBehindRecord(skipped, project, card);
        run->tally.count(RunTally::Count::failed, failed);
        run->store(failed);
    }
    if (!scanned.leftBehind.isEmpty())
        run->changed();
    // Each is a failure of its own, never one the other's duplicate: their names read alike.
    for (const TreeWalk::Entry& entry : std::as_const(scanned.undecodable)) {
        const FileRecord failed = ImportPlanner::undecodableRecord(entry, project, card);
        run->progress.scannedFiles += 1;
        run->progress.scannedBytes += failed.fileSize;
        run->tally.count(RunTally::Count::failed, failed);
        logger_.error(QStringLiteral("Copia fallita per ") + failed.fileName + QStringLiteral(": nome non UTF-8"));
        run->advance(failed);
        run->store(failed);
    }

    QList<FileRecord> copied;
    std::exception_ptr failure;
    try {
        // Any failure is caught so that the history can be settled before it surfaces.
        copied = co_await copyOnRunThread(paths, dedup, project, device, card, inputs, task, run);
    } catch (...) {
        failure = std::current_exception();
    }
    // With the engine alive, the history is settled first; if settleHistoryThenThrow returns, the
    // failure is rethrown just below.
    if (failure && self)
        co_await run->settleHistoryThenThrow(failure);
    if (failure)
        std::rethrow_exception(failure);
    if (!self)
        throw CancellationError();
    // Every file of the card is read: from here on the card may leave.
    readsCard_ = false;
    // The history is settled before any copy is passed on to the cascade.
    co_await run->settleHistory();
    if (!self)
        throw CancellationError();
    // Copies whose records the tally marks as not durable are dropped from what the cascade
    // receives.
    copied.removeIf([&run](const FileRecord& record) { return run->tally.isNotDurable(record.id); });

    const QStringList roots = project.secondaryDestinationURLs();
    // Without secondary destinations the import is done here.
    if (roots.isEmpty())
        co_return;

    // A history that cannot be read must not pass for "nothing left to copy on".
    QList<FileRecord> missing;
    try {
        // The cascade also reads completed records from earlier imports of this project, so files
        // missing from a secondary are copied on again.
        auto missingJob = [database = &database_, projectId = project.id, primaryRoot, roots](std::stop_token stop) {
            return ImportPlanner::recordsMissingFromSecondary(database->completedFileRecords(projectId), primaryRoot, roots, stop);
        };
        missing = co_await onWorker(missingJob, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        co_await run->settleHistoryThenThrow(failure);
    if (failure)
        std::rethrow_exception(failure);
    if (!self)
        throw CancellationError();

    // This run's copies come first, and earlier records are added unless their id is already
    // present. For example, copied {a,b} and missing {b,c} give {a,b,c}.
    QList<FileRecord> list = copied;
    QSet<QString> copiedIds;
    for (const FileRecord& record : copied)
        copiedIds.insert(record.id);
    for (const FileRecord& record : missing) {
        if (!copiedIds.contains(record.id))
            list.append(record);
    }
    if (list.isEmpty())
        co_return;

    // The card is no longer read, so its ejection is asked for before the cascade, which may take
    // long.
    requestEjection(device);
    try {
        co_await cascadeToSecondary(list, roots, project, task, run, run->pinned.secondaries);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        co_await run->settleHistoryThenThrow(failure);
    if (failure)
        std::rethrow_exception(failure);
    if (self)
        co_await run->settleHistory();
}

// Per-file pipeline.

QCoro::Task<QList<FileRecord>> CopyEngine::copyOnRunThread(QStringList sources, DedupSources dedup, Project project, Device device,
                                                           std::optional<QString> card, QMap<QString, QString> inputs,
                                                           std::shared_ptr<EngineTask> task, std::shared_ptr<ImportRun> run)
{
    QPointer<CopyEngine> self(this);
    // What the pipeline needs of the engine is taken here, on the engine's thread: on the run
    // thread, the run touches its own state and the shared ledger only.
    FilePipeline::Setup setup;
    setup.project = project;
    setup.device = device;
    setup.card = card;
    setup.inputs = inputs;
    setup.dedup = dedup;
    setup.ledger = ledger;
    setup.root = run->pinned.destinationRoot;
    // The card's mount point and name, the card's device, and the destination path and device.
    // endIfStepEnds and throwIfRunEnds use these values to tell whether a volume has gone.
    const RunVolumes volumes { device.mountPoint, device.volumeName, run->pinned.card, project.destinationPath, run->pinned.destination };
    setup.volumes = volumes;
    setup.stop = task->stop.get_token();
    setup.unsettled = run->unsettled;
    setup.report = [run](const FilePipeline::Outcome& outcome) { run->take(outcome); };
    setup.onBytesCopied = [run](qint64 count) { run->registerCopiedBytes(count); };
    // Without the ability to ask, every duplicate found in another project is skipped without
    // asking.
    if (canAskAboutDuplicateElsewhere) {
        // The engine is captured raw. askFromRunThread reaches it only through the run, which
        // answers cancel when it cannot post to the engine.
        setup.askAboutDuplicateElsewhere = [engine = this, run, device, project](FileRecord record, QString elsewhereProject) {
            return askFromRunThread(engine, run, device, project, record.fileName, elsewhereProject);
        };
    } else {
        setup.askAboutDuplicateElsewhere = [](FileRecord, QString) -> QCoro::Task<DuplicateDecision> { co_return DuplicateDecision::skip; };
    }
    // The timing value in seconds becomes milliseconds for the pipeline.
    setup.otherArchiveLookLimit = millisecondsOf(timing.otherArchiveLookLimit);
    setup.adjustWriteOptions = adjustWriteOptions;
    // Asked on workers, by index: the history is never read through.
    setup.recordedCopiesOf = [database = &database_, projectId = project.id](const QString& dedupKey) {
        QList<FilePipeline::RecordedCopy> copies;
        for (const DatabaseService::ImportedCopy& copy : database->importedCopies(projectId, dedupKey))
            copies.append(FilePipeline::RecordedCopy { copy.id, copy.path, copy.checksum });
        return copies;
    };
    setup.isRecordedDestination = [database = &database_, projectId = project.id](const QString& path) {
        return database->isRecordedDestination(projectId, path);
    };

    // Both the run and this coroutine move to the run thread. From this ResumeOn on, the body runs
    // there until it resumes on the application object.
    QObject* thread = runThreadContext();
    run->moveToRunThread(thread);
    co_await ResumeOn { thread };
    QList<FileRecord> copied;
    std::exception_ptr error;
    try {
        copied = co_await copyCandidates(sources, std::move(setup), task, run);
    } catch (...) {
        error = std::current_exception();
    }
    // The run is told before the hop back that it is leaving the run thread.
    run->leavingRunThread();
    // Back on the engine's thread, through the application object, which outlives it: an engine
    // gone meanwhile left the run to its closing, and this call ends there.
    co_await ResumeOn { QCoreApplication::instance() };
    if (!self)
        throw CancellationError();
    // Only an engine still alive tells the run it is back; the copy's error is rethrown after
    // that.
    run->backOnEngineThread();
    if (error)
        std::rethrow_exception(error);
    co_return copied;
}

QCoro::Task<DuplicateDecision> CopyEngine::askFromRunThread(CopyEngine* engine, std::shared_ptr<ImportRun> run, Device device,
                                                            Project project, QString fileName, QString elsewhereProjectName)
{
    // Asked and answered on the window's thread; the run waits on its own. An engine gone
    // meanwhile answers nothing: the run stops.
    Handover<DuplicateDecision> answer;
    Detached<DuplicateDecision> handle = answer.handle();
    // postToEngine returns false when it cannot reach the engine, and the question is then settled
    // as cancel at once.
    if (!run->postToEngine([engine, answer, device, project, fileName, elsewhereProjectName] {
            engine->askDuplicateElsewhere(answer, device, project, fileName, elsewhereProjectName);
        }))
        answer.settle([] { return DuplicateDecision::cancel; });
    // Cancel is the default answer whenever the handle yields nothing else.
    DuplicateDecision decision = DuplicateDecision::cancel;
    decision = co_await handle.result();
    co_return decision;
}

QCoro::Task<QList<FileRecord>> CopyEngine::copyCandidates(QStringList sources, FilePipeline::Setup setup, std::shared_ptr<EngineTask> task,
                                                          std::shared_ptr<ImportRun> run)
{
    const RunVolumes volumes = setup.volumes;
    // The volumes are kept before the setup is moved into the pipeline.
    FilePipeline pipeline(std::move(setup));
    ImportProgress& progress = run->progress;
    // The scanned bytes start from the run's figure, which already includes the bytes of the
    // undecodable entries.
    qint64 scannedBytes = progress.scannedBytes;

    // One file ahead is prefetched: while file i is being handled, the record for file i+1 is
    // already being read.
    std::optional<Detached<FileRecord>> next;
    if (!sources.isEmpty())
        next = pipeline.prefetch(sources.first());

    std::exception_ptr stopError;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        try {
            // Each turn first collects what the run's writers have finished, then fails the run if
            // the history could not be written, and only then honours a stop.
            run->collectWrittenBatches();
            run->collectArchiveFilesystem();
            if (run->tally.historyFailure())
                std::rethrow_exception(run->tally.historyFailure());
            if (task->isCancelled())
                throw CancellationError();
            progress.currentFileBytes = 0;
            run->changed();

            FileRecord record;
            // The next prefetch starts right after this record arrives, before the file itself is
            // handled.
            record = co_await next->result();
            next.reset();
            if (i + 1 < sources.size())
                next = pipeline.prefetch(sources[i + 1]);

            progress.scannedFiles += 1;
            scannedBytes += record.fileSize;
            progress.scannedBytes = scannedBytes;
            run->changed();

            FilePipeline::Step settled;
            // Earlier pending work is settled before this record, and its error may end the run.
            settled = co_await pipeline.settleBefore(record);
            co_await endIfStepEnds(volumes, settled);

            bool skipped = false;
            // The in-project check runs first. Only a file not skipped there is checked against
            // other projects, a check that may ask the user.
            skipped = co_await pipeline.skipAsDuplicateInProject(record);
            if (!skipped)
                skipped = co_await pipeline.skipAsDuplicateElsewhere(record);
            if (skipped)
                continue;

            // Only files that are actually going to be copied are added to the plan.
            run->tally.plan(record.fileSize);
            run->setPhase(ImportPhase::copying(record.fileName));

            FilePipeline::Step step;
            step = co_await pipeline.copy(record);
            // When the copy returns with its verification still running, the phase shows
            // verifying.
            if (step.verifying)
                run->setPhase(ImportPhase::verifying(record.fileName));
            co_await endIfStepEnds(volumes, step);
        } catch (...) {
            // The error is kept and the loop is left. It is rethrown only after the pipeline
            // settles.
            stopError = std::current_exception();
        }
        if (stopError)
            break;
    }

    // Errors raised while settling are swallowed, so the stop error is the one that surfaces.
    if (stopError) {
        // The file in verification still gets its record before the loop ends.
        try {
            co_await pipeline.settle();
            co_await run->settleArchiveFilesystem();
        } catch (...) {
        }
        std::rethrow_exception(stopError);
    }

    FilePipeline::Step lastStep;
    // On a normal end the last step's error counts: a cancellation is ignored, and any other error
    // ends the run only if a volume has gone.
    lastStep = co_await pipeline.settle();
    const std::exception_ptr last = lastStep.error;
    co_await run->settleArchiveFilesystem();
    if (last && !isCancellation(last))
        co_await throwIfRunEnds(volumes, last);
    progress.currentFileBytes = 0;
    run->changed();
    // The records the pipeline archived become runImport's list of copied files.
    co_return pipeline.archived();
}

void CopyEngine::askDuplicateElsewhere(Handover<DuplicateDecision> answer, const Device& device, const Project& project,
                                       const QString& fileName, const QString& elsewhereProjectName)
{
    // Stopped before the question reached the window: nobody is left to answer it.
    if (!currentTask_ || currentTask_->isCancelled()) {
        answer.settle([] { return DuplicateDecision::cancel; });
        return;
    }
    // The waiter is kept until resolveDuplicateElsewhere settles it, whether through the user's
    // answer, cancel or the destructor.
    setPhase(ImportPhase::awaitingDuplicateElsewhere(device.volumeName, fileName));
    duplicateDecisionWaiter_ = answer;
    pendingDuplicateElsewhere_ = PendingDuplicateElsewhere { QUuid::createUuid(), device, project, fileName, elsewhereProjectName };
    emit pendingDuplicateElsewhereChanged();
}

// Ejection request and indexing switch.

void CopyEngine::requestEjection(const Device& device)
{
    // Once this progress has an ejection status, nothing is asked again. runImport asks before the
    // cascade, and finish's later call then returns here.
    if (progress_.ejection)
        return;
    // Recorded even when no ejection follows. cancelEjection uses it, and holdsCard uses it while
    // a token is pending.
    ejectingDevice_ = device;
    if (AppConfig::isDemoMode()) {
        // Demo mode decides the outcome from the demo device list, with no real ejection.
        progress_.ejection = DemoData::cleanCopyDeviceIDs().contains(device.id) ? EjectionStatus::done()
                                                                              : EjectionStatus::refused(EjectionFailureReason::stillInUse);
        emit progressChanged();
        return;
    }
    // There is no ejection when the preference is off, when any file failed, or when no eject
    // callback is set. progress_.ejection then stays unset.
    if (!AppConfig::ejectAfterImport() || progress_.failedFiles != 0 || !ejectDevice)
        return;
    // The token identifies this request, and noteEjection ignores answers that carry any other
    // token.
    const QUuid token = QUuid::createUuid();
    pendingEjectionToken_ = token;
    progress_.ejection = EjectionStatus::pending();
    emit progressChanged();
    QPointer<CopyEngine> self(this);
    // The answer may arrive after the engine is gone; the QPointer drops it then.
    ejectDevice(device, [self, token](bool ejected, EjectionFailureReason reason) {
        if (self)
            self->noteEjection(token, ejected, reason);
    });
}

void CopyEngine::noteEjection(const QUuid& token, bool ejected, EjectionFailureReason reason)
{
    if (pendingEjectionToken_ != token)
        return;
    // The card is no longer this engine's to eject.
    pendingEjectionToken_.reset();
    // A status that is no longer pending, for example one the user cancelled, is not overwritten
    // by a late answer.
    if (!progress_.ejection || progress_.ejection->kind != EjectionStatus::Kind::pending)
        return;
    progress_.ejection = ejected ? EjectionStatus::done() : EjectionStatus::refused(reason);
    emit progressChanged();
}

void CopyEngine::cancelEjection()
{
    if (!progress_.ejection || progress_.ejection->kind != EjectionStatus::Kind::pending)
        return;
    if (!ejectingDevice_)
        return;
    // Only the shown status changes. The token stays, so holdsCard still counts the card until
    // noteEjection's answer clears the token without touching the status.
    progress_.ejection = EjectionStatus::refused(EjectionFailureReason::cancelledByUser);
    emit progressChanged();
    // Indexing is switched back on for the card that was being ejected.
    IndexingSwitch::shared().setIndexing(ejectingDevice_->mountPoint, true);
}

// Usage signals.

namespace {

// Whole seconds since the start, truncated: 2999 ms gives 2, and no start time gives 0.
QString durationSeconds(const std::optional<QDateTime>& since)
{
    if (!since)
        return QStringLiteral("0");
    return QString::number(since->msecsTo(QDateTime::currentDateTimeUtc()) / 1000);
}

// Maps an ImportError kind to a fixed name. Any other error, and any kind the switch does not
// list, falls through to other.
QString telemetryCategory(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(DescribedError::unwrapped(error));
    } catch (const ImportError& importError) {
        switch (importError.kind()) {
        case ImportError::Kind::volumeNotMounted: return QStringLiteral("volumeNotMounted");
        case ImportError::Kind::destinationUnreachable: return QStringLiteral("destinationUnreachable");
        case ImportError::Kind::destinationNotWritable: return QStringLiteral("destinationNotWritable");
        case ImportError::Kind::destinationFull: return QStringLiteral("destinationFull");
        case ImportError::Kind::deviceIgnored: return QStringLiteral("deviceIgnored");
        case ImportError::Kind::deviceNotAllowed: return QStringLiteral("deviceNotAllowed");
        case ImportError::Kind::projectBusy: return QStringLiteral("projectBusy");
        case ImportError::Kind::projectLockFailed: return QStringLiteral("projectLockFailed");
        case ImportError::Kind::destinationDiskChanged: return QStringLiteral("destinationDiskChanged");
        }
    } catch (...) {
    }
    return QStringLiteral("other");
}

Telemetry::Parameters commonParameters(const ImportProgress& progress, const Project& project, bool parallelLane)
{
    return {
        { QStringLiteral("hasSecondaryDestinations"), project.secondaryDestinationURLs().isEmpty() ? QStringLiteral("false") : QStringLiteral("true") },
        { QStringLiteral("usedParallelLane"), parallelLane ? QStringLiteral("true") : QStringLiteral("false") },
        { QStringLiteral("durationSeconds"), durationSeconds(progress.startedAt) },
    };
}

} // namespace

void CopyEngine::reportImportCompleted(const ImportProgress& progress, const Project& project)
{
    Telemetry::Parameters parameters = commonParameters(progress, project, isParallelLane);
    // totalFiles includes the undecodable entries that runImport added to the count.
    parameters.insert(QStringLiteral("fileCount"), QString::number(progress.totalFiles));
    parameters.insert(QStringLiteral("copiedBytes"), QString::number(progress.copiedBytes));
    parameters.insert(QStringLiteral("duplicateCount"), QString::number(progress.skippedFiles));
    parameters.insert(QStringLiteral("failedFileCount"), QString::number(progress.failedFiles));
    Telemetry::signal(QStringLiteral("Import.completed"), parameters, AppConfig::isDemoMode());
}

void CopyEngine::reportImportCancelled(const ImportProgress& progress, const Project& project)
{
    Telemetry::Parameters parameters = commonParameters(progress, project, isParallelLane);
    parameters.insert(QStringLiteral("filesCopiedSoFar"), QString::number(progress.copiedFiles));
    Telemetry::signal(QStringLiteral("Import.cancelled"), parameters, AppConfig::isDemoMode());
}

void CopyEngine::reportImportFailed(const ImportProgress& progress, const Project& project, const std::exception_ptr& error)
{
    Telemetry::Parameters parameters = commonParameters(progress, project, isParallelLane);
    parameters.insert(QStringLiteral("errorCategory"), telemetryCategory(error));
    Telemetry::signal(QStringLiteral("Import.failed"), parameters, AppConfig::isDemoMode());
}

// Bookkeeping and endings.

void CopyEngine::finish(const Device& device, const Project& project)
{
    setPhase(ImportPhase::completed(device.volumeName));
    if (onImportFinished)
        onImportFinished(project, progress_, ImportOutcome::completed);
    reportImportCompleted(progress_, project);
    logger_.info(QStringLiteral("Importazione completata: %1 copiati, %2 saltati").arg(progress_.copiedFiles).arg(progress_.skippedFiles));
    // requestEjection returns at once when runImport already asked before the cascade.
    requestEjection(device);
    scheduleAutoDisarm();
    scheduleReturnToListening();
}

void CopyEngine::fail(const std::exception_ptr& error, const Project& project)
{
    // A failure asks for no ejection, but it still schedules the auto-disarm and the return to
    // listening.
    setPhase(ImportPhase::failed(DescribedError::userMessage(error)));
    if (onImportFinished)
        onImportFinished(project, progress_, ImportOutcome::failed);
    reportImportFailed(progress_, project, error);
    scheduleAutoDisarm();
    scheduleReturnToListening();
}

void CopyEngine::sampleThroughput(const QDateTime& at)
{
    // A signal is emitted only when the sample actually changed the progress.
    if (progress_.sampleThroughput(throughput_, at))
        emit progressChanged();
}

void CopyEngine::resetProgress(const ImportPhase& phase, const std::optional<QString>& deviceName, const std::optional<QDateTime>& startedAt)
{
    setProgress(ImportProgress::fresh(phase, deviceName, startedAt));
}

void CopyEngine::scheduleReturnToListening()
{
    // At most one return to listening is pending at a time.
    cancelTask(resetTask_);
    auto task = std::make_shared<EngineTask>();
    resetTask_ = task;
    returnToListening(task);
}

QCoro::Task<> CopyEngine::returnToListening(std::shared_ptr<EngineTask> task)
{
    QPointer<CopyEngine> self(this);
    const std::stop_token token = task->stop.get_token();
    // Timing is copied when the wait starts, so later changes do not affect this wait.
    const Timing waits = timing;
    co_await cancellableSleep(millisecondsOf(bannerDuration_), token);
    if (!self)
        co_return;
    if (self->progress_.ejection) {
        // Polls while the ejection is still pending, up to the wait limit. For example, a limit of
        // 10 with a poll of 0.5 gives about 20 polls at most.
        if (self->progress_.ejection->kind == EjectionStatus::Kind::pending) {
            const QDateTime deadline = QDateTime::currentDateTimeUtc().addMSecs(static_cast<qint64>(waits.ejectionWaitLimit * 1000.0));
            while (self && self->progress_.ejection && self->progress_.ejection->kind == EjectionStatus::Kind::pending
                   && QDateTime::currentDateTimeUtc() < deadline && !token.stop_requested())
                co_await cancellableSleep(millisecondsOf(waits.ejectionPoll), token);
        }
        // Any ejection status then stays shown for the linger time.
        co_await cancellableSleep(millisecondsOf(waits.ejectionLinger), token);
    }
    // The progress returns to listening only when the engine is still armed and idle, outside any
    // working phase, and the wait was not stopped.
    if (!self || token.stop_requested() || !self->armedProject_ || self->currentTask_ || isWorkingPhase(self->progress_.phase))
        co_return;
    self->setProgress(ImportProgress::fresh(ImportPhase::listening()));
}

void CopyEngine::sweepStalePartials(const QStringList& roots, std::shared_ptr<ProjectLock::Holding> hold)
{
    // The caller's holding keeps the project locked, so the sweep does not take the lock again.
    startSweep(roots, std::move(hold), std::nullopt);
}

void CopyEngine::startSweep(const QStringList& roots, std::shared_ptr<ProjectLock::Holding> hold, std::optional<QString> lockedProject)
{
    cancelTask(sweepTask_);
    auto task = std::make_shared<EngineTask>();
    sweepTask_ = task;
    QSet<QString> reserved;
    // Reserved names become partial paths, so the partial files the ledger has reserved are left
    // in place.
    for (const QString& path : ledger->reservedNames())
        reserved.insert(VerifiedCopy::partialPath(path));
    const std::stop_token token = task->stop.get_token();
    // The project stays held until the sweep has ended.
    workerPool().start([roots, reserved, token, hold = std::move(hold), lockedProject, databasePath = database_.path()]() mutable {
        // The lock is taken on the worker; when it cannot be taken, nothing is removed.
        if (lockedProject) {
            hold = ProjectLock::tryAcquire(databasePath, *lockedProject).holding;
            if (!hold)
                return;
        }
        // A stop is checked between roots and is also passed into the walk itself.
        for (const QString& root : roots) {
            if (token.stop_requested())
                return;
            TreeWalk::regularFiles(root, [&](const TreeWalk::Entry& entry) {
                // Returning true keeps the walk going, both for files it leaves and for files it
                // removes.
                if (!entry.name.endsWith(VerifiedCopy::partialSuffix) || reserved.contains(entry.path))
                    return true;
                // With AT_FDCWD the path is used as given, and a relative path is resolved against
                // the current directory.
                VerifiedCopy::removeAbandonedPartial(AT_FDCWD, entry.path.toUtf8());
                return true;
            }, { token });
        }
    });
}
