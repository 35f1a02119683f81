#include "EngineFixture.h"

#include "services/copy/DestinationRoot.h"
#include "services/copy/SystemError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

// Twelve photos and five clips: two folders and several history batches.
class DurableHistory : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        for (quint32 i = 1; i <= 12; ++i)
            addPhoto(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')), 20 * 1024 + i, i);
        for (quint32 i = 1; i <= 5; ++i)
            dir.write(QStringLiteral("card/DCIM/100CANON/MVI_%1.MOV").arg(i, 4, 10, QLatin1Char('0')), randomBytes(30 * 1024, 100 + i));
    }

    // The folder cannot be synced (an I/O error); every other folder is synced for real.
    static void refuseToSync(CopyEngine& engine, const QString& refused)
    {
        engine.syncFolder = [refused](const DestinationRoot& root, const QString& folder) {
            if (folder == refused)
                throw SystemError(EIO, QStringLiteral("Couldn't sync the folder"), folder);
            root.syncFolder(folder);
        };
    }
};

// A record that says completed must never reach the store before the name of its file is
// durable: the folder holding it is synced after the rename and before the batch is written.
TEST_F(DurableHistory, NoRecordSaysCompletedBeforeItsFolderIsSynced)
{
    CopyEngine& engine = makeEngine();
    QSet<QString> durable;
    QStringList recordedTooEarly;
    engine.syncFolder = [&](const DestinationRoot& root, const QString& folder) {
        for (const FileRecord& record : database->completedFileRecords(project.id)) {
            if (!durable.contains(record.destinationPath.value_or(QString())))
                recordedTooEarly << record.fileName;
        }
        root.syncFolder(folder);
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            durable.insert(folder + u'/' + name);
    };
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));

    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::completed);
    EXPECT_EQ(engine.progress().copiedFiles, 17);
    EXPECT_TRUE(recordedTooEarly.isEmpty()) << recordedTooEarly.join(u' ').toStdString();
    const QList<FileRecord> completed = database->completedFileRecords(project.id);
    ASSERT_EQ(completed.size(), 17);
    for (const FileRecord& record : completed)
        EXPECT_TRUE(durable.contains(*record.destinationPath)) << record.fileName.toStdString() << " was never made durable";
}

// A folder whose sync fails leaves its files recorded as failed, with the error, and the
// import goes on with the others.
TEST_F(DurableHistory, AFolderThatCannotBeSyncedRecordsItsFilesAsFailed)
{
    CopyEngine& engine = makeEngine();
    int inconsistent = 0;
    QObject::connect(&engine, &CopyEngine::progressChanged, [&] {
        const ImportProgress& p = engine.progress();
        if (p.processedFiles != p.copiedFiles + p.skippedFiles + p.failedFiles)
            ++inconsistent;
    });
    const QString videos = archive + QStringLiteral("/Video");
    refuseToSync(engine, videos);
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));

    const ImportProgress& p = engine.progress();
    EXPECT_EQ(p.copiedFiles, 12);
    EXPECT_EQ(p.failedFiles, 5);
    EXPECT_EQ(inconsistent, 0);
    for (const FileRecord& record : database->fetchFiles(project.id, 100)) {
        if (record.kind == FileKind::video) {
            EXPECT_EQ(record.status, TransferStatus::failed) << record.fileName.toStdString();
            EXPECT_EQ(record.errorMessage, "Couldn't sync the folder " + videos + ": Input/output error.");
            EXPECT_FALSE(record.destinationPath.has_value());
        } else {
            EXPECT_EQ(record.status, TransferStatus::completed) << record.fileName.toStdString();
        }
    }
}

// The history is written beside the copies: while a batch waits for its folder to be synced, the
// next files are copied and verified, and the batches still reach the history in order.
TEST_F(DurableHistory, CopiesGoOnWhileABatchIsBeingWritten)
{
    CopyEngine& engine = makeEngine();
    std::atomic<bool> released { false };
    std::atomic<bool> heldTooLong { false };
    std::atomic<int> syncs { 0 };
    engine.syncFolder = [&](const DestinationRoot& root, const QString& folder) {
        if (syncs++ == 0) {
            QElapsedTimer held;
            held.start();
            while (!released && held.elapsed() < 5000)
                QThread::msleep(2);
            heldTooLong = !released;
        }
        root.syncFolder(folder);
    };
    engine.startImport(cardDevice(), project, {});
    // A batch holds 8 records: copying 16 files needs the loop to run past the held one.
    const bool copiedOn = waitUntil([&] { return engine.progress().copiedFiles >= 16; }, 4000);
    const qsizetype recordedMeanwhile = database->fetchFiles(project.id, 100).size();
    released = true;
    ASSERT_TRUE(runToEnd(engine));

    EXPECT_TRUE(copiedOn);
    EXPECT_FALSE(heldTooLong);
    EXPECT_EQ(recordedMeanwhile, 0);
    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::completed);
    const QList<FileRecord> completed = database->completedFileRecords(project.id);
    EXPECT_EQ(completed.size(), 17);
}

// A batch whose folder could not be synced and which the history then refuses as well: each of
// its files counts as failed once, and the counters still add up to what was processed.
TEST_F(DurableHistory, ABatchBothNotDurableAndLostCountsEachFileOnce)
{
    runSql("CREATE TRIGGER fullDisk BEFORE INSERT ON fileRecord WHEN NEW.fileName LIKE 'MVI_%' "
           "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    CopyEngine& engine = makeEngine();
    refuseToSync(engine, archive + QStringLiteral("/Video"));
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));

    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].outcome, ImportOutcome::failed);
    const ImportProgress& p = finished[0].progress;
    EXPECT_EQ(p.processedFiles, p.copiedFiles + p.skippedFiles + p.failedFiles);
    EXPECT_EQ(p.copiedFiles, database->completedFileRecords(project.id).size());
    EXPECT_GE(p.copiedFiles, 0);
}

// History batches never queue behind the copies: one is written while every worker of the
// copies' pool is busy (the endings that wait for batches on the main thread stay short).
TEST_F(DurableHistory, ABatchIsWrittenWhileEveryCopyWorkerIsBusy)
{
    std::atomic<bool> release { false };
    for (int i = 0; i < workerPool().maxThreadCount(); ++i)
        workerPool().start([&release] {
            while (!release)
                QThread::msleep(1);
        });
    HistoryBatches history(*database);
    const FileRecord record = ImportPlanner::makeRecord(card + QStringLiteral("/DCIM/100CANON/IMG_0001.JPG"), project);
    history.launch({ record }, {}, HistoryBatches::syncWithin(DestinationRoot::open(archive)));
    std::optional<HistoryBatches::Outcome> outcome;
    QElapsedTimer waited;
    waited.start();
    while (!(outcome = history.takeFinished()) && waited.elapsed() < 5000)
        QThread::msleep(2);
    release = true;
    waitUntilIdle(workerPool());

    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(database->fetchFiles(project.id, 10).size(), 1);
}

// The window closes while a batch is being written: the run's closing waits for it and writes
// what is still queued, so every file it counted as copied is in the history.
TEST_F(DurableHistory, AnEngineClosedWhileABatchIsWrittenLosesNoRecord)
{
    CopyEngine& engine = makeEngine();
    std::atomic<bool> holding { false };
    std::atomic<int> syncs { 0 };
    engine.syncFolder = [&](const DestinationRoot& root, const QString& folder) {
        if (syncs++ == 0) {
            holding = true;
            QThread::msleep(300);
        }
        root.syncFolder(folder);
    };
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(waitUntil([&] { return holding && engine.progress().copiedFiles >= 10; }));
    const int copied = engine.progress().copiedFiles;
    engines.clear();
    ASSERT_TRUE(waitForBackgroundWork(QDeadlineTimer(60000)));

    const QList<FileRecord> completed = database->completedFileRecords(project.id);
    EXPECT_GE(completed.size(), copied);
    for (const FileRecord& record : completed)
        EXPECT_TRUE(QFileInfo::exists(*record.destinationPath)) << record.fileName.toStdString();
}

// The archive disk is unmounted before a batch's folder is synced, its empty mount folder left
// on the system disk: the sync reaches the folder on the disk the run pinned, and its records
// stand as completed. With no destination pinned no folder is synced by its path, not even when
// a folder of that name stands on the system disk: the records are not claimed durable.
TEST_F(DurableHistory, ABatchIsMadeDurableOnTheDiskTheRunPinnedNeverByItsPath)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    for (const bool pinnedRun : { true, false }) {
        TempDir place;
        const QString disk = place.mkdir("disk");
        if (::mount("tmpfs", disk.toUtf8().constData(), "tmpfs", 0, "size=16m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        const QString folder = place.mkdir("disk/Photos");
        FileRecord record = ImportPlanner::makeRecord(card + QStringLiteral("/DCIM/100CANON/IMG_0001.JPG"), project);
        record.destinationPath = place.write("disk/Photos/IMG_0001.JPG", "copied");
        record.status = TransferStatus::completed;
        record.checksum = QString(64, u'a');
        record.checksumAlgorithm = QStringLiteral("sha256");
        record.copiedAt = QDateTime::currentDateTimeUtc();
        std::shared_ptr<const DestinationRoot> root = pinnedRun ? DestinationRoot::open(disk) : nullptr;
        ASSERT_EQ(::umount2(disk.toUtf8().constData(), MNT_DETACH), 0);
        if (!pinnedRun)
            place.mkdir("disk/Photos");

        const HistoryBatches::Outcome outcome = HistoryBatches::write(*database, { record }, { folder }, HistoryBatches::syncWithin(root));
        EXPECT_FALSE(outcome.error) << pinnedRun;
        const QList<FileRecord> stored = database->fetchFiles(project.id, 10);
        ASSERT_EQ(stored.size(), 1) << pinnedRun;
        EXPECT_EQ(stored[0].status, pinnedRun ? TransferStatus::completed : TransferStatus::failed) << pinnedRun;
        if (!pinnedRun) {
            EXPECT_EQ(stored[0].errorMessage, "Couldn't sync the folder " + folder + ": No such device.");
        }
        EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty()) << pinnedRun;
        database->deleteFileRecords({ record.id });
    }
}
