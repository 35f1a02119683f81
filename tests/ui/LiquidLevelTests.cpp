/*
 * Checks the liquid shown during an import. LiquidLevel turns an engine phase or an
 * ImportProgress, plus an optional project accent, into a fraction, a flowing flag and a tint.
 * LiquidWave turns that level into points a painter can draw. Every expected number can be traced
 * by hand from fixed inputs.
 */
#include "ui/presenters/LiquidLevel.h"
#include "ui/presenters/ThemePalette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using K = ImportPhase::Kind;

TEST(LiquidLevel, FlowsOnlyWhileTheMainEngineWorks)
{
    const std::optional<QString> accent = QStringLiteral("3DDC97");
    struct Case {
        K phase;
        bool flowing;
    };
    // Only scanning, copying and verifying flow. Every other phase must equal
    // LiquidLevel::empty(), so the 0.6 passed in is dropped.
    const Case table[] = {
        { K::scanning, true }, { K::copying, true }, { K::verifying, true },
        { K::idle, false }, { K::listening, false }, { K::awaitingInput, false },
        { K::awaitingDuplicateElsewhere, false }, { K::completed, false }, { K::failed, false },
    };
    for (const Case& c : table) {
        const LiquidLevel level = LiquidLevel::fromProgress(c.phase, 0.6, accent);
        EXPECT_EQ(level.isFlowing, c.flowing) << int(c.phase);
        if (c.flowing) {
            EXPECT_DOUBLE_EQ(level.fraction, 0.6);
            EXPECT_EQ(level.tint, ThemePalette::projectAccent(*accent));
        } else {
            EXPECT_EQ(level, LiquidLevel::empty());
        }
    }
    // No armed project: the liquid takes the backdrop's tint; an empty accent the default one.
    EXPECT_EQ(LiquidLevel::fromProgress(K::copying, 0.2, std::nullopt).tint, std::nullopt);
    // A null accent and an empty one differ: null leaves the tint unset, while an empty string
    // still goes through ThemePalette::projectAccent.
    EXPECT_EQ(LiquidLevel::fromProgress(K::copying, 0.2, QString()).tint, ThemePalette::projectAccent(QString()));
}

TEST(LiquidLevel, FractionComesFromTheProgress)
{
    ImportProgress byFiles = ImportProgress::fresh(ImportPhase::copying(QStringLiteral("A.JPG")));
    byFiles.totalFiles = 4;
    byFiles.processedFiles = 1;
    // With no byte totals set, the fraction counts files: 1 of 4 gives 0.25.
    EXPECT_DOUBLE_EQ(LiquidLevel::fromProgress(byFiles, std::nullopt).fraction, 0.25);

    ImportProgress byBytes = byFiles;
    byBytes.totalBytes = 1000;
    byBytes.completedBytes = 900;
    byBytes.currentFileBytes = 300;
    // Once totalBytes is set, the bytes decide. 900 done plus 300 of the file in progress exceed
    // the 1000 total, and the fraction must read 1.0: not 0.9, and not 1.2.
    EXPECT_DOUBLE_EQ(LiquidLevel::fromProgress(byBytes, std::nullopt).fraction, 1.0);
}

TEST(LiquidLevel, TintTakesPartInEquality)
{
    const LiquidLevel plain { 0.5, true, std::nullopt };
    const LiquidLevel tinted { 0.5, true, QColor(Qt::red) };
    EXPECT_NE(plain, tinted);
    EXPECT_EQ(plain, (LiquidLevel { 0.5, true, std::nullopt }));
}

TEST(LiquidWave, EffectiveLevelAndVisibility)
{
    struct Case {
        double level;
        bool flowing;
        bool visible;
        double effective;
    };
    // While flowing, any level under 0.035, including 0 and negatives, is raised to 0.035, so a
    // starting import shows some liquid. When not flowing, the level stays as given and 0 hides
    // the wave.
    const Case table[] = {
        { 0, false, false, 0 },
        { 0, true, true, 0.035 },
        { 0.02, true, true, 0.035 },
        { 0.02, false, true, 0.02 },
        { -0.5, true, true, 0.035 },
        { 0.5, true, true, 0.5 },
        { 1.4, false, true, 1.4 }, // clamped when drawn
    };
    for (const Case& c : table) {
        EXPECT_EQ(LiquidWave::isVisible(c.level, c.flowing), c.visible) << c.level;
        EXPECT_DOUBLE_EQ(LiquidWave::effectiveLevel(c.level, c.flowing), c.effective) << c.level;
    }
}

TEST(LiquidWave, PhaseRestartsEveryTenMinutesAndStandsStillWhenNotFlowing)
{
    // The phase is the seconds modulo 600, kept non-negative: 1234.5 gives 34.5, 600 gives 0, and
    // -30 wraps to 570. A still liquid gets 0.
    EXPECT_DOUBLE_EQ(LiquidWave::phase(1234.5, true), 34.5);
    EXPECT_DOUBLE_EQ(LiquidWave::phase(600, true), 0);
    EXPECT_DOUBLE_EQ(LiquidWave::phase(-30, true), 570);
    EXPECT_DOUBLE_EQ(LiquidWave::phase(1234.5, false), 0);
}

TEST(LiquidWave, PointsFollowBaselineAndSwing)
{
    const QRectF rect(0, 0, 640, 400);
    // Half full, phase 0: 65 points from the left to the right edge around y = 200.
    auto line = LiquidWave::points(rect, 0, 0.5, 14, 1.0, false);
    ASSERT_EQ(line.size(), 65);
    EXPECT_DOUBLE_EQ(line.front().x(), 0);
    EXPECT_DOUBLE_EQ(line.front().y(), 200);
    EXPECT_DOUBLE_EQ(line.back().x(), 640);
    EXPECT_NEAR(line[16].y(), 200 + 14, 1e-9); // a quarter period: full swing down
    EXPECT_NEAR(line[48].y(), 200 - 14, 1e-9);

    // Closed: two bottom corners and back to the start.
    auto area = LiquidWave::points(rect, 0, 0.5, 14, 1.0, true);
    // Closing adds the bottom-right and bottom-left corners and repeats the first point: 65 + 3 =
    // 68.
    ASSERT_EQ(area.size(), 68);
    EXPECT_EQ(area[65], rect.bottomRight());
    EXPECT_EQ(area[66], rect.bottomLeft());
    EXPECT_EQ(area[67], area[0]);

    struct Case {
        double level;
        double amplitude;
        double baseline;
        double swing;
    };
    // The baseline is the height times one minus the clamped level: 0.9 gives 400 × 0.1 = 40. Near
    // the top the swing shrinks to 0.6 of the amplitude (14 → 8.4, 9.1 → 5.46), and to 0 when
    // full. NaN draws like a level below 0.
    const Case table[] = {
        { 1.0, 14, 0, 0 },           // full: flat at the top edge
        { 0.9, 14, 40, 8.4 },        // swing 0.6 of the amplitude
        { 0.9, 14 * 0.65, 40, 5.46 }, // the back wave
        { 1.7, 14, 0, 0 },           // above 1 draws as full
        { -1, 14, 400, 14 },         // below 0 draws at the bottom edge
        { std::nan(""), 14, 400, 14 },
    };
    for (const Case& c : table) {
        const auto pts = LiquidWave::points(rect, 0, c.level, c.amplitude, 1.0, false);
        EXPECT_NEAR(pts[0].y(), c.baseline, 1e-9) << c.level;
        EXPECT_NEAR(pts[16].y() - c.baseline, c.swing, 1e-9) << c.level;
    }

    // Wavelength 1.7 and a phase shift move the first point by sin(phase).
    const auto shifted = LiquidWave::points(rect, M_PI / 2, 0.5, 10, 1.7, false);
    EXPECT_NEAR(shifted[0].y(), 210, 1e-9);
    EXPECT_NEAR(shifted[64].y(), 200 + 10 * std::sin(M_PI / 2 + 1.7 * 2 * M_PI), 1e-9);
}

TEST(LiquidWave, ThreeLayersBackFrontLine)
{
    // Layers come back to front: the back wave, then the closed front with phase factor -0.4, then
    // an open line at wavelength 1.0.
    const auto& layers = LiquidWave::layers();
    ASSERT_EQ(layers.size(), 3);
    EXPECT_DOUBLE_EQ(layers[0].phaseFactor, 0.62);
    EXPECT_DOUBLE_EQ(layers[0].amplitudeFactor, 0.65);
    EXPECT_DOUBLE_EQ(layers[0].wavelength, 1.7);
    EXPECT_DOUBLE_EQ(layers[1].phaseFactor, -0.4);
    EXPECT_TRUE(layers[1].closed);
    EXPECT_FALSE(layers[2].closed);
    EXPECT_DOUBLE_EQ(layers[2].wavelength, 1.0);
}

} // namespace
