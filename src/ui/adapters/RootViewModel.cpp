/*
 * Adapts the project manager to the main window's QML: each property is computed on read from the
 * manager, its copy engine and the child models, and one changed signal tells QML to read them all
 * again. The constructor connects manager, tour, notice, sheet and detail signals to that signal
 * or to the handlers that lead to it. It then loads the stored projects, settles the presented
 * question and runs the change handler once, so a stored route to a vanished project is caught at
 * startup. Choosing the screen, the tint and the question is left to RootViewPresenter; this class
 * turns its enums into the strings QML compares.
 */
#include "RootViewModel.h"

#include "NewProjectNotice.h"

#include "models/AppConfig.h"
#include "ui/presenters/ColorHex.h"
#include "ui/presenters/LiquidLevel.h"
#include "ui/presenters/RootViewPresenter.h"
#include "ui/presenters/WindowCommands.h"
#include "viewmodels/ProjectManager.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace {

// Ids of the listed projects in the manager's order; screen() hands them to the presenter with the
// routed id.
QStringList listedIds(const ProjectManager& manager)
{
    QStringList ids;
    for (const Project& p : manager.projects())
        ids << p.id;
    return ids;
}

// No accent on the home route, nor when the routed id names no project the manager knows.
std::optional<QString> routedAccent(const ProjectManager& manager)
{
    const AppRoute& route = manager.route();
    if (route.isHome())
        return std::nullopt;
    // Dereferences the id unchecked, relying on every non-home route to carry one.
    const std::optional<Project> project = manager.project(*route.projectId);
    return project ? std::optional<QString>(project->accentHex) : std::nullopt;
}

// Parallel lanes never feed the liquid.
LiquidLevel currentLiquid(const ProjectManager& manager)
{
    // With no project armed the level gets no tint, which hasLiquidTint reports.
    const std::optional<Project>& armed = manager.copyEngine().armedProject();
    return LiquidLevel::fromProgress(manager.copyEngine().progress(),
                                     armed ? std::optional<QString>(armed->accentHex) : std::nullopt);
}

} // namespace

// Builds its own file-dialog panels; ownPanels_ keeps them alive for as long as this object.
RootViewModel::RootViewModel(ProjectManager& manager, QObject* parent)
    : RootViewModel(manager, std::make_unique<FileDialogPanels>(), nullptr, parent)
{
}

// Borrows the caller's panels, which must outlive this object because panels_ and modal_ refer to
// them.
RootViewModel::RootViewModel(ProjectManager& manager, Panels& panels, QObject* parent)
    : RootViewModel(manager, nullptr, &panels, parent)
{
}

// Both public constructors delegate here with exactly one of ownPanels and panels set. Members
// start in declaration order, so ownPanels_ is filled before panels_ binds to it, and modal_ is
// built before newProject_ and detail_ receive it.
RootViewModel::RootViewModel(ProjectManager& manager, std::unique_ptr<Panels> ownPanels, Panels* panels, QObject* parent)
    : QObject(parent)
    , manager_(manager)
    , ownPanels_(std::move(ownPanels))
    , panels_(panels ? *panels : *ownPanels_)
    , newProject_(manager, modal_)
    , tiles_(manager)
    , status_(manager)
    , showingWelcome_(RootViewPresenter::showsWelcome(AppConfig::hasSeenWelcomeTour()))
{
    // Manager changes pass through onControllerChanged rather than straight to changed, so a route
    // to a vanished project can be sent home.
    connect(&manager_, &ProjectManager::changed, this, &RootViewModel::onControllerChanged);
    // The flag read in the initializer only ever goes from true to false here.
    connect(&tour_, &WelcomeTourModel::finished, this, [this] {
        showingWelcome_ = false;
        emit changed();
    });
    // setShowingNewProject ignores the notice while the sheet is already open, so its draft is
    // kept.
    connect(&NewProjectNotice::center(), &NewProjectNotice::posted, this, [this] { setShowingNewProject(true); });
    // The sheet closes once its draft is saved; a sheet opened anew meanwhile holds another one.
    connect(&newProject_, &NewProjectModel::created, this, [this](const QString& id) {
        if (newProject_.draftId() == id)
            setShowingNewProject(false);
    });
    // Either sheet's change makes the presented question be worked out again.
    connect(&inputSheet_, &ImportInputSheetModel::requestChanged, this, &RootViewModel::followQuestions);
    connect(&duplicateSheet_, &DuplicateSheetModel::changed, this, &RootViewModel::followQuestions);
    // Forwarded because windowTint reads the detail draft's accent.
    connect(&detail_, &ProjectDetailModel::changed, this, &RootViewModel::changed);
    // Coming back to the window is when a terminal import beside it has most likely finished.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            manager_.noticeOutsideChanges();
    });
    // The window opens on the projects as last stored; their folders are looked at on workers
    // while it loads.
    manager_.loadLastKnownProjects();
    // Runs the question and route checks once, since no signal has fired yet.
    followQuestions();
    onControllerChanged();
}

void RootViewModel::onControllerChanged()
{
    // A route to a project that is gone falls back home, after this change has been delivered.
    if (screen() == QStringLiteral("missing") && !routeFixPending_) {
        // Repeated changes before the queued call runs schedule only one fix.
        routeFixPending_ = true;
        // self becomes null if the model is destroyed before the zero-delay call runs.
        QPointer<RootViewModel> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            self->routeFixPending_ = false;
            // Checked again: the project may have reappeared or the route moved while the call
            // waited.
            if (self->screen() == QStringLiteral("missing"))
                self->manager_.setRoute(AppRoute::home());
        });
    }
    // Emitted before the queued fix, so QML briefly reads "missing" before the route goes home.
    emit changed();
}

// Strings QML compares; the home case and any value outside the switch give "home".
QString RootViewModel::screen() const
{
    switch (RootViewPresenter::screen(showingSettings_, manager_.route().projectId, listedIds(manager_))) {
    case RootViewPresenter::Screen::settings:
        return QStringLiteral("settings");
    case RootViewPresenter::Screen::projectDetail:
        return QStringLiteral("project");
    case RootViewPresenter::Screen::missingProject:
        return QStringLiteral("missing");
    case RootViewPresenter::Screen::home:
        break;
    }
    return QStringLiteral("home");
}

// Empty when the route names no project.
QString RootViewModel::routedProjectId() const { return manager_.route().projectId.value_or(QString()); }

// Empty on home, so QML gets no transition id for a tile there.
QString RootViewModel::routedTransitionId() const
{
    const QString id = routedProjectId();
    return id.isEmpty() ? QString() : RootViewPresenter::tileTransitionId(id);
}

// Writing the value already held does nothing, so the settings are not reloaded again.
void RootViewModel::setShowingSettings(bool showing)
{
    if (showingSettings_ == showing)
        return;
    showingSettings_ = showing;
    // The switches show what is stored at the moment the screen opens.
    if (showing)
        settings_.reload();
    emit changed();
}

// The draft is reset before the flag and the signal, so QML sees the fresh draft as the sheet
// appears.
void RootViewModel::setShowingNewProject(bool showing)
{
    if (showingNewProject_ == showing)
        return;
    // Every presentation starts from a fresh draft.
    if (showing)
        newProject_.reset();
    showingNewProject_ = showing;
    emit changed();
}

// Ignored while the sheet is closed; the sheet itself closes only in the created handler.
void RootViewModel::createNewProject()
{
    if (showingNewProject_)
        newProject_.create();
}

// The detail draft's accent replaces the stored one only when a routed project exists and the
// detail model holds that same project. Example: routed "p1" with detail still on "p0" gives p1's
// stored accent; with detail on "p1" the draft's colour shows at once.
QColor RootViewModel::windowTint() const
{
    // The detail screen's colour is its draft's: a colour picked there shows at once.
    std::optional<QString> accent = routedAccent(manager_);
    if (accent && detail_.projectId() == routedProjectId())
        accent = detail_.accentHex();
    return ColorHex::color(RootViewPresenter::windowTintHex(showingSettings_, accent));
}

// Each liquid getter builds a fresh LiquidLevel from the engine's current progress; nothing is
// cached.
double RootViewModel::liquidFraction() const { return currentLiquid(manager_).fraction; }
bool RootViewModel::liquidFlowing() const { return currentLiquid(manager_).isFlowing; }

// Transparent when untinted; QML tells that case apart through hasLiquidTint.
QColor RootViewModel::liquidTint() const
{
    return currentLiquid(manager_).tint.value_or(QColor(Qt::transparent));
}

bool RootViewModel::hasLiquidTint() const { return currentLiquid(manager_).tint.has_value(); }
bool RootViewModel::hasError() const { return manager_.errorMessage().has_value(); }
QString RootViewModel::errorText() const { return manager_.errorMessage().value_or(QString()); }

// The id goes out without braces and comes back through inputSheetDismissed, where QUuid parses
// it; empty when nothing is asked.
QString RootViewModel::inputRequestId() const
{
    const auto request = manager_.activeInputRequest();
    return request ? request->request.id.toString(QUuid::WithoutBraces) : QString();
}

QString RootViewModel::duplicateRequestId() const
{
    const auto request = manager_.activeDuplicateRequest();
    return request ? request->request.id.toString(QUuid::WithoutBraces) : QString();
}

// The presenter gets the current question with both sheets' shown states; changed fires only when
// the choice differs.
void RootViewModel::followQuestions()
{
    const auto next = RootViewPresenter::presentedQuestion(question_, inputSheet_.shown(), duplicateSheet_.shown());
    if (next == question_)
        return;
    question_ = next;
    emit changed();
}

QString RootViewModel::presentedQuestion() const
{
    switch (question_) {
    case RootViewPresenter::Question::input:
        return QStringLiteral("input");
    case RootViewPresenter::Question::duplicate:
        return QStringLiteral("duplicate");
    case RootViewPresenter::Question::none:
        break;
    }
    return QString();
}

QString RootViewModel::alertTitle() const { return RootViewPresenter::kAlertTitle; }
QString RootViewModel::alertButton() const { return RootViewPresenter::kAlertButton; }

// Fixed map from the keys QML uses to the WindowCommands values.
QVariantMap RootViewModel::commands() const
{
    using namespace WindowCommands;
    return {
        { QStringLiteral("fileMenu"), kFileMenu },
        { QStringLiteral("viewMenu"), kViewMenu },
        { QStringLiteral("helpMenu"), kHelpMenu },
        { QStringLiteral("newProject"), kNewProject },
        { QStringLiteral("newProjectShortcut"), kNewProjectShortcut },
        { QStringLiteral("refreshDevices"), kRefreshDevices },
        { QStringLiteral("refreshDevicesShortcut"), kRefreshDevicesShortcut },
        { QStringLiteral("checkForUpdates"), kCheckForUpdates },
    };
}

void RootViewModel::goHome() { manager_.setRoute(AppRoute::home()); }

// The manager is left alone when there is no message to clear.
void RootViewModel::dismissError()
{
    if (manager_.errorMessage())
        manager_.clearErrorMessage();
}

void RootViewModel::inputSheetDismissed(const QString& requestId)
{
    // Parses the id that inputRequestId handed out.
    manager_.cancelImportInput(QUuid(requestId));
}

void RootViewModel::duplicateSheetDismissed(const QString& requestId)
{
    const QUuid id(requestId);
    // An empty or unparsable string gives a null id and resolves nothing.
    if (!id.isNull())
        manager_.resolveDuplicateElsewhere(id, DuplicateDecision::skip);
}

// Goes through the notice centre, whose posted signal the constructor turns into
// setShowingNewProject(true), so every poster opens the same sheet.
void RootViewModel::newProject() { NewProjectNotice::center().post(); }

void RootViewModel::refreshDevices() { manager_.deviceMonitor().refreshMountedVolumes(); }

void RootViewModel::checkForUpdates()
{
    // Does nothing when the shell set no action, the same test updatesAvailable makes.
    if (checkForUpdatesAction)
        checkForUpdatesAction();
}
