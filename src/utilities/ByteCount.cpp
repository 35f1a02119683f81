/*
 * Formats a signed byte count in decimal units. Below 1000 it prints whole bytes; otherwise it
 * divides by 1000 per unit, rounds to that unit's fraction digits and moves up a unit while the
 * rounded value reaches 1000.
 */
#include "ByteCount.h"

#include <cmath>
#include <cstdlib>

namespace {

// Fraction digits per unit follow the platform file style: none for kB, one for MB, two above.
struct Unit {
    const char* name;
    int fractionDigits;
};
constexpr Unit kUnits[] = { { "kB", 0 }, { "MB", 1 }, { "GB", 2 }, { "TB", 2 }, { "PB", 2 }, { "EB", 2 } };

QString numberText(double value, int fractionDigits)
{
    QString text = QString::number(value, 'f', fractionDigits);
    // Only text with a decimal point is trimmed, so "1.50" gives "1.5", "2.00" gives "2", and
    // "100" keeps its zeros.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

} // namespace

QString formattedByteCount(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero kB");
    const QString sign = bytes < 0 ? QStringLiteral("-") : QString();
    const long double magnitude = std::fabs(static_cast<long double>(bytes));
    if (magnitude < 1000)
        return sign + QString::number(static_cast<qint64>(magnitude)) + (magnitude == 1 ? " byte" : " bytes");

    long double scaled = magnitude / 1000.0L;
    std::size_t unit = 0;
    const std::size_t last = std::size(kUnits) - 1;
    for (;;) {
        const int digits = kUnits[unit].fractionDigits;
        const long double factor = std::pow(10.0L, digits);
        // Rounding comes before the check: 999,999 bytes is 999.999 kB, which rounds to 1000, so
        // it moves on to 0.999999 MB, rounded to 1.0 and shown as "1 MB". EB is the last unit, so
        // larger values stay in it.
        const long double rounded = std::round(scaled * factor) / factor;
        if (rounded < 1000.0L || unit == last)
            return sign + numberText(static_cast<double>(rounded), digits) + " " + kUnits[unit].name;
        scaled /= 1000.0L;
        ++unit;
    }
}
