/*
 * Checks the mascot's motion in the demo window. Its animation stops while the window is minimised
 * and resumes once it is restored. With the shared MotionClock pinned to two instants, the grabbed
 * pictures differ only inside the mascot.
 */
#include "WindowDriver.h"

#include "ui/MascotView.h"
#include "ui/adapters/MotionClock.h"

#include <QImage>
#include <QQuickWindow>
#include <gtest/gtest.h>

using namespace WindowDriver;

namespace {

QList<MascotView*> shownMascots(QQuickWindow* window)
{
    QList<MascotView*> found;
    for (QQuickItem* item : items(window, [](QQuickItem* i) { return qobject_cast<MascotView*>(i) && shown(i); }))
        found << static_cast<MascotView*>(item);
    return found;
}

// Pixels of the item's area that differ between the two pictures.
int changedPixels(const QImage& a, const QImage& b, const QQuickItem* item)
{
    // Only pixels inside the item's scene rectangle, clipped to the first picture, are compared.
    // The caller checks that both pictures are the same size.
    const QRect area = sceneRect(item).toAlignedRect().intersected(a.rect());
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            changed += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    }
    return changed;
}

// The home screen with its idle mascot, the clock running.
class MovingMascot : public WindowFixture {
protected:
    bool demoMode() const override { return true; }
    // A motion scale of 1 keeps the clock running, so the mascots animate from the start.
    std::optional<double> motionScale() const override { return 1; }
    bool showsAtSetUp() const override { return true; }
};

} // namespace

TEST_F(MovingMascot, StandsStillWhileTheWindowIsMinimised)
{
    ASSERT_TRUE(waitUntil([&] { return !shownMascots(window).isEmpty(); }));
    for (MascotView* mascot : shownMascots(window))
        EXPECT_TRUE(mascot->isAnimating());

    window->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return window->visibility() == QWindow::Minimized; }));
    // Settling lets the visibility change reach the mascots before their state is read.
    settle();
    for (MascotView* mascot : shownMascots(window))
        EXPECT_FALSE(mascot->isAnimating()) << "moves in a minimised window";

    window->showNormal();
    ASSERT_TRUE(waitUntil([&] { return window->visibility() != QWindow::Minimized; }));
    settle();
    for (MascotView* mascot : shownMascots(window))
        EXPECT_TRUE(mascot->isAnimating());
}

// The motion, drawn: with the clock stopped (deterministic pictures), two instants differ in
// the mascot's place and nowhere else.
TEST_F(RealWindow, TheMascotIsDrawnAtTheClocksInstant)
{
    ASSERT_TRUE(waitUntil([&] { return !shownMascots(window).isEmpty(); }));
    MascotView* mascot = shownMascots(window).constFirst();
    // Pinning the clock makes each grab depend only on the second it is set to. Instants 1.1 s
    // apart give a visible move.
    MotionClock::instance()->setSeconds(1000.0);
    settle();
    const QImage first = grab();
    MotionClock::instance()->setSeconds(1001.1);
    settle();
    const QImage second = grab();
    shoot(first, QStringLiteral("mascot-at-1000.png"));
    shoot(second, QStringLiteral("mascot-at-1001.png"));
    ASSERT_EQ(first.size(), second.size());
    EXPECT_GT(changedPixels(first, second, mascot), 20);
    // Equal counts for the whole content and for the mascot mean no pixel outside the mascot
    // changed.
    EXPECT_EQ(changedPixels(first, second, window->contentItem()), changedPixels(first, second, mascot));
}
