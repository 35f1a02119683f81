/*
 * Converts dates between QDateTime and three stored forms: store text with milliseconds, ISO 8601
 * text and seconds since 1970. Each reader returns an empty optional on input it cannot read. The
 * seconds readers accept only years 1 to 9999 in UTC. Store text that does not match the date
 * pattern falls back to the seconds reader.
 */
#include "DateText.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>

namespace {
constexpr qint64 kMinStoreSeconds = -62135596800; // 0001-01-01T00:00:00Z
constexpr qint64 kEndStoreSeconds = 253402300800; // 10000-01-01T00:00:00Z, the first date past the range
} // namespace

bool isStorableDate(const QDateTime& date)
{
    if (!date.isValid())
        return false;
    const qint64 msecs = date.toMSecsSinceEpoch();
    // Compared in milliseconds so that a date in the last second before the end bound, such as
    // 9999-12-31 23:59:59.999, still passes.
    return msecs >= kMinStoreSeconds * 1000 && msecs < kEndStoreSeconds * 1000;
}

std::optional<QDateTime> dateFromStoreSeconds(double seconds)
{
    // Checked before converting: a cast of a number beyond 64 bits is undefined.
    if (!std::isfinite(seconds) || seconds < double(kMinStoreSeconds) || seconds >= double(kEndStoreSeconds))
        return std::nullopt;
    // Rounding to whole milliseconds can land exactly on the end bound (253402300799.9996 seconds
    // rounds up to it), so the result is checked once more.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000.0)), QTimeZone::utc());
    return isStorableDate(date) ? std::optional(date) : std::nullopt;
}

std::optional<QDateTime> dateFromStoreSeconds(qint64 seconds)
{
    if (seconds < kMinStoreSeconds || seconds >= kEndStoreSeconds)
        return std::nullopt;
    // Whole seconds need no rounding, so the range check above decides alone.
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

QString storeDateText(const QDateTime& date)
{
    // Converting to UTC first makes a date in any zone write the same instant; milliseconds always
    // take three digits.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

std::optional<QDateTime> dateFromStoreText(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?$)"));
    // Seconds and fraction are optional: "2024-03-05 08:07" reads as 08:07:00.000 UTC.
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch()) {
        bool ok = false;
        const double seconds = text.trimmed().toDouble(&ok);
        // Text that is not a date is tried as a number of seconds: "86400" gives 1970-01-02 00:00
        // UTC.
        return ok ? dateFromStoreSeconds(seconds) : std::nullopt;
    }
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // The fraction is padded or cut to milliseconds: "5" becomes 500, "123456" becomes 123, and no
    // fraction becomes 0.
    const QString fraction = match.captured(7).leftJustified(3, u'0').left(3);
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(),
                     fraction.toInt());
    // QDate and QTime reject parts the digit pattern lets through, such as month 13 or hour 24.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time, QTimeZone::utc());
}

QString isoDateText(const QDateTime& date)
{
    // Milliseconds are dropped, not rounded.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("Z");
}

std::optional<QDateTime> dateFromIsoText(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:[.,](\d{1,9}))?(Z|[+-]\d{2}:?\d{2})?$)"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QString fraction = match.captured(7).leftJustified(3, u'0').left(3);
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(),
                     fraction.toInt());
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    const QString zone = match.captured(8);
    if (!zone.isEmpty() && zone != u"Z") {
        // "+05:30" and "+0530" both become "+0530"; hours sit at positions 1 and 2, minutes at 3
        // and 4, giving 19800 seconds, negated for a minus sign.
        const QString digits = QString(zone).remove(u':');
        const int hours = digits.mid(1, 2).toInt();
        const int minutes = digits.mid(3, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (digits.startsWith(u'-') ? -1 : 1);
    }
    // The parts are read in the given offset, then shifted: 10:00 at +02:00 gives 08:00 UTC.
    return QDateTime(day, time, QTimeZone(offsetSeconds)).toUTC();
}

QDateTime nowUtc()
{
    return QDateTime::currentDateTimeUtc();
}
