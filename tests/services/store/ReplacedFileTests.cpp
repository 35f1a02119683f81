// A history file renamed over the open one (a backup restored while an import runs) is never
// written into: not by this run, whose log stays with the file it opened, nor by the next one,
// which must not find that log beside the file that replaced it.

#include "StoreTestSupport.h"

#include <QFile>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QList<FileRecord> records(const QString& projectId, const QString& prefix, int count)
{
    QList<FileRecord> list;
    for (int i = 0; i < count; ++i)
        list << sampleRecord(projectId, QStringLiteral("%1_%2.CR3").arg(prefix).arg(i));
    return list;
}

ino_t inodeAt(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Another process that keeps the file open, with a read done, until its input closes.
class OtherReader {
public:
    explicit OtherReader(const QString& file)
    {
        process_.start(QStringLiteral("sqlite3"), { file });
        process_.write("SELECT count(*) FROM fileRecord;\n");
        ready_ = process_.waitForReadyRead(10000);
    }
    ~OtherReader()
    {
        process_.closeWriteChannel();
        process_.waitForFinished(10000);
    }
    bool ready() const { return ready_; }

private:
    QProcess process_;
    bool ready_ = false;
};

// A store with a project of 20 records, and a backup of it made by another process.
struct BackedUpHistory {
    const TempDir dir;
    const QString file = dir.filePath(QStringLiteral("corvane.sqlite"));
    const QString backup = dir.filePath(QStringLiteral("backup.sqlite"));
    std::unique_ptr<DatabaseService> store = std::make_unique<DatabaseService>(file);
    const Project project = store->save(sampleProject());

    BackedUpHistory() { store->upsert(records(project.id, QStringLiteral("BACKED"), 20)); }
    bool backUp() const
    {
        return sqliteCli(file, QStringLiteral(".backup '%1'").arg(backup)).isEmpty() && QFile::exists(backup);
    }
    // Renamed over the file by another process.
    bool restore() const { return QProcess::execute(QStringLiteral("mv"), { backup, file }) == 0; }
};

void expectReplaced(const std::function<void()>& work)
{
    try {
        work();
        ADD_FAILURE() << "the store went on with a file no longer at its path";
    } catch (const StoreError& error) {
        EXPECT_TRUE(error.description().contains(QStringLiteral("was removed or replaced while it was open"))) << error.description().toStdString();
    }
}

// How the store, kept open as the window keeps it, comes to see that its file was replaced.
struct Restore {
    const char* name;
    // Whether the store reads before the backup replaces its file (its readers are open then).
    bool readBefore;
    std::function<void(DatabaseService&, const Project&)> notice;
};

void PrintTo(const Restore& restore, std::ostream* out)
{
    *out << restore.name;
}

class ReplacedHistory : public ::testing::TestWithParam<Restore> {};

// Whatever is asked of a store whose file was replaced fails with the same message.
void expectEveryCallRefused(DatabaseService& store, const Project& project)
{
    expectReplaced([&] { store.upsert(records(project.id, QStringLiteral("AFTER"), 1)); });
    expectReplaced([&] { store.completedCounts(); });
    expectReplaced([&] { store.fetchProjects(); });
    expectReplaced([&] { store.save(project); });
    expectReplaced([&] { store.pool().hasNewCommits(); });
}

// The file at the path is the backup as it was made, with nothing of the replaced file's log.
void expectBackupAlone(const QString& file, const QString& projectId)
{
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal"))) << "the store left its log beside the backup";
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-shm"))) << "the store left its shared memory beside the backup";
    EXPECT_EQ(sqliteCli(file, QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    DatabaseService next(file);
    EXPECT_EQ(next.completedCounts(), (QHash<QString, qint64> { { projectId, 20 } }));
    next.upsert(records(projectId, QStringLiteral("NEXT"), 3));
    EXPECT_EQ(next.completedCounts().value(projectId), 23);
}

} // namespace

TEST_P(ReplacedHistory, TheFileThatReplacedItHoldsExactlyItsOwnRecords)
{
    if (!sqliteCliAvailable())
        GTEST_SKIP() << "the sqlite3 command line is not installed";
    BackedUpHistory history;
    if (GetParam().readBefore) {
        ASSERT_EQ(history.store->completedCounts().value(history.project.id), 20);
    }
    ASSERT_TRUE(history.backUp());
    history.store->upsert(records(history.project.id, QStringLiteral("LATER"), 264));

    // Another process restores the backup; the log and shared memory stay as they are.
    ASSERT_TRUE(history.restore());

    expectReplaced([&] { GetParam().notice(*history.store, history.project); });
    expectEveryCallRefused(*history.store, history.project);
    // The store stays open, as the window's does until the process ends.
    expectBackupAlone(history.file, history.project.id);

    // Closed later, it takes nothing from the file that is there now.
    history.store.reset();
    EXPECT_EQ(DatabaseService(history.file).completedCounts().value(history.project.id), 23);
}

INSTANTIATE_TEST_SUITE_P(
    Store, ReplacedHistory,
    ::testing::Values(
        Restore { "AWriteAfterReads", true,
                  [](DatabaseService& store, const Project& project) { store.upsert(records(project.id, QStringLiteral("AFTER"), 1)); } },
        Restore { "AFirstWrite", false,
                  [](DatabaseService& store, const Project& project) { store.upsert(records(project.id, QStringLiteral("AFTER"), 1)); } },
        Restore { "ARead", true, [](DatabaseService& store, const Project&) { store.completedCounts(); } },
        Restore { "TheFirstRead", false, [](DatabaseService& store, const Project&) { store.completedCounts(); } },
        // The window asks this every few seconds, whether or not anything is imported.
        Restore { "TheWindowsQuestion", true, [](DatabaseService& store, const Project&) { store.pool().hasNewCommits(); } }),
    [](const auto& info) { return std::string(info.param.name); });

// A backup restored after a write's last look at the path and before its commit: the batch went
// into the replaced file, so the write says it failed, and the backup stays as it was made.
TEST(ReplacedHistory, AWriteWhoseFileIsReplacedBeforeItsCommitFails)
{
    if (!sqliteCliAvailable())
        GTEST_SKIP() << "the sqlite3 command line is not installed";
    BackedUpHistory history;
    ASSERT_TRUE(history.backUp());
    history.store->pool().beforeCommit = [&] { ASSERT_TRUE(history.restore()); };
    expectReplaced([&] { history.store->upsert(records(history.project.id, QStringLiteral("LATE"), 3)); });
    history.store->pool().beforeCommit = nullptr;
    expectEveryCallRefused(*history.store, history.project);
    expectBackupAlone(history.file, history.project.id);
}

// A read under way on another thread when the store sees the replacement ends on the file it
// began on; the log goes once that reader is back.
TEST(ReplacedHistory, AReadUnderWayEndsOnItsOwnFile)
{
    if (!sqliteCliAvailable())
        GTEST_SKIP() << "the sqlite3 command line is not installed";
    BackedUpHistory history;
    ASSERT_TRUE(history.backUp());
    history.store->upsert(records(history.project.id, QStringLiteral("LATER"), 264));

    std::latch reading(1);
    std::latch restored(1);
    qint64 before = 0;
    qint64 after = 0;
    std::thread reader([&] {
        history.store->pool().read([&](SqliteConnection& db) {
            const QString sql = QStringLiteral("SELECT count(*) AS n FROM fileRecord");
            before = db.fetch(sql).constFirst().integer(QStringLiteral("n"));
            reading.count_down();
            restored.wait();
            after = db.fetch(sql).constFirst().integer(QStringLiteral("n"));
        });
    });
    reading.wait();
    const bool moved = history.restore();
    expectReplaced([&] { history.store->upsert(records(history.project.id, QStringLiteral("AFTER"), 1)); });
    restored.count_down();
    reader.join();
    ASSERT_TRUE(moved);

    EXPECT_EQ(before, 284);
    EXPECT_EQ(after, 284);
    expectEveryCallRefused(*history.store, history.project);
    expectBackupAlone(history.file, history.project.id);
}

namespace {

void windowsStoreLetsGoAtTheEnd()
{
    const TempDir dir;
    const QString file = dir.filePath(QStringLiteral("window.sqlite"));
    const QString backup = dir.filePath(QStringLiteral("backup.sqlite"));
    qputenv("CORVANE_DB", QFile::encodeName(file));
    DatabaseService& store = DatabaseService::shared();
    qunsetenv("CORVANE_DB");
    ASSERT_EQ(store.path(), file) << "the shared store was opened before";
    const Project project = store.save(sampleProject());
    store.upsert(records(project.id, QStringLiteral("BACKED"), 20));
    ASSERT_TRUE(sqliteCli(file, QStringLiteral(".backup '%1'").arg(backup)).isEmpty());
    store.upsert(records(project.id, QStringLiteral("LATER"), 30));
    ASSERT_EQ(QProcess::execute(QStringLiteral("mv"), { backup, file }), 0);

    DatabaseService::closeShared();

    expectBackupAlone(file, project.id);
    expectEveryCallRefused(store, project);
}

} // namespace

// The window's store lives as long as the process: at its end it lets go of a file replaced
// since it last asked. A process opens that store once, so each run of the test has a process
// of its own (this program, started again for it).
TEST(ReplacedHistory, TheWindowsStoreLetsGoOfItAtTheEnd)
{
    if (!sqliteCliAvailable())
        GTEST_SKIP() << "the sqlite3 command line is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // What fails is said where the parent shows it.
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            windowsStoreLetsGoAtTheEnd();
            std::fflush(stdout);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The log of a replaced file is still another process's while that process has the file open,
// whether the store is closed or sees the replacement while it stays open.
class ALogAnotherProcessStillUses : public ::testing::TestWithParam<bool> {};

TEST_P(ALogAnotherProcessStillUses, Stays)
{
    if (!sqliteCliAvailable())
        GTEST_SKIP() << "the sqlite3 command line is not installed";
    BackedUpHistory history;
    ASSERT_TRUE(history.backUp());
    const OtherReader other(history.file);
    ASSERT_TRUE(other.ready());
    history.store->upsert(records(history.project.id, QStringLiteral("LATER"), 30));
    const QString log = history.file + QStringLiteral("-wal");
    const ino_t logFile = inodeAt(log);
    ASSERT_NE(logFile, 0u);

    ASSERT_TRUE(history.restore());
    if (GetParam())
        expectReplaced([&] { history.store->upsert(records(history.project.id, QStringLiteral("AFTER"), 1)); });
    else
        history.store.reset();

    EXPECT_EQ(inodeAt(log), logFile) << "the log the other process still has open was removed";
    EXPECT_TRUE(QFile::exists(history.file + QStringLiteral("-shm")));
}

INSTANTIATE_TEST_SUITE_P(Store, ALogAnotherProcessStillUses, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "BySeenReplacement" : "ByClosing"); });

// A connection knows the file it opened, also when SQLite hands it a descriptor of that file that
// another connection left (kept while the process still holds locks on the file), and whatever
// the path names later.
TEST(ReplacedHistory, AConnectionKnowsTheFileItOpened)
{
    const TempDir dir;
    const QString file = dir.filePath(QStringLiteral("corvane.sqlite"));
    DatabaseService store(file);
    store.save(sampleProject());
    const ino_t opened = inodeAt(file);
    for (int i = 0; i < 3; ++i) {
        SqliteConnection connection(file, SqliteConnection::Mode::ReadOnly);
        ASSERT_TRUE(connection.file().has_value()) << "connection " << i;
        EXPECT_EQ(connection.file()->inode, opened) << "connection " << i;
        EXPECT_EQ(connection.fetch(QStringLiteral("SELECT count(*) AS n FROM project")).constFirst().integer(QStringLiteral("n")), 1);
    }
    SqliteConnection kept(file, SqliteConnection::Mode::ReadOnly);
    ASSERT_TRUE(QFile::rename(file, dir.filePath(QStringLiteral("moved.sqlite"))));
    ASSERT_TRUE(kept.file().has_value());
    EXPECT_EQ(kept.file()->inode, opened);
}

// Inside one process too: a store opened on the file that replaced another store's, while that one
// still has it open, is refused before it reads anything, and opens once the first has let go.
TEST(ReplacedHistory, AStoreOnTheReplacingFileWaitsUntilTheReplacedOneIsLetGo)
{
    if (!sqliteCliAvailable())
        GTEST_SKIP() << "the sqlite3 command line is not installed";
    BackedUpHistory history;
    ASSERT_TRUE(history.backUp());
    history.store->upsert(records(history.project.id, QStringLiteral("LATER"), 30));
    ASSERT_TRUE(history.restore());

    try {
        DatabaseService second(history.file);
        ADD_FAILURE() << "a store opened the file beside the replaced one's log";
    } catch (const StoreError& error) {
        EXPECT_TRUE(error.description().contains(QStringLiteral("still has open"))) << error.description().toStdString();
    }
    expectReplaced([&] { history.store->completedCounts(); });
    expectBackupAlone(history.file, history.project.id);
}
