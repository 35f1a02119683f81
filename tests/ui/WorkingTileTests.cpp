#include "WindowDriver.h"
#include "support/CardFolder.h"
#include "support/ProjectSaves.h"

#include "services/planning/MetadataExtractor.h"

#include <QThread>
#include <atomic>

namespace {

// The real window over a real store, with card folders the device monitor lists, and the main
// engine's writes held after the second file until the run is stopped: the import is still
// running when the user clicks.
class WorkingTile : public WindowFixture {
protected:
    std::optional<double> motionScale() const override { return 0; }
    bool showsAtSetUp() const override { return true; }
    QSize windowSize() const override { return QSize(1100, 720); }

    void SetUp() override
    {
        MetadataExtractor::initializeLibraries();
        WindowFixture::SetUp();
        manager->timing.laneRetireDelay = 30; // the lane stays listed while the tile is clicked
        archive = dir.mkdir("archive");
    }

    void TearDown() override
    {
        *released = true;
        WindowFixture::TearDown();
    }

    // Every write of the main engine after the first `free` waits until its run is stopped or the
    // test releases it (a file counts as copied once the next one is under way).
    void holdAfterWrites(int free)
    {
        manager->copyEngine().adjustWriteOptions = [writes = std::make_shared<std::atomic<int>>(0), released = released,
                                                    free](IntegrityVerifier::WriteOptions& options) {
            if (++*writes <= free)
                return;
            while (!*released && !options.isCancelled())
                QThread::msleep(5);
        };
    }

    QString archive;
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
};

} // namespace

// Clicking the working tile while a second card has its own lane stops the main import; the
// project's summary in the store is what that run reached (its total, the files it copied),
// not a count of the idle progress that stopping put in its place.
TEST_F(WorkingTile, AClickWhileALaneExistsRecordsWhatTheStoppedRunReached)
{
    const Project project = *createProject(*manager, Project::makeNew(QStringLiteral("Trip"), archive, QStringLiteral("{KIND}")));
    makeCardFolder(dir, manager->deviceMonitor(), QStringLiteral("CARD_A"), 6, 1);
    holdAfterWrites(3);
    settle();

    QQuickItem* tile = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tile = tileOf(project.id)) != nullptr; }));
    click(tile);
    ASSERT_TRUE(waitUntil([&] { return manager->copyEngine().isWorking(); })) << "the click did not start the import";

    // Its photo differs from card A's in size: the history keeps one record per name, size,
    // capture time and camera, and both cards were written in the same second.
    const Device b = makeCardFolder(dir, manager->deviceMonitor(), QStringLiteral("CARD_B"), 1, 2, 48 * 1024);
    manager->handleCameraMediaMounted(b);
    ASSERT_EQ(manager->parallelLanes().size(), 1);
    CopyEngine& lane = manager->parallelLanes().first()->engine();
    ASSERT_TRUE(waitUntil([&] { return !lane.isWorking() && manager->copyEngine().progress().copiedFiles >= 2; }))
        << "lane working " << lane.isWorking() << ", lane phase " << lane.progress().phase.text.toStdString() << ", main copied "
        << manager->copyEngine().progress().copiedFiles << ", main phase " << manager->copyEngine().progress().phase.text.toStdString();
    ASSERT_TRUE(manager->copyEngine().isWorking());
    ASSERT_TRUE(waitUntil([&] { return tileOf(project.id) && tileOf(project.id)->property("working").toBool(); }))
        << "the tile does not show the import";
    settle();
    shoot(QStringLiteral("working-tile-with-lane.png"));

    tile = tileOf(project.id);
    click(tile);
    ASSERT_TRUE(waitUntil([&] { return !manager->copyEngine().isWorking(); })) << "the click did not stop the import";
    EXPECT_FALSE(manager->copyEngine().isArmed(project));

    // What the store holds, read back from the file.
    Project stored;
    for (const Project& p : DatabaseService(dir.filePath("db/corvane.sqlite")).fetchProjects()) {
        if (p.id == project.id)
            stored = p;
    }
    ASSERT_EQ(stored.id, project.id);
    const QString cardA = dir.filePath("CARD_A") + u'/';
    qsizetype fromCardA = 0;
    for (const FileRecord& record : database->completedFileRecords(project.id))
        fromCardA += record.sourcePath.startsWith(cardA) ? 1 : 0;
    EXPECT_GE(fromCardA, 2);
    EXPECT_EQ(stored.lastImportTotal, 6);
    EXPECT_EQ(stored.lastImportCopied, fromCardA);
    EXPECT_TRUE(stored.lastImportAt.has_value());
    // The lane's card keeps its record too (its history is written in its own batch).
    EXPECT_TRUE(waitUntil([&] { return database->completedFileRecords(project.id).size() == fromCardA + 1; }))
        << "completed " << database->completedFileRecords(project.id).size() << ", from card A " << fromCardA << ", all "
        << database->fetchFiles(project.id, 100).size();
}

// The archive an import writes into is measured again when the import ends: walked meanwhile at
// each check for changes (the import's own commits are changes too), the walk would contend with
// every file the import adds to the folder.
TEST_F(WorkingTile, TheArchiveIsMeasuredWhenTheImportEndsNotWhileItWritesIntoIt)
{
    const Project project = *createProject(*manager, Project::makeNew(QStringLiteral("Trip"), archive, QStringLiteral("{KIND}")));
    // The history is written in batches: the first one is in the store before the writes stop.
    makeCardFolder(dir, manager->deviceMonitor(), QStringLiteral("CARD_A"), 16, 1);
    holdAfterWrites(12);
    settle();
    QQuickItem* tile = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tile = tileOf(project.id)) != nullptr; }));
    click(tile);
    ASSERT_TRUE(waitUntil([&] { return database->completedFileRecords(project.id).size() >= 8; }))
        << "the import's first files were not recorded";
    ASSERT_TRUE(manager->copyEngine().isWorking());

    const qint64 measured = manager->folderStats().value(project.id).files;
    manager->noticeOutsideChanges();
    EXPECT_FALSE(waitUntil([&] { return manager->folderStats().value(project.id).files != measured; }, 2000))
        << "the archive was walked while the import wrote into it";

    *released = true;
    ASSERT_TRUE(waitUntil([&] { return !manager->copyEngine().isWorking(); }));
    EXPECT_TRUE(waitUntil([&] { return manager->folderStats().value(project.id).files == 16; }))
        << "the archive was not measured after the import: " << manager->folderStats().value(project.id).files << " files";
}
