#include "WindowDriver.h"

#include "ui/adapters/RootViewModel.h"
#include "ui/presenters/ProjectDetailPresenter.h"
#include "viewmodels/ProjectManager.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

using namespace WindowDriver;

namespace {

class ToolTipLeave;

// Which screen the pointer rests on, on what, and how that screen then leaves.
struct LeavingCase {
    std::string name;
    std::function<void(RootViewModel&, ProjectManager&)> arrive;
    // The item under the pointer (its hover state is read from `hovered`), and the point in it.
    std::function<QQuickItem*(ToolTipLeave&)> find;
    const char* hovered;
    double fx, fy;
    std::function<void(RootViewModel&, ProjectManager&)> leave;
    // The clock while the screen leaves: stopped (it is gone at once) or slowed (it is still
    // fading when the tooltip's delay ends).
    double scale;
    // How long the pointer rests before the screen leaves: less than the delay, or more.
    int restMs = 250;
};

void PrintTo(const LeavingCase& c, std::ostream* out) { *out << c.name; }

// Moves the pointer onto `at` and leaves it there for `milliseconds`.
void restOn(QQuickWindow* window, QPoint at, int milliseconds)
{
    QTest::mouseMove(window, at - QPoint(3, 3));
    QTest::mouseMove(window, at);
    settle(milliseconds);
}

void openProject(RootViewModel&, ProjectManager& manager) { manager.setRoute(AppRoute::project(manager.projects().at(1).id)); }
void goHome(RootViewModel&, ProjectManager& manager) { manager.setRoute(AppRoute::home()); }
void openSettings(RootViewModel& root, ProjectManager&) { root.setShowingSettings(true); }
void closeSettings(RootViewModel& root, ProjectManager&) { root.setShowingSettings(false); }
void stayHome(RootViewModel&, ProjectManager&) {}

class ToolTipLeave : public WindowFixture, public ::testing::WithParamInterface<LeavingCase> {
public:
    QQuickItem* shownIconButton(const char* symbol) const
    {
        for (QQuickItem* button : items("IconButton")) {
            if (button->property("symbol").toString() == QLatin1String(symbol) && shown(button) && inView(window, button))
                return button;
        }
        return nullptr;
    }
    QQuickItem* secondTile() const { return tileOf(manager->projects().at(1).id); }
    QQuickItem* deleteButton() const
    {
        for (QQuickItem* button : items("GlassButton")) {
            if (button->property("text").toString() == ProjectDetailPresenter::kDeleteButton && button->isVisible())
                return button;
        }
        return nullptr;
    }

protected:
    bool demoMode() const override { return true; }
    // The screen comes in at once; the case's clock runs from the hover on.
    std::optional<double> motionScale() const override { return 0; }
    bool showsAtSetUp() const override { return true; }
};

} // namespace

// The pointer rests on an item, mostly for less than its tooltip's delay (a tooltip without one
// shows at once), then the item's screen leaves: its tooltip closes, or never opens, over the
// fading screen or after the screen left the window (the fixture fails on the warning of a tooltip
// opened in no window).
TEST_P(ToolTipLeave, NoToolTipOpensForALeavingScreen)
{
    const LeavingCase& c = GetParam();
    c.arrive(*root, *manager);
    settle(300);
    QQuickItem* target = c.find(*this);
    ASSERT_NE(target, nullptr);
    scrollIntoView(target);
    MotionClock::instance()->setScale(c.scale);

    restOn(window, pointIn(target, c.fx, c.fy), c.restMs);
    ASSERT_TRUE(target->property(c.hovered).toBool());

    c.leave(*root, *manager);
    settle(1500);
    EXPECT_EQ(shownToolTips(window).join(u'|').toStdString(), "");
}

namespace {

std::vector<LeavingCase> leavingCases()
{
    const auto tile = [](ToolTipLeave& t) { return t.secondTile(); };
    const auto gear = [](ToolTipLeave& t) { return t.shownIconButton("gearshape"); };
    const auto back = [](ToolTipLeave& t) { return t.shownIconButton("chevron.left"); };
    const auto deleteButton = [](ToolTipLeave& t) { return t.deleteButton(); };
    std::vector<LeavingCase> cases;
    for (const auto& [clock, scale] : { std::pair { "Stopped", 0.0 }, { "Slowed", 0.01 } }) {
        const std::string suffix = clock;
        cases.push_back({ "TileOpened" + suffix, stayHome, tile, "hovering", 0.5, 0.8, openProject, scale });
        cases.push_back({ "SettingsGear" + suffix, stayHome, gear, "hovered", 0.5, 0.5, openSettings, scale });
        cases.push_back({ "DetailBack" + suffix, openProject, back, "hovered", 0.5, 0.5, goHome, scale });
        cases.push_back({ "DetailDelete" + suffix, openProject, deleteButton, "hovered", 0.5, 0.5, goHome, scale });
        cases.push_back({ "SettingsBack" + suffix, openSettings, back, "hovered", 0.5, 0.5, closeSettings, scale });
    }
    cases.push_back({ "TileShownThenOpened", stayHome, tile, "hovering", 0.5, 0.8, openProject, 0.01, 1000 });
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Screens, ToolTipLeave, ::testing::ValuesIn(leavingCases()),
                         [](const ::testing::TestParamInfo<LeavingCase>& info) { return info.param.name; });

namespace {

struct DroppedCase {
    std::string name;
    const char* text;
    // How long the pointer rests before the item is dropped: less or more than the delay.
    int restMs;
};

void PrintTo(const DroppedCase& c, std::ostream* out) { *out << c.name; }

// A completion banner and a metrics row outside the screens, over a demo controller.
class ToolTipGallery : public WindowFixture {
protected:
    bool demoMode() const override { return true; }
    std::optional<double> motionScale() const override { return 0; }
    bool showsAtSetUp() const override { return true; }
    QUrl windowQml() const override { return QUrl::fromLocalFile(QStringLiteral(CORVANE_UI_TEST_QML_DIR "/ToolTipGallery.qml")); }
};
class DroppedToolTip : public ToolTipGallery, public ::testing::WithParamInterface<DroppedCase> {};

} // namespace

// A Loader or a view drops the item the pointer rests on, while its tooltip waits out its delay
// or shows: the tooltip is not shown, nor opened later in no window.
TEST_P(DroppedToolTip, IsNotShownAfterItsItem)
{
    const DroppedCase& c = GetParam();
    QQuickItem* text = itemWithText(QString::fromUtf8(c.text), "QQuickText");
    ASSERT_NE(text, nullptr);
    restOn(window, centre(text), c.restMs);
    window->setProperty("shown", false);
    settle(1200);
    EXPECT_EQ(shownToolTips(window).join(u'|').toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Window, DroppedToolTip,
                         ::testing::Values(DroppedCase { "BannerLineWaiting", "Card ejected", 250 },
                                           DroppedCase { "BannerLineShown", "Card ejected", 1000 },
                                           DroppedCase { "MetricsChipWaiting", "12 files", 250 },
                                           DroppedCase { "MetricsChipShown", "12 files", 1000 }),
                         [](const ::testing::TestParamInfo<DroppedCase>& info) { return info.param.name; });

// A running import gives its metrics row new metrics several times a second: the chip under the
// pointer stays the same chip, so its tooltip comes after its delay and stays.
TEST_F(ToolTipGallery, AChipKeepsItsToolTipWhileTheMetricsUpdate)
{
    QQuickItem* text = itemWithText(QStringLiteral("12 files"), "QQuickText");
    ASSERT_NE(text, nullptr);
    restOn(window, centre(text), 0);
    bool cameAndStayed = false;
    int shownTicks = 0;
    for (int tick = 1; tick <= 20 && !cameAndStayed; ++tick) {
        window->setProperty("tick", tick);
        settle(150);
        shownTicks = shownToolTips(window).contains(QStringLiteral("Files copied")) ? shownTicks + 1 : 0;
        cameAndStayed = shownTicks >= 4;
    }
    EXPECT_TRUE(cameAndStayed) << "the chip's tooltip does not come, or does not stay, while the metrics update";
}
