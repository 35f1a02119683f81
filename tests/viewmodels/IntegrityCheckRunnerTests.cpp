#include "ArchiveFixture.h"

#include "services/copy/CancellationError.h"
#include "services/engine/AsyncSupport.h"
#include "viewmodels/IntegrityCheckRunner.h"

#include "support/HeldHistoryRead.h"

#include <sqlite3.h>
#include <QDir>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class IntegrityCheck : public ArchiveFixture {
protected:
    void SetUp() override
    {
        ArchiveFixture::SetUp();
        QObject::connect(&runner, &IntegrityCheckRunner::stateChanged, [this] { states.append(runner.state()); });
    }

    // Lets every worker job end and every posted update arrive.
    void settle()
    {
        waitUntilIdle(workerPool());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    IntegrityCheckRunner runner;
    QList<IntegrityCheckState> states;
};

QStringList fileNames(const QList<FileRecord>& records)
{
    QStringList names;
    for (const FileRecord& r : records)
        names << r.fileName;
    return names;
}

} // namespace

TEST_F(IntegrityCheck, SortsEveryRecordIntoItsCategory)
{
    const QByteArray good("intact frame");
    QList<FileRecord> records {
        record("ok.cr3", good, sha256Hex(good)),
        record("unhashed.cr3", QByteArray("anything"), std::nullopt),
        record("gone.cr3", std::nullopt, sha256Hex(good)),
        record("changed.cr3", QByteArray("intact framf"), sha256Hex(good)),
        record("upper.cr3", good, sha256Hex(good).toUpper()),
        record("empty-checksum.cr3", good, QString()),
        record("folder.cr3", std::nullopt, sha256Hex(good)),
        record("pipe.cr3", std::nullopt, sha256Hex(good)),
        record("missing-unhashed.cr3", std::nullopt, std::nullopt),
    };
    // Unreadable as a file: a folder and a named pipe stand where the files were (the pipe
    // must not hang the check).
    dir.mkdir("archive/folder.cr3");
    ASSERT_EQ(::mkfifo(QFile::encodeName(destination + "/pipe.cr3").constData(), 0644), 0);
    FileRecord unplaced = record("nowhere.cr3", std::nullopt, sha256Hex(good));
    unplaced.destinationPath.reset();
    records << unplaced;
    database->upsert(records);

    runner.start(*database, project);
    ASSERT_TRUE(waitUntil([&] { return runner.state().isFinished(); }));

    const ProjectIntegrityChecker::Result result = runner.state().result;
    EXPECT_EQ(result.checked, 10);
    EXPECT_EQ(result.ok, 2);
    EXPECT_EQ(fileNames(result.missing).size(), 2);
    EXPECT_TRUE(fileNames(result.missing).contains("gone.cr3"));
    EXPECT_TRUE(fileNames(result.missing).contains("missing-unhashed.cr3"));
    QStringList corrupted = fileNames(result.corrupted);
    corrupted.sort();
    EXPECT_EQ(corrupted, (QStringList { "changed.cr3", "empty-checksum.cr3", "folder.cr3", "pipe.cr3", "upper.cr3" }));

    // running(0, 0), one step per record in order, then the outcome.
    ASSERT_EQ(states.size(), 12);
    EXPECT_EQ(states.first(), IntegrityCheckState::running(0, 0));
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(states[i], IntegrityCheckState::running(i, 10));
    EXPECT_TRUE(states.last().isFinished());

    ASSERT_EQ(signalNames(), QStringList { "Project.integrityCheckCompleted" });
    EXPECT_EQ(signals_[0].parameters, (Telemetry::Parameters { { "checked", "10" }, { "ok", "2" }, { "missingCount", "2" }, { "corruptedCount", "5" } }));
}

TEST_F(IntegrityCheck, AProjectWithoutRecordsFinishesEmpty)
{
    runner.start(*database, project);
    ASSERT_TRUE(waitUntil([&] { return runner.state().isFinished(); }));
    EXPECT_EQ(runner.state(), IntegrityCheckState::finished({}));
    EXPECT_EQ(states, (QList<IntegrityCheckState> { IntegrityCheckState::running(0, 0), IntegrityCheckState::finished({}) }));
    ASSERT_EQ(signals_.size(), 1);
    EXPECT_EQ(signals_[0].parameters, (Telemetry::Parameters { { "checked", "0" }, { "ok", "0" }, { "missingCount", "0" }, { "corruptedCount", "0" } }));
}

TEST_F(IntegrityCheck, UnreadableRecordsEndFailedWithTheStoreMessage)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(database->path()).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE fileRecord;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    runner.start(*database, project);
    ASSERT_TRUE(waitUntil([&] { return runner.state().isFailed(); }));
    EXPECT_TRUE(runner.state().message.startsWith("SQLite error 1: no such table: fileRecord")) << runner.state().message.toStdString();
    EXPECT_EQ(states.first(), IntegrityCheckState::running(0, 0));
    settle();
    EXPECT_TRUE(runner.state().isFailed());
    EXPECT_TRUE(signals_.isEmpty());
}

// A history of years is read on the worker: while the read is held there, the main loop turns
// and the card shows the check as starting; a cancel then leaves nothing of it to arrive.
TEST_F(IntegrityCheck, TheHistoryIsReadOffTheMainThread)
{
    database->upsert({ record("a.cr3", QByteArray("a"), sha256Hex("a")) });
    {
        HeldHistoryRead held(*database);
        runner.start(*database, project);
        EXPECT_FALSE(held.readOnMainThread);
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        ASSERT_TRUE(waitUntil([&] { return turned && held.held == 1; }));
        EXPECT_EQ(runner.state(), IntegrityCheckState::running(0, 0));
        held.release();
        ASSERT_TRUE(waitUntil([&] { return runner.state().isFinished(); }));
        EXPECT_EQ(runner.state().result.ok, 1);

        runner.start(*database, project);
        runner.cancel();
        settle();
    }
    EXPECT_EQ(runner.state(), IntegrityCheckState::idle());
}

TEST_F(IntegrityCheck, CancelGoesIdleAndNothingOfTheRunFollows)
{
    // Several chunks, so the worker is usually still hashing when the cancel comes; whether it
    // is or not, nothing it does afterwards may show.
    const QByteArray large(48 * 1024 * 1024, 'x');
    QList<FileRecord> records { record("clip.mov", large, sha256Hex(large)), record("a.cr3", QByteArray("a"), sha256Hex("a")) };
    database->upsert(records);

    runner.start(*database, project);
    EXPECT_TRUE(runner.hasTask());
    runner.cancel();
    EXPECT_FALSE(runner.hasTask());
    EXPECT_EQ(runner.state(), IntegrityCheckState::idle());
    settle();
    EXPECT_EQ(runner.state(), IntegrityCheckState::idle());
    EXPECT_EQ(states, (QList<IntegrityCheckState> { IntegrityCheckState::running(0, 0), IntegrityCheckState::idle() }));
    EXPECT_TRUE(signals_.isEmpty());
}

TEST_F(IntegrityCheck, TheLoopStopsBeforeTheNextRecordAndTheNextChunk)
{
    const QByteArray large(3 * 4 * 1024 * 1024 + 5, 'y');
    QList<FileRecord> records { record("one.cr3", QByteArray("1"), sha256Hex("1")), record("two.cr3", QByteArray("2"), sha256Hex("2")) };
    std::stop_source stop;
    QList<int> seen;
    const auto result = IntegrityCheckRunner::check(records, stop.get_token(), [&](int done, int) {
        seen << done;
        stop.request_stop();
    });
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(seen, QList<int> { 1 });

    const FileRecord clip = record("clip.mov", large, sha256Hex(large));
    int chunksAsked = 0;
    EXPECT_THROW(IntegrityCheckRunner::categorise(clip, [&] { return ++chunksAsked == 2; }), CancellationError);
    EXPECT_EQ(chunksAsked, 2);
}

TEST_F(IntegrityCheck, ANewStartReplacesTheRunningOne)
{
    const QByteArray large(32 * 1024 * 1024, 'z');
    database->upsert({ record("a.mov", large, sha256Hex(large)), record("b.cr3", QByteArray("b"), sha256Hex("b")),
                       record("c.cr3", QByteArray("c"), sha256Hex("c")) });
    runner.start(*database, project);

    Project other = database->save(Project::makeNew("Other", destination, "{YYYY}"));
    FileRecord single = record("d.cr3", QByteArray("d"), sha256Hex("d"));
    single.projectId = other.id;
    database->upsert({ single });
    states.clear();
    runner.start(*database, other);
    ASSERT_TRUE(waitUntil([&] { return runner.state().isFinished(); }));
    settle();

    // The state already read running(0, 0), so the second start shows no change until its own step.
    EXPECT_EQ(states, (QList<IntegrityCheckState> { IntegrityCheckState::running(1, 1), runner.state() }));
    EXPECT_EQ(runner.state().result.checked, 1);
    EXPECT_EQ(runner.state().result.ok, 1);
    EXPECT_EQ(signals_.size(), 1);
}

// The check reads the archive as an import writes it, following no link below the project's
// folder: a folder replaced by a link to a copy elsewhere does not hold the files recorded in it,
// even when that copy has their bytes. A record outside the folder is read where it is.
TEST_F(IntegrityCheck, AFolderOfTheArchiveReplacedByALinkDoesNotHoldItsFiles)
{
    const QByteArray good("intact frame");
    FileRecord linked = record("2024/linked.cr3", good, sha256Hex(good));
    FileRecord kept = record("2025/kept.cr3", good, sha256Hex(good));
    FileRecord outside = record("x.cr3", std::nullopt, sha256Hex(good));
    outside.fileName = "outside.cr3";
    outside.destinationPath = dir.write("other-archive/outside.cr3", good);
    database->upsert({ linked, kept, outside });
    ASSERT_TRUE(QDir().rename(destination + "/2024", dir.filePath("elsewhere")));
    ASSERT_EQ(::symlink(QFile::encodeName(dir.filePath("elsewhere")).constData(), QFile::encodeName(destination + "/2024").constData()), 0);

    runner.start(*database, project);
    ASSERT_TRUE(waitUntil([&] { return runner.state().isFinished(); }));

    const ProjectIntegrityChecker::Result result = runner.state().result;
    EXPECT_EQ(result.checked, 3);
    EXPECT_EQ(result.ok, 2);
    EXPECT_EQ(fileNames(result.missing), QStringList { "linked.cr3" });
    EXPECT_TRUE(result.corrupted.isEmpty());
}
