#pragma once

#include "support/TempDir.h"

#include "models/FileRecord.h"
#include "models/Project.h"

#include <QProcess>
#include <QTimeZone>
#include <QUuid>
#include <QString>
#include <QStringList>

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
