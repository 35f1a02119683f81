#pragma once

#include "models/Device.h"
#include "models/Project.h"
#include "services/planning/PathTemplateInput.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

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

// A copy another project recorded of a file of the card's name and size.
struct OtherProjectCopy {
    QString projectId;
    QString path;
};

// Another project's archive folder, as the history knows it.
struct OtherArchive {
    QString projectName;
    QString folder;
    // The filesystem its first verified copy was on (VolumeInfo::filesystemIdentity), if recorded.
    std::optional<QString> filesystem;
};

// What the history says of the card's files in other projects, read once before the per-file
// loop: which copies to compare, never whether a file is there.
struct DedupSources {
    QHash<QString, QList<OtherProjectCopy>> completedElsewhere; // file-and-size key → other projects' copies
    QHash<QString, OtherArchive> otherArchives;              // project id → its archive
};
