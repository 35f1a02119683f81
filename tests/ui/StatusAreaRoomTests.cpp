#include "WindowDriver.h"

#include "viewmodels/DemoData.h"
#include "viewmodels/ParallelImportLane.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace WindowDriver;

namespace {

// The item's part that is drawn: its scene rectangle cut by every clipping ancestor.
QRectF drawnRect(const QQuickItem* item)
{
    QRectF rect = sceneRect(item);
    for (const QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
        if (at->clip())
            rect = rect.intersected(sceneRect(at));
    }
    return rect;
}

// The demo window with four cards at once: the main import and three lanes, each running to its
// result, with the entries moving at their real pace.
class FourCards : public WindowFixture, public ::testing::WithParamInterface<QSize> {
protected:
    bool demoMode() const override { return true; }
    std::optional<double> motionScale() const override { return 1; }

    void SetUp() override
    {
        WindowFixture::SetUp();
        manager->timing.laneRetireDelay = 3600;
        manager->copyEngine().timing.demoScale = 0.002;
        ASSERT_NE(showWindow(GetParam()), nullptr);
    }

    // How far from its place a tile that springs there counts as standing at it.
    static constexpr double kStanding = 0.5;

    // Whether the tile stands at the place and size its grid gives it: the tiles spring there,
    // past it for a moment.
    static bool atItsFrame(const QQuickItem* tile)
    {
        const QQuickItem* cell = tile->parentItem() ? tile->parentItem()->parentItem() : nullptr;
        if (!cell || !cell->property("side").isValid())
            return false;
        const auto near = [](double a, double b) { return std::abs(a - b) < kStanding; };
        return near(cell->width(), cell->property("side").toDouble()) && near(cell->x(), cell->property("frameX").toDouble())
            && near(cell->y(), cell->property("frameY").toDouble());
    }

    // What covers what on this frame: a status card drawn over the title, the settings button
    // or every tile, or the armed project's tile once it stands at its place; empty when the
    // home screen is whole.
    QString overlaps() const
    {
        QList<QRectF> cards;
        for (QQuickItem* card : items("ParallelLaneCard") + items("StatusStrip")) {
            if (shown(card) && !drawnRect(card).isEmpty())
                cards << drawnRect(card);
        }
        const auto coveredRect = [&](const QRectF& rect) {
            for (const QRectF& card : cards) {
                if (card.intersects(rect))
                    return true;
            }
            return false;
        };
        const auto covered = [&](const QQuickItem* item) { return coveredRect(sceneRect(item)); };
        const QRectF windowRect(QPointF(0, 0), window->size());
        QQuickItem* title = itemWithText(root->tiles()->title(), "QQuickText");
        QQuickItem* settings = nullptr;
        for (QQuickItem* button : items("IconButton")) {
            if (button->property("symbol").toString() == u"gearshape" && shown(button))
                settings = button;
        }
        QStringList problems;
        if (!title || covered(title) || !windowRect.contains(sceneRect(title)))
            problems << QStringLiteral("the title");
        if (!settings || covered(settings) || !windowRect.contains(sceneRect(settings)))
            problems << QStringLiteral("the settings button");
        bool wholeTile = false;
        for (QQuickItem* tile : items("ProjectTile") + items("AddProjectTile")) {
            if (shown(tile) && drawnRect(tile) == sceneRect(tile) && !covered(tile))
                wholeTile = true;
        }
        if (!wholeTile)
            problems << QStringLiteral("every tile");
        // The armed project's tile is twice the size of the others and shows the import's
        // progress: it is the one tile that must stay whole. Still springing within its place's
        // half pixel, it may meet a card that touches the place's edge by that much.
        for (QQuickItem* tile : items("ProjectTile")) {
            const QRectF standing = sceneRect(tile).adjusted(kStanding, kStanding, -kStanding, -kStanding);
            if (shown(tile) && atItsFrame(tile) && tile->property("armed").toBool() && (drawnRect(tile) != sceneRect(tile) || coveredRect(standing)))
                problems << QStringLiteral("the armed tile");
        }
        return problems.join(QStringLiteral(", "));
    }

    // The demo's drone project imports its first card, and three more cards get lanes of their
    // own, importing at `pace` times the demo's waits.
    void startFourCards(double pace)
    {
        const Project project = *manager->project(QStringLiteral("demo-drone"));
        manager->copyEngine().arm(project);
        manager->copyEngine().requestImport(DemoData::parallelArrivalDevices().constFirst(), project);
        for (const Device& device : { DemoData::parallelArrivalDevices().constLast(), card(QStringLiteral("demo-card-4"), QStringLiteral("CARD_4")),
                                      card(QStringLiteral("demo-card-5"), QStringLiteral("CARD_5")) }) {
            manager->handleCameraMediaMounted(device);
            for (ParallelImportLane* lane : manager->parallelLanes())
                lane->engine().timing.demoScale = pace;
        }
    }

    // Whether the main import and every lane have finished.
    bool allFinished() const
    {
        if (manager->copyEngine().isWorking())
            return false;
        for (ParallelImportLane* lane : manager->parallelLanes()) {
            if (lane->engine().isWorking())
                return false;
        }
        return true;
    }

    // Waits until the item keeps its place and size over a dozen frames in a row: the results
    // come in one after another, each moving the cards for a moment.
    bool staysStill(const QQuickItem* item)
    {
        QRectF last;
        int same = 0;
        bool still = false;
        return waitUntil([&] {
            if (!still && nextFrame(window)) {
                same = sceneRect(item) == last ? same + 1 : 0;
                last = sceneRect(item);
                still = same >= 12;
            }
            return still;
        });
    }

    // A card of its own id and name, like the demo's second card.
    static Device card(const QString& id, const QString& name)
    {
        Device device = DemoData::parallelArrivalDevices().constFirst();
        device.id = id;
        device.volumeName = name;
        return device;
    }
};

} // namespace

// Four cards and their results: the title, the settings button, a whole tile and the armed
// project's whole tile stay in sight, with no card over them, on every frame while the cards come
// in and once they rest.
TEST_P(FourCards, LeaveTheTitleTheSettingsAndARowOfTilesInSight)
{
    QStringList seen;
    const QMetaObject::Connection everyFrame = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        const QString problem = overlaps();
        if (!problem.isEmpty() && !seen.contains(problem))
            seen << problem;
    });

    startFourCards(0.002);
    ASSERT_EQ(manager->parallelLanes().size(), 3);
    // Every frame is looked over while the cards come in: slow under the sanitizers and on a busy
    // machine, so the imports get the time they need.
    ASSERT_TRUE(waitUntil([&] { return allFinished(); }, 180000));
    for (int frames = 0; frames < 40; ++frames)
        ASSERT_TRUE(nextFrame(window));
    QObject::disconnect(everyFrame);

    EXPECT_GE(items("ParallelLaneCard").size(), 3);
    EXPECT_EQ(overlaps().toStdString(), "");
    EXPECT_EQ(seen.join(u'|').toStdString(), "");
    shoot(QStringLiteral("four-cards-%1x%2.png").arg(GetParam().width()).arg(GetParam().height()));

    // The cards that do not fit are reached by scrolling the status area.
    auto* scroller = itemsNamed(QStringLiteral("statusScroller")).value(0);
    ASSERT_NE(scroller, nullptr);
    QQuickItem* last = nullptr;
    for (QQuickItem* card : items("ParallelLaneCard")) {
        if (!last || sceneRect(card).bottom() > sceneRect(last).bottom())
            last = card;
    }
    ASSERT_NE(last, nullptr);
    scrollIntoView(last);
    EXPECT_TRUE(waitUntil([&] { return drawnRect(last).height() >= sceneRect(last).height() * 0.5; }));
    EXPECT_EQ(overlaps().toStdString(), "");
}

// Four cards still importing do not all fit: a sign at the window's edge, under the cards and
// over none of them, says the list goes on, with the scroll bar beside it, and clicking the sign
// brings the last card up until it stands whole and the sign goes.
TEST_P(FourCards, ShowThatTheListGoesOnBelowTheEdge)
{
    // Slow enough to outlast the test; the disarm at its end stops them.
    manager->copyEngine().timing.demoScale = 20;
    startFourCards(20);
    ASSERT_EQ(manager->parallelLanes().size(), 3);

    QQuickItem* sign = nullptr;
    const auto lowestCard = [&] {
        QQuickItem* last = nullptr;
        for (QQuickItem* card : items("ParallelLaneCard") + items("StatusStrip")) {
            if (shown(card) && (!last || sceneRect(card).bottom() > sceneRect(last).bottom()))
                last = card;
        }
        return last;
    };
    ASSERT_TRUE(waitUntil([&] {
        sign = itemsNamed(QStringLiteral("moreCardsBelow")).value(0);
        return items("ParallelLaneCard").size() == 3 && sign && shown(sign) && restsInPlace(window, lowestCard());
    })) << "no sign that the cards go on below the edge";
    // The cards end above the sign: it is drawn over none of their texts and figures.
    const auto cardsUnderTheSign = [&] {
        QStringList under;
        for (QQuickItem* card : items("ParallelLaneCard") + items("StatusStrip")) {
            if (shown(card) && shown(sign) && drawnRect(card).intersects(sceneRect(sign)))
                under << QString::fromUtf8(card->metaObject()->className());
        }
        return under.join(u' ').toStdString();
    };
    const QRectF windowRect(QPointF(0, 0), window->size());
    EXPECT_TRUE(windowRect.contains(sceneRect(sign))) << "the sign is not in the window";
    EXPECT_EQ(cardsUnderTheSign(), "");
    EXPECT_GT(sceneRect(lowestCard()).bottom(), window->height()) << "the cards fit: nothing to show";
    QQuickItem* bar = nullptr;
    for (QQuickItem* item : items(window, [](QQuickItem* i) { return i->inherits("QQuickScrollBar"); })) {
        if (isDescendant(item, itemsNamed(QStringLiteral("statusArea")).value(0)))
            bar = item;
    }
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(shown(bar) && bar->property("policy").toInt() == 2) << "the scroll bar only shows while scrolling"; // AlwaysOn
    EXPECT_TRUE(windowRect.contains(sceneRect(bar)));
    shoot(QStringLiteral("cards-below-%1x%2.png").arg(GetParam().width()).arg(GetParam().height()));

    // Each click brings the next cards up, until the last one stands whole.
    for (int clicks = 0; clicks < 6 && shown(sign); ++clicks) {
        const double before = sceneRect(lowestCard()).bottom();
        click(sign);
        ASSERT_TRUE(waitUntil([&] { return sceneRect(lowestCard()).bottom() < before - 1; })) << "the click scrolled nothing";
        settle();
        EXPECT_EQ(cardsUnderTheSign(), "") << "after " << clicks + 1 << " clicks";
    }
    EXPECT_FALSE(shown(sign)) << "the sign stays at the end of the list";
    EXPECT_LE(sceneRect(lowestCard()).bottom(), window->height());
    EXPECT_EQ(overlaps().toStdString(), "");
    shoot(QStringLiteral("cards-below-scrolled-%1x%2.png").arg(GetParam().width()).arg(GetParam().height()));

    // From the keyboard, back at the top: Tab reaches the sign and Space scrolls until it hides;
    // the focus then rests on a control in sight, with its ring, not on the hidden sign.
    itemsNamed(QStringLiteral("statusScroller")).value(0)->setProperty("contentY", 0);
    ASSERT_TRUE(waitUntil([&] { return shown(sign); }));
    // The clicks above gave it the focus too, as a mouse gives it: Tab goes round to it again.
    QTest::keyClick(window, Qt::Key_Tab);
    for (int presses = 0; presses < 60 && window->activeFocusItem() != sign; ++presses)
        QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(window->activeFocusItem(), sign) << "Tab never reaches the sign";
    for (int presses = 0; presses < 6 && shown(sign); ++presses) {
        const double before = sceneRect(lowestCard()).bottom();
        QTest::keyClick(window, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return sceneRect(lowestCard()).bottom() < before - 1; })) << "Space scrolled nothing";
        settle();
    }
    ASSERT_FALSE(shown(sign));
    QQuickItem* focused = window->activeFocusItem();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(shown(focused) && inView(window, focused) && focused->activeFocusOnTab())
        << focused->metaObject()->className() << (focused == sign ? " (the hidden sign)" : "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, FourCards, ::testing::Values(QSize(1100, 720), QSize(900, 560)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

// Four cards with their results, more than fit: the sign pressed from the keyboard until it
// hides hands the focus on, and Space pressed once more there stops nothing: the project still
// listens, and the focus rests on a control in sight that shows its ring.
TEST_P(FourCards, TheSignPressedUntilItHidesAndOnceMoreStopsNothing)
{
    startFourCards(0.002);
    ASSERT_EQ(manager->parallelLanes().size(), 3);
    ASSERT_TRUE(waitUntil([&] { return allFinished(); }, 180000));
    QQuickItem* sign = itemsNamed(QStringLiteral("moreCardsBelow"), true).value(0);
    QQuickItem* column = itemsNamed(QStringLiteral("statusColumn"), true).value(0);
    ASSERT_TRUE(sign && column);
    ASSERT_TRUE(staysStill(column));
    if (!shown(sign))
        GTEST_SKIP() << "every card with its result fits at this size";
    const QString armed = manager->copyEngine().armedProject().value_or(Project()).id;
    ASSERT_FALSE(armed.isEmpty());

    for (int presses = 0; presses < 60 && window->activeFocusItem() != sign; ++presses)
        QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(window->activeFocusItem(), sign) << "Tab never reaches the sign";
    auto* scroller = itemsNamed(QStringLiteral("statusScroller")).value(0);
    for (int presses = 0; presses < 6 && shown(sign); ++presses) {
        const double before = scroller->property("contentY").toReal();
        QTest::keyClick(window, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return scroller->property("contentY").toReal() > before + 1; })) << "Space scrolled nothing";
        ASSERT_TRUE(staysStill(column));
    }
    ASSERT_FALSE(shown(sign));
    QQuickItem* focused = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        focused = window->activeFocusItem();
        return focused && focused != sign && shown(focused) && restsInPlace(window, focused);
    }));
    const QString landedOn = QString::fromLatin1(focused->metaObject()->className()) + u' ' + focused->property("text").toString();
    EXPECT_TRUE(inView(window, focused)) << landedOn.toStdString();
    bool ringed = false;
    for (QQuickItem* ring : items("FocusRing"))
        ringed = ringed || (ring->property("control").value<QQuickItem*>() == focused && shown(ring));
    EXPECT_TRUE(ringed) << landedOn.toStdString() << " shows no ring";

    QTest::keyClick(window, Qt::Key_Space);
    settle(300);
    EXPECT_EQ(manager->copyEngine().armedProject().value_or(Project()).id.toStdString(), armed.toStdString())
        << "the second press, on " << landedOn.toStdString() << ", stopped the project";
    root->setShowingNewProject(false);
    root->setShowingSettings(false);
    manager->disarm();
}

namespace {

// The demo window with the main import alone, run to its result.
class OneCard : public FourCards {};

} // namespace

// The result banner shows both its lines, the headline and the summary, whole and uncovered
// by the sign that the cards go on, down to the smallest window.
TEST_P(OneCard, TheResultBannerShowsBothItsLines)
{
    const Project project = *manager->project(QStringLiteral("demo-drone"));
    manager->copyEngine().arm(project);
    manager->copyEngine().requestImport(DemoData::parallelArrivalDevices().constFirst(), project);
    QQuickItem* banner = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        banner = items("CompletionBanner").value(0);
        return !manager->copyEngine().isWorking() && banner && shown(banner);
    }, 180000));
    QQuickItem* column = itemsNamed(QStringLiteral("statusColumn"), true).value(0);
    ASSERT_NE(column, nullptr);
    // Its entrance over, the banner rests.
    ASSERT_TRUE(staysStill(column));
    shoot(QStringLiteral("result-banner-%1x%2.png").arg(GetParam().width()).arg(GetParam().height()));
    const QVariantMap texts = banner->property("banner").toMap();
    QQuickItem* sign = itemsNamed(QStringLiteral("moreCardsBelow"), true).value(0);
    for (const char* line : { "headline", "summary" }) {
        QQuickItem* text = nullptr;
        for (QQuickItem* item : items(window, [](QQuickItem* i) { return i->inherits("QQuickText"); })) {
            if (isDescendant(item, banner) && item->property("text").toString() == texts.value(QString::fromLatin1(line)).toString())
                text = item;
        }
        ASSERT_NE(text, nullptr) << line;
        const QRectF rect = sceneRect(text);
        EXPECT_EQ(drawnRect(text), rect) << line << " is cut";
        EXPECT_FALSE(sign && shown(sign) && rect.intersects(sceneRect(sign))) << line << " is behind the sign";
    }
    manager->disarm();
}

INSTANTIATE_TEST_SUITE_P(Sizes, OneCard, ::testing::Values(QSize(1100, 720), QSize(900, 560)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });
