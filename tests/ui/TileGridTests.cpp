/*
 * Checks TileGrid::plan against hand-worked layouts. plan takes a tile count, an optional
 * large-tile index, an area and a 16-unit gap, and returns a cell size, a column and row count and
 * one frame per tile. The file also checks TileGrid::pack, which places tiles on a grid of a given
 * width with the large tile spanning two cells at the top left.
 */
#include "ui/presenters/TileGrid.h"

#include <gtest/gtest.h>

namespace {

struct PlanCase {
    const char* name;
    int count;
    std::optional<int> large;
    QSizeF size;
    double cell;
    int columns;
    int rows;
    QList<QRectF> frames;
};

class TileGridPlan : public ::testing::TestWithParam<PlanCase> {};

// Compares each of the four values on its own, so a failure names the frame and the field that is
// off; half a unit allows for rounding.
void expectNear(const QRectF& actual, const QRectF& expected, int index)
{
    EXPECT_NEAR(actual.x(), expected.x(), 0.5) << "frame " << index;
    EXPECT_NEAR(actual.y(), expected.y(), 0.5) << "frame " << index;
    EXPECT_NEAR(actual.width(), expected.width(), 0.5) << "frame " << index;
    EXPECT_NEAR(actual.height(), expected.height(), 0.5) << "frame " << index;
}

} // namespace

TEST_P(TileGridPlan, MatchesTheWorkedExample)
{
    const PlanCase& c = GetParam();
    const TileGrid::Plan plan = TileGrid::plan(c.count, c.large, c.size, 16);
    EXPECT_NEAR(plan.cell, c.cell, 0.5);
    EXPECT_EQ(plan.columns, c.columns);
    EXPECT_EQ(plan.rows, c.rows);
    // ASSERT rather than EXPECT, because the loop below indexes both lists by the expected size.
    ASSERT_EQ(plan.frames.size(), c.frames.size());
    for (int i = 0; i < c.frames.size(); ++i)
        expectNear(plan.frames.at(i), c.frames.at(i), i);
}

// In threeTiles, (800 − 2·16)/3 = 256, and the row is centred at (500 − 256)/2 = 122. In
// fiveWithLarge, the large tile is 2·213 + 16 = 442, which fills both rows. In tieKeepsOneColumn,
// one and two columns both give (300 − 16)/2 = 142, and the single column is centred at (300 −
// 142)/2 = 79. An empty count, a zero width and a negative height all expect cell 0, a 1 × 1 grid
// and no frames.
INSTANTIATE_TEST_SUITE_P(
    Examples, TileGridPlan,
    ::testing::Values(
        PlanCase { "none", 0, std::nullopt, { 800, 500 }, 0, 1, 1, {} },
        PlanCase { "zeroWidth", 3, std::nullopt, { 0, 500 }, 0, 1, 1, {} },
        PlanCase { "negativeHeight", 3, 1, { 800, -1 }, 0, 1, 1, {} },
        // 1 column 156, 2 give 242, 3 give 256, 4 give 188.
        PlanCase { "threeTiles", 3, std::nullopt, { 800, 500 }, 256, 3, 1,
                   { { 0, 122, 256, 256 }, { 272, 122, 256, 256 }, { 544, 122, 256, 256 } } },
        // Order 2, 0, 1, 3, 4; cell 213.
        PlanCase { "fiveWithLarge", 5, 2, { 900, 600 }, 213, 4, 2,
                   { { 458, 79, 213, 213 }, { 687, 79, 213, 213 }, { 0, 79, 442, 442 }, { 458, 308, 213, 213 },
                     { 687, 308, 213, 213 } } },
        PlanCase { "oneClampedTo260", 1, std::nullopt, { 800, 500 }, 260, 1, 1, { { 270, 120, 260, 260 } } },
        PlanCase { "oneLarge", 1, 0, { 800, 500 }, 242, 2, 2, { { 150, 0, 500, 500 } } },
        PlanCase { "tieKeepsOneColumn", 2, std::nullopt, { 300, 300 }, 142, 1, 2, { { 79, 0, 142, 142 }, { 79, 158, 142, 142 } } },
        // Best 4 columns with cell 56 is raised to 104 and runs past the edges from (0, 0).
        PlanCase { "twelveClampedTo104", 12, std::nullopt, { 300, 200 }, 104, 4, 3,
                   { { 0, 0, 104, 104 }, { 120, 0, 104, 104 }, { 240, 0, 104, 104 }, { 360, 0, 104, 104 },
                     { 0, 120, 104, 104 }, { 120, 120, 104, 104 }, { 240, 120, 104, 104 }, { 360, 120, 104, 104 },
                     { 0, 240, 104, 104 }, { 120, 240, 104, 104 }, { 240, 240, 104, 104 }, { 360, 240, 104, 104 } } }),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// An index past the count (7 of 2) leaves both frames cell-sized, yet the plan still chooses two
// columns.
TEST(TileGrid, AnOutOfRangeLargeIndexMakesNoTileLargeYetSkipsOneColumn)
{
    // Two tiles in 300 × 300: one column would tie with two at 142; it is not tried.
    const TileGrid::Plan plan = TileGrid::plan(2, 7, { 300, 300 }, 16);
    EXPECT_EQ(plan.columns, 2);
    ASSERT_EQ(plan.frames.size(), 2);
    EXPECT_DOUBLE_EQ(plan.frames.at(0).width(), plan.cell);
    EXPECT_DOUBLE_EQ(plan.frames.at(1).width(), plan.cell);
}

TEST(TileGrid, TheLargeTileAlwaysLandsTopLeftAndOthersFillAroundIt)
{
    for (int large = 0; large < 6; ++large) {
        const QList<TileGrid::Placement> placements = TileGrid::pack(6, large, 3);
        // Whatever its index, the large tile takes the origin with span 2.
        EXPECT_EQ(placements.at(large), (TileGrid::Placement { 0, 0, 2 }));
    }
    // With four columns and tile 2 large, tiles 0 and 1 fill the right half of the first row and
    // tiles 3 and 4 the right half of the second. Read against the large tile at the origin, the
    // values are row, column, span.
    const QList<TileGrid::Placement> placements = TileGrid::pack(5, 2, 4);
    EXPECT_EQ(placements.at(0), (TileGrid::Placement { 0, 2, 1 }));
    EXPECT_EQ(placements.at(1), (TileGrid::Placement { 0, 3, 1 }));
    EXPECT_EQ(placements.at(3), (TileGrid::Placement { 1, 2, 1 }));
    EXPECT_EQ(placements.at(4), (TileGrid::Placement { 1, 3, 1 }));
}

TEST(TileGrid, PackNeverLoopsOnInputsPlanDoesNotGive)
{
    EXPECT_TRUE(TileGrid::pack(-3, std::nullopt, 2).isEmpty());
    // A negative count gives an empty list. With one column the large tile cannot span two, so it
    // keeps span 1 and the next tile moves down a row.
    const QList<TileGrid::Placement> narrow = TileGrid::pack(2, 0, 1);
    ASSERT_EQ(narrow.size(), 2);
    EXPECT_EQ(narrow.at(0).span, 1);
    EXPECT_EQ(narrow.at(1), (TileGrid::Placement { 1, 0, 1 }));
}
