// Copies to additional destinations ("cascade"): from the primary destination to every
// additional destination, disk to disk, each file checked against its recorded checksum.
#include "CopyEngine.h"

#include "ArchiveProbe.h"
#include "EngineSupport.h"

#include "services/copy/CancellationError.h"
#include "services/copy/DescribedError.h"
#include "services/copy/ImportError.h"
#include "services/copy/IntegrityVerifier.h"
#include "services/copy/NameFamilies.h"
#include "services/copy/SystemError.h"
#include "services/planning/ImportPlanner.h"
#include "services/store/DatabaseService.h"
#include "platform/VolumeFacts.h"
#include "utilities/FileHelpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

using namespace EngineSupport;

namespace {

// What stands at a backup's name and at the counter names beside it, any of them.
struct StandingBackup {
    // A regular file of the record's size whose digest is the recorded checksum stands there.
    std::optional<QString> holdingRecord;
    // The first name of the family where nothing stands: where a copy goes.
    QString freeName;
};

// Whether `name` is a copy of the record's bytes other than the archived file itself (a hard
// link on the archive's disk is no second copy of them). Read through the pinned folder only.
bool holdsRecord(const QString& name, const std::optional<struct stat>& archived, const FileRecord& record,
                 const DestinationRoot& folder, const IntegrityVerifier::CancellationTest& isCancelled)
{
    struct stat st {};
    if (!folder.describe(name, st) || (archived && sameFile(st, *archived)))
        return false;
    return record.checksum && S_ISREG(st.st_mode) && st.st_size == record.fileSize
        && ArchiveProbe::digestOf(name, record.fileSize, &folder, isCancelled) == *record.checksum;
}

std::optional<struct stat> archivedFile(const QString& source)
{
    struct stat archived {};
    if (::lstat(QFile::encodeName(source).constData(), &archived) != 0)
        return std::nullopt;
    return archived;
}

// A name proves nothing: only the recorded bytes are the record's backup. A file of other bytes
// is not ours to replace, so an earlier copy of the record went to a free counter name beside
// it; that one is found again here, past any gap.
StandingBackup lookAtBackup(const std::optional<struct stat>& archived, const QString& target, const FileRecord& record,
                            const DestinationRoot& folder, NameFamilies& families, const IntegrityVerifier::CancellationTest& isCancelled)
{
    const QStringList members = families.of(target);
    for (const QString& name : members) {
        if (holdsRecord(name, archived, record, folder, isCancelled))
            return { name, name };
    }
    const QSet<QString> taken = NameFamilies::namesTaken(members, target);
    QString freeName = target;
    for (quint64 counter = 1; taken.contains(freeName); ++counter)
        freeName = counterName(target, counter);
    // The listing is the lane's first look at the folder: another engine's backup of the record
    // may have taken the name since.
    if (holdsRecord(freeName, archived, record, folder, isCancelled))
        return { freeName, freeName };
    return { std::nullopt, freeName };
}

// A verified copy pushed past the name it was meant for (another writer's partial or file stood
// there when it was made) is no new backup when a name before its own now holds the record's
// bytes: that copy, found by reading it, is the backup, and this one is not published beside it.
std::optional<QString> standingBefore(const std::optional<struct stat>& archived, const QString& target, const QString& chosen,
                                      const FileRecord& record, const DestinationRoot& folder,
                                      const IntegrityVerifier::CancellationTest& isCancelled)
{
    const std::optional<quint64> before = chosen == target ? std::optional<quint64>(0) : NameFamilies::counterOf(chosen, target);
    if (!before)
        return std::nullopt;
    for (quint64 counter = 0; counter < *before; ++counter) {
        const QString name = counter == 0 ? target : counterName(target, counter);
        if (holdsRecord(name, archived, record, folder, isCancelled))
            return name;
    }
    return std::nullopt;
}

// Returns where the record's backup stands.
QString copySecondaryFile(const QString& source, const QString& target, const FileRecord& record, const QString& root,
                          std::optional<dev_t> pinnedRoot, const std::shared_ptr<const DestinationRoot>& pinnedFolder,
                          NameFamilies& families, const std::function<void()>& onVerificationStart, std::stop_token stop)
{
    const IntegrityVerifier::CancellationTest isCancelled = IntegrityVerifier::stopTest(stop);
    const std::optional<struct stat> archived = archivedFile(source);
    const StandingBackup standing = lookAtBackup(archived, target, record, *pinnedFolder, families, isCancelled);
    if (standing.holdingRecord)
        return *standing.holdingRecord;
    // Checked again right before writing: the disk may have gone since the lane looked.
    if (!isStillOn(root, pinnedRoot))
        throw ImportError::destinationUnreachable(root);
    // A name taken meanwhile is never replaced: the copy moves on to the next free one.
    auto standingCopy = [&](const QString& chosen) { return standingBefore(archived, target, chosen, record, *pinnedFolder, isCancelled); };
    const QString landed = VerifiedCopy::copyMatchingChecksum(source, standing.freeName, record.checksum, onVerificationStart, isCancelled,
                                                              pinnedFolder, standingCopy);
    families.added(landed);
    return landed;
}

bool isUnreachablePrimary(const std::exception_ptr& error, const QString& primary)
{
    try {
        std::rethrow_exception(error);
    } catch (const ImportError& importError) {
        return importError.kind() == ImportError::Kind::destinationUnreachable && importError.name() == primary;
    } catch (...) {
        return false;
    }
}

} // namespace

QCoro::Task<> CopyEngine::cascadeToSecondary(QList<FileRecord> records, QStringList roots, Project project,
                                             std::shared_ptr<EngineTask> task, std::shared_ptr<ImportRun> run,
                                             QHash<QString, dev_t> pins)
{
    QPointer<CopyEngine> self(this);
    run->progress.isCascading = true;
    run->changed();

    // Every lane stops with the task, and all of them stop when the primary destination is gone.
    auto state = std::make_shared<CascadeState>();
    state->primary = project.destinationPath;
    state->roots = static_cast<int>(roots.size());
    state->run = run;
    const std::stop_token taskToken = task->stop.get_token();
    std::shared_ptr<std::stop_source> laneStop = state->stop;
    std::stop_callback forward(taskToken, [laneStop] { laneStop->request_stop(); });
    // A stop writes the stamps taken so far at once: a lane that a hung disk holds must not keep
    // them waiting. Posted, since a stop may come from the engine's end, whose run is closed
    // elsewhere (that closing writes them then).
    std::stop_callback writeStamps(taskToken, [this, self, run] {
        QMetaObject::invokeMethod(
            this,
            [self, run] {
                if (self && run->hasEngine() && !run->isAway())
                    run->launchBatch();
            },
            Qt::QueuedConnection);
    });

    std::vector<QCoro::Task<>> lanes;
    lanes.reserve(static_cast<size_t>(roots.size()));
    for (int i = 0; i < roots.size(); ++i) {
        std::optional<dev_t> pinnedRoot;
        if (pins.contains(roots[i]))
            pinnedRoot = pins.value(roots[i]);
        lanes.push_back(runLane(i, roots[i], records, project, state, pinnedRoot));
    }
    for (QCoro::Task<>& lane : lanes)
        co_await lane;
    if (!self)
        throw CancellationError();

    // Every record was stamped as its last copy was verified; what is left is written now.
    std::exception_ptr storeFailure;
    try {
        co_await run->settleHistory();
    } catch (...) {
        storeFailure = std::current_exception();
    }
    if (!self)
        throw CancellationError();
    // However it ends, the copy to the additional destinations is over.
    run->progress.isCascading = false;
    run->changed();
    if (storeFailure)
        std::rethrow_exception(storeFailure);
    if (state->firstFailure)
        std::rethrow_exception(state->firstFailure);
}

QCoro::Task<> CopyEngine::runLane(int index, QString root, QList<FileRecord> records, Project project,
                                  std::shared_ptr<CascadeState> state, std::optional<dev_t> pinnedRoot)
{
    LaneResult result;
    auto onReached = [state, index](const FileRecord& record) { noteReached(*state, index, record); };
    result = co_await cascadeToRoot(root, records, project, state->stop, pinnedRoot, onReached);
    // Results are taken in the order the lanes end.
    if (!result.failure)
        co_return;
    if (!state->firstFailure)
        state->firstFailure = result.failure;
    if (isUnreachablePrimary(result.failure, state->primary))
        state->stop->request_stop();
}

void CopyEngine::noteReached(CascadeState& state, int index, const FileRecord& record)
{
    QSet<int>& reached = state.reachedBy[record.id];
    reached.insert(index);
    if (reached.size() != state.roots)
        return;
    FileRecord stamped = record;
    stamped.secondaryCopiedAt = QDateTime::currentDateTimeUtc();
    state.run->store(stamped);
}

QCoro::Task<CopyEngine::LaneResult> CopyEngine::cascadeToRoot(QString root, QList<FileRecord> records, Project project,
                                                              std::shared_ptr<std::stop_source> stop, std::optional<dev_t> pinnedRoot,
                                                              std::function<void(const FileRecord&)> onReached)
{
    QPointer<CopyEngine> self(this);
    LaneResult result;
    const QString primary = standardizedPath(project.destinationPath);
    const std::stop_token token = stop->get_token();

    // The rule of an import's start holds for every copy to this root, a resumed one too: a
    // removable-media folder must be a mount point (its disk's empty mount folder is part of the
    // system disk), and the root stays on the filesystem it was on when it was checked. Any
    // folder, once a copy was verified there, must still be on the filesystem it was on then.
    // Every copy of this lane is made inside the folder opened here. The disks are looked at on
    // workers only: a slow or hung one must not hold the window.
    struct Opened {
        std::optional<dev_t> pinnedPrimary;
        std::optional<QString> filesystem;
        std::shared_ptr<const DestinationRoot> folder;
    };
    auto openJob = [root, project, pinnedRoot, database = &database_](std::stop_token) {
        Opened opened;
        opened.pinnedPrimary = deviceOf(project.destinationPath);
        if (pinnedRoot && !isStillOn(root, pinnedRoot))
            throw ImportError::destinationUnreachable(root);
        opened.filesystem = recordedFilesystem(*database, project, root);
        ImportPlanner::prepareDestination(root, opened.filesystem);
        try {
            opened.folder = DestinationRoot::open(root);
        } catch (const SystemError&) {
            throw ImportError::destinationUnreachable(root);
        }
        if (pinnedRoot && opened.folder->device() != *pinnedRoot)
            throw ImportError::destinationUnreachable(root);
        return opened;
    };
    Opened opened;
    try {
        opened = co_await onWorker(openJob, {});
    } catch (...) {
        result.failure = std::current_exception();
        co_return result;
    }
    if (!self) {
        result.failure = std::make_exception_ptr(CancellationError());
        co_return result;
    }
    const std::optional<dev_t> pinnedPrimary = opened.pinnedPrimary;
    std::optional<QString> filesystem = opened.filesystem;
    const std::shared_ptr<const DestinationRoot> pinnedFolder = opened.folder;
    // The lane's copies are made one after the other: the folders are listed once for all of them.
    const auto families = std::make_shared<NameFamilies>(pinnedFolder);
    if (!pinnedRoot)
        pinnedRoot = pinnedFolder->device();

    // What became of one file's copy (its filesystem is recorded with the lane's first one), or
    // of a failed one: the error that ends the lane.
    struct Copied {
        std::optional<QString> filesystem;
        std::exception_ptr ending;
    };
    // One copy after the other, on a line that stays awake between files (see SerialLine).
    SerialLine copies(linePool(), std::chrono::milliseconds(1));
    for (const FileRecord& record : records) {
        if (token.stop_requested() || !self) {
            result.failure = std::make_exception_ptr(CancellationError());
            co_return result;
        }
        if (!record.destinationPath)
            continue;
        const QString source = standardizedPath(*record.destinationPath);
        // By whole path components: /d/Archive must not claim /d/Archive2/x.
        if (source == primary || !isInsideFolder(source, primary))
            continue;
        QString relative = source.mid(primary.size());
        while (relative.startsWith(u'/'))
            relative.remove(0, 1);
        const QString target = standardizedPath(root) + u'/' + relative;

        std::exception_ptr error;
        bool reached = false;
        const QString fileName = record.fileName;
        const bool recordFilesystem = !filesystem;
        auto copyJob = [source, target, record, root, pinnedRoot, pinnedFolder, families, self, fileName, recordFilesystem,
                        projectId = project.id, database = &database_, ledger = ledger](std::stop_token jobStop) {
            if (!isStillOn(root, pinnedRoot))
                throw ImportError::destinationUnreachable(root);
            auto phaseOnMain = [self](ImportPhase phase) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, phase] {
                        if (self)
                            self->setPhase(phase);
                    },
                    Qt::QueuedConnection);
            };
            phaseOnMain(ImportPhase::copying(fileName));
            auto onVerificationStart = [phaseOnMain, fileName] { phaseOnMain(ImportPhase::verifying(fileName)); };
            // One copy of the record to this path at a time, whichever engine's cascade has it:
            // a later one waits for it, then compares what it left there as any standing copy.
            std::optional<ShotLedger::BackupClaim> claim = ledger->claimBackup(target, jobStop);
            if (!claim)
                throw CancellationError();
            for (const QString& landed : claim->landedBefore())
                families->added(landed);
            claim->standsAt(copySecondaryFile(source, target, record, root, pinnedRoot, pinnedFolder, *families, onVerificationStart, jobStop));
            Copied copied;
            if (recordFilesystem && isStillOn(root, pinnedRoot)) {
                try {
                    copied.filesystem = VolumeInfo::filesystemIdentity(root);
                    if (!copied.filesystem->isEmpty())
                        database->recordDestinationFilesystem(projectId, root, *copied.filesystem);
                } catch (...) {
                    copied.ending = std::current_exception();
                }
            }
            return copied;
        };
        Copied copied;
        try {
            copied = co_await copies.run(copyJob, token);
            reached = true;
        } catch (...) {
            error = std::current_exception();
        }
        if (!self) {
            result.failure = std::make_exception_ptr(CancellationError());
            co_return result;
        }
        if (reached) {
            result.reached.insert(record.id);
            onReached(record);
            if (copied.ending) {
                result.failure = copied.ending;
                co_return result;
            }
            if (copied.filesystem)
                filesystem = copied.filesystem;
            continue;
        }
        if (isCancellation(error)) {
            result.failure = error;
            co_return result;
        }
        logger_.error(QStringLiteral("Copia secondaria fallita per ") + record.fileName + QStringLiteral(" verso ") + root
                      + QStringLiteral(": ") + DescribedError::debugText(error));
        auto endingJob = [project, pinnedPrimary, root, pinnedRoot, error](std::stop_token) {
            Copied checked;
            if (!isStillOn(project.destinationPath, pinnedPrimary))
                checked.ending = std::make_exception_ptr(ImportError::destinationUnreachable(project.destinationPath));
            else if (!isStillOn(root, pinnedRoot))
                checked.ending = std::make_exception_ptr(ImportError::destinationUnreachable(root));
            else if (ImportError::isOutOfSpace(error))
                checked.ending = std::make_exception_ptr(ImportError::destinationFull(ImportPlanner::availableBytes(root).value_or(0)));
            return checked;
        };
        Copied checked;
        checked = co_await onWorker(endingJob, {});
        if (!self) {
            result.failure = std::make_exception_ptr(CancellationError());
            co_return result;
        }
        if (checked.ending) {
            result.failure = checked.ending;
            co_return result;
        }
    }
    co_return result;
}

std::optional<QString> CopyEngine::recordedFilesystem(DatabaseService& database, const Project& project, const QString& root)
{
    const QHash<QString, QString> recorded = database.destinationFilesystems(project.id);
    const auto found = recorded.constFind(standardizedPath(root));
    if (found == recorded.constEnd())
        return std::nullopt;
    return *found;
}

void CopyEngine::handleVolumeMounted(const Device& device)
{
    if (!armedProject_ || currentTask_ || pendingInput_)
        return;
    const Project project = *armedProject_;
    const QString mount = standardizedPath(device.mountPoint);
    for (const QString& root : project.secondaryDestinationURLs()) {
        if (isInsideFolder(root, mount)) {
            resumeCascadeIfPending(project, device);
            return;
        }
    }
}

void CopyEngine::resumeCascadeIfPending(const Project& project, const Device& reconnected)
{
    if (currentTask_)
        return;
    startCascadeResume(project, reconnected.volumeName, false);
}

QList<FileRecord> CopyEngine::pendingSecondaryRecords(DatabaseService& database, const Project& project)
{
    const QList<FileRecord> completed = database.completedFileRecords(project.id);
    return ImportPlanner::recordsMissingFromSecondary(completed, project.destinationPath, project.secondaryDestinationURLs());
}

void CopyEngine::startCascadeResume(const Project& project, const std::optional<QString>& deviceName, bool askedByUser)
{
    // Working from now on, so that nothing else starts while the history is read and compared.
    auto task = std::make_shared<EngineTask>();
    setCurrentTask(task);
    resumeWhenFound(project, deviceName, askedByUser, task);
}

QCoro::Task<> CopyEngine::resumeWhenFound(Project project, std::optional<QString> deviceName, bool askedByUser,
                                          std::shared_ptr<EngineTask> task)
{
    QPointer<CopyEngine> self(this);
    // The whole history, and the backup disks: neither is read on the window's thread.
    auto findJob = [&database = database_, project](std::stop_token) { return pendingSecondaryRecords(database, project); };
    QList<FileRecord> missing;
    std::exception_ptr error;
    try {
        missing = co_await onWorker(findJob, {});
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    std::shared_ptr<SleepInhibitor::Token> noActivity;
    // Stopped or disarmed while the history was read: nothing to say.
    if (task->isCancelled() || currentTask_ != task) {
        endTask(task, noActivity);
        co_return;
    }
    if (error) {
        endTask(task, noActivity);
        // A failed read is never "nothing to copy". The user asked for it: say why nothing is copied.
        if (askedByUser)
            fail(error, project);
        else
            logger_.error(QStringLiteral("Cascata ripresa fallita: ") + DescribedError::debugText(error));
        co_return;
    }
    if (missing.isEmpty()) {
        endTask(task, noActivity);
        co_return;
    }
    if (!askedByUser)
        logger_.info(QStringLiteral("Destinazione secondaria ricollegata, riprendo la cascata"),
                     { { QStringLiteral("volume"), deviceName.value_or(QString()) }, { QStringLiteral("file"), QString::number(missing.size()) } });
    resetProgress(ImportPhase::listening(), deviceName, QDateTime::currentDateTimeUtc());
    resumeWhenReserved(project, missing, task);
}

QCoro::Task<> CopyEngine::resumeWhenReserved(Project project, QList<FileRecord> missing, std::shared_ptr<EngineTask> task)
{
    QPointer<CopyEngine> self(this);
    // The copies write records too: not while another process imports into the project.
    std::shared_ptr<ProjectLock::Holding> hold;
    hold = co_await reserveProject(project, task, std::nullopt);
    if (!self || !hold)
        co_return;
    std::shared_ptr<ImportRun> run = beginRun();
    std::shared_ptr<SleepInhibitor::Token> activity = SleepInhibitor::shared().begin(QStringLiteral("Secondary cascade in progress"));
    projectHold_ = std::move(hold);
    cascadeResumeTask(project, missing, task, std::move(activity), std::move(run));
}

QCoro::Task<> CopyEngine::cascadeResumeTask(Project project, QList<FileRecord> missing, std::shared_ptr<EngineTask> task,
                                            std::shared_ptr<SleepInhibitor::Token> activity, std::shared_ptr<ImportRun> run)
{
    Ending ending;
    ending.done = [this, project] {
        setPhase(listeningOrIdle());
        if (onCascadeResumeFinished)
            onCascadeResumeFinished(project);
    };
    ending.stopped = [this, project] {
        logger_.info(QStringLiteral("Cascata ripresa interrotta"));
        setPhase(listeningOrIdle());
        if (!isCascadePaused_ && onCascadeResumeFinished)
            onCascadeResumeFinished(project);
    };
    ending.failedLog = QStringLiteral("Cascata ripresa fallita: ");
    // Named: a temporary with a destructor inside a co_await operand is destroyed twice by this
    // compiler.
    std::function<QCoro::Task<>()> work = [this, missing, project, task, run] {
        return cascadeToSecondary(missing, project.secondaryDestinationURLs(), project, task, run);
    };
    co_await runToItsEnd(work, project, task, std::move(activity), run, std::move(ending));
}

void CopyEngine::resumeCascade(const Project& project)
{
    if (!isCascadePaused_ || currentTask_)
        return;
    setCascadePaused(false);
    startCascadeResume(project, progress_.deviceName, true);
}

bool CopyEngine::interruptCascade(const Device& device)
{
    if (!progress_.isCascading || queuedDeviceAfterCascade_)
        return false;
    logger_.info(QStringLiteral("Cascata interrotta per una scheda appena collegata"), { { QStringLiteral("volume"), device.volumeName } });
    queuedDeviceAfterCascade_ = device;
    cancel();
    return true;
}

void CopyEngine::pickUpQueuedDeviceIfNeeded()
{
    if (!queuedDeviceAfterCascade_)
        return;
    const Device device = *queuedDeviceAfterCascade_;
    queuedDeviceAfterCascade_.reset();
    handleDeviceMounted(device);
}
