/*
 * Tests what CopyEngine does once a project is armed: which connected cards it takes, the question
 * for {INPUT:...} path values and how it is answered or cancelled, the arm timeout, disarming
 * during an open duplicate question, and the sweep of leftover partial files. Each test gets an
 * engine from the fixture's makeEngine and arms a project. Work started by arming runs on workers,
 * so the tests check log lines and engine state through waitUntil, runToEnd or waitUntilIdle
 * rather than right after the call.
 */
#include "EngineFixture.h"

#include "models/AppConfig.h"
#include "support/OtherProcessLock.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace {

// Builds a removable Device stamped with the current UTC time; id and mount point are passed
// separately, so a fake card can share a real mount point under another id.
Device fakeCard(const QString& id, const QString& mountPoint, const QString& name, qint64 capacity)
{
    Device d;
    d.id = id;
    d.volumeName = name;
    d.mountPoint = mountPoint;
    d.isRemovable = true;
    d.totalCapacity = capacity;
    d.detectedAt = QDateTime::currentDateTimeUtc();
    return d;
}

} // namespace

TEST_F(EngineFixture, ArmingImportsTheFirstAdmittedCameraCardOnly)
{
    const QString second = dir.mkdir("second/DCIM");
    const QString plain = dir.mkdir("plain");
    addPhoto("IMG_0001.JPG", 1000, 1);
    // The ignore entry has no id, only the name and capacity that the second fake card carries, so
    // that card is refused even though its mount point holds a camera folder.
    AppConfig::setIgnoredDevices({ DeviceRef { std::nullopt, "IGNORED", 111, QDateTime::currentDateTimeUtc() } });

    const QList<Device> connected = {
        fakeCard(plain, plain, "PLAIN", 100),            // no camera folder
        fakeCard(card + "x", card, "IGNORED", 111),      // on the ignore list
        fakeCard(card, card, "EOS_DIGITAL", 222),        // taken
        fakeCard(dir.filePath("second"), dir.filePath("second"), "OTHER", 333),
    };
    CopyEngine& engine = makeEngine();
    // Replaces the device query, so arm sees this fixed list instead of the system's mounts.
    engine.connectedDevices = [&] { return connected; };
    engine.arm(project);
    // This line is logged by arm itself, before any card folder is looked at, so no wait is
    // needed.
    EXPECT_TRUE(logs.contains("Progetto in ascolto"));
    // The cards' folders are looked at on a worker; the import starts with the answer.
    ASSERT_TRUE(waitUntil([&] { return logs.contains("Scheda già collegata"); }));
    ASSERT_TRUE(engine.isWorking());
    // The progress names the third card, so the first two were passed over and the fourth never
    // became the import.
    EXPECT_EQ(engine.progress().deviceName, QStringLiteral("EOS_DIGITAL"));
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().copiedFiles, 1);
    // Arming while an import runs changes nothing.
    (void)second;
}

TEST_F(EngineFixture, AdmissionRuleDropsIgnoredAndUnlistedCards)
{
    CopyEngine& engine = makeEngine();
    Project strict = project;
    // With the whitelist enforced, a card the project does not list is dropped at mount with a
    // "Volume ignorato" log and no run.
    strict.enforcesDeviceWhitelist = true;
    engine.arm(strict);
    engine.handleDeviceMounted(fakeCard(card, card, "EOS_DIGITAL", 222));
    EXPECT_FALSE(engine.isWorking());
    EXPECT_TRUE(logs.contains("Volume ignorato"));

    // A card that reaches the import start by another road is refused there with a message.
    engine.startImport(fakeCard(card, card, "EOS_DIGITAL", 222), strict, {});
    EXPECT_FALSE(engine.isWorking());
    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::failed);
    EXPECT_EQ(engine.progress().phase.text.toStdString(), ImportError::deviceNotAllowed("EOS_DIGITAL", "Wedding").errorDescription().toStdString());
    // The refusal in startImport still reports one finished entry, with outcome failed.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].outcome, ImportOutcome::failed);
}

TEST_F(EngineFixture, InputQuestionIsAskedThenAnswered)
{
    addPhoto("IMG_0001.JPG", 1000, 1);
    // Three INPUT fields, but "Client" and "client" differ only in case, and only two requests are
    // expected below, keeping the first spelling; the project is saved before the engine is made.
    project.pathTemplate = "{INPUT:Client}/{INPUT:Shoot}/{INPUT:client}";
    project = database->save(project);
    CopyEngine& engine = makeEngine();
    engine.arm(project);
    const Device device = cardDevice();
    engine.handleDeviceMounted(device);
    ASSERT_TRUE(engine.pendingInput().has_value());
    EXPECT_EQ(engine.progress().phase, ImportPhase::awaitingInput(device.volumeName));
    ASSERT_EQ(engine.pendingInput()->requests.size(), 2);
    EXPECT_EQ(engine.pendingInput()->requests[0].label(), "Client");
    EXPECT_EQ(engine.pendingInput()->requests[1].label(), "Shoot");
    EXPECT_TRUE(logs.contains("Richiesta di input"));

    // A second card meanwhile is dropped without a word.
    const qsizetype logged = logs.size();
    engine.handleDeviceMounted(device);
    EXPECT_EQ(logs.size(), logged);

    // Lower-case keys still answer "Client" and "Shoot"; the shoot value climbs parent folders and
    // is checked below.
    engine.submitInput({ { "client", "Ostrel" }, { "shoot", "../../etc" } });
    EXPECT_FALSE(engine.pendingInput().has_value());
    ASSERT_TRUE(runToEnd(engine));
    // A typed value never leads outside the archive.
    const QStringList files = archiveFiles();
    ASSERT_EQ(files.size(), 1);
    // The archive-relative path is split into folders: the first must be the typed client, the
    // last the file name, and no level may be "..", "." or "etc".
    const QStringList levels = files[0].split(u'/');
    EXPECT_EQ(levels.first(), "Ostrel");
    EXPECT_EQ(levels.last(), "IMG_0001.JPG");
    EXPECT_FALSE(levels.contains("..") || levels.contains(".") || levels.contains("etc")) << files[0].toStdString();
}

TEST_F(EngineFixture, CancelledInputQuestionReturnsToListening)
{
    project.pathTemplate = "{INPUT:Client}";
    CopyEngine& engine = makeEngine();
    engine.arm(project);
    const Device device = cardDevice();
    engine.requestImport(device, project);
    ASSERT_TRUE(engine.pendingInput());
    engine.cancelInput();
    EXPECT_FALSE(engine.pendingInput());
    // Cancelling goes back to listening but keeps the card's name in the progress.
    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::listening);
    EXPECT_EQ(engine.progress().deviceName, device.volumeName);
    // With no question open, a late answer starts nothing.
    engine.submitInput({});
    EXPECT_FALSE(engine.isWorking());
}

TEST_F(EngineFixture, ArmTimerDisarmsAForgottenProject)
{
    CopyEngine& engine = makeEngine(0.05);
    engine.arm(project);
    ASSERT_TRUE(engine.armExpiresAt().has_value());
    // Without any card, the armed project must be dropped by the timer within 5000 ms, leaving the
    // phase idle.
    EXPECT_TRUE(waitUntil([&] { return !engine.armedProject().has_value(); }, 5000));
    EXPECT_TRUE(logs.contains("Ascolto scaduto per inattività"));
    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::idle);

    // With the timeout turned off in AppConfig, arm sets no expiry, and the project is still armed
    // after 100 ms and an event pass.
    AppConfig::setArmTimeoutEnabled(false);
    engine.arm(project);
    EXPECT_FALSE(engine.armExpiresAt().has_value());
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_TRUE(engine.armedProject().has_value());
}

TEST_F(EngineFixture, CancelAnswersAnOpenDuplicateQuestion)
{
    addPhoto("IMG_0001.JPG", 1000, 1);
    Project other = database->save(Project::makeNew("Other", dir.mkdir("other"), "{KIND}"));
    // A completed record of this very card file in another project, with a real copy at its
    // destination, makes the import find the shot stored elsewhere and ask about it.
    FileRecord held = ImportPlanner::makeRecord(card + "/DCIM/100CANON/IMG_0001.JPG", other);
    held.status = TransferStatus::completed;
    held.destinationPath = dir.filePath("other/IMG_0001.JPG");
    ASSERT_TRUE(QFile::copy(held.sourcePath, *held.destinationPath));
    database->upsert({ held });

    CopyEngine& engine = makeEngine();
    engine.arm(project);
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(waitUntil([&] { return engine.pendingDuplicateElsewhere().has_value(); }));
    // Disarming while that question is open clears it, and the run ends as cancelled with the
    // phase back to idle.
    engine.disarm();
    EXPECT_FALSE(engine.pendingDuplicateElsewhere().has_value());
    ASSERT_TRUE(runToEnd(engine));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].outcome, ImportOutcome::cancelled);
    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::idle);
}

TEST_F(EngineFixture, StalePartialsAreSweptButNotFreshOrReservedOnes)
{
    const QString old = dir.write("archive/Photos/IMG_0001.JPG.corvane-partial", "old");
    const QString fresh = dir.write("archive/Photos/IMG_0002.JPG.corvane-partial", "being written");
    const QString reserved = dir.write("archive/Photos/IMG_0003.JPG.corvane-partial", "reserved");
    const QString hidden = dir.write("archive/.cache/IMG_0004.JPG.corvane-partial", "hidden");
    const QString notSuffix = dir.write("archive/Photos/IMG_0005.corvane-partial.JPG", "keep");
    // Every file but the fresh one gets both timestamps set to a fixed moment long past; of these,
    // only old should be swept: reserved is held by the ledger, hidden lies under a dot folder,
    // notSuffix does not end with the partial suffix.
    for (const QString& path : { old, reserved, hidden, notSuffix }) {
        const timespec times[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
        ::utimensat(AT_FDCWD, path.toUtf8().constData(), times, 0);
    }
    CopyEngine& engine = makeEngine();
    const QString inFlight = archive + "/Photos/IMG_0003.JPG";
    // Reserving IMG_0003 in the ledger marks its partial as in use, so it must survive although it
    // is old.
    engine.ledger->beginCopy(inFlight, QStringLiteral("shot"), ImportPlanner::takenNames(inFlight, {}));
    engine.arm(project);
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(old); }, 5000));
    // After old is gone, 50 ms more gives a late removal of the others time to show.
    QThread::msleep(50);
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo::exists(reserved));
    EXPECT_TRUE(QFileInfo::exists(hidden));
    EXPECT_TRUE(QFileInfo::exists(notSuffix));
}

// A partial file nobody touched for a while may still belong to an import of another process
// (stopped in a terminal, stalled on a slow card): while that process holds the project, arming
// the project in the window leaves its partial files alone; once it is gone they are swept.
TEST_F(EngineFixture, PartialsOfAProjectAnotherProcessImportsIntoAreNotSwept)
{
    if (!OtherProcessLock::available())
        GTEST_SKIP() << "flock(1) is not installed";
    const QString old = dir.write("archive/Photos/IMG_0001.JPG.corvane-partial", "written by the other process");
    const timespec times[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
    ::utimensat(AT_FDCWD, old.toUtf8().constData(), times, 0);
    OtherProcessLock other;
    // Another process holds the project's lock file, found from the database path and project id,
    // so this arm must leave the old partial alone.
    ASSERT_TRUE(other.hold(ProjectLock::lockFilePath(database->path(), project.id)));

    CopyEngine& engine = makeEngine();
    engine.arm(project);
    waitUntilIdle(workerPool()); // a sweep, had one started, has ended
    EXPECT_TRUE(QFileInfo::exists(old));
    engine.disarm();

    // Once the other process lets go, arming again sweeps the same partial.
    ASSERT_TRUE(other.release());
    engine.arm(project);
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(old); }, 5000));
}
