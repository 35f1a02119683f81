#pragma once

#include <QString>
#include <optional>

// The chip that tells how long an armed project keeps listening.
namespace Countdown {

inline constexpr int tickMilliseconds = 1000;
inline constexpr double longestShownSeconds = 300;
inline const QString kSymbol = QStringLiteral("timer");
inline const QString kTooltip = QStringLiteral("Listening stops on its own, so a card can't land in the wrong project");

// Whole minutes and seconds ("1:01") of the seconds rounded half away from zero.
QString format(double seconds);
// The chip's text, or none when the time left is not within (0, 300] seconds.
std::optional<QString> text(double remainingSeconds);

} // namespace Countdown
