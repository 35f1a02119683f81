/*
 * Checks the FileKinds and TransferStatuses helpers against fixed expectations: extension lookup,
 * the shape of the extension table, the exact raw texts of each enum value, and the
 * comma-separated coding of kind lists. Extension lookup is expected to ignore letter case but
 * nothing else, so dots, spaces and compound suffixes fall to FileKind::other. Raw-value parsing,
 * by contrast, must match case exactly. Decoding a kind list keeps each known kind once, in
 * first-seen order, and reads the text "rawPhoto" as photo even though fromRawValue rejects it.
 */
#include "models/FileKind.h"

#include <gtest/gtest.h>

namespace {

struct ExtensionCase {
    const char* extension;
    FileKind kind;
};

// Found by gtest through argument-dependent lookup, so a failing row is named by its quoted
// extension; the quotes make the empty and trailing-space rows visible.
void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << '"' << c.extension << '"'; }

class KindFromExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(KindFromExtension, LooksUpTheLowerCasedExtension)
{
    // Mixed-case rows such as "Jpeg" and "CR3" must still hit their kind, so the lookup has to
    // lower-case its input before searching.
    EXPECT_EQ(FileKinds::fromExtension(QString::fromUtf8(GetParam().extension)), GetParam().kind);
}

// The last four rows pin that only case is normalised: a leading dot, a trailing space or a
// two-part suffix each give other, as does the empty string.
INSTANTIATE_TEST_SUITE_P(Table, KindFromExtension, ::testing::Values(
    ExtensionCase { "JPG", FileKind::photo },
    ExtensionCase { "Jpeg", FileKind::photo },
    ExtensionCase { "CR3", FileKind::photo },
    ExtensionCase { "3fr", FileKind::photo },
    ExtensionCase { "insp", FileKind::photo },
    ExtensionCase { "MTS", FileKind::video },
    ExtensionCase { "360", FileKind::video },
    ExtensionCase { "braw", FileKind::video },
    ExtensionCase { "WAV", FileKind::audio },
    ExtensionCase { "opus", FileKind::audio },
    ExtensionCase { "XMP", FileKind::sidecar },
    ExtensionCase { "on1", FileKind::sidecar },
    ExtensionCase { "xml", FileKind::sidecar },
    ExtensionCase { "txt", FileKind::other },
    ExtensionCase { "", FileKind::other },
    ExtensionCase { ".jpg", FileKind::other },
    ExtensionCase { "jpg ", FileKind::other },
    ExtensionCase { "tar.gz", FileKind::other }));

// The table must list exactly photo, video, audio and sidecar in that order; other has no entry
// and an empty ordered list.
TEST(FileKindTable, FourDisjointSetsOfTheDocumentedSizes)
{
    const auto& table = FileKinds::extensionsByKind();
    ASSERT_EQ(table.size(), 4);
    // The sizes are fixed, so adding one extension to a kind, say a 49th photo type, fails this
    // check until the count here changes too.
    const QList<std::pair<FileKind, qsizetype>> expected = {
        { FileKind::photo, 48 }, { FileKind::video, 19 }, { FileKind::audio, 13 }, { FileKind::sidecar, 19 } };
    // Shared across all four kinds, so an extension listed twice, in the same kind or in two
    // different kinds, trips the check at the next line.
    QSet<QString> seen;
    for (qsizetype i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].first, expected[i].first);
        EXPECT_EQ(table[i].second.size(), expected[i].second);
        EXPECT_EQ(FileKinds::orderedExtensions(table[i].first).size(), expected[i].second);
        for (const QString& extension : table[i].second) {
            // Entries must be stored lower-case; together with the upper-cased lookup below this
            // proves the lookup is case-insensitive for every listed extension.
            EXPECT_EQ(extension, extension.toLower());
            EXPECT_FALSE(seen.contains(extension)) << extension.toStdString();
            seen.insert(extension);
            EXPECT_EQ(FileKinds::fromExtension(extension.toUpper()), table[i].first);
        }
    }
    EXPECT_TRUE(FileKinds::orderedExtensions(FileKind::other).isEmpty());
    // Order inside a kind is significant: jpg must come first among photo extensions and on1 last
    // among sidecar ones.
    EXPECT_EQ(FileKinds::orderedExtensions(FileKind::photo).first(), QStringLiteral("jpg"));
    EXPECT_EQ(FileKinds::orderedExtensions(FileKind::sidecar).last(), QStringLiteral("on1"));
}

// allCases must follow the raw list order, and rawValue and fromRawValue must be exact inverses
// for every case.
TEST(FileKindRawValues, ExactCaseSensitiveTexts)
{
    const QStringList raw = { "photo", "video", "audio", "sidecar", "other" };
    ASSERT_EQ(FileKinds::allCases().size(), raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(FileKinds::rawValue(FileKinds::allCases()[i]), raw[i]);
        EXPECT_EQ(FileKinds::fromRawValue(raw[i]), FileKinds::allCases()[i]);
    }
    // Parsing is exact: a capitalised name, the text "rawPhoto" and a null string all yield
    // nullopt.
    EXPECT_FALSE(FileKinds::fromRawValue(QStringLiteral("Photo")).has_value());
    EXPECT_FALSE(FileKinds::fromRawValue(QStringLiteral("rawPhoto")).has_value());
    EXPECT_FALSE(FileKinds::fromRawValue(QString()).has_value());
    // Only the three media kinds; sidecar and other are left out.
    EXPECT_EQ(FileKinds::mediaKinds(), (QList<FileKind> { FileKind::photo, FileKind::video, FileKind::audio }));
}

TEST(TransferStatusRawValues, ExactCaseSensitiveTexts)
{
    // The camel-cased "skippedDuplicate" is part of the stored text, so the all-lower-case
    // spelling must be rejected.
    const QStringList raw = { "pending", "copying", "verifying", "completed", "skippedDuplicate", "failed" };
    ASSERT_EQ(TransferStatuses::allCases().size(), raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(TransferStatuses::rawValue(TransferStatuses::allCases()[i]), raw[i]);
        EXPECT_EQ(TransferStatuses::fromRawValue(raw[i]), TransferStatuses::allCases()[i]);
    }
    EXPECT_FALSE(TransferStatuses::fromRawValue(QStringLiteral("Completed")).has_value());
    EXPECT_FALSE(TransferStatuses::fromRawValue(QStringLiteral("skippedduplicate")).has_value());
}

struct KindListCase {
    const char* text;
    QList<FileKind> kinds;
};

void PrintTo(const KindListCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class KindListReading : public ::testing::TestWithParam<KindListCase> {};

TEST_P(KindListReading, KeepsKnownKindsOnceInOrder)
{
    EXPECT_EQ(FileKinds::decodeList(QString::fromUtf8(GetParam().text)), GetParam().kinds);
}

// Pieces are matched case-sensitively, so "Photo", "PHOTO" and " photo" are dropped, empty pieces
// vanish, and "rawPhoto" counts as photo; a repeat keeps only its first position, so
// "rawPhoto,photo,video" gives photo then video.
INSTANTIATE_TEST_SUITE_P(Table, KindListReading, ::testing::Values(
    KindListCase { "", {} },
    KindListCase { "photo,video,audio", { FileKind::photo, FileKind::video, FileKind::audio } },
    KindListCase { "rawPhoto,photo,video", { FileKind::photo, FileKind::video } },
    KindListCase { "video,,Photo,audio", { FileKind::video, FileKind::audio } },
    KindListCase { "sidecar,rawPhoto,photo", { FileKind::sidecar, FileKind::photo } },
    KindListCase { "PHOTO", {} },
    KindListCase { "video,video", { FileKind::video } },
    KindListCase { " photo,other", { FileKind::other } },
    KindListCase { ",,,", {} },
    KindListCase { "video,,rawPhoto", { FileKind::video, FileKind::photo } }));

TEST(KindListWriting, RawValuesJoinedWithoutSpaces)
{
    // An empty list writes a null string rather than an empty list marker.
    EXPECT_EQ(FileKinds::encodeList({}), QString());
    EXPECT_EQ(FileKinds::encodeList({ FileKind::sidecar, FileKind::photo }), QStringLiteral("sidecar,photo"));
    EXPECT_EQ(FileKinds::encodeList({ FileKind::video, FileKind::video }), QStringLiteral("video,video"));
    // Repeats are written as given and read back once.
    EXPECT_EQ(FileKinds::decodeList(FileKinds::encodeList({ FileKind::video, FileKind::video })), QList<FileKind> { FileKind::video });
    // Every kind survives a write and read in its allCases order.
    EXPECT_EQ(FileKinds::decodeList(FileKinds::encodeList(FileKinds::allCases())), FileKinds::allCases());
}

} // namespace
