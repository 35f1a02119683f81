/*
 * Backs one project's detail screen for QML. A working copy, draft_, is changed through the
 * setters, the shared editors and the device list. The read-only properties recompute the figures,
 * recent files, integrity and export lines from the manager on every read. Every change, local or
 * from the manager's signals, is reported through the single changed signal, so QML rereads
 * everything. open resets the draft and all passing state for a project id, and save, discard and
 * cancelEdits reconcile the draft with the stored project. Answers that arrive later are checked
 * with a QPointer and, mostly, by comparing the draft's id.
 */
#include "ProjectDetailModel.h"

#include "utilities/UserText.h"
#include "FileManagerReveal.h"
#include "Panels.h"

#include "ui/presenters/ColorHex.h"
#include "ui/presenters/NewProjectForm.h"
#include "ui/presenters/ProjectDetailPresenter.h"
#include "utilities/ByteCount.h"
#include "services/engine/AsyncSupport.h"
#include "utilities/OffMainThread.h"
#include "viewmodels/ProjectManager.h"

#include <QFileInfo>
#include <QPointer>

using namespace ProjectDetailPresenter;

namespace {

// Counters are given only while the copy engine is scanning, copying or verifying and is armed for
// this very project; any other phase or project yields nullopt, so the imported figure gets no
// live numbers.
std::optional<std::pair<int, int>> liveCounters(const ProjectManager& manager, const Project& project)
{
    const CopyEngine& engine = manager.copyEngine();
    const ImportProgress& progress = engine.progress();
    const ImportPhase::Kind kind = progress.phase.kind;
    const bool importing = kind == ImportPhase::Kind::scanning || kind == ImportPhase::Kind::copying
        || kind == ImportPhase::Kind::verifying;
    if (!importing || !engine.isArmed(project))
        return std::nullopt;
    return std::make_pair(progress.processedFiles, progress.totalFiles);
}

// Wraps a Figure as the two-key map the QML figure cards read.
QVariantMap figureMap(const Figure& figure)
{
    return { { QStringLiteral("value"), figure.value }, { QStringLiteral("caption"), figure.caption } };
}

} // namespace

// Every editor edit and every relevant manager signal ends in changed, so QML has only one signal
// to follow for the whole screen.
ProjectDetailModel::ProjectDetailModel(ProjectManager& manager, Panels& panels, QObject* parent)
    : QObject(parent)
    , manager_(manager)
    , panels_(panels)
    , editors_(panels, draft_)
{
    connect(&editors_, &ProjectEditors::edited, this, &ProjectDetailModel::changed);
    // Device edits change only the draft; a press that reaches the model while the lock holds
    // (the buttons are disabled then) is dropped.
    devices_.isGloballyIgnored = [this](const Device& device) {
        // Asks the manager each time, so the device list reflects the current global ignore list
        // rather than a copy taken at construction.
        return DeviceRefs::contains(manager_.ignoredDevices(), device);
    };
    devices_.onAdd = [this](const Device& device) {
        if (locked())
            return;
        // The helper returns a new list that replaces the draft's; the device model is then
        // refreshed from the draft so its rows match before QML rereads.
        draft_.allowedDevices = DeviceRefs::adding(draft_.allowedDevices, device);
        refreshDevices();
        emit changed();
    };
    devices_.onRemove = [this](const DeviceRef& entry) {
        if (locked())
            return;
        draft_.allowedDevices = DeviceRefs::removing(draft_.allowedDevices, entry);
        refreshDevices();
        emit changed();
    };
    // Manager changes may come from an import or from another screen's save, so the draft is
    // merged rather than replaced.
    connect(&manager_, &ProjectManager::changed, this, [this] {
        // An import recorded meanwhile brings its summary and dates; the edits stay.
        if (const std::optional<Project> current = saved())
            draft_ = refreshedDraft(draft_, *current);
        // Also follows the connected volumes and the global ignore list.
        refreshDevices();
        emit changed();
    });
    // A screen opened anew starts from the saved project, before the window draws it.
    connect(&manager_, &ProjectManager::routeChanged, this, [this] {
        // A route without a project id, such as home, leaves the draft untouched.
        if (const std::optional<QString>& id = manager_.route().projectId; id)
            open(*id);
    });
    // These only alter what the computed properties return, so they forward straight to changed
    // without touching the draft.
    connect(&manager_, &ProjectManager::integrityCheckChanged, this, &ProjectDetailModel::changed);
    connect(&manager_, &ProjectManager::filesChanged, this, &ProjectDetailModel::changed);
    connect(&manager_, &ProjectManager::folderStatsChanged, this, &ProjectDetailModel::changed);
}

void ProjectDetailModel::open(const QString& projectId)
{
    // An unknown id gives an empty Project; its empty id makes saved() return nullopt, so the
    // figures show dashes and save refuses.
    draft_ = manager_.project(projectId).value_or(Project {});
    // Questions, results and export lines from a previously opened project must not carry over to
    // this one.
    destinationChosen_ = false;
    editors_.hasEmptyLevel = false;
    confirmingExit_ = false;
    pendingExclusion_.reset();
    deletionResult_.clear();
    exportedProject_.reset();
    exportedReport_.reset();
    rebuildEditors();
    // Asks the manager for this project's file records; recentFiles reads whatever the manager
    // holds when QML rereads.
    manager_.reloadFiles();
    emit changed();
}

void ProjectDetailModel::rebuildEditors()
{
    // Each editor is reset from the draft's current fields, so after open or cancelEdits they show
    // exactly the draft.
    editors_.filter.reset(draft_.includedKinds, draft_.includedExtensions, draft_.excludedExtensions);
    editors_.tree.reset(draft_.pathTemplate);
    // The tree's root label is derived from the destination folder, so it must follow every
    // destination change too.
    editors_.tree.setRootName(NewProjectForm::rootName(draft_.destinationPath));
    editors_.destinations.reset(draft_.secondaryDestinationPaths, draft_.destinationPath);
    refreshDevices();
}

void ProjectDetailModel::refreshDevices()
{
    devices_.setLists(draft_.allowedDevices, manager_.importableDevices());
}

std::optional<Project> ProjectDetailModel::saved() const
{
    // An empty id means nothing was opened; otherwise the manager may still return nullopt, for
    // example once the project is gone.
    return draft_.id.isEmpty() ? std::nullopt : manager_.project(draft_.id);
}

void ProjectDetailModel::setName(const QString& typed)
{
    // Normalising first means a retype that normalises to the same name emits nothing.
    const QString name = UserText::singleLine(typed);
    // Equal values return early so a QML binding writing the value back does not emit another
    // changed.
    if (draft_.name == name)
        return;
    draft_.name = name;
    emit changed();
}

void ProjectDetailModel::setAccentHex(const QString& hex)
{
    if (draft_.accentHex == hex)
        return;
    draft_.accentHex = hex;
    emit changed();
}

// The presenter maps the draft's hex, which may be empty, before ColorHex turns it into a colour.
QColor ProjectDetailModel::accent() const { return ColorHex::color(ProjectDetailPresenter::accentHex(draft_.accentHex)); }

void ProjectDetailModel::setEnforcesDeviceWhitelist(bool on)
{
    if (draft_.enforcesDeviceWhitelist == on)
        return;
    draft_.enforcesDeviceWhitelist = on;
    emit changed();
}

QVariantList ProjectDetailModel::allowedDevices() const
{
    QVariantList list;
    // Each allowed device becomes a {name, subtitle} row for the list in QML.
    for (const DeviceRef& ref : draft_.allowedDevices)
        list.append(QVariantMap { { QStringLiteral("name"), ref.volumeName },
                                  { QStringLiteral("subtitle"), ref.displaySubtitle() } });
    return list;
}

bool ProjectDetailModel::locked() const { return manager_.isLocked(); }

QString ProjectDetailModel::lockMessage() const
{
    // The message names the armed project when there is one and gets nullopt otherwise.
    const std::optional<Project>& armed = manager_.copyEngine().armedProject();
    return ProjectDetailPresenter::lockMessage(armed ? std::optional<QString>(armed->name) : std::nullopt);
}

bool ProjectDetailModel::hasUnsavedEdits() const
{
    const std::optional<Project> current = saved();
    // Only a saved project can have unsaved edits; a destination picked with the panel counts even
    // if it is the same path, so Save still shows.
    return current && (ProjectDetailPresenter::hasUnsavedEdits(draft_, *current) || destinationChosen_);
}

QString ProjectDetailModel::saveQuestionTitle() const { return ProjectDetailPresenter::saveQuestionTitle(draft_.name); }

QString ProjectDetailModel::exclusionDeleteText() const
{
    // Both exclusion texts are empty whenever no question is pending.
    return pendingExclusion_ ? excludeAndDeleteText(pendingExclusion_->importedCount) : QString();
}

QString ProjectDetailModel::exclusionMessage() const
{
    return pendingExclusion_ ? extensionQuestionMessage(pendingExclusion_->extension, pendingExclusion_->importedCount)
                             : QString();
}

QVariantMap ProjectDetailModel::archived() const
{
    const std::optional<Project> current = saved();
    // A draft with no saved project shows a dash with the measuring caption.
    if (!current)
        return figureMap({ kDash, kMeasuring });
    return figureMap(ProjectDetailPresenter::archived(manager_.folderMeasurement(*current), current->destinationPath));
}

QVariantMap ProjectDetailModel::imported() const
{
    const std::optional<Project> current = saved();
    if (!current)
        return figureMap({ kDash, kNoImportsYet });
    // Live counters, when the engine is importing this project, go to the presenter alongside the
    // stored project.
    return figureMap(ProjectDetailPresenter::imported(*current, liveCounters(manager_, *current)));
}

QVariantList ProjectDetailModel::recentFiles() const
{
    QVariantList rows;
    const QList<FileRecord>& files = manager_.files();
    // Only the first kRecentFilesShown records, in the manager's order, become rows.
    for (qsizetype i = 0; i < files.size() && i < kRecentFilesShown; ++i) {
        const FileRecord& record = files.at(i);
        const Badge badge = statusBadge(record.status);
        // An empty extension means the file offers no exclusion, so menuText stays empty too.
        const QString extension = excludableExtension(record.fileName);
        rows.append(QVariantMap {
            { QStringLiteral("id"), record.id },
            { QStringLiteral("symbol"), kindSymbol(record.kind) },
            { QStringLiteral("fileName"), record.fileName },
            { QStringLiteral("camera"), cameraText(record.cameraModel) },
            { QStringLiteral("size"), formattedByteCount(record.fileSize) },
            { QStringLiteral("badgeText"), badge.text },
            { QStringLiteral("badgeRole"), badge.colorRole },
            { QStringLiteral("extension"), extension },
            { QStringLiteral("menuText"), extension.isEmpty() ? QString() : excludeMenuText(extension) },
        });
    }
    return rows;
}

QVariantMap ProjectDetailModel::integrity() const
{
    // The check result comes with the id of the project it ran on, so the presenter can tell a
    // check of another project from this draft's.
    const IntegrityView view = ProjectDetailPresenter::integrity(manager_.integrityCheck(),
                                                                 manager_.integrityCheckProjectId(), draft_.id);
    QVariantList lines;
    for (const IntegrityLine& line : view.lines)
        lines.append(QVariantMap { { QStringLiteral("symbol"), line.symbol }, { QStringLiteral("text"), line.text },
                                   { QStringLiteral("role"), line.colorRole } });
    // The view is flattened into plain maps and lists because QML reads QVariant values.
    return { { QStringLiteral("kind"), view.kind }, { QStringLiteral("fraction"), view.fraction },
             { QStringLiteral("counter"), view.counter }, { QStringLiteral("lines"), lines } };
}

// Each line is empty until an export of that kind has succeeded on this screen.
QString ProjectDetailModel::exportedProject() const { return exportedProject_ ? exportedLine(*exportedProject_) : QString(); }
QString ProjectDetailModel::exportedReport() const { return exportedReport_ ? exportedLine(*exportedReport_) : QString(); }

QString ProjectDetailModel::deleteDescription() const
{
    const std::optional<Project> current = saved();
    // The delete card names the saved path and name, not the draft's, so unsaved edits never
    // change what deletion talks about.
    return ProjectDetailPresenter::deleteDescription(current ? current->destinationPath : QString());
}

QString ProjectDetailModel::deleteTitle() const
{
    const std::optional<Project> current = saved();
    return ProjectDetailPresenter::deleteTitle(current ? current->name : QString());
}

QString ProjectDetailModel::savedDestinationPath() const
{
    const std::optional<Project> current = saved();
    return current ? current->destinationPath : QString();
}

QString ProjectDetailModel::deleteMessage() const
{
    const std::optional<Project> current = saved();
    return ProjectDetailPresenter::deleteMessage(current ? current->destinationPath : QString());
}

QVariantMap ProjectDetailModel::texts() const
{
    // A constant property: these strings are read once and carry no project state.
    return {
        { QStringLiteral("back"), kBackTooltip },
        { QStringLiteral("openFolder"), kOpenFolderTooltip },
        { QStringLiteral("cancel"), kCancel },
        { QStringLiteral("save"), kSave },
        { QStringLiteral("discard"), kDiscard },
        { QStringLiteral("lockTitle"), kLockTitle },
        { QStringLiteral("stopListening"), kStopListening },
        { QStringLiteral("extensionQuestion"), kExtensionQuestion },
        { QStringLiteral("excludeOnly"), kExcludeOnly },
        { QStringLiteral("archivedTitle"), QStringLiteral("Archived") },
        { QStringLiteral("importedTitle"), QStringLiteral("Imported") },
        { QStringLiteral("projectTitle"), QStringLiteral("Project") },
        { QStringLiteral("filterTitle"), QStringLiteral("File types to import") },
        { QStringLiteral("devicesTitle"), QStringLiteral("Allowed devices") },
        { QStringLiteral("structureTitle"), QStringLiteral("Folder structure") },
        { QStringLiteral("recentTitle"), QStringLiteral("Recent files") },
        { QStringLiteral("nameLabel"), QStringLiteral("Name") },
        { QStringLiteral("destinationLabel"), QStringLiteral("Destination") },
        { QStringLiteral("colorLabel"), QStringLiteral("Color") },
        { QStringLiteral("namePrompt"), kNamePrompt },
        { QStringLiteral("choose"), kChoose },
        { QStringLiteral("whitelistSwitch"), kWhitelistSwitch },
        { QStringLiteral("emptyWhitelist"), kEmptyWhitelist },
        { QStringLiteral("anyDevice"), kAnyDevice },
        { QStringLiteral("emptyLevel"), kEmptyLevel },
        { QStringLiteral("noFilesTitle"), kNoFilesTitle },
        { QStringLiteral("noFilesMessage"), kNoFilesMessage },
        { QStringLiteral("integrityTitle"), QStringLiteral("Check integrity") },
        { QStringLiteral("integrityDescription"), kIntegrityDescription },
        { QStringLiteral("checkNow"), kCheckNow },
        { QStringLiteral("exportTitle"), QStringLiteral("Export and share") },
        { QStringLiteral("exportDescription"), kExportDescription },
        { QStringLiteral("exportButton"), kExportButton },
        { QStringLiteral("reportTitle"), QStringLiteral("Transfer report") },
        { QStringLiteral("reportDescription"), kReportDescription },
        { QStringLiteral("reportButton"), kReportButton },
        { QStringLiteral("showInFileManager"), kShowInFileManager },
        { QStringLiteral("deleteTitle"), QStringLiteral("Delete project") },
        { QStringLiteral("deleteButton"), kDeleteButton },
        { QStringLiteral("deleteTooltip"), kDeleteTooltip },
        { QStringLiteral("deleteLockedTooltip"), kDeleteLockedTooltip },
        { QStringLiteral("deleteLockedWarning"), kDeleteLockedWarning },
        { QStringLiteral("delete"), kDelete },
    };
}

void ProjectDetailModel::requestExit()
{
    // While locked, the screen goes home without asking even with edits; the next open replaces
    // the draft anyway.
    if (hasUnsavedEdits() && !locked()) {
        confirmingExit_ = true;
        emit changed();
        return;
    }
    manager_.setRoute(AppRoute::home());
}

bool ProjectDetailModel::canSave() const
{
    // Saving needs a template tree with no empty level and a name NewProjectForm accepts.
    return !editors_.hasEmptyLevel && NewProjectForm::isUsableName(draft_.name);
}

void ProjectDetailModel::save()
{
    // Save from the exit question closes that question whether or not the save goes ahead.
    confirmingExit_ = false;
    const std::optional<Project> current = saved();
    // A refused save still emits changed so the closed question is redrawn.
    if (saving_ || !current || !canSave()) {
        emit changed();
        return;
    }
    // Only the trimmed name is stored, and the draft holds it too, so the saved and draft names
    // compare equal afterwards.
    draft_.name = NewProjectForm::trimmedName(draft_.name);
    // The draft stays unsaved until the store has it.
    saving_ = true;
    emit changed();
    QPointer<ProjectDetailModel> self(this);
    // The destination is passed again only when it was picked with the panel on this screen;
    // otherwise the list is empty.
    const QStringList chosenAgain = destinationChosen_ ? QStringList { draft_.destinationPath } : QStringList {};
    // The id is captured from the saved project so the answer can tell whether its screen is still
    // shown.
    manager_.update(projectToSave(draft_, *current), [self, id = current->id](bool stored) {
        if (!self)
            return;
        // saving_ clears on either answer, but destinationChosen_ clears only on success, so a
        // failed save still counts the pick as unsaved.
        self->saving_ = false;
        if (stored)
            self->destinationChosen_ = false;
        // Leaves the screen it was saved from, not one opened since.
        if (stored && self->manager_.route() == AppRoute::project(id))
            self->manager_.setRoute(AppRoute::home());
        emit self->changed();
    }, chosenAgain);
}

void ProjectDetailModel::discard()
{
    // Discard keeps the saved copy and leaves; the editors are not rebuilt here because open
    // rebuilds them from the draft.
    confirmingExit_ = false;
    destinationChosen_ = false;
    if (const std::optional<Project> current = saved())
        draft_ = *current;
    manager_.setRoute(AppRoute::home());
    emit changed();
}

void ProjectDetailModel::closeSaveQuestion()
{
    // Calls with no question open emit nothing.
    if (!confirmingExit_)
        return;
    confirmingExit_ = false;
    emit changed();
}

void ProjectDetailModel::cancelEdits()
{
    destinationChosen_ = false;
    if (const std::optional<Project> current = saved())
        draft_ = *current;
    // hasEmptyLevel is written only by the tree's edited handler, so it is reset by hand along
    // with the draft.
    editors_.hasEmptyLevel = false;
    rebuildEditors();
    emit changed();
}

void ProjectDetailModel::chooseDestination()
{
    // The panel starts at the draft's folder; cancelling it leaves everything as it was.
    const std::optional<QString> folder = panels_.chooseFolder(draft_.destinationPath);
    if (!folder)
        return;
    draft_.destinationPath = *folder;
    destinationChosen_ = true;
    // The tree's root label and the destinations editor follow the new folder so both show it
    // before any save.
    editors_.tree.setRootName(NewProjectForm::rootName(draft_.destinationPath));
    editors_.destinations.setPrimaryDestination(draft_.destinationPath);
    emit changed();
}

void ProjectDetailModel::appendExclusion(const QString& extension)
{
    // A duplicate is ignored, so the list never holds an extension twice.
    if (draft_.excludedExtensions.contains(extension))
        return;
    draft_.excludedExtensions.append(extension);
    // The filter editor is rebuilt from the draft to show the new exclusion; this helper emits
    // nothing, so callers emit changed.
    editors_.filter.reset(draft_.includedKinds, draft_.includedExtensions, draft_.excludedExtensions);
}

void ProjectDetailModel::excludeExtension(const QString& extension)
{
    // Empty, already excluded or locked requests are dropped.
    if (extension.isEmpty() || draft_.excludedExtensions.contains(extension) || locked())
        return;
    const std::optional<Project> current = saved();
    // Without a saved project there is no import history to count, so the extension is excluded at
    // once.
    if (!current) {
        appendExclusion(extension);
        emit changed();
        return;
    }
    // The history is counted on the worker; the question or the exclusion follows its answer,
    // unless the screen moved on meanwhile.
    QPointer<ProjectDetailModel> self(this);
    manager_.countMatchingRecords(extension, *current, [self, id = current->id, extension](int count) {
        // The state is checked again on arrival: the model must still exist, show the same
        // project, not yet exclude the extension and not be locked.
        if (!self || self->draft_.id != id || self->draft_.excludedExtensions.contains(extension) || self->locked())
            return;
        // For example, three imported matches open the question with a count of 3, while zero
        // matches excludes silently with no question.
        if (count >= 1)
            self->pendingExclusion_ = PendingExclusion { extension, count };
        else
            self->appendExclusion(extension);
        emit self->changed();
    });
}

void ProjectDetailModel::excludeAndDelete()
{
    if (!pendingExclusion_)
        return;
    // The extension is copied first because reset destroys the pending entry that holds it.
    const QString extension = pendingExclusion_->extension;
    pendingExclusion_.reset();
    appendExclusion(extension);
    // The copies are about to go, so the exclusion is stored now: a later Discard must not let
    // the next card bring them back. It lands on the controller's write line.
    if (std::optional<Project> current = saved(); current && !current->excludedExtensions.contains(extension)) {
        current->excludedExtensions.append(extension);
        manager_.update(*current);
    }
    // The saved project is read again after the update, and deletion runs only when one exists.
    if (const std::optional<Project> current = saved()) {
        QPointer<ProjectDetailModel> self(this);
        const QString id = current->id;
        manager_.deleteImportedFilesInBackground(extension, *current, [self, id, extension](std::optional<int> removed) {
            // Refused: the error says why, and no count claims that nothing was there.
            if (!self || self->draft_.id != id || !removed)
                return;
            self->deletionResult_ = ProjectDetailPresenter::deletionResult(extension, *removed);
            emit self->changed();
        });
    }
    emit changed();
}

void ProjectDetailModel::excludeOnly()
{
    // Only the draft changes here; storing the exclusion waits for Save.
    if (!pendingExclusion_)
        return;
    const QString extension = pendingExclusion_->extension;
    pendingExclusion_.reset();
    appendExclusion(extension);
    emit changed();
}

void ProjectDetailModel::closeExclusionQuestion()
{
    if (!pendingExclusion_)
        return;
    pendingExclusion_.reset();
    emit changed();
}

// Disarming goes through the manager; the lock and its message follow through its signals.
void ProjectDetailModel::stopListening() { manager_.disarm(); }

void ProjectDetailModel::revealDestination()
{
    if (const std::optional<Project> current = saved())
        FileManagerReveal::show(current->destinationPath, this);
}

// The check runs on the draft, not on the saved project.
void ProjectDetailModel::startIntegrityCheck() { manager_.checkIntegrity(draft_); }
void ProjectDetailModel::cancelIntegrityCheck() { manager_.cancelIntegrityCheck(); }

void ProjectDetailModel::chooseExportPath(const QString& title, const QString& suggestedName, const QString& filter,
                                          const QString& suffix, const std::optional<QString>& lastExport,
                                          std::function<void(const QString& path)> then)
{
    // The panel opens where the last one of its kind was written (its name alone: nothing is looked at).
    const QString lastFolder = lastExport ? QFileInfo(*lastExport).path() : QString();
    // The panel gets one filter and opens in the last export's folder, or its default when there
    // was none.
    const std::optional<QString> chosen = panels_.saveFile(title, suggestedName, { filter }, kExportPrompt, lastFolder);
    if (!chosen)
        return;
    const QString path = withSuffix(*chosen, suffix);
    // When the suffix was already there, the panel's own overwrite question covered this exact
    // name, so the path goes straight on.
    if (path == *chosen) {
        then(path);
        return;
    }
    // The panel asked about the name it showed; a name changed since then is asked about again.
    // Whether it exists is looked at on a worker: the folder may be on a slow disk.
    runOffMainThread(workerPool(), this, [path] { return QFileInfo::exists(path); }, [this, path, then = std::move(then)](bool exists) {
        // Refusing to replace the existing file drops the export entirely.
        if (exists && !panels_.confirmOverwrite(path))
            return;
        then(path);
    });
}

void ProjectDetailModel::exportProject()
{
    // The draft is copied into the callback, so edits made while the panel is open do not change
    // what gets exported.
    chooseExportPath(kExportMessage, projectPanelName(draft_), QStringLiteral("Corvane project (*.corvaneproject)"), kProjectSuffix, exportedProject_,
                     [this, draft = draft_](const QString& path) {
                         manager_.exportProject(draft, path, exportLine(&ProjectDetailModel::exportedProject_, draft.id, path));
                     });
}

void ProjectDetailModel::exportReport()
{
    chooseExportPath(kReportMessage, reportPanelName(draft_), QStringLiteral("CSV (*.csv)"), kReportSuffix, exportedReport_,
                     [this, draft = draft_](const QString& path) {
                         manager_.exportImportReport(draft, path, exportLine(&ProjectDetailModel::exportedReport_, draft.id, path));
                     });
}

// A member pointer lets both export kinds share one callback: the chosen line is set to the path
// on success and cleared on failure.
std::function<void(bool)> ProjectDetailModel::exportLine(std::optional<QString> ProjectDetailModel::*line, const QString& id,
                                                         const QString& path)
{
    // The answer arrives from a worker: for this project's screen only, while it lives.
    QPointer<ProjectDetailModel> self(this);
    return [self, line, id, path](bool exported) {
        if (!self || self->draft_.id != id)
            return;
        // A failed export clears any earlier path, so the reveal button never points at a stale
        // file.
        self.data()->*line = exported ? std::optional<QString>(path) : std::nullopt;
        emit self->changed();
    };
}

void ProjectDetailModel::revealExportedProject()
{
    // Revealing is possible only after a successful export recorded a path.
    if (exportedProject_)
        FileManagerReveal::show(*exportedProject_, this);
}

void ProjectDetailModel::revealExportedReport()
{
    if (exportedReport_)
        FileManagerReveal::show(*exportedReport_, this);
}

void ProjectDetailModel::deleteProject()
{
    // Deletion acts on the saved project; an unsaved or unknown draft deletes nothing.
    if (const std::optional<Project> current = saved())
        manager_.deleteProject(*current);
}
