#include "StoreTestSupport.h"

#include "services/store/DatabaseService.h"

#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Counts the virtual-machine steps of every statement that the store's connections finish, so
// that the work of an operation can be compared on a small and on a large history.
class StepCounter {
public:
    explicit StepCounter(DatabaseService& store)
    {
        // A test on one thread gets the same reader back each time, and the one writer.
        store.pool().read([&](SqliteConnection& db) { watch(db); });
        store.pool().write([&](SqliteConnection& db) { watch(db); });
    }

    qint64 stepsOf(const std::function<void()>& operation)
    {
        steps_ = 0;
        fullScans_ = 0;
        operation();
        return steps_;
    }
    qint64 fullScanSteps() const { return fullScans_; }

private:
    void watch(SqliteConnection& db) { sqlite3_trace_v2(db.handle(), SQLITE_TRACE_PROFILE, &StepCounter::profiled, this); }

    static int profiled(unsigned, void* context, void* statement, void*)
    {
        auto* self = static_cast<StepCounter*>(context);
        auto* stmt = static_cast<sqlite3_stmt*>(statement);
        self->steps_ += sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1);
        self->fullScans_ += sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
        return 0;
    }

    qint64 steps_ = 0;
    qint64 fullScans_ = 0;
};

class BoundedStoreWork : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : { "Weddings", "Portraits", "Travel" })
            projects << store.save(sampleProject(QString::fromUtf8(name)));
        // Files of the second project that the first one's next card also holds.
        QList<FileRecord> elsewhere;
        for (int i = 0; i < 20; ++i) {
            FileRecord record = sampleRecord(projects[1].id, QStringLiteral("DSC_%1.ARW").arg(i));
            record.fileSize = 7000 + i;
            elsewhere << record;
        }
        store.upsert(elsewhere);
    }

    // Adds `count` completed records to every project, of sizes no card of the test holds.
    void growHistory(int count)
    {
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
        for (const Project& project : projects) {
            QList<FileRecord> records;
            for (int i = 0; i < count; ++i) {
                FileRecord record = sampleRecord(project.id, QStringLiteral("IMG_%1.CR3").arg(grown_ + i),
                                                 TransferStatus::completed, base.addSecs(grown_ + i));
                record.fileSize = 100000 + grown_ + i;
                records << record;
            }
            store.upsert(records);
        }
        grown_ += count;
    }

    TempDir dir;
    DatabaseService store { dir.filePath(QStringLiteral("corvane.sqlite")) };
    QList<Project> projects;
    int grown_ = 0;
};

} // namespace

// The window's check for other processes' commits, the recent files it shows, and an import's
// per-file look-ups and bookkeeping do the same work on a small and on a large history: each is
// answered from an index, not by reading the history through.
TEST_F(BoundedStoreWork, TheWindowsChecksAndAnImportsLookUpsDoNotGrowWithTheHistory)
{
    QList<QPair<QString, qint64>> card;
    for (int i = 0; i < 40; ++i)
        card << qMakePair(QStringLiteral("dsc_%1.arw").arg(i), qint64(7000 + i));
    int batch = 0;
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        { "historyMarks", [&] { EXPECT_EQ(store.historyMarks().size(), projects.size()); } },
        { "fetchFiles", [&] { EXPECT_EQ(store.fetchFiles(projects[0].id, 500).size(), 500); } },
        { "completedElsewhere", [&] { EXPECT_EQ(store.completedElsewhere(projects[0].id, card).size(), 20); } },
        { "importedCopies",
          [&] {
              const QString key = sampleRecord(projects[1].id, QStringLiteral("DSC_3.ARW")).dedupKey;
              EXPECT_EQ(importedPaths(store, projects[1].id, key), QStringList { QStringLiteral("/data/Archive/DSC_3.ARW") });
              EXPECT_TRUE(importedPaths(store, projects[0].id, key).isEmpty());
          } },
        { "upsert",
          [&] {
              QList<FileRecord> records;
              for (int i = 0; i < 10; ++i)
                  records << sampleRecord(projects[0].id, QStringLiteral("NEW_%1_%2.JPG").arg(batch).arg(i));
              ++batch;
              store.upsert(records);
          } },
    };

    StepCounter counter(store);
    growHistory(600);
    std::vector<qint64> small;
    for (const auto& [name, operation] : operations) {
        small.push_back(counter.stepsOf(operation));
        EXPECT_GT(small.back(), 0) << name;
        // Only the project list is read through, never the history.
        EXPECT_LE(counter.fullScanSteps(), name == std::string("historyMarks") ? projects.size() : 0) << name;
    }
    growHistory(2400);
    for (size_t i = 0; i < operations.size(); ++i)
        EXPECT_EQ(counter.stepsOf(operations[i].second), small[i]) << operations[i].first;
}
