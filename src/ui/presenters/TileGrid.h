#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <optional>

// Square tiles in the largest cells that fit, one of them (the armed project's) twice as wide
// and high, centred in the offered area. Pure arithmetic, called on every layout pass.
namespace TileGrid {

// The smallest cell side: an area lower than this shows no whole row of tiles.
constexpr double kMinimumCell = 104;

struct Placement {
    int row = 0;
    int column = 0;
    int span = 1;
    bool operator==(const Placement&) const = default;
};

struct Plan {
    double cell = 0;
    int columns = 1;
    int rows = 1;
    QList<QRectF> frames; // element i is tile i; origin top-left of the offered area
    bool operator==(const Plan&) const = default;
};

// First-fit placement, the large tile first. Fewer than one column is taken as one; a large
// tile that cannot fit its columns spans what there is.
QList<Placement> pack(int count, std::optional<int> largeIndex, int columns);

Plan plan(int count, std::optional<int> largeIndex, QSizeF size, double spacing);

} // namespace TileGrid
