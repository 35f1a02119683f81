/*
 * Pins how FileRecord builds duplicate-detection keys and how records compare. makeDedupKey joins
 * four parts with bars: the lower-cased file name, the byte size, the capture time in whole
 * seconds since 1970 or "no-date", and the trimmed, lower-cased model or "no-model".
 * fileAndSizeKey is the first two of those parts alone, and equality is expected to count every
 * field.
 */
#include "models/FileRecord.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

struct DedupCase {
    const char* name;
    const char* fileName;
    qint64 size;
    std::optional<qint64> captureMsecs;
    std::optional<const char*> model;
    const char* key;
};

void PrintTo(const DedupCase& c, std::ostream* os) { *os << c.name; }

class DedupKey : public ::testing::TestWithParam<DedupCase> {};

TEST_P(DedupKey, FourPartsJoinedByBars)
{
    const DedupCase& c = GetParam();
    std::optional<QDateTime> date;
    // The capture time is built in UTC from milliseconds so the expected seconds do not depend on
    // the local zone.
    if (c.captureMsecs)
        date = QDateTime::fromMSecsSinceEpoch(*c.captureMsecs, QTimeZone::utc());
    std::optional<QString> model;
    if (c.model)
        model = QString::fromUtf8(*c.model);
    EXPECT_EQ(FileRecord::makeDedupKey(QString::fromUtf8(c.fileName), c.size, date, model).toStdString(), std::string(c.key));
}

// Seconds drop the milliseconds toward zero: 1000750 gives 1000, -500 gives 0 and -1500 gives -1.
// A blank or empty model gives an empty last part, not "no-model"; a no-break space and a newline
// are trimmed but a leading tab stays, and a bar in the file name is not escaped.
INSTANTIATE_TEST_SUITE_P(Table, DedupKey, ::testing::Values(
    DedupCase { "full", "IMG_4021.CR3", 2048, 1000750, " Canon EOS R5 ", "img_4021.cr3|2048|1000|canon eos r5" },
    DedupCase { "nothing", "IMG_4021.CR3", 2048, std::nullopt, std::nullopt, "img_4021.cr3|2048|no-date|no-model" },
    DedupCase { "halfSecondBefore1970", "a.jpg", 1, -500, "X", "a.jpg|1|0|x" },
    DedupCase { "oneAndAHalfBefore1970", "a.jpg", 1, -1500, "X", "a.jpg|1|-1|x" },
    DedupCase { "blankModel", "a.jpg", 1, 0, "   ", "a.jpg|1|0|" },
    DedupCase { "emptyModel", "a.jpg", 1, 0, "", "a.jpg|1|0|" },
    DedupCase { "modelLineBreaks", "a.jpg", 1, 0, "\u00A0ILCE-7M4\n", "a.jpg|1|0|ilce-7m4" },
    DedupCase { "modelTabStays", "a.jpg", 1, 0, "\tILCE-7M4", "a.jpg|1|0|\tilce-7m4" },
    DedupCase { "negativeSize", "a.jpg", -5, std::nullopt, std::nullopt, "a.jpg|-5|no-date|no-model" },
    DedupCase { "barInName", "a|b.JPG", 10, std::nullopt, std::nullopt, "a|b.jpg|10|no-date|no-model" },
    DedupCase { "unicodeName", "\u00C9T\u00C9.MOV", 3, std::nullopt, "\u00C9OS", "\u00E9t\u00E9.mov|3|no-date|\u00E9os" },
    DedupCase { "largeSize", "clip.mxf", 123456789012, 1700000000999, "FX6", "clip.mxf|123456789012|1700000000|fx6" }));

TEST(FileAndSizeKey, LowerCasedNameBarSize)
{
    // The name is lower-cased and the size appended after one bar, with zero written as 0.
    EXPECT_EQ(fileAndSizeKey(QStringLiteral("IMG_0001.JPG"), 4096), QStringLiteral("img_0001.jpg|4096"));
    EXPECT_EQ(fileAndSizeKey(QStringLiteral("a"), 0), QStringLiteral("a|0"));
}

TEST(FileRecordEquality, EveryFieldCounts)
{
    FileRecord a;
    a.id = QStringLiteral("8B0F3A52-0C5E-4C8B-9A57-1C1B2C3D4E5F");
    a.projectId = QStringLiteral("P");
    a.fileName = QStringLiteral("IMG_0001.JPG");
    a.createdAt = QDateTime::fromMSecsSinceEpoch(1000, QTimeZone::utc());
    FileRecord b = a;
    EXPECT_EQ(a, b);
    // createdAt is compared to the millisecond, so a one-millisecond shift breaks equality.
    b.createdAt = QDateTime::fromMSecsSinceEpoch(1001, QTimeZone::utc());
    EXPECT_NE(a, b);
    b = a;
    b.errorMessage = QString();
    EXPECT_NE(a, b); // an empty message is not an absent one
}

} // namespace
