#include "WindowDriver.h"

#include "ui/adapters/WelcomeTourModel.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

using namespace WindowDriver;

namespace {

// The first-run tour over a demo controller's window, with the clock at `motionScale`.
class TourMotion : public WindowFixture {
protected:
    bool demoMode() const override { return true; }
    bool tourSeen() const override { return false; }
    bool showsAtSetUp() const override { return true; }
    // A page change lasts six seconds: long enough to look at it halfway.
    std::optional<double> motionScale() const override { return 0.05; }

    QQuickItem* tourView() const { return items("WelcomeTour").value(0); }

    // The shown page whose title reads `title` (the column holding the title), or null.
    QQuickItem* page(const QString& title) const
    {
        QQuickItem* tour = tourView();
        if (!tour)
            return nullptr;
        const QList<QQuickItem*> titles = findItems([&](QQuickItem* item) {
            return item->inherits("QQuickText") && item->property("text").toString() == title && isDescendant(item, tour);
        });
        return titles.isEmpty() ? nullptr : titles.first()->parentItem();
    }

    QQuickItem* mainButton() const
    {
        QQuickItem* tour = tourView();
        for (QQuickItem* button : items("GlassButton")) {
            if (isDescendant(button, tour) && button->isVisible())
                return button;
        }
        return nullptr;
    }

    // Presses the main button; whether it read "Next".
    bool pressNext()
    {
        QQuickItem* button = mainButton();
        if (!button || button->property("text").toString() != u"Next")
            return false;
        WindowDriver::click(window, button);
        settle(30);
        return true;
    }

    // Waits until the page has started to leave (not just to be told to).
    bool leaving(const QPointer<QQuickItem>& old) const
    {
        return waitUntil([&] { return old.isNull() || old->opacity() < 0.95; });
    }

    // Waits until the page has left the scene for good.
    bool gone(const QPointer<QQuickItem>& old) const
    {
        return waitUntil([&] { return old.isNull(); });
    }

    void expectAtRest(const QQuickItem* shown, double restLeft, const char* when)
    {
        ASSERT_NE(shown, nullptr) << when;
        EXPECT_DOUBLE_EQ(shown->opacity(), 1.0) << when;
        EXPECT_NEAR(sceneRect(shown).left(), restLeft, 0.5) << when;
        EXPECT_TRUE(shown->isEnabled()) << when;
    }

    // Takes the hero page and its resting place, then presses Next on it.
    void nextFromTheHeroPage()
    {
        ASSERT_TRUE(root->showingWelcome());
        heroPage = page(hero);
        ASSERT_NE(heroPage, nullptr);
        restLeft = sceneRect(heroPage).left();
        expectAtRest(heroPage, restLeft, "before Next");
        ASSERT_TRUE(pressNext());
    }

    QPointer<QQuickItem> heroPage;
    double restLeft = 0;
    const QString hero = QStringLiteral("Corvane");
    const QString setUp = QStringLiteral("Set up once");
    const QString plugIn = QStringLiteral("Then just plug in");
};

} // namespace

// Halfway through Next the old page is still there, fading out on its way to the leading (left)
// edge, and takes no input, while the new one fades in from the trailing (right) edge; then only
// the new page is left, at rest.
TEST_F(TourMotion, NextSlidesTheOldPageOutAsTheNewOneComesIn)
{
    ASSERT_NO_FATAL_FAILURE(nextFromTheHeroPage());
    const QPointer<QQuickItem>& old = heroPage;
    ASSERT_TRUE(leaving(old));
    ASSERT_FALSE(old.isNull()) << "the old page vanished at once";
    QQuickItem* incoming = page(setUp);
    ASSERT_NE(incoming, nullptr);
    EXPECT_TRUE(old->isVisible());
    EXPECT_GT(old->opacity(), 0.0);
    EXPECT_LT(old->opacity(), 1.0);
    EXPECT_LT(sceneRect(old).left(), restLeft - 1) << "the old page does not move toward the leading edge";
    EXPECT_FALSE(old->isEnabled()) << "the leaving page still takes input";
    EXPECT_GT(incoming->opacity(), 0.0);
    EXPECT_LT(incoming->opacity(), 1.0);
    EXPECT_GT(sceneRect(incoming).left(), restLeft + 1) << "the new page does not come from the trailing edge";
    shoot(QStringLiteral("tour-page-change.png"));

    ASSERT_TRUE(gone(old));
    settle(50);
    incoming = page(setUp);
    expectAtRest(incoming, restLeft, "after the change");
    EXPECT_EQ(page(hero), nullptr);
}

// Two quick Nexts while the first change runs end on the third page with no page left behind.
TEST_F(TourMotion, TwoQuickNextsEndOnTheThirdPageAlone)
{
    ASSERT_NO_FATAL_FAILURE(nextFromTheHeroPage());
    const QPointer<QQuickItem>& first = heroPage;
    ASSERT_TRUE(leaving(first));
    QPointer<QQuickItem> second = page(setUp);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(pressNext());
    EXPECT_EQ(root->tour()->step(), 2);
    EXPECT_EQ(mainButton()->property("text").toString(), QStringLiteral("Start now"));

    ASSERT_TRUE(gone(first));
    ASSERT_TRUE(gone(second));
    ASSERT_TRUE(waitUntil([&] {
        const QQuickItem* last = page(plugIn);
        return last && last->opacity() >= 1.0;
    }));
    settle(50);
    expectAtRest(page(plugIn), restLeft, "after both changes");
    EXPECT_EQ(page(hero), nullptr);
    EXPECT_EQ(page(setUp), nullptr);
}

namespace {
class TourStill : public TourMotion {
protected:
    std::optional<double> motionScale() const override { return 0; }
};
} // namespace

// With the clock stopped the change is instant: the new page alone, at rest, at once.
TEST_F(TourStill, NextReplacesThePageAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(nextFromTheHeroPage());
    EXPECT_TRUE(gone(heroPage));
    expectAtRest(page(setUp), restLeft, "right after Next");
}
