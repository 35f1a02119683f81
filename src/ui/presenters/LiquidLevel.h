#pragma once

#include "services/copy/ImportProgress.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <optional>

// How full the window's backdrop is, whether its surface moves, and its colour (none: the
// backdrop's own tint).
struct LiquidLevel {
    double fraction = 0;
    bool isFlowing = false;
    std::optional<QColor> tint;

    bool operator==(const LiquidLevel&) const = default;

    static LiquidLevel empty() { return {}; }
    // The main engine's level: flowing only while it scans, copies or verifies; the armed
    // project's accent (none without an armed project) colours it. `armedAccentHex` is the
    // armed project's accent text, nullopt when nothing is armed.
    static LiquidLevel fromProgress(ImportPhase::Kind phase, double progressFraction,
                                    const std::optional<QString>& armedAccentHex);
    static LiquidLevel fromProgress(const ImportProgress& progress, const std::optional<QString>& armedAccentHex)
    {
        return fromProgress(progress.phase.kind, progress.fraction(), armedAccentHex);
    }
};

// The three waves of the liquid and their geometry.
namespace LiquidWave {

inline constexpr double amplitude = 14;        // points, the front wave's swing
inline constexpr double minimumFilm = 0.035;   // the film shown while flowing near empty
inline constexpr int segments = 64;

struct Layer {
    double phaseFactor;     // multiplies the clock phase
    double amplitudeFactor; // multiplies `amplitude`
    double wavelength;      // sine periods across the width
    bool closed;
};
// Back wave, front wave, surface line.
const QList<Layer>& layers();

// Whether any liquid is drawn at all.
bool isVisible(double level, bool flowing);
// Level the waves sit at: a thin film while flowing near empty.
double effectiveLevel(double level, bool flowing);
// Radians of horizontal shift for a clock reading in seconds: restarts every 600 s, 0 when still.
double phase(double clockSeconds, bool flowing);
// The wave outline in `rect`: 65 points, plus the two bottom corners when closed.
QList<QPointF> points(const QRectF& rect, double phase, double level, double amplitude, double wavelength, bool closed);

} // namespace LiquidWave
