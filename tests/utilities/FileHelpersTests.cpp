/*
 * Tests the path and file-name helpers: reading a file's size, building and parsing counter names,
 * putting a suffix before the last extension, and splitting a path into its extension and last
 * component. Each table case prints only its path and suffix, so a failure names the case.
 */
#include "utilities/FileHelpers.h"

#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(FileSizeBytes, SizeOfAFileAndZeroWhenUnknown)
{
    TempDir dir;
    const QString file = dir.write("clip.mov", QByteArray(2048, 'x'));
    const QString empty = dir.write("empty.jpg", QByteArray());
    const QString folder = dir.mkdir("DCIM");
    EXPECT_EQ(fileSizeBytes(file), 2048);
    // Zero comes back for an empty file, a folder, a missing path and an empty string alike, so
    // zero cannot tell these apart.
    EXPECT_EQ(fileSizeBytes(empty), 0);
    EXPECT_EQ(fileSizeBytes(folder), 0);
    EXPECT_EQ(fileSizeBytes(dir.filePath("missing.jpg")), 0);
    EXPECT_EQ(fileSizeBytes(QString()), 0);
}

// A counter name gives back the name it was made of, whatever name that was; anything else is
// no counter name.
TEST(CounterNameParts, AreTheNameACounterNameWasMadeOfAndItsCounter)
{
    // A-1.JPG already looks like a counter name, yet it must come back whole, so parsing may not
    // strip a counter the family already carried.
    for (const char* name : { "IMG_0001.JPG", "IMG-2024.CR3", "README", "archive.tar.gz", ".hidden", "A-1.JPG" }) {
        const QString family = QString::fromUtf8(name);
        for (const quint64 counter : { 1ULL, 7ULL, 12345ULL }) {
            const auto parts = counterNameParts(counterName(family, counter));
            ASSERT_TRUE(parts) << name << " " << counter;
            EXPECT_EQ(parts->first, family);
            EXPECT_EQ(parts->second, counter);
        }
    }
    // These are refused: a name with no counter, a dash with no digits, nothing before the dash,
    // digits followed by a letter, and a 20-digit counter larger than a quint64 can hold.
    for (const char* name : { "IMG_0001.JPG", "IMG_0001-.JPG", "-1.JPG", "IMG_0001-1a.JPG", "IMG_0001-99999999999999999999.JPG" })
        EXPECT_FALSE(counterNameParts(QString::fromUtf8(name))) << name;
}

struct SuffixCase {
    const char* path;
    const char* suffix;
    const char* expected;
};

void PrintTo(const SuffixCase& c, std::ostream* os) { *os << c.path << " + " << c.suffix; }

class AppendingNameSuffix : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(AppendingNameSuffix, PutsTheSuffixBeforeTheLastExtension)
{
    const SuffixCase& c = GetParam();
    EXPECT_EQ(appendingNameSuffix(QString::fromUtf8(c.path), QString::fromUtf8(c.suffix)).toStdString(), std::string(c.expected));
}

// Only the last extension moves behind the suffix, so clip.tar.gz gives clip.tar-2.gz. A name
// starting with a dot and a dot in a folder name both count as no extension.
INSTANTIATE_TEST_SUITE_P(Table, AppendingNameSuffix, ::testing::Values(
    SuffixCase { "/a/IMG_0001.CR3", "-1", "/a/IMG_0001-1.CR3" },
    SuffixCase { "/a/README", "-1", "/a/README-1" },
    SuffixCase { "/a/clip.tar.gz", "-2", "/a/clip.tar-2.gz" },
    SuffixCase { "/a/.hidden", "-1", "/a/.hidden-1" },
    SuffixCase { "/a/b.c/file", "-1", "/a/b.c/file-1" },
    SuffixCase { "/a/IMG 1.JPG", " copy", "/a/IMG 1 copy.JPG" },
    SuffixCase { "name.jpg", "-3", "name-3.jpg" }));

struct ExtensionCase {
    const char* path;
    const char* extension;
    const char* last;
};

void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.path; }

class PathParts : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(PathParts, ExtensionAndLastComponent)
{
    const ExtensionCase& c = GetParam();
    EXPECT_EQ(pathExtension(QString::fromUtf8(c.path)).toStdString(), std::string(c.extension));
    EXPECT_EQ(lastPathComponent(QString::fromUtf8(c.path)).toStdString(), std::string(c.last));
}

// The extension comes without its dot, and a trailing slash still yields the folder's name as the
// last component.
INSTANTIATE_TEST_SUITE_P(Table, PathParts, ::testing::Values(
    ExtensionCase { "/card/DCIM/IMG_0001.CR3", "CR3", "IMG_0001.CR3" },
    ExtensionCase { "/card/clip.tar.gz", "gz", "clip.tar.gz" },
    ExtensionCase { "/card/.hidden", "", ".hidden" },
    ExtensionCase { "/card/README", "", "README" },
    ExtensionCase { "/card.d/README", "", "README" },
    ExtensionCase { "/media/EOS_DIGITAL/", "", "EOS_DIGITAL" },
    ExtensionCase { "plain.mov", "mov", "plain.mov" }));

} // namespace
