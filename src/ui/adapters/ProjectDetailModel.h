#pragma once

#include "ProjectEditors.h"

#include "DeviceListModel.h"
#include "FileKindFilterModel.h"
#include "SecondaryDestinationsModel.h"
#include "TemplateTreeModel.h"
#include "models/Project.h"

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class Panels;
class ProjectManager;

// A project's detail screen: the draft with its editors, the figures, the recent files, the tool
// cards and the two questions. `open` starts it afresh for a project; the draft follows the
// saved project's bookkeeping and keeps only the user's edits.
class ProjectDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the window")
    Q_PROPERTY(QString projectId READ projectId NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString accentHex READ accentHex WRITE setAccentHex NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QString destinationPath READ destinationPath NOTIFY changed)
    Q_PROPERTY(bool enforcesDeviceWhitelist READ enforcesDeviceWhitelist WRITE setEnforcesDeviceWhitelist NOTIFY changed)
    Q_PROPERTY(QVariantList allowedDevices READ allowedDevices NOTIFY changed)
    Q_PROPERTY(bool hasEmptyLevel READ hasEmptyLevel NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(QString lockMessage READ lockMessage NOTIFY changed)
    Q_PROPERTY(bool hasUnsavedEdits READ hasUnsavedEdits NOTIFY changed)
    Q_PROPERTY(bool showsSaveButtons READ showsSaveButtons NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool confirmingExit READ confirmingExit NOTIFY changed)
    Q_PROPERTY(QString saveQuestionTitle READ saveQuestionTitle NOTIFY changed)
    Q_PROPERTY(bool askingExclusion READ askingExclusion NOTIFY changed)
    Q_PROPERTY(QString exclusionDeleteText READ exclusionDeleteText NOTIFY changed)
    Q_PROPERTY(QString exclusionMessage READ exclusionMessage NOTIFY changed)
    Q_PROPERTY(QString deletionResult READ deletionResult NOTIFY changed)
    Q_PROPERTY(QVariantMap archived READ archived NOTIFY changed)
    Q_PROPERTY(QVariantMap imported READ imported NOTIFY changed)
    Q_PROPERTY(QVariantList recentFiles READ recentFiles NOTIFY changed)
    Q_PROPERTY(QVariantMap integrity READ integrity NOTIFY changed)
    Q_PROPERTY(QString exportedProject READ exportedProject NOTIFY changed)
    Q_PROPERTY(QString exportedReport READ exportedReport NOTIFY changed)
    Q_PROPERTY(QString deleteDescription READ deleteDescription NOTIFY changed)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY changed)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(FileKindFilterModel* filter READ filter CONSTANT)
    Q_PROPERTY(TemplateTreeModel* tree READ tree CONSTANT)
    Q_PROPERTY(SecondaryDestinationsModel* destinations READ destinations CONSTANT)
    Q_PROPERTY(DeviceListModel* devices READ devices CONSTANT)

public:
    ProjectDetailModel(ProjectManager& manager, Panels& panels, QObject* parent = nullptr);

    // A fresh screen for the project: draft copied, questions closed, the recent files loaded.
    Q_INVOKABLE void open(const QString& projectId);

    const Project& draft() const { return draft_; }
    std::optional<Project> saved() const;
    QString projectId() const { return draft_.id; }
    QString name() const { return draft_.name; }
    void setName(const QString& name);
    QString accentHex() const { return draft_.accentHex; }
    void setAccentHex(const QString& hex);
    QColor accent() const;
    QString destinationPath() const { return draft_.destinationPath; }
    // The saved destination, which the delete card and its question name.
    Q_INVOKABLE QString savedDestinationPath() const;
    bool enforcesDeviceWhitelist() const { return draft_.enforcesDeviceWhitelist; }
    void setEnforcesDeviceWhitelist(bool on);
    QVariantList allowedDevices() const;
    bool hasEmptyLevel() const { return editors_.hasEmptyLevel; }
    bool locked() const;
    QString lockMessage() const;
    bool hasUnsavedEdits() const;
    bool showsSaveButtons() const { return hasUnsavedEdits() && !locked(); }
    bool canSave() const;
    // Edits handed to the controller whose save has not landed yet.
    bool saving() const { return saving_; }
    bool confirmingExit() const { return confirmingExit_; }
    QString saveQuestionTitle() const;
    bool askingExclusion() const { return pendingExclusion_.has_value(); }
    QString exclusionDeleteText() const;
    QString exclusionMessage() const;
    QString deletionResult() const { return deletionResult_; }
    QVariantMap archived() const;
    QVariantMap imported() const;
    QVariantList recentFiles() const;
    QVariantMap integrity() const;
    QString exportedProject() const;
    QString exportedReport() const;
    QString deleteDescription() const;
    QString deleteTitle() const;
    QString deleteMessage() const;
    QVariantMap texts() const;
    FileKindFilterModel* filter() { return &editors_.filter; }
    TemplateTreeModel* tree() { return &editors_.tree; }
    SecondaryDestinationsModel* destinations() { return &editors_.destinations; }
    DeviceListModel* devices() { return &devices_; }

    // Back button and Escape: asks when there are edits and nothing is locked, else goes home.
    Q_INVOKABLE void requestExit();
    // Save: the edits go to the store, which may make them wait; once stored the screen goes
    // home, and on a failure it stays with the edits and the controller's error. Does nothing
    // while a save is in flight.
    Q_INVOKABLE void save();
    Q_INVOKABLE void discard();
    Q_INVOKABLE void closeSaveQuestion();
    // Header Cancel: the saved settings again, editors rebuilt.
    Q_INVOKABLE void cancelEdits();
    Q_INVOKABLE void chooseDestination();
    Q_INVOKABLE void excludeExtension(const QString& extension);
    // The extension question's answers.
    Q_INVOKABLE void excludeAndDelete();
    Q_INVOKABLE void excludeOnly();
    Q_INVOKABLE void closeExclusionQuestion();
    Q_INVOKABLE void stopListening();
    Q_INVOKABLE void revealDestination();
    Q_INVOKABLE void startIntegrityCheck();
    Q_INVOKABLE void cancelIntegrityCheck();
    Q_INVOKABLE void exportProject();
    Q_INVOKABLE void exportReport();
    Q_INVOKABLE void revealExportedProject();
    Q_INVOKABLE void revealExportedReport();
    Q_INVOKABLE void deleteProject();

signals:
    void changed();

private:
    void rebuildEditors();
    void refreshDevices();
    void appendExclusion(const QString& extension);
    // The save panel's path with the suffix, handed to `then` once chosen (and, when the suffix
    // changed the name to one that exists, once replacing it is confirmed).
    void chooseExportPath(const QString& title, const QString& suggestedName, const QString& filter, const QString& suffix,
                          const std::optional<QString>& lastExport, std::function<void(const QString& path)> then);

    ProjectManager& manager_;
    Panels& panels_;
    Project draft_;
    ProjectEditors editors_; // after draft_: it writes into it
    bool confirmingExit_ = false;
    bool saving_ = false;
    // The archive folder was chosen with the panel since the screen opened (the same one again
    // too): saved, it is taken on whatever disk holds it at the next import.
    bool destinationChosen_ = false;
    struct PendingExclusion {
        QString extension;
        int importedCount = 0;
    };
    std::optional<PendingExclusion> pendingExclusion_;
    QString deletionResult_;
    std::optional<QString> exportedProject_;
    std::optional<QString> exportedReport_;
    // Sets the line of an export (the path written, or none) once its answer has arrived.
    std::function<void(bool)> exportLine(std::optional<QString> ProjectDetailModel::*line, const QString& id, const QString& path);
    DeviceListModel devices_ { DeviceListPresenter::Role::allowed };
};
