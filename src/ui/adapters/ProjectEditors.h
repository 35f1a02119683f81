#pragma once

#include "FileKindFilterModel.h"
#include "SecondaryDestinationsModel.h"
#include "TemplateTreeModel.h"

#include "models/Project.h"

#include <QObject>

class Panels;

// The editors a project's settings share on the new-project sheet and the detail screen (file
// types, folder structure, additional destinations); each edit is written into the draft.
class ProjectEditors : public QObject {
    Q_OBJECT
public:
    ProjectEditors(Panels& panels, Project& draft, QObject* parent = nullptr);

    FileKindFilterModel filter;
    TemplateTreeModel tree;
    SecondaryDestinationsModel destinations;
    bool hasEmptyLevel = false;

signals:
    void edited();

private:
    Project& draft_;
};
