#include "AppShell.h"
#include "DesktopLookups.h"
#include "StallProbe.h"
#include "GraphicsChoice.h"

#include "models/AppConfig.h"
#include "platform/Telemetry.h"
#include "platform/TerminationSignals.h"
#include "services/store/DatabaseService.h"
#include "ui/FrameGate.h"
#include "ui/MascotRest.h"
#include "ui/adapters/AppIdentity.h"
#include "ui/adapters/RootViewModel.h"
#include "ui/presenters/RelaunchVeto.h"
#include "viewmodels/ProjectManager.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <csignal>

namespace {

// The analytics client's identifier; the in-memory client keeps it for the record only.
const QString kAnalyticsIdentifier = QStringLiteral("6b3f0c2e-8d41-4f7a-9a55-2c1e7d9b4f10");
// How long the engines are given to end their stopped imports themselves; what is left then is
// closed on the runs' own threads (RunClosing), within the bound main() keeps.
constexpr int kShutdownWaitMs = 2000;

std::atomic<int> qmlWarnings { 0 };
QtMessageHandler previousMessageHandler = nullptr;

void countQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray category(context.category ? context.category : "");
    const bool fromQml = category.startsWith("qml") || category.startsWith("js") || message.contains(QLatin1String(".qml"))
        || message.contains(QLatin1String("QML "));
    if (fromQml && type != QtDebugMsg && type != QtInfoMsg)
        ++qmlWarnings;
    if (previousMessageHandler)
        previousMessageHandler(type, context, message);
}

bool anyEngineWorking(ProjectManager& manager)
{
    if (manager.copyEngine().isWorking())
        return true;
    for (ParallelImportLane* lane : manager.parallelLanes()) {
        if (lane->engine().isWorking())
            return true;
    }
    return false;
}

} // namespace

AppShell::Options AppShell::parse(const QStringList& arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const bool hasValue = i + 1 < arguments.size();
        if (argument == QStringLiteral("--screenshot") && hasValue) {
            options.screenshotPath = arguments.at(++i);
        } else if (argument == QStringLiteral("--screenshot-after") && hasValue) {
            bool ok = false;
            const int ms = arguments.at(++i).toInt(&ok);
            if (ok && ms >= 0)
                options.screenshotAfterMs = ms;
        } else if (argument == QStringLiteral("--demo-skip-tour")) {
            options.demoSkipTour = true;
        } else if (argument == QStringLiteral("--demo-new-project")) {
            options.demoNewProject = true;
        } else if (argument == QStringLiteral("--demo-settings")) {
            options.demoSettings = true;
        } else if (argument == QStringLiteral("--window-width") && hasValue) {
            bool ok = false;
            const int width = arguments.at(++i).toInt(&ok);
            if (ok && width > 0)
                options.windowWidth = width;
        } else if (argument == QStringLiteral("--window-height") && hasValue) {
            bool ok = false;
            const int height = arguments.at(++i).toInt(&ok);
            if (ok && height > 0)
                options.windowHeight = height;
        } else if (argument == QStringLiteral("--demo-open") && hasValue) {
            bool ok = false;
            const int index = arguments.at(++i).toInt(&ok);
            if (ok && index >= 0)
                options.demoOpenIndex = index;
        } else if (argument == QStringLiteral("--demo-arm") && hasValue) {
            bool ok = false;
            const int index = arguments.at(++i).toInt(&ok);
            if (ok && index >= 0)
                options.demoArmIndex = index;
        }
    }
    return options;
}

int AppShell::qmlWarningCount() { return qmlWarnings.load(); }

AppShell::AppShell(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
{
    previousMessageHandler = qInstallMessageHandler(countQmlWarnings);
}

AppShell::~AppShell()
{
    shutDown();
    // The window goes before the models it shows, and they before the controller.
    stallProbe_.reset();
    engine_.reset();
    root_.reset();
    manager_.reset();
    terminations_.reset();
    qInstallMessageHandler(previousMessageHandler);
}

void AppShell::launchSteps()
{
    Log::bootstrap();
    logger_.info(QStringLiteral("Corvane avviato"));

    // The usage client is the in-memory one: it is switched on outside demo mode and sends nothing.
    if (!AppConfig::isDemoMode()) {
        Q_UNUSED(kAnalyticsIdentifier);
        Telemetry::setConfigured(true);
    }

    // The program names itself by the desktop entry id main() gave it, installed or not.
    notifier_ = std::make_unique<FreedesktopNotifier>([] { return AppConfig::showNotifications(); }, QGuiApplication::desktopFileName());
    notifier_->setIconFile(&AppIdentity::iconFile);
    notifier_->requestAuthorizationIfNeeded();

    // No feed configured: no command, no background check, no network.
    if (const std::optional<QUrl> feed = SoftwareUpdater::configuredFeed()) {
        updater_ = std::make_unique<SoftwareUpdater>(*feed, QCoreApplication::applicationVersion());
        updater_->mayRelaunch = [this] { return mayRelaunch(); };
        updater_->checkInBackground();
    }
}

bool AppShell::launch()
{
    launchSteps();

    if (options_.demoSkipTour && AppConfig::isDemoMode())
        AppConfig::setHasSeenWelcomeTour(true);

    // The store opens here; without it the program says why, in a message the user sees
    // however it was started, and exits.
    DatabaseService* store = nullptr;
    try {
        store = &DatabaseService::openShared();
    } catch (const StoreError& error) {
        const QString text = QStringLiteral("Impossibile aprire il database Corvane: ") + DatabaseService::openingFailure(error);
        const QString file = DatabaseService::openingFile(AppConfig::databaseURL());
        logger_.error(text, { { QStringLiteral("path"), AppConfig::databaseURL() } });
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Corvane"), text);
        box.setDetailedText(file);
        box.exec();
        return false;
    }
    manager_ = std::make_unique<ProjectManager>(*store);
    manager_->notify = [this](const QString& title, const QString& body) { notifier_->notify(title, body); };
    root_ = std::make_unique<RootViewModel>(*manager_);
    if (updater_)
        root_->checkForUpdatesAction = [this] { updater_->checkForUpdates(); };

    engine_ = std::make_unique<QQmlApplicationEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    engine_->setInitialProperties({ { QStringLiteral("root"), QVariant::fromValue(root_.get()) } });
    engine_->load(QUrl(QStringLiteral("qrc:/Corvane/UI/Main.qml")));
    if (engine_->rootObjects().isEmpty()) {
        logger_.error(QStringLiteral("Finestra principale non caricata"));
        return false;
    }
    window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().constFirst());
    if (!window_) {
        logger_.error(QStringLiteral("Finestra principale non caricata"));
        return false;
    }

    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppShell::shutDown);
    // The status tells a session manager which signal ended the program; the first one decides.
    // Ctrl-C in the terminal that started the window ends it the same orderly way.
    terminations_ = std::make_unique<TerminationSignals>(QList<int> { SIGINT, SIGTERM, SIGHUP });
    connect(terminations_.get(), &TerminationSignals::received, this, [this](int number) {
        if (!quitSignal_) {
            quitSignal_ = number;
            logger_.info(QStringLiteral("Segnale di chiusura ricevuto"), { { QStringLiteral("signal"), QString::number(number) } });
            QCoreApplication::exit(128 + number);
        }
    });
    new FrameGate(window_);
    if (StallProbe::isWanted())
        stallProbe_ = std::make_unique<StallProbe>(*window_, *root_->tiles());
    // The controller starts once the window is on screen.
    connect(window_, &QQuickWindow::frameSwapped, this, &AppShell::windowAppeared, Qt::SingleShotConnection);

    if (options_.windowWidth)
        window_->setWidth(std::max(*options_.windowWidth, window_->minimumWidth()));
    if (options_.windowHeight)
        window_->setHeight(std::max(*options_.windowHeight, window_->minimumHeight()));
    window_->show();
    window_->raise();
    window_->requestActivate();

    if (!options_.screenshotPath.isEmpty())
        QTimer::singleShot(options_.screenshotAfterMs, this, &AppShell::takeScreenshot);
    return true;
}

void AppShell::windowAppeared()
{
    if (!manager_ || startedManager_)
        return;
    manager_->start();
    startedManager_ = manager_.get();
    if (window_)
        DesktopLookups::loadPointerShapes(*window_);
    if (QSGRendererInterface* renderer = window_ ? window_->rendererInterface() : nullptr)
        logger_.info(QStringLiteral("Finestra disegnata con: ") + GraphicsChoice::nameOf(renderer->graphicsApi()));

    if (options_.demoArmIndex && AppConfig::isDemoMode() && *options_.demoArmIndex < manager_->projects().size()) {
        const Project project = manager_->projects().at(*options_.demoArmIndex);
        manager_->copyEngine().arm(project);
        manager_->scheduleDemoArrival();
    }

    if (options_.demoSettings && AppConfig::isDemoMode()) {
        // Demo lists live in memory only, so this ignores nothing for good.
        const QList<Device> devices = manager_->deviceMonitor().devices();
        if (!devices.isEmpty())
            manager_->ignore(devices.constLast());
        root_->setShowingSettings(true);
    }

    if (options_.demoOpenIndex && AppConfig::isDemoMode() && *options_.demoOpenIndex < manager_->projects().size()) {
        manager_->setRoute(AppRoute::project(manager_->projects().at(*options_.demoOpenIndex).id));
        manager_->reloadFiles();
    }

    if (options_.demoNewProject && AppConfig::isDemoMode()) {
        Project draft = Project::makeNew(QStringLiteral("Garden Wedding"), QStringLiteral("/srv/archive/Weddings"),
                                         QStringLiteral("{YYYY}/{INPUT:Client}/{DATE}"));
        draft.accentHex = QStringLiteral("3DDC97");
        draft.includedKinds = { FileKind::photo, FileKind::video };
        draft.includedExtensions = { QStringLiteral("dpx") };
        draft.excludedExtensions = { QStringLiteral("thm"), QStringLiteral("lrv") };
        draft.secondaryDestinationPaths = { QStringLiteral("/mnt/backup/Weddings") };
        root_->setShowingNewProject(true);
        root_->newProjectDraft()->replaceDraft(draft);
    }
}

bool AppShell::mayRelaunch() const
{
    RelaunchVeto::Input input;
    if (ProjectManager* manager = startedManager_.data()) {
        input.hasController = true;
        input.mainEngineBusy = manager->copyEngine().isWorking();
        for (ParallelImportLane* lane : manager->parallelLanes())
            input.laneEnginesBusy << lane->engine().isWorking();
    }
    return RelaunchVeto::allowsRelaunch(input);
}

void AppShell::takeScreenshot()
{
    int status = 0;
    // A mascot moving in a surface of its own would be missing from the window's picture.
    if (window_)
        MascotRest::wake(window_);
    if (!window_ || !window_->grabWindow().save(options_.screenshotPath)) {
        logger_.error(QStringLiteral("Screenshot non salvato: ") + options_.screenshotPath);
        status = 1;
    } else if (qmlWarningCount() > 0) {
        logger_.error(QStringLiteral("Avvisi QML durante la finestra: ") + QString::number(qmlWarningCount()));
        status = 3;
    }
    QCoreApplication::exit(status);
}

// Stops every engine and gives it a moment to end its import as a stop does, the last history
// batch written; an engine held longer by a disk leaves its run to be closed on the run's thread.
void AppShell::shutDown()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    // Off the screen at once, as a closed window is: a signal from a logout leaves it shown.
    if (window_)
        window_->hide();
    if (manager_) {
        manager_->disarm();
        manager_->copyEngine().cancel();
        for (ParallelImportLane* lane : manager_->parallelLanes())
            lane->engine().cancel();
        const QDeadlineTimer deadline(kShutdownWaitMs);
        while (anyEngineWorking(*manager_) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        if (anyEngineWorking(*manager_))
            logger_.warning(QStringLiteral("Importazione ancora in corso alla chiusura"));
    }
    logger_.info(QStringLiteral("Corvane in chiusura"));
}
