#include "utilities/DateParts.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// CTest runs every test with TZ=Europe/Rome; pin it here too so a direct run gives the same parts.
class DatePartsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::setenv("TZ", "Europe/Rome", 1);
        ::tzset();
    }
};

struct PartsCase {
    qint64 msecsSince1970;
    const char* year;
    const char* yearShort;
    const char* month;
    const char* day;
    const char* hour;
    const char* minute;
};

void PrintTo(const PartsCase& c, std::ostream* os) { *os << c.msecsSince1970 << " ms"; }

class DatePartsTable : public DatePartsTest, public ::testing::WithParamInterface<PartsCase> {};

TEST_P(DatePartsTable, ZeroPaddedLocalParts)
{
    const PartsCase& c = GetParam();
    const DateParts parts = pathComponentsCalendar(QDateTime::fromMSecsSinceEpoch(c.msecsSince1970, QTimeZone::utc()));
    EXPECT_EQ(parts.year.toStdString(), c.year);
    EXPECT_EQ(parts.yearShort.toStdString(), c.yearShort);
    EXPECT_EQ(parts.month.toStdString(), c.month);
    EXPECT_EQ(parts.day.toStdString(), c.day);
    EXPECT_EQ(parts.hour.toStdString(), c.hour);
    EXPECT_EQ(parts.minute.toStdString(), c.minute);
}

qint64 utcMsecs(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc()).toMSecsSinceEpoch();
}

INSTANTIATE_TEST_SUITE_P(Rome, DatePartsTable, ::testing::Values(
    // 5 March 2024 09:07 in Rome (winter time, UTC+1).
    PartsCase { utcMsecs(2024, 3, 5, 8, 7), "2024", "24", "03", "05", "09", "07" },
    // Summer time, UTC+2; the local day changes before the UTC one.
    PartsCase { utcMsecs(2024, 7, 31, 22, 30), "2024", "24", "08", "01", "00", "30" },
    PartsCase { utcMsecs(2005, 1, 1, 12, 0), "2005", "05", "01", "01", "13", "00" },
    // New Year's Eve in UTC is already the new year in Rome.
    PartsCase { utcMsecs(1999, 12, 31, 23, 15), "2000", "00", "01", "01", "00", "15" },
    // Half a second before 1970 is still 00:59 of the last day of 1969 in Rome.
    PartsCase { -500, "1970", "70", "01", "01", "00", "59" }));

TEST_F(DatePartsTest, EarlyYearsArePaddedToFourDigits)
{
    // Before standard time Rome kept its local mean time, so only the date parts are pinned.
    const DateParts parts = pathComponentsCalendar(QDateTime::fromMSecsSinceEpoch(utcMsecs(987, 6, 15, 12, 0), QTimeZone::utc()));
    EXPECT_EQ(parts.year, QStringLiteral("0987"));
    EXPECT_EQ(parts.yearShort, QStringLiteral("87"));
    EXPECT_EQ(parts.month, QStringLiteral("06"));
    EXPECT_EQ(parts.day, QStringLiteral("15"));
}

TEST_F(DatePartsTest, PartsBeforeTheEpochFloorToTheSecond)
{
    // 1969-12-31 22:59:59.5 UTC is 23:59:59.5 in Rome: still 1969.
    const DateParts parts = pathComponentsCalendar(QDateTime::fromMSecsSinceEpoch(-3600 * 1000 - 500, QTimeZone::utc()));
    EXPECT_EQ(parts.year, QStringLiteral("1969"));
    EXPECT_EQ(parts.day, QStringLiteral("31"));
    EXPECT_EQ(parts.hour, QStringLiteral("23"));
    EXPECT_EQ(parts.minute, QStringLiteral("59"));
}

} // namespace
