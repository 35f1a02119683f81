// What an import asks the history stays one indexed step per question, however many records the
// project holds: every statement an import runs is traced with the work SQLite did for it.

#include "EngineFixture.h"

#include <QMap>
#include <mutex>

namespace {

// The most virtual-machine steps one run of each statement took, by its SQL text.
struct StatementWork {
    std::mutex mutex;
    QMap<QString, int> mostSteps;
    bool recording = false;
};

StatementWork& work()
{
    static StatementWork instance;
    return instance;
}

int onStatementEnd(unsigned, void*, void* statement, void*)
{
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    const int steps = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1);
    StatementWork& w = work();
    const std::lock_guard lock(w.mutex);
    if (!w.recording)
        return 0;
    const QString sql = QString::fromUtf8(sqlite3_sql(stmt));
    w.mostSteps[sql] = std::max(w.mostSteps.value(sql), steps);
    return 0;
}

// Installed on every connection the process opens from now on.
int traceConnection(sqlite3* db, const char**, const struct sqlite3_api_routines*)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, onStatementEnd, nullptr);
    return SQLITE_OK;
}

using AutoExtension = void (*)();

class HistoryLookups : public EngineFixture {
protected:
    void TearDown() override
    {
        {
            const std::lock_guard lock(work().mutex);
            work().recording = false;
            work().mostSteps.clear();
        }
        EngineFixture::TearDown();
        database.reset();
        sqlite3_cancel_auto_extension(reinterpret_cast<AutoExtension>(traceConnection));
    }

    void runImport()
    {
        CopyEngine& engine = makeEngine();
        engine.startImport(cardDevice(), project, {});
        ASSERT_TRUE(runToEnd(engine));
        ASSERT_EQ(engine.progress().phase.kind, ImportPhase::Kind::completed) << engine.progress().phase.text.toStdString();
        last = engine.progress();
    }

    static void setRecording(bool on)
    {
        const std::lock_guard lock(work().mutex);
        work().recording = on;
    }

    // A change made beside the program, not counted as the import's work.
    void change(const char* sql)
    {
        setRecording(false);
        runSql(sql);
        setRecording(true);
    }

    ImportProgress last;
};

} // namespace

TEST_F(HistoryLookups, EveryStatementOfAnImportIsOneIndexedStepWhateverTheProjectsHistoryHolds)
{
    constexpr int history = 20000;
    constexpr int files = 6;
    for (int i = 1; i <= files; ++i)
        addPhoto(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), 3000 + i, static_cast<quint32>(i));
    // Years of the project's completed records, of other shots, sizes and paths.
    const QByteArray fill = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO fileRecord (id, projectId, sourcePath, destinationPath, fileName, fileSize, kind, dedupKey, status, createdAt, "
        "checksum, checksumAlgorithm) "
        "SELECT 'OLD-' || i, '%2', '/media/old/DCIM/100CANON/OLD_' || i || '.JPG', '%3/Photo/OLD_' || i || '.JPG', 'OLD_' || i || '.JPG', "
        "5000000 + i, 'photo', 'old_' || i || '.jpg|' || (5000000 + i), 'completed', '2024-01-01 00:00:00.000', hex(randomblob(32)), "
        "'sha256' FROM n")
                                 .arg(history)
                                 .arg(project.id, archive)
                                 .toUtf8();
    runSql(fill.constData());
    // The store opened again, every connection traced.
    engines.clear();
    waitForBackgroundWork();
    database.reset();
    ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<AutoExtension>(traceConnection)), SQLITE_OK);
    database = std::make_unique<DatabaseService>(dir.filePath(QStringLiteral("db/corvane.sqlite")));
    setRecording(true);

    // Copied and recorded.
    runImport();
    EXPECT_EQ(last.copiedFiles, files);
    // The copies stand, their records lost (a crash before the history was written).
    change("DELETE FROM fileRecord WHERE id NOT LIKE 'OLD-%'");
    runImport();
    EXPECT_EQ(last.copiedFiles, 0);
    EXPECT_EQ(last.skippedFiles, files);
    // Recorded under other keys (the card read in another time zone).
    change("UPDATE fileRecord SET dedupKey = dedupKey || '|moved' WHERE id NOT LIKE 'OLD-%'");
    runImport();
    EXPECT_EQ(last.copiedFiles, 0);
    EXPECT_EQ(last.skippedFiles, files);
    // Duplicates by key.
    change("UPDATE fileRecord SET dedupKey = replace(dedupKey, '|moved', '') WHERE id NOT LIKE 'OLD-%'");
    runImport();
    EXPECT_EQ(last.copiedFiles, 0);
    EXPECT_EQ(last.skippedFiles, files);
    engines.clear();
    waitForBackgroundWork();
    QMap<QString, int> mostSteps;
    {
        const std::lock_guard lock(work().mutex);
        work().recording = false;
        mostSteps = work().mostSteps;
    }
    EXPECT_EQ(database->fetchFiles(project.id, history + 100).size(), history + files);
    int historyStatements = 0;
    for (auto it = mostSteps.cbegin(); it != mostSteps.cend(); ++it) {
        if (!it.key().contains(QStringLiteral("fileRecord")))
            continue;
        ++historyStatements;
        // A pass over the project's records takes several steps per record.
        EXPECT_LT(it.value(), history / 10) << it.key().toStdString();
    }
    EXPECT_GT(historyStatements, 3);
}
