#include "CopyEngine.h"

#include "EngineSupport.h"

#include "models/AppConfig.h"
#include "platform/IndexingSwitch.h"
#include "platform/Telemetry.h"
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

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

using namespace EngineSupport;

namespace {

// Records written to the history in one store write.
constexpr qsizetype kBatchSize = 8;

// A copy of the source standing in the archive, with its digest.
struct StandingCopy {
    QString path;
    QString digest;
};

// The first of the candidates that still holds a regular file of the size and the source's
// bytes on the pinned disk. Throws when the source cannot be read; a candidate that cannot be
// read is passed over.
std::optional<StandingCopy> findStandingCopy(const QString& source, const QStringList& candidates, qint64 size,
                                             const DestinationRoot& root, std::stop_token stop)
{
    const IntegrityVerifier::CancellationTest isCancelled = IntegrityVerifier::stopTest(stop);
    std::optional<QString> sourceDigest;
    for (const QString& candidate : candidates) {
        const std::optional<QString> digest = standingFileDigest(candidate, size, &root, isCancelled);
        if (!digest)
            continue;
        if (!sourceDigest)
            sourceDigest = IntegrityVerifier::sha256(source, isCancelled);
        if (*digest != *sourceDigest)
            continue;
        // Its name may not have reached the disk before that import ended.
        root.syncFolder(VerifiedCopy::parentFolder(candidate));
        return StandingCopy { candidate, *digest };
    }
    return std::nullopt;
}

struct Scanned {
    QStringList paths;
    QList<TreeWalk::Skipped> leftBehind;
    QList<TreeWalk::Entry> undecodable;
};

} // namespace

CopyEngine::CopyEngine(DatabaseService& database, double armTimeout, double bannerDuration, QObject* parent)
    : QObject(parent)
    , database_(database)
    , armTimeout_(armTimeout)
    , bannerDuration_(bannerDuration)
{
}

CopyEngine::~CopyEngine()
{
    // Copies of other cards that wait for this engine's copies in flight are recorded now.
    for (const QString& path : QSet<QString>(copyingHere_))
        endCopying(path);
    // What the history holds must not be lost with the window.
    try {
        flushPendingUpserts();
    } catch (...) {
        // Already logged; nothing is left to tell the user.
    }
    cancelTask(resetTask_);
    cancelTask(autoDisarmTask_);
    cancelTask(sweepTask_);
    if (currentTask_)
        currentTask_->stop.request_stop();
    if (inBookImport_)
        reservations->importEnded();
}

// MARK: - Published state

void CopyEngine::setProgress(const ImportProgress& progress)
{
    progress_ = progress;
    emit progressChanged();
}

void CopyEngine::setPhase(const ImportPhase& phase)
{
    progress_.phase = phase;
    emit progressChanged();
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

void CopyEngine::setCurrentTask(std::shared_ptr<EngineTask> task)
{
    currentTask_ = std::move(task);
    if (!currentTask_)
        currentDeviceId_.reset();
    emit workingChanged();
}

void CopyEngine::setCascadePaused(bool paused)
{
    if (isCascadePaused_ == paused)
        return;
    isCascadePaused_ = paused;
    emit cascadePausedChanged();
}

bool CopyEngine::isWorkingPhase(const ImportPhase& phase)
{
    return phase.kind == ImportPhase::Kind::scanning || phase.kind == ImportPhase::Kind::copying
        || phase.kind == ImportPhase::Kind::verifying;
}

// MARK: - Arming, admission and questions

void CopyEngine::arm(const Project& project)
{
    if (currentTask_)
        return;
    cancelTask(resetTask_);
    setArmedProject(project);
    setPausedDevice(std::nullopt);
    setProgress(ImportProgress::fresh(ImportPhase::listening()));
    scheduleAutoDisarm();
    // Old partial files are another process's work in progress while it holds the project.
    if (ProjectLock::Attempt attempt = ProjectLock::tryAcquire(database_.path(), project.id); attempt.holding)
        sweepStalePartials(QStringList { project.destinationPath } + project.secondaryDestinationURLs(), std::move(attempt.holding));
    logger_.info(QStringLiteral("Progetto in ascolto"), { { QStringLiteral("project"), project.name } });

    const QList<Device> devices = connectedDevices ? connectedDevices() : QList<Device>();
    for (const Device& device : devices) {
        if (DeviceGatekeeper::verdict(device, project) != DeviceGatekeeper::Verdict::allowed)
            continue;
        if (!device.looksLikeCameraMedia())
            continue;
        logger_.info(QStringLiteral("Scheda già collegata"), { { QStringLiteral("volume"), device.volumeName } });
        requestImport(device, project);
        break;
    }
}

void CopyEngine::disarm()
{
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
    cancelTask(autoDisarmTask_);
    if (!armedProject_)
        return;
    if (!AppConfig::armTimeoutEnabled()) {
        setArmExpiresAt(std::nullopt);
        return;
    }
    setArmExpiresAt(QDateTime::currentDateTimeUtc().addMSecs(static_cast<qint64>(armTimeout_ * 1000.0)));
    auto task = std::make_shared<EngineTask>();
    autoDisarmTask_ = task;
    [](QPointer<CopyEngine> self, std::shared_ptr<EngineTask> task, std::chrono::milliseconds wait) -> QCoro::Task<> {
        const std::stop_token token = task->stop.get_token();
        co_await cancellableSleep(wait, token);
        if (!self || task->isCancelled() || self->currentTask_ || !self->armedProject_)
            co_return;
        self->logger_.info(QStringLiteral("Ascolto scaduto per inattività"));
        self->disarm();
    }(QPointer<CopyEngine>(this), task, millisecondsOf(armTimeout_));
}

void CopyEngine::applyArmTimeoutPreferenceChange()
{
    if (armedProject_ && !currentTask_ && !pendingInput_)
        scheduleAutoDisarm();
}

void CopyEngine::handleDeviceMounted(const Device& device)
{
    if (!armedProject_ || currentTask_ || pendingInput_)
        return;
    const DeviceGatekeeper::Verdict verdict = DeviceGatekeeper::verdict(device, *armedProject_);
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
    const QList<PathTemplateInput> requests = PathTemplateBuilder::inputs(project.pathTemplate);
    if (requests.isEmpty() || DeviceGatekeeper::verdict(device, project) != DeviceGatekeeper::Verdict::allowed) {
        begin(device, project, {});
        return;
    }
    setProgress(ImportProgress::fresh(ImportPhase::awaitingInput(device.volumeName), device.volumeName));
    setPendingInput(PendingImportInput { QUuid::createUuid(), device, project, requests });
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
    const PendingImportInput question = *pendingInput_;
    setPendingInput(std::nullopt);
    begin(question.device, question.project, answers);
}

void CopyEngine::cancelInput()
{
    if (!pendingInput_)
        return;
    const QString volume = pendingInput_->device.volumeName;
    setPendingInput(std::nullopt);
    setProgress(ImportProgress::fresh(listeningOrIdle(), volume));
    scheduleAutoDisarm();
}

void CopyEngine::resolveDuplicateElsewhere(DuplicateDecision decision)
{
    if (!duplicateDecisionWaiter_ || !pendingDuplicateElsewhere_)
        return;
    OneShot<DuplicateDecision> waiter = *duplicateDecisionWaiter_;
    const QString volume = pendingDuplicateElsewhere_->device.volumeName;
    duplicateDecisionWaiter_.reset();
    pendingDuplicateElsewhere_.reset();
    emit pendingDuplicateElsewhereChanged();
    setPhase(ImportPhase::scanning(volume));
    waiter.set(decision);
}

void CopyEngine::cancel()
{
    if (!currentTask_)
        return;
    currentTask_->stop.request_stop();
    // A question nobody can answer any more must not keep the import suspended.
    if (pendingDuplicateElsewhere_)
        resolveDuplicateElsewhere(DuplicateDecision::cancel);
    if (isWorkingPhase(progress_.phase))
        setPhase(listeningOrIdle());
}

void CopyEngine::refreshArmedProject(const Project& project)
{
    if (armedProject_ && armedProject_->id == project.id)
        setArmedProject(project);
}

// MARK: - Import run

void CopyEngine::startImport(const Device& device, const Project& project, const QMap<QString, QString>& inputs)
{
    if (currentTask_)
        return;
    setCascadePaused(false);

    const DeviceGatekeeper::Verdict verdict = DeviceGatekeeper::verdict(device, project);
    if (verdict != DeviceGatekeeper::Verdict::allowed) {
        const ImportError error = verdict == DeviceGatekeeper::Verdict::ignored
            ? ImportError::deviceIgnored(device.volumeName)
            : ImportError::deviceNotAllowed(device.volumeName, project.name);
        setProgress(ImportProgress::fresh(ImportPhase::listening(), device.volumeName, QDateTime::currentDateTimeUtc()));
        fail(std::make_exception_ptr(error), project);
        return;
    }

    // Before anything is scanned or written: another process may be importing into this project.
    std::exception_ptr refusal;
    std::shared_ptr<ProjectLock::Holding> hold = reserveProject(project, refusal);
    if (!hold) {
        setProgress(ImportProgress::fresh(ImportPhase::listening(), device.volumeName, QDateTime::currentDateTimeUtc()));
        fail(refusal, project);
        return;
    }

    cancelTask(resetTask_);
    cancelTask(autoDisarmTask_);
    setArmExpiresAt(std::nullopt);
    setPausedDevice(std::nullopt);
    throughput_.reset();
    IndexingSwitch::shared().setIndexing(device.mountPoint, false);

    ImportProgress fresh = ImportProgress::fresh(ImportPhase::scanning(device.volumeName), device.volumeName);
    fresh.startedAt = QDateTime::currentDateTimeUtc();
    setProgress(fresh);
    beginRunBookkeeping();

    std::shared_ptr<SleepInhibitor::Token> activity = SleepInhibitor::shared().begin(QStringLiteral("Import in progress"));
    auto task = std::make_shared<EngineTask>();
    currentDeviceId_ = device.id;
    projectHold_ = std::move(hold);
    reservations->importStarted();
    inBookImport_ = true;
    setCurrentTask(task);
    importTask(device, project, inputs, task, std::move(activity));
}

QCoro::Task<> CopyEngine::importTask(Device device, Project project, QMap<QString, QString> inputs,
                                     std::shared_ptr<EngineTask> task, std::shared_ptr<SleepInhibitor::Token> activity)
{
    QPointer<CopyEngine> self(this);
    co_await nextTurnOfTheLoop();
    if (!self)
        co_return;

    std::exception_ptr error;
    try {
        co_await runImport(device, project, inputs, task);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    error = endingError(error);

    if (!error) {
        finish(device, project);
    } else if (isCancellation(error)) {
        logger_.info(QStringLiteral("Importazione annullata"));
        setPhase(listeningOrIdle());
        if (armedProject_ && armedProject_->id == project.id)
            setPausedDevice(device);
        if (onImportFinished)
            onImportFinished(project, progress_, ImportOutcome::cancelled);
        reportImportCancelled(progress_, project);
        scheduleAutoDisarm();
    } else {
        logger_.error(QStringLiteral("Importazione fallita: ") + DescribedError::debugText(error));
        fail(error, project);
    }

    endTask(task, activity);
}

std::shared_ptr<ProjectLock::Holding> CopyEngine::reserveProject(const Project& project, std::exception_ptr& refusal)
{
    ProjectLock::Attempt attempt = ProjectLock::tryAcquire(database_.path(), project.id);
    if (attempt.holding)
        return attempt.holding;
    if (attempt.heldElsewhere)
        logger_.info(QStringLiteral("Progetto occupato da un'altra importazione"), { { QStringLiteral("project"), project.name } });
    else
        logger_.error(QStringLiteral("Blocco del progetto non riuscito: ") + attempt.error);
    refusal = std::make_exception_ptr(lockRefusal(attempt, project.name));
    return nullptr;
}

ImportError CopyEngine::lockRefusal(const ProjectLock::Attempt& attempt, const QString& projectName)
{
    return attempt.heldElsewhere ? ImportError::projectBusy(projectName) : ImportError::projectLockFailed(projectName, attempt.error);
}

void CopyEngine::endTask(const std::shared_ptr<EngineTask>& task, std::shared_ptr<SleepInhibitor::Token>& activity)
{
    task->finished = true;
    if (currentTask_ == task) {
        projectHold_.reset();
        // An idle engine keeps no disk busy: the next run pins its destination anew.
        pinned_.destinationRoot.reset();
        if (std::exchange(inBookImport_, false))
            reservations->importEnded();
        setCurrentTask(nullptr);
    }
    settleProgressAfterDisarm();
    activity.reset();
    pickUpQueuedDeviceIfNeeded();
}

void CopyEngine::pinVolumes(const Device& device, const Project& project)
{
    pinned_ = {};
    pinned_.card = deviceOf(device.mountPoint);
    try {
        pinned_.destinationRoot = DestinationRoot::open(project.destinationPath);
    } catch (const SystemError&) {
        throw ImportError::destinationUnreachable(project.destinationPath);
    }
    pinned_.destination = pinned_.destinationRoot->device();
    for (const QString& root : project.secondaryDestinationURLs()) {
        if (const std::optional<dev_t> disk = deviceOf(root))
            pinned_.secondaries.insert(root, *disk);
    }
}

QCoro::Task<> CopyEngine::runImport(Device device, Project project, QMap<QString, QString> inputs, std::shared_ptr<EngineTask> task)
{
    QPointer<CopyEngine> self(this);
    const std::stop_token token = task->stop.get_token();

    // A pulled card's mount folder stays behind, empty, on the system disk.
    if (!isDirectory(device.mountPoint) || ImportPlanner::isLeftoverMountFolder(device.mountPoint))
        throw ImportError::volumeNotMounted(device.volumeName);

    const QString primaryRoot = project.destinationPath;
    ImportPlanner::prepareDestination(primaryRoot);
    for (const QString& root : project.secondaryDestinationURLs())
        ImportPlanner::prepareDestination(root, recordedFilesystem(project, root));
    pinVolumes(device, project);

    // Jobs are named locals: a temporary with a destructor inside a co_await operand is
    // destroyed twice by this compiler.
    auto scanJob = [device, project](std::stop_token stop) {
        Scanned scanned;
        scanned.paths = ImportPlanner::scan(device, project, stop, &scanned.leftBehind, &scanned.undecodable);
        return scanned;
    };
    Scanned scanned;
    scanned = co_await offMainActor(scanJob, token);
    if (!self)
        throw CancellationError();
    const QStringList paths = scanned.paths;

    // The sizes, and the history's answers about these files only, are read on a worker: the
    // main thread never waits for the store, however long the history.
    struct Sized {
        qint64 total = 0;
        DedupSources dedup;
    };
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
        try {
            sized.dedup.completedElsewhere = database->completedElsewhere(projectId, files);
        } catch (const StoreError&) {
        }
        return sized;
    };
    Sized sized;
    sized = co_await offMainActor(sizeJob, token);
    if (!self || task->isCancelled())
        throw CancellationError();
    qint64 total = sized.total;
    const DedupSources dedup = sized.dedup;

    for (const TreeWalk::Entry& entry : std::as_const(scanned.undecodable))
        total += entry.size;
    progress_.totalFiles = static_cast<int>(paths.size() + scanned.undecodable.size());
    progress_.totalBytes = total;
    emit progressChanged();
    pendingUpserts_.clear();
    notDurableIds_.clear();
    // What the scan could not read stays on the card: the run must not pass for complete.
    for (const TreeWalk::Skipped& skipped : std::as_const(scanned.leftBehind)) {
        progress_.failedFiles += 1;
        store(ImportPlanner::leftBehindRecord(skipped, project));
    }
    if (!scanned.leftBehind.isEmpty())
        emit progressChanged();
    // Each is a failure of its own, never one the other's duplicate: their names read alike.
    for (const TreeWalk::Entry& entry : std::as_const(scanned.undecodable)) {
        const FileRecord failed = ImportPlanner::undecodableRecord(entry, project);
        progress_.scannedFiles += 1;
        progress_.scannedBytes += failed.fileSize;
        progress_.failedFiles += 1;
        logger_.error(QStringLiteral("Copia fallita per ") + failed.fileName + QStringLiteral(": nome non UTF-8"));
        advance(failed);
        store(failed);
    }

    QList<FileRecord> copied;
    try {
        copied = co_await copyCandidates(paths, dedup, project, device, inputs, task);
    } catch (...) {
        if (self)
            flushPendingUpserts();
        throw;
    }
    if (!self)
        throw CancellationError();
    co_await settleHistory();
    if (!self)
        throw CancellationError();
    copied.removeIf([this](const FileRecord& record) { return notDurableIds_.contains(record.id); });

    const QStringList roots = project.secondaryDestinationURLs();
    if (roots.isEmpty())
        co_return;

    // A history that cannot be read must not pass for "nothing left to copy on".
    QList<FileRecord> missing;
    try {
        auto missingJob = [database = &database_, projectId = project.id, primaryRoot, roots](std::stop_token stop) {
            return ImportPlanner::recordsMissingFromSecondary(database->completedFileRecords(projectId), primaryRoot, roots, stop);
        };
        missing = co_await offMainActor(missingJob, token);
    } catch (...) {
        if (self)
            flushPendingUpserts();
        throw;
    }
    if (!self)
        throw CancellationError();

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

    requestEjection(device);
    try {
        co_await cascadeToSecondary(list, roots, project, task, pinned_.secondaries);
    } catch (...) {
        if (self)
            flushPendingUpserts();
        throw;
    }
    if (self)
        flushPendingUpserts();
}

// MARK: - Per-file pipeline

QCoro::Task<QList<FileRecord>> CopyEngine::copyCandidates(QStringList sources, DedupSources dedup, Project project, Device device,
                                                          QMap<QString, QString> inputs, std::shared_ptr<EngineTask> task)
{
    QPointer<CopyEngine> self(this);
    LoopState state;
    state.scannedBytes = progress_.scannedBytes;
    // The history is asked about each file by its key, never read through.
    using Prefetched = std::pair<FileRecord, std::optional<QString>>;
    auto prefetch = [project, &state, database = &database_](const QString& source) {
        return state.records.submit<Prefetched>([source, project, database] {
            FileRecord record = ImportPlanner::makeRecord(source, project);
            std::optional<QString> archived = database->importedDestinationPath(project.id, record.dedupKey);
            return Prefetched { std::move(record), std::move(archived) };
        });
    };

    std::optional<Detached<Prefetched>> next;
    if (!sources.isEmpty())
        next = prefetch(sources.first());

    std::exception_ptr stopError;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        try {
            collectWrittenBatches();
            if (historyFailure_)
                std::rethrow_exception(historyFailure_);
            if (task->isCancelled())
                throw CancellationError();
            progress_.currentFileBytes = 0;
            emit progressChanged();

            Prefetched prefetched;
            prefetched = co_await next->result();
            if (!self)
                throw CancellationError();
            next.reset();
            const FileRecord record = prefetched.first;
            state.archivedPath = prefetched.second;
            if (i + 1 < sources.size())
                next = prefetch(sources[i + 1]);

            progress_.scannedFiles += 1;
            state.scannedBytes += record.fileSize;
            progress_.scannedBytes = state.scannedBytes;
            emit progressChanged();

            if (co_await isDuplicateInProject(record, project, state, task)) {
                if (!self)
                    throw CancellationError();
                progress_.skippedFiles += 1;
                advance(record);
                continue;
            }
            if (!self)
                throw CancellationError();

            if (co_await shouldSkipAsDuplicateElsewhere(record, dedup, state, device, project))
                continue;
            if (!self)
                throw CancellationError();

            progress_.bytesToCopy += record.fileSize;
            setPhase(ImportPhase::copying(record.fileName));

            // An unmounted card or destination must be noticed before anything is written:
            // the mount folder stays behind on the system disk.
            if (!isStillOn(device.mountPoint, pinned_.card) || !isStillOn(project.destinationPath, pinned_.destination))
                checkStillReachable(device, project, nullptr);

            StepError step;
            step = co_await copyOneCandidate(record, project, device, inputs, state, task);
            const std::exception_ptr error = step.error;
            if (!self)
                throw CancellationError();
            if (error) {
                if (isCancellation(error))
                    std::rethrow_exception(error);
                checkStillReachable(device, project, error);
            }
        } catch (...) {
            stopError = std::current_exception();
        }
        if (stopError)
            break;
    }

    if (stopError) {
        // The file in verification still gets its record before the loop ends.
        if (self) {
            try {
                co_await resolvePendingVerification(state);
            } catch (...) {
            }
        }
        std::rethrow_exception(stopError);
    }

    StepError lastStep;
    lastStep = co_await resolvePendingVerification(state);
    const std::exception_ptr last = lastStep.error;
    if (!self)
        throw CancellationError();
    if (last && !isCancellation(last))
        checkStillReachable(device, project, last);
    progress_.currentFileBytes = 0;
    emit progressChanged();
    co_return state.copied;
}

QCoro::Task<bool> CopyEngine::isDuplicateInProject(const FileRecord& record, const Project& project,
                                                   LoopState& state, std::shared_ptr<EngineTask> task)
{
    const QString key = record.dedupKey;
    bool duplicate = false;
    const auto archivedHere = reservations->archived.constFind(DestinationReservationBook::archiveKey(record.projectId, key));
    if (state.seenKeys.contains(key)) {
        duplicate = true;
    } else if (archivedHere != reservations->archived.constEnd() && QFileInfo::exists(archivedHere->path)) {
        // Archived by another engine of this window after this run read the history.
        duplicate = true;
    } else if (state.archivedPath) {
        if (QFileInfo::exists(*state.archivedPath)) {
            duplicate = true;
        } else {
            if (!state.archiveIndex) {
                const QString root = project.destinationPath;
                // The archive can be large: walk it on a worker, not on the main thread.
                auto indexJob = [root](std::stop_token stop) {
                    QSet<QString> index;
                    TreeWalk::regularFiles(root, [&](const TreeWalk::Entry& entry) {
                        index.insert(fileAndSizeKey(entry.name, entry.size));
                        return true;
                    }, { stop });
                    return index;
                };
                const std::stop_token token = task->stop.get_token();
                QSet<QString> index;
                index = co_await offMainActor(indexJob, token);
                state.archiveIndex = index;
            }
            duplicate = state.archiveIndex->contains(fileAndSizeKey(record.fileName, record.fileSize));
        }
    }
    state.seenKeys.insert(key);
    co_return duplicate;
}

QCoro::Task<bool> CopyEngine::shouldSkipAsDuplicateElsewhere(const FileRecord& record, const DedupSources& dedup, LoopState& state,
                                                             const Device& device, const Project& project)
{
    const QString key = fileAndSizeKey(record.fileName, record.fileSize);
    if (!dedup.completedElsewhere.contains(key))
        co_return false;
    const QString elsewhere = dedup.completedElsewhere.value(key);
    if (!state.decision) {
        if (canAskAboutDuplicateElsewhere)
            state.decision = co_await requestDuplicateElsewhereDecision(device, project, record.fileName, elsewhere);
        else
            state.decision = DuplicateDecision::skip;
    }
    switch (*state.decision) {
    case DuplicateDecision::cancel:
        throw CancellationError();
    case DuplicateDecision::skip: {
        FileRecord skipped = record;
        skipped.status = TransferStatus::skippedDuplicate;
        store(skipped);
        progress_.skippedFiles += 1;
        advance(record);
        co_return true;
    }
    case DuplicateDecision::importAnyway:
        co_return false;
    }
    co_return false;
}

QCoro::Task<DuplicateDecision> CopyEngine::requestDuplicateElsewhereDecision(const Device& device, const Project& project,
                                                                             const QString& fileName, const QString& elsewhereProjectName)
{
    setPhase(ImportPhase::awaitingDuplicateElsewhere(device.volumeName, fileName));
    OneShot<DuplicateDecision> waiter;
    duplicateDecisionWaiter_ = waiter;
    pendingDuplicateElsewhere_ = PendingDuplicateElsewhere { QUuid::createUuid(), device, project, fileName, elsewhereProjectName };
    emit pendingDuplicateElsewhereChanged();
    co_return co_await waiter.wait();
}

QCoro::Task<CopyEngine::StepError> CopyEngine::copyOneCandidate(FileRecord record, Project project, Device device,
                                                             QMap<QString, QString> inputs, LoopState& state,
                                                             std::shared_ptr<EngineTask> task)
{
    QPointer<CopyEngine> self(this);
    PathTemplateContext context;
    context.fileName = record.fileName;
    context.captureDate = record.captureDate.value_or(record.createdAt);
    context.kind = record.kind;
    context.projectName = project.name;
    context.cameraMake = record.cameraMake;
    context.cameraModel = record.cameraModel;
    context.lensModel = record.lensModel;
    context.deviceName = device.volumeName;
    context.inputs = inputs;

    const QString wanted = PathTemplateBuilder::destinationURL(project.destinationPath, project.pathTemplate, context);

    // A file already standing at the rendered path, or at one of its counter names, with the
    // source's bytes was archived by an import that ended before it could record it (a crash, a
    // killed process, a history batch that could not be written), or is recorded under another
    // key: never copy it again under the next counter name. Only regular files of the same size
    // are worth a trip to the worker pool.
    // A copy that waits unrecorded may still be removed: it is no card's archived copy yet.
    QSet<QString> passedOver = reservations->reserved;
    for (const DestinationReservationBook::Parked& parked : std::as_const(reservations->parked)) {
        if (parked.record.destinationPath)
            passedOver.insert(*parked.record.destinationPath);
    }
    const QStringList standing = sameSizeFilesAt(wanted, record.fileSize, passedOver);
    if (!standing.isEmpty()) {
        std::optional<StandingCopy> found;
        try {
            const QString source = record.sourcePath;
            const std::shared_ptr<const DestinationRoot> root = pinned_.destinationRoot;
            auto compareJob = [source, standing, size = record.fileSize, root](std::stop_token stop) {
                return findStandingCopy(source, standing, size, *root, stop);
            };
            const std::stop_token token = task->stop.get_token();
            found = co_await offMainActor(compareJob, token);
        } catch (...) {
            // An unreadable source: the ordinary copy reports what is wrong.
            found.reset();
        }
        if (!self)
            co_return StepError { std::make_exception_ptr(CancellationError()) };
        if (task->isCancelled())
            co_return StepError { std::make_exception_ptr(CancellationError()) };
        if (found) {
            FileRecord archived = record;
            archived.destinationPath = found->path;
            archived.checksum = found->digest;
            archived.checksumAlgorithm = IntegrityVerifier::checksumAlgorithm;
            archived.status = TransferStatus::completed;
            archived.copiedAt = QDateTime::currentDateTimeUtc();
            progress_.bytesToCopy -= record.fileSize;
            progress_.skippedFiles += 1;
            advance(record);
            // Already in the history under another key (the card read in another time zone
            // moves its shots' keys): a duplicate, which gets no second record.
            auto recordedJob = [database = &database_, projectId = project.id, path = found->path](std::stop_token) {
                return database->isRecordedDestination(projectId, path);
            };
            bool recorded = false;
            recorded = co_await offMainActor(recordedJob, task->stop.get_token());
            if (!self)
                co_return StepError { std::make_exception_ptr(CancellationError()) };
            if (!recorded)
                store(archived);
            co_return StepError {};
        }
    }
    const QString finalPath = ImportPlanner::reserveDestination(wanted, reservations->reserved);
    reservations->copying.insert(finalPath, DestinationReservationBook::archiveKey(record.projectId, record.dedupKey));
    copyingHere_.insert(finalPath);

    std::exception_ptr writeError;
    Written written;
    try {
        const QString source = record.sourcePath;
        const auto adjust = adjustWriteOptions;
        SerialLine verifications = state.verifications;
        SerialLine commits = state.commits;
        const std::shared_ptr<const DestinationRoot> root = pinned_.destinationRoot;
        auto writeJob = [source, finalPath, record, self, adjust, verifications, commits, root](std::stop_token stop) mutable {
            IntegrityVerifier::WriteOptions options;
            options.isCancelled = IntegrityVerifier::stopTest(stop);
            options.onBytesCopied = [self](qint64 count) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, count] {
                        if (self)
                            self->registerCopiedBytes(count);
                    },
                    Qt::QueuedConnection);
            };
            if (adjust)
                adjust(options);
            VerifiedCopy::WriteOutcome outcome = VerifiedCopy::writePartial(source, finalPath, options, root);
            // The record (size, duplicate key) describes the file as it was when it was built: a
            // file that grew or shrank since is not archived under it.
            if (outcome.result.size != record.fileSize) {
                VerifiedCopy::discardPartial(outcome);
                throw IntegrityVerifier::VerificationError::sizeMismatch(record.fileSize, outcome.result.size);
            }
            // Queued here, not by the main thread: it starts the moment the previous file's
            // verification ends, which is what keeps the disk busy between small files. The
            // rename follows on a line of its own, so the next verification need not wait for it.
            Handover<FileRecord> verified;
            verifications.post([outcome, record, commits, verified]() mutable {
                try {
                    VerifiedCopy::verifyPartial(outcome);
                } catch (...) {
                    verified.fail(std::current_exception());
                    return;
                }
                commits.postOrRunHere([outcome, record, verified]() mutable {
                    verified.settle([&] { return VerifiedCopy::commitPartial(outcome, record); });
                });
            });
            return Written { outcome, verified.handle() };
        };
        const std::stop_token token = task->stop.get_token();
        written = co_await state.writes.run(writeJob, token);
    } catch (...) {
        writeError = std::current_exception();
    }
    if (!self)
        co_return StepError { std::make_exception_ptr(CancellationError()) };

    if (!writeError) {
        StepError previous;
        previous = co_await resolvePendingVerification(state);
        if (!self)
            co_return previous;
        setPhase(ImportPhase::verifying(record.fileName));
        state.pending = PendingVerification { record, finalPath, wanted, written.verification };
        co_return previous;
    }

    reservations->reserved.remove(finalPath);
    endCopying(finalPath);
    co_await resolvePendingVerification(state);
    if (!self || isCancellation(writeError) || task->isCancelled())
        co_return StepError { isCancellation(writeError) ? writeError : std::make_exception_ptr(CancellationError()) };

    FileRecord failed = record;
    failed.status = TransferStatus::failed;
    failed.errorMessage = DescribedError::userMessage(writeError);
    progress_.failedFiles += 1;
    logger_.error(QStringLiteral("Copia fallita per ") + record.fileName + QStringLiteral(": ") + DescribedError::debugText(writeError));
    progress_.currentFileBytes = 0;
    advance(record);
    if (!archivedByAnotherCopy(record, finalPath))
        store(failed);
    co_return StepError { writeError };
}

QCoro::Task<CopyEngine::StepError> CopyEngine::resolvePendingVerification(LoopState& state)
{
    if (!state.pending)
        co_return StepError {};
    QPointer<CopyEngine> self(this);
    PendingVerification pending = std::move(*state.pending);
    state.pending.reset();

    std::optional<FileRecord> completed;
    std::exception_ptr error;
    try {
        completed = co_await pending.task.result();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return StepError { error };
    // The name stays reserved until the file is renamed or its partial removed, so that no
    // other card's copy can take it meanwhile.
    reservations->reserved.remove(pending.finalPath);
    std::optional<DestinationReservationBook::Parked> waiting;
    const QString archiveKey = DestinationReservationBook::archiveKey(pending.record.projectId, pending.record.dedupKey);
    if (const auto parked = reservations->parked.constFind(archiveKey);
        parked != reservations->parked.constEnd() && parked->awaitedPath == pending.finalPath) {
        waiting = *parked;
        reservations->parked.erase(parked);
    }
    reservations->copying.remove(pending.finalPath);
    copyingHere_.remove(pending.finalPath);
    if (waiting && !parkedCopyStands(*waiting)) {
        // Removed or replaced since it was verified: the shot is archived there no longer.
        forgetParked(*waiting);
        waiting.reset();
    }

    if (completed && waiting && waiting->record.checksum == completed->checksum && parkedCopyStands(*waiting)) {
        // Another card's copy of the same bytes was verified first, under a counter name, and
        // waited for this one: the shot keeps its plain name, and the waiting copy, never
        // recorded, goes.
        removeArchivedCopy(*waiting->record.destinationPath);
        reservations->archived.insert(archiveKey, { completed->destinationPath.value_or(pending.finalPath),
                                                    completed->checksum.value_or(QString()) });
        state.copied.append(*completed);
        progress_.bytesToCopy -= completed->fileSize;
        progress_.skippedFiles += 1;
        advance(pending.record);
        unsyncedFolders_.insert(VerifiedCopy::parentFolder(pending.finalPath));
        store(*completed);
        co_return StepError {};
    }
    if (waiting)
        recordParked(*waiting);

    if (completed) {
        // Another writer may have taken the reserved name meanwhile: the file went to the next one.
        const QString landed = completed->destinationPath.value_or(pending.finalPath);
        const DestinationReservationBook::Archived other = reservations->archived.value(archiveKey);
        const bool archivedElsewhere = co_await holdsTheSameBytes(other, landed, *completed);
        if (!self)
            co_return StepError { std::make_exception_ptr(CancellationError()) };
        if (archivedElsewhere) {
            // Another card's copy of the same bytes was archived and recorded meanwhile: this
            // second copy would only push that record out of the history.
            removeArchivedCopy(landed);
            progress_.bytesToCopy -= completed->fileSize;
            progress_.skippedFiles += 1;
            advance(pending.record);
            co_return StepError {};
        }
        reservations->archived.insert(archiveKey, { landed, completed->checksum.value_or(QString()) });
        if (landed != pending.wanted && reservations->copying.value(pending.wanted) == archiveKey) {
            // Another engine's copy of the same shot is still in flight under the plain name:
            // this one waits for it unrecorded (see the book).
            DestinationReservationBook::Parked parked { *completed, pending.wanted };
            struct stat st {};
            if (::lstat(landed.toUtf8().constData(), &st) == 0) {
                parked.device = st.st_dev;
                parked.inode = st.st_ino;
                parked.changed = st.st_ctim;
            }
            reservations->parked.insert(archiveKey, parked);
            progress_.copiedFiles += 1;
            progress_.copiedBytes += completed->fileSize;
            advance(pending.record);
            co_return StepError {};
        }
        state.copied.append(*completed);
        copiedNotRecorded_.insert(completed->id);
        progress_.copiedFiles += 1;
        progress_.copiedBytes += completed->fileSize;
        advance(pending.record);
        unsyncedFolders_.insert(VerifiedCopy::parentFolder(landed));
        store(*completed);
        co_return StepError {};
    }
    FileRecord failed = pending.record;
    failed.status = TransferStatus::failed;
    failed.errorMessage = DescribedError::userMessage(error);
    progress_.failedFiles += 1;
    logger_.error(QStringLiteral("Copia fallita per ") + pending.record.fileName + QStringLiteral(": ") + DescribedError::debugText(error));
    advance(pending.record);
    if (!archivedByAnotherCopy(pending.record, pending.finalPath))
        store(failed);
    co_return StepError { error };
}

void CopyEngine::endCopying(const QString& finalPath)
{
    reservations->copying.remove(finalPath);
    copyingHere_.remove(finalPath);
    for (auto it = reservations->parked.begin(); it != reservations->parked.end();) {
        if (it->awaitedPath != finalPath) {
            ++it;
            continue;
        }
        recordParked(*it);
        it = reservations->parked.erase(it);
    }
}

void CopyEngine::removeArchivedCopy(const QString& path)
{
    // Never by the name alone: another disk may stand behind it now. A copy left is no loss.
    if (pinned_.destinationRoot)
        pinned_.destinationRoot->removeFile(path);
}

void CopyEngine::recordParked(const DestinationReservationBook::Parked& parked)
{
    // A waiting copy removed meanwhile gets no record that points nowhere, or to another file,
    // and archives the shot no longer.
    if (!parkedCopyStands(parked)) {
        forgetParked(parked);
        return;
    }
    recordsOfOtherLanes_.insert(parked.record.id);
    unsyncedFolders_.insert(VerifiedCopy::parentFolder(*parked.record.destinationPath));
    store(parked.record);
}

bool CopyEngine::parkedCopyStands(const DestinationReservationBook::Parked& parked)
{
    struct stat st {};
    return parked.record.destinationPath && parked.inode != 0
        && ::lstat(parked.record.destinationPath->toUtf8().constData(), &st) == 0 && st.st_dev == parked.device
        && st.st_ino == parked.inode && st.st_ctim.tv_sec == parked.changed.tv_sec && st.st_ctim.tv_nsec == parked.changed.tv_nsec;
}

void CopyEngine::forgetParked(const DestinationReservationBook::Parked& parked)
{
    const QString key = DestinationReservationBook::archiveKey(parked.record.projectId, parked.record.dedupKey);
    if (const auto it = reservations->archived.constFind(key);
        it != reservations->archived.constEnd() && it->path == parked.record.destinationPath)
        reservations->archived.erase(it);
}

QCoro::Task<bool> CopyEngine::holdsTheSameBytes(DestinationReservationBook::Archived other, QString landed, FileRecord copy)
{
    if (other.path.isEmpty() || other.path == landed || copy.checksum != other.checksum || !pinned_.destinationRoot)
        co_return false;
    // Read through the folder the run pinned, off the main thread: another writer may have put
    // other bytes at that name since, and then this copy is the only one of the shot.
    auto compareJob = [path = other.path, size = copy.fileSize, root = pinned_.destinationRoot](std::stop_token stop) {
        return standingFileDigest(path, size, root.get(), IntegrityVerifier::stopTest(stop));
    };
    const std::stop_token token = currentTask_ ? currentTask_->stop.get_token() : std::stop_token();
    std::optional<QString> digest;
    try {
        digest = co_await offMainActor(compareJob, token);
    } catch (...) {
        // Not known to stand: this copy stays.
        digest.reset();
    }
    co_return digest == other.checksum;
}

bool CopyEngine::archivedByAnotherCopy(const FileRecord& record, const QString& ownPath) const
{
    const auto other = reservations->archived.constFind(DestinationReservationBook::archiveKey(record.projectId, record.dedupKey));
    return other != reservations->archived.constEnd() && other->path != ownPath && QFileInfo::exists(other->path);
}

void CopyEngine::checkStillReachable(const Device& device, const Project& project, const std::exception_ptr& error) const
{
    if (!isStillOn(device.mountPoint, pinned_.card))
        throw ImportError::volumeNotMounted(device.volumeName);
    if (!isStillOn(project.destinationPath, pinned_.destination))
        throw ImportError::destinationUnreachable(project.destinationPath);
    if (error && ImportError::isOutOfSpace(error))
        throw ImportError::destinationFull(ImportPlanner::availableBytes(project.destinationPath).value_or(0));
}

// MARK: - Ejection request and indexing switch

void CopyEngine::requestEjection(const Device& device)
{
    if (progress_.ejection)
        return;
    ejectingDevice_ = device;
    if (AppConfig::isDemoMode()) {
        progress_.ejection = DemoData::cleanCopyDeviceIDs().contains(device.id) ? EjectionStatus::done()
                                                                              : EjectionStatus::refused(EjectionFailureReason::stillInUse);
        emit progressChanged();
        return;
    }
    if (!AppConfig::ejectAfterImport() || progress_.failedFiles != 0 || !ejectDevice)
        return;
    const QUuid token = QUuid::createUuid();
    pendingEjectionToken_ = token;
    progress_.ejection = EjectionStatus::pending();
    emit progressChanged();
    QPointer<CopyEngine> self(this);
    ejectDevice(device, [self, token](bool ejected, EjectionFailureReason reason) {
        if (self)
            self->noteEjection(token, ejected, reason);
    });
}

void CopyEngine::noteEjection(const QUuid& token, bool ejected, EjectionFailureReason reason)
{
    if (pendingEjectionToken_ != token)
        return;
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
    progress_.ejection = EjectionStatus::refused(EjectionFailureReason::cancelledByUser);
    emit progressChanged();
    IndexingSwitch::shared().setIndexing(ejectingDevice_->mountPoint, true);
}

// MARK: - Usage signals

namespace {

QString durationSeconds(const std::optional<QDateTime>& since)
{
    if (!since)
        return QStringLiteral("0");
    return QString::number(since->msecsTo(QDateTime::currentDateTimeUtc()) / 1000);
}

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

// MARK: - Bookkeeping and endings

void CopyEngine::finish(const Device& device, const Project& project)
{
    setPhase(ImportPhase::completed(device.volumeName));
    if (onImportFinished)
        onImportFinished(project, progress_, ImportOutcome::completed);
    reportImportCompleted(progress_, project);
    logger_.info(QStringLiteral("Importazione completata: %1 copiati, %2 saltati").arg(progress_.copiedFiles).arg(progress_.skippedFiles));
    requestEjection(device);
    scheduleAutoDisarm();
    scheduleReturnToListening();
}

void CopyEngine::fail(const std::exception_ptr& error, const Project& project)
{
    setPhase(ImportPhase::failed(DescribedError::userMessage(error)));
    if (onImportFinished)
        onImportFinished(project, progress_, ImportOutcome::failed);
    reportImportFailed(progress_, project, error);
    scheduleAutoDisarm();
    scheduleReturnToListening();
}

void CopyEngine::store(const FileRecord& record)
{
    pendingUpserts_.append(record);
    if (pendingUpserts_.size() >= kBatchSize)
        launchBatch();
}

void CopyEngine::launchBatch()
{
    collectWrittenBatches();
    if (pendingUpserts_.isEmpty())
        return;
    history_.launch(std::exchange(pendingUpserts_, {}), std::exchange(unsyncedFolders_, {}), folderSync());
}

void CopyEngine::collectWrittenBatches()
{
    while (std::optional<HistoryBatches::Outcome> outcome = history_.takeFinished())
        applyBatchOutcome(*outcome);
}

QCoro::Task<> CopyEngine::settleHistory()
{
    QPointer<CopyEngine> self(this);
    launchBatch();
    while (!history_.isIdle()) {
        co_await history_.waitForOldest();
        if (!self)
            throw CancellationError();
        collectWrittenBatches();
    }
    if (historyFailure_)
        std::rethrow_exception(historyFailure_);
}

void CopyEngine::flushPendingUpserts()
{
    while (std::optional<HistoryBatches::Outcome> outcome = history_.takeWaiting())
        applyBatchOutcome(*outcome);
    if (!pendingUpserts_.isEmpty())
        applyBatchOutcome(HistoryBatches::write(database_, std::exchange(pendingUpserts_, {}), std::exchange(unsyncedFolders_, {}), folderSync()));
    if (historyFailure_)
        std::rethrow_exception(historyFailure_);
}

void CopyEngine::applyBatchOutcome(const HistoryBatches::Outcome& outcome)
{
    for (const auto& [record, error] : outcome.notDurable) {
        logger_.error(QStringLiteral("Copia fallita per ") + record.fileName + QStringLiteral(": ") + DescribedError::debugText(error));
        if (recordsOfOtherLanes_.remove(record.id))
            continue;
        // Counted as copied (or, found already in place, as skipped) until now.
        if (copiedNotRecorded_.remove(record.id)) {
            progress_.copiedFiles -= 1;
            progress_.copiedBytes -= record.fileSize;
        } else {
            progress_.skippedFiles -= 1;
        }
        progress_.failedFiles += 1;
        notDurableIds_.insert(record.id);
    }
    if (!outcome.notDurable.isEmpty())
        emit progressChanged();
    if (outcome.firstError)
        logger_.error(QStringLiteral("Registrazione di %1 file fallita: ").arg(outcome.batch.size()) + DescribedError::debugText(outcome.firstError));
    if (outcome.error) {
        // The run ends with the store's error.
        if (!historyFailure_)
            historyFailure_ = outcome.error;
        uncountUnrecorded(outcome.batch);
        return;
    }
    for (const FileRecord& record : outcome.batch) {
        copiedNotRecorded_.remove(record.id);
        recordsOfOtherLanes_.remove(record.id);
    }
}

void CopyEngine::uncountUnrecorded(const QList<FileRecord>& records)
{
    // What the history does not hold was not copied as far as anyone can tell; the next import
    // records the file it finds at its place.
    for (const FileRecord& record : records) {
        if (!copiedNotRecorded_.remove(record.id))
            continue;
        progress_.copiedFiles -= 1;
        progress_.copiedBytes -= record.fileSize;
        progress_.failedFiles += 1;
    }
    emit progressChanged();
}

void CopyEngine::beginRunBookkeeping()
{
    historyFailure_ = nullptr;
    copiedNotRecorded_.clear();
    freshProgressAfterRun_ = false;
}

std::function<void(const QString&)> CopyEngine::folderSync() const
{
    if (syncFolder)
        return syncFolder;
    return [root = pinned_.destinationRoot](const QString& folder) {
        if (root)
            root->syncFolder(folder);
        else
            VerifiedCopy::syncFolder(folder);
    };
}

std::exception_ptr CopyEngine::endingError(std::exception_ptr error) const
{
    return historyFailure_ ? historyFailure_ : error;
}

void CopyEngine::advance(const FileRecord& record)
{
    progress_.processedFiles += 1;
    progress_.completedBytes += record.fileSize;
    emit progressChanged();
    sampleThroughput(QDateTime::currentDateTimeUtc());
}

void CopyEngine::registerCopiedBytes(qint64 count)
{
    progress_.currentFileBytes += count;
    progress_.streamedBytes += count;
    emit progressChanged();
    sampleThroughput(QDateTime::currentDateTimeUtc());
}

void CopyEngine::sampleThroughput(const QDateTime& at)
{
    if (!throughput_.record(progress_.streamedBytes, at))
        return;
    progress_.applyEstimate(throughput_);
    emit progressChanged();
}

void CopyEngine::resetProgress(const ImportPhase& phase, const std::optional<QString>& deviceName, const std::optional<QDateTime>& startedAt)
{
    setProgress(ImportProgress::fresh(phase, deviceName, startedAt));
}

void CopyEngine::scheduleReturnToListening()
{
    cancelTask(resetTask_);
    auto task = std::make_shared<EngineTask>();
    resetTask_ = task;
    returnToListening(task);
}

QCoro::Task<> CopyEngine::returnToListening(std::shared_ptr<EngineTask> task)
{
    QPointer<CopyEngine> self(this);
    const std::stop_token token = task->stop.get_token();
    const Timing waits = timing;
    co_await cancellableSleep(millisecondsOf(bannerDuration_), token);
    if (!self)
        co_return;
    if (self->progress_.ejection) {
        if (self->progress_.ejection->kind == EjectionStatus::Kind::pending) {
            const QDateTime deadline = QDateTime::currentDateTimeUtc().addMSecs(static_cast<qint64>(waits.ejectionWaitLimit * 1000.0));
            while (self && self->progress_.ejection && self->progress_.ejection->kind == EjectionStatus::Kind::pending
                   && QDateTime::currentDateTimeUtc() < deadline && !token.stop_requested())
                co_await cancellableSleep(millisecondsOf(waits.ejectionPoll), token);
        }
        co_await cancellableSleep(millisecondsOf(waits.ejectionLinger), token);
    }
    if (!self || token.stop_requested() || !self->armedProject_ || self->currentTask_ || isWorkingPhase(self->progress_.phase))
        co_return;
    self->setProgress(ImportProgress::fresh(ImportPhase::listening()));
}

void CopyEngine::sweepStalePartials(const QStringList& roots, std::shared_ptr<ProjectLock::Holding> hold)
{
    cancelTask(sweepTask_);
    auto task = std::make_shared<EngineTask>();
    sweepTask_ = task;
    QSet<QString> reserved;
    for (const QString& path : reservations->reserved)
        reserved.insert(VerifiedCopy::partialPath(path));
    const std::stop_token token = task->stop.get_token();
    // The project stays held until the sweep has ended.
    workerPool().start([roots, reserved, token, hold = std::move(hold)] {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (const QString& root : roots) {
            if (token.stop_requested())
                return;
            TreeWalk::regularFiles(root, [&](const TreeWalk::Entry& entry) {
                if (!entry.name.endsWith(VerifiedCopy::partialSuffix) || reserved.contains(entry.path))
                    return true;
                VerifiedCopy::removeAbandonedPartial(AT_FDCWD, entry.path.toUtf8(), now - VerifiedCopy::partialQuietSeconds);
                return true;
            }, { token });
        }
    });
}
