#pragma once

#include "models/Device.h"
#include "models/Project.h"
#include "services/planning/PathTemplateInput.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

// The open question for a card's path-template values.
struct PendingImportInput {
    QUuid id;
    Device device;
    Project project;
    QList<PathTemplateInput> requests;
    bool operator==(const PendingImportInput&) const = default;
};

// The open question about a file that another project archived already.
struct PendingDuplicateElsewhere {
    QUuid id;
    Device device;
    Project project;
    QString fileName;
    QString elsewhereProjectName;
    bool operator==(const PendingDuplicateElsewhere&) const = default;
};

enum class DuplicateDecision { cancel, skip, importAnyway };

// What the history says of the card's files in other projects, read once before the per-file loop.
struct DedupSources {
    QHash<QString, QString> completedElsewhere;       // file-and-size key → other project's name
};
