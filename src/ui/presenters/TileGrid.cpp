/*
 * Lays out a number of square tiles in a box, one of which may be drawn double size. pack() places
 * the tiles on a grid for a given column count, and plan() tries each column count, keeps the one
 * with the largest cell, clamps that cell and turns the placements into centred frames. rowsUsed()
 * and frames() are the shared helpers between the two.
 */
#include "TileGrid.h"

#include <QSet>
#include <algorithm>

namespace TileGrid {

namespace {

constexpr double kMaximumCell = 260;
constexpr int kMaximumColumns = 10;

// Centres the whole grid. For example, a 500×300 box, spacing 10, cell 145 and 3×2 grid gives
// offsetX (500−455)/2 = 22.5 and offsetY 0. A grid wider than the box gets offset 0, not a
// negative one.
QList<QRectF> frames(const QList<Placement>& placements, QSizeF size, double spacing, double cell, int columns, int rows)
{
    const double offsetX = std::max(0.0, (size.width() - (spacing * (columns - 1) + cell * columns)) * 0.5);
    const double offsetY = std::max(0.0, (size.height() - (spacing * (rows - 1) + cell * rows)) * 0.5);
    QList<QRectF> result;
    result.reserve(placements.size());
    for (const Placement& p : placements) {
        // A span-2 tile covers two cells and the gap between them: with cell 145 and spacing 10,
        // its side is 300.
        const double side = cell * p.span + spacing * (p.span - 1);
        result << QRectF(offsetX + (cell + spacing) * p.column, offsetY + (cell + spacing) * p.row, side, side);
    }
    return result;
}

// The bottom edge of the lowest tile. Zero for no placements.
int rowsUsed(const QList<Placement>& placements)
{
    int rows = 0;
    for (const Placement& p : placements)
        rows = std::max(rows, p.row + p.span);
    return rows;
}

Plan emptyPlan() { return {}; }

} // namespace

QList<Placement> pack(int count, std::optional<int> largeIndex, int columns)
{
    if (count <= 0)
        return {};
    columns = std::max(1, columns);
    // An index outside 0..count−1 is ignored, and every tile is then small.
    const bool hasLarge = largeIndex && *largeIndex >= 0 && *largeIndex < count;

    QList<int> order;
    order.reserve(count);
    // The large tile is placed first, so it takes the top-left slot before the small ones fill
    // around it.
    if (hasLarge)
        order << *largeIndex;
    for (int i = 0; i < count; ++i) {
        if (!hasLarge || i != *largeIndex)
            order << i;
    }

    QList<Placement> placements(count);
    QSet<std::pair<int, int>> occupied;
    for (int index : order) {
        // With one column, the large tile shrinks to span 1 so it can fit.
        const int span = std::min(hasLarge && index == *largeIndex ? 2 : 1, columns);
        // Rows are scanned without limit, first-fit, top to bottom and left to right. The loop
        // ends because span never exceeds the column count, so an empty row is always reached.
        for (int r = 0;; ++r) {
            bool placed = false;
            for (int c = 0; c + span <= columns; ++c) {
                bool free = true;
                for (int dr = 0; dr < span && free; ++dr) {
                    for (int dc = 0; dc < span && free; ++dc)
                        free = !occupied.contains({ r + dr, c + dc });
                }
                if (!free)
                    continue;
                for (int dr = 0; dr < span; ++dr) {
                    for (int dc = 0; dc < span; ++dc)
                        occupied.insert({ r + dr, c + dc });
                }
                // Stored at the tile's own index, not its place in the order, so the results line
                // up with the input indices.
                placements[index] = { r, c, span };
                placed = true;
                break;
            }
            if (placed)
                break;
        }
    }
    return placements;
}

Plan plan(int count, std::optional<int> largeIndex, QSizeF size, double spacing)
{
    const double width = size.width();
    const double height = size.height();
    if (count < 1 || !(width > 0) || !(height > 0))
        return emptyPlan();

    // One column more than the tile count is tried, capped at 10 columns.
    const int maxColumns = std::min(count + 1, kMaximumColumns);
    Plan best;
    for (int k = 1; k <= maxColumns; ++k) {
        // One column is skipped whenever a large index is given, even one that pack() would
        // ignore.
        if (largeIndex && k == 1)
            continue;
        const QList<Placement> placements = pack(count, largeIndex, k);
        const int rows = rowsUsed(placements);
        // The cell is the smaller of the width fit and the height fit. For example, 3 tiles with
        // the first large in 500×300 at spacing 10: 2 columns give 3 rows and cell 93.3, 3 columns
        // give 2 rows and cell min(160, 145) = 145, and 4 columns give 117.5, so 3 columns win.
        const double cell = std::min((width - spacing * (k - 1)) / k, (height - spacing * (rows - 1)) / rows);
        // The test is strictly greater, so on a tie the smaller column count is kept.
        if (cell > best.cell)
            best = { cell, k, rows, frames(placements, size, spacing, cell, k, rows) };
    }

    if (!(best.cell > 0))
        return emptyPlan();
    // When clamping changes the cell, the frames are rebuilt with the clamped size. A clamped-up
    // cell may then overflow the box, with the offsets held at 0.
    const double clamped = std::clamp(best.cell, kMinimumCell, kMaximumCell);
    if (clamped != best.cell) {
        const QList<Placement> placements = pack(count, largeIndex, best.columns);
        return { clamped, best.columns, best.rows, frames(placements, size, spacing, clamped, best.columns, best.rows) };
    }
    return best;
}

} // namespace TileGrid
