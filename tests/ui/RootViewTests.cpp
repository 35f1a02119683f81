/*
 * Checks the pure presenter functions behind the root view without any window: which screen the
 * routing picks, the window tint and tile transition id, the pages and buttons of the welcome
 * tour, and when a relaunch is refused. Each test feeds fixed inputs and compares the returned
 * values, so the presenters' rules are pinned without a controller or QML engine.
 */
#include "ui/presenters/RelaunchVeto.h"
#include "ui/presenters/RootViewPresenter.h"
#include "ui/presenters/WelcomeTourPresenter.h"

#include <gtest/gtest.h>

using RootViewPresenter::Screen;

TEST(RootViewRouting, ChoosesTheScreenInOrder)
{
    const QStringList listed { "p1", "p2" };
    struct Case {
        bool settings;
        std::optional<QString> route;
        Screen expected;
    };
    // Settings wins over any route; a route absent from `listed` gives missingProject, and no
    // route gives home.
    const std::vector<Case> cases = {
        { true, QStringLiteral("p1"), Screen::settings },
        { true, std::nullopt, Screen::settings },
        { false, QStringLiteral("p2"), Screen::projectDetail },
        { false, QStringLiteral("gone"), Screen::missingProject },
        { false, std::nullopt, Screen::home },
    };
    // The failure message names the route, or "home" when there is none.
    for (const Case& c : cases)
        EXPECT_EQ(RootViewPresenter::screen(c.settings, c.route, listed), c.expected) << c.route.value_or("home").toStdString();
}

TEST(RootViewTint, FollowsTheRoutedProjectAndDarkensForSettings)
{
    // No route yields the default tint; a routed project's hex passes through unchanged, but an
    // empty hex does not, and settings overrides whatever is routed.
    EXPECT_EQ(RootViewPresenter::windowTintHex(false, std::nullopt), QStringLiteral("F0A300"));
    EXPECT_EQ(RootViewPresenter::windowTintHex(false, QStringLiteral("3DDC97")), QStringLiteral("3DDC97"));
    EXPECT_EQ(RootViewPresenter::windowTintHex(false, QString()), QStringLiteral("FF4FA3"));
    EXPECT_EQ(RootViewPresenter::windowTintHex(true, QStringLiteral("3DDC97")), QStringLiteral("140A02"));
    EXPECT_EQ(RootViewPresenter::tileTransitionId("abc"), QStringLiteral("project-tile-abc"));
    EXPECT_TRUE(RootViewPresenter::showsWelcome(false));
    EXPECT_FALSE(RootViewPresenter::showsWelcome(true));
}

TEST(WelcomeTourSteps, ThreePagesInOrder)
{
    const auto& pages = WelcomeTourPresenter::pages();
    ASSERT_EQ(pages.size(), 3);
    EXPECT_TRUE(pages[0].isHero);
    EXPECT_TRUE(pages[0].steps.isEmpty());
    EXPECT_EQ(pages[0].title, QStringLiteral("Corvane"));
    EXPECT_EQ(pages[0].subtitle, QStringLiteral("Just plug an SD card. Everything lands where it should."));
    EXPECT_EQ(pages[1].title, QStringLiteral("Set up once"));
    EXPECT_EQ(pages[2].title, QStringLiteral("Then just plug in"));
    ASSERT_EQ(pages[1].steps.size(), 3);
    ASSERT_EQ(pages[2].steps.size(), 3);
    EXPECT_EQ(pages[1].steps[2],
              (WelcomeTourPresenter::Step { "bubble.left.and.questionmark", "Ask only what's missing",
                                            "Add an {INPUT} step for the one thing files don't know." }));
    EXPECT_EQ(pages[2].steps[1].text,
              QStringLiteral("Every file is checked with SHA-256 while it copies — still, always shoot to two cards."));
    EXPECT_EQ(pages[2].steps[2].symbol, QStringLiteral("eject.fill"));
}

TEST(WelcomeTourSteps, ButtonsAndAdvance)
{
    struct Case {
        int step;
        bool skip;
        const char* button;
        WelcomeTourPresenter::Advance advance;
    };
    // Only the last step hides Skip; there the step number stays 2 and the second field of the
    // advance turns true.
    const std::vector<Case> cases = {
        { 0, true, "Next", { 1, false } },
        { 1, true, "Next", { 2, false } },
        { 2, false, "Start now", { 2, true } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WelcomeTourPresenter::showsSkip(c.step), c.skip) << c.step;
        EXPECT_EQ(WelcomeTourPresenter::mainButtonTitle(c.step), QString::fromUtf8(c.button)) << c.step;
        EXPECT_EQ(WelcomeTourPresenter::advance(c.step), c.advance) << c.step;
    }
}

TEST(RelaunchVeto, RefusesWhileAnyEngineWorks)
{
    using RelaunchVeto::allowsRelaunch;
    EXPECT_TRUE(allowsRelaunch({ false, true, { true } })); // before the window appeared
    // Once the first field is true, a true second field or any true entry in the list refuses; an
    // empty or all-false list allows.
    EXPECT_FALSE(allowsRelaunch({ true, true, {} }));
    EXPECT_FALSE(allowsRelaunch({ true, false, { false, true } }));
    EXPECT_TRUE(allowsRelaunch({ true, false, { false, false } }));
    EXPECT_TRUE(allowsRelaunch({ true, false, {} }));
}
