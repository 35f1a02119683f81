#pragma once

#include "ProjectEditors.h"

#include "FileKindFilterModel.h"
#include "SecondaryDestinationsModel.h"
#include "TemplateTreeModel.h"
#include "models/Project.h"

#include <QColor>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class Panels;
class ProjectManager;

// The new-project sheet's draft and its editors. `reset` starts a fresh draft for every
// presentation; `create` hands it to the controller, and `created` says when the sheet may close.
class NewProjectModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the window")
    Q_PROPERTY(QString draftId READ draftId NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString accentHex READ accentHex WRITE setAccentHex NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QString destinationPath READ destinationPath NOTIFY changed)
    Q_PROPERTY(QString destinationText READ destinationText NOTIFY changed)
    Q_PROPERTY(bool hasDestination READ hasDestination NOTIFY changed)
    Q_PROPERTY(bool hasEmptyLevel READ hasEmptyLevel NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QString importOutcome READ importOutcome NOTIFY changed)
    Q_PROPERTY(FileKindFilterModel* filter READ filter CONSTANT)
    Q_PROPERTY(TemplateTreeModel* tree READ tree CONSTANT)
    Q_PROPERTY(SecondaryDestinationsModel* destinations READ destinations CONSTANT)

public:
    NewProjectModel(ProjectManager& manager, Panels& panels, QObject* parent = nullptr);

    // A fresh draft: new id, a palette colour drawn anew, the last created project's destination,
    // the media kinds; the editors are rebuilt from it.
    Q_INVOKABLE void reset();
    // Replaces the whole draft (a project read from a file); the editors are rebuilt.
    void replaceDraft(const Project& project);

    const Project& draft() const { return draft_; }
    QString draftId() const { return draft_.id; }
    QString name() const { return draft_.name; }
    void setName(const QString& name);
    QString accentHex() const { return draft_.accentHex; }
    void setAccentHex(const QString& hex);
    QColor accent() const;
    QString destinationPath() const { return draft_.destinationPath; }
    QString destinationText() const;
    bool hasDestination() const { return !draft_.destinationPath.isEmpty(); }
    bool hasEmptyLevel() const { return editors_.hasEmptyLevel; }
    bool canSave() const;
    // A draft handed to the controller whose save has not landed yet.
    bool saving() const { return saving_; }
    QVariantMap texts() const;
    FileKindFilterModel* filter() { return &editors_.filter; }
    TemplateTreeModel* tree() { return &editors_.tree; }
    SecondaryDestinationsModel* destinations() { return &editors_.destinations; }

    // Runs the folder chooser; a chosen folder becomes the destination.
    Q_INVOKABLE void chooseDestination();
    // Creates the project from the draft; the store may make it wait. `created` follows once it
    // was saved: only then may the sheet close; otherwise the draft stays as typed and the
    // controller's error explains. Does nothing while a save is in flight (a second click).
    Q_INVOKABLE void create();
    // The import-settings link: a project read from the chosen exchange file replaces the whole
    // draft; a failure only sets the line under the link and keeps the draft.
    Q_INVOKABLE void importFromFile();
    // The line under the link: the file loaded or why none was; empty for a fresh draft.
    QString importOutcome() const { return importOutcome_; }

signals:
    void changed();
    void created(const QString& projectId);

private:
    ProjectManager& manager_;
    Panels& panels_;
    Project draft_;
    ProjectEditors editors_; // after draft_: it writes into it
    QString importOutcome_;
    bool saving_ = false;
};
