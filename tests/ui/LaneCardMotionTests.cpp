#include "WindowDriver.h"
#include "support/CardFolder.h"
#include "support/ProjectSaves.h"

#include "services/planning/MetadataExtractor.h"

#include <QPointer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// The real window over a real store with the motion clock at a tenth of real speed: the main
// engine imports card A and holds its writes, so every further card gets a lane of its own,
// shown as a small card under the main strip. Each lane's writes wait for its own flag.
class LaneCardMotion : public WindowFixture {
protected:
    std::optional<double> motionScale() const override { return 0.1; }
    bool showsAtSetUp() const override { return true; }
    // Tall enough that the cards at rest fit under the armed project's whole tile.
    QSize windowSize() const override { return QSize(1100, 860); }

    void SetUp() override
    {
        MetadataExtractor::initializeLibraries();
        WindowFixture::SetUp();
        manager->timing.laneRetireDelay = 600;
        archive = dir.mkdir("archive");
    }

    void TearDown() override
    {
        *releaseMain = true;
        *releaseLanes = true;
        WindowFixture::TearDown();
    }

    // Writes wait after the first `free` until `release` is set or the run stops.
    static void hold(CopyEngine& engine, std::shared_ptr<std::atomic<bool>> release, int free)
    {
        engine.adjustWriteOptions = [writes = std::make_shared<std::atomic<int>>(0), release,
                                     free](IntegrityVerifier::WriteOptions& options) {
            if (++*writes <= free)
                return;
            while (!*release && !options.isCancelled())
                QThread::msleep(5);
        };
    }

    // A new card mounted while the main import runs: its lane, its writes held by `release`.
    ParallelImportLane* mountLaneCard(const QString& name, quint32 seed, std::shared_ptr<std::atomic<bool>> release)
    {
        const Device card = makeCardFolder(dir, manager->deviceMonitor(), name, 1, seed, 40 * 1024 + seed * 1024);
        manager->handleCameraMediaMounted(card);
        for (ParallelImportLane* lane : manager->parallelLanes()) {
            if (lane->id == card.id) {
                hold(lane->engine(), release, 0);
                return lane;
            }
        }
        return nullptr;
    }

    // The lane's small card, or its big one as the featured lane.
    QQuickItem* laneCard(const QString& laneId, bool big = false) const
    {
        for (QQuickItem* card : items("ParallelLaneCard")) {
            const QObject* model = card->property("card").value<QObject*>();
            if (model && model->property("laneId").toString() == laneId && card->property("big").toBool() == big)
                return card;
        }
        return nullptr;
    }
    QQuickItem* mainStrip() const { return items("StatusStrip").value(0); }

    static double seenOpacity(const QQuickItem* item)
    {
        double opacity = 1;
        for (const QQuickItem* at = item; at; at = at->parentItem())
            opacity *= at->isVisible() ? at->opacity() : 0;
        return opacity;
    }

    // Waits until the item is fully shown and stays put for a second (a spring also stands
    // still for a moment at the top of its overshoot); its scene top then.
    double restingTop(const QQuickItem* item)
    {
        QList<double> tops;
        const bool rests = waitUntil(
            [&] {
                settle(100);
                tops.append(seenOpacity(item) > 0.999 ? sceneRect(item).top() : std::nan(""));
                if (tops.size() < 10)
                    return false;
                const QList<double> last = tops.mid(tops.size() - 10);
                const auto [low, high] = std::minmax_element(last.begin(), last.end());
                return !std::isnan(*low) && !std::isnan(*high) && *high - *low < 0.01;
            },
            60000);
        EXPECT_TRUE(rests) << "the item does not come to rest";
        return tops.isEmpty() ? 0 : tops.last();
    }

    // Waits for the lane's card to enter and catches it part way, together with `alsoSample`:
    // it fades in from above where it comes to rest. Its resting top.
    double expectEntersFromAbove(const QString& laneId, const std::function<void()>& alsoSample, bool big = false)
    {
        // Caught once it is on its way: a card appears at rest until the list's next frame
        // starts its transition, and a loaded machine may take a while to draw that frame.
        EXPECT_TRUE(waitUntil([&] {
            const QQuickItem* card = laneCard(laneId, big);
            return card && seenOpacity(card) > 0.01 && seenOpacity(card) < 0.99;
        })) << "the lane's card does not fade in";
        const QQuickItem* card = laneCard(laneId, big);
        if (!card)
            return 0;
        const double opacity = seenOpacity(card);
        const double top = sceneRect(card).top();
        alsoSample();
        const double rest = restingTop(card);
        EXPECT_LT(opacity, 0.99) << "the card does not fade in";
        EXPECT_LT(top, rest - 1) << "the entering card does not come from above";
        return rest;
    }

    QString archive;
    std::shared_ptr<std::atomic<bool>> releaseMain = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> releaseLanes = std::make_shared<std::atomic<bool>>(false);
};

} // namespace

// Lane cards fade in from above, push what stands above them up with the spring, and leave by
// fading toward the top edge, without input, while the strip above them settles with the spring;
// the featured lane's big card comes the same way.
TEST_F(LaneCardMotion, LaneCardsFadeAndMoveInAndOutAndTheOthersFollow)
{
    const Project project = *createProject(*manager, Project::makeNew(QStringLiteral("Trip"), archive, QStringLiteral("{KIND}")));
    makeCardFolder(dir, manager->deviceMonitor(), QStringLiteral("CARD_A"), 6, 1);
    hold(manager->copyEngine(), releaseMain, 2);
    settle();
    QQuickItem* tile = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tile = tileOf(project.id)) != nullptr; }));
    click(tile);
    ASSERT_TRUE(waitUntil([&] { return manager->copyEngine().isWorking(); })) << "the click did not start the import";
    QQuickItem* strip = mainStrip();
    ASSERT_NE(strip, nullptr);
    restingTop(strip);

    // Card B enters under the strip; the strip rises by B's room with the spring.
    const auto releaseB = std::make_shared<std::atomic<bool>>(false);
    ParallelImportLane* laneB = mountLaneCard(QStringLiteral("CARD_B"), 2, releaseB);
    ASSERT_NE(laneB, nullptr);
    const QString idB = laneB->id;
    double stripWhileB = 0;
    expectEntersFromAbove(idB, [&] { stripWhileB = sceneRect(strip).top(); });
    const double stripAfterB = restingTop(strip);
    EXPECT_GT(stripWhileB, stripAfterB + 1) << "the strip jumped up";

    // Card C enters under B; B's card moves up with the spring.
    ParallelImportLane* laneC = mountLaneCard(QStringLiteral("CARD_C"), 3, releaseLanes);
    ASSERT_NE(laneC, nullptr);
    const QString idC = laneC->id;
    QPointer<QQuickItem> cardB = laneCard(idB);
    ASSERT_TRUE(cardB);
    QPointer<QObject> modelB = cardB->property("card").value<QObject*>();
    double bWhileC = 0;
    const double restC = expectEntersFromAbove(idC, [&] {
        bWhileC = sceneRect(cardB).top();
        shoot(QStringLiteral("lane-card-entering.png"));
    });
    const double bAfterC = restingTop(cardB);
    EXPECT_GT(bWhileC, bAfterC + 1) << "the card above the new one jumped up";
    restingTop(strip);

    // B finishes and retires; where B and the strip rest when the list changes.
    manager->timing.laneRetireDelay = 1;
    double bBefore = 0;
    double stripBefore = 0;
    const QMetaObject::Connection noted = QObject::connect(manager.get(), &ProjectManager::parallelLanesChanged, [&] {
        bBefore = sceneRect(cardB).top();
        stripBefore = sceneRect(strip).top();
    });
    *releaseB = true;
    ASSERT_TRUE(waitUntil([&] { return manager->parallelLanes().size() == 1; }, 60000)) << "lane B was not retired";
    QObject::disconnect(noted);

    // B stays in the scene, fading out toward the top edge, and takes no input (looked at once
    // the list has drawn a frame since the change).
    ASSERT_TRUE(waitUntil([&] { return !cardB || seenOpacity(cardB) < 0.99; }));
    ASSERT_TRUE(cardB) << "the card vanished at once";
    const double leavingOpacity = seenOpacity(cardB);
    EXPECT_GT(leavingOpacity, 0.01) << "the card vanished at once";
    EXPECT_LT(leavingOpacity, 0.99) << "the card does not fade";
    EXPECT_LT(sceneRect(cardB).top(), bBefore - 1) << "the leaving card does not move toward the top edge";
    EXPECT_FALSE(cardB->isEnabled()) << "a leaving card still takes input";
    shoot(QStringLiteral("lane-card-leaving.png"));
    const double stripWhileLeaving = sceneRect(strip).top();
    const double stripAfter = restingTop(strip);
    EXPECT_LT(stripWhileLeaving, stripAfter - 1) << "the strip jumped down";
    EXPECT_NEAR(stripAfter, stripBefore + (restC - bBefore), 1.5) << "the strip does not take B's place";
    EXPECT_TRUE(waitUntil([&] { return cardB.isNull(); }, 60000)) << "the leaving card stays";
    EXPECT_EQ(laneCard(idB), nullptr);
    EXPECT_NEAR(sceneRect(laneCard(idC)).top(), restC, 0.5) << "the card under the leaving one moved";
    EXPECT_TRUE(waitUntil([&] { return modelB.isNull(); })) << "the retired lane's card model outlives its view";

    // Card D comes under C; then the main import ends: C becomes the featured lane, whose big
    // card enters the same way while its small card leaves, and the full strip turns compact
    // between the two lanes' cards.
    ParallelImportLane* laneD = mountLaneCard(QStringLiteral("CARD_D"), 4, releaseLanes);
    ASSERT_NE(laneD, nullptr);
    const QString idD = laneD->id;
    expectEntersFromAbove(idD, [] {});
    QPointer<QQuickItem> smallC = laneCard(idC);
    *releaseMain = true;
    expectEntersFromAbove(idC, [] {}, true);
    EXPECT_TRUE(waitUntil([&] { return smallC.isNull(); }, 60000)) << "the small card stays beside the big one";

    // At rest the entries stand one under the other, inside the status area.
    QQuickItem* bigC = laneCard(idC, true);
    QQuickItem* smallD = laneCard(idD);
    ASSERT_TRUE(bigC && smallD && strip);
    ASSERT_TRUE(waitUntil([&] { return strip->property("compact").toBool(); })) << "the strip does not turn compact";
    restingTop(strip);
    restingTop(smallD);
    const QRectF big = sceneRect(bigC);
    const QRectF compact = sceneRect(strip);
    const QRectF small = sceneRect(smallD);
    const QRectF area = sceneRect(itemsNamed(QStringLiteral("statusArea")).value(0));
    EXPECT_LE(big.bottom(), compact.top() + 0.5) << "the big card stands over the strip";
    EXPECT_LE(compact.bottom(), small.top() + 0.5) << "the strip stands over the small card";
    EXPECT_GE(big.top(), area.top() - 0.5);
    EXPECT_LE(small.bottom(), area.bottom() + 0.5);
    shoot(QStringLiteral("lane-cards-at-rest.png"));

    // A home screen built again (after Back) shows the listed cards in place at once.
    manager->setRoute(AppRoute::project(project.id));
    ASSERT_TRUE(waitUntil([&] { return laneCard(idD) == nullptr; }, 60000)) << "the home screen stays";
    manager->setRoute(AppRoute::home());
    QQuickItem* again = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (again = laneCard(idD)) != nullptr; }));
    settle(50);
    EXPECT_DOUBLE_EQ(again->opacity(), 1) << "a listed card fades in after Back";
    EXPECT_NEAR(again->y(), 10, 0.5) << "a listed card moves in after Back";
}
