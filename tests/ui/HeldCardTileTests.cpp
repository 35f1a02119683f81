// A Stop or a Pause of an import that waits on a card file that stopped answering: its run ends
// only once the card answers, but the project's tile counts at once what the import archived and
// recorded, never the figure from before the import. Read from the window's models, with a real
// controller.

#include "ControllerFixture.h"
#include "StripButtons.h"
#include "support/HeldFile.h"
#include "support/ProjectSaves.h"
#include "support/TestWait.h"

#include "services/copy/VerifiedCopy.h"
#include "ui/adapters/StatusAreaModel.h"
#include "ui/adapters/StatusStripModel.h"
#include "ui/adapters/TileListModel.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

constexpr int kPhotos = 12;

// How the user stops the import: a click on the working tile, or the strip's Pause.
enum class Stop { tileClick, pause };

class HeldCardTile : public ControllerFixture, public ::testing::WithParamInterface<Stop> {
protected:
    QString subtitle() const { return tiles->data(tiles->index(0), TileListModel::SubtitleRole).toString(); }

    // The count of files the tile says, none while it says none.
    std::optional<int> tileCount() const
    {
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("· (\\d+) files$")).match(subtitle());
        return match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt;
    }

    static int archivedFiles(const QString& archive)
    {
        int count = 0;
        for (QDirIterator it(archive, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            if (!it.next().endsWith(VerifiedCopy::partialSuffix))
                ++count;
        }
        return count;
    }

    std::unique_ptr<StatusAreaModel> area;
    std::unique_ptr<TileListModel> tiles;
};

} // namespace

TEST_P(HeldCardTile, CountsWhatIsArchivedAndRecordedWhileTheCardStillHolds)
{
    const QString archive = dir.mkdir("archive");
    const Project project = *createProject(*manager, Project::makeNew("Trip", archive, "{KIND}"));
    for (int photo = 1; photo <= kPhotos + 1; ++photo)
        dir.write(QStringLiteral("CARD/DCIM/100TEST/IMG_%1.JPG").arg(photo, 4, 10, QChar(u'0')), randomBytes(64 * 1024, photo));
    HeldFile held(dir.filePath(QStringLiteral("CARD/DCIM/100TEST/IMG_%1.JPG").arg(kPhotos + 1, 4, 10, QChar(u'0'))));
    if (!held.holds())
        GTEST_SKIP() << "this filesystem gives no lease on the card's file";
    Device card = *Device::mounted(dir.filePath("CARD"));
    card.volumeName = QStringLiteral("CARD");

    area = std::make_unique<StatusAreaModel>(*manager);
    tiles = std::make_unique<TileListModel>(*manager);
    // The empty archive was measured when the project was listed.
    ASSERT_TRUE(waitUntil([&] { return subtitle() == QStringLiteral("Empty"); })) << subtitle().toStdString();

    manager->deviceMonitor().setDevices({ card });
    CopyEngine& engine = manager->copyEngine();
    engine.arm(project);
    ASSERT_TRUE(waitUntil([&] { return held.isWaitedFor() && archivedFiles(archive) == kPhotos; }));
    // Recorded once their batch is due, when the run has long gone on to wait for the held file:
    // a Stop from then on finds the run there, and it ends only once the card answers. (A Stop
    // that found the run between two files would end it at once, and the run's end would measure
    // the tile instead.)
    ASSERT_TRUE(waitUntil([&] { return database->completedFileRecords(project.id).size() == kPhotos; }));
    ASSERT_TRUE(engine.isWorking());
    if (GetParam() == Stop::tileClick) {
        tiles->click(0);
    } else {
        const int pause = stripButtonIndex(*area->strip(), QStringLiteral("Pause"));
        ASSERT_GE(pause, 0);
        area->strip()->trigger(pause);
    }

    EXPECT_TRUE(waitUntil([&] { return tileCount() == kPhotos; })) << subtitle().toStdString();
    EXPECT_EQ(archivedFiles(archive), kPhotos);
    EXPECT_TRUE(engine.isWorking()) << "the card's read ended before the tile was looked at";
    EXPECT_TRUE(held.isWaitedFor());

    held.release();
    ASSERT_TRUE(waitUntil([&] { return !engine.isWorking(); }));
    EXPECT_TRUE(waitUntil([&] { return tileCount() == archivedFiles(archive); })) << subtitle().toStdString();
}

INSTANTIATE_TEST_SUITE_P(StopOrPause, HeldCardTile, ::testing::Values(Stop::tileClick, Stop::pause),
                         [](const ::testing::TestParamInfo<Stop>& info) { return std::string(info.param == Stop::pause ? "Pause" : "Stop"); });
