/*
 * Tests the date text conversions used by the store and for ISO text. storeDateText writes UTC
 * with milliseconds, and dateFromStoreText reads that form back along with looser forms and plain
 * second counts. Both refuse anything outside years 1 to 9999, and isStorableDate and
 * dateFromStoreSeconds keep to the same range. isoDateText writes whole UTC seconds, which
 * dateFromIsoText reads with or without a zone.
 */
#include "utilities/DateText.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Builds each instant in UTC, so no expected value depends on the machine's time zone.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

TEST(StoreDateText, WritesUtcWithMilliseconds)
{
    EXPECT_EQ(storeDateText(utc(2024, 3, 5, 8, 7, 3, 45)), QStringLiteral("2024-03-05 08:07:03.045"));
    // A local time is written as the same instant in UTC.
    const QDateTime rome(QDate(2024, 7, 1), QTime(12, 0), QTimeZone(7200));
    // An offset of 7200 seconds is UTC+2, so 12:00 local is written as 10:00.
    EXPECT_EQ(storeDateText(rome), QStringLiteral("2024-07-01 10:00:00.000"));
}

TEST(StoreDateText, ReadsBackTheSameInstant)
{
    const QDateTime date = utc(1999, 12, 31, 23, 59, 59, 999);
    // The last millisecond of 1999 checks that milliseconds survive writing and reading back.
    EXPECT_EQ(dateFromStoreText(storeDateText(date)), date);
}

// A missing msecs marks text that must be refused.
struct ReadCase {
    const char* text;
    std::optional<qint64> msecs;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class StoreDateReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(StoreDateReading, AcceptsStoreFormsAndRefusesTheRest)
{
    const ReadCase& c = GetParam();
    const std::optional<QDateTime> date = dateFromStoreText(QString::fromUtf8(c.text));
    if (!c.msecs) {
        EXPECT_FALSE(date.has_value());
        return;
    }
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(date->toMSecsSinceEpoch(), *c.msecs);
}

// A space or a T may separate date and time, and seconds may be left out. One fraction digit
// counts as tenths, so .1 is 100 ms, and six digits keep the first three. A plain number is
// seconds since 1970, so 1000.5 becomes 1000500 ms.
INSTANTIATE_TEST_SUITE_P(Table, StoreDateReading, ::testing::Values(
    ReadCase { "2024-03-05 08:07:03.045", utc(2024, 3, 5, 8, 7, 3, 45).toMSecsSinceEpoch() },
    ReadCase { "2024-03-05 08:07:03", utc(2024, 3, 5, 8, 7, 3).toMSecsSinceEpoch() },
    ReadCase { "2024-03-05T08:07", utc(2024, 3, 5, 8, 7, 0).toMSecsSinceEpoch() },
    ReadCase { "2024-03-05 08:07:03.1", utc(2024, 3, 5, 8, 7, 3, 100).toMSecsSinceEpoch() },
    ReadCase { "2024-03-05 08:07:03.123456", utc(2024, 3, 5, 8, 7, 3, 123).toMSecsSinceEpoch() },
    ReadCase { "1000.5", 1000500 },
    ReadCase { "2024-02-30 00:00:00", std::nullopt },
    ReadCase { "2024-03-05 25:00:00", std::nullopt },
    ReadCase { "yesterday", std::nullopt },
    ReadCase { "", std::nullopt },
    // Numbers no date can hold are refused instead of overflowing.
    ReadCase { "1e300", std::nullopt },
    ReadCase { "-1e300", std::nullopt },
    ReadCase { "inf", std::nullopt },
    ReadCase { "nan", std::nullopt },
    // Only numbers that name a year from 1 to 9999: anything else could not be written back.
    ReadCase { "-62135596800", QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch() },
    ReadCase { "-62135596800.001", std::nullopt },
    ReadCase { "-100000000000", std::nullopt },
    ReadCase { "253402300799.999", QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc()).toMSecsSinceEpoch() },
    ReadCase { "253402300799.9996", std::nullopt },
    ReadCase { "253402300800", std::nullopt }));

TEST(StoreDates, StorableRangeIsYearsOneTo9999)
{
    EXPECT_TRUE(isStorableDate(utc(2024, 3, 5, 8, 7, 3)));
    EXPECT_TRUE(isStorableDate(QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc())));
    EXPECT_TRUE(isStorableDate(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc())));
    // An invalid QDateTime, such as a default-constructed one, is not storable.
    EXPECT_FALSE(isStorableDate(QDateTime()));
    EXPECT_FALSE(isStorableDate(QDateTime(QDate(10000, 1, 1), QTime(0, 0), QTimeZone::utc())));
    EXPECT_FALSE(isStorableDate(QDateTime(QDate(-1, 12, 31), QTime(23, 59), QTimeZone::utc())));
    // Year 1 in Tokyo is still year 0 in UTC.
    EXPECT_FALSE(isStorableDate(QDateTime(QDate(1, 1, 1), QTime(5, 0), QTimeZone(9 * 3600))));

    // dateFromStoreSeconds takes integer and floating seconds alike, and gives no date for values
    // past the storable range, for infinity or for NaN.
    EXPECT_EQ(dateFromStoreSeconds(qint64(1700000000)), QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc()));
    EXPECT_FALSE(dateFromStoreSeconds(std::numeric_limits<qint64>::max()).has_value());
    EXPECT_FALSE(dateFromStoreSeconds(std::numeric_limits<qint64>::min()).has_value());
    EXPECT_FALSE(dateFromStoreSeconds(1e19).has_value());
    EXPECT_FALSE(dateFromStoreSeconds(std::numeric_limits<double>::infinity()).has_value());
    EXPECT_FALSE(dateFromStoreSeconds(std::numeric_limits<double>::quiet_NaN()).has_value());
}

TEST(IsoDateText, WritesWholeSecondsInUtc)
{
    // The 999 ms are dropped, not rounded up to the next second.
    EXPECT_EQ(isoDateText(utc(2024, 3, 5, 8, 7, 0, 999)), QStringLiteral("2024-03-05T08:07:00Z"));
    EXPECT_EQ(isoDateText(QDateTime(QDate(2024, 3, 5), QTime(9, 7), QTimeZone(3600))), QStringLiteral("2024-03-05T08:07:00Z"));
}

TEST(IsoDateText, ReadsZonesAndFractions)
{
    const QDateTime expected = utc(2024, 3, 5, 8, 7, 0);
    EXPECT_EQ(dateFromIsoText(QStringLiteral("2024-03-05T08:07:00Z")), expected);
    EXPECT_EQ(dateFromIsoText(QStringLiteral("2024-03-05T09:07:00+01:00")), expected);
    // An offset of -03:30 moves 04:37 forward to 08:07 UTC.
    EXPECT_EQ(dateFromIsoText(QStringLiteral("2024-03-05T04:37:00-0330")), expected);
    // Text with no zone is read as UTC.
    EXPECT_EQ(dateFromIsoText(QStringLiteral("2024-03-05T08:07:00")), expected);
    EXPECT_EQ(dateFromIsoText(QStringLiteral("2024-03-05T08:07:00.250Z")), utc(2024, 3, 5, 8, 7, 0, 250));
    // An offset beyond 24 hours and a date without a time are both refused.
    EXPECT_FALSE(dateFromIsoText(QStringLiteral("2024-03-05T08:07:00+25:00")).has_value());
    EXPECT_FALSE(dateFromIsoText(QStringLiteral("2024-03-05")).has_value());
    EXPECT_FALSE(dateFromIsoText(QStringLiteral("not a date")).has_value());
}

} // namespace
