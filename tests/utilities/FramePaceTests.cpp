#include "utilities/FramePace.h"

#include "support/TestWait.h"

#include <QElapsedTimer>
#include <QObject>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <memory>

namespace {

// What each beat found: the beat's number for every step that ran.
struct Beats {
    int count = 0;
    QMetaObject::Connection counting = QObject::connect(&FramePace::instance(), &FramePace::beat, [this] { ++count; });
    ~Beats() { QObject::disconnect(counting); }
};

TEST(FramePace, WaitingStepsAndHeldPartsShareOneBeatAndTheBeatStopsWhenNothingNeedsIt)
{
    FramePace& pace = FramePace::instance();
    ASSERT_TRUE(waitUntil([&] { return !pace.isRunning(); }));
    Beats beats;
    QObject part;
    QObject engine;
    QList<int> stepsAt;
    QList<int> partAt;
    const QMetaObject::Connection moving = QObject::connect(&pace, &FramePace::beat, &part, [&] { partAt << beats.count; });
    pace.hold(&part);
    // Two publications asked for between beats come at the same beat, as does the part's motion.
    pace.atNextBeat(&engine, [&] { stepsAt << beats.count; });
    pace.atNextBeat(&engine, [&] { stepsAt << beats.count; });
    ASSERT_TRUE(waitUntil([&] { return stepsAt.size() == 2; }, 5000));
    EXPECT_EQ(stepsAt.at(0), stepsAt.at(1));
    EXPECT_TRUE(partAt.contains(stepsAt.at(0)));
    // A step runs once: the beats after it call nothing more.
    const int after = beats.count;
    ASSERT_TRUE(waitUntil([&] { return beats.count >= after + 2; }, 5000));
    EXPECT_EQ(stepsAt.size(), 2);

    pace.release(&part);
    QObject::disconnect(moving);
    ASSERT_TRUE(waitUntil([&] { return !pace.isRunning(); }, 5000));
    EXPECT_FALSE(pace.isHeld());

    // A step whose receiver went is dropped, and a part that goes without a word lets the beat go.
    bool ran = false;
    {
        QObject gone;
        pace.atNextBeat(&gone, [&] { ran = true; });
        auto holder = std::make_unique<QObject>();
        pace.hold(holder.get());
    }
    ASSERT_TRUE(waitUntil([&] { return !pace.isRunning(); }, 5000));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(pace.isHeld());
}

TEST(FramePace, ABeatDuringAFrameComesWhenTheFrameEndsAndAFrameThatNeverEndsHoldsItAFewIntervalsAtMost)
{
    FramePace& pace = FramePace::instance();
    ASSERT_TRUE(waitUntil([&] { return !pace.isRunning(); }));
    QObject window;
    QObject engine;
    bool told = false;
    // A window that takes a second frame while drawing still has one frame to end.
    pace.frameStarted(&window);
    pace.frameStarted(&window);
    pace.atNextBeat(&engine, [&] { told = true; });
    ASSERT_TRUE(waitUntil([&] { return pace.waitsForFrame() || told; }, 5000));
    // The beat waited for the frame (unless this loop itself was held for intervals).
    if (!told) {
        pace.frameEnded(&window);
        EXPECT_TRUE(waitUntil([&] { return told; }, 5000)) << "the frame's end did not bring the beat";
    }

    // A window hidden while it draws never ends its frame: the beat comes a few intervals later.
    QObject hidden;
    bool toldAnyway = false;
    pace.frameStarted(&hidden);
    pace.atNextBeat(&engine, [&] { toldAnyway = true; });
    EXPECT_TRUE(waitUntil([&] { return toldAnyway; }, 5000));
    pace.frameEnded(&hidden);

    // A window that goes while drawing ends its frame.
    auto going = std::make_unique<QObject>();
    pace.frameStarted(going.get());
    bool afterGoing = false;
    pace.atNextBeat(&engine, [&] { afterGoing = true; });
    ASSERT_TRUE(waitUntil([&] { return pace.waitsForFrame() || afterGoing; }, 5000));
    going.reset();
    EXPECT_TRUE(waitUntil([&] { return afterGoing; }, 5000));
}

// Drawn in software on few cores, a frame takes longer than the beat: the next one would follow
// at once, and drawing would take a whole core from an import. The windows rest as long as they
// drew before the next beat, three times as long when drawn in software (three intervals at most).
TEST(FramePace, AfterAFrameTheWindowsRestAsLongAsTheyDrewAndThriceThatInSoftware)
{
    FramePace& pace = FramePace::instance();
    for (const bool software : { false, true }) {
        SCOPED_TRACE(software ? "drawn in software" : "drawn by a graphics processor");
        ASSERT_TRUE(waitUntil([&] { return !pace.isRunning(); }));
        pace.setDrawnInSoftware(software);
        const auto restore = qScopeGuard([&] { pace.setDrawnInSoftware(false); });
        QObject window;
        QObject engine;
        QElapsedTimer drawing;
        drawing.start();
        pace.frameStarted(&window);
        bool told = false;
        pace.atNextBeat(&engine, [&] { told = true; });
        ASSERT_TRUE(waitUntil([&] { return pace.waitsForFrame() || told; }, 5000));
        if (told)
            GTEST_SKIP() << "this loop was held past the beat's wait";
        const qint64 drew = drawing.elapsed();
        const qint64 rest = std::min<qint64>(software ? 3 * drew : drew, 3 * FramePace::intervalMs);
        QElapsedTimer resting;
        resting.start();
        pace.frameEnded(&window);
        EXPECT_FALSE(told) << "the beat came as the frame ended";
        ASSERT_TRUE(waitUntil([&] { return told; }, 5000));
        // A timer may fire a millisecond early.
        EXPECT_GE(resting.elapsed() + 2, rest);
    }
}

} // namespace
