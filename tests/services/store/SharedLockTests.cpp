// The store's locks tell other processes that this one still uses the database. They must hold
// whatever else in the process opens and closes the database's files.

#include "StoreTestSupport.h"

#include "services/store/DatabaseService.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

QStringList projectNames(const QString& file)
{
    return sqliteCli(file, QStringLiteral("SELECT name FROM project ORDER BY name;")).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(StoreLocks, HoldWhileAnotherPartOfTheProcessReadsTheFiles)
{
    if (!sqliteCliAvailable())
        GTEST_SKIP() << "the sqlite3 command line is not installed";
    const TempDir dir;
    const QString file = dir.filePath(QStringLiteral("corvane.sqlite"));
    auto store = std::make_unique<DatabaseService>(file);
    store->save(sampleProject(QStringLiteral("Before")));

    // A type sniffer, a copy or a checksum of the folder: each opens and closes a file.
    for (const char* suffix : { "", "-wal", "-shm" }) {
        QFile other(file + QLatin1String(suffix));
        ASSERT_TRUE(other.open(QIODevice::ReadOnly)) << suffix;
        other.read(64);
        other.close();
    }

    // A second process writes and reads, then leaves: it must not take itself for the last.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("CREATE TABLE visitor(x); INSERT INTO visitor VALUES (7); SELECT x FROM visitor;")),
              QStringLiteral("7"));
    EXPECT_TRUE(QFile::exists(file + QStringLiteral("-wal"))) << "the other process removed the log this one writes into";

    store->save(sampleProject(QStringLiteral("After")));
    EXPECT_EQ(store->fetchProjects().size(), 2);
    store.reset();

    EXPECT_EQ(projectNames(file), QStringList({ QStringLiteral("After"), QStringLiteral("Before") }));
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT x FROM visitor;")), QStringLiteral("7"));
}

// Two connections of the process take turns with the write lock, and another process still
// waits for it and gets it once they let go.
TEST(StoreLocks, ConnectionsOfTheProcessShareTheirLocks)
{
    if (!sqliteCliAvailable())
        GTEST_SKIP() << "the sqlite3 command line is not installed";
    const TempDir dir;
    const QString file = dir.filePath(QStringLiteral("corvane.sqlite"));
    DatabaseService first(file);
    DatabaseService second(file);
    for (int i = 0; i < 5; ++i) {
        first.save(sampleProject(QStringLiteral("First %1").arg(i)));
        second.save(sampleProject(QStringLiteral("Second %1").arg(i)));
        EXPECT_EQ(first.fetchProjects().size(), 2 * (i + 1));
    }

    sqlite3* held = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &held), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(held, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Another process cannot write while this one holds the write lock.
    QProcess blocked;
    blocked.start(QStringLiteral("sqlite3"), { file, QStringLiteral("INSERT INTO project(id) VALUES ('x');") });
    ASSERT_TRUE(blocked.waitForFinished(10000));
    EXPECT_NE(blocked.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(blocked.readAllStandardError()).contains(QStringLiteral("locked")));
    sqlite3_exec(held, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(held);

    EXPECT_EQ(sqliteCli(file, QStringLiteral("PRAGMA busy_timeout=5000; CREATE TABLE visitor(x); SELECT count(*) FROM project;")),
              QStringLiteral("5000\n10"));
}
