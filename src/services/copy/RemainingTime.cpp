/*
 * Turns an estimate in seconds into wording whose steps grow coarser as the time grows.
 */
#include "RemainingTime.h"

#include <cmath>

namespace RemainingTime {

QString formatted(double s)
{
    // The negated test also sends NaN here, along with zero and negative values.
    if (!std::isfinite(s) || !(s > 0))
        return QStringLiteral("almost done");
    if (s > 86400)
        return QStringLiteral("more than a day");
    // std::round takes halves away from zero.
    if (s < 10) {
        // 1.4 rounds to 1 and gives "1 second"; 9.6 rounds to 10 and gives "10 seconds".
        const auto n = static_cast<long long>(std::round(s));
        return n < 2 ? QStringLiteral("1 second") : QString::number(n) + QStringLiteral(" seconds");
    }
    if (s < 60) {
        // Rounded to a multiple of 5: 57.6 gives 60, which reads "about 1 minute".
        const auto n = static_cast<long long>(std::round(s / 5)) * 5;
        return n > 59 ? QStringLiteral("about 1 minute") : QStringLiteral("about ") + QString::number(n) + QStringLiteral(" seconds");
    }
    if (s < 3600) {
        const auto m = static_cast<long long>(std::round(s / 60));
        return m < 2 ? QStringLiteral("about 1 minute") : QStringLiteral("about ") + QString::number(m) + QStringLiteral(" minutes");
    }
    const auto h = static_cast<long long>(s / 3600);
    // 7170 s: h is 1 and the minutes round from 59.5 to 60, so it reads "about 2 h".
    const auto m = static_cast<long long>(std::round((s - static_cast<double>(h) * 3600) / 60));
    if (m == 60)
        return QStringLiteral("about ") + QString::number(h + 1) + QStringLiteral(" h");
    if (m == 0)
        return QStringLiteral("about ") + QString::number(h) + QStringLiteral(" h");
    return QStringLiteral("about ") + QString::number(h) + QStringLiteral(" h ") + QString::number(m) + QStringLiteral(" min");
}

} // namespace RemainingTime
