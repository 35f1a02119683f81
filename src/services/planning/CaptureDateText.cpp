/*
 * Turns the two textual date forms into UTC QDateTime values. The internet form carries its own
 * offset, which is taken off the wall time read as UTC. The Exif form has no offset, so it goes
 * through mktime in the process's local zone. Both reject text off their exact pattern, or naming
 * an impossible date or clock time.
 */
#include "CaptureDateText.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>
#include <ctime>

namespace CaptureDateText {

namespace {

bool validTime(int hour, int minute, int second)
{
    // Second 60 is refused, so a leap second written into metadata makes the whole text absent.
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

} // namespace

std::optional<QDateTime> fromInternetText(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,9}))?(?:(Z)|([+-])(\\d{2}):(\\d{2}))$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    if (!date.isValid() || !validTime(hour, minute, second))
        return std::nullopt;
    int millis = 0;
    if (m.capturedLength(7) > 0)
        millis = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    int offsetSeconds = 0;
    // Group 8 is the "Z"; when it is empty a numeric offset matched, e.g. "+09:00" gives 32400
    // seconds.
    if (m.capturedLength(8) == 0) {
        const int offsetHours = m.captured(10).toInt();
        const int offsetMinutes = m.captured(11).toInt();
        // The pattern takes any two digits, so "+24:00" or "+05:60" are refused here.
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (m.captured(9) == QStringLiteral("-") ? -1 : 1);
    }
    const QDateTime utc(date, QTime(hour, minute, second, millis), Qt::UTC);
    // Subtracting the offset turns local wall time into UTC: 14:05:09+09:00 becomes 05:05:09 UTC.
    return utc.addSecs(-offsetSeconds);
}

std::optional<QDateTime> fromExifText(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4}):(\\d{2}):(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    if (!QDate(year, month, day).isValid() || !validTime(hour, minute, second))
        return std::nullopt;
    // mktime follows TZ like the date parts of path templates do.
    std::tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets mktime decide from the zone rules whether daylight saving applied on that date.
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    // mktime's -1 is both its failure value and the instant one second before the epoch, which
    // falls in 1969 or 1970 in a local zone, so only other years count it as failure.
    if (seconds == static_cast<std::time_t>(-1) && !(year == 1969 || year == 1970))
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::UTC);
}

} // namespace CaptureDateText
