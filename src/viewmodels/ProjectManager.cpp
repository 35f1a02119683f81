#include "ProjectManager.h"

#include "ArchiveTools.h"
#include "DemoData.h"

#include "models/AppConfig.h"
#include "platform/Telemetry.h"
#include "services/copy/ImportError.h"
#include "services/devices/DeviceGatekeeper.h"
#include "services/engine/EngineSupport.h"
#include "utilities/OffMainThread.h"
#include "utilities/PathSafeName.h"
#include "utilities/UserText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <sys/stat.h>

using namespace EngineSupport;

namespace {

constexpr int kRecentFilesLimit = 500;
constexpr double kFolderSizeMaxAge = 120.0;
constexpr std::chrono::milliseconds kOutsideChangesInterval { 3000 };
// How long the controller, going away with the window, waits for its store jobs at most.
constexpr std::chrono::seconds kCloseWait { 1 };

std::optional<QString> refusalOf(const std::variant<std::shared_ptr<ProjectLock::Holding>, QString>& hold)
{
    if (const QString* refusal = std::get_if<QString>(&hold))
        return *refusal;
    return std::nullopt;
}

} // namespace

ProjectManager::ProjectManager(DatabaseService& database, std::unique_ptr<DeviceMonitor> deviceMonitor,
                               std::unique_ptr<CopyEngine> copyEngine, QObject* parent)
    : QObject(parent)
    , database_(database)
    , deviceMonitor_(deviceMonitor ? std::move(deviceMonitor) : std::make_unique<DeviceMonitor>())
    , copyEngine_(copyEngine ? std::move(copyEngine) : std::make_unique<CopyEngine>(database, 900, 6))
    , ignoredDevices_(AppConfig::ignoredDevices())
    , pathTokenSubstitutions_(AppConfig::pathTokenSubstitutions())
    , integrityRunner_(std::make_unique<IntegrityCheckRunner>())
{
    writeLine_.setMaxThreadCount(1);
    readLine_.setMaxThreadCount(1);
    connect(integrityRunner_.get(), &IntegrityCheckRunner::stateChanged, this, &ProjectManager::integrityCheckChanged);
    // Views that observe only the controller redraw when the engine or the monitor changes.
    for (auto signal : { &CopyEngine::progressPublished, &CopyEngine::armedProjectChanged, &CopyEngine::armExpiresAtChanged,
                         &CopyEngine::pendingInputChanged, &CopyEngine::pendingDuplicateElsewhereChanged, &CopyEngine::pausedDeviceChanged,
                         &CopyEngine::cascadePausedChanged, &CopyEngine::workingChanged })
        connect(copyEngine_.get(), signal, this, &ProjectManager::changed);
    connect(deviceMonitor_.get(), &DeviceMonitor::devicesChanged, this, &ProjectManager::changed);
    connect(deviceMonitor_.get(), &DeviceMonitor::isMonitoringChanged, this, &ProjectManager::changed);
    for (auto signal : { &ProjectManager::projectsChanged, &ProjectManager::routeChanged, &ProjectManager::filesChanged,
                         &ProjectManager::folderStatsChanged, &ProjectManager::errorMessageChanged, &ProjectManager::ignoredDevicesChanged,
                         &ProjectManager::pathTokenSubstitutionsChanged, &ProjectManager::parallelLanesChanged,
                         &ProjectManager::integrityCheckChanged })
        connect(this, signal, this, &ProjectManager::changed);

    QPointer<ProjectManager> self(this);
    copyEngine_->onImportFinished = [self](const Project& project, const ImportProgress& progress, ImportOutcome outcome) {
        if (self)
            self->recordImportResult(project, progress, outcome);
    };
    // The lock is read where a change is written, on the write line.
    connect(copyEngine_.get(), &CopyEngine::armedProjectChanged, this, [this] { writesLocked_->store(isLocked()); });
    if (AppConfig::isDemoMode())
        return;
    wireEngine(*copyEngine_);
    copyEngine_->isCardInUse = [self](const Device& device) { return self && self->cardInUse(device); };
    copyEngine_->onFurtherConnectedCards = [self](const Project& project, const QList<Device>& cards) {
        if (self)
            self->routeFurtherConnectedCards(project, cards);
    };
    connect(copyEngine_.get(), &CopyEngine::armedProjectChanged, this, &ProjectManager::followArmedProject);
    connect(deviceMonitor_.get(), &DeviceMonitor::devicesChanged, this, &ProjectManager::followDeviceList);
    connect(deviceMonitor_.get(), &DeviceMonitor::devicesChanged, this, &ProjectManager::followRemovedCards);
    listedDevices_ = deviceMonitor_->devices();
}

ProjectManager::~ProjectManager()
{
    cancelTask(demoArrivalTask_);
    if (projectsCommitObserver_)
        database_.pool().removeCommitObserver(projectsCommitObserver_);
    // Store jobs (a save, an export to a folder that may not answer) are waited for a moment,
    // never run here: one still running then goes on by itself (it holds the store and values,
    // nothing of the controller), and the process waits for it, within a bound, before it exits.
    const QDeadlineTimer deadline(kCloseWait);
    waitForJobElsewhere(outsideCheck_, deadline);
    for (const QFuture<void>& job : std::as_const(storeJobs_))
        waitForJobElsewhere(job, deadline);
    // Lanes go before the monitor their engines eject through.
    lanes_.clear();
}

template<typename Job, typename Apply>
QFuture<std::invoke_result_t<Job>> ProjectManager::runStoreJob(Job job, Apply apply, QThreadPool* pool)
{
    storeJobs_.removeIf([](const QFuture<void>& running) { return running.isFinished(); });
    auto future = runOffMainThread(pool ? *pool : workerPool(), this, std::move(job), std::move(apply));
    storeJobs_.append(QFuture<void>(future));
    return future;
}

void ProjectManager::wireEngine(CopyEngine& engine)
{
    QPointer<ProjectManager> self(this);
    QPointer<CopyEngine> asking(&engine);
    engine.connectedDevices = [self] { return self ? self->deviceMonitor_->devices() : QList<Device>(); };
    engine.ejectDevice = [self, asking](const Device& device, std::function<void(bool, EjectionFailureReason)> completion) {
        if (!self)
            return;
        // A card another engine still reads stays: its import would fail halfway.
        if (self->cardInUse(device, asking)) {
            self->logger_.warning(QStringLiteral("Espulsione rifiutata: la scheda è in uso da un'altra importazione"),
                                  { { QStringLiteral("volume"), device.volumeName } });
            completion(false, EjectionFailureReason::stillInUse);
            return;
        }
        self->deviceMonitor_->eject(device, std::move(completion));
    };
    // A stopped import's run may end long after, held by a card that stopped answering: the
    // project shows the copies it archived and recorded at the stop, not the figure from before.
    connect(&engine, &CopyEngine::importStopped, this, [this](const QString& projectId) {
        if (const std::optional<Project> stopped = project(projectId))
            remeasureFolder(*stopped);
    });
}

bool ProjectManager::cardInUse(const Device& device, const CopyEngine* besides) const
{
    if (copyEngine_.get() != besides && copyEngine_->holdsCard(device))
        return true;
    return std::any_of(lanes_.begin(), lanes_.end(),
                       [&](const auto& lane) { return &lane->engine() != besides && lane->engine().holdsCard(device); });
}

void ProjectManager::followArmedProject()
{
    const std::optional<Project>& armed = copyEngine_->armedProject();
    armedWhileListing_ = armed && (armedWhileListing_ || deviceMonitor_->isListing());
    if (furtherCardsWanted_ && (!armed || armed->id != *furtherCardsWanted_))
        furtherCardsWanted_.reset();
}

void ProjectManager::followDeviceList()
{
    if (!armedWhileListing_ || deviceMonitor_->isListing())
        return;
    armedWhileListing_ = false;
    copyEngine_->lookForConnectedCards();
}

void ProjectManager::followRemovedCards()
{
    const QList<Device> listed = deviceMonitor_->devices();
    const QList<Device> before = std::exchange(listedDevices_, listed);
    for (const Device& device : before) {
        if (std::any_of(listed.cbegin(), listed.cend(), [&](const Device& d) { return d.id == device.id; }))
            continue;
        copyEngine_->handleDeviceRemoved(device);
        for (const auto& lane : lanes_)
            lane->engine().handleDeviceRemoved(device);
    }
}

// MARK: - Start and loading

void ProjectManager::start()
{
    if (AppConfig::isDemoMode()) {
        startDemo();
        return;
    }
    // What the first read finds is the baseline for noticing later commits: one indexed step
    // per project, on the read line ahead of any check for them.
    runStoreJob(
        [store = &database_] {
            QHash<QString, qint64> marks;
            try {
                store->pool().hasNewCommits();
                marks = store->historyMarks();
            } catch (const StoreError&) {
            }
            return marks;
        },
        [this](const QHash<QString, qint64>& marks) { historyMarks_ = marks; }, &readLine_);
    loadProjects();
    // A commit of this process that changed a project (a save, an import's summary) brings the
    // list again; a burst of them brings it once. Told on the writing thread: the controller is
    // looked at on the main thread only.
    QPointer<ProjectManager> self(this);
    auto asked = std::make_shared<std::atomic<bool>>(false);
    projectsCommitObserver_ = database_.pool().addCommitObserver([self, asked](const QSet<QString>& tables) {
        if (!tables.contains(QStringLiteral("project")) || asked->exchange(true))
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, asked] {
                asked->store(false);
                if (self)
                    self->loadProjects();
            },
            Qt::QueuedConnection);
    });
    deviceMonitor_->onCameraMediaMounted = [self](const Device& device) {
        if (self)
            self->handleCameraMediaMounted(device);
    };
    deviceMonitor_->onVolumeMounted = [self](const Device& device) {
        if (self)
            self->copyEngine_->handleVolumeMounted(device);
    };
    deviceMonitor_->start();
    // Another process's commits are seen only by asking; the question is cheap.
    outsideChangesTimer_ = new QTimer(this);
    outsideChangesTimer_->setInterval(kOutsideChangesInterval);
    connect(outsideChangesTimer_, &QTimer::timeout, this, &ProjectManager::noticeOutsideChanges);
    outsideChangesTimer_->start();
}

void ProjectManager::projectsLoaded(const QList<Project>& projects)
{
    setProjects(projects);
    if (!route_.isHome() && !project(*route_.projectId))
        setRoute(AppRoute::home());
    refreshFolderSizes(false);
}

void ProjectManager::noticeOutsideChanges()
{
    if (AppConfig::isDemoMode() || !outsideChangesTimer_ || outsideCheck_.isRunning())
        return;
    // Asked on the read line: the window never waits for the store's locks or its disk, and the
    // list it may bring lands in its turn among the other reads.
    const quint64 ticket = ++projectsAsked_;
    outsideCheck_ = runStoreJob(
        [database = &database_] {
            OutsideChanges found;
            try {
                found.committed = database->pool().hasNewCommits();
                if (found.committed) {
                    found.projects = database->fetchProjects();
                    found.marks = database->historyMarks();
                }
            } catch (const StoreError& error) {
                found.error = error.description();
                found.replaced = database->pool().isRetired();
            }
            return found;
        },
        [this, ticket](const OutsideChanges& found) { applyOutsideChanges(found, ticket); }, &readLine_);
}

void ProjectManager::applyOutsideChanges(const OutsideChanges& found, quint64 ticket)
{
    if (found.error && found.replaced) {
        // Said once: nothing changes until the program starts again, and every later look would
        // fail the same way.
        if (outsideChangesTimer_)
            outsideChangesTimer_->stop();
        if (std::exchange(historyReplacedSaid_, true))
            return;
        report(*found.error + QStringLiteral(" until Corvane is started again"), QStringLiteral("Recording stopped"));
        return;
    }
    if (found.error) {
        logger_.error(QStringLiteral("Controllo delle modifiche esterne fallito: ") + *found.error);
        return;
    }
    if (!found.committed)
        return;
    if (ticket <= projectsShown_) {
        reloadFiles();
        return;
    }
    projectsShown_ = ticket;
    // A project whose row or imported files changed is measured again; the others keep their
    // recent figures. A folder an import of this window writes into waits for the import's end
    // (which measures it): walked meanwhile, it would contend with every file the import adds,
    // and its history mark stays behind so that a change of another process is not lost.
    QHash<QString, qint64> marks = found.marks;
    for (const Project& now : found.projects) {
        const std::optional<Project> before = project(now.id);
        if (isImportingInto(now.id)) {
            marks.insert(now.id, historyMarks_.value(now.id));
            continue;
        }
        if (!before || before->updatedAt != now.updatedAt || before->destinationPath != now.destinationPath
            || historyMarks_.value(now.id) != found.marks.value(now.id))
            FolderSizeScanner::shared().invalidate(now.destinationPath);
    }
    historyMarks_ = marks;
    projectsLoaded(found.projects);
    reloadFiles();
}

void ProjectManager::report(const QString& description, const QString& context)
{
    logger_.error(context + QStringLiteral(": ") + description);
    errorMessage_ = context + QStringLiteral(": ") + description;
    emit errorMessageChanged();
}

void ProjectManager::clearErrorMessage()
{
    errorMessage_.reset();
    emit errorMessageChanged();
}

void ProjectManager::setProjects(const QList<Project>& projects)
{
    // The same list read again (another process's import commits only records until its end)
    // redraws nothing.
    if (projectsLoaded_ && projects == projects_)
        return;
    projects_ = projects;
    projectsLoaded_ = true;
    emit projectsChanged();
}

void ProjectManager::setRoute(const AppRoute& route)
{
    if (route_ == route)
        return;
    route_ = route;
    emit routeChanged();
}

namespace {

// A list read on a worker, or the store's refusal.
template<typename T>
struct StoreRead {
    T value;
    std::optional<QString> error;
};

template<typename Read>
auto readOn(Read read) -> StoreRead<std::invoke_result_t<Read>>
{
    try {
        return { read(), std::nullopt };
    } catch (const StoreError& error) {
        return { {}, error.description() };
    }
}

} // namespace

void ProjectManager::loadProjects(std::function<void()> landed)
{
    const quint64 ticket = ++projectsAsked_;
    runStoreJob([store = &database_] { return readOn([store] { return store->fetchProjects(); }); },
                [this, ticket, landed = std::move(landed)](const StoreRead<QList<Project>>& read) {
                    if (read.error) {
                        report(*read.error, QStringLiteral("Loading projects"));
                    } else if (ticket > projectsShown_) {
                        projectsShown_ = ticket;
                        projectsLoaded(read.value);
                    }
                    if (landed)
                        landed();
                },
                &readLine_);
}

void ProjectManager::loadLastKnownProjects()
{
    if (projectsLoaded_ || AppConfig::isDemoMode())
        return;
    try {
        const QList<Project> projects = database_.fetchProjects();
        projectsShown_ = ++projectsAsked_;
        setProjects(projects);
    } catch (const StoreError& error) {
        report(error.description(), QStringLiteral("Loading projects"));
        return;
    }
    refreshFolderSizes(false);
}

void ProjectManager::reloadFiles(std::function<void()> landed)
{
    const std::optional<Project> routed = route_.isHome() ? std::nullopt : project(*route_.projectId);
    const QString id = routed ? routed->id : QString();
    const quint64 ticket = ++filesAsked_;
    // Another project's files are never shown under this one, not even while its own are read:
    // they go at once, and so does any older read still to land.
    if (AppConfig::isDemoMode() || !routed || id != filesProjectId_) {
        filesShown_ = ticket;
        filesProjectId_ = id;
        if (AppConfig::isDemoMode()) {
            files_ = DemoData::files(id);
            emit filesChanged();
        } else if (!files_.isEmpty()) {
            files_.clear();
            emit filesChanged();
        }
        if (AppConfig::isDemoMode() || !routed) {
            if (landed)
                landed();
            return;
        }
    }
    runStoreJob([store = &database_, id] { return readOn([store, id] { return store->fetchFiles(id, kRecentFilesLimit); }); },
                [this, ticket, id, landed = std::move(landed)](const StoreRead<QList<FileRecord>>& read) {
                    if (read.error) {
                        report(*read.error, QStringLiteral("Loading files"));
                    } else if (ticket >= filesShown_) {
                        filesShown_ = ticket;
                        filesProjectId_ = id;
                        files_ = read.value;
                        emit filesChanged();
                    }
                    if (landed)
                        landed();
                },
                &readLine_);
}

void ProjectManager::recordImportResult(const Project& project, const ImportProgress& progress, ImportOutcome outcome)
{
    if (outcome != ImportOutcome::completed && progress.copiedFiles == 0)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (AppConfig::isDemoMode()) {
        Project updated = project;
        updated.lastImportCopied = progress.copiedFiles;
        updated.lastImportTotal = progress.totalFiles;
        updated.lastImportAt = now;
        for (Project& listed : projects_) {
            if (listed.id == updated.id) {
                listed = updated;
                emit projectsChanged();
                break;
            }
        }
        copyEngine_->refreshArmedProject(updated);
        return;
    }
    // Only the summary columns are written: the whole project captured when the import began
    // would undo edits made since, or bring back a project deleted meanwhile. The write may wait
    // for another process's, so it is made on the write line.
    runStoreJob(
        [store = &database_, id = project.id, copied = progress.copiedFiles, total = progress.totalFiles, now]() -> std::optional<QString> {
            try {
                store->recordImportSummary(id, copied, total, now);
                return std::nullopt;
            } catch (const StoreError& error) {
                return error.description();
            }
        },
        [this, id = project.id](const std::optional<QString>& error) {
            if (error) {
                report(*error, QStringLiteral("Saving the import result"));
                return;
            }
            loadProjects([this, id] {
                if (const std::optional<Project> stored = this->project(id))
                    copyEngine_->refreshArmedProject(*stored);
                refreshFolderSizes(true);
            });
            reloadFiles();
        },
        &writeLine_);
    if (outcome == ImportOutcome::completed && notify)
        notify(QStringLiteral("Import finished"), QString::number(progress.copiedFiles) + QStringLiteral(" files in ") + UserText::isolated(project.name));
}

void ProjectManager::refreshFolderSizes(bool force)
{
    if (AppConfig::isDemoMode()) {
        folderStats_ = DemoData::folderStats();
        emit folderStatsChanged();
        return;
    }
    for (const Project& project : projects_) {
        if (force)
            remeasureFolder(project);
        // An old figure is not walked again while an import writes into the folder.
        else if (!isImportingInto(project.id))
            measureFolder(project);
    }
}

void ProjectManager::remeasureFolder(const Project& project)
{
    // Dropping a figure returns at once, even while a walk of that folder runs.
    FolderSizeScanner::shared().invalidate(project.destinationPath);
    measureFolder(project);
}

// One measurement per project at a time: a request meanwhile is answered by one more
// measurement once it lands, never by a second walk beside it.
void ProjectManager::measureFolder(const Project& project)
{
    const QString id = project.id;
    if (measuring_.contains(id)) {
        measureAgain_.insert(id);
        return;
    }
    measuring_.insert(id);
    const QString folder = project.destinationPath;
    runOffMainThread(
        workerPool(), this, [folder] { return FolderSizeScanner::shared().measure(folder, kFolderSizeMaxAge); },
        [this, id](const FolderSizeScanner::Measurement& measured) {
            measuring_.remove(id);
            // A figure served again from the scanner's store changes nothing the views show.
            const auto known = folderStats_.constFind(id);
            if (known == folderStats_.constEnd() || *known != measured) {
                folderStats_.insert(id, measured);
                emit folderStatsChanged();
            }
            if (measureAgain_.remove(id)) {
                if (const std::optional<Project> listed = this->project(id))
                    measureFolder(*listed);
            }
        });
}

// MARK: - Derived values

QList<ParallelImportLane*> ProjectManager::parallelLanes() const
{
    QList<ParallelImportLane*> list;
    for (const auto& lane : lanes_)
        list << lane.get();
    return list;
}

std::optional<Project> ProjectManager::project(const QString& id) const
{
    for (const Project& p : projects_) {
        if (p.id == id)
            return p;
    }
    return std::nullopt;
}

bool ProjectManager::isImportingInto(const QString& projectId) const
{
    if (copyEngine_->currentProjectId() == projectId)
        return true;
    return std::any_of(lanes_.cbegin(), lanes_.cend(), [&](const auto& lane) { return lane->engine().currentProjectId() == projectId; });
}

bool ProjectManager::isLocked() const
{
    return copyEngine_->hasArmedProject();
}

ParallelImportLane* ProjectManager::featuredLane() const
{
    const ImportPhase::Kind kind = copyEngine_->progress().phase.kind;
    if (kind == ImportPhase::Kind::scanning || kind == ImportPhase::Kind::copying || kind == ImportPhase::Kind::verifying)
        return nullptr;
    return lanes_.empty() ? nullptr : lanes_.front().get();
}

std::optional<ProjectManager::InputRequest> ProjectManager::activeInputRequest() const
{
    if (copyEngine_->pendingInput())
        return InputRequest { copyEngine_.get(), *copyEngine_->pendingInput() };
    for (const auto& lane : lanes_) {
        if (lane->engine().pendingInput())
            return InputRequest { &lane->engine(), *lane->engine().pendingInput() };
    }
    return std::nullopt;
}

std::optional<ProjectManager::DuplicateRequest> ProjectManager::activeDuplicateRequest() const
{
    if (copyEngine_->pendingDuplicateElsewhere())
        return DuplicateRequest { copyEngine_.get(), *copyEngine_->pendingDuplicateElsewhere() };
    for (const auto& lane : lanes_) {
        if (lane->engine().pendingDuplicateElsewhere())
            return DuplicateRequest { &lane->engine(), *lane->engine().pendingDuplicateElsewhere() };
    }
    return std::nullopt;
}

std::optional<FolderSizeScanner::Measurement> ProjectManager::folderMeasurement(const Project& project) const
{
    const auto it = folderStats_.find(project.id);
    if (it == folderStats_.end())
        return std::nullopt;
    return *it;
}

std::optional<Device> ProjectManager::resumableDevice() const
{
    const std::optional<Device>& paused = copyEngine_->pausedDevice();
    if (!paused)
        return std::nullopt;
    for (const Device& d : deviceMonitor_->devices()) {
        if (d.id == paused->id)
            return d;
    }
    return std::nullopt;
}

QList<Device> ProjectManager::importableDevices() const
{
    QList<Device> list;
    for (const Device& d : deviceMonitor_->devices()) {
        if (d.isBrowsable && (!d.isInternal || d.isRemovable))
            list << d;
    }
    return list;
}

QList<Device> ProjectManager::importableDevices(const Project& project) const
{
    QList<Device> list;
    for (const Device& d : importableDevices()) {
        if (DeviceGatekeeper::verdict(d, project) == DeviceGatekeeper::Verdict::allowed)
            list << d;
    }
    return list;
}

// MARK: - Operations on projects, settings and questions

namespace {

// A project saved on a worker, or the store's refusal (none and no error: editing was locked
// by the time of the write).
struct SavedProject {
    std::optional<Project> project;
    QString error;
};

template<typename Save>
SavedProject saveOn(Save save)
{
    try {
        return { save(), {} };
    } catch (const StoreError& error) {
        return { std::nullopt, error.description() };
    }
}

} // namespace

void ProjectManager::create(const Project& project, std::function<void(std::optional<Project> saved)> done)
{
    // The primary may have been chosen after it was added as an additional destination.
    Project copy = project;
    copy.secondaryDestinationPaths = Project::distinctSecondaryDestinations(project.secondaryDestinationPaths, project.destinationPath);
    runStoreJob([store = &database_, copy] { return saveOn([&] { return store->save(copy); }); },
                [this, done = std::move(done)](const SavedProject& result) {
                    if (!result.project) {
                        report(result.error, QStringLiteral("Creating the project"));
                        if (done)
                            done(std::nullopt);
                        return;
                    }
                    const Project& saved = *result.project;
                    AppConfig::setLastDestination(saved.destinationPath);
                    logger_.info(QStringLiteral("Progetto creato"), { { QStringLiteral("name"), saved.name } });
                    reportSecondaryDestinationsIfAdded(saved, 0);
                    loadProjects([saved, done] {
                        if (done)
                            done(saved);
                    });
                },
                &writeLine_);
}

void ProjectManager::update(const Project& edited, std::function<void(bool stored)> done, QStringList chosenAgain)
{
    if (isLocked()) {
        if (done)
            done(false);
        return;
    }
    Project copy = edited;
    copy.secondaryDestinationPaths = Project::distinctSecondaryDestinations(edited.secondaryDestinationPaths, edited.destinationPath);
    const std::optional<Project> listed = project(edited.id);
    const qsizetype previousCount = listed ? listed->secondaryDestinationPaths.size() : 0;
    // The last import's figures are the store's own, never the ones the edit began with. The
    // lock is looked at again inside the write: a project armed meanwhile keeps its settings.
    runStoreJob([store = &database_, copy, chosenAgain, locked = writesLocked_] {
                    return saveOn([&] { return store->saveEdit(copy, chosenAgain, [&] { return locked->load(); }); });
                },
                [this, previousCount, done = std::move(done)](const SavedProject& result) {
                    if (!result.project) {
                        if (!result.error.isEmpty())
                            report(result.error, QStringLiteral("Saving the project"));
                        if (done)
                            done(false);
                        return;
                    }
                    copyEngine_->refreshArmedProject(*result.project);
                    reportSecondaryDestinationsIfAdded(*result.project, previousCount);
                    loadProjects([this, done] {
                        refreshFolderSizes(true);
                        if (done)
                            done(true);
                    });
                },
                &writeLine_);
}

void ProjectManager::deleteProject(const Project& project)
{
    if (isLocked())
        return;
    const AppRoute routed = AppRoute::project(project.id);
    if (AppConfig::isDemoMode()) {
        projects_.removeIf([&](const Project& p) { return p.id == project.id; });
        emit projectsChanged();
        if (route_ == routed)
            setRoute(AppRoute::home());
        return;
    }
    // The project's lock lies beside the history, on a disk that may answer slowly, and its whole
    // history goes with it, and the write may wait for another process's: all on the write line
    // (after any save of it asked for before), with the project held until they are done.
    // The lock is looked at again inside the write: a project armed meanwhile stays, unreported
    // as a refusal at the request would be.
    struct Deletion {
        bool deleted = false;
        std::optional<QString> error;
    };
    runStoreJob(
        [store = &database_, project, locked = writesLocked_]() -> Deletion {
            const auto hold = holdForChange(store->path(), project);
            if (const QString* refusal = std::get_if<QString>(&hold))
                return { false, *refusal };
            try {
                return { store->deleteProject(project.id, [&] { return locked->load(); }), std::nullopt };
            } catch (const StoreError& error) {
                return { false, error.description() };
            }
        },
        [this, routed](const Deletion& outcome) {
            if (outcome.error) {
                report(*outcome.error, QStringLiteral("Deleting the project"));
                return;
            }
            if (!outcome.deleted)
                return;
            if (route_ == routed)
                setRoute(AppRoute::home());
            loadProjects();
        },
        &writeLine_);
}

void ProjectManager::ignore(const Device& device)
{
    if (DeviceRefs::contains(ignoredDevices_, device))
        return;
    ignoredDevices_ = DeviceRefs::adding(ignoredDevices_, device);
    AppConfig::setIgnoredDevices(ignoredDevices_);
    emit ignoredDevicesChanged();
    const ImportProgress& progress = copyEngine_->progress();
    const ImportPhase::Kind kind = progress.phase.kind;
    if (progress.deviceName == device.volumeName
        && (kind == ImportPhase::Kind::scanning || kind == ImportPhase::Kind::copying || kind == ImportPhase::Kind::verifying))
        copyEngine_->cancel();
    for (const auto& lane : lanes_) {
        if (lane->device.id == device.id)
            lane->engine().cancel();
    }
}

void ProjectManager::removeIgnoredDevice(const DeviceRef& entry)
{
    const QList<DeviceRef> remaining = DeviceRefs::removing(ignoredDevices_, entry);
    if (remaining == ignoredDevices_)
        return;
    AppConfig::setIgnoredDevices(remaining);
    ignoredDevices_ = remaining;
    emit ignoredDevicesChanged();
}

void ProjectManager::addTokenSubstitution(const QString& token, const QString& find, const QString& replacement)
{
    const QString trimmed = trimmedWhitespace(find);
    if (trimmed.isEmpty())
        return;
    pathTokenSubstitutions_.append(TokenSubstitution { QUuid::createUuid(), token, trimmed, replacement });
    AppConfig::setPathTokenSubstitutions(pathTokenSubstitutions_);
    emit pathTokenSubstitutionsChanged();
}

void ProjectManager::removeTokenSubstitution(const TokenSubstitution& rule)
{
    pathTokenSubstitutions_.removeIf([&](const TokenSubstitution& r) { return r.id == rule.id; });
    AppConfig::setPathTokenSubstitutions(pathTokenSubstitutions_);
    emit pathTokenSubstitutionsChanged();
}

void ProjectManager::submitImportInput(const QMap<QString, QString>& answers)
{
    const std::optional<InputRequest> active = activeInputRequest();
    if (!active)
        return;
    for (auto it = answers.begin(); it != answers.end(); ++it) {
        const QString value = trimmedWhitespace(it.value());
        if (value.isEmpty())
            continue;
        QMap<QString, QString> remembered = AppConfig::lastInputValues();
        remembered.insert(active->request.project.id + u'|' + it.key(), value);
        AppConfig::setLastInputValues(remembered);
    }
    active->engine->submitInput(answers);
    resumeDevicesAwaitingInput();
}

void ProjectManager::cancelImportInput()
{
    const std::optional<InputRequest> active = activeInputRequest();
    if (!active)
        return;
    CopyEngine* asking = active->engine;
    asking->cancelInput();
    removeLanes([asking](const ParallelImportLane& lane) { return &lane.engine() == asking; });
    resumeDevicesAwaitingInput();
}

bool ProjectManager::submitImportInput(const QUuid& requestId, const QMap<QString, QString>& answers)
{
    const std::optional<InputRequest> active = activeInputRequest();
    if (!active || requestId.isNull() || active->request.id != requestId)
        return false;
    submitImportInput(answers);
    return true;
}

bool ProjectManager::cancelImportInput(const QUuid& requestId)
{
    const std::optional<InputRequest> active = activeInputRequest();
    if (!active || requestId.isNull() || active->request.id != requestId)
        return false;
    cancelImportInput();
    return true;
}

void ProjectManager::resolveDuplicateElsewhere(const QUuid& requestId, DuplicateDecision decision)
{
    // An answer that arrives after its question was replaced must not answer the next one.
    const std::optional<DuplicateRequest> active = activeDuplicateRequest();
    if (!active || active->request.id != requestId)
        return;
    active->engine->resolveDuplicateElsewhere(decision);
}

void ProjectManager::disarm()
{
    if (demoArrivalTask_)
        demoArrivalTask_->stop.request_stop();
    copyEngine_->disarm();
    for (const auto& lane : lanes_)
        lane->engine().cancel();
    devicesAwaitingInput_.clear();
}

void ProjectManager::armAlreadyConnectedExtraDevices(const Project& project)
{
    if (AppConfig::isDemoMode() || !copyEngine_->isArmed(project))
        return;
    // Which card is first is decided once, by the main engine's look at the connected cards.
    furtherCardsWanted_ = project.id;
}

void ProjectManager::routeFurtherConnectedCards(const Project& project, const QList<Device>& cards)
{
    if (furtherCardsWanted_ != project.id || !copyEngine_->isArmed(project))
        return;
    for (const Device& card : cards)
        handleCameraMediaMounted(card);
}

void ProjectManager::reportSecondaryDestinationsIfAdded(const Project& project, qsizetype previousCount)
{
    const qsizetype count = project.secondaryDestinationURLs().size();
    if (previousCount >= count)
        return;
    Telemetry::signal(QStringLiteral("Project.secondaryDestinationAdded"),
                      { { QStringLiteral("totalSecondaryDestinations"), QString::number(count) } }, AppConfig::isDemoMode());
}

// MARK: - Card routing and parallel lanes

void ProjectManager::handleCameraMediaMounted(const Device& device)
{
    const std::optional<Project>& armed = copyEngine_->armedProject();
    // The same card is never imported twice at once.
    if (!armed || cardInUse(device))
        return;
    if (copyEngine_->isWorking()) {
        if (copyEngine_->interruptCascade(device))
            return;
        startParallelLane(device, *armed);
        return;
    }
    if (!copyEngine_->pendingInput()) {
        copyEngine_->handleDeviceMounted(device);
        return;
    }
    for (const Device& held : devicesAwaitingInput_) {
        if (held.id == device.id)
            return;
    }
    devicesAwaitingInput_.append(device);
}

void ProjectManager::startParallelLane(const Device& device, const Project& project)
{
    for (const auto& lane : lanes_) {
        if (lane->id == device.id)
            return;
    }
    if (DeviceGatekeeper::verdict(device, project) != DeviceGatekeeper::Verdict::allowed)
        return;

    auto engine = std::make_unique<CopyEngine>(database_, 900, 6);
    engine->isParallelLane = true;
    engine->ledger = copyEngine_->ledger;
    if (!AppConfig::isDemoMode())
        wireEngine(*engine);
    auto lane = std::make_unique<ParallelImportLane>(device, project, std::move(engine));
    ParallelImportLane* lanePointer = lane.get();
    QPointer<ProjectManager> self(this);
    QPointer<ParallelImportLane> weakLane(lanePointer);
    const QString laneId = device.id;
    lanePointer->engine().onImportFinished = [self, weakLane, laneId](const Project& p, const ImportProgress& progress,
                                                                      ImportOutcome outcome) {
        if (self)
            self->recordImportResult(p, progress, outcome);
        if (outcome == ImportOutcome::cancelled && weakLane && weakLane->engine().isCascadePaused())
            return;
        if (self)
            self->retireParallelLane(laneId);
    };
    lanePointer->engine().onCascadeResumeFinished = [self, laneId](const Project&) {
        if (self)
            self->retireParallelLane(laneId);
    };
    connect(&lanePointer->engine(), &CopyEngine::progressPublished, this, &ProjectManager::changed);
    connect(&lanePointer->engine(), &CopyEngine::pendingInputChanged, this, &ProjectManager::changed);
    connect(&lanePointer->engine(), &CopyEngine::pendingDuplicateElsewhereChanged, this, &ProjectManager::changed);
    lanes_.push_back(std::move(lane));
    emit parallelLanesChanged();
    lanePointer->engine().requestImport(device, project);
}

void ProjectManager::retireParallelLane(const QString& laneId)
{
    retireAfterWaits(laneId);
}

QCoro::Task<> ProjectManager::retireAfterWaits(QString laneId)
{
    QPointer<ProjectManager> self(this);
    const Timing waits = timing;
    const std::stop_token never;
    co_await cancellableSleep(millisecondsOf(waits.laneRetireDelay), never);
    if (!self)
        co_return;
    auto ejectionOf = [&]() -> std::optional<EjectionStatus> {
        for (const auto& lane : self->lanes_) {
            if (lane->id == laneId)
                return lane->engine().progress().ejection;
        }
        return std::nullopt;
    };
    const std::optional<EjectionStatus> first = ejectionOf();
    if (first) {
        if (first->kind == EjectionStatus::Kind::pending) {
            const QDateTime deadline = QDateTime::currentDateTimeUtc().addMSecs(static_cast<qint64>(waits.ejectionWaitLimit * 1000));
            while (self && QDateTime::currentDateTimeUtc() < deadline) {
                const std::optional<EjectionStatus> now = ejectionOf();
                if (!now || now->kind != EjectionStatus::Kind::pending)
                    break;
                co_await cancellableSleep(millisecondsOf(waits.ejectionPoll), never);
            }
            if (!self)
                co_return;
        }
        co_await cancellableSleep(millisecondsOf(waits.laneRetireDelay), never);
        if (!self)
            co_return;
    }
    self->removeLanes([&](const ParallelImportLane& lane) { return lane.id == laneId; });
}

void ProjectManager::removeLanes(const std::function<bool(const ParallelImportLane&)>& predicate)
{
    bool removed = false;
    for (auto it = lanes_.begin(); it != lanes_.end();) {
        if (predicate(**it)) {
            // A lane may be inside one of its own callbacks: delete it from the event loop.
            (*it).release()->deleteLater();
            it = lanes_.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        emit parallelLanesChanged();
}

void ProjectManager::resumeDevicesAwaitingInput()
{
    if (devicesAwaitingInput_.isEmpty())
        return;
    const QList<Device> held = std::exchange(devicesAwaitingInput_, {});
    for (const Device& device : held)
        handleCameraMediaMounted(device);
}

// MARK: - Demo mode

void ProjectManager::startDemo()
{
    logger_.info(QStringLiteral("Modalità demo attiva: nessun dispositivo reale viene toccato"));
    setProjects(DemoData::projects());
    folderStats_ = DemoData::folderStats();
    emit folderStatsChanged();
    files_ = DemoData::files(projects_.isEmpty() ? QString() : projects_.first().id);
    emit filesChanged();
    deviceMonitor_->setDevices(DemoData::devices());
    deviceMonitor_->setMonitoring(true);
}

void ProjectManager::scheduleDemoArrival()
{
    if (!AppConfig::isDemoMode() || DemoData::devices().isEmpty())
        return;
    cancelTask(demoArrivalTask_);
    auto task = std::make_shared<EngineTask>();
    demoArrivalTask_ = task;
    demoArrivals(task);
}

QCoro::Task<> ProjectManager::demoArrivals(std::shared_ptr<EngineTask> task)
{
    QPointer<ProjectManager> self(this);
    const Timing waits = timing;
    const std::stop_token token = task->stop.get_token();
    co_await cancellableSleep(millisecondsOf(waits.demoFirstArrival), token);
    if (!self || token.stop_requested() || self->copyEngine_->isWorking() || !self->copyEngine_->armedProject())
        co_return;
    self->copyEngine_->requestImport(DemoData::devices().first(), *self->copyEngine_->armedProject());
    for (const Device& device : DemoData::parallelArrivalDevices()) {
        co_await cancellableSleep(millisecondsOf(waits.demoNextArrival), token);
        if (!self || token.stop_requested() || !self->copyEngine_->armedProject())
            co_return;
        self->handleCameraMediaMounted(device);
    }
}

// MARK: - Archive tools

void ProjectManager::checkIntegrity(const Project& project)
{
    if (isLocked())
        return;
    integrityProjectId_ = project.id;
    integrityRunner_->start(database_, project);
}

void ProjectManager::cancelIntegrityCheck()
{
    integrityRunner_->cancel();
    integrityProjectId_.reset();
}

std::optional<QString> ProjectManager::integrityCheckProjectId() const
{
    return integrityRunner_->state().isIdle() ? std::nullopt : integrityProjectId_;
}

namespace {

// Whether a file written at `path` would replace the database or one of SQLite's files beside it.
bool leadsToStore(const QString& path, const QString& database)
{
    struct stat target {};
    const bool exists = ::stat(QFile::encodeName(path).constData(), &target) == 0;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const char* suffix : { "", "-wal", "-shm", "-journal" }) {
        const QString name = QFileInfo(database + QLatin1String(suffix)).absoluteFilePath();
        struct stat store {};
        if (absolute == name
            || (exists && ::stat(QFile::encodeName(name).constData(), &store) == 0 && store.st_dev == target.st_dev
                && store.st_ino == target.st_ino))
            return true;
    }
    return false;
}

} // namespace

std::optional<ArchiveTools::Failure> ProjectManager::storeRefusal(const QString& path, const QString& database, const QString& context)
{
    if (!leadsToStore(path, database))
        return std::nullopt;
    return ArchiveTools::Failure { context, QStringLiteral("%1 is the program's own database.").arg(path) };
}

void ProjectManager::exportImportReport(const Project& project, const QString& path, std::function<void(bool exported)> done)
{
    // The path is compared with the database, the whole history read, and the file written, on
    // the worker: the chosen folder may be on a slow disk.
    runStoreJob(
        [store = &database_, project, path]() -> std::optional<ArchiveTools::Failure> {
            if (auto refusal = storeRefusal(path, store->path(), QStringLiteral("Exporting the import report")))
                return refusal;
            return ArchiveTools::exportImportReport(*store, project, path);
        },
        [this, done = std::move(done)](const std::optional<ArchiveTools::Failure>& failure) { reportExport(failure, done); });
}

void ProjectManager::exportProject(const Project& project, const QString& path, std::function<void(bool exported)> done)
{
    // As the report: the chosen folder may be on a slow disk.
    runStoreJob(
        [database = database_.path(), project, path]() -> std::optional<ArchiveTools::Failure> {
            if (auto refusal = storeRefusal(path, database, QStringLiteral("Exporting the project")))
                return refusal;
            return ArchiveTools::exportProject(project, path);
        },
        [this, done = std::move(done)](const std::optional<ArchiveTools::Failure>& failure) { reportExport(failure, done); });
}

void ProjectManager::reportExport(const std::optional<ArchiveTools::Failure>& failure, const std::function<void(bool exported)>& done)
{
    if (failure)
        report(failure->description, failure->context);
    if (done)
        done(!failure);
}

void ProjectManager::countMatchingRecords(const QString& extension, const Project& project, std::function<void(int count)> done)
{
    runStoreJob([store = &database_, extension, project] { return int(ArchiveTools::matchingCompletedRecords(*store, extension, project).size()); },
                std::move(done));
}

void ProjectManager::deleteImportedFilesInBackground(const QString& extension, const Project& project,
                                                     std::function<void(std::optional<int> removed)> done)
{
    // The project's lock (beside the history, on a disk that may answer slowly) is taken, and the
    // history read and written to follow the disk, on the worker: the write may wait for another
    // process's. Held until the history has followed the disk, so that no import of another
    // process starts on a half-updated project. None when no record has the extension. Whether
    // a project is armed is looked at when the files are about to go, not when asked.
    runStoreJob(
        [store = &database_, extension, project, locked = writesLocked_]() -> std::optional<FinishedRemoval> {
            const auto hold = holdForChange(store->path(), project);
            const std::optional<QString> refusal = refusalOf(hold);
            const QList<FileRecord> matching = ArchiveTools::matchingCompletedRecords(*store, extension, project);
            if (matching.isEmpty())
                return std::nullopt;
            FinishedRemoval finished { ArchiveTools::removeImportedFiles(matching, extension, project, locked->load(), refusal), {} };
            if (!finished.removal.refusal) {
                try {
                    store->deleteFileRecords(finished.removal.removedRecordIds);
                } catch (const StoreError& error) {
                    finished.storeError = error.description();
                }
            }
            return finished;
        },
        [this, project, done = std::move(done)](const std::optional<FinishedRemoval>& finished) {
            const std::optional<int> removed = finished ? finishFileRemoval(*finished) : std::optional<int>(0);
            const auto answer = [done, removed] {
                if (done)
                    done(removed);
            };
            // The shown recent files follow the disk before the tool answers.
            if (finished && removed && route_ == AppRoute::project(project.id))
                reloadFiles(answer);
            else
                answer();
        });
}

std::variant<std::shared_ptr<ProjectLock::Holding>, QString> ProjectManager::holdForChange(const QString& databasePath, const Project& project)
{
    const ProjectLock::Attempt attempt = ProjectLock::tryAcquire(databasePath, project.id);
    if (attempt.holding)
        return attempt.holding;
    if (attempt.heldElsewhere)
        return CopyEngine::lockRefusal(attempt, project.name).errorDescription();
    return QStringLiteral("The project \"") + UserText::isolated(project.name) + QStringLiteral("\" could not be reserved: ") + attempt.error;
}

std::optional<int> ProjectManager::finishFileRemoval(const FinishedRemoval& finished)
{
    const ArchiveTools::FileRemoval& removal = finished.removal;
    if (removal.refusal) {
        report(removal.refusal->description, removal.refusal->context);
        return std::nullopt;
    }
    for (const ArchiveTools::Failure& failure : removal.failures)
        report(failure.description, failure.context);
    // The files are gone all the same: the count, the figures and the list follow the disk.
    if (finished.storeError)
        report(*finished.storeError, QStringLiteral("Updating the import history"));
    refreshFolderSizes(true);
    return static_cast<int>(removal.removedRecordIds.size());
}
