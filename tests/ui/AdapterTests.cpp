/*
 * Drives RootViewModel and its TileListModel over a real controller: tile rows and subtitles,
 * arming by click, change signals limited to the rows that changed, deletion after confirmation,
 * routing with window tints, the new-project sheet and errors, and the welcome tour's remembered
 * flag. WindowModels creates the root view model only on the first window() call, so projects made
 * before it are already in the first tile list, and it destroys the view model in TearDown before
 * the controller fixture's own teardown.
 */
#include "ControllerFixture.h"
#include "support/ProjectSaves.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include "models/AppConfig.h"
#include "platform/FakeDiskSession.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "ui/adapters/NewProjectNotice.h"
#include "ui/adapters/RootViewModel.h"
#include "viewmodels/ProjectManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A real controller on a temporary SQLite file, with the window's models over it.
class WindowModels : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
    }

    void TearDown() override
    {
        // The view model was built over *manager, so it goes before the fixture tears anything
        // down.
        root.reset();
        ControllerFixture::TearDown();
    }

    // Every project gets the destination pattern "{YYYY}" and the accent as given, empty by
    // default; the returned value is the project as stored, with its id.
    Project makeProject(const QString& name, const QString& destination, const QString& accent = {})
    {
        Project p = Project::makeNew(name, destination, QStringLiteral("{YYYY}"));
        p.accentHex = accent;
        return *createProject(*manager, p);
    }

    RootViewModel& window()
    {
        if (!root)
            root = std::make_unique<RootViewModel>(*manager);
        return *root;
    }

    // Reads one role of one tile row, building the window models on first use.
    QVariant role(int row, TileListModel::Role r) { return window().tiles()->data(window().tiles()->index(row), r); }

    std::unique_ptr<RootViewModel> root;
};

} // namespace

TEST_F(WindowModels, TilesAreTheProjectsThenTheAddTileWithSubtitlesFromBackgroundFacts)
{
    // One destination folder exists and one does not, which gives the two subtitles checked below.
    makeProject("Plugged", dir.mkdir("archive"));
    makeProject("Unplugged", dir.filePath("nowhere/archive"));
    TileListModel& tiles = *window().tiles();
    // Subtitles come from destination facts gathered in the background, so the rows are read only
    // once those have arrived.
    ASSERT_TRUE(waitUntil([&] { return tiles.hasDestinationFacts(); }));

    // Two projects plus the add tile, which is last (row 2); the order of the projects is not
    // asserted, so their names are sorted.
    ASSERT_EQ(tiles.rowCount(), 3);
    EXPECT_TRUE(role(2, TileListModel::IsAddRole).toBool());
    QStringList names { role(0, TileListModel::NameRole).toString(), role(1, TileListModel::NameRole).toString() };
    names.sort();
    EXPECT_EQ(names, (QStringList { "Plugged", "Unplugged" }));
    for (int row = 0; row < 2; ++row) {
        const QString expected = role(row, TileListModel::NameRole) == "Plugged" ? "Empty" : "Not connected";
        EXPECT_EQ(role(row, TileListModel::SubtitleRole).toString(), expected);
        EXPECT_EQ(role(row, TileListModel::TooltipRole).toString(), QStringLiteral("Click to start listening"));
    }
}

TEST_F(WindowModels, ClickArmsTheProjectAndItsTileGrowsThenAClickDisarms)
{
    makeProject("Trip", dir.mkdir("archive"), "3DDC97");
    TileListModel& tiles = *window().tiles();
    // The area size fixes the grid plan that the tile sides are measured against.
    tiles.setAreaWidth(900);
    tiles.setAreaHeight(600);
    ASSERT_EQ(tiles.rowCount(), 2);
    const double normal = role(0, TileListModel::SideRole).toDouble();
    // The hex accent "3DDC97" reads as red 0x3D, green 0xDC, blue 0x97.
    EXPECT_EQ(role(0, TileListModel::AccentRole).value<QColor>(), QColor(0x3D, 0xDC, 0x97));

    tiles.click(0);
    ASSERT_TRUE(waitUntil([&] { return role(0, TileListModel::ArmedRole).toBool(); }));
    EXPECT_TRUE(manager->copyEngine().hasArmedProject());
    EXPECT_EQ(role(0, TileListModel::BadgeRole).toString(), QStringLiteral("LISTENING"));
    const TileGrid::Plan& plan = tiles.plan();
    // An armed tile spans two cells plus 16: with a cell of 100 its side would be 216.
    EXPECT_DOUBLE_EQ(role(0, TileListModel::SideRole).toDouble(), plan.cell * 2 + 16);
    EXPECT_NE(role(0, TileListModel::SideRole).toDouble(), normal);
    EXPECT_TRUE(tiles.isLocked());

    // Disarming is checked at once, with no wait, unlike arming.
    tiles.click(0);
    EXPECT_FALSE(manager->copyEngine().hasArmedProject());
    EXPECT_FALSE(role(0, TileListModel::ArmedRole).toBool());
}

// The controller tells of every change, a file's progress among them: the tiles pass on only
// the rows that changed, so the window does not bind every tile again for every file.
TEST_F(WindowModels, TilesSignalOnlyTheRowsThatChanged)
{
    for (const char* name : { "Trip", "Wedding", "Studio" })
        makeProject(QString::fromLatin1(name), dir.mkdir(QString::fromLatin1(name)));
    TileListModel& tiles = *window().tiles();
    tiles.setAreaWidth(900);
    tiles.setAreaHeight(600);
    ASSERT_TRUE(waitUntil([&] { return tiles.hasDestinationFacts(); }));
    // Layout roles such as SideRole are left out: only these count as a tile's content.
    const QList<int> contentRoles { TileListModel::IsAddRole, TileListModel::ProjectIdRole, TileListModel::NameRole,
                                    TileListModel::AccentRole, TileListModel::ArmedRole, TileListModel::WorkingRole,
                                    TileListModel::SubtitleRole, TileListModel::BadgeRole, TileListModel::TooltipRole,
                                    TileListModel::FractionRole };
    const auto content = [&] {
        QList<QVariantList> rows;
        for (int row = 0; row < tiles.rowCount(); ++row) {
            QVariantList values;
            for (int r : contentRoles)
                values << tiles.data(tiles.index(row), r);
            rows << values;
        }
        return rows;
    };
    // The rows whose content a dataChanged without roles (every role) or with a content role said.
    const auto signalled = [&](const QSignalSpy& spy) {
        QSet<int> rows;
        for (const QList<QVariant>& arguments : spy) {
            const QList<int> roles = arguments.at(2).value<QList<int>>();
            const bool aboutContent = roles.isEmpty()
                || std::any_of(roles.cbegin(), roles.cend(), [&](int r) { return contentRoles.contains(r); });
            if (!aboutContent)
                continue;
            // dataChanged carries topLeft, bottomRight and roles; every row between the two
            // indexes counts.
            for (int row = arguments.at(0).toModelIndex().row(); row <= arguments.at(1).toModelIndex().row(); ++row)
                rows.insert(row);
        }
        return rows;
    };

    QSignalSpy spy(&tiles, &QAbstractItemModel::dataChanged);
    // A change signal with nothing changed must not announce any content row.
    emit manager->changed();
    EXPECT_TRUE(signalled(spy).isEmpty());

    const QList<QVariantList> before = content();
    spy.clear();
    // Arms row 1; the rows whose snapshot differs before and after are the ones that must have
    // been signalled, no more and no fewer.
    tiles.click(1);
    ASSERT_TRUE(waitUntil([&] { return tiles.data(tiles.index(1), TileListModel::ArmedRole).toBool(); }));
    const QList<QVariantList> after = content();
    ASSERT_EQ(after.size(), before.size());
    QSet<int> changed;
    for (int row = 0; row < after.size(); ++row) {
        if (after.at(row) != before.at(row))
            changed.insert(row);
    }
    EXPECT_TRUE(changed.contains(1));
    EXPECT_EQ(signalled(spy), changed);
}

TEST_F(WindowModels, DeleteHappensOnlyAfterTheConfirmation)
{
    const Project trip = makeProject("Trip", dir.mkdir("archive"));
    TileListModel& tiles = *window().tiles();
    // The name sits between the isolate marks U+2068 and U+2069, so its text direction does not
    // mix with the sentence around it.
    EXPECT_EQ(tiles.deleteTitle(0), QStringLiteral("Delete the project \u2068Trip\u2069?"));
    EXPECT_TRUE(tiles.deleteMessage(0).contains(dir.filePath("archive")));
    // Row 1 is the add tile, which has nothing to delete.
    EXPECT_TRUE(tiles.deleteTitle(1).isEmpty()); // the add tile
    tiles.confirmDelete(trip.id);
    // Deletion runs after confirmDelete by id; one row left means only the add tile remains.
    ASSERT_TRUE(waitUntil([&] { return tiles.rowCount() == 1; }));
    EXPECT_TRUE(database->fetchProjects().isEmpty());
}

TEST_F(WindowModels, RoutesToTheProjectWithItsTintAndFallsBackHomeWhenItIsGone)
{
    const Project trip = makeProject("Trip", dir.mkdir("archive"), "3DDC97");
    RootViewModel& root = window();
    EXPECT_EQ(root.screen(), QStringLiteral("home"));
    // The home screen's tint, before any project is routed to.
    EXPECT_EQ(root.windowTint(), QColor(0xF0, 0xA3, 0x00));

    root.tiles()->openProject(0);
    EXPECT_EQ(root.screen(), QStringLiteral("project"));
    EXPECT_EQ(root.routedTransitionId(), QStringLiteral("project-tile-") + trip.id);
    EXPECT_EQ(root.windowTint(), QColor(0x3D, 0xDC, 0x97));

    root.setShowingSettings(true);
    EXPECT_EQ(root.screen(), QStringLiteral("settings"));
    // Settings has its own tint and, when closed, gives back the project screen it covered.
    EXPECT_EQ(root.windowTint(), QColor(0x14, 0x0A, 0x02));
    root.setShowingSettings(false);
    EXPECT_EQ(root.screen(), QStringLiteral("project"));

    // A route to an id that no project has falls back to home.
    manager->setRoute(AppRoute::project(QStringLiteral("not-a-listed-project")));
    ASSERT_TRUE(waitUntil([&] { return manager->route().isHome(); }));
    EXPECT_EQ(root.screen(), QStringLiteral("home"));
}

TEST_F(WindowModels, TheNewProjectCommandOpensTheSheetOnceAndErrorsClearOnClose)
{
    RootViewModel& root = window();
    int changes = 0;
    // Counts only the change signals sent while the sheet shows, so a second signal for the same
    // opening would make it 2.
    QObject::connect(&root, &RootViewModel::changed, [&] { changes += root.showingNewProject() ? 1 : 0; });
    root.newProject();
    EXPECT_TRUE(root.showingNewProject());
    EXPECT_EQ(changes, 1);
    root.setShowingNewProject(false);

    manager->report(QStringLiteral("disk full"), QStringLiteral("Saving the project"));
    manager->report(QStringLiteral("no such folder"), QStringLiteral("Loading files"));
    EXPECT_TRUE(root.hasError());
    // Only the later report shows, as its context, a colon and its message.
    EXPECT_EQ(root.errorText(), QStringLiteral("Loading files: no such folder"));
    root.dismissError();
    EXPECT_FALSE(root.hasError());
    // Dismissing in the window also clears the controller's error.
    EXPECT_FALSE(manager->errorMessage().has_value());
}

TEST_F(WindowModels, SheetDismissalsAnswerOnlyTheirOwnQuestion)
{
    RootViewModel& root = window();
    EXPECT_TRUE(root.inputRequestId().isEmpty());
    EXPECT_TRUE(root.duplicateRequestId().isEmpty());
    // No open question: a late dismissal of an old sheet changes nothing.
    root.inputSheetDismissed(QUuid::createUuid().toString(QUuid::WithoutBraces));
    root.duplicateSheetDismissed(QUuid::createUuid().toString(QUuid::WithoutBraces));
    EXPECT_FALSE(root.hasError());
    EXPECT_TRUE(root.inputRequestId().isEmpty());
}

TEST_F(WindowModels, TheTourIsShownUntilItEndsAndThenRemembered)
{
    {
        RootViewModel first(*manager);
        ASSERT_TRUE(first.showingWelcome());
        WelcomeTourModel& tour = *first.tour();
        EXPECT_EQ(tour.mainButtonTitle(), QStringLiteral("Next"));
        // Two advances reach step 2, the last page, where skip is not offered and does nothing;
        // the third advance ends the tour.
        tour.advance();
        tour.advance();
        EXPECT_EQ(tour.step(), 2);
        EXPECT_FALSE(tour.showsSkip());
        tour.skip(); // not offered on the last page
        EXPECT_TRUE(first.showingWelcome());
        tour.advance();
        EXPECT_FALSE(first.showingWelcome());
    }
    // Ending the tour stored the flag, so a new view model starts without the tour.
    EXPECT_EQ(SettingsStore::value(QStringLiteral("hasSeenWelcomeTour")), QJsonValue(true));
    RootViewModel second(*manager);
    EXPECT_FALSE(second.showingWelcome());
}

TEST_F(WindowModels, InDemoModeTheTourFlagLivesInMemory)
{
    AppConfig::overrideDemoModeForTesting(true);
    // A stored true that demo mode must ignore; it also leaves a settings file, removed below.
    SettingsStore::setValue(QStringLiteral("hasSeenWelcomeTour"), true);
    RootViewModel root(*manager);
    EXPECT_TRUE(root.showingWelcome()); // the stored flag is not read in demo mode
    root.tour()->skip();
    EXPECT_FALSE(root.showingWelcome());
    EXPECT_TRUE(AppConfig::hasSeenWelcomeTour());
    // Removing the file written above lets the next check show that resetting the flag writes
    // nothing to disk.
    EXPECT_TRUE(QFile::remove(SettingsStore::filePath()));
    AppConfig::setHasSeenWelcomeTour(false); // leave the process's in-memory flag as found
    EXPECT_FALSE(QFile::exists(SettingsStore::filePath()));
}
