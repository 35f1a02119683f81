#pragma once

#include "DuplicateSheetModel.h"
#include "ImportInputSheetModel.h"
#include "ModalShield.h"
#include "NewProjectModel.h"
#include "ProjectDetailModel.h"
#include "Panels.h"
#include "SettingsModel.h"
#include "StatusAreaModel.h"
#include "TileListModel.h"
#include "TokenCorrectionsModel.h"
#include "WelcomeTourModel.h"

#include "ui/presenters/RootViewPresenter.h"

#include <QColor>
#include <QObject>
#include <functional>
#include <memory>
#include <QtQml/qqmlregistration.h>

class ProjectManager;

// The main window's state for QML: the routed screen, the tint and the liquid, the three flags
// of the window (settings, new project, tour), the open questions with their ids, the error
// alert and the menu commands.
class RootViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window")
    Q_PROPERTY(QString screen READ screen NOTIFY changed)
    Q_PROPERTY(QString routedProjectId READ routedProjectId NOTIFY changed)
    Q_PROPERTY(QString routedTransitionId READ routedTransitionId NOTIFY changed)
    Q_PROPERTY(bool showingSettings READ showingSettings WRITE setShowingSettings NOTIFY changed)
    Q_PROPERTY(bool showingNewProject READ showingNewProject WRITE setShowingNewProject NOTIFY changed)
    Q_PROPERTY(bool showingWelcome READ showingWelcome NOTIFY changed)
    Q_PROPERTY(QColor windowTint READ windowTint NOTIFY changed)
    Q_PROPERTY(double liquidFraction READ liquidFraction NOTIFY changed)
    Q_PROPERTY(bool liquidFlowing READ liquidFlowing NOTIFY changed)
    Q_PROPERTY(QColor liquidTint READ liquidTint NOTIFY changed)
    Q_PROPERTY(bool hasLiquidTint READ hasLiquidTint NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString inputRequestId READ inputRequestId NOTIFY changed)
    Q_PROPERTY(QString duplicateRequestId READ duplicateRequestId NOTIFY changed)
    // The import question on screen: "input", "duplicate" or ""; the other one waits.
    Q_PROPERTY(QString presentedQuestion READ presentedQuestion NOTIFY changed)
    Q_PROPERTY(bool updatesAvailable READ updatesAvailable NOTIFY changed)
    Q_PROPERTY(QString alertTitle READ alertTitle CONSTANT)
    Q_PROPERTY(QString alertButton READ alertButton CONSTANT)
    Q_PROPERTY(QVariantMap commands READ commands CONSTANT)
    Q_PROPERTY(TileListModel* tiles READ tiles CONSTANT)
    Q_PROPERTY(WelcomeTourModel* tour READ tour CONSTANT)
    Q_PROPERTY(StatusAreaModel* status READ status CONSTANT)
    Q_PROPERTY(NewProjectModel* newProjectDraft READ newProjectDraft CONSTANT)
    Q_PROPERTY(ImportInputSheetModel* inputSheet READ inputSheet CONSTANT)
    Q_PROPERTY(DuplicateSheetModel* duplicateSheet READ duplicateSheet CONSTANT)
    Q_PROPERTY(TokenCorrectionsModel* corrections READ corrections CONSTANT)
    Q_PROPERTY(ProjectDetailModel* detail READ detail CONSTANT)
    Q_PROPERTY(SettingsModel* settings READ settings CONSTANT)
    Q_PROPERTY(ModalShield* modal READ modal CONSTANT)

public:
    // The tour flag is read once, here.
    explicit RootViewModel(ProjectManager& manager, QObject* parent = nullptr);
    // With the given file panels in place of the window's own.
    RootViewModel(ProjectManager& manager, Panels& panels, QObject* parent = nullptr);

    QString screen() const;
    QString routedProjectId() const;
    QString routedTransitionId() const;
    bool showingSettings() const { return showingSettings_; }
    void setShowingSettings(bool showing);
    bool showingNewProject() const { return showingNewProject_; }
    void setShowingNewProject(bool showing);
    bool showingWelcome() const { return showingWelcome_; }
    QColor windowTint() const;
    double liquidFraction() const;
    bool liquidFlowing() const;
    QColor liquidTint() const;
    bool hasLiquidTint() const;
    bool hasError() const;
    QString errorText() const;
    QString inputRequestId() const;
    QString duplicateRequestId() const;
    QString presentedQuestion() const;
    bool updatesAvailable() const { return static_cast<bool>(checkForUpdatesAction); }
    QString alertTitle() const;
    QString alertButton() const;
    QVariantMap commands() const;
    TileListModel* tiles() { return &tiles_; }
    WelcomeTourModel* tour() { return &tour_; }
    StatusAreaModel* status() { return &status_; }
    NewProjectModel* newProjectDraft() { return &newProject_; }
    ImportInputSheetModel* inputSheet() { return &inputSheet_; }
    DuplicateSheetModel* duplicateSheet() { return &duplicateSheet_; }
    TokenCorrectionsModel* corrections() { return &corrections_; }
    ProjectDetailModel* detail() { return &detail_; }
    SettingsModel* settings() { return &settings_; }
    ModalShield* modal() { return &modal_; }

    Q_INVOKABLE void goHome();
    // The alert closed, by its button or otherwise.
    Q_INVOKABLE void dismissError();
    // The input sheet closed without an answer: the question of that id is cancelled.
    Q_INVOKABLE void inputSheetDismissed(const QString& requestId);
    // The already-imported sheet closed without a choice: that question is answered "skip".
    Q_INVOKABLE void duplicateSheetDismissed(const QString& requestId);

    // Menu commands.
    Q_INVOKABLE void newProject();
    // Create on the new-project sheet: the sheet closes only when the project was saved.
    Q_INVOKABLE void createNewProject();
    Q_INVOKABLE void refreshDevices();
    Q_INVOKABLE void checkForUpdates();

    // Set by the application shell when an update feed is configured.
    std::function<void()> checkForUpdatesAction;

signals:
    void changed();

private:
    RootViewModel(ProjectManager& manager, std::unique_ptr<Panels> ownPanels, Panels* panels, QObject* parent);
    void onControllerChanged();
    void followQuestions();

    ProjectManager& manager_;
    std::unique_ptr<Panels> ownPanels_;
    Panels& panels_;
    // The screens' file panels go through it, so that they count as open modal things.
    ModalShield modal_ { panels_ };
    NewProjectModel newProject_;
    TileListModel tiles_;
    WelcomeTourModel tour_;
    StatusAreaModel status_;
    bool showingSettings_ = false;
    bool showingNewProject_ = false;
    bool showingWelcome_ = false;
    bool routeFixPending_ = false;
    RootViewPresenter::Question question_ = RootViewPresenter::Question::none;
    ImportInputSheetModel inputSheet_ { manager_ };
    DuplicateSheetModel duplicateSheet_ { manager_ };
    TokenCorrectionsModel corrections_ { manager_ };
    ProjectDetailModel detail_ { manager_, modal_ };
    SettingsModel settings_ { manager_ };
};
