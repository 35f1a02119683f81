/*
 * Turns the main engine's phase and progress into the backdrop's fill level and tint. It also
 * computes the wave outlines drawn on top of that fill. `fromProgress` decides whether the liquid
 * flows. The LiquidWave functions then take a level, a flowing flag and a clock reading and return
 * the points of one wave. A caller draws each entry of `layers()` by passing its factors to
 * `points`.
 */
#include "LiquidLevel.h"

#include "ThemePalette.h"

#include <algorithm>
#include <cmath>
#include <numbers>

LiquidLevel LiquidLevel::fromProgress(ImportPhase::Kind phase, double progressFraction,
                                      const std::optional<QString>& armedAccentHex)
{
    using K = ImportPhase::Kind;
    const bool flowing = phase == K::scanning || phase == K::copying || phase == K::verifying;
    // Idle, listening, awaiting, completed and failed phases all give an empty, still level,
    // whatever fraction the progress reports.
    if (!flowing)
        return empty();
    LiquidLevel level;
    level.isFlowing = true;
    level.fraction = progressFraction;
    if (armedAccentHex)
        level.tint = ThemePalette::projectAccent(*armedAccentHex);
    return level;
}

namespace LiquidWave {

const QList<Layer>& layers()
{
    // The surface line repeats the front wave's factors but is open, so it is stroked along the
    // front wave's crest.
    static const QList<Layer> table = {
        { 0.62, 0.65, 1.7, true },
        { -0.4, 1.0, 1.0, true },
        { -0.4, 1.0, 1.0, false },
    };
    return table;
}

bool isVisible(double level, bool flowing)
{
    return level > 0 || flowing;
}

double effectiveLevel(double level, bool flowing)
{
    // For example, a flowing level of 0.01 is raised to 0.035, so a thin film stays visible at the
    // start of an import.
    if (flowing && level <= minimumFilm)
        return minimumFilm;
    return level;
}

double phase(double clockSeconds, bool flowing)
{
    if (!flowing)
        return 0;
    // fmod keeps the angle small for large clock readings. A negative reading such as -10 wraps to
    // 590.
    double p = std::fmod(clockSeconds, 600.0);
    if (p < 0)
        p += 600.0;
    return p;
}

QList<QPointF> points(const QRectF& rect, double phase, double level, double amplitude, double wavelength, bool closed)
{
    // NaN reads as empty rather than poisoning every point.
    const double L = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0);
    const double w = rect.width();
    const double h = rect.height();
    const double y0 = rect.bottom() - h * L;
    // The swing is full up to a level of 5/6 and then shrinks to flat at full. At L = 0.9 the
    // swing is (0.1 × 6) = 0.6 of the amplitude.
    const double swing = amplitude * std::min((1 - L) * 6, 1.0);

    QList<QPointF> result;
    result.reserve(segments + 3);
    result.append(QPointF(rect.left(), y0 + swing * std::sin(phase)));
    // Starting at i = 1 after the left-edge point gives segments + 1 points, evenly spaced from
    // left to right edge.
    for (int i = 1; i <= segments; ++i) {
        const double t = double(i) / segments;
        result.append(QPointF(rect.left() + w * t, y0 + swing * std::sin(phase + wavelength * 2 * std::numbers::pi * t)));
    }
    // A closed outline runs down the right edge, along the bottom and back to the first point, so
    // it can be filled.
    if (closed) {
        result.append(rect.bottomRight());
        result.append(rect.bottomLeft());
        result.append(result.front());
    }
    return result;
}

} // namespace LiquidWave
