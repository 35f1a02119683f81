/*
 * Checks the mascot's scene model without a window. MascotStates maps engine phases to mascot
 * states and names. MascotScene turns a state and a time in seconds into a frame of offsets,
 * squashes, eye openings and extra layers, and also draws the card and folder outlines. Most
 * expected values sit at a chosen fraction of a state's cycle.
 */
#include "ui/presenters/MascotScene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using K = ImportPhase::Kind;

TEST(MascotState, FollowsTheEnginePhase)
{
    // Copying and verifying share workingOnFile, and both awaiting phases share awaitingInput.
    // Welcome comes from no phase.
    const std::pair<K, MascotState> table[] = {
        { K::idle, MascotState::idle },
        { K::listening, MascotState::listening },
        { K::awaitingInput, MascotState::awaitingInput },
        { K::awaitingDuplicateElsewhere, MascotState::awaitingInput },
        { K::scanning, MascotState::scanning },
        { K::copying, MascotState::workingOnFile },
        { K::verifying, MascotState::workingOnFile },
        { K::completed, MascotState::completed },
        { K::failed, MascotState::failed },
    };
    for (const auto& [phase, state] : table)
        EXPECT_EQ(MascotStates::fromPhase(phase), state) << int(phase);
}

TEST(MascotState, NamesRoundTrip)
{
    for (MascotState s : { MascotState::welcome, MascotState::idle, MascotState::listening, MascotState::awaitingInput,
                           MascotState::scanning, MascotState::workingOnFile, MascotState::completed, MascotState::failed })
        EXPECT_EQ(MascotStates::fromName(MascotStates::name(s)), s);
    // Names match exactly: "Idle" and an empty string give no state.
    EXPECT_EQ(MascotStates::fromName(QStringLiteral("Idle")), std::nullopt);
    EXPECT_EQ(MascotStates::fromName(QString()), std::nullopt);
}

TEST(MascotScene, CycleStaysInRangeAlsoBeforeTheReferenceDate)
{
    // cyc(t, period) is t's place in its cycle as a fraction. -1 wraps to 3.4 / 4.4, a full period
    // gives 0, and the third argument shifts t first: (1 + 0.05) / 1.4.
    EXPECT_DOUBLE_EQ(MascotScene::cyc(-1, 4.4), 3.4 / 4.4);
    EXPECT_DOUBLE_EQ(MascotScene::cyc(5.4, 5.4), 0);
    EXPECT_NEAR(MascotScene::cyc(1, 1.4, 0.05), 1.05 / 1.4, 1e-12);
    // Tiny negatives matter here: -1e-17 plus a period of 4.4 rounds to exactly 4.4, yet the
    // result must still stay below 1.
    for (double t : { -1e-17, -1e-9, -4.4, -1e9 - 0.3, 0.0, 4.4 * 1e6, 7.77e8 }) {
        const double c = MascotScene::cyc(t, 4.4);
        EXPECT_GE(c, 0.0) << t;
        EXPECT_LT(c, 1.0) << t;
    }
    EXPECT_DOUBLE_EQ(MascotScene::wave(2.2, 4.4), 1);
    EXPECT_DOUBLE_EQ(MascotScene::wave(0, 4.4), 0);
}

TEST(MascotScene, OnlyTheCompletedMascotStandsStill)
{
    // Completed's bob is 0 at every sampled time. The other sampled states bob 3.5 units at 2.2 s.
    for (double t : { 0.0, 1.1, 2.2, 3.3, 1e8 + 0.7 })
        EXPECT_DOUBLE_EQ(MascotScene::frame(MascotState::completed, t).bob, 0) << t;
    for (MascotState s : { MascotState::idle, MascotState::failed, MascotState::welcome, MascotState::workingOnFile })
        EXPECT_NEAR(MascotScene::frame(s, 2.2).bob, 3.5, 1e-12);
}

TEST(MascotScene, CardMotionPerState)
{
    // Scanning: largest at the middle of its cycle, tilt back at -12 and the eyes centred.
    const auto scan = MascotScene::frame(MascotState::scanning, 1.3);
    // Largest means 8 % wider. With 1.3 s as the middle, scanning's cycle is 2.6 s.
    EXPECT_NEAR(scan.cardSquash.width(), 1.08, 1e-12);
    EXPECT_NEAR(scan.cardRotation, -12, 1e-9);
    EXPECT_NEAR(scan.eyeShiftX, 0, 1e-9);

    // Completed: at 30 % of its cycle the card is at the top of its hop.
    const auto hop = MascotScene::frame(MascotState::completed, 0.3 * 2.2);
    // Completed's cycle is 2.2 s: the hop's top is 26 units up and 10 % taller, and at 0.9 of the
    // cycle the card is back at 0.
    EXPECT_NEAR(hop.cardOffset, -26, 1e-9);
    EXPECT_NEAR(hop.cardSquash.height(), 1.1, 1e-9);
    EXPECT_DOUBLE_EQ(MascotScene::frame(MascotState::completed, 0.9 * 2.2).cardOffset, 0);

    // Failed: sunk 34 units except when it peeks out at 81 % of the cycle.
    EXPECT_DOUBLE_EQ(MascotScene::frame(MascotState::failed, 0.2 * 4.8).cardSink, 34);
    EXPECT_NEAR(MascotScene::frame(MascotState::failed, 0.81 * 4.8).cardSink, 0, 1e-9);
    // Failed's cycle is 4.8 s. Idle at that same instant has no sink at all.
    EXPECT_DOUBLE_EQ(MascotScene::frame(MascotState::idle, 0.81 * 4.8).cardSink, 0);

    // Working: squashed and pushed down at the middle of each 0.3-second beat.
    const auto work = MascotScene::frame(MascotState::workingOnFile, 0.15);
    // At that point of the beat the card is tilted to -7, 5 % wider, 9 % shorter and 3 units down.
    EXPECT_NEAR(work.cardRotation, -7, 1e-9);
    EXPECT_NEAR(work.cardSquash.width(), 1.05, 1e-9);
    EXPECT_NEAR(work.cardSquash.height(), 0.91, 1e-9);
    EXPECT_NEAR(work.cardOffset, 3, 1e-9);

    // The resting states keep the -12 tilt and an unsquashed card.
    for (MascotState s : { MascotState::welcome, MascotState::idle, MascotState::listening }) {
        const auto f = MascotScene::frame(s, 0.7);
        EXPECT_DOUBLE_EQ(f.cardRotation, -12);
        EXPECT_EQ(f.cardSquash, QSizeF(1, 1));
    }
}

TEST(MascotScene, EyesBlinkRightEyeFirst)
{
    const double t = 0.9 * 5.4;
    // At 90 % of listening's 5.4 s cycle, the eye with no delay is at 0.12 while the one 0.05
    // later is still near 0.22. Failed's eye stretches past 1, to 1.22.
    EXPECT_NEAR(MascotScene::eyeSquash(MascotState::listening, t, 0), 0.12, 1e-9);
    EXPECT_NEAR(MascotScene::eyeSquash(MascotState::listening, t, 0.05), 0.2219, 1e-4);
    EXPECT_NEAR(MascotScene::eyeSquash(MascotState::workingOnFile, 0.9 * 1.4, 0), 0.12, 1e-9);
    EXPECT_NEAR(MascotScene::eyeSquash(MascotState::failed, 0.87 * 4.8, 0), 1.22, 1e-9);
    // Idle eyes are nearly shut and alike.
    const auto idle = MascotScene::frame(MascotState::idle, 3.0);
    EXPECT_NEAR(idle.leftEye, 0.14, 1e-9);
    EXPECT_DOUBLE_EQ(idle.leftEye, idle.rightEye);
}

TEST(MascotScene, LayersBelongToTheirStates)
{
    struct Case {
        MascotState state;
        bool flap, sparks, mark, error, bubble, sleep;
    };
    // Among these eight states only failed marks an error, and listening and scanning draw no
    // extra layer. 12.3 s is just one instant.
    const Case table[] = {
        { MascotState::welcome, true, false, false, false, false, false },
        { MascotState::idle, false, false, false, false, false, true },
        { MascotState::listening, false, false, false, false, false, false },
        { MascotState::awaitingInput, false, false, false, false, true, false },
        { MascotState::scanning, false, false, false, false, false, false },
        { MascotState::workingOnFile, false, true, false, false, false, false },
        { MascotState::completed, false, false, true, false, false, false },
        { MascotState::failed, false, false, true, true, false, false },
    };
    for (const Case& c : table) {
        const auto f = MascotScene::frame(c.state, 12.3);
        const QString name = MascotStates::name(c.state);
        EXPECT_EQ(f.hasFlap, c.flap) << qPrintable(name);
        EXPECT_EQ(!f.sparks.isEmpty(), c.sparks) << qPrintable(name);
        EXPECT_EQ(f.hasMark, c.mark) << qPrintable(name);
        EXPECT_EQ(f.markIsError, c.error) << qPrintable(name);
        EXPECT_EQ(f.hasBubble, c.bubble) << qPrintable(name);
        EXPECT_EQ(!f.sleepMarks.isEmpty(), c.sleep) << qPrintable(name);
    }
    EXPECT_NEAR(MascotScene::frame(MascotState::awaitingInput, 0.9).bubbleCentreY, 68, 1e-9);
}

TEST(MascotScene, SparksFallStaggered)
{
    const auto f = MascotScene::frame(MascotState::workingOnFile, 0.6);
    // There are four sparks, sized per index: 13 for the second, 20 for the third.
    ASSERT_EQ(f.sparks.size(), 4);
    EXPECT_EQ(f.sparks[2].side, 20);
    EXPECT_EQ(f.sparks[1].side, 13);
    // n = 0 at half its cycle: fully shown, 23 units down.
    EXPECT_DOUBLE_EQ(f.sparks[0].opacity, 1);
    EXPECT_DOUBLE_EQ(f.sparks[0].scale, 1);
    EXPECT_NEAR(f.sparks[0].centre.y(), 94 + 23, 1e-9);
    // Spark 3 sits 66 units right of x = 168.
    EXPECT_NEAR(f.sparks[3].centre.x(), 168 + 66, 1e-9);
    // n = 2 (0.6 s ahead) restarts: cycle position 0, transparent at the top.
    EXPECT_NEAR(f.sparks[2].opacity, 0, 1e-9);
}

TEST(MascotScene, SleepMarkOpacity)
{
    // Idle's cycle is 3.6 s. The first sleep mark is almost opaque from 15 % to 80 % of it, 0.9 at
    // the middle, and has faded out by the end.
    auto opacityAt = [](double c) { return MascotScene::frame(MascotState::idle, c * 3.6).sleepMarks[0].opacity; };
    EXPECT_NEAR(opacityAt(0.1499), 0.9993, 1e-3);
    EXPECT_DOUBLE_EQ(opacityAt(0.5), 0.9);
    EXPECT_NEAR(opacityAt(0.8001), 0.9995, 1e-3);
    EXPECT_NEAR(opacityAt(0.9999), 0.0005, 1e-3);
    const auto mark = MascotScene::frame(MascotState::idle, 0.5 * 3.6).sleepMarks[0];
    // At mid-cycle the mark is drawn at 85 % size, 5 units right and 27.5 up.
    EXPECT_DOUBLE_EQ(mark.scale, 0.85);
    EXPECT_EQ(mark.offset, QPointF(5, -27.5));
}

TEST(MascotScene, FrontFolderShakesOnlyWhenFailed)
{
    bool moved = false;
    // Sampling failed's 4.8 s cycle every 0.05 s: rotation is always 0.28 times the shift, the
    // shift stays within 4 units and moves at least once. Completed never shifts.
    for (double t = 0; t < 4.8; t += 0.05) {
        const auto f = MascotScene::frame(MascotState::failed, t);
        EXPECT_NEAR(f.folderRotation, f.folderShiftX * 0.28, 1e-12);
        EXPECT_LE(std::abs(f.folderShiftX), 4.0 + 1e-9);
        moved = moved || f.folderShiftX != 0;
        EXPECT_EQ(MascotScene::frame(MascotState::completed, t).folderShiftX, 0);
    }
    EXPECT_TRUE(moved);
}

TEST(MascotShapes, CardKeepsItsProportionsFolderStretches)
{
    const QRectF wide(0, 0, 280, 178);
    const QRectF card = MascotScene::cardShape(wide).boundingRect();
    // In a 280 × 178 box the card keeps its own proportions: 140 wide, left edge at 70, full
    // height.
    EXPECT_NEAR(card.left(), 70, 1e-6);
    EXPECT_NEAR(card.width(), 140, 1e-6);
    EXPECT_NEAR(card.height(), 178, 1e-6);

    // The folder stretches to the full width; the card does not.
    const QRectF folder = MascotScene::folderShape(wide).boundingRect();
    const QRectF narrow = MascotScene::folderShape(QRectF(0, 0, 220, 178)).boundingRect();
    // The folder's width scales with the box (280 / 220), stays centred at 140 and rests on the
    // bottom. The point (270, 20) lies near its right edge.
    EXPECT_NEAR(folder.width() / narrow.width(), 280.0 / 220.0, 1e-9);
    EXPECT_NEAR(folder.center().x(), 140, 1e-9);
    EXPECT_NEAR(folder.bottom(), 178, 1e-9);
    EXPECT_TRUE(MascotScene::folderShape(wide).contains(QPointF(270, 20)));

    const QRectF tick = MascotScene::folderMarkShape(wide, false).boundingRect();
    // The tick's edges are at 87 and 135 of a 220-wide box, scaled by 280 / 220.
    EXPECT_NEAR(tick.left(), 87 * 280 / 220.0, 1e-9);
    EXPECT_NEAR(tick.right(), 135 * 280 / 220.0, 1e-9);
    const QPainterPath cross = MascotScene::folderMarkShape(wide, true);
    EXPECT_EQ(cross.elementCount(), 4); // two separate strokes

    const QPainterPath fold = MascotScene::foldShape(QRectF(0, 0, 48, 24));
    EXPECT_TRUE(fold.contains(QPointF(24, 20)));
    EXPECT_FALSE(fold.contains(QPointF(2, 2)));
    // The notch in the card's left edge is not part of the card.
    EXPECT_FALSE(MascotScene::cardShape(QRectF(0, 0, 140, 178)).contains(QPointF(3, 108)));
    EXPECT_TRUE(MascotScene::cardShape(QRectF(0, 0, 140, 178)).contains(QPointF(12, 108)));
    // The cut corner.
    EXPECT_FALSE(MascotScene::cardShape(QRectF(0, 0, 140, 178)).contains(QPointF(136, 4)));
}

} // namespace
