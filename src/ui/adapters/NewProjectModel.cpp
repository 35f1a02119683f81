/*
 * Holds the new-project draft and the editors that write into it, and turns every edit into one
 * changed signal that the sheet binds to. replaceDraft rebuilds each editor from a whole project,
 * whether reset makes a fresh one or importFromFile reads one. create trims the name, marks the
 * draft as saving and hands it to the manager; the manager's callback clears saving and emits
 * created with the saved id.
 */
#include "NewProjectModel.h"

#include "utilities/UserText.h"
#include "Panels.h"
#include "models/AppConfig.h"
#include "services/exchange/ProjectTransfer.h"
#include "ui/presenters/ColorHex.h"
#include "ui/presenters/ImportSettingsLink.h"
#include "ui/presenters/NewProjectForm.h"
#include "viewmodels/ProjectManager.h"

#include <QPointer>

NewProjectModel::NewProjectModel(ProjectManager& manager, Panels& panels, QObject* parent)
    : QObject(parent)
    , manager_(manager)
    , panels_(panels)
    , editors_(panels, draft_)
{
    // Edits in the filter, tree or destinations editors surface as this model's changed, so every
    // bound property is read again.
    connect(&editors_, &ProjectEditors::edited, this, &NewProjectModel::changed);
    reset();
}

void NewProjectModel::reset()
{
    importOutcome_.clear();
    replaceDraft(Project::makeNew(QString(), AppConfig::lastDestination(), QString()));
}

void NewProjectModel::replaceDraft(const Project& project)
{
    draft_ = project;
    // A flag left from the old levels would keep the warning up and Create disabled.
    editors_.hasEmptyLevel = false;
    editors_.filter.reset(draft_.includedKinds, draft_.includedExtensions, draft_.excludedExtensions);
    editors_.tree.reset(draft_.pathTemplate);
    // Names the tree's root after the destination folder; chooseDestination does this again
    // whenever the destination changes.
    editors_.tree.setRootName(NewProjectForm::rootName(draft_.destinationPath));
    editors_.destinations.reset(draft_.secondaryDestinationPaths, draft_.destinationPath);
    emit changed();
}

void NewProjectModel::setName(const QString& typed)
{
    const QString name = UserText::singleLine(typed);
    if (draft_.name == name)
        return;
    draft_.name = name;
    emit changed();
}

void NewProjectModel::setAccentHex(const QString& hex)
{
    if (draft_.accentHex == hex)
        return;
    draft_.accentHex = hex;
    emit changed();
}

QColor NewProjectModel::accent() const
{
    // An empty hex falls back to FF4FA3 for display only; the draft keeps its empty value.
    return ColorHex::color(draft_.accentHex.isEmpty() ? QStringLiteral("FF4FA3") : draft_.accentHex);
}

QString NewProjectModel::destinationText() const { return NewProjectForm::destinationText(draft_.destinationPath); }

bool NewProjectModel::canSave() const
{
    return NewProjectForm::canSave(draft_.name, draft_.destinationPath, editors_.hasEmptyLevel);
}

QVariantMap NewProjectModel::texts() const
{
    return {
        { QStringLiteral("nameLabel"), NewProjectForm::nameLabel() },
        { QStringLiteral("namePlaceholder"), NewProjectForm::namePlaceholder() },
        { QStringLiteral("destinationLabel"), NewProjectForm::destinationLabel() },
        { QStringLiteral("choose"), NewProjectForm::chooseTitle() },
        { QStringLiteral("fileTypesLabel"), NewProjectForm::fileTypesLabel() },
        { QStringLiteral("structureLabel"), NewProjectForm::structureLabel() },
        { QStringLiteral("emptyLevelWarning"), NewProjectForm::emptyLevelWarning() },
        { QStringLiteral("cancel"), NewProjectForm::cancelTitle() },
        { QStringLiteral("create"), NewProjectForm::createTitle() },
        { QStringLiteral("importLink"), ImportSettingsLink::kLinkText },
    };
}

void NewProjectModel::chooseDestination()
{
    const std::optional<QString> chosen = panels_.chooseFolder(draft_.destinationPath);
    if (!chosen)
        return;
    draft_.destinationPath = *chosen;
    editors_.tree.setRootName(NewProjectForm::rootName(draft_.destinationPath));
    editors_.destinations.setPrimaryDestination(draft_.destinationPath);
    emit changed();
}

void NewProjectModel::create()
{
    if (saving_ || !canSave())
        return;
    // The trimmed name goes into the draft itself, so both the saved project and a draft left
    // after a failed save carry it.
    draft_.name = NewProjectForm::trimmedName(draft_.name);
    saving_ = true;
    emit changed();
    // The callback may run after this model is destroyed; the QPointer makes that case return
    // early instead of using a dangling this.
    QPointer<NewProjectModel> self(this);
    manager_.create(draft_, [self](const std::optional<Project>& saved) {
        if (!self)
            return;
        // Cleared on failure too, so Create works again with the draft left as typed.
        self->saving_ = false;
        emit self->changed();
        if (saved)
            emit self->created(saved->id);
    });
}

void NewProjectModel::importFromFile()
{
    const std::optional<QString> path = panels_.openFile(ImportSettingsLink::kPanelTitle, ImportSettingsLink::panelFilters(), {});
    if (!path)
        return;
    try {
        // Checks the size before reading: an oversized file is refused unread.
        const Project project = ProjectTransfer::projectFromFile(*path);
        // Set before replaceDraft, whose changed signal then carries the new outcome; on failure
        // the draft is untouched and changed is emitted here instead.
        importOutcome_ = ImportSettingsLink::loadedText(*path);
        replaceDraft(project);
    } catch (const ProjectTransfer::TransferError& error) {
        importOutcome_ = error.errorDescription();
        emit changed();
    }
}
