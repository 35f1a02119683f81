#pragma once

#include <QString>

// The wording of an estimated remaining time.
namespace RemainingTime {

// "almost done", "1 second", "7 seconds", "about 25 seconds", "about 1 minute",
// "about 12 minutes", "about 2 h", "about 2 h 5 min", "more than a day".
QString formatted(double seconds);

} // namespace RemainingTime
