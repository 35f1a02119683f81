#include "EngineFixture.h"

#include "support/FuseFolder.h"
#include "support/HeldHistoryRead.h"

#include "services/engine/RunClosing.h"
#include "utilities/FileHelpers.h"

#include "services/copy/IntegrityVerifier.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <thread>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class SecondaryCopy : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        backupA = dir.mkdir("backupA/Archive");
        backupB = dir.mkdir("backupB/Archive");
        project.secondaryDestinationPaths = { backupA, backupB };
        project = database->save(project);
    }

    QStringList filesBelow(const QString& root) const
    {
        QStringList files;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(root).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    int stampedRecords()
    {
        int stamped = 0;
        for (const FileRecord& r : database->completedFileRecords(project.id))
            stamped += r.secondaryCopiedAt.has_value();
        return stamped;
    }

    // Records stamped as backed up whose bytes are not standing in `root` at their name or at
    // a counter name beside it (empty when every stamp tells the truth).
    QStringList stampedButNotStanding(const QString& root)
    {
        QStringList lacking;
        for (const FileRecord& record : database->completedFileRecords(project.id)) {
            if (!record.secondaryCopiedAt)
                continue;
            const QString target = root + u'/' + QDir(archive).relativeFilePath(record.destinationPath.value_or(QString()));
            bool standing = false;
            for (quint64 counter = 0; !standing && QFileInfo::exists(counter ? counterName(target, counter) : target); ++counter)
                standing = IntegrityVerifier::sha256(counter ? counterName(target, counter) : target) == record.checksum;
            if (!standing)
                lacking << record.fileName;
        }
        return lacking;
    }

    // Makes the project's only backup a slow disk: a folder served from `slowBacking` that holds
    // every write into a file named `held` until it answers (a write held shows as the file
    // `slowRelease` + ".holding").
    std::unique_ptr<HeldFolder> backUpToSlowDisk(const QString& held)
    {
        slowBacking = dir.mkdir("slow-backing");
        slowMount = dir.mkdir("slow-backup");
        slowRelease = dir.filePath("slow-release");
        auto disk = std::make_unique<HeldFolder>(slowBacking, slowMount, slowRelease, false, QStringList { held },
                                                 QStringLiteral("held-write-fs.py"));
        project.secondaryDestinationPaths = { slowMount };
        project = database->save(project);
        return disk;
    }
    bool slowDiskHolds() const { return QFileInfo::exists(slowRelease + ".holding"); }
    // Two cards into the project, each by an engine of its own sharing one ledger: the first
    // engine's backup copy of IMG_0001.JPG held in flight by the slow disk when the second starts.
    // Returns the backup name both come to.
    QString startTwoEnginesOnOneHeldBackup(CopyEngine& engine, CopyEngine& lane)
    {
        addPhoto("IMG_0001.JPG", 64 * 1024, 1);
        dir.mkdir("card2/DCIM/100CANON");
        dir.write("card2/DCIM/100CANON/IMG_0002.JPG", randomBytes(64 * 1024 + 1, 2));
        lane.ledger = engine.ledger;
        engine.startImport(cardDevice(), project, {});
        EXPECT_TRUE(waitUntil([&] { return slowDiskHolds(); }, 60000)) << engine.progress().phase.text.toStdString();
        lane.startImport(*Device::mounted(dir.filePath("card2")), project, {});
        return EngineSupport::standardizedPath(slowMount) + "/Photos/IMG_0001.JPG";
    }
    // The final names on the slow disk: FUSE keeps a file removed while open under a hidden name.
    std::string slowDiskFiles() const
    {
        QStringList names = filesBelow(slowBacking);
        names.removeIf([](const QString& name) { return name.contains("/.fuse_hidden"); });
        return names.join(u' ').toStdString();
    }

    QString backupA;
    QString backupB;
    QString slowBacking;
    QString slowMount;
    QString slowRelease;
};

} // namespace

namespace {

// How a copy to a backup disk that stopped answering is ended: the window closes (its engine
// goes), or Stop is pressed first.
enum class HungEnding { windowClosed, stopPressed };

class HungBackupDisk : public SecondaryCopy, public ::testing::WithParamInterface<HungEnding> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Endings, HungBackupDisk, ::testing::Values(HungEnding::windowClosed, HungEnding::stopPressed),
                         [](const auto& info) { return info.param == HungEnding::windowClosed ? "WindowClosed" : "StopPressed"; });

// The backup disk stops answering in the middle of the copies to it. The copies verified before
// are recorded as backed up: at once when Stop is pressed, by the run's closing when the window
// closes. Once the disk answers again, a resumed copy stamps what is left and copies nothing twice.
TEST_P(HungBackupDisk, TheCopiesVerifiedBeforeAreRecordedAndTheResumeCopiesTheRest)
{
    constexpr int kVerified = 3;
    constexpr int kFiles = 6;
    const QString backing = dir.mkdir("held-backing");
    const QString mount = dir.mkdir("held-backup");
    const QString release = dir.filePath("held-release");
    FuseFolder disk("held-fs.py", { backing, mount, release, QString::number(kVerified) }, mount);
    if (!disk.whyUnavailable().isEmpty())
        GTEST_SKIP() << disk.whyUnavailable().toStdString();
    // However the test ends, the disk answers again before it is unmounted.
    const std::shared_ptr<void> answerAgain(nullptr, [release](void*) {
        QFile file(release);
        file.open(QIODevice::WriteOnly);
    });
    QStringList expected;
    for (int i = 1; i <= kFiles; ++i) {
        const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QChar(u'0'));
        addPhoto(name, 64 * 1024 + i, static_cast<quint32>(i));
        expected << "Photos/" + name;
    }
    project.secondaryDestinationPaths = { mount };
    project = database->save(project);

    CopyEngine& engine = makeEngine();
    engine.startImport(cardDevice(), project, {});
    // The next file's copy is held by the disk: the lane is done with the verified ones.
    const ImportPhase next = ImportPhase::copying(QStringLiteral("IMG_%1.JPG").arg(kVerified + 1, 4, 10, QChar(u'0')));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(release + ".holding") && engine.progress().phase == next; }, 60000))
        << engine.progress().phase.text.toStdString();
    // The final names only: FUSE keeps a file removed while open under a hidden name of its own.
    const auto finalNames = [&] {
        QStringList names = filesBelow(backing);
        names.removeIf([](const QString& name) { return name.endsWith(".corvane-partial") || name.contains("/.fuse_hidden"); });
        return names.join(u' ').toStdString();
    };
    ASSERT_EQ(finalNames(), expected.mid(0, kVerified).join(u' ').toStdString());

    if (GetParam() == HungEnding::stopPressed) {
        // The lane stays held by the disk; the stamps do not wait for it.
        engine.cancel();
        EXPECT_TRUE(waitUntil([&] { return stampedRecords() == kVerified; }, 10000)) << stampedRecords();
        EXPECT_TRUE(engine.isWorking());
    }
    // As the window does when it closes.
    engines.clear();
    std::thread closings([] { RunClosing::waitForAll(QDeadlineTimer(60000)); });
    waitUntil([&] { return stampedRecords() == kVerified; }, 30000);
    closings.join();
    EXPECT_EQ(stampedRecords(), kVerified);
    EXPECT_EQ(stampedButNotStanding(backing), QStringList {});

    // The disk answers again; the held copy ends, stopped.
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitForBackgroundWork(QDeadlineTimer(60000)));
    CopyEngine& again = makeEngine();
    again.arm(project);
    again.setCascadePaused(true);
    again.resumeCascade(project);
    ASSERT_TRUE(runToEnd(again));
    EXPECT_EQ(again.progress().phase.kind, ImportPhase::Kind::listening) << again.progress().phase.text.toStdString();
    EXPECT_EQ(finalNames(), expected.join(u' ').toStdString());
    EXPECT_EQ(stampedRecords(), kFiles);
    EXPECT_EQ(stampedButNotStanding(backing), QStringList {});
}

TEST_F(SecondaryCopy, EveryFileReachesBothDestinationsAndIsStamped)
{
    addPhoto("IMG_0001.JPG", 100 * 1024, 1);
    addPhoto("IMG_0002.JPG", 5 * 1024 * 1024, 2);
    CopyEngine& engine = makeEngine();
    bool sawCascading = false;
    QObject::connect(&engine, &CopyEngine::progressChanged, [&] { sawCascading |= engine.progress().isCascading; });
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::completed) << engine.progress().phase.text.toStdString();
    EXPECT_TRUE(sawCascading);
    EXPECT_FALSE(engine.progress().isCascading);

    const QStringList expected = { "Photos/IMG_0001.JPG", "Photos/IMG_0002.JPG" };
    EXPECT_EQ(filesBelow(backupA), expected);
    EXPECT_EQ(filesBelow(backupB), expected);
    for (const QString& name : expected) {
        EXPECT_EQ(readAll(backupA + "/" + name), readAll(archive + "/" + name));
        EXPECT_EQ(readAll(backupB + "/" + name), readAll(archive + "/" + name));
    }
    EXPECT_EQ(stampedRecords(), 2);
}

// Two cards imported side by side into one project, each by an engine of its own. Each engine's
// copy to the backup disk takes its card's files and every record not yet backed up, so both come
// to the record whose copy the slow disk still holds in flight: it is made once there, and the
// other engine waits for that copy and counts it once it stands.
TEST_F(SecondaryCopy, ARecordAnotherEngineIsCopyingToTheBackupIsNotCopiedThereAgain)
{
    const std::unique_ptr<HeldFolder> disk = backUpToSlowDisk("IMG_0001.JPG.corvane-partial");
    if (!disk->whyUnavailable().isEmpty())
        GTEST_SKIP() << disk->whyUnavailable().toStdString();
    CopyEngine& engine = makeEngine();
    CopyEngine& lane = makeEngine();
    const QString held = startTwoEnginesOnOneHeldBackup(engine, lane);
    ASSERT_TRUE(waitUntil([&] { return engine.ledger->isBackupAwaited(held) || !lane.isWorking(); }, 60000))
        << lane.progress().phase.text.toStdString();
    disk->answer();
    ASSERT_TRUE(runToEnd(engine));
    ASSERT_TRUE(runToEnd(lane));

    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::completed) << engine.progress().phase.text.toStdString();
    EXPECT_EQ(lane.progress().phase.kind, ImportPhase::Kind::completed) << lane.progress().phase.text.toStdString();
    EXPECT_EQ(slowDiskFiles(), "Photos/IMG_0001.JPG Photos/IMG_0002.JPG");
    EXPECT_EQ(recordedArchiveFiles().join(u' ').toStdString(), "Photos/IMG_0001.JPG Photos/IMG_0002.JPG");
    EXPECT_EQ(stampedRecords(), 2);
    EXPECT_EQ(stampedButNotStanding(slowBacking), QStringList {});
}

// The engine waiting for another engine's copy to the backup is stopped while the disk still
// holds that copy: it ends at once, its own card's files archived and recorded, and the other
// engine's copy, once the disk answers, is the record's one backup.
TEST_F(SecondaryCopy, AWaitForAnotherEnginesBackupCopyEndsOnAStopWhileTheDiskStillHoldsIt)
{
    const std::unique_ptr<HeldFolder> disk = backUpToSlowDisk("IMG_0001.JPG.corvane-partial");
    if (!disk->whyUnavailable().isEmpty())
        GTEST_SKIP() << disk->whyUnavailable().toStdString();
    CopyEngine& engine = makeEngine();
    CopyEngine& lane = makeEngine();
    const QString held = startTwoEnginesOnOneHeldBackup(engine, lane);
    ASSERT_TRUE(waitUntil([&] { return engine.ledger->isBackupAwaited(held); }, 60000)) << lane.progress().phase.text.toStdString();

    lane.cancel();
    ASSERT_TRUE(waitUntil([&] { return !lane.isWorking(); }, 60000)) << lane.progress().phase.text.toStdString();
    EXPECT_TRUE(slowDiskHolds());
    EXPECT_FALSE(engine.ledger->isBackupAwaited(held));
    EXPECT_TRUE(recordedArchiveFiles().contains(QStringLiteral("Photos/IMG_0002.JPG"))) << recordedArchiveFiles().join(u' ').toStdString();

    disk->answer();
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::completed) << engine.progress().phase.text.toStdString();
    EXPECT_TRUE(slowDiskFiles().starts_with("Photos/IMG_0001.JPG")) << slowDiskFiles();
    EXPECT_EQ(slowDiskFiles().find("IMG_0001-1"), std::string::npos) << slowDiskFiles();
    EXPECT_EQ(stampedButNotStanding(slowBacking), QStringList {});
}

// Another writer's copy of the record is in flight at its backup name when the engine's copy
// comes there, so this one is made beside it, and the other lands first with the same bytes: that
// one is the record's backup, and the engine's verified copy is not published as a second one.
TEST_F(SecondaryCopy, ACopyMadeBesideAnotherWritersThatLandsWithTheSameBytesIsNotPublished)
{
    const std::unique_ptr<HeldFolder> disk = backUpToSlowDisk("IMG_0001-1.JPG.corvane-partial");
    if (!disk->whyUnavailable().isEmpty())
        GTEST_SKIP() << disk->whyUnavailable().toStdString();
    addPhoto("IMG_0001.JPG", 64 * 1024, 1);
    // The other writer's partial file, locked as a writer keeps its own.
    ASSERT_TRUE(QDir(slowMount).mkpath("Photos"));
    const QString theirs = slowMount + "/Photos/IMG_0001.JPG";
    QFile other(theirs + ".corvane-partial");
    ASSERT_TRUE(other.open(QIODevice::NewOnly | QIODevice::ReadWrite));
    ASSERT_EQ(::flock(other.handle(), LOCK_EX | LOCK_NB), 0);

    CopyEngine& engine = makeEngine();
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(waitUntil([&] { return slowDiskHolds(); }, 60000)) << engine.progress().phase.text.toStdString();
    ASSERT_EQ(other.write(readAll(archive + "/Photos/IMG_0001.JPG")), 64 * 1024);
    ASSERT_TRUE(other.flush());
    ASSERT_EQ(::rename(QFile::encodeName(other.fileName()).constData(), QFile::encodeName(theirs).constData()), 0);
    other.close();
    disk->answer();
    ASSERT_TRUE(runToEnd(engine));

    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::completed) << engine.progress().phase.text.toStdString();
    EXPECT_EQ(slowDiskFiles(), "Photos/IMG_0001.JPG");
    EXPECT_EQ(stampedRecords(), 1);
    EXPECT_EQ(stampedButNotStanding(slowBacking), QStringList {});
}

TEST_F(SecondaryCopy, AnAbsentDestinationFailsTheImportAndIsFilledWhenItReturns)
{
    addPhoto("IMG_0001.JPG", 1000, 1);
    addPhoto("IMG_0002.JPG", 2000, 2);
    CopyEngine& engine = makeEngine();
    engine.arm(project);
    bool removed = false;
    QObject::connect(&engine, &CopyEngine::progressChanged, [&] {
        if (!removed && engine.progress().isCascading) {
            removed = true;
            QDir(dir.filePath("backupB")).removeRecursively();
        }
    });
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().phase, ImportPhase::failed(ImportError::destinationUnreachable(backupB).errorDescription()));
    EXPECT_EQ(filesBelow(backupA).size(), 2);
    EXPECT_FALSE(QFileInfo::exists(backupB));
    EXPECT_EQ(stampedRecords(), 0);

    // The disk comes back: with the engine idle, exactly what is missing there is copied.
    ASSERT_TRUE(waitUntil([&] { return engine.progress().phase.kind == ImportPhase::Kind::listening; }));
    dir.mkdir("backupB/Archive");
    Device backupDisk;
    backupDisk.id = dir.filePath("backupB");
    backupDisk.volumeName = "BACKUP";
    backupDisk.mountPoint = dir.filePath("backupB");
    engine.handleVolumeMounted(backupDisk);
    ASSERT_TRUE(engine.isWorking());
    ASSERT_TRUE(waitUntil([&] { return engine.progress().deviceName == QStringLiteral("BACKUP"); }));
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(filesBelow(backupB), (QStringList { "Photos/IMG_0001.JPG", "Photos/IMG_0002.JPG" }));
    EXPECT_EQ(stampedRecords(), 2);
    EXPECT_TRUE(logs.contains("Destinazione secondaria ricollegata, riprendo la cascata"));

    // A volume whose path is only a text prefix of a destination starts nothing.
    Device lookalike = backupDisk;
    lookalike.mountPoint = dir.filePath("backup");
    engine.handleVolumeMounted(lookalike);
    EXPECT_FALSE(engine.isWorking());
}

TEST_F(SecondaryCopy, OnlyTheRecordedFileCountsAsABackup)
{
    addPhoto("IMG_0001.JPG", 4000, 1);
    addPhoto("IMG_0002.JPG", 4000, 2);
    // A truncated leftover and a different file of the right size already stand at the targets.
    dir.write("backupA/Archive/Photos/IMG_0001.JPG", randomBytes(1000, 1));
    dir.write("backupB/Archive/Photos/IMG_0002.JPG", randomBytes(4000, 99));
    CopyEngine& engine = makeEngine();
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::completed) << engine.progress().phase.text.toStdString();
    EXPECT_EQ(filesBelow(backupA), (QStringList { "Photos/IMG_0001-1.JPG", "Photos/IMG_0001.JPG", "Photos/IMG_0002.JPG" }));
    EXPECT_EQ(filesBelow(backupB), (QStringList { "Photos/IMG_0001.JPG", "Photos/IMG_0002-1.JPG", "Photos/IMG_0002.JPG" }));
    EXPECT_EQ(readAll(backupA + "/Photos/IMG_0001-1.JPG"), readAll(archive + "/Photos/IMG_0001.JPG"));
    EXPECT_EQ(readAll(backupB + "/Photos/IMG_0002-1.JPG"), readAll(archive + "/Photos/IMG_0002.JPG"));
    EXPECT_EQ(stampedRecords(), 2);

    // A second pass finds nothing missing: the good copies are recognised by their digest.
    CopyEngine& again = makeEngine();
    again.arm(project);
    again.setCascadePaused(true);
    bool copied = false;
    QObject::connect(&again, &CopyEngine::progressChanged, [&] { copied |= again.progress().isCascading; });
    again.resumeCascade(project);
    ASSERT_TRUE(runToEnd(again));
    EXPECT_FALSE(copied);
    EXPECT_EQ(again.progress().phase.kind, ImportPhase::Kind::listening) << again.progress().phase.text.toStdString();
    EXPECT_EQ(filesBelow(backupA).size(), 3);
}

TEST_F(SecondaryCopy, AnAlteredPrimaryFileIsRefusedAndRecordsOutsideThePrimaryAreLeftAlone)
{
    addPhoto("IMG_0001.JPG", 4000, 1);
    addPhoto("IMG_0002.JPG", 4000, 2);
    project.secondaryDestinationPaths = { backupA };
    project = database->save(project);
    CopyEngine& engine = makeEngine();
    // Copy to the primary only first.
    Project primaryOnly = project;
    primaryOnly.secondaryDestinationPaths.clear();
    engine.startImport(cardDevice(), primaryOnly, {});
    ASSERT_TRUE(runToEnd(engine));
    ASSERT_EQ(filesBelow(archive).size(), 2);

    // One archived file changes on disk; a record points into a sibling folder whose name
    // starts like the archive's.
    dir.write("archive/Photos/IMG_0002.JPG", randomBytes(4000, 77));
    const QString sibling = dir.mkdir("archive2/Photos");
    dir.write("archive2/Photos/TRAP.JPG", randomBytes(10, 5));
    FileRecord trap = ImportPlanner::makeRecord(dir.filePath("archive2/Photos/TRAP.JPG"), project);
    trap.status = TransferStatus::completed;
    trap.destinationPath = sibling + "/TRAP.JPG";
    trap.checksum = IntegrityVerifier::sha256(sibling + "/TRAP.JPG");
    database->upsert({ trap });

    engine.arm(project);
    engine.setCascadePaused(true);
    engine.resumeCascade(project);
    ASSERT_TRUE(engine.isWorking());
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(filesBelow(backupA), QStringList { "Photos/IMG_0001.JPG" });
    EXPECT_FALSE(QFileInfo::exists(backupA + "/TRAP.JPG"));
    EXPECT_FALSE(logs.filter("Copia secondaria fallita per IMG_0002.JPG").isEmpty());
    int stamped = 0;
    for (const FileRecord& r : database->completedFileRecords(project.id))
        stamped += r.secondaryCopiedAt.has_value();
    EXPECT_EQ(stamped, 1);
}

namespace {

// The two ways a copy to the backups resumes outside an import.
enum class ResumeWay { backupDiskMounted, resumeAsked };

} // namespace

// An armed project whose card reached the archive only; `way` then resumes its copy to the backups.
class ResumedCopy : public SecondaryCopy, public ::testing::WithParamInterface<ResumeWay> {
protected:
    CopyEngine& importedToTheArchiveOnly()
    {
        addPhoto("IMG_0001.JPG", 3000, 1);
        addPhoto("IMG_0002.JPG", 5000, 2);
        Project primaryOnly = project;
        primaryOnly.secondaryDestinationPaths.clear();
        CopyEngine& engine = makeEngine();
        engine.startImport(cardDevice(), primaryOnly, {});
        EXPECT_TRUE(runToEnd(engine));
        EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::completed) << engine.progress().phase.text.toStdString();
        engine.arm(project);
        return engine;
    }

    void resume(CopyEngine& engine)
    {
        if (GetParam() == ResumeWay::resumeAsked) {
            engine.setCascadePaused(true);
            engine.resumeCascade(project);
            return;
        }
        Device backupDisk;
        backupDisk.id = dir.filePath("backupB");
        backupDisk.volumeName = "BACKUP";
        backupDisk.mountPoint = dir.filePath("backupB");
        engine.handleVolumeMounted(backupDisk);
    }
};

INSTANTIATE_TEST_SUITE_P(Ways, ResumedCopy, ::testing::Values(ResumeWay::backupDiskMounted, ResumeWay::resumeAsked),
                         [](const auto& info) { return info.param == ResumeWay::resumeAsked ? "Resume" : "BackupDiskMounted"; });

// Years of history are read and compared with the backups on a worker: the window's thread only
// sees the engine working from the call, and the copy follows the read.
TEST_P(ResumedCopy, TheWholeHistoryIsReadOffTheMainThread)
{
    CopyEngine& engine = importedToTheArchiveOnly();
    {
        HeldHistoryRead held(*database);
        resume(engine);
        EXPECT_FALSE(held.readOnMainThread);
        EXPECT_TRUE(engine.isWorking()) << "nothing else may start while the history is read";
        ASSERT_TRUE(waitUntil([&] { return held.held > 0; }));
        EXPECT_FALSE(engine.progress().isCascading);
        held.release();
        ASSERT_TRUE(runToEnd(engine));
        EXPECT_FALSE(held.readOnMainThread);
    }
    const QStringList expected = { "Photos/IMG_0001.JPG", "Photos/IMG_0002.JPG" };
    EXPECT_EQ(filesBelow(backupA), expected);
    EXPECT_EQ(filesBelow(backupB), expected);
    EXPECT_EQ(stampedRecords(), 2);
}

// Resumed, the copy compares what stands at each backup's name with the recorded checksum. In
// one backup a file of other bytes and the same size holds a name: it is left as it is and the
// record is copied beside it. In the other the record's own bytes stand unstamped (a stamp lost):
// they are stamped without a copy. A second resume copies nothing.
TEST_P(ResumedCopy, BytesDecideWhatStandsAtABackupsName)
{
    CopyEngine& engine = importedToTheArchiveOnly();
    const QByteArray foreign = randomBytes(3000, 77);
    dir.write("backupA/Archive/Photos/IMG_0001.JPG", foreign);
    for (const char* name : { "Photos/IMG_0001.JPG", "Photos/IMG_0002.JPG" })
        dir.write(QStringLiteral("backupB/Archive/") + name, readAll(archive + "/" + name));
    resume(engine);
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::listening) << engine.progress().phase.text.toStdString();
    EXPECT_EQ(filesBelow(backupA), (QStringList { "Photos/IMG_0001-1.JPG", "Photos/IMG_0001.JPG", "Photos/IMG_0002.JPG" }));
    EXPECT_EQ(readAll(backupA + "/Photos/IMG_0001.JPG"), foreign);
    EXPECT_EQ(readAll(backupA + "/Photos/IMG_0001-1.JPG"), readAll(archive + "/Photos/IMG_0001.JPG"));
    EXPECT_EQ(filesBelow(backupB), (QStringList { "Photos/IMG_0001.JPG", "Photos/IMG_0002.JPG" }));
    EXPECT_EQ(stampedRecords(), 2);
    EXPECT_EQ(stampedButNotStanding(backupA), QStringList {});
    EXPECT_EQ(stampedButNotStanding(backupB), QStringList {});

    bool copied = false;
    QObject::connect(&engine, &CopyEngine::progressChanged, [&] { copied |= engine.progress().isCascading; });
    resume(engine);
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_FALSE(copied);
    EXPECT_EQ(filesBelow(backupA).size(), 3);
}

// Resumed, the copy finds a record's bytes at any counter name of its backup's name, past a gap
// in the counters, and stamps them without a copy; the archived copy's own file at a backup's
// name (a hard link, the backup folder on the archive's disk) is no backup, and the record is
// copied beside it.
TEST_P(ResumedCopy, ABackupPastAGapIsFoundAndTheArchivedFileItselfIsNone)
{
    CopyEngine& engine = importedToTheArchiveOnly();
    const QString first = archive + "/Photos/IMG_0001.JPG";
    const QString second = archive + "/Photos/IMG_0002.JPG";
    dir.mkdir("backupA/Archive/Photos");
    ASSERT_EQ(::link(first.toUtf8().constData(), (backupA + "/Photos/IMG_0001.JPG").toUtf8().constData()), 0);
    const QByteArray foreign = randomBytes(5000, 78);
    dir.write("backupA/Archive/Photos/IMG_0002.JPG", foreign);
    dir.write("backupA/Archive/Photos/IMG_0002-2.JPG", readAll(second));
    resume(engine);
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::listening) << engine.progress().phase.text.toStdString();
    EXPECT_EQ(filesBelow(backupA),
              (QStringList { "Photos/IMG_0001-1.JPG", "Photos/IMG_0001.JPG", "Photos/IMG_0002-2.JPG", "Photos/IMG_0002.JPG" }));
    struct stat archived {};
    struct stat backup {};
    ASSERT_EQ(::stat(first.toUtf8().constData(), &archived), 0);
    ASSERT_EQ(::stat((backupA + "/Photos/IMG_0001-1.JPG").toUtf8().constData(), &backup), 0);
    EXPECT_NE(backup.st_ino, archived.st_ino);
    EXPECT_EQ(readAll(backupA + "/Photos/IMG_0001-1.JPG"), readAll(first));
    EXPECT_EQ(readAll(backupA + "/Photos/IMG_0002.JPG"), foreign);
    EXPECT_EQ(stampedRecords(), 2);
}

// A history that cannot be read is not "nothing to copy": the mounted disk's resume says so in
// the log, the user's Resume on screen; nothing is copied and the engine is free again.
TEST_P(ResumedCopy, AnUnreadableHistoryIsReportedAsToday)
{
    CopyEngine& engine = importedToTheArchiveOnly();
    logs.clear();
    runSql("ALTER TABLE fileRecord RENAME TO lostRecord");
    resume(engine);
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_TRUE(filesBelow(backupA).isEmpty());
    EXPECT_TRUE(filesBelow(backupB).isEmpty());
    if (GetParam() == ResumeWay::resumeAsked) {
        EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::failed);
        EXPECT_TRUE(engine.progress().phase.text.contains("fileRecord")) << engine.progress().phase.text.toStdString();
    } else {
        EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::listening) << engine.progress().phase.text.toStdString();
        EXPECT_EQ(logs.filter("Cascata ripresa fallita: ").size(), 1) << logs.join("\n").toStdString();
    }
}

TEST_F(SecondaryCopy, ANewCardInterruptsTheSecondaryCopyAndIsImportedNext)
{
    addPhoto("IMG_0001.JPG", 6 * 1024 * 1024, 1);
    addPhoto("IMG_0002.JPG", 6 * 1024 * 1024, 2);
    CopyEngine& engine = makeEngine();
    engine.arm(project);
    const QString secondCard = dir.mkdir("card2/DCIM");
    dir.write("card2/DCIM/OTHER.JPG", randomBytes(500, 9));
    Device other = *Device::mounted(dir.filePath("card2"));
    bool interrupted = false;
    bool answer = false;
    QObject::connect(&engine, &CopyEngine::progressChanged, [&] {
        if (!interrupted && engine.progress().isCascading) {
            interrupted = true;
            answer = engine.interruptCascade(other);
            EXPECT_FALSE(engine.interruptCascade(other)) << "only one card waits";
        }
    });
    engine.startImport(cardDevice(), project, {});
    // The interrupted import ends cancelled; the queued card's import follows at once.
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2; }));
    EXPECT_TRUE(answer);
    EXPECT_TRUE(logs.contains("Cascata interrotta per una scheda appena collegata"));
    EXPECT_EQ(finished[0].outcome, ImportOutcome::cancelled);
    EXPECT_EQ(finished[1].outcome, ImportOutcome::completed);
    EXPECT_TRUE(QFileInfo::exists(archive + "/Photos/OTHER.JPG"));
    (void)secondCard;
}

namespace {

// A backup disk: a small tmpfs mounted on a removable-media folder of its own under /mnt.
// Needs root; unmounts and removes its folder however the test ends.
class BackupDisk {
public:
    BackupDisk()
    {
        folder_ = QStringLiteral("/mnt/corvane-backup-%1-%2").arg(::getpid()).arg(QRandomGenerator::global()->generate());
        if (::geteuid() != 0) {
            why_ = "mounting a tmpfs needs root";
            return;
        }
        if (!QDir().mkpath(folder_) || QProcess::execute("mount", { "-t", "tmpfs", "-o", "size=8m", "tmpfs", folder_ }) != 0) {
            why_ = "mounting a tmpfs is not allowed here";
            QDir().rmdir(folder_);
        }
    }
    ~BackupDisk()
    {
        unmount();
        QDir(folder_).removeRecursively();
    }
    void unmount() { QProcess::execute("umount", { "-l", folder_ }); }
    const QString& folder() const { return folder_; }
    const char* unavailable() const { return why_; }

private:
    QString folder_;
    const char* why_ = nullptr;
};

} // namespace

// Paused while copying to a backup disk, the disk unplugged (its empty mount folder stays on the
// system disk), then Resume: nothing is written into the mount folder, no record is stamped,
// and the resumed copy ends with the destination unreachable.
TEST_F(SecondaryCopy, ResumeWithTheBackupDiskUnpluggedWritesAndStampsNothing)
{
    // The backup is the disk's mount folder itself, or a folder on it.
    for (const QString& below : { QString(), QStringLiteral("/Archive") }) {
        SCOPED_TRACE(below.isEmpty() ? "the mount folder" : "a folder on the disk");
        QDir(card).removeRecursively();
        addPhoto("IMG_0001.JPG", 1000 + below.size(), 1);
        addPhoto("IMG_0002.JPG", 2000 + below.size(), 2);
        BackupDisk disk;
        if (disk.unavailable())
            GTEST_SKIP() << disk.unavailable();
        Project backedUp = Project::makeNew("Backed up" + below, dir.mkdir("archive" + below), "{KIND}");
        backedUp.secondaryDestinationPaths = { disk.folder() + below };
        backedUp = database->save(backedUp);
        CopyEngine& engine = makeEngine();
        engine.canAskAboutDuplicateElsewhere = false;
        engine.arm(backedUp);
        bool paused = false;
        QObject::connect(&engine, &CopyEngine::progressChanged, [&] {
            if (!paused && engine.progress().isCascading) {
                paused = true;
                engine.setCascadePaused(true);
                engine.cancel();
            }
        });
        engine.startImport(cardDevice(), backedUp, {});
        ASSERT_TRUE(runToEnd(engine));
        ASSERT_TRUE(paused);
        ASSERT_TRUE(engine.isCascadePaused());
        ASSERT_EQ(database->completedFileRecords(backedUp.id).size(), 2);

        disk.unmount();
        ASSERT_TRUE(QFileInfo(disk.folder()).isDir());
        engine.resumeCascade(backedUp);
        ASSERT_TRUE(runToEnd(engine));
        EXPECT_EQ(engine.progress().phase, ImportPhase::failed(ImportError::destinationUnreachable(disk.folder()).errorDescription()))
            << engine.progress().phase.text.toStdString();
        EXPECT_FALSE(engine.progress().isCascading);
        EXPECT_TRUE(QDir(disk.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        for (const FileRecord& record : database->completedFileRecords(backedUp.id))
            EXPECT_FALSE(record.secondaryCopiedAt.has_value()) << record.fileName.toStdString();
    }
}

// The history cannot take the stamps (the disk holding it is full): the import ends failed
// with the store's message and no longer shows a copy to the backups under way.
TEST_F(SecondaryCopy, AStoreFailureWhileStampingEndsTheImportAndClearsTheCascadingFlag)
{
    addPhoto("IMG_0001.JPG", 1000, 1);
    addPhoto("IMG_0002.JPG", 2000, 2);
    runSql("CREATE TRIGGER fullDisk BEFORE UPDATE ON fileRecord WHEN NEW.secondaryCopiedAt IS NOT NULL "
           "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    CopyEngine& engine = makeEngine();
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].outcome, ImportOutcome::failed);
    EXPECT_TRUE(engine.progress().phase.text.contains("database or disk is full")) << engine.progress().phase.text.toStdString();
    EXPECT_FALSE(engine.progress().isCascading);
    EXPECT_EQ(stampedRecords(), 0);
}
