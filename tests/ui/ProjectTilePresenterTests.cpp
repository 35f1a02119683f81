/*
 * Tests for the project tile presenter: size-derived metrics, per-state styles, subtitle and badge
 * text, the combined view from present(), click decisions, the enlarged-tile index,
 * delete-confirmation wording and name font fitting. Each test calls the free functions with
 * hand-built inputs and checks literal results, so the expected numbers and strings here are the
 * contract for the presenter.
 */
#include "ui/presenters/ProjectTilePresenter.h"

#include <gtest/gtest.h>

using namespace ProjectTilePresenter;
using Kind = ImportPhase::Kind;

// Checks a mid-size side of 200, then 60 and 1000, where each metric stops at its lower or upper
// bound instead of following the side.
TEST(ProjectTileMetrics, ScaleWithTheSideWithinTheirBounds)
{
    const Metrics big = metrics(200);
    EXPECT_DOUBLE_EQ(big.radius, 26);
    EXPECT_DOUBLE_EQ(big.padding, 20);
    EXPECT_DOUBLE_EQ(big.nameFont, 29);
    EXPECT_NEAR(big.subtitleFont, 11.6, 1e-9);
    EXPECT_NEAR(big.badgeFont, 9.2, 1e-9);
    EXPECT_NEAR(big.badgeDot, 4.6, 1e-9);
    EXPECT_DOUBLE_EQ(big.settingsPadding, 12);

    const Metrics small = metrics(60);
    EXPECT_DOUBLE_EQ(small.radius, 16);
    EXPECT_DOUBLE_EQ(small.padding, 12);
    EXPECT_DOUBLE_EQ(small.nameFont, 15);
    EXPECT_DOUBLE_EQ(small.subtitleFont, 10);
    EXPECT_NEAR(small.settingsPadding, 7.2, 1e-9);

    const Metrics huge = metrics(1000);
    EXPECT_DOUBLE_EQ(huge.radius, 34);
    EXPECT_DOUBLE_EQ(huge.padding, 30);
    EXPECT_DOUBLE_EQ(huge.nameFont, 50);
    EXPECT_DOUBLE_EQ(huge.settingsPadding, 14);
}

TEST(ProjectTileMetrics, BadgeAndAddLabelNeedRoom)
{
    // The badge needs a side strictly above 150: exactly 150 hides it and 150.5 shows it. When the
    // first flag is false, no size shows it.
    EXPECT_FALSE(showsBadge(true, 150));
    EXPECT_TRUE(showsBadge(true, 150.5));
    EXPECT_FALSE(showsBadge(false, 400));
    // The add tile's label appears from a side of 131. The plus glyph grows from 20 at side 100 to
    // 40 at side 1000.
    EXPECT_FALSE(addTileMetrics(130).showsLabel);
    EXPECT_TRUE(addTileMetrics(131).showsLabel);
    EXPECT_DOUBLE_EQ(addTileMetrics(100).plusSize, 20);
    EXPECT_DOUBLE_EQ(addTileMetrics(1000).plusSize, 40);
}

TEST(ProjectTileStyle, ByState)
{
    // Style is compared field by field in declaration order. With the first flag set, the second
    // flag changes only highlightOpacity, from 0.2 to 0.3.
    EXPECT_EQ(style(true, false), (Style { true, 0, 0.2, true, 0.95, 3, 0.65, 30, 1 }));
    EXPECT_EQ(style(true, true).highlightOpacity, 0.3);
    EXPECT_EQ(style(false, true), (Style { false, 0.16, 0.12, false, 0.95, 1.5, 0.38, 16, 1.02 }));
    EXPECT_EQ(style(false, false), (Style { false, 0.07, 0.05, false, 0.6, 1.5, 0.22, 16, 1 }));
}

// An empty optional means "not measured" for bytes and files, and "not looked at yet" for the
// existence flag.
struct SubtitleCase {
    const char* name;
    std::optional<qint64> bytes;
    std::optional<qint64> files;
    std::optional<bool> exists;
    const char* expected;
};

class TileSubtitle : public ::testing::TestWithParam<SubtitleCase> {};

TEST_P(TileSubtitle, ReadsTheMeasurementAndTheBackgroundExistenceFlag)
{
    const SubtitleCase& c = GetParam();
    Input input;
    input.measuredBytes = c.bytes;
    input.measuredFiles = c.files;
    input.destinationExists = c.exists;
    EXPECT_EQ(subtitle(input, false), QString::fromUtf8(c.expected));
}

// A present measurement wins over the existence flag. A zero measurement reads like an unmeasured
// existing destination ("Empty"). "Not connected" needs an explicit false with no measurement. No
// flag at all gives an empty subtitle.
INSTANTIATE_TEST_SUITE_P(
    Cases, TileSubtitle,
    ::testing::Values(SubtitleCase { "measured", 2'500'000'000, 1234, true, "2.5 GB · 1234 files" },
                      SubtitleCase { "measuredButGone", 2'500'000'000, 1234, false, "2.5 GB · 1234 files" },
                      SubtitleCase { "unmeasuredExisting", std::nullopt, std::nullopt, true, "Empty" },
                      SubtitleCase { "emptyExisting", 0, 0, true, "Empty" },
                      SubtitleCase { "unplugged", std::nullopt, std::nullopt, false, "Not connected" },
                      SubtitleCase { "notYetLookedAt", std::nullopt, std::nullopt, std::nullopt, "" },
                      SubtitleCase { "measuredNotYetLookedAt", 2'500'000'000, 1234, std::nullopt, "2.5 GB · 1234 files" }),
    [](const auto& info) { return std::string(info.param.name); });

// While working, the subtitle is the main engine's processed/total count, and measuredFiles (10)
// is ignored.
TEST(TileSubtitle, WhileWorkingShowsTheMainEngineCounters)
{
    Input input;
    input.mainProcessedFiles = 3;
    input.mainTotalFiles = 40;
    input.measuredFiles = 10;
    EXPECT_EQ(subtitle(input, true), QStringLiteral("3 / 40"));
}

TEST(TileBadge, NamesThePhase)
{
    // Verifying reads as copying, and the cascading flag turns either one into "Secondary copy".
    // Both waiting kinds share "Waiting", and idle has no label.
    const std::vector<std::tuple<Kind, bool, const char*>> cases = {
        { Kind::copying, false, "Copying" },          { Kind::verifying, false, "Copying" },
        { Kind::copying, true, "Secondary copy" },    { Kind::verifying, true, "Secondary copy" },
        { Kind::awaitingInput, false, "Waiting" },    { Kind::awaitingDuplicateElsewhere, false, "Waiting" },
        { Kind::scanning, false, "Scanning" },        { Kind::completed, false, "Done" },
        { Kind::failed, false, "Error" },             { Kind::listening, false, "Listening" },
        { Kind::idle, false, "" },
    };
    for (const auto& [kind, cascading, expected] : cases)
        EXPECT_EQ(phaseBadgeLabel(kind, cascading), QString::fromUtf8(expected)) << expected;
}

TEST(TileView, WorkFollowsTheMainEngineThenTheFirstBusyLane)
{
    // With main completed, the tile is idle but still shows the phase badge, upper-cased by
    // present() ("DONE"), plus the armed tooltip.
    Input input;
    input.armed = true;
    input.mainPhase = Kind::completed;
    View view = present(input);
    EXPECT_FALSE(view.isWorking);
    EXPECT_EQ(view.badge, QStringLiteral("DONE"));
    EXPECT_EQ(view.tooltip, QStringLiteral("Listening — click to stop"));

    // Main is only listening, so the busy lane drives the view: its cascading copy gives the badge
    // and its 0.4 gives the fraction. The subtitle still comes from the main engine's 2 / 9.
    input.mainPhase = Kind::listening;
    input.activeLanePhase = Kind::copying;
    input.activeLaneCascading = true;
    input.activeLaneFraction = 0.4;
    input.mainProcessedFiles = 2;
    input.mainTotalFiles = 9;
    view = present(input);
    EXPECT_TRUE(view.isWorking);
    EXPECT_EQ(view.badge, QStringLiteral("SECONDARY COPY"));
    EXPECT_DOUBLE_EQ(view.fraction, 0.4);
    EXPECT_EQ(view.subtitle, QStringLiteral("2 / 9"));
    EXPECT_EQ(view.tooltip, QStringLiteral("Copying — click to stop it"));

    // Another project's tile is never working and has no badge.
    input.armed = false;
    view = present(input);
    EXPECT_FALSE(view.isWorking);
    EXPECT_TRUE(view.badge.isEmpty());
    EXPECT_EQ(view.tooltip, QStringLiteral("Click to start listening"));
}

TEST(TileClick, DecidesBetweenStopDisarmAndArm)
{
    // With the second flag set, the first flag cancels the import only while the third is clear.
    // Every other combination with the second flag set disarms, and the second flag clear with the
    // third set arms.
    EXPECT_EQ(click(true, true, false), Click::cancelImport);
    EXPECT_EQ(click(true, true, true), Click::disarm);
    EXPECT_EQ(click(false, true, false), Click::disarm);
    EXPECT_EQ(click(false, true, true), Click::disarm);
    EXPECT_EQ(click(false, false, true), Click::arm);
}

TEST(TileGridIndex, IsTheArmedProjectsPositionWhenListed)
{
    const QStringList ids { "a", "b", "c" };
    // A position is returned only for an id that is given and found in the list: none, an unlisted
    // id and an empty list all give nullopt.
    EXPECT_EQ(largeIndex(ids, std::nullopt), std::nullopt);
    EXPECT_EQ(largeIndex(ids, QStringLiteral("c")), 2);
    EXPECT_EQ(largeIndex(ids, QStringLiteral("gone")), std::nullopt);
    EXPECT_EQ(largeIndex({}, QStringLiteral("a")), std::nullopt);
}

TEST(TileDelete, AsksTheSameQuestionAsTheDetailScreen)
{
    // The name and the path are wrapped in U+2068/U+2069 directional isolates, so right-to-left
    // text cannot reorder the surrounding sentence.
    EXPECT_EQ(deleteConfirmationTitle("Trip"), QStringLiteral("Delete the project \u2068Trip\u2069?"));
    EXPECT_EQ(deleteConfirmationMessage("/srv/archive"),
              QStringLiteral("The settings and the import history disappear. The files already copied to \u2068/srv/archive\u2069 stay on "
                             "the disk, but Corvane will no longer know it imported them."));
    EXPECT_EQ(accentHex(""), QStringLiteral("FF4FA3"));
    EXPECT_EQ(accentHex("00AAFF"), QStringLiteral("00AAFF"));
}

TEST(TileName, TakesTheLargestSizeThatKeepsWordsWholeDownToHalf)
{
    struct Case {
        double full;
        int fitsUpTo; // the layout fits at this size and below
        int expected;
    };
    // The search goes down from the full size and stops at the half size rounded up. For 29 that
    // floor is ceil(14.5) = 15 and for 15 it is ceil(7.5) = 8, so the last two cases land on the
    // floor.
    const Case cases[] = {
        { 29, 100, 29 }, // fits at full size
        { 29, 22, 22 },
        { 29, 15, 15 },  // 14.5 rounds up to the half size 15
        { 29, 3, 15 },   // never fits: half size, and the text breaks where it must
        { 15, 8, 8 },
    };
    for (const Case& c : cases) {
        int tried = 0;
        // The probe counts its calls so the check below can bound the search to at most int(full)
        // layout attempts.
        EXPECT_EQ(nameFontSize(c.full, [&](int size) { ++tried; return size <= c.fitsUpTo; }), c.expected) << c.full << " " << c.fitsUpTo;
        EXPECT_LE(tried, int(c.full)) << c.full;
    }
}
