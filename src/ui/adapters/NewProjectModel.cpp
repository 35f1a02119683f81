#include "NewProjectModel.h"

#include "Panels.h"
#include "models/AppConfig.h"
#include "services/exchange/ProjectTransfer.h"
#include "ui/presenters/ColorHex.h"
#include "ui/presenters/ImportSettingsLink.h"
#include "ui/presenters/NewProjectForm.h"
#include "viewmodels/ProjectManager.h"

NewProjectModel::NewProjectModel(ProjectManager& manager, Panels& panels, QObject* parent)
    : QObject(parent)
    , manager_(manager)
    , panels_(panels)
    , destinations_(panels)
{
    connect(&filter_, &FileKindFilterModel::edited, this, [this] {
        draft_.includedKinds = filter_.kinds();
        draft_.includedExtensions = filter_.extraExtensions();
        draft_.excludedExtensions = filter_.excludedExtensions();
        emit changed();
    });
    connect(&tree_, &TemplateTreeModel::edited, this, [this] {
        draft_.pathTemplate = tree_.pathTemplate();
        hasEmptyLevel_ = tree_.hasEmptyLevel();
        emit changed();
    });
    connect(&destinations_, &SecondaryDestinationsModel::edited, this, [this] {
        draft_.secondaryDestinationPaths = destinations_.paths();
        emit changed();
    });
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
    hasEmptyLevel_ = false;
    filter_.reset(draft_.includedKinds, draft_.includedExtensions, draft_.excludedExtensions);
    tree_.reset(draft_.pathTemplate);
    tree_.setRootName(NewProjectForm::rootName(draft_.destinationPath));
    destinations_.reset(draft_.secondaryDestinationPaths, draft_.destinationPath);
    emit changed();
}

void NewProjectModel::setName(const QString& name)
{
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
    return ColorHex::color(draft_.accentHex.isEmpty() ? QStringLiteral("FF4FA3") : draft_.accentHex);
}

QString NewProjectModel::destinationText() const { return NewProjectForm::destinationText(draft_.destinationPath); }

bool NewProjectModel::canSave() const
{
    return NewProjectForm::canSave(draft_.name, draft_.destinationPath, hasEmptyLevel_);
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
    const std::optional<QString> chosen = panels_.chooseFolder();
    if (!chosen)
        return;
    draft_.destinationPath = *chosen;
    tree_.setRootName(NewProjectForm::rootName(draft_.destinationPath));
    destinations_.setPrimaryDestination(draft_.destinationPath);
    emit changed();
}

bool NewProjectModel::create()
{
    if (!canSave())
        return false;
    draft_.name = NewProjectForm::trimmedName(draft_.name);
    emit changed();
    const std::optional<Project> saved = manager_.create(draft_);
    if (!saved)
        return false;
    emit created(saved->id);
    return true;
}

void NewProjectModel::importFromFile()
{
    const std::optional<QString> path = panels_.openFile(ImportSettingsLink::kPanelTitle, ImportSettingsLink::panelFilters());
    if (!path)
        return;
    try {
        // Checks the size before reading: an oversized file is refused unread.
        const Project project = ProjectTransfer::projectFromFile(*path);
        importOutcome_ = ImportSettingsLink::loadedText(*path);
        replaceDraft(project);
    } catch (const ProjectTransfer::TransferError& error) {
        importOutcome_ = error.errorDescription();
        emit changed();
    }
}
