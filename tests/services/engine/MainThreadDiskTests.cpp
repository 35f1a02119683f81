#include "EngineFixture.h"

#include "support/CallerRecordingFolder.h"

#include <QDir>
#include <QFile>
#include <atomic>

namespace {

// Which folder of an import lies on the recording FUSE folder: the archive (also with the first
// import cancelled once a file is archived), the card, a backup disk, or the history's folder
// with the history itself and the projects' lock files.
enum class Place { archive, card, backup, archiveCancelled, history };

const char* nameOf(Place place)
{
    switch (place) {
    case Place::archive: return "archive";
    case Place::card: return "card";
    case Place::backup: return "backup";
    case Place::archiveCancelled: return "archiveCancelled";
    case Place::history: return "history";
    }
    return "";
}

class MainThreadDisk : public EngineFixture, public ::testing::WithParamInterface<Place> {};

} // namespace

// The window's thread waits for no disk: a card, an archive or a backup disk that answers
// slowly (or not at all) must never hold it. Each import runs twice, so that the second one
// finds every shot already archived (or, after a cancelled one, the rest to copy).
TEST_P(MainThreadDisk, AnImportMakesNoDiskCallFromTheMainThread)
{
    {
        const Place place = GetParam();
        const QString stem = QString::fromLatin1(nameOf(place));
        const QString backing = dir.mkdir(stem + QStringLiteral("-backing"));
        const QString mount = dir.mkdir(stem + QStringLiteral("-fuse"));
        const QString cardFolder = place == Place::card ? backing : dir.mkdir(stem + QStringLiteral("-card"));
        for (int i = 1; i <= 4; ++i)
            dir.write(QDir(dir.path()).relativeFilePath(cardFolder) + QStringLiteral("/DCIM/100CANON/IMG_%1.JPG").arg(i),
                      randomBytes(48 * 1024, 100 + i));
        CallerRecordingFolder folder(backing, mount, dir.filePath(stem + QStringLiteral("-calls.log")));
        if (!folder.whyUnavailable().isEmpty())
            GTEST_SKIP() << folder.whyUnavailable().toStdString();

        const bool onArchive = place == Place::archive || place == Place::archiveCancelled;
        const QString archiveBacking = onArchive ? backing : dir.mkdir(stem + QStringLiteral("-archive"));
        std::unique_ptr<DatabaseService> history;
        if (place == Place::history)
            history = std::make_unique<DatabaseService>(mount + QStringLiteral("/corvane.sqlite"));
        DatabaseService& store = history ? *history : *database;
        Project target = Project::makeNew(stem, onArchive ? mount : archiveBacking, QStringLiteral("{KIND}"));
        if (place == Place::backup)
            target.secondaryDestinationPaths = { mount };
        target = store.save(target);
        const std::optional<Device> device = Device::mounted(place == Place::card ? mount : cardFolder);
        ASSERT_TRUE(device);
        auto own = std::make_unique<CopyEngine>(store, 900, 0.05);
        own->onImportFinished = [this](const Project& p, const ImportProgress& progress, ImportOutcome outcome) {
            finished.append({ p, progress, outcome });
        };
        CopyEngine& engine = *own;
        const bool cancelling = place == Place::archiveCancelled;
        // Cancelled while the third file is written, once the first is verified.
        if (cancelling)
            atWrite(engine, 3, [](CopyEngine& working) { working.cancel(); });
        int copied = 0;
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "first import" : "second import");
            folder.clear();
            // Arming sweeps old partial files while it holds the project.
            if (run == 0)
                engine.arm(target);
            engine.startImport(*device, target, {});
            ASSERT_TRUE(runToEnd(engine));
            const bool cancelled = cancelling && run == 0;
            EXPECT_EQ(finished.last().outcome, cancelled ? ImportOutcome::cancelled : ImportOutcome::completed)
                << engine.progress().phase.text.toStdString();
            EXPECT_EQ(engine.progress().failedFiles, 0) << logs.join(u'\n').toStdString();
            copied += engine.progress().copiedFiles;
            if (!cancelling) {
                EXPECT_EQ(engine.progress().copiedFiles, run == 0 ? 4 : 0);
            }
            EXPECT_GT(folder.callCount(), 0);
            for (const CallerRecordingFolder::Call& call : folder.callsFrom(CallerRecordingFolder::mainThread()))
                ADD_FAILURE() << "main thread: " << call.operation.toStdString() << ' ' << call.path.toStdString();
        }
        EXPECT_EQ(copied, 4);
        own.reset();
        // The store goes before its folder: nothing may still read it.
        waitForBackgroundWork();
        history.reset();
        const QStringList copies = QDir(archiveBacking + QStringLiteral("/Photos")).entryList(QDir::Files);
        EXPECT_EQ(copies.size(), 4) << copies.join(u' ').toStdString();
        if (place == Place::backup) {
            EXPECT_EQ(QDir(backing + QStringLiteral("/Photos")).entryList(QDir::Files).size(), 4);
        }
    }
}

namespace {

// Which card's copy of the shot is verified first: the one that took the plain name (the other
// card's copy is found the same and removed), or the one under the counter name (it waits
// unrecorded and is removed once the plain-named copy is verified with the same bytes).
class OneShotSideBySide : public EngineFixture, public ::testing::WithParamInterface<bool> {};

} // namespace

// Two cards with the same shot imported side by side into an archive on a slow disk: the window's
// book of the shot's copies asks the disk nothing from the window's thread, and removes the
// second copy from a worker.
TEST_P(OneShotSideBySide, TwoCardsWithOneShotMakeNoDiskCallFromTheMainThread)
{
    const bool plainVerifiedFirst = GetParam();
    const QString backing = dir.mkdir(QStringLiteral("slots-backing"));
    const QString mount = dir.mkdir(QStringLiteral("slots-fuse"));
    const QByteArray clip = randomBytes(8 * 1024 * 1024, 5);
    const QDateTime shotAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (const QString& folder : { QStringLiteral("card"), QStringLiteral("card2") }) {
        QFile file(dir.write(folder + QStringLiteral("/DCIM/100CANON/MVI_1008.MOV"), clip));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(shotAt, QFileDevice::FileModificationTime));
    }
    CallerRecordingFolder folder(backing, mount, dir.filePath(QStringLiteral("slots-calls.log")));
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();
    const Project target = database->save(Project::makeNew(QStringLiteral("Slots"), mount, QStringLiteral("{KIND}")));

    CopyEngine& engine = makeEngine();
    CopyEngine& lane = makeEngine();
    lane.ledger = engine.ledger;
    struct Hold {
        std::shared_ptr<std::atomic<bool>> writing = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    };
    const Hold plain;
    const Hold counter;
    engine.adjustWriteOptions = [plain](IntegrityVerifier::WriteOptions& options) {
        holdAfterFirstChunk(options, plain.writing, plain.release);
    };
    if (plainVerifiedFirst) {
        lane.adjustWriteOptions = [counter](IntegrityVerifier::WriteOptions& options) {
            holdAfterFirstChunk(options, counter.writing, counter.release);
        };
    }
    folder.clear();
    engine.startImport(cardDevice(), target, {});
    bool held = waitUntil([&] { return plain.writing->load(); });
    if (held)
        lane.startImport(*Device::mounted(dir.filePath(QStringLiteral("card2"))), target, {});
    bool ended = held;
    if (plainVerifiedFirst) {
        held = held && waitUntil([&] { return counter.writing->load(); });
        plain.release->store(true);
        ended = held && runToEnd(engine);
        counter.release->store(true);
        ended = ended && runToEnd(lane);
    } else {
        // The counter copy is verified first: named under the plain name while the plain one is
        // still written, which then goes as a partial file.
        ended = ended && runToEnd(lane);
        plain.release->store(true);
        ended = ended && runToEnd(engine);
    }
    plain.release->store(true);
    counter.release->store(true);
    ASSERT_TRUE(held) << "a copy did not start";
    ASSERT_TRUE(ended) << "an import did not end";

    EXPECT_EQ(engine.progress().failedFiles + lane.progress().failedFiles, 0) << logs.join(u'\n').toStdString();
    EXPECT_EQ(QDir(backing + QStringLiteral("/Video")).entryList(QDir::Files), QStringList { "MVI_1008.MOV" });
    const QList<FileRecord> records = database->completedFileRecords(target.id);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].destinationPath, mount + QStringLiteral("/Video/MVI_1008.MOV"));
    EXPECT_TRUE(engine.ledger->isSettled());
    EXPECT_GT(folder.callCount(), 0);
    for (const CallerRecordingFolder::Call& call : folder.callsFrom(CallerRecordingFolder::mainThread()))
        ADD_FAILURE() << "main thread: " << call.operation.toStdString() << ' ' << call.path.toStdString();
    engines.clear();
    waitForBackgroundWork();
}

INSTANTIATE_TEST_SUITE_P(EitherOrder, OneShotSideBySide, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "PlainVerifiedFirst" : "CounterVerifiedFirst"; });

INSTANTIATE_TEST_SUITE_P(EveryDisk, MainThreadDisk, ::testing::Values(Place::archive, Place::card, Place::backup, Place::archiveCancelled, Place::history),
                         [](const ::testing::TestParamInfo<Place>& info) { return std::string(nameOf(info.param)); });

// Arming looks for a camera's folders on every connected card: a card on a slow disk must not
// hold the window's thread, and the camera card among them is still imported.
TEST_F(EngineFixture, ArmingLooksAtTheConnectedCardsOffTheMainThread)
{
    const QString backing = dir.mkdir(QStringLiteral("cards-backing"));
    const QString mount = dir.mkdir(QStringLiteral("cards-fuse"));
    dir.mkdir(QStringLiteral("cards-backing/plain"));
    dir.write(QStringLiteral("cards-backing/camera/DCIM/100CANON/IMG_0001.JPG"), randomBytes(4096, 7));
    CallerRecordingFolder folder(backing, mount, dir.filePath(QStringLiteral("cards-calls.log")));
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();
    const auto cardAt = [&](const QString& name, const QString& volume) {
        Device device;
        device.id = mount + u'/' + name;
        device.volumeName = volume;
        device.mountPoint = mount + u'/' + name;
        device.isRemovable = true;
        return device;
    };
    const QList<Device> connected = { cardAt(QStringLiteral("plain"), QStringLiteral("PLAIN")),
                                      cardAt(QStringLiteral("camera"), QStringLiteral("EOS_DIGITAL")) };
    CopyEngine& engine = makeEngine();
    engine.connectedDevices = [&] { return connected; };
    engine.arm(project);
    ASSERT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("Scheda già collegata")); }));
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().deviceName, QStringLiteral("EOS_DIGITAL"));
    EXPECT_EQ(engine.progress().copiedFiles, 1);
    EXPECT_GT(folder.callCount(), 0);
    for (const CallerRecordingFolder::Call& call : folder.callsFrom(CallerRecordingFolder::mainThread()))
        ADD_FAILURE() << "main thread: " << call.operation.toStdString() << ' ' << call.path.toStdString();
}
