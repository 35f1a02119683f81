#pragma once

#include "models/FileRecord.h"
#include "models/Project.h"
#include "services/store/DatabaseService.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The project tools of the detail screen other than the re-check: the CSV import report, the
// exchange file, and removing imported files of one extension. They take everything they use
// as arguments and return what went wrong; the controller publishes it.
namespace ArchiveTools {

// What the controller reports: its context, ": " and the description.
struct Failure {
    QString context;
    QString description;

    QString message() const { return context + QStringLiteral(": ") + description; }
    bool operator==(const Failure&) const = default;
};

// Reads the project's completed records and writes their report over the chosen file
// atomically; logs and sends "Project.reportExported" on success.
std::optional<Failure> exportImportReport(DatabaseService& database, const Project& project, const QString& path);
// The same with records already read.
std::optional<Failure> writeImportReport(const Project& project, const QList<FileRecord>& records, const QString& path);

// Writes the project's exchange file over the chosen file atomically; logs and sends
// "Project.exported" on success.
std::optional<Failure> exportProject(const Project& project, const QString& path,
                                     const QDateTime& exportedAt = QDateTime::currentDateTimeUtc());

// The records whose file name ends in "." and the extension, compared without case, in order.
QList<FileRecord> recordsWithExtension(const QList<FileRecord>& records, const QString& extension);
// The project's completed records with that extension; empty when the store fails.
QList<FileRecord> matchingCompletedRecords(DatabaseService& database, const QString& extension, const Project& project);

struct FileRemoval {
    // Records whose primary copy is gone now (or never was there), in order: the caller deletes
    // them from the history.
    QStringList removedRecordIds;
    // Files left in place, one failure each; their records stay.
    QList<Failure> failures;
    // Why nothing was touched at all (an empty extension, or an import holds the project).
    std::optional<Failure> refusal;
};

// Removes the primary copies of the given records that carry the extension. Only regular files
// inside the project's destination folder go; no link is followed on the way and no folder is
// ever removed. Copies in additional destinations stay.
// `projectLocked`: an import of this window holds the project; `busyElsewhere`: why the project
// could not be held against other processes.
FileRemoval removeImportedFiles(const QList<FileRecord>& records, const QString& extension, const Project& project,
                                bool projectLocked, const std::optional<QString>& busyElsewhere = std::nullopt);

} // namespace ArchiveTools
