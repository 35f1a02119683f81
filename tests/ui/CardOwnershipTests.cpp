#include "ControllerFixture.h"

#include "support/ProjectSaves.h"
#include "support/TestWait.h"

#include "services/planning/MetadataExtractor.h"

#include <QDirIterator>
#include <QThread>
#include <atomic>

// The window's controller on a real store, started on a disk session of the test's: cards are
// folders of photos that the session reports as mounted and unmounts when asked.
namespace {

class CardOwnership : public ControllerFixture {
protected:
    void SetUp() override
    {
        MetadataExtractor::initializeLibraries();
        ControllerFixture::SetUp();
        Log::setHandler([this](const LogEvent& event) { logs << event.message; });
        manager->timing.laneRetireDelay = 0.05;
        manager->timing.ejectionPoll = 0.01;
        manager->copyEngine().timing.ejectionPoll = 0.01;
        manager->copyEngine().timing.ejectionLinger = 0.02;
        // Every lane's writes wait for their release, set as the lane appears, before it reads.
        QObject::connect(manager.get(), &ProjectManager::parallelLanesChanged, [this] {
            for (ParallelImportLane* lane : manager->parallelLanes()) {
                if (!lane->engine().adjustWriteOptions)
                    hold(lane->engine(), releaseLanes);
            }
        });
    }

    void TearDown() override
    {
        *releaseMain = true;
        *releaseLanes = true;
        ControllerFixture::TearDown();
    }

    // The engine's writes wait until `release` is set or its run stops.
    static void hold(CopyEngine& engine, std::shared_ptr<std::atomic<bool>> release)
    {
        engine.adjustWriteOptions = [release](IntegrityVerifier::WriteOptions& options) {
            while (!*release && !(options.isCancelled && options.isCancelled()))
                QThread::msleep(5);
        };
    }

    Project makeProject(const QString& name)
    {
        return *createProject(*manager, Project::makeNew(name, dir.mkdir("archive-" + name), "{KIND}"));
    }

    // A card folder of photos as its disk describes it; the session lists it from now on.
    DiskDescription insertCard(const QString& name, int photos, quint32 seed)
    {
        dir.mkdir(name + "/DCIM/100TEST");
        // Numbered from the seed: no photo shares its name with another card's (two cards' copies
        // of one shot wait for each other, which is not what these tests hold).
        for (int i = 0; i < photos; ++i)
            dir.write(QStringLiteral("%1/DCIM/100TEST/IMG_%2.JPG").arg(name).arg(seed * 100 + static_cast<quint32>(i), 4, 10, QChar(u'0')),
                      randomBytes(96 * 1024, seed * 100 + static_cast<quint32>(i)));
        DiskDescription disk;
        disk.volumePath = dir.filePath(name);
        disk.bsdName = name.toLower();
        disk.devicePath = "/dev/" + name.toLower();
        disk.wholeDiskName = name.toLower();
        disk.removable = true;
        disk.ejectable = true;
        disk.deviceProtocol = QStringLiteral("USB");
        disk.mediaSize = 64'000'000;
        disk.volumeName = name;
        // The card is still this card when asked to go only while the identities agree.
        disk.volumeUUID = Device::mounted(*disk.volumePath)->volumeUUID;
        session->volumePaths << *disk.volumePath;
        session->disks.insert(*disk.volumePath, disk);
        session->mountTargets << *disk.volumePath;
        return disk;
    }

    // The card plugged in while the program runs: the monitor announces it.
    Device plugIn(const QString& name, int photos, quint32 seed)
    {
        const DiskDescription disk = insertCard(name, photos, seed);
        session->reportAppeared(disk);
        EXPECT_TRUE(waitUntil([&] { return listed(*disk.volumePath).has_value(); })) << "the monitor never listed " << name.toStdString();
        return listed(*disk.volumePath).value_or(Device());
    }

    void unplug(const Device& card)
    {
        session->volumePaths.removeAll(card.mountPoint);
        session->mountTargets.remove(card.mountPoint);
        const DiskDescription disk = session->disks.take(card.mountPoint);
        session->reportDisappeared(disk);
        EXPECT_TRUE(waitUntil([&] { return !listed(card.mountPoint); })) << "the monitor still lists " << card.volumeName.toStdString();
    }

    std::optional<Device> listed(const QString& mountPoint) const
    {
        for (const Device& device : manager->deviceMonitor().devices()) {
            if (device.mountPoint == mountPoint)
                return device;
        }
        return std::nullopt;
    }

    // Arms the project as its tile does; the main engine imports card 1 (held until released)
    // and card 2 gets a lane (held too).
    struct TwoReaders {
        Device card1;
        Device card2;
        ParallelImportLane* lane = nullptr;
    };
    TwoReaders importTwoCards(const Project& project, int photosOnCard1)
    {
        TwoReaders readers;
        EXPECT_TRUE(waitUntil([&] { return !manager->deviceMonitor().isListing(); })) << "the device list never landed";
        clickToArm(project);
        hold(manager->copyEngine(), releaseMain);
        readers.card1 = plugIn("CARD_1", photosOnCard1, 1);
        EXPECT_TRUE(waitUntil([&] { return manager->copyEngine().currentDeviceId() == readers.card1.id; })) << "card 1 went elsewhere";
        readers.card2 = plugIn("CARD_2", 2, 2);
        EXPECT_TRUE(waitUntil([&] { return manager->parallelLanes().size() == 1; })) << "card 2 got no lane";
        readers.lane = manager->parallelLanes().value(0);
        EXPECT_TRUE(readers.lane && readers.lane->id == readers.card2.id);
        return readers;
    }

    // Arms the project as its tile does.
    void clickToArm(const Project& project)
    {
        manager->copyEngine().arm(project);
        manager->armAlreadyConnectedExtraDevices(project);
    }

    int unmountsOf(const Device& card) const
    {
        int count = 0;
        for (const DiskDescription& disk : session->unmountCalls)
            count += disk.volumePath == card.mountPoint;
        return count;
    }

    QStringList filesIn(const Project& project) const
    {
        QStringList files;
        QDirIterator it(project.destinationPath, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(project.destinationPath).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    QStringList logs;
    std::shared_ptr<std::atomic<bool>> releaseMain = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> releaseLanes = std::make_shared<std::atomic<bool>>(false);
};

} // namespace

// Project A imports card 1 and, in a lane, card 2; card 1 is done and ejected. Arming project B
// then finds card 2 connected, but A's lane reads it: B takes nothing, asks nothing, and fails
// nothing when the lane ejects card 2; card 2's files are A's alone.
TEST_F(CardOwnership, ArmingLeavesACardThatALaneReads)
{
    const Project a = makeProject("A");
    const Project b = makeProject("B");
    const TwoReaders readers = importTwoCards(a, 2);
    ASSERT_NE(readers.lane, nullptr);
    const Device& card1 = readers.card1;
    const Device& card2 = readers.card2;
    CopyEngine& lane = readers.lane->engine();

    *releaseMain = true;
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<EjectionStatus>& ejection = manager->copyEngine().progress().ejection;
        return !manager->copyEngine().isWorking() && ejection && ejection->kind == EjectionStatus::Kind::done;
    })) << "card 1 was never imported and ejected";
    unplug(card1);
    ASSERT_TRUE(lane.isWorking());

    QStringList takenByMain;
    const QObject watching;
    QObject::connect(&manager->copyEngine(), &CopyEngine::workingChanged, &watching, [&] {
        if (const std::optional<QString>& id = manager->copyEngine().currentDeviceId())
            takenByMain << *id;
    });
    QObject::connect(&manager->copyEngine(), &CopyEngine::pendingDuplicateElsewhereChanged, &watching, [&] {
        EXPECT_FALSE(manager->copyEngine().pendingDuplicateElsewhere().has_value()) << "B asked about a card it does not own";
    });
    const qsizetype logged = logs.size();
    clickToArm(b);
    ASSERT_TRUE(waitUntil([&] { return !manager->copyEngine().isWorking(); })) << "B's look at the connected cards never ended";
    EXPECT_FALSE(logs.mid(logged).contains("Scheda già collegata"));
    EXPECT_EQ(manager->parallelLanes().size(), 1) << "B opened a lane for a card A's lane reads";

    *releaseLanes = true;
    ASSERT_TRUE(waitUntil([&] { return manager->parallelLanes().isEmpty() && unmountsOf(card2) > 0; }))
        << "A's lane never ended and ejected card 2";
    EXPECT_FALSE(takenByMain.contains(card2.id)) << "B armed with the card A's lane read";
    EXPECT_TRUE(manager->copyEngine().isArmed(b));
    EXPECT_EQ(manager->copyEngine().progress().phase.kind, ImportPhase::Kind::listening) << manager->copyEngine().progress().phase.text.toStdString();
    EXPECT_EQ(filesIn(a).size(), 4);
    EXPECT_EQ(database->completedFileRecords(a.id).size(), 4);
    EXPECT_TRUE(filesIn(b).isEmpty()) << filesIn(b).join(' ').toStdString();
    EXPECT_TRUE(database->completedFileRecords(b.id).isEmpty());
    EXPECT_EQ(unmountsOf(card2), 1);
}

// However two engines came to read one card, the one that ends first does not eject it from
// under the other: its ejection is refused as still in use, and the card goes with the last.
TEST_F(CardOwnership, NoEngineEjectsACardAnotherStillReads)
{
    const Project a = makeProject("A");
    const Project b = makeProject("B");
    const TwoReaders readers = importTwoCards(a, 1);
    ParallelImportLane* lane = readers.lane;
    ASSERT_NE(lane, nullptr);
    const Device& shared = readers.card2;
    manager->timing.laneRetireDelay = 600; // the lane stays listed to be looked at

    *releaseMain = true;
    ASSERT_TRUE(waitUntil([&] { return !manager->copyEngine().isWorking(); }));
    // The main engine is handed the lane's card directly, for another project, and holds on
    // its writes; the lane's copies need no question.
    *releaseMain = false;
    manager->copyEngine().canAskAboutDuplicateElsewhere = false;
    manager->copyEngine().startImport(shared, b, {});
    ASSERT_EQ(manager->copyEngine().currentDeviceId(), shared.id);

    *releaseLanes = true;
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<EjectionStatus>& ejection = lane->engine().progress().ejection;
        return !lane->engine().isWorking() && ejection && ejection->kind != EjectionStatus::Kind::pending;
    })) << "the lane never ended";
    EXPECT_EQ(lane->engine().progress().ejection, EjectionStatus::refused(EjectionFailureReason::stillInUse));
    EXPECT_EQ(unmountsOf(shared), 0) << "the card was unmounted while the main engine read it";

    *releaseMain = true;
    ASSERT_TRUE(waitUntil([&] { return !manager->copyEngine().isWorking() && unmountsOf(shared) == 1; }))
        << "the last reader never ejected the card";
    EXPECT_EQ(manager->copyEngine().progress().phase.kind, ImportPhase::Kind::completed) << manager->copyEngine().progress().phase.text.toStdString();
}

// The list of mounted volumes lands after start() returns: cards plugged in before it, and a
// project armed before it lands, are imported once it lands: the first by the main engine, the
// other in a lane.
TEST_F(CardOwnership, AnArmBeforeTheDeviceListLandsImportsTheCardsOnIt)
{
    // Nothing has turned the main loop since start(): the project is written here directly.
    const Project a = database->save(Project::makeNew("A", dir.mkdir("archive-A"), "{KIND}"));
    ASSERT_NE(session, nullptr);
    insertCard("CARD_1", 2, 1);
    insertCard("CARD_2", 1, 2);
    ASSERT_TRUE(manager->deviceMonitor().isListing());
    *releaseMain = true;
    *releaseLanes = true;
    bool laneOpened = false;
    const QObject watching;
    QObject::connect(manager.get(), &ProjectManager::parallelLanesChanged, &watching,
                     [&] { laneOpened |= !manager->parallelLanes().isEmpty(); });
    clickToArm(a);
    ASSERT_TRUE(waitUntil([&] { return manager->deviceMonitor().devices().size() == 2; })) << "the list never landed";
    EXPECT_TRUE(waitUntil([&] { return filesIn(a).size() == 3 && !manager->copyEngine().isWorking() && manager->parallelLanes().isEmpty(); }))
        << filesIn(a).join(' ').toStdString();
    EXPECT_EQ(database->completedFileRecords(a.id).size(), 3);
    EXPECT_TRUE(laneOpened);
}
