#include "ui/FrameGate.h"
#include "services/engine/SpinBudget.h"
#include "utilities/FramePace.h"

#include "EventCountingWindow.h"
#include "support/TestWait.h"

#include <QQuickWindow>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Runs `step` on a thread of its own, as the render thread tells of its frames.
template<typename Step>
void onRenderThread(Step step)
{
    std::thread drawing(step);
    drawing.join();
}

// A window's gate, with the beat idle to begin with.
class FrameGate : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(waitUntil([&] { return !pace.isRunning(); })); }

    void askForUpdate()
    {
        QEvent update(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&window, &update);
    }

    FramePace& pace = FramePace::instance();
    // Counts the updates that reach it past its gate.
    EventCountingWindow window { QEvent::UpdateRequest };
    ::FrameGate* gate = new ::FrameGate(&window);
    QObject engine;
};

// The order a render thread tells its frames in: the next frame is taken while the one before is
// still drawn, and a frame that took longer than the beat allows has been given up on. An end is
// the window's only when it is that of the frame taken last; the end of the one before must not
// bring the beat while the window's thread would wait for the frame still drawn.
TEST_F(FrameGate, OnlyTheEndOfTheFrameTakenLastBringsTheBeat)
{
    // Frame 1 is taken and drawn for longer than the beat waits: the beat comes anyway.
    gate->taken();
    onRenderThread([this] { gate->synced(); });
    bool forced = false;
    pace.atNextBeat(&engine, [&] { forced = true; });
    ASSERT_TRUE(waitUntil([&] { return forced; }, 5000));

    // Frame 2 is taken while frame 1 is still drawn; then frame 1 is shown.
    gate->taken();
    onRenderThread([this] { gate->shown(); });
    bool told = false;
    pace.atNextBeat(&engine, [&] { told = true; });
    ASSERT_TRUE(waitUntil([&] { return pace.waitsForFrame() || told; }, 5000));
    EXPECT_FALSE(told) << "the end of the frame before brought the beat while frame 2 was drawn";

    // Frame 2 is synced and shown: the beat comes (after the window's rest).
    onRenderThread([this] {
        gate->synced();
        gate->shown();
    });
    EXPECT_TRUE(waitUntil([&] { return told; }, 5000));
}

// Drawn on the window's own thread, a frame is over once it is synced.
TEST_F(FrameGate, AFrameDrawnOnTheWindowsThreadEndsWhenItIsSynced)
{
    gate->taken();
    bool told = false;
    pace.atNextBeat(&engine, [&] { told = true; });
    ASSERT_TRUE(waitUntil([&] { return pace.waitsForFrame() || told; }, 5000));
    EXPECT_FALSE(told);
    gate->synced();
    EXPECT_TRUE(waitUntil([&] { return told; }, 5000));
}

// From a frame taken to the end of the frame taken last, the import's lines lose their cores to
// the window's drawing, not to another program: a loss then must not pause them.
TEST_F(FrameGate, TheDrawingOfTheFramesIsTheProcesssOwnBurstOfWork)
{
    using Clock = SpinBudget::Clock;
    SpinBudget& budget = SpinBudget::shared();
    auto lostNow = [&budget] { return budget.lostToOwnBurst(Clock::now(), Clock::now()); };
    gate->taken();
    EXPECT_TRUE(lostNow()) << "frame 1 taken";
    onRenderThread([this] { gate->synced(); });
    gate->taken();
    onRenderThread([this] { gate->shown(); });
    EXPECT_TRUE(lostNow()) << "frame 1 shown while frame 2 is drawn";
    onRenderThread([this] {
        gate->synced();
        gate->shown();
    });
    const Clock::time_point shown = Clock::now();
    while (Clock::now() <= shown) {}
    EXPECT_FALSE(lostNow()) << "frame 2, taken last, is shown";

    // Drawn on the window's own thread: synced, then drawn, then shown.
    gate->taken();
    gate->synced();
    EXPECT_TRUE(lostNow()) << "synced and still drawn";
    gate->shown();
    const Clock::time_point ownShown = Clock::now();
    while (Clock::now() <= ownShown) {}
    EXPECT_FALSE(lostNow());
}

// Qt's own transitions ask for an update at every frame. Handled while a render thread draws, the
// window's thread would wait in the handover until that frame is drawn: it waits for the frame's
// end instead, and no longer than the limit when that end is never told.
TEST_F(FrameGate, AnUpdateAskedForWhileARenderThreadDrawsWaitsForTheFramesEnd)
{
    // In the order a render thread tells them.
    gate->taken();
    onRenderThread([this] {
        gate->frameBegan();
        gate->synced();
    });
    askForUpdate();
    askForUpdate();
    EXPECT_EQ(window.count, 0) << "handled while the frame is drawn";
    onRenderThread([this] {
        gate->shown();
        gate->frameEnded();
    });
    ASSERT_TRUE(waitUntil([&] { return window.count > 0; }, 5000));
    EXPECT_EQ(window.count, 1) << "two updates held make one frame";

    // Nothing drawn: at once.
    askForUpdate();
    EXPECT_EQ(window.count, 2);

    // A frame given up on for want of a change ends without being shown; a grab of the window
    // syncs and draws outside any frame: neither holds an update.
    gate->taken();
    onRenderThread([this] {
        gate->frameBegan();
        gate->synced();
        gate->frameEnded();
        gate->synced();
    });
    askForUpdate();
    EXPECT_EQ(window.count, 3);

    // Drawn on the window's own thread, nothing else draws meanwhile.
    gate->taken();
    gate->frameBegan();
    gate->synced();
    askForUpdate();
    EXPECT_EQ(window.count, 4);
    gate->shown();
    gate->frameEnded();

    // The end of a frame is never told: the update comes after the limit.
    gate->taken();
    onRenderThread([this] {
        gate->frameBegan();
        gate->synced();
    });
    askForUpdate();
    EXPECT_EQ(window.count, 4);
    EXPECT_TRUE(waitUntil([&] { return window.count == 5; }, 5000));
}

} // namespace
