#include "WindowDriver.h"

#include "viewmodels/ProjectManager.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace WindowDriver;

namespace {

// The home screen over a demo controller with the clock at a thousandth of real speed: every
// transition started is still near its start, so what is shown where is what moves.
class HomeMotion : public WindowFixture {
protected:
    bool demoMode() const override { return true; }
    std::optional<double> motionScale() const override { return 0.001; }
    bool showsAtSetUp() const override { return true; }

    // Each project tile's cell against the frame the layout gives it.
    void expectTilesInPlace(const char* when)
    {
        const QList<QQuickItem*> tiles = items("ProjectTile");
        ASSERT_FALSE(tiles.isEmpty()) << when;
        for (QQuickItem* tile : tiles) {
            QQuickItem* cell = tile->parentItem() ? tile->parentItem()->parentItem() : nullptr;
            ASSERT_NE(cell, nullptr);
            EXPECT_NEAR(cell->x(), cell->property("frameX").toDouble(), 0.5) << when;
            EXPECT_NEAR(cell->y(), cell->property("frameY").toDouble(), 0.5) << when;
            EXPECT_NEAR(cell->width(), cell->property("side").toDouble(), 0.5) << when;
        }
    }
};

} // namespace

TEST_F(HomeMotion, TheGridAppearsInPlaceAtLaunchAndAfterBack)
{
    settle(300);
    expectTilesInPlace("at launch");
    manager->setRoute(AppRoute::project(manager->projects().at(1).id));
    settle(300);
    manager->setRoute(AppRoute::home());
    settle(300);
    expectTilesInPlace("after Back");
}

// The status area grows with its card at once and keeps its margin to the window's bottom.
TEST_F(HomeMotion, TheStatusAreaKeepsItsBottomMarginWhenItGrows)
{
    QQuickItem* area = itemsNamed(QStringLiteral("statusArea")).value(0);
    ASSERT_NE(area, nullptr);
    const double bottom = sceneRect(area).bottom();
    const double before = area->height();
    manager->timing.demoFirstArrival = 0.05;
    manager->copyEngine().arm(manager->projects().at(0));
    manager->scheduleDemoArrival();
    ASSERT_TRUE(waitUntil([&] { return manager->copyEngine().isWorking(); }));
    ASSERT_TRUE(waitUntil([&] { return area->implicitHeight() > 0 || area->height() != before; }, 5000));
    settle(300);
    QQuickItem* column = itemsNamed(QStringLiteral("statusColumn")).value(0);
    ASSERT_NE(column, nullptr);
    ASSERT_TRUE(isDescendant(column, area));
    EXPECT_NEAR(area->height(), column->implicitHeight(), 0.5);
    EXPECT_NEAR(sceneRect(area).bottom(), bottom, 0.5);
    shoot(QStringLiteral("status-area-grown.png"));
}

// A tile clicked before its tooltip shows tells its new state when the tooltip comes.
TEST_F(HomeMotion, TheTileToolTipTellsTheStateAfterAQuickClick)
{
    // No demo card arrives while the tooltip is looked at: it would turn it to the import.
    manager->timing.demoFirstArrival = 3600;
    settle(300);
    const Project project = manager->projects().at(0);
    QQuickItem* tile = tileOf(project.id);
    ASSERT_NE(tile, nullptr);
    QTest::mouseMove(window, pointIn(tile, 0.5, 0.85));
    settle(100);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, pointIn(tile, 0.5, 0.85));
    ASSERT_TRUE(waitUntil([&] { return manager->copyEngine().isArmed(project); }));
    EXPECT_TRUE(waitUntil([&] { return shownToolTips(window).join(u'|') == QStringLiteral("Listening — click to stop"); }))
        << shownToolTips(window).join(u'|').toStdString();
    shoot(QStringLiteral("tile-tooltip.png"));
}
