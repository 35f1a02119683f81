#pragma once

// Reads what a run of the program left behind: its history rows and the files of a folder; holds
// a card file so that a run waits in the middle of its import.

#include "support/HeldFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <csignal>
#include <fcntl.h>
#include <sqlite3.h>
#include <gtest/gtest.h>
#include <unistd.h>

struct Row {
    QString destinationPath;
    QString checksum;
    QString status;
    QString errorMessage;
};

// Read straight from the file, not through the program's own store.
inline QList<Row> fileRecords(const QString& database)
{
    QList<Row> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT destinationPath, checksum, status, errorMessage FROM fileRecord ORDER BY destinationPath", -1, &statement,
                           nullptr) == SQLITE_OK) {
        auto text = [&](int column) {
            const unsigned char* value = sqlite3_column_text(statement, column);
            return value ? QString::fromUtf8(reinterpret_cast<const char*>(value)) : QString();
        };
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.append({ text(0), text(1), text(2), text(3) });
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

inline QStringList projectDestinations(const QString& database, const QString& name)
{
    QStringList found;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT destinationPath FROM project WHERE name = ?", -1, &statement, nullptr) == SQLITE_OK) {
            const QByteArray bytes = name.toUtf8();
            sqlite3_bind_text(statement, 1, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(statement) == SQLITE_ROW)
                found << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return found;
}

// How a run of the program ended: its exit status (-1 when it did not end normally, or did not
// end in time and was killed) and what it wrote.
struct RunOutcome {
    int status = -1;
    QString out;
    QString err;

    QStringList lines() const
    {
        QStringList list = out.split(u'\n');
        if (!list.isEmpty() && list.last().isEmpty())
            list.removeLast();
        return list;
    }
};

inline RunOutcome waitForRun(QProcess& process, int milliseconds = 120000)
{
    RunOutcome outcome;
    if (!process.waitForFinished(milliseconds)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "corvane did not end";
        return outcome;
    }
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

// The program's environment in a home of its own: database, settings and data under `home`.
inline QProcessEnvironment corvaneEnvironment(const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("CORVANE_DEMO"));
    environment.insert(QStringLiteral("CORVANE_DB"), home + QStringLiteral("/data/corvane.sqlite"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/share"));
    return environment;
}

// Output of a short helper command, or nothing when it failed.
inline QString outputOf(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline int exitCodeOf(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The first of `tools` that is not installed; empty when all are.
inline QString missingTool(const QStringList& tools)
{
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool;
    }
    return {};
}

inline QStringList filesUnder(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}
