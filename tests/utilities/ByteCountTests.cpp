/*
 * Checks formattedByteCount against a table of byte counts and their expected text, then checks
 * that the same text comes out under a German default locale.
 */
#include "utilities/ByteCount.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <limits>

namespace {

struct ByteCase {
    qint64 bytes;
    const char* expected;
};

void PrintTo(const ByteCase& c, std::ostream* os) { *os << c.bytes; }

class ByteCount : public ::testing::TestWithParam<ByteCase> {};

TEST_P(ByteCount, UsesEnglishFileStyle)
{
    EXPECT_EQ(formattedByteCount(GetParam().bytes).toStdString(), std::string(GetParam().expected));
}

// The table pins decimal units, so 1000 bytes make 1 kB. It rounds half up, with 1499 giving 1 kB
// and 1500 giving 2 kB. It also pins the wording "Zero kB" for nothing and 9.22 EB for the largest
// qint64.
INSTANTIATE_TEST_SUITE_P(Table, ByteCount, ::testing::Values(
    ByteCase { 0, "Zero kB" },
    ByteCase { 1, "1 byte" },
    ByteCase { 2, "2 bytes" },
    ByteCase { 999, "999 bytes" },
    ByteCase { 1000, "1 kB" },
    ByteCase { 1499, "1 kB" },
    ByteCase { 1500, "2 kB" },
    ByteCase { 12345, "12 kB" },
    ByteCase { 999499, "999 kB" },
    ByteCase { 1000000, "1 MB" },
    ByteCase { 1234567, "1.2 MB" },
    ByteCase { 10000000, "10 MB" },
    ByteCase { 1000000000, "1 GB" },
    ByteCase { 1234567890, "1.23 GB" },
    ByteCase { 1500000000000, "1.5 TB" },
    ByteCase { 2000000000000000, "2 PB" },
    ByteCase { std::numeric_limits<qint64>::max(), "9.22 EB" }));

TEST(ByteCountLocale, DoesNotFollowTheUsersLocale)
{
    // The old default locale is restored after an EXPECT, which does not end the test on failure,
    // so later tests in the process still see it.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formattedByteCount(1234567890), QStringLiteral("1.23 GB"));
    QLocale::setDefault(previous);
}

} // namespace
