/*
 * Formats the listening countdown chip as minutes:seconds, shown only for a positive time up to
 * longestShownSeconds.
 */
#include "Countdown.h"

#include <cmath>

namespace Countdown {

QString format(double seconds)
{
    const long long whole = std::llround(seconds);
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

std::optional<QString> text(double remainingSeconds)
{
    // The negated comparison also rejects NaN, because any comparison with NaN is false.
    if (!(remainingSeconds > 0) || remainingSeconds > longestShownSeconds)
        return std::nullopt;
    return format(remainingSeconds);
}

} // namespace Countdown
