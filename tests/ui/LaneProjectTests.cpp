#include "WindowDriver.h"

#include "ui/presenters/ThemePalette.h"
#include "utilities/UserText.h"
#include "viewmodels/DemoData.h"
#include "viewmodels/ParallelImportLane.h"

#include <gtest/gtest.h>

using namespace WindowDriver;

namespace {

// The demo window: a project imports a card and two more cards get lanes of their own, which
// still import after the first card is done.
class LanesOfAnotherProject : public WindowFixture, public ::testing::WithParamInterface<QSize> {
protected:
    bool demoMode() const override { return true; }
    std::optional<double> motionScale() const override { return 0; }

    void SetUp() override
    {
        WindowFixture::SetUp();
        manager->timing.laneRetireDelay = 3600;
        ASSERT_NE(showWindow(GetParam()), nullptr);
    }

    // The texts shown inside the item.
    static QStringList shownTexts(QQuickItem* item)
    {
        QStringList texts;
        walk(item, [&](QQuickItem* at) {
            if (at->inherits("QQuickText") && shown(at))
                texts << at->property("text").toString();
        });
        return texts;
    }
};

} // namespace

// The user arms another project while the lanes still import into the first: each lane card
// keeps the colour and the name of the project it imports into, the newly armed tile only
// listens (its engine does nothing yet), and the strip does not count the lanes' cards as
// waiting for it.
TEST_P(LanesOfAnotherProject, EachLaneNamesItsProjectAndTheArmedTileShowsItsOwnEngine)
{
    const Project drone = *manager->project(QStringLiteral("demo-drone"));
    const Project wedding = *manager->project(QStringLiteral("demo-wedding"));
    const QList<Device> devices = DemoData::devices();
    const auto device = [&](const char* id) {
        return *std::find_if(devices.begin(), devices.end(), [&](const Device& d) { return d.id == QLatin1String(id); });
    };

    CopyEngine& main = manager->copyEngine();
    main.timing.demoScale = 0.002;
    main.arm(drone);
    main.requestImport(device("demo-ssd"), drone);
    for (const char* card : { "demo-sd-2", "demo-sd-3" }) {
        manager->handleCameraMediaMounted(device(card));
        // Slow enough to outlast the test; the disarm at its end stops them.
        for (ParallelImportLane* lane : manager->parallelLanes())
            lane->engine().timing.demoScale = 20;
    }
    ASSERT_EQ(manager->parallelLanes().size(), 2);
    ASSERT_TRUE(waitUntil([&] { return !main.isWorking(); })) << "the first card's import did not end";

    QQuickItem* weddingTile = tileOf(wedding.id);
    ASSERT_NE(weddingTile, nullptr);
    click(weddingTile);
    ASSERT_TRUE(waitUntil([&] { return main.isArmed(wedding); })) << "the click did not arm the other project";
    for (ParallelImportLane* lane : manager->parallelLanes())
        ASSERT_TRUE(lane->engine().isWorking()) << "a lane ended before it was looked at";
    settle();

    shoot(QStringLiteral("lanes-of-another-project-%1x%2.png").arg(GetParam().width()).arg(GetParam().height()));

    // The armed tile: listening, its own engine's state, no import's bar.
    weddingTile = tileOf(wedding.id);
    ASSERT_NE(weddingTile, nullptr);
    EXPECT_FALSE(weddingTile->property("working").toBool());
    EXPECT_EQ(weddingTile->property("badge").toString(), QStringLiteral("LISTENING"));
    EXPECT_NE(weddingTile->property("subtitle").toString(), QStringLiteral("0 / 0"));

    // Every lane card: the drone project's colour, as drawn, and its name.
    const QColor droneAccent = ThemePalette::projectAccent(drone.accentHex);
    QList<QQuickItem*> cards;
    for (QQuickItem* card : items("ParallelLaneCard")) {
        if (shown(card))
            cards << card;
    }
    ASSERT_EQ(cards.size(), 2);
    for (QQuickItem* card : cards) {
        EXPECT_EQ(card->property("accent").value<QColor>(), droneAccent) << card->objectName().toStdString();
        QQuickItem* colour = nullptr;
        walk(card, [&](QQuickItem* at) {
            if (at->objectName() == u"laneProjectColour" && shown(at))
                colour = at;
        });
        ASSERT_NE(colour, nullptr) << card->objectName().toStdString();
        scrollIntoView(colour);
        ASSERT_TRUE(waitUntil([&] { return inView(window, colour) && restsInPlace(window, colour); }));
        const QColor drawn = pixelAt(grab(), colour, 0.5, 0.5);
        EXPECT_LT(std::abs(drawn.red() - droneAccent.red()) + std::abs(drawn.green() - droneAccent.green())
                      + std::abs(drawn.blue() - droneAccent.blue()),
                  24)
            << drawn.name().toStdString() << " drawn, " << droneAccent.name().toStdString() << " wanted";
        EXPECT_TRUE(shownTexts(card).contains(drone.name)) << shownTexts(card).join(u'|').toStdString();
        EXPECT_FALSE(shownTexts(card).contains(wedding.name)) << shownTexts(card).join(u'|').toStdString();
    }

    // The strip listens for the armed project and counts every connected device, the lanes' cards
    // included.
    QQuickItem* strip = itemsNamed(QStringLiteral("statusStrip")).value(0);
    ASSERT_NE(strip, nullptr);
    const QStringList stripTexts = shownTexts(strip);
    EXPECT_TRUE(stripTexts.contains(QStringLiteral("Listening — ") + UserText::isolated(wedding.name))) << stripTexts.join(u'|').toStdString();
    EXPECT_TRUE(stripTexts.contains(QStringLiteral("%1 devices connected · plug in a card to import").arg(devices.size())))
        << stripTexts.join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sizes, LanesOfAnotherProject, ::testing::Values(QSize(1100, 720), QSize(900, 560)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });
