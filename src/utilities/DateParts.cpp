#include "DateParts.h"

#include <ctime>

namespace {
QString padded(long long value, int width)
{
    const bool negative = value < 0;
    QString digits = QString::number(negative ? -value : value).rightJustified(width, u'0');
    return negative ? "-" + digits : digits;
}
} // namespace

DateParts pathComponentsCalendar(const QDateTime& date)
{
    // localtime_r follows TZ like the rest of the system; Qt's own zone cache would not.
    // Floor, not truncation: half a second before 1970 still belongs to 23:59 of 1969.
    const qint64 msecs = date.toMSecsSinceEpoch();
    const qint64 whole = msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0);
    const std::time_t seconds = static_cast<std::time_t>(whole);
    std::tm local {};
    if (!localtime_r(&seconds, &local))
        local = std::tm {};
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    const long long shortYear = ((year % 100) + 100) % 100;
    return DateParts {
        padded(year, 4),
        padded(shortYear, 2),
        padded(local.tm_mon + 1, 2),
        padded(local.tm_mday, 2),
        padded(local.tm_hour, 2),
        padded(local.tm_min, 2),
    };
}
