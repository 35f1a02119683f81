#pragma once

#include "AppRoute.h"
#include "ArchiveTools.h"
#include "IntegrityCheckRunner.h"
#include "IntegrityCheckState.h"
#include "ParallelImportLane.h"

#include "models/Device.h"
#include "models/FileRecord.h"
#include "models/Project.h"
#include "models/TokenSubstitution.h"
#include "platform/Log.h"
#include "platform/ProjectLock.h"
#include "services/devices/DeviceMonitor.h"
#include "services/engine/CopyEngine.h"
#include "services/planning/FolderSizeScanner.h"
#include "services/store/DatabaseService.h"

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

// The one controller of the window: owns the device monitor, the main copy engine and the
// parallel import lanes, holds the store, routes every arriving card, records results and
// publishes what the views read. Lives on the main thread.
class ProjectManager : public QObject {
    Q_OBJECT

public:
    // Waits of lane retirement and demo arrivals; tests shrink them.
    struct Timing {
        double laneRetireDelay = 6.0;
        double ejectionPoll = 0.5;
        double ejectionWaitLimit = 20.0;
        double demoFirstArrival = 2.2;
        double demoNextArrival = 1.4;
    };

    // A missing monitor or engine is created: the monitor on the Linux disk session, the engine
    // with the window's timings (900 s, 6 s).
    ProjectManager(DatabaseService& database, std::unique_ptr<DeviceMonitor> deviceMonitor = nullptr,
                   std::unique_ptr<CopyEngine> copyEngine = nullptr, QObject* parent = nullptr);
    ~ProjectManager() override;

    void start();

    // Published state.
    const QList<Project>& projects() const { return projects_; }
    const AppRoute& route() const { return route_; }
    void setRoute(const AppRoute& route);
    const QList<FileRecord>& files() const { return files_; }
    const QHash<QString, FolderSizeScanner::Measurement>& folderStats() const { return folderStats_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    void clearErrorMessage();
    const QList<DeviceRef>& ignoredDevices() const { return ignoredDevices_; }
    const QList<TokenSubstitution>& pathTokenSubstitutions() const { return pathTokenSubstitutions_; }
    QList<ParallelImportLane*> parallelLanes() const;
    DeviceMonitor& deviceMonitor() const { return *deviceMonitor_; }
    CopyEngine& copyEngine() const { return *copyEngine_; }
    DatabaseService& database() const { return database_; }

    // Derived values.
    std::optional<Project> project(const QString& id) const;
    // Whether an import of this window is running into the project's folder.
    bool isImportingInto(const QString& projectId) const;
    bool isLocked() const;
    ParallelImportLane* featuredLane() const;
    struct InputRequest {
        CopyEngine* engine;
        PendingImportInput request;
    };
    std::optional<InputRequest> activeInputRequest() const;
    // The main engine's question, else the first lane's (a lane's question must be seen too).
    struct DuplicateRequest {
        CopyEngine* engine;
        PendingDuplicateElsewhere request;
    };
    std::optional<DuplicateRequest> activeDuplicateRequest() const;
    std::optional<FolderSizeScanner::Measurement> folderMeasurement(const Project& project) const;
    std::optional<Device> resumableDevice() const;
    QList<Device> importableDevices() const;
    QList<Device> importableDevices(const Project& project) const;

    // Operations.
    void report(const QString& description, const QString& context);
    // Reads the project list on a worker and publishes it on the main thread; `landed` runs once
    // it is published (or the read failed, reported as an error), while the controller lives.
    // A list read later is never replaced by one read before it.
    void loadProjects(std::function<void()> landed = {});
    // The projects as last stored, for a window made before start(): loads them when nothing
    // was loaded yet (outside demo mode), so that its first frame already shows them. The one
    // read of the store made on the main thread: a few rows, before the window shows.
    void loadLastKnownProjects();
    // The routed project's recent files, read and published as the list is; another project's
    // files are cleared at once.
    void reloadFiles(std::function<void()> landed = {});
    // Brings in what other processes committed (a project made or an import run by the command
    // line while the window is open): the list, the figures of projects whose row changed, and
    // the recent files. Runs every few seconds once started, and when the window is activated.
    void noticeOutsideChanges();
    void recordImportResult(const Project& project, const ImportProgress& progress, ImportOutcome outcome);
    void refreshFolderSizes(bool force);
    // Saves a new project on the store's line: another process's write may hold the store for
    // seconds. `done` gets the project as saved, or none when the store refused it (reported as
    // an error), on the main thread once the list shows it, while the controller lives.
    void create(const Project& project, std::function<void(std::optional<Project> saved)> done = {});
    // The same for an edited project; `done` gets whether it was stored. Refused at once, without
    // a write, while a project is armed. The folders chosen again are taken afresh: whatever disk
    // they are on at the next import is theirs (DatabaseService::saveEdit).
    void update(const Project& project, std::function<void(bool stored)> done = {}, QStringList chosenAgain = {});
    void deleteProject(const Project& project);
    void ignore(const Device& device);
    // Stops ignoring every entry with that identity: stored and published in one step.
    void removeIgnoredDevice(const DeviceRef& entry);
    void addTokenSubstitution(const QString& token, const QString& find, const QString& replacement);
    void removeTokenSubstitution(const TokenSubstitution& rule);
    void submitImportInput(const QMap<QString, QString>& answers);
    void cancelImportInput();
    // The same, only for the open request of that id: a late or second answer (a Return after
    // the sheet was answered) never reaches the next card's request. True when it answered.
    bool submitImportInput(const QUuid& requestId, const QMap<QString, QString>& answers);
    bool cancelImportInput(const QUuid& requestId);
    // Answers the question of whichever engine asks it (the request id must be the open one's).
    void resolveDuplicateElsewhere(const QUuid& requestId, DuplicateDecision decision);
    void disarm();
    // Right after arming: the camera cards that the main engine's arm finds beyond the first,
    // and none that another engine holds, are routed as cards mounted now (lanes while the main
    // engine imports). They are routed when its look at them lands, and again when the list of
    // devices lands after the arm.
    void armAlreadyConnectedExtraDevices(const Project& project);
    void handleCameraMediaMounted(const Device& device);
    void scheduleDemoArrival();

    // Archive tools.
    const IntegrityCheckState& integrityCheck() const { return integrityRunner_->state(); }
    // The project the shown re-check belongs to; none while idle.
    std::optional<QString> integrityCheckProjectId() const;
    void checkIntegrity(const Project& project);
    void cancelIntegrityCheck();
    // Writes the report with the history read on the worker pool; a failure is reported as an
    // error, then `done` says whether the file was written.
    void exportImportReport(const Project& project, const QString& path, std::function<void(bool exported)> done = {});
    void exportProject(const Project& project, const QString& path, std::function<void(bool exported)> done = {});
    // The number of the project's completed records of that extension, read on the worker pool
    // and handed to `done` on the main thread.
    void countMatchingRecords(const QString& extension, const Project& project, std::function<void(int count)> done);
    // Removes those records' files on the worker pool; the history, the figures and the recent
    // files follow on the main thread, then `done` gets the number of records removed, or none
    // when nothing was touched because the project is busy (reported as an error).
    void deleteImportedFilesInBackground(const QString& extension, const Project& project,
                                         std::function<void(std::optional<int> removed)> done);

    // Posts the user notification of a completed import; replaced by tests.
    std::function<void(const QString& title, const QString& body)> notify;
    Timing timing;

signals:
    // Any published member of the controller, its main engine or its monitor changed.
    void changed();
    void projectsChanged();
    void routeChanged();
    void filesChanged();
    void folderStatsChanged();
    void errorMessageChanged();
    void ignoredDevicesChanged();
    void pathTokenSubstitutionsChanged();
    void parallelLanesChanged();
    void integrityCheckChanged();

private:
    void startDemo();
    void startParallelLane(const Device& device, const Project& project);
    void retireParallelLane(const QString& laneId);
    QCoro::Task<> retireAfterWaits(QString laneId);
    QCoro::Task<> demoArrivals(std::shared_ptr<EngineTask> task);
    void resumeDevicesAwaitingInput();
    void reportSecondaryDestinationsIfAdded(const Project& project, qsizetype previousCount);
    void setProjects(const QList<Project>& projects);
    void removeLanes(const std::function<bool(const ParallelImportLane&)>& predicate);
    void wireEngine(CopyEngine& engine);
    // Whether an engine of the window other than `besides` holds the card: imports it, asks
    // about it, has it queued or waits for its ejection.
    bool cardInUse(const Device& device, const CopyEngine* besides = nullptr) const;
    void routeFurtherConnectedCards(const Project& project, const QList<Device>& cards);
    // An arm made while the device list is on its way looks at the connected cards again once
    // the list lands: what it saw then was not the list of what is mounted.
    void followArmedProject();
    void followDeviceList();
    // A card that left the device list is told to the engine importing it.
    void followRemovedCards();
    // A removal as the worker left it: the files gone, and the history written to follow them
    // (or the store's error).
    struct FinishedRemoval {
        ArchiveTools::FileRemoval removal;
        std::optional<QString> storeError;
    };
    std::optional<int> finishFileRemoval(const FinishedRemoval& finished);
    // A fetched project list published: the route leaves a project that is gone, figures follow.
    void projectsLoaded(const QList<Project>& projects);
    // Holds the project's lock for a change that must not meet an import of another process;
    // the refusal to report when it cannot be held. The lock file lies beside the history:
    // workers only.
    static std::variant<std::shared_ptr<ProjectLock::Holding>, QString> holdForChange(const QString& databasePath, const Project& project);
    // Why an export may not be written at `path`: it would replace the database or a file of
    // SQLite's beside it. Looks at the disk: workers only.
    static std::optional<ArchiveTools::Failure> storeRefusal(const QString& path, const QString& database, const QString& context);
    // Tells what became of an export.
    void reportExport(const std::optional<ArchiveTools::Failure>& failure, const std::function<void(bool exported)>& done);

    DatabaseService& database_;
    Logger logger_ { QStringLiteral("com.corvane.project-manager") };
    std::unique_ptr<DeviceMonitor> deviceMonitor_;
    // The devices listed at the last change of the list.
    QList<Device> listedDevices_;
    std::unique_ptr<CopyEngine> copyEngine_;
    QList<Project> projects_;
    bool projectsLoaded_ = false;
    AppRoute route_;
    QList<FileRecord> files_;
    QHash<QString, FolderSizeScanner::Measurement> folderStats_;
    std::optional<QString> errorMessage_;
    QList<DeviceRef> ignoredDevices_;
    QList<TokenSubstitution> pathTokenSubstitutions_;
    std::vector<std::unique_ptr<ParallelImportLane>> lanes_;
    QList<Device> devicesAwaitingInput_;
    // The store's commit observer that reloads the list when a project changed; 0 before start().
    int projectsCommitObserver_ = 0;
    // The project whose further connected cards are wanted in lanes (armAlreadyConnectedExtraDevices).
    std::optional<QString> furtherCardsWanted_;
    // An arm was made while the device list was on its way.
    bool armedWhileListing_ = false;
    // isLocked() for the workers: a change of a project is refused where it is written, since an
    // arm may come between the request and the write.
    std::shared_ptr<std::atomic_bool> writesLocked_ = std::make_shared<std::atomic_bool>(false);
    QTimer* outsideChangesTimer_ = nullptr;
    // Each project's history mark when commits were last looked at: an import by another
    // process moves it without touching the project's row.
    QHash<QString, qint64> historyMarks_;
    // What a check for outside changes found, read on a worker; one check runs at a time.
    struct OutsideChanges {
        bool committed = false;
        QList<Project> projects;
        QHash<QString, qint64> marks;
        std::optional<QString> error;
        // The history file was replaced: nothing more is recorded until the program starts again.
        bool replaced = false;
    };
    QFuture<OutsideChanges> outsideCheck_;
    // The user was told that the history file was replaced.
    bool historyReplacedSaid_ = false;
    void applyOutsideChanges(const OutsideChanges& found, quint64 ticket);
    // Projects whose folder is being measured, and those asked for again meanwhile.
    QSet<QString> measuring_;
    QSet<QString> measureAgain_;
    void measureFolder(const Project& project);
    // measureFolder without the stored figure.
    void remeasureFolder(const Project& project);
    std::shared_ptr<EngineTask> demoArrivalTask_;
    std::unique_ptr<IntegrityCheckRunner> integrityRunner_;
    std::optional<QString> integrityProjectId_;
    // Jobs that read or write the store: waited for before the controller goes (a save asked for
    // still lands), as the store need not outlive it.
    QList<QFuture<void>> storeJobs_;
    // The window's writes of projects (import summaries, saves, deletions) are made one after
    // another, in the order they were asked for: the last summary ended is the one that stays,
    // and a save never brings back a project deleted after it.
    QThreadPool writeLine_;
    // The window's reads of the store (the project list, the recent files, the history marks)
    // are made one after another too, so they land in the order they were asked for; each list
    // also carries the number of its request, and an older one is never published over a newer.
    QThreadPool readLine_;
    quint64 projectsAsked_ = 0;
    quint64 projectsShown_ = 0;
    quint64 filesAsked_ = 0;
    quint64 filesShown_ = 0;
    // The project whose files are published.
    QString filesProjectId_;
    // Runs `job` on `pool` (the worker pool unless told) and hands its result to `apply` on the
    // main thread while the controller lives; the controller waits for the job before it goes.
    template<typename Job, typename Apply>
    QFuture<std::invoke_result_t<Job>> runStoreJob(Job job, Apply apply, QThreadPool* pool = nullptr);
};
