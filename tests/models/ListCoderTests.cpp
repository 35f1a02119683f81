/*
 * Exercises the coders that store list-valued fields as single strings: StringListCoder for JSON
 * string arrays, CommaList for extension columns, DeviceRefCoder for device records and
 * TokenSubstitutionCoder for correction rules. The JSON coders are expected to write compact
 * arrays with slashes escaped and object keys in alphabetical order, and to write an empty list as
 * a null string. On reading, any part that fails to parse or has the wrong type rejects the whole
 * input and gives the empty list. Round trips must give back an equal list.
 */
#include "models/Device.h"
#include "models/Project.h"
#include "models/TokenSubstitution.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// ---- StringListCoder ----

TEST(StringListCoder, EncodesCompactArraysWithEscapedSlashes)
{
    // An empty list writes a null string, yet a list holding one empty string writes a one-element
    // array.
    EXPECT_EQ(StringListCoder::encode({}), QString());
    // Each forward slash is written escaped as a backslash and slash, which readers decode back.
    EXPECT_EQ(StringListCoder::encode({ QStringLiteral("/Volumes/Backup"), QStringLiteral("/home/anna/Archivio") }),
              QStringLiteral(R"(["\/Volumes\/Backup","\/home\/anna\/Archivio"])"));
    EXPECT_EQ(StringListCoder::encode({ QString() }), QStringLiteral(R"([""])"));
}

// Rows cover quotes, backslashes, control characters, characters outside the basic plane, a null
// entry, and entries containing commas repeated, all of which must read back unchanged.
class StringListRoundTrip : public ::testing::TestWithParam<QStringList> {};

TEST_P(StringListRoundTrip, ReadsBackTheSameList)
{
    EXPECT_EQ(StringListCoder::decode(StringListCoder::encode(GetParam())), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, StringListRoundTrip, ::testing::Values(
    QStringList { QStringLiteral("/Volumes/Backup") },
    QStringList { QStringLiteral("/media/anna/T7 Shield/Foto"), QStringLiteral("/home/anna/Archivio") },
    QStringList { QStringLiteral("say \"hi\""), QStringLiteral("back\\slash"), QStringLiteral("tab\tline\nend") },
    QStringList { QString::fromUtf8("Caf\u00E9 \U0001F4F7"), QString::fromUtf8("\u65E5\u672C") },
    QStringList { QString(), QStringLiteral("a,b"), QStringLiteral("a,b") }));

struct DecodeCase {
    const char* text;
    QStringList list;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.text; }

class StringListDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(StringListDecoding, AcceptsAnyArrayOfStringsOnly)
{
    EXPECT_EQ(StringListCoder::decode(QString::fromUtf8(GetParam().text)), GetParam().list);
}

// Whitespace around the array and its tokens is accepted and escapes are decoded; text after the
// array, a lone surrogate escape, any non-string element and any non-array top level all give the
// empty list.
INSTANTIATE_TEST_SUITE_P(Table, StringListDecoding, ::testing::Values(
    DecodeCase { "", {} },
    DecodeCase { "[]", {} },
    DecodeCase { R"(["/Volumes/Backup"])", { "/Volumes/Backup" } },
    DecodeCase { " [ \"\\/a\" ,\n \"b\" ] ", { "/a", "b" } },
    DecodeCase { R"(["\u00e9"])", { QString::fromUtf8("\u00E9") } },
    // Rejections give the empty list, never a part of it.
    DecodeCase { "not json", {} },
    DecodeCase { "/Volumes/Backup", {} },
    DecodeCase { R"({"a":"b"})", {} },
    DecodeCase { R"(["a",1])", {} },
    DecodeCase { R"(["a",null])", {} },
    DecodeCase { R"([["a"]])", {} },
    DecodeCase { R"("a")", {} },
    DecodeCase { "null", {} },
    DecodeCase { R"(["a")", {} },
    DecodeCase { R"(["a"] x)", {} },
    DecodeCase { R"(["\ud800"])", {} }));

// ---- CommaList (extension columns) ----

struct CommaCase {
    const char* text;
    QStringList list;
};

void PrintTo(const CommaCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class CommaListReading : public ::testing::TestWithParam<CommaCase> {};

TEST_P(CommaListReading, DropsEmptyPiecesOnly)
{
    EXPECT_EQ(CommaList::decode(QString::fromUtf8(GetParam().text)), GetParam().list);
}

// Splitting is on bare commas and only empty pieces are dropped; spaces, case and repeats survive
// as written.
INSTANTIATE_TEST_SUITE_P(Table, CommaListReading, ::testing::Values(
    CommaCase { "", {} },
    CommaCase { "cr3,,arw", { "cr3", "arw" } },
    CommaCase { ",jpg,", { "jpg" } },
    CommaCase { " JPG ,jpg,jpg", { " JPG ", "jpg", "jpg" } }));

TEST(CommaList, WritesEntriesJoinedAndSplitsEntriesHoldingCommas)
{
    EXPECT_EQ(CommaList::encode({}), QString());
    EXPECT_EQ(CommaList::encode({ "cr3", "arw" }), QStringLiteral("cr3,arw"));
    // Entries are joined without escaping, so an entry holding a comma reads back as two entries.
    EXPECT_EQ(CommaList::decode(CommaList::encode({ "a,b" })), (QStringList { "a", "b" }));
}

// ---- DeviceRefCoder ----

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    // Builds a UTC date-time so encoded seconds do not vary with the machine's zone.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

TEST(DeviceRefCoder, EncodesCompactObjectsWithSecondsSince2001)
{
    EXPECT_EQ(DeviceRefCoder::encode({}), QString());
    const QList<DeviceRef> list = {
        DeviceRef { QStringLiteral("3F2A9C40-1B2C-4E51-9E0B-7C1D2B4A8F10"), QStringLiteral("EOS/DIGITAL"), 63999836160, utc(2024, 1, 1) },
        DeviceRef { std::nullopt, QStringLiteral("NO NAME"), std::nullopt, utc(2001, 1, 1, 0, 0, 1, 500) },
    };
    // addedAt is written as seconds since 2001-01-01 UTC: 23 years with 5 leap days is 8400 days,
    // 725760000 seconds for 2024-01-01, and one and a half seconds after the epoch is 1.5. Absent
    // optional fields are left out rather than written as null.
    EXPECT_EQ(DeviceRefCoder::encode(list),
              QStringLiteral(R"([{"addedAt":725760000,"capacity":63999836160,"volumeName":"EOS\/DIGITAL",)"
                             R"("volumeUUID":"3F2A9C40-1B2C-4E51-9E0B-7C1D2B4A8F10"},{"addedAt":1.5,"volumeName":"NO NAME"}])"));
}

TEST(DeviceRefCoder, RoundTripKeepsEveryFieldToTheMillisecond)
{
    const QList<DeviceRef> list = {
        DeviceRef { QStringLiteral("A"), QStringLiteral("EOS_DIGITAL"), 1, utc(2024, 3, 5, 9, 7, 3, 123) },
        DeviceRef { QString(), QString::fromUtf8("Sch\u00E9da \"1\""), 0, utc(1999, 12, 31, 23, 59, 59, 999) },
        DeviceRef { std::nullopt, QStringLiteral("X"), std::nullopt, utc(2001, 1, 1) },
    };
    EXPECT_EQ(DeviceRefCoder::decode(DeviceRefCoder::encode(list)), list);
}

struct DeviceDecodeCase {
    const char* name;
    const char* text;
    qsizetype count;
};

void PrintTo(const DeviceDecodeCase& c, std::ostream* os) { *os << c.name; }

class DeviceRefDecoding : public ::testing::TestWithParam<DeviceDecodeCase> {};

TEST_P(DeviceRefDecoding, OneBadEntryDropsTheWholeList)
{
    EXPECT_EQ(DeviceRefCoder::decode(QString::fromUtf8(GetParam().text)).size(), GetParam().count);
}

// Unknown keys are ignored and null optionals read as absent; volumeName must be a string and
// addedAt a number, capacity must be a whole number within qint64, and a date too far out for a
// clock fails. One bad element rejects the whole list.
INSTANTIATE_TEST_SUITE_P(Table, DeviceRefDecoding, ::testing::Values(
    DeviceDecodeCase { "empty", "", 0 },
    DeviceDecodeCase { "emptyArray", "[]", 0 },
    DeviceDecodeCase { "minimal", R"([{"volumeName":"A","addedAt":0}])", 1 },
    DeviceDecodeCase { "extraKeysAndSpaces", R"( [ {"addedAt": 1.25, "volumeName": "A", "colour": "red"} ] )", 1 },
    DeviceDecodeCase { "nullOptionals", R"([{"volumeName":"A","addedAt":0,"volumeUUID":null,"capacity":null}])", 1 },
    DeviceDecodeCase { "notJson", "EOS_DIGITAL", 0 },
    DeviceDecodeCase { "object", R"({"volumeName":"A","addedAt":0})", 0 },
    DeviceDecodeCase { "missingAddedAt", R"([{"volumeName":"A","addedAt":0},{"volumeName":"B"}])", 0 },
    DeviceDecodeCase { "missingName", R"([{"addedAt":0}])", 0 },
    DeviceDecodeCase { "addedAtText", R"([{"volumeName":"A","addedAt":"2024-01-01"}])", 0 },
    DeviceDecodeCase { "nameNumber", R"([{"volumeName":5,"addedAt":0}])", 0 },
    DeviceDecodeCase { "uuidNumber", R"([{"volumeName":"A","addedAt":0,"volumeUUID":7}])", 0 },
    DeviceDecodeCase { "capacityFraction", R"([{"volumeName":"A","addedAt":0,"capacity":1.5}])", 0 },
    DeviceDecodeCase { "capacityText", R"([{"volumeName":"A","addedAt":0,"capacity":"64 GB"}])", 0 },
    DeviceDecodeCase { "capacityTooLarge", R"([{"volumeName":"A","addedAt":0,"capacity":18446744073709551615}])", 0 },
    DeviceDecodeCase { "addedAtBeyondAnyClock", R"([{"volumeName":"A","addedAt":1e300}])", 0 },
    DeviceDecodeCase { "elementNotObject", R"([{"volumeName":"A","addedAt":0},"B"])", 0 }));

TEST(DeviceRefCoder, ReadsLargestCapacityAndFractionalDates)
{
    const QList<DeviceRef> list = DeviceRefCoder::decode(
        QStringLiteral(R"([{"volumeName":"A","addedAt":-0.25,"capacity":9223372036854775807,"volumeUUID":"U"}])"));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].capacity, std::numeric_limits<qint64>::max());
    EXPECT_EQ(list[0].addedAt, utc(2000, 12, 31, 23, 59, 59, 750));
    EXPECT_EQ(list[0].volumeUUID, QStringLiteral("U"));
}

// ---- TokenSubstitutionCoder ----

const QUuid kId1 = QUuid::fromString(QStringLiteral("8b0f3a52-0c5e-4c8b-9a57-1c1b2c3d4e5f"));
const QUuid kId2 = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001"));

TEST(TokenSubstitutionCoder, EncodesFourStringKeysWithUpperCaseIds)
{
    EXPECT_EQ(TokenSubstitutionCoder::encode({}), QString());
    const QList<TokenSubstitution> list = { TokenSubstitution { kId1, QStringLiteral("{CAMERA_MODEL}"), QStringLiteral("ILCE-7M4"), QStringLiteral("A7 IV/B") } };
    // Ids are written upper-case without braces, keys sort as find, id, replacement, token, and
    // the slash in the replacement is escaped.
    EXPECT_EQ(TokenSubstitutionCoder::encode(list),
              QStringLiteral(R"([{"find":"ILCE-7M4","id":"8B0F3A52-0C5E-4C8B-9A57-1C1B2C3D4E5F","replacement":"A7 IV\/B","token":"{CAMERA_MODEL}"}])"));
}

TEST(TokenSubstitutionCoder, RoundTripKeepsOrderAndEmptyTexts)
{
    const QList<TokenSubstitution> list = {
        TokenSubstitution { kId1, QStringLiteral("{LENS}"), QStringLiteral("  FE 24-70 "), QString() },
        TokenSubstitution { kId2, QStringLiteral("{CAMERA_MAKE}"), QString(), QString::fromUtf8(" Nikon \u00E9 ") },
    };
    // Leading and trailing spaces and empty find or replacement texts are kept verbatim, as is
    // list order.
    EXPECT_EQ(TokenSubstitutionCoder::decode(TokenSubstitutionCoder::encode(list)), list);
}

TEST(TokenSubstitutionCoder, LowerCaseIdsReadAndAreWrittenBackInUpperCase)
{
    const QList<TokenSubstitution> list = TokenSubstitutionCoder::decode(QStringLiteral(
        R"([{"token":"{LENS}","replacement":"","find":"x","id":"8b0f3a52-0c5e-4c8b-9a57-1c1b2c3d4e5f","note":"ignored"}])"));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].id, kId1);
    EXPECT_TRUE(TokenSubstitutionCoder::encode(list).contains(QStringLiteral("\"id\":\"8B0F3A52-0C5E-4C8B-9A57-1C1B2C3D4E5F\"")));
}

class TokenSubstitutionRejection : public ::testing::TestWithParam<const char*> {};

TEST_P(TokenSubstitutionRejection, GivesTheEmptyList)
{
    EXPECT_TRUE(TokenSubstitutionCoder::decode(QString::fromUtf8(GetParam())).isEmpty());
}

// The id must be the bare hyphenated 36-character form, so braces, a trailing newline, missing
// hyphens or arbitrary text reject; so do a missing or wrongly typed field, a top-level object and
// array elements that are not objects.
INSTANTIATE_TEST_SUITE_P(Table, TokenSubstitutionRejection, ::testing::Values(
    "",
    "not json",
    "[{]",
    R"({"id":"8b0f3a52-0c5e-4c8b-9a57-1c1b2c3d4e5f","token":"{LENS}","find":"a","replacement":"b"})",
    // The second rule lacks "replacement".
    R"([{"id":"8b0f3a52-0c5e-4c8b-9a57-1c1b2c3d4e5f","token":"{LENS}","find":"a","replacement":"b"},)"
    R"({"id":"00000000-0000-4000-8000-000000000001","token":"{LENS}","find":"a"}])",
    R"([{"id":"not-a-uuid","token":"{LENS}","find":"a","replacement":"b"}])",
    R"([{"id":"{8b0f3a52-0c5e-4c8b-9a57-1c1b2c3d4e5f}","token":"{LENS}","find":"a","replacement":"b"}])",
    R"([{"id":"8b0f3a52-0c5e-4c8b-9a57-1c1b2c3d4e5f\n","token":"{LENS}","find":"a","replacement":"b"}])",
    R"([{"id":"8b0f3a520c5e4c8b9a571c1b2c3d4e5f","token":"{LENS}","find":"a","replacement":"b"}])",
    R"([{"id":"8b0f3a52-0c5e-4c8b-9a57-1c1b2c3d4e5f","token":"{LENS}","find":1,"replacement":"b"}])",
    R"([{"id":"8b0f3a52-0c5e-4c8b-9a57-1c1b2c3d4e5f","token":null,"find":"a","replacement":"b"}])",
    R"([["8b0f3a52-0c5e-4c8b-9a57-1c1b2c3d4e5f","{LENS}","a","b"]])"));

} // namespace
