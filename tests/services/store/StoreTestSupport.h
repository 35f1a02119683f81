#pragma once

#include "support/TempDir.h"

#include "models/FileRecord.h"
#include "models/Project.h"
#include "services/store/ConnectionPool.h"
#include "services/store/DatabaseService.h"
#include "services/store/Migrations.h"
#include "services/store/SqliteConnection.h"

#include <QProcess>
#include <QTimeZone>
#include <QUuid>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

// Runs the sqlite3 command line on a file; its standard output, trimmed.
inline QString sqliteCli(const QString& file, const QString& sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), { file, sql });
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline bool sqliteCliAvailable()
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), { QStringLiteral("-version") });
    return process.waitForFinished(5000) && process.exitCode() == 0;
}

inline Project sampleProject(const QString& name = QStringLiteral("Wedding"))
{
    Project p = Project::makeNew(name, QStringLiteral("/data/Archive"), QStringLiteral("{YYYY}-{MM}/{CAMERA_MODEL}"));
    return p;
}

inline FileRecord sampleRecord(const QString& projectId, const QString& name, TransferStatus status = TransferStatus::completed,
                               const QDateTime& createdAt = QDateTime::currentDateTimeUtc())
{
    FileRecord r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    r.projectId = projectId;
    r.sourcePath = QStringLiteral("/media/card/DCIM/") + name;
    r.fileName = name;
    r.fileSize = 2048;
    r.kind = FileKind::photo;
    r.dedupKey = FileRecord::makeDedupKey(name, r.fileSize, std::nullopt, QStringLiteral("EOS R5"));
    r.status = status;
    r.createdAt = createdAt;
    if (status == TransferStatus::completed) {
        r.destinationPath = QStringLiteral("/data/Archive/") + name;
        r.checksum = QString(64, u'a');
        r.checksumAlgorithm = QStringLiteral("sha256");
        r.copiedAt = createdAt;
    }
    return r;
}

// A file as the version before the migration `identifier` left it: every other migration run,
// then `fill` writes what that version would have written.
inline void migrateAllBut(const QString& file, const QString& identifier, const std::function<void(SqliteConnection&)>& fill)
{
    std::vector<Migration> before;
    for (const Migration& migration : Migrations::registered()) {
        if (migration.identifier != identifier)
            before.push_back(migration);
    }
    ASSERT_EQ(before.size() + 1, Migrations::registered().size());
    ConnectionPool pool(file);
    Migrations::run(pool, before);
    pool.write(fill);
}

// Inserts the project's row as a file of an earlier version holds it.
inline void insertProjectRow(SqliteConnection& db, const Project& project)
{
    db.run(QStringLiteral("INSERT INTO project (id, name, destinationPath, pathTemplate, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?)"),
           { project.id, project.name, project.destinationPath, project.pathTemplate, sqlDate(project.createdAt), sqlDate(project.createdAt) });
}

// Where the project's completed records of the shot say its copies are, in key order.
inline QStringList importedPaths(DatabaseService& store, const QString& projectId, const QString& dedupKey)
{
    QStringList paths;
    for (const DatabaseService::ImportedCopy& copy : store.importedCopies(projectId, dedupKey))
        paths << copy.path;
    return paths;
}
