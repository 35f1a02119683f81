#include "support/CallerRecordingFolder.h"
#include "support/CardFolder.h"
#include "support/FuseFolder.h"
#include "support/HeldFile.h"
#include "support/HeldHistoryRead.h"
#include "support/OneCore.h"
#include "support/ProjectSaves.h"
#include "support/StoreHeldElsewhere.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include "models/AppConfig.h"
#include "services/engine/AsyncSupport.h"
#include "platform/FakeDiskSession.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "platform/Telemetry.h"
#include "services/planning/ImportPlanner.h"
#include "services/planning/MetadataExtractor.h"
#include "viewmodels/DemoData.h"
#include "viewmodels/ProjectManager.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

namespace {

class Controller : public ::testing::Test {
protected:
    void SetUp() override
    {
        MetadataExtractor::initializeLibraries();
        SettingsStore::setFilePathOverride(dir.filePath("settings.json"));
        AppConfig::overrideDemoModeForTesting(demoMode());
        previousHandler = Log::setHandler([this](const LogEvent& event) { logs << event.message; });
        archive = dir.mkdir("archive");
        database = std::make_unique<DatabaseService>(dir.filePath("db/corvane.sqlite"));
        mainThreadWrites = std::make_unique<MainThreadWrites>(*database);
        auto monitor = std::make_unique<DeviceMonitor>([] { return std::make_unique<FakeDiskSession>(); });
        manager = std::make_unique<ProjectManager>(*database, std::move(monitor));
        manager->timing.laneRetireDelay = 0.05;
        manager->timing.ejectionPoll = 0.01;
        manager->timing.ejectionWaitLimit = 0.3;
        manager->timing.demoFirstArrival = 0.01;
        manager->timing.demoNextArrival = 0.01;
        manager->notify = [this](const QString& title, const QString& body) { notices << title + " / " + body; };
        manager->copyEngine().timing.ejectionPoll = 0.01;
        manager->copyEngine().timing.ejectionWaitLimit = 0.2;
        manager->copyEngine().timing.ejectionLinger = 0.02;
    }

    void TearDown() override
    {
        manager.reset();
        // A record an ended import built ahead may still be looked up in the store on a line
        // thread; the store goes next.
        waitForBackgroundWork();
        mainThreadWrites.reset();
        Log::setHandler(previousHandler);
        SettingsStore::setFilePathOverride({});
        AppConfig::overrideDemoModeForTesting(std::nullopt);
    }

    virtual bool demoMode() const { return false; }

    // A card folder with photos; its device is listed by the monitor.
    Device makeCard(const QString& name, int photos, quint32 seed, qsizetype size = 64 * 1024)
    {
        return makeCardFolder(dir, manager->deviceMonitor(), name, photos, seed, size);
    }

    Project saveProject(const QString& pathTemplate = QStringLiteral("{KIND}"))
    {
        return *createProject(*manager, Project::makeNew("Trip", archive, pathTemplate));
    }

    // Imports a card of two photos and a clip, and the named extra photos, into the project.
    void importCardWithClip(const Project& project, const QStringList& extraPhotos = {})
    {
        makeCard("CARD_A", 2, 1);
        for (const QString& name : extraPhotos)
            dir.write("CARD_A/DCIM/100TEST/" + name, randomBytes(4096, 5));
        dir.write("CARD_A/DCIM/100TEST/CLIP.MOV", randomBytes(2048, 3));
        manager->copyEngine().startImport(*Device::mounted(dir.filePath("CARD_A")), project, {});
        EXPECT_TRUE(waitUntil([&] { return !manager->copyEngine().isWorking(); }));
    }

    // Deletes the project's files of that extension as the detail screen does, on the worker;
    // what the tool handed back once it ended: the count removed, none when it refused.
    std::optional<int> deleteByExtension(const QString& extension, const Project& project)
    {
        std::optional<std::optional<int>> removed;
        manager->deleteImportedFilesInBackground(extension, project, [&](std::optional<int> count) { removed = count; });
        EXPECT_TRUE(waitUntil([&] { return removed.has_value(); }));
        return removed.value_or(std::nullopt);
    }

    QStringList archiveFiles() const
    {
        QStringList files;
        QDirIterator it(archive, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(archive).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    TempDir dir;
    QString archive;
    std::unique_ptr<DatabaseService> database;
    // The store's writes made on the main thread since the test began.
    std::unique_ptr<MainThreadWrites> mainThreadWrites;
    std::unique_ptr<ProjectManager> manager;
    QStringList logs;
    QStringList notices;
    Log::Handler previousHandler;
};

} // namespace

TEST_F(Controller, CardsGoNowhereWithoutAnArmedProject)
{
    const Device card = makeCard("CARD_A", 1, 1);
    manager->handleCameraMediaMounted(card);
    EXPECT_FALSE(manager->copyEngine().isWorking());
    EXPECT_TRUE(manager->parallelLanes().isEmpty());
}

TEST_F(Controller, ASecondCardGetsALaneAndBothCardsKeepTheirFiles)
{
    const Project project = saveProject();
    const Device a = makeCard("CARD_A", 3, 1, 3 * 1024 * 1024);
    // Same file names, other shots (another size): same rendered paths, distinct names.
    const Device b = makeCard("CARD_B", 3, 2, 3 * 1024 * 1024 + 4096);
    manager->copyEngine().arm(project);
    // Arming imports the first connected card on the main engine, once its folders are looked at.
    ASSERT_TRUE(manager->copyEngine().isWorking());
    ASSERT_TRUE(waitUntil([&] { return manager->copyEngine().currentDeviceId() == a.id; }));
    manager->handleCameraMediaMounted(a); // the same card again: nothing
    EXPECT_TRUE(manager->parallelLanes().isEmpty());
    manager->handleCameraMediaMounted(b);
    ASSERT_EQ(manager->parallelLanes().size(), 1);
    EXPECT_EQ(manager->parallelLanes().first()->id, b.id);
    manager->handleCameraMediaMounted(b); // no second lane for the same card
    EXPECT_EQ(manager->parallelLanes().size(), 1);

    ASSERT_TRUE(waitUntil([&] { return !manager->copyEngine().isWorking() && manager->parallelLanes().isEmpty(); }));
    const QStringList files = archiveFiles();
    EXPECT_EQ(files.size(), 6) << files.join(", ").toStdString();
    EXPECT_TRUE(files.contains("Photos/IMG_0000.JPG") && files.contains("Photos/IMG_0000-1.JPG"));
    EXPECT_EQ(database->completedFileRecords(project.id).size(), 6);
    EXPECT_EQ(notices.size(), 2);
}

TEST_F(Controller, ACardHeldBehindAQuestionIsRoutedAfterTheAnswer)
{
    const Project project = saveProject("{INPUT:Client}/{KIND}");
    const Device a = makeCard("CARD_A", 1, 1);
    manager->copyEngine().arm(project);
    ASSERT_TRUE(waitUntil([&] { return manager->copyEngine().pendingInput().has_value(); }));
    const Device b = makeCard("CARD_B", 1, 2);
    manager->handleCameraMediaMounted(b);
    manager->handleCameraMediaMounted(b);
    EXPECT_TRUE(manager->parallelLanes().isEmpty());

    ASSERT_TRUE(manager->activeInputRequest().has_value());
    manager->submitImportInput({ { "client", "  Ostrel  " } });
    EXPECT_EQ(AppConfig::lastInputValues().value(project.id + "|client"), "Ostrel");
    // The held card meets a busy engine now and gets a lane of its own, which asks too.
    ASSERT_EQ(manager->parallelLanes().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return manager->activeInputRequest().has_value(); }));
    EXPECT_EQ(manager->activeInputRequest()->engine, &manager->parallelLanes().first()->engine());
    manager->cancelImportInput();
    EXPECT_TRUE(manager->parallelLanes().isEmpty());
    (void)a;
}

TEST_F(Controller, RecordingAnImportResult)
{
    struct Case {
        ImportOutcome outcome;
        int copied;
        bool stored;
        bool notified;
    };
    const Case cases[] = {
        { ImportOutcome::completed, 0, true, true },
        { ImportOutcome::completed, 5, true, true },
        { ImportOutcome::cancelled, 0, false, false },
        { ImportOutcome::cancelled, 2, true, false },
        { ImportOutcome::failed, 0, false, false },
        { ImportOutcome::failed, 3, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.outcome) * 10 + c.copied);
        notices.clear();
        Project project = saveProject();
        ImportProgress progress = ImportProgress::fresh(ImportPhase::completed("CARD"));
        progress.copiedFiles = c.copied;
        progress.totalFiles = 9;
        manager->recordImportResult(project, progress, c.outcome);
        if (c.stored) {
            ASSERT_TRUE(waitUntil([&] { return manager->project(project.id)->lastImportAt.has_value(); }));
        }
        const Project stored = *manager->project(project.id);
        EXPECT_EQ(stored.lastImportAt.has_value(), c.stored);
        if (c.stored) {
            EXPECT_EQ(stored.lastImportCopied, c.copied);
            EXPECT_EQ(stored.lastImportTotal, 9);
        }
        EXPECT_EQ(notices, c.notified ? QStringList { QStringLiteral("Import finished / %1 files in \u2068Trip\u2069").arg(c.copied) } : QStringList());
    }
}

TEST_F(Controller, ResultOfADeletedOrEditedProjectChangesOnlyItsSummary)
{
    Project project = saveProject();
    Project edited = project;
    edited.name = "Renamed";
    ASSERT_TRUE(updateProject(*manager, edited));
    ImportProgress progress = ImportProgress::fresh(ImportPhase::completed("CARD"));
    progress.copiedFiles = 1;
    progress.totalFiles = 1;
    // The engine still holds the project as it was when the import began.
    manager->recordImportResult(project, progress, ImportOutcome::completed);
    EXPECT_EQ(manager->project(project.id)->name, "Renamed");

    manager->deleteProject(*manager->project(project.id));
    ASSERT_TRUE(waitUntil([&] { return !manager->project(project.id).has_value(); }));
    manager->recordImportResult(project, progress, ImportOutcome::completed);
    EXPECT_FALSE(manager->project(project.id).has_value());
    EXPECT_TRUE(database->fetchProjects().isEmpty());
    // A failed save still tells the user the import finished.
    EXPECT_EQ(notices.size(), 2);
}

TEST_F(Controller, EditingRulesAndTheLock)
{
    Project project = saveProject();
    ImportProgress progress = ImportProgress::fresh(ImportPhase::completed("CARD"));
    progress.copiedFiles = 4;
    progress.totalFiles = 4;
    manager->recordImportResult(project, progress, ImportOutcome::completed);

    Project moved = *manager->project(project.id);
    moved.destinationPath = dir.mkdir("elsewhere");
    ASSERT_TRUE(updateProject(*manager, moved));
    EXPECT_EQ(manager->project(project.id)->lastImportTotal, 0);
    EXPECT_FALSE(manager->project(project.id)->lastImportAt.has_value());

    manager->copyEngine().arm(*manager->project(project.id));
    EXPECT_TRUE(manager->isLocked());
    Project renamed = *manager->project(project.id);
    renamed.name = "Locked";
    EXPECT_FALSE(updateProject(*manager, renamed));
    manager->deleteProject(renamed);
    EXPECT_TRUE(manager->project(project.id).has_value());
    manager->disarm();
    EXPECT_FALSE(manager->isLocked());

    manager->setRoute(AppRoute::project(project.id));
    manager->deleteProject(*manager->project(project.id));
    EXPECT_TRUE(waitUntil([&] { return manager->route().isHome(); }));
}

TEST_F(Controller, TextCorrectionsAndIgnoredDevices)
{
    manager->addTokenSubstitution("{LENS}", "   ", "x");
    EXPECT_TRUE(manager->pathTokenSubstitutions().isEmpty());
    manager->addTokenSubstitution("{LENS}", "  EF  ", " ");
    ASSERT_EQ(manager->pathTokenSubstitutions().size(), 1);
    EXPECT_EQ(manager->pathTokenSubstitutions()[0].find, "EF");
    EXPECT_EQ(manager->pathTokenSubstitutions()[0].replacement, " ");
    EXPECT_EQ(AppConfig::pathTokenSubstitutions(), manager->pathTokenSubstitutions());
    manager->removeTokenSubstitution(manager->pathTokenSubstitutions()[0]);
    EXPECT_TRUE(AppConfig::pathTokenSubstitutions().isEmpty());

    const Project project = saveProject();
    const Device card = makeCard("CARD_A", 2, 1, 8 * 1024 * 1024);
    manager->copyEngine().arm(project);
    ASSERT_TRUE(waitUntil([&] { return manager->copyEngine().currentDeviceId() == card.id; }));
    manager->ignore(card);
    EXPECT_TRUE(DeviceRefs::contains(AppConfig::ignoredDevices(), card));
    ASSERT_TRUE(waitUntil([&] { return !manager->copyEngine().isWorking(); }));
    EXPECT_EQ(manager->copyEngine().progress().phase.kind, ImportPhase::Kind::listening);
}

TEST_F(Controller, ALaneQuestionIsShownAndAnsweredThroughTheController)
{
    const Project other = *createProject(*manager, Project::makeNew("Other", dir.mkdir("other"), "{KIND}"));
    const Project project = saveProject();
    const Device a = makeCard("CARD_A", 2, 1, 6 * 1024 * 1024);
    const Device b = makeCard("CARD_B", 1, 7);
    // Card B's file is archived by the other project already.
    FileRecord held = ImportPlanner::makeRecord(dir.filePath("CARD_B/DCIM/100TEST/IMG_0000.JPG"), other);
    held.status = TransferStatus::completed;
    held.destinationPath = dir.filePath("other/IMG_0000.JPG");
    ASSERT_TRUE(QFile::copy(held.sourcePath, *held.destinationPath));
    database->upsert({ held });

    manager->copyEngine().arm(project);
    manager->handleCameraMediaMounted(b);
    ASSERT_EQ(manager->parallelLanes().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return manager->activeDuplicateRequest().has_value(); }));
    const auto question = *manager->activeDuplicateRequest();
    EXPECT_EQ(question.engine, &manager->parallelLanes().first()->engine());
    manager->resolveDuplicateElsewhere(QUuid::createUuid(), DuplicateDecision::importAnyway); // a stale answer
    EXPECT_TRUE(manager->activeDuplicateRequest().has_value());
    manager->resolveDuplicateElsewhere(question.request.id, DuplicateDecision::skip);
    ASSERT_TRUE(waitUntil([&] { return manager->parallelLanes().isEmpty() && !manager->copyEngine().isWorking(); }));
    (void)a;
}

// The "Already imported?" question is asked only about a file whose bytes another project's
// archive holds, naming that project, and its Skip skips only such files: files of the names and
// sizes that project archived, with other bytes (a camera whose counter wrapped), are copied, and
// a card of only such files is imported without a question.
TEST_F(Controller, OnlyFilesWhoseBytesAnotherProjectHoldsAreAskedAboutAndSkipped)
{
    const Project wedding = *createProject(*manager, Project::makeNew("Wedding Rossi", dir.mkdir("wedding"), "{KIND}"));
    const Project trip = saveProject();
    const Project other = *createProject(*manager, Project::makeNew("Other", dir.mkdir("other"), "{KIND}"));
    QList<QByteArray> shots;
    for (quint32 i = 1; i <= 3; ++i)
        shots << randomBytes(48 * 1024 + 4 * i, i);
    // Another shot of the same name and size, one of several.
    const auto namesake = [](QByteArray bytes, qsizetype which = 1) {
        bytes[100 * which] = char(bytes[100 * which] ^ 0x5a);
        return bytes;
    };
    // A card folder with LANE_01.JPG, ... of the given bytes.
    const auto card = [&](const QString& name, const QList<QByteArray>& files) {
        for (qsizetype i = 0; i < files.size(); ++i)
            dir.write(QStringLiteral("%1/DCIM/100TEST/LANE_%2.JPG").arg(name).arg(i + 1, 2, 10, QChar(u'0')), files[i]);
        Device device = *Device::mounted(dir.filePath(name));
        device.volumeName = name;
        return device;
    };
    QStringList asked;
    const QObject watching;
    QObject::connect(&manager->copyEngine(), &CopyEngine::pendingDuplicateElsewhereChanged, &watching, [&] {
        const std::optional<ProjectManager::DuplicateRequest> question = manager->activeDuplicateRequest();
        if (!question)
            return;
        asked << question->request.fileName + " in " + question->request.elsewhereProjectName;
        QTimer::singleShot(0, manager.get(), [this, id = question->request.id] { manager->resolveDuplicateElsewhere(id, DuplicateDecision::skip); });
    });
    const auto import = [&](const Device& device, const Project& project) {
        manager->copyEngine().startImport(device, project, {});
        return waitUntil([&] { return !manager->copyEngine().isWorking(); });
    };
    const auto statuses = [&](const Project& project) {
        QMap<TransferStatus, int> counts;
        for (const FileRecord& record : database->fetchFiles(project.id, 100))
            counts[record.status] += 1;
        return counts;
    };
    ASSERT_TRUE(import(card("CARD_W", shots), wedding));
    ASSERT_EQ(database->completedFileRecords(wedding.id).size(), 3);

    // Namesakes only: no question, every file copied with its bytes.
    ASSERT_TRUE(import(card("CARD_N", { namesake(shots[0]), namesake(shots[1]) }), trip));
    EXPECT_TRUE(asked.isEmpty()) << asked.join("; ").toStdString();
    EXPECT_EQ(manager->copyEngine().progress().copiedFiles, 2);
    EXPECT_EQ(readAll(archive + "/Photos/LANE_01.JPG"), namesake(shots[0]));
    EXPECT_EQ(readAll(archive + "/Photos/LANE_02.JPG"), namesake(shots[1]));

    // Two namesakes (of both projects' files) before a file whose bytes the wedding holds: one
    // question, about that file and that project; Skip skips it alone.
    ASSERT_TRUE(import(card("CARD_M", { namesake(shots[0], 2), namesake(shots[1], 2), shots[2] }), other));
    EXPECT_EQ(asked.join("; ").toStdString(), "LANE_03.JPG in Wedding Rossi");
    EXPECT_EQ(manager->copyEngine().progress().copiedFiles, 2);
    EXPECT_EQ(readAll(other.destinationPath + "/Photos/LANE_01.JPG"), namesake(shots[0], 2));
    EXPECT_EQ(readAll(other.destinationPath + "/Photos/LANE_02.JPG"), namesake(shots[1], 2));
    EXPECT_FALSE(QFileInfo::exists(other.destinationPath + "/Photos/LANE_03.JPG"));
    EXPECT_EQ(statuses(other), (QMap<TransferStatus, int> { { TransferStatus::completed, 2 }, { TransferStatus::skippedDuplicate, 1 } }));
    EXPECT_EQ(statuses(wedding), (QMap<TransferStatus, int> { { TransferStatus::completed, 3 } }));
}

TEST_F(Controller, LanesAreRetiredAfterTheirEjectionSettles)
{
    struct Case {
        const char* name;
        bool ejectSetting;
        std::optional<bool> answerAtOnce; // none: never answered
        double minimumSeconds;
    };
    const Case cases[] = {
        { "no ejection", false, std::nullopt, 0.05 },
        { "ended at once", true, true, 0.1 },
        { "never answered", true, std::nullopt, 0.05 + 0.3 + 0.05 },
    };
    const Project project = saveProject();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppConfig::setEjectAfterImport(c.ejectSetting);
        const Device busy = makeCard(QStringLiteral("BUSY_%1").arg(index), 2, 10 + index, 8 * 1024 * 1024);
        const Device card = makeCard(QStringLiteral("LANE_%1").arg(index), 1, 20 + index);
        ++index;
        manager->copyEngine().arm(project);
        manager->copyEngine().startImport(busy, project, {});
        manager->handleCameraMediaMounted(card);
        ASSERT_EQ(manager->parallelLanes().size(), 1);
        CopyEngine& laneEngine = manager->parallelLanes().first()->engine();
        laneEngine.ejectDevice = [answer = c.answerAtOnce](const Device&, std::function<void(bool, EjectionFailureReason)> done) {
            if (answer)
                done(*answer, EjectionFailureReason::stillInUse);
        };
        QElapsedTimer sinceEnd;
        QObject::connect(&laneEngine, &CopyEngine::workingChanged, [&] {
            if (!laneEngine.isWorking())
                sinceEnd.start();
        });
        ASSERT_TRUE(waitUntil([&] { return manager->parallelLanes().isEmpty(); }));
        ASSERT_TRUE(sinceEnd.isValid());
        // The lane's own waits come first; the clock here starts a little after the lane's end.
        EXPECT_GE(sinceEnd.elapsed(), static_cast<qint64>(c.minimumSeconds * 800));
        ASSERT_TRUE(waitUntil([&] { return !manager->copyEngine().isWorking(); }));
        manager->disarm();
    }
}

// A card pulled while its lane's read waits on it: the lane says the card is gone at once, though
// its run ends only once that read returns.
TEST_F(Controller, APulledCardsLaneSaysSoWhileItsReadStillWaits)
{
    const Project project = saveProject();
    makeCard("CARD_A", 12, 1, 4 * 1024 * 1024);
    manager->copyEngine().arm(project);
    ASSERT_TRUE(manager->copyEngine().isWorking());
    const Device b = makeCard("CARD_B", 3, 2, 256 * 1024);
    HeldFile held(dir.filePath("CARD_B/DCIM/100TEST/IMG_0001.JPG"));
    if (!held.holds())
        GTEST_SKIP() << "this filesystem gives no lease on the card's file";
    manager->handleCameraMediaMounted(b);
    ASSERT_EQ(manager->parallelLanes().size(), 1);
    CopyEngine& lane = manager->parallelLanes().first()->engine();
    ASSERT_TRUE(waitUntil([&] { return held.isWaitedFor(); }));
    EXPECT_NE(lane.progress().phase.kind, ImportPhase::Kind::failed);

    QList<Device> listed = manager->deviceMonitor().devices();
    listed.removeIf([&](const Device& device) { return device.id == b.id; });
    manager->deviceMonitor().setDevices(listed);
    EXPECT_EQ(lane.progress().phase.kind, ImportPhase::Kind::failed);
    EXPECT_EQ(lane.progress().phase.text.toStdString(), "The volume CARD_B is no longer connected.");
    EXPECT_TRUE(lane.isWorking());
    EXPECT_TRUE(held.isWaitedFor()) << "the card's read ended before the lane was looked at";
    // The other card's import goes on as it was.
    EXPECT_NE(manager->copyEngine().progress().phase.kind, ImportPhase::Kind::failed);

    held.release();
    ASSERT_TRUE(waitUntil([&] { return !manager->copyEngine().isWorking() && manager->parallelLanes().isEmpty(); }, 120000));
}

// Another file moved over the window's history: the window says once, plainly, that it records
// nothing more until it is started again, and an import asked for after that is refused with the
// store's message, copying nothing.
TEST_F(Controller, AReplacedHistoryIsSaidOnceAndRefusesTheNextImport)
{
    const Project project = saveProject();
    manager->start();
    const QString other = dir.filePath("other.sqlite");
    DatabaseService(other).save(Project::makeNew("Other", dir.mkdir("other"), "{KIND}"));
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(database->path()).constData()), 0);

    manager->noticeOutsideChanges();
    ASSERT_TRUE(waitUntil([&] { return manager->errorMessage().has_value(); }));
    EXPECT_TRUE(manager->errorMessage()->contains("was removed or replaced while it was open")) << manager->errorMessage()->toStdString();
    EXPECT_TRUE(manager->errorMessage()->endsWith("until Corvane is started again")) << manager->errorMessage()->toStdString();
    manager->clearErrorMessage();
    manager->noticeOutsideChanges();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(manager->errorMessage().has_value()) << "said again";

    const Device card = makeCard("CARD_A", 2, 1);
    manager->copyEngine().startImport(card, project, {});
    EXPECT_EQ(manager->copyEngine().progress().phase.kind, ImportPhase::Kind::failed);
    EXPECT_TRUE(manager->copyEngine().progress().phase.text.contains("was removed or replaced while it was open"))
        << manager->copyEngine().progress().phase.text.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !manager->copyEngine().isWorking(); }));
    EXPECT_EQ(archiveFiles(), QStringList());
}

namespace {

class DemoController : public Controller {
protected:
    bool demoMode() const override { return true; }
};

} // namespace

TEST_F(DemoController, StartShowsTheBuiltInContentAndTouchesNoDevice)
{
    manager->start();
    EXPECT_TRUE(logs.contains("Modalità demo attiva: nessun dispositivo reale viene toccato"));
    ASSERT_EQ(manager->projects().size(), 5);
    EXPECT_EQ(manager->projects()[1].name, "Iceland 2026");
    EXPECT_TRUE(manager->projects()[1].enforcesDeviceWhitelist);
    EXPECT_EQ(manager->deviceMonitor().devices().size(), 5);
    EXPECT_TRUE(manager->deviceMonitor().isMonitoring());
    EXPECT_FALSE(manager->folderMeasurement(manager->projects()[4]).has_value());
    EXPECT_EQ(manager->folderMeasurement(manager->projects()[0])->files, 1204);

    const QList<FileRecord> files = DemoData::files("demo-wedding");
    ASSERT_EQ(files.size(), 24);
    EXPECT_EQ(files.first().fileName, "IMG_4000.CR3");
    EXPECT_EQ(files.last().fileName, "IMG_4023.ARW");
    EXPECT_EQ(files[3].status, TransferStatus::skippedDuplicate);
    EXPECT_EQ(files[14].status, TransferStatus::skippedDuplicate);
    EXPECT_EQ(files[9].status, TransferStatus::failed);
    for (const FileRecord& r : files) {
        EXPECT_GE(r.fileSize, 8'000'000);
        EXPECT_LE(r.fileSize, 780'000'000);
    }
    EXPECT_EQ(DemoData::files("demo-wedding")[5].fileSize, files[5].fileSize);
}

TEST_F(DemoController, SeededGeneratorFollowsXorshiftStar)
{
    DemoData::SeededGenerator generator(1);
    // state 1 → 1 ^ (1 << 25) = 33554433, then ^ (>> 27) leaves it; times the multiplier.
    EXPECT_EQ(generator.next(), 33554433ULL * 0x2545F4914F6CDD1DULL);
    DemoData::SeededGenerator bounded(42);
    for (int i = 0; i < 1000; ++i)
        EXPECT_LT(bounded.next(17), 17u);
}

TEST_F(DemoController, ArrivalsWaitForTheQuestionOfAnInputProject)
{
    manager->start();
    manager->copyEngine().timing.demoScale = 0.001;
    const Project studio = manager->projects()[2];
    manager->copyEngine().arm(studio);
    manager->scheduleDemoArrival();
    ASSERT_TRUE(waitUntil([&] { return manager->copyEngine().pendingInput().has_value(); }));
    EXPECT_EQ(manager->copyEngine().pendingInput()->device.volumeName, "EOS_DIGITAL");
    // SONY_SD and NIKON_SD are held while the question is open; no lane opens.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(manager->parallelLanes().isEmpty());
    manager->disarm();
}

TEST_F(Controller, ArchiveToolsGoThroughTheController)
{
    const Project project = saveProject();
    importCardWithClip(project);
    ASSERT_EQ(archiveFiles().size(), 3);

    // Locked while armed: neither tool runs.
    manager->copyEngine().arm(project);
    manager->checkIntegrity(project);
    EXPECT_EQ(manager->integrityCheck(), IntegrityCheckState::idle());
    EXPECT_EQ(deleteByExtension("jpg", project), std::nullopt);
    EXPECT_EQ(archiveFiles().size(), 3);
    manager->disarm();

    manager->checkIntegrity(project);
    ASSERT_TRUE(waitUntil([&] { return manager->integrityCheck().kind == IntegrityCheckState::Kind::finished; }));
    EXPECT_EQ(manager->integrityCheck().result.ok, 3);

    std::optional<int> counted;
    manager->countMatchingRecords("jpg", project, [&](int count) { counted = count; });
    ASSERT_TRUE(waitUntil([&] { return counted.has_value(); }));
    EXPECT_EQ(*counted, 2);
    EXPECT_EQ(deleteByExtension("jpg", project), 2);
    EXPECT_EQ(archiveFiles(), QStringList { "Video/CLIP.MOV" });
    EXPECT_EQ(database->completedFileRecords(project.id).size(), 1);

    const QString report = dir.filePath("out/report.csv");
    QDir().mkpath(dir.filePath("out"));
    std::optional<bool> exported;
    manager->exportImportReport(project, report, [&](bool written) { exported = written; });
    ASSERT_TRUE(waitUntil([&] { return exported.has_value(); }));
    EXPECT_TRUE(*exported);
    EXPECT_TRUE(readAll(report).startsWith("File,"));
    exported.reset();
    manager->exportProject(project, dir.filePath("missing-folder/x.corvaneproject"), [&](bool written) { exported = written; });
    ASSERT_TRUE(waitUntil([&] { return exported.has_value(); }));
    EXPECT_FALSE(*exported);
    ASSERT_TRUE(manager->errorMessage().has_value());
}

// The tools that read a project's whole history read it on the worker: while such a read is
// held there the main loop turns and no result has arrived; once let through, each arrives.
TEST_F(Controller, ToolsReadTheHistoryOffTheMainThread)
{
    const Project project = saveProject();
    importCardWithClip(project);
    ASSERT_EQ(archiveFiles().size(), 3);

    std::optional<int> counted;
    std::optional<bool> exported;
    std::optional<std::optional<int>> removed;
    HeldHistoryRead held(*database);
    manager->countMatchingRecords("jpg", project, [&](int count) { counted = count; });
    manager->exportImportReport(project, dir.filePath("report.csv"), [&](bool written) { exported = written; });
    manager->deleteImportedFilesInBackground("mov", project, [&](std::optional<int> count) { removed = count; });
    manager->checkIntegrity(project);
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    EXPECT_TRUE(waitUntil([&] { return turned && held.held >= 1; }));
    EXPECT_FALSE(counted || exported || removed || manager->integrityCheck().isFinished());
    held.release();
    ASSERT_TRUE(waitUntil([&] { return counted && exported && removed && manager->integrityCheck().isFinished(); }));
    EXPECT_FALSE(held.readOnMainThread);
    EXPECT_EQ(held.held, 4);
    EXPECT_EQ(*counted, 2);
    EXPECT_TRUE(*exported);
    EXPECT_TRUE(readAll(dir.filePath("report.csv")).startsWith("File,"));
    EXPECT_EQ(*removed, std::optional<int>(1));
    EXPECT_EQ(archiveFiles().size(), 2);
}

// Deleting a project takes its whole history, and waits for another process's write, on the
// worker: while a second connection holds the write lock the main loop turns and the project
// stays listed; once that write ends it goes.
TEST_F(Controller, DeletingAProjectWaitsForTheStoreOffTheMainThread)
{
    const Project project = saveProject();
    StoreHeldElsewhere other(dir.filePath("db/corvane.sqlite"));
    ASSERT_TRUE(other.held);
    manager->deleteProject(project);
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    EXPECT_TRUE(waitUntil([&] { return turned; }));
    EXPECT_TRUE(manager->project(project.id).has_value());
    other.release();
    ASSERT_TRUE(waitUntil([&] { return !manager->project(project.id).has_value(); }));
    EXPECT_TRUE(database->fetchProjects().isEmpty());
    EXPECT_FALSE(manager->errorMessage().has_value());
}

// Another process's write (a command-line import, a deletion) may hold the store for seconds.
// The writes that follow an import's end and a deletion by extension wait for it on a worker:
// the window goes on answering, and nothing is lost once the other write ends.
TEST_F(Controller, AnImportsSummaryWaitsForAnotherWriterOffTheMainThread)
{
    const Project project = saveProject();
    // The other writer takes the store just as the import ends, and lets go as soon as the
    // window has handed the summary on: a write made on the main thread would have failed by then.
    auto recordResult = manager->copyEngine().onImportFinished;
    bool tookStore = false;
    manager->copyEngine().onImportFinished = [&](const Project& p, const ImportProgress& progress, ImportOutcome outcome) {
        StoreHeldElsewhere other(dir.filePath("db/corvane.sqlite"));
        tookStore = other.held;
        recordResult(p, progress, outcome);
    };
    importCardWithClip(project);
    ASSERT_TRUE(tookStore);
    EXPECT_TRUE(waitUntil([&] { return manager->project(project.id) && manager->project(project.id)->lastImportCopied == 3; }));
    EXPECT_FALSE(manager->errorMessage().has_value()) << manager->errorMessage().value_or(QString()).toStdString();
    const QList<Project> stored = DatabaseService(dir.filePath("db/corvane.sqlite")).fetchProjects();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().lastImportCopied, 3);
    EXPECT_EQ(stored.first().lastImportTotal, 3);
    EXPECT_TRUE(stored.first().lastImportAt.has_value());
}

TEST_F(Controller, DeletingByExtensionWaitsForAnotherWriterOffTheMainThread)
{
    const Project project = saveProject();
    importCardWithClip(project);
    ASSERT_EQ(archiveFiles().size(), 3);
    const int mainThreadWritesBefore = mainThreadWrites->count;
    StoreHeldElsewhere other(dir.filePath("db/corvane.sqlite"));
    ASSERT_TRUE(other.held);
    std::optional<std::optional<int>> removed;
    manager->deleteImportedFilesInBackground("jpg", project, [&](std::optional<int> count) { removed = count; });
    ASSERT_TRUE(waitUntil([&] { return archiveFiles().size() == 1; }));
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(waitUntil([&] { return turned; }));
    EXPECT_FALSE(manager->errorMessage().has_value()) << manager->errorMessage().value_or(QString()).toStdString();
    other.release();
    ASSERT_TRUE(waitUntil([&] { return removed.has_value(); }));
    // The history follows the disk on the worker, whenever that worker ended.
    EXPECT_EQ(mainThreadWrites->count, mainThreadWritesBefore) << "the history was written on the window's thread";
    EXPECT_EQ(*removed, 2);
    EXPECT_FALSE(manager->errorMessage().has_value()) << manager->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(database->completedFileRecords(project.id).size(), 1);
}

// A project made or edited while another process's write holds the store waits for it on the
// write line: the window goes on answering, and both are saved, with no error, once the other
// write ends. None is written on the window's thread.
TEST_F(Controller, SavingAProjectWaitsForAnotherWriterOffTheMainThread)
{
    const Project existing = saveProject();
    Project edited = existing;
    edited.name = "Renamed";
    edited.secondaryDestinationPaths = { dir.mkdir("backup") };
    const Project made = Project::makeNew("Second", dir.mkdir("second"), "{KIND}");
    const int mainThreadWritesBefore = mainThreadWrites->count;
    StoreHeldElsewhere other(dir.filePath("db/corvane.sqlite"));
    ASSERT_TRUE(other.held);
    std::optional<std::optional<Project>> created;
    std::optional<bool> updated;
    manager->create(made, [&](std::optional<Project> saved) { created = saved; });
    manager->update(edited, [&](bool stored) { updated = stored; });
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    EXPECT_TRUE(waitUntil([&] { return turned; }));
    EXPECT_FALSE(created.has_value() || updated.has_value()) << "answered while the store was held";
    EXPECT_EQ(manager->projects().size(), 1);
    other.release();
    ASSERT_TRUE(waitUntil([&] { return created.has_value() && updated.has_value(); }));
    EXPECT_EQ(mainThreadWrites->count, mainThreadWritesBefore) << "a project was written on the window's thread";
    EXPECT_FALSE(manager->errorMessage().has_value()) << manager->errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(created->has_value());
    EXPECT_EQ((*created)->id, made.id);
    EXPECT_TRUE(*updated);
    // The list shows both when the answers arrive, and so does the file.
    ASSERT_TRUE(manager->project(made.id).has_value());
    EXPECT_EQ(manager->project(existing.id)->name, "Renamed");
    EXPECT_EQ(AppConfig::lastDestination(), made.destinationPath);
    QStringList names;
    for (const Project& stored : DatabaseService(dir.filePath("db/corvane.sqlite")).fetchProjects())
        names << stored.name;
    names.sort();
    EXPECT_EQ(names, QStringList({ "Renamed", "Second" }));
}

// A save asked for before a deletion of the same project lands before it: the project never
// comes back.
// An edit began before an import's summary was written (by this window's write line or by a
// command-line import the window has not noticed yet): saving it keeps the stored summary, and
// only a new archive folder clears it.
TEST_F(Controller, SavingAnEditKeepsTheSummaryWrittenSinceItBegan)
{
    struct Case {
        const char* name;
        bool newFolder;
        qint64 copied;
    };
    for (const Case& c : { Case { "same folder", false, 5 }, Case { "new folder", true, 0 } }) {
        SCOPED_TRACE(c.name);
        const Project begun = *createProject(*manager, Project::makeNew(c.name, dir.mkdir(c.name), "{KIND}"));
        DatabaseService(dir.filePath("db/corvane.sqlite")).recordImportSummary(begun.id, 5, 6, QDateTime::currentDateTimeUtc());
        Project edited = begun;
        edited.name = QString::fromLatin1(c.name) + " renamed";
        if (c.newFolder)
            edited.destinationPath = dir.mkdir(QString::fromLatin1(c.name) + " moved");
        ASSERT_TRUE(updateProject(*manager, edited));
        const QList<Project> stored = DatabaseService(dir.filePath("db/corvane.sqlite")).fetchProjects();
        const auto row = std::find_if(stored.cbegin(), stored.cend(), [&](const Project& p) { return p.id == begun.id; });
        ASSERT_NE(row, stored.cend());
        EXPECT_EQ(row->name, edited.name);
        EXPECT_EQ(row->lastImportCopied, c.copied);
        EXPECT_EQ(row->lastImportTotal, c.newFolder ? 0 : 6);
        EXPECT_EQ(row->lastImportAt.has_value(), !c.newFolder);
        EXPECT_EQ(manager->project(begun.id)->lastImportCopied, c.copied);
    }
}

TEST_F(Controller, ASaveFollowedByADeletionLeavesTheProjectDeleted)
{
    const Project project = saveProject();
    Project edited = project;
    edited.name = "Renamed";
    std::optional<bool> updated;
    {
        StoreHeldElsewhere other(dir.filePath("db/corvane.sqlite"));
        ASSERT_TRUE(other.held);
        manager->update(edited, [&](bool stored) { updated = stored; });
        manager->deleteProject(edited);
    }
    ASSERT_TRUE(waitUntil([&] { return updated.has_value() && !manager->project(project.id).has_value(); }));
    EXPECT_TRUE(*updated);
    EXPECT_TRUE(database->fetchProjects().isEmpty());
    EXPECT_FALSE(manager->errorMessage().has_value()) << manager->errorMessage().value_or(QString()).toStdString();
}

// A controller that goes while a save waits for the store lets it land first, and calls no one.
TEST_F(Controller, ASaveInFlightLandsWhenTheControllerGoes)
{
    const Project made = Project::makeNew("Late", dir.mkdir("late"), "{KIND}");
    bool answered = false;
    {
        StoreHeldElsewhere other(dir.filePath("db/corvane.sqlite"));
        ASSERT_TRUE(other.held);
        manager->create(made, [&](std::optional<Project>) { answered = true; });
    }
    manager.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
    const QList<Project> stored = database->fetchProjects();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().name, "Late");
}

namespace {

// Completed records of a project, as an import leaves them.
QList<FileRecord> historyOf(const Project& project, int count, const QString& prefix)
{
    QList<FileRecord> records;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        FileRecord record;
        record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        record.projectId = project.id;
        record.fileName = QStringLiteral("%1_%2.JPG").arg(prefix).arg(i, 5, 10, QChar(u'0'));
        record.sourcePath = QStringLiteral("/media/card/") + record.fileName;
        record.destinationPath = project.destinationPath + u'/' + record.fileName;
        record.fileSize = 4096 + i;
        record.status = TransferStatus::completed;
        record.dedupKey = FileRecord::makeDedupKey(record.fileName, record.fileSize, std::nullopt, std::nullopt);
        record.createdAt = start.addMSecs(i - count);
        records << record;
    }
    return records;
}

bool listsFile(const QList<FileRecord>& files, const QString& name)
{
    return std::any_of(files.cbegin(), files.cend(), [&](const FileRecord& file) { return file.fileName == name; });
}

} // namespace

// Every read of the store that the window's state follows (the list at start and after an
// import's summary, a save, a deletion or another process's commit; the history marks; the
// recent files) is made on a worker, over a big history and behind another process's write:
// while the read is held there the main loop turns and nothing has changed; once let through,
// the value lands. No read is made on the main thread.
TEST_F(Controller, TheWindowsReadsOfTheStoreAreMadeOffTheMainThread)
{
    const QString path = dir.filePath("db/corvane.sqlite");
    Project project = saveProject();
    database->upsert(historyOf(project, 20000, "OLD"));
    const Project direct = database->save(Project::makeNew("Direct", dir.mkdir("direct"), "{KIND}"));
    manager->setRoute(AppRoute::project(project.id));
    manager->reloadFiles();
    ASSERT_TRUE(waitUntil([&] { return manager->files().size() == 500; }));
    waitForBackgroundWork();

    std::optional<bool> saved;
    std::optional<Project> outside;
    struct Case {
        const char* name;
        // Whether another process's write holds the store while the step begins.
        bool behindAnotherWriter;
        std::function<void()> act;
        std::function<bool()> landed;
    };
    const Case cases[] = {
        { "start", false, [&] { manager->start(); }, [&] { return manager->project(direct.id).has_value(); } },
        { "import summary", true,
          [&] {
              ImportProgress progress = ImportProgress::fresh(ImportPhase::completed("CARD"));
              progress.copiedFiles = 7;
              progress.totalFiles = 9;
              manager->recordImportResult(project, progress, ImportOutcome::completed);
          },
          [&] { return manager->project(project.id)->lastImportCopied == 7; } },
        { "save", true,
          [&] {
              Project renamed = *manager->project(project.id);
              renamed.name = "Renamed";
              manager->update(renamed, [&](bool stored) { saved = stored; });
          },
          [&] { return saved.has_value() && manager->project(project.id)->name == "Renamed"; } },
        { "outside change", false,
          [&] {
              DatabaseService other(path);
              outside = other.save(Project::makeNew("Outside", dir.mkdir("outside"), "{KIND}"));
              other.upsert(historyOf(project, 1, "NEW"));
              manager->noticeOutsideChanges();
          },
          [&] { return manager->project(outside->id).has_value() && listsFile(manager->files(), "NEW_00000.JPG"); } },
        { "recent files", false,
          [&] {
              DatabaseService(path).upsert(historyOf(project, 1, "LATER"));
              manager->reloadFiles();
          },
          [&] { return listsFile(manager->files(), "LATER_00000.JPG"); } },
        { "deletion", true, [&] { manager->deleteProject(*outside); }, [&] { return !manager->project(outside->id).has_value(); } },
    };
    HeldReads held(database->pool().beforeRead);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        held.hold();
        {
            StoreHeldElsewhere other(path);
            ASSERT_TRUE(other.held || !c.behindAnotherWriter);
            if (!c.behindAnotherWriter)
                other.release();
            c.act();
            bool turned = false;
            QTimer::singleShot(0, [&] { turned = true; });
            EXPECT_TRUE(waitUntil([&] { return turned; }));
        }
        const bool heldOffTheMainThread = waitUntil([&] { return held.held >= 1; }, 10000);
        EXPECT_TRUE(heldOffTheMainThread) << "no read was made off the main thread";
        if (heldOffTheMainThread) {
            EXPECT_FALSE(c.landed()) << "the value landed while its read was held";
        }
        held.release();
        ASSERT_TRUE(waitUntil(c.landed)) << "the value never landed";
        EXPECT_FALSE(held.readOnMainThread) << "the store was read on the main thread";
        EXPECT_FALSE(manager->errorMessage().has_value()) << manager->errorMessage().value_or(QString()).toStdString();
    }
    EXPECT_EQ(manager->files().size(), 500);
    // Its reads end before the hook goes.
    manager.reset();
}

// Reads land in the order they were asked for: a list read later is never replaced by one read
// before it that lands late, and another project's files never show under the one routed to.
TEST_F(Controller, AListReadLaterIsNeverReplacedByOneReadBefore)
{
    const Project first = saveProject();
    const Project second = *createProject(*manager, Project::makeNew("Second", dir.mkdir("second"), "{KIND}"));
    database->upsert(historyOf(first, 3, "FIRST"));
    database->upsert(historyOf(second, 2, "SECOND"));
    waitForBackgroundWork();
    {
        // Only the first read waits; the next would pass at once were it not behind it.
        HeldReads held(database->pool().beforeRead, 1);
        bool firstLanded = false;
        bool secondLanded = false;
        manager->loadProjects([&] { firstLanded = true; });
        ASSERT_TRUE(waitUntil([&] { return held.held == 1; }));
        const Project third = database->save(Project::makeNew("Third", dir.mkdir("third"), "{KIND}"));
        manager->loadProjects([&] { secondLanded = true; });
        waitUntil([&] { return secondLanded; }, 300);
        held.release();
        ASSERT_TRUE(waitUntil([&] { return firstLanded && secondLanded; }));
        EXPECT_TRUE(manager->project(third.id).has_value()) << "an earlier list replaced a later one";
        EXPECT_FALSE(held.readOnMainThread);
        manager.reset();
    }
    manager = std::make_unique<ProjectManager>(*database, std::make_unique<DeviceMonitor>([] { return std::make_unique<FakeDiskSession>(); }));
    manager->loadLastKnownProjects();
    {
        HeldReads held(database->pool().beforeRead, 1);
        manager->setRoute(AppRoute::project(first.id));
        manager->reloadFiles();
        ASSERT_TRUE(waitUntil([&] { return held.held == 1; }));
        manager->setRoute(AppRoute::project(second.id));
        bool secondLanded = false;
        manager->reloadFiles([&] { secondLanded = true; });
        EXPECT_TRUE(manager->files().isEmpty()) << "the first project's files show under the second";
        waitUntil([&] { return secondLanded; }, 300);
        held.release();
        ASSERT_TRUE(waitUntil([&] { return secondLanded; }));
        // The first read's answer, had it come after, would land within a turn or two.
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(manager->files().size(), 2);
        EXPECT_TRUE(listsFile(manager->files(), "SECOND_00000.JPG"));
        EXPECT_FALSE(held.readOnMainThread);
        manager.reset();
    }
}

// A controller that goes while its reads are still held lets them end, and calls no one.
TEST_F(Controller, AReadInFlightWhenTheControllerGoesCallsNoOne)
{
    const Project project = saveProject();
    manager->setRoute(AppRoute::project(project.id));
    waitForBackgroundWork();
    HeldReads held(database->pool().beforeRead);
    bool landed = false;
    manager->loadProjects([&] { landed = true; });
    manager->reloadFiles([&] { landed = true; });
    ASSERT_TRUE(waitUntil([&] { return held.held >= 1; }));
    // Let through from another thread while the controller waits for its reads as it goes.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        held.release();
    });
    manager.reset();
    releaser.join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(landed);
    EXPECT_FALSE(held.readOnMainThread);
}

// The window closes while an export waits for a folder on a disk that does not answer: the
// controller goes without waiting for it, and the export ends by itself once the disk answers.
TEST_F(Controller, TheControllerGoesWhileAnExportWaitsForADiskThatDoesNotAnswer)
{
    const QString backing = dir.mkdir("held-backing");
    const QString mount = dir.mkdir("held-fuse");
    const QString release = dir.filePath("held-release");
    FuseFolder folder(QStringLiteral("held-fs.py"), { backing, mount, release }, mount);
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();
    // However the test ends, the disk answers again at last.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    std::thread answerAtLast([release, answered] {
        const QDeadlineTimer bound(20000);
        while (!answered->load() && !bound.hasExpired())
            QThread::msleep(10);
        QFile(release).open(QIODevice::WriteOnly);
    });
    const Project project = saveProject();
    manager->exportProject(project, mount + QStringLiteral("/Shoot.corvaneproject"), [](bool) {});
    manager.reset();
    EXPECT_FALSE(QFileInfo::exists(backing + QStringLiteral("/Shoot.corvaneproject"))) << "the controller waited for the disk";
    answered->store(true);
    answerAtLast.join();
    EXPECT_TRUE(waitForBackgroundWork(QDeadlineTimer(60000)));
    EXPECT_TRUE(QFileInfo::exists(backing + QStringLiteral("/Shoot.corvaneproject")));
}

// A save panel pointed at the database (or at a link to it) must not replace the history.
TEST_F(Controller, ExportsNeverReplaceTheDatabase)
{
    const Project project = saveProject();
    const QString store = dir.filePath("db/corvane.sqlite");
    const QString link = dir.filePath("history.csv");
    ASSERT_TRUE(QFile::link(store, link));
    // The path is looked at on a worker; the answer arrives.
    const auto exportedNow = [&](bool report, const QString& path) {
        std::optional<bool> exported;
        const auto done = [&](bool written) { exported = written; };
        if (report)
            manager->exportImportReport(project, path, done);
        else
            manager->exportProject(project, path, done);
        EXPECT_TRUE(waitUntil([&] { return exported.has_value(); }));
        return exported.value_or(false);
    };
    for (const QString& path : { store, store + "-wal", store + "-shm", link, dir.filePath("db/../db/corvane.sqlite") }) {
        EXPECT_FALSE(exportedNow(false, path)) << path.toStdString();
        EXPECT_EQ(manager->errorMessage().value_or(QString()).toStdString(),
                  "Exporting the project: " + path.toStdString() + " is the program's own database.");
        EXPECT_FALSE(exportedNow(true, path)) << path.toStdString();
        EXPECT_EQ(manager->errorMessage().value_or(QString()).toStdString(),
                  "Exporting the import report: " + path.toStdString() + " is the program's own database.");
    }
    EXPECT_TRUE(readAll(store).startsWith("SQLite format 3"));
    EXPECT_EQ(database->fetchProjects().size(), 1);
    EXPECT_TRUE(exportedNow(false, dir.filePath("Shoot.corvaneproject")));
}

// The folder a save panel points at may be on a slow disk: the export is compared with the
// database and written there by a worker, never by the window's thread.
TEST_F(Controller, ExportsLookAtTheChosenFolderOffTheMainThread)
{
    const Project project = saveProject();
    const QString backing = dir.mkdir("exports-backing");
    const QString mount = dir.mkdir("exports");
    CallerRecordingFolder folder(backing, mount, dir.filePath("exports-calls.log"));
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();
    std::optional<bool> report;
    std::optional<bool> exchange;
    manager->exportImportReport(project, mount + "/report.csv", [&](bool written) { report = written; });
    manager->exportProject(project, mount + "/Shoot.corvaneproject", [&](bool written) { exchange = written; });
    ASSERT_TRUE(waitUntil([&] { return report && exchange; }));
    EXPECT_TRUE(*report) << manager->errorMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(*exchange) << manager->errorMessage().value_or(QString()).toStdString();
    EXPECT_GT(folder.callCount(), 0);
    for (const CallerRecordingFolder::Call& call : folder.callsFrom(CallerRecordingFolder::mainThread()))
        ADD_FAILURE() << "main thread: " << call.operation.toStdString() << ' ' << call.path.toStdString();
    EXPECT_TRUE(readAll(backing + "/report.csv").startsWith("File,"));
    EXPECT_TRUE(QFile::exists(backing + "/Shoot.corvaneproject"));
}

// The projects' lock files lie beside the history, on a disk that may answer slowly: deleting
// files by extension and deleting a project take the project's lock on a worker, never on the
// window's thread, and still do their work.
TEST_F(Controller, ChangesTakeTheProjectsLockOffTheMainThread)
{
    const Project project = saveProject();
    importCardWithClip(project);
    ASSERT_EQ(archiveFiles().size(), 3);
    // The import's hold is let go on a worker: none may remain for the lock to come from memory.
    ASSERT_TRUE(waitForBackgroundWork(QDeadlineTimer(20000)));
    const QString locks = dir.filePath("db/corvane.sqlite-locks");
    const QString backing = dir.mkdir("locks-backing");
    const QString mount = dir.mkdir("locks-fuse");
    ASSERT_TRUE(QDir(locks).removeRecursively());
    ASSERT_TRUE(QFile::link(mount, locks));
    CallerRecordingFolder folder(backing, mount, dir.filePath("locks-calls.log"));
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();

    EXPECT_EQ(deleteByExtension("mov", project), std::optional<int>(1));
    EXPECT_EQ(archiveFiles().size(), 2);
    manager->deleteProject(project);
    ASSERT_TRUE(waitUntil([&] { return !manager->project(project.id).has_value(); }));
    EXPECT_FALSE(manager->errorMessage().has_value()) << manager->errorMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(database->fetchProjects().isEmpty());
    EXPECT_GT(folder.callCount(), 0);
    for (const CallerRecordingFolder::Call& call : folder.callsFrom(CallerRecordingFolder::mainThread()))
        ADD_FAILURE() << "main thread: " << call.operation.toStdString() << ' ' << call.path.toStdString();
    EXPECT_FALSE(QDir(backing).entryList(QDir::Files).isEmpty());
}

// Arming from a tile looks for a camera's folders on every connected card on workers: cards on a
// slow disk do not hold the window, and each is still imported (the first by the main engine, the
// other in a lane).
TEST_F(Controller, ArmingLooksAtTheConnectedCardsOffTheMainThread)
{
    const Project project = saveProject();
    const QString backing = dir.mkdir("cards-backing");
    const QString mount = dir.mkdir("cards-fuse");
    const QStringList names = { "CARD_A", "CARD_B" };
    for (int i = 0; i < names.size(); ++i)
        dir.write("cards-backing/" + names[i] + "/DCIM/100TEST/IMG_000" + QString::number(i) + ".JPG", randomBytes(4096, 40 + i));
    CallerRecordingFolder folder(backing, mount, dir.filePath("cards-calls.log"));
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();
    QList<Device> listed;
    for (const QString& name : names) {
        Device card = *Device::mounted(mount + "/" + name);
        card.volumeName = name;
        card.isBrowsable = true;
        card.isRemovable = true;
        listed << card;
    }
    manager->deviceMonitor().setDevices(listed);
    folder.clear();

    bool laneStarted = false;
    QObject::connect(manager.get(), &ProjectManager::parallelLanesChanged, [&] { laneStarted |= !manager->parallelLanes().isEmpty(); });
    manager->copyEngine().arm(project);
    manager->armAlreadyConnectedExtraDevices(project);
    ASSERT_TRUE(waitUntil([&] { return archiveFiles().size() == 2 && !manager->copyEngine().isWorking(); }))
        << archiveFiles().join(' ').toStdString() << " / " << manager->copyEngine().progress().phase.text.toStdString() << " / "
        << logs.join('\n').toStdString();
    EXPECT_TRUE(laneStarted);
    EXPECT_GT(folder.callCount(), 0);
    for (const CallerRecordingFolder::Call& call : folder.callsFrom(CallerRecordingFolder::mainThread()))
        ADD_FAILURE() << "main thread: " << call.operation.toStdString() << ' ' << call.path.toStdString();
}

// Two cards already connected when the project is armed from its tile: both are imported, the
// first by the main engine, the other in a lane, however fast their disks answer the look for a
// camera's folders. A look that ended before the window's thread waited for it landed inside the
// arm, before the tile asked for the further cards, and the second card was left on the desk.
TEST_F(Controller, ArmingImportsEveryConnectedCardHoweverFastTheirDisksAnswer)
{
    const Project project = saveProject();
    makeCard("CARD_A", 1, 1, 4096);
    makeCard("CARD_B", 1, 2, 4096);
    // The cards each round's imports took: the main engine's and the lanes'.
    QStringList taken;
    QObject::connect(&manager->copyEngine(), &CopyEngine::workingChanged, [&] {
        if (const std::optional<QString>& card = manager->copyEngine().currentDeviceId(); card && !taken.contains(*card))
            taken << *card;
    });
    QObject::connect(manager.get(), &ProjectManager::parallelLanesChanged, [&] {
        for (ParallelImportLane* lane : manager->parallelLanes()) {
            if (!taken.contains(lane->id))
                taken << lane->id;
        }
    });
    // A worker woken on the same core runs before the thread that woke it: the look ends first.
    const OneCore pinned;
    ASSERT_TRUE(pinned.pinned());
    constexpr int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        taken.clear();
        manager->copyEngine().arm(project);
        manager->armAlreadyConnectedExtraDevices(project);
        ASSERT_TRUE(waitUntil([&] { return taken.size() == 2 && manager->parallelLanes().isEmpty() && !manager->copyEngine().isWorking(); }))
            << "round " << round << ": only " << taken.join(' ').toStdString() << " / " << logs.join('\n').toStdString();
        EXPECT_EQ(archiveFiles().size(), 2);
        manager->disarm();
        logs.clear();
    }
}

// A click on the working tile while a lane exists (and quitting, which starts the same way)
// disarms the main engine mid-import: the project's summary must be what that run reached, not
// a count into the progress that disarming put in its place.
TEST_F(Controller, StoppingWhileALaneExistsRecordsWhatTheStoppedRunReached)
{
    manager->timing.laneRetireDelay = 30; // the lane stays listed while the tile is clicked
    const Project project = saveProject();
    const Device a = makeCard("CARD_A", 12, 1, 4 * 1024 * 1024);
    manager->copyEngine().arm(project);
    ASSERT_TRUE(manager->copyEngine().isWorking());
    const Device b = makeCard("CARD_B", 1, 2, 4096);
    manager->handleCameraMediaMounted(b);
    ASSERT_EQ(manager->parallelLanes().size(), 1);
    CopyEngine& lane = manager->parallelLanes().first()->engine();
    ASSERT_TRUE(waitUntil([&] { return !lane.isWorking() && manager->copyEngine().progress().copiedFiles >= 2; }));
    ASSERT_TRUE(manager->copyEngine().isWorking()) << "card A was copied before the click";

    manager->disarm();
    // The lane's own summary (its one file) is written first; the stopped run's follows it.
    ASSERT_TRUE(waitUntil([&] { return !manager->copyEngine().isWorking() && manager->project(project.id)->lastImportTotal == 12; }));
    const Project stored = *manager->project(project.id);
    const qsizetype fromCardA = database->completedFileRecords(project.id).size() - 1;
    EXPECT_GE(fromCardA, 2);
    EXPECT_EQ(stored.lastImportTotal, 12);
    EXPECT_EQ(stored.lastImportCopied, fromCardA);
    EXPECT_EQ(manager->copyEngine().progress(), ImportProgress::fresh(ImportPhase::idle()));
    (void)a;
}

// The files are gone once removed, whether or not the history write that follows succeeds: the
// count of removed records, the folder figures and the recent files follow the disk, and the
// store's failure is reported, each time the tool runs.
TEST_F(Controller, DeletingByExtensionCountsRemovedFilesWhenTheHistoryWriteFails)
{
    const Project project = saveProject();
    importCardWithClip(project, { "A.PNG" });
    ASSERT_EQ(archiveFiles().size(), 4);
    manager->setRoute(AppRoute::project(project.id));
    ASSERT_TRUE(waitUntil([&] { return manager->folderMeasurement(project).has_value() && manager->folderMeasurement(project)->files == 4; }));

    // The history refuses every delete from now on.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.filePath("db/corvane.sqlite").toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TRIGGER keep BEFORE DELETE ON fileRecord BEGIN SELECT RAISE(ABORT, 'history is read-only'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    int filesReloads = 0;
    QObject::connect(manager.get(), &ProjectManager::filesChanged, [&] { ++filesReloads; });

    const struct {
        const char* extension;
        int removed;
        QStringList left;
    } runs[] = {
        { "jpg", 2, { "Photos/A.PNG", "Video/CLIP.MOV" } },
        { "png", 1, { "Video/CLIP.MOV" } },
    };
    for (const auto& run : runs) {
        manager->clearErrorMessage();
        EXPECT_EQ(deleteByExtension(run.extension, project), run.removed) << run.extension;
        EXPECT_EQ(archiveFiles(), run.left) << run.extension;
        ASSERT_TRUE(manager->errorMessage().has_value()) << run.extension;
        EXPECT_TRUE(manager->errorMessage()->startsWith("Updating the import history: ")) << manager->errorMessage()->toStdString();
        // At least once per deletion: the trigger made above is another writer's commit, whose
        // check may reload the files once more at any moment.
        EXPECT_GE(filesReloads, &run - runs + 1) << run.extension;
        EXPECT_TRUE(waitUntil([&] { return manager->folderMeasurement(project)->files == run.left.size(); })) << run.extension;
    }
}

// A change asked for while nothing is armed waits for the store (another process's write) and
// is written later: a project armed in between keeps its archive folder, its history and its
// files, as a change asked for while armed would. The lock is looked at where the change is
// written.
TEST_F(Controller, AChangeAskedBeforeAnArmIsNotWrittenUnderIt)
{
    const Project project = saveProject();
    importCardWithClip(project);
    ASSERT_EQ(archiveFiles().size(), 3);
    ASSERT_TRUE(waitUntil([&] { return manager->project(project.id)->lastImportTotal == 3; }));
    manager->deviceMonitor().setDevices({}); // arming imports nothing
    Project moved = *manager->project(project.id);
    moved.destinationPath = dir.mkdir("moved");

    enum class Change { save, deleteProject, deleteFiles };
    for (const Change change : { Change::save, Change::deleteFiles, Change::deleteProject }) {
        SCOPED_TRACE(static_cast<int>(change));
        manager->clearErrorMessage();
        std::optional<bool> stored;
        std::optional<std::optional<int>> removed;
        {
            // Deleting files waits on its history read, the others on the store's write lock.
            StoreHeldElsewhere other(dir.filePath("db/corvane.sqlite"));
            ASSERT_TRUE(other.held);
            HeldHistoryRead held(*database);
            switch (change) {
            case Change::save:
                manager->update(moved, [&](bool saved) { stored = saved; });
                break;
            case Change::deleteProject:
                manager->deleteProject(project);
                break;
            case Change::deleteFiles:
                other.release();
                manager->deleteImportedFilesInBackground("mov", project, [&](std::optional<int> count) { removed = count; });
                ASSERT_TRUE(waitUntil([&] { return held.held >= 1; })) << "the removal never read the history";
                break;
            }
            manager->copyEngine().arm(project);
            ASSERT_TRUE(manager->isLocked());
        }
        // Every job of the write line and the workers has ended.
        ASSERT_TRUE(waitUntil([&] { return change != Change::save || stored.has_value(); }));
        ASSERT_TRUE(waitUntil([&] { return change != Change::deleteFiles || removed.has_value(); }));
        ASSERT_TRUE(waitForBackgroundWork(QDeadlineTimer(20000)));
        QCoreApplication::processEvents();

        const QList<Project> rows = DatabaseService(dir.filePath("db/corvane.sqlite")).fetchProjects();
        EXPECT_EQ(rows.size(), 1) << "the armed project was deleted";
        if (!rows.isEmpty()) {
            EXPECT_EQ(rows.first().destinationPath.toStdString(), project.destinationPath.toStdString());
            EXPECT_EQ(rows.first().lastImportTotal, 3);
        }
        EXPECT_EQ(manager->copyEngine().armedProject()->destinationPath.toStdString(), project.destinationPath.toStdString());
        EXPECT_EQ(archiveFiles().size(), 3);
        EXPECT_EQ(database->completedFileRecords(project.id).size(), 3);
        if (change == Change::save) {
            EXPECT_FALSE(*stored);
        }
        if (change == Change::deleteFiles) {
            EXPECT_FALSE(removed->has_value());
            EXPECT_EQ(manager->errorMessage().value_or(QString()).toStdString(),
                      "Deleting imported files: An import is running. Try again once it has finished.");
        } else {
            EXPECT_FALSE(manager->errorMessage().has_value()) << manager->errorMessage()->toStdString();
        }
        manager->disarm();
    }
}
