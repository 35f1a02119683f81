// The card leaving once the import has read all its files (Corvane's own ejection before the copy
// to the backup, or the user pulling it during that copy) is no failure: the strip and the tile
// show the backup going on and then its end. A card pulled while its files are still read is one.
// Read from the window's models, with a real controller.

#include "ControllerFixture.h"
#include "support/HeldFile.h"
#include "support/ProjectSaves.h"
#include "support/TestWait.h"

#include "ui/adapters/LaneCardModel.h"
#include "ui/adapters/StatusAreaModel.h"
#include "ui/adapters/StatusStripModel.h"
#include "ui/adapters/TileListModel.h"
#include "utilities/UserText.h"

#include <gtest/gtest.h>

namespace {

enum class Leaving { ejectedByCorvane, pulledDuringBackup, pulledWhileRead };

void PrintTo(Leaving leaving, std::ostream* out)
{
    switch (leaving) {
    case Leaving::ejectedByCorvane: *out << "EjectedByCorvane"; break;
    case Leaving::pulledDuringBackup: *out << "PulledDuringBackup"; break;
    case Leaving::pulledWhileRead: *out << "PulledWhileRead"; break;
    }
}

// What a strip (the window's, or a lane's card) says, as one line.
template<typename Strip>
QString said(const Strip& strip)
{
    return UserText::plain(strip.eyebrow().toUpper() + QStringLiteral(" — ") + strip.headline() + QStringLiteral(" · ") + strip.detail());
}

class CardLeaving : public ControllerFixture, public ::testing::WithParamInterface<Leaving> {
protected:
    QString strip() const { return said(*area->strip()); }
    QString badge() const { return tiles->data(tiles->index(0), TileListModel::BadgeRole).toString(); }

    std::unique_ptr<StatusAreaModel> area;
    std::unique_ptr<TileListModel> tiles;
};

class LaneCardLeaving : public ControllerFixture {};

} // namespace

TEST_P(CardLeaving, TheWindowSaysTheImportStoppedOnlyWhileTheCardsFilesAreStillRead)
{
    const Leaving leaving = GetParam();
    const bool whileRead = leaving == Leaving::pulledWhileRead;
    AppConfig::setEjectAfterImport(leaving == Leaving::ejectedByCorvane);
    const QString backup = dir.mkdir("backup");
    Project project = Project::makeNew("Trip", dir.mkdir("archive"), "{KIND}");
    project.secondaryDestinationPaths = { backup };
    project = *createProject(*manager, project);

    const QByteArray first = randomBytes(256 * 1024, 1);
    const QByteArray second = randomBytes(256 * 1024, 2);
    dir.write("BIG_VIDEO/DCIM/100TEST/IMG_0001.JPG", first);
    dir.write("BIG_VIDEO/DCIM/100TEST/IMG_0002.JPG", second);
    Device card = *Device::mounted(dir.filePath("BIG_VIDEO"));
    card.volumeName = QStringLiteral("BIG_VIDEO");
    // A card in a reader, as the disk session lists it: one that may be ejected.
    card.isRemovable = true;
    // What holds the run at the moment the card leaves: the card's second photo while it is read,
    // or a copy of the first photo already standing at its backup name, whose bytes are read
    // before it counts as the backup.
    if (!whileRead)
        dir.write("backup/Photos/IMG_0001.JPG", first);
    HeldFile held(whileRead ? dir.filePath("BIG_VIDEO/DCIM/100TEST/IMG_0002.JPG") : backup + "/Photos/IMG_0001.JPG");
    if (!held.holds())
        GTEST_SKIP() << "this filesystem gives no lease on the held file";

    area = std::make_unique<StatusAreaModel>(*manager);
    tiles = std::make_unique<TileListModel>(*manager);
    QStringList strips;
    QStringList badges;
    bool cardGone = false;
    // The models outlive the test's body (the fixture's tear-down still changes them): the
    // watches end with the lists they fill.
    QObject watching;
    QObject::connect(area->strip(), &StatusStripModel::changed, &watching, [&] {
        if (cardGone)
            strips << strip();
    });
    QObject::connect(tiles.get(), &QAbstractItemModel::dataChanged, &watching, [&] {
        if (cardGone)
            badges << badge();
    });

    // Armed with the card connected: its import starts.
    manager->deviceMonitor().setDevices({ card });
    CopyEngine& engine = manager->copyEngine();
    engine.arm(project);
    ASSERT_TRUE(waitUntil([&] { return held.isWaitedFor(); }));
    if (leaving == Leaving::ejectedByCorvane) {
        ASSERT_TRUE(waitUntil([&] { return engine.progress().ejection == EjectionStatus::done(); }));
        // The disk session tells of the ejected card, as it does once its volume is off.
        DiskDescription gone;
        gone.volumePath = card.mountPoint;
        session->reportDisappeared(gone);
    } else {
        manager->deviceMonitor().setDevices({});
    }
    ASSERT_TRUE(waitUntil([&] { return manager->deviceMonitor().devices().isEmpty(); }));
    cardGone = true;
    strips << strip();
    badges << badge();
    ASSERT_TRUE(engine.isWorking());

    if (whileRead) {
        EXPECT_EQ(strip().toStdString(), "ERROR — The volume BIG_VIDEO is no longer connected. · The import stopped");
        EXPECT_EQ(badge().toStdString(), "ERROR");
        held.release();
        ASSERT_TRUE(waitUntil([&] { return !engine.isWorking(); }));
        return;
    }
    EXPECT_TRUE(strip().startsWith(QStringLiteral("SECONDARY COPY — "))) << strip().toStdString();
    EXPECT_EQ(badge().toStdString(), "SECONDARY COPY");
    held.release();
    ASSERT_TRUE(waitUntil([&] { return !engine.isWorking(); }));

    EXPECT_EQ(engine.progress().phase, ImportPhase::completed(card.volumeName)) << engine.progress().phase.text.toStdString();
    EXPECT_EQ(strip().toStdString(), "DONE — Import finished — BIG_VIDEO · 2 files checked");
    EXPECT_EQ(badge().toStdString(), "DONE");
    for (const QString& shown : std::as_const(strips))
        EXPECT_FALSE(shown.contains(QStringLiteral("no longer connected")) || shown.startsWith(QStringLiteral("ERROR"))) << shown.toStdString();
    EXPECT_FALSE(badges.contains(QStringLiteral("ERROR"))) << badges.join(u',').toStdString();
    EXPECT_EQ(readAll(backup + "/Photos/IMG_0001.JPG"), first);
    EXPECT_EQ(readAll(backup + "/Photos/IMG_0002.JPG"), second);
    for (const FileRecord& record : database->completedFileRecords(project.id))
        EXPECT_TRUE(record.secondaryCopiedAt.has_value()) << record.fileName.toStdString();
}

INSTANTIATE_TEST_SUITE_P(WhenTheCardLeaves, CardLeaving,
                         ::testing::Values(Leaving::ejectedByCorvane, Leaving::pulledDuringBackup, Leaving::pulledWhileRead),
                         [](const ::testing::TestParamInfo<Leaving>& info) { return ::testing::PrintToString(info.param); });

// A lane's card follows the same rule: its card, ejected by Corvane before the lane's copy to the
// backup, is no failure on the lane's card either.
TEST_F(LaneCardLeaving, EjectedBeforeItsBackupItIsNoFailureOnTheLanesCard)
{
    AppConfig::setEjectAfterImport(true);
    manager->timing.laneRetireDelay = 0.05;
    manager->timing.ejectionPoll = 0.01;
    const QString backup = dir.mkdir("backup");
    Project project = Project::makeNew("Trip", dir.mkdir("archive"), "{KIND}");
    project.secondaryDestinationPaths = { backup };
    project = *createProject(*manager, project);
    // The main engine stays busy with a card whose read holds; the lane's photo has a copy standing
    // at its backup name, whose read holds.
    dir.write("BUSY/DCIM/100TEST/IMG_0001.JPG", randomBytes(64 * 1024, 5));
    const QByteArray photo = randomBytes(256 * 1024, 1);
    dir.write("LANE_CARD/DCIM/100TEST/IMG_0101.JPG", photo);
    dir.write("backup/Photos/IMG_0101.JPG", photo);
    HeldFile busyRead(dir.filePath("BUSY/DCIM/100TEST/IMG_0001.JPG"));
    HeldFile backupRead(backup + "/Photos/IMG_0101.JPG");
    if (!busyRead.holds() || !backupRead.holds())
        GTEST_SKIP() << "this filesystem gives no lease on the held files";
    const auto cardAt = [&](const QString& name) {
        Device card = *Device::mounted(dir.filePath(name));
        card.volumeName = name;
        card.isRemovable = true;
        return card;
    };
    const Device busy = cardAt("BUSY");
    const Device laneCard = cardAt("LANE_CARD");

    manager->deviceMonitor().setDevices({ busy });
    manager->copyEngine().arm(project);
    ASSERT_TRUE(waitUntil([&] { return busyRead.isWaitedFor(); }));
    manager->deviceMonitor().setDevices({ busy, laneCard });
    manager->handleCameraMediaMounted(laneCard);
    ASSERT_EQ(manager->parallelLanes().size(), 1);
    auto card = std::make_unique<LaneCardModel>(*manager->parallelLanes().first());
    CopyEngine& lane = manager->parallelLanes().first()->engine();
    QStringList shown;
    QObject::connect(card.get(), &LaneCardModel::changed, [&] { shown << said(*card); });
    ASSERT_TRUE(waitUntil([&] { return backupRead.isWaitedFor() && lane.progress().ejection == EjectionStatus::done(); }));

    DiskDescription gone;
    gone.volumePath = laneCard.mountPoint;
    session->reportDisappeared(gone);
    ASSERT_TRUE(waitUntil([&] { return manager->deviceMonitor().devices().size() == 1; }));
    EXPECT_TRUE(said(*card).startsWith(QStringLiteral("SECONDARY COPY — "))) << said(*card).toStdString();
    backupRead.release();
    ASSERT_TRUE(waitUntil([&] { return !lane.isWorking(); }));

    EXPECT_EQ(lane.progress().phase, ImportPhase::completed(laneCard.volumeName)) << lane.progress().phase.text.toStdString();
    for (const QString& line : std::as_const(shown))
        EXPECT_FALSE(line.contains(QStringLiteral("no longer connected")) || line.startsWith(QStringLiteral("ERROR"))) << line.toStdString();
    // The card goes before its lane retires.
    card.reset();
    busyRead.release();
    ASSERT_TRUE(waitUntil([&] { return !manager->copyEngine().isWorking() && manager->parallelLanes().isEmpty(); }));
}
