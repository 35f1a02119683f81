// Photos larger than the part of the file the extractor reads first: their metadata must be the
// same as if the whole file had been read.

#include "MediaFixtures.h"
#include "services/planning/MetadataExtractor.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include <gtest/gtest.h>

using MediaFixtures::localMoment;

namespace {

constexpr qint64 fallbackSeconds = 1600000000;

// Comment segments of the largest size, placed before the Exif so that it starts beyond them.
QByteArray commentSegments(int count)
{
    QByteArray segments;
    for (int i = 0; i < count; ++i) {
        segments += QByteArray("\xFF\xFE\xFF\xFF", 4);
        segments += QByteArray(0xFFFF - 2, 'c');
    }
    return segments;
}

struct HeadCase {
    const char* name;
    // Builds the file from a small camera JPEG.
    QByteArray (*shape)(const QByteArray& jpeg);
    bool hasExif;
};

class HeadTable : public ::testing::TestWithParam<HeadCase> {};

} // namespace

TEST_P(HeadTable, ReadsTheSameMetadataAsTheWholeFile)
{
    const HeadCase& c = GetParam();
    TempDir dir;
    const QString made = dir.filePath("made.jpg");
    ASSERT_TRUE(MediaFixtures::writeJpeg(made, { { "Exif.Photo.DateTimeOriginal", "2024:03:07 14:05:09" },
                                                 { "Exif.Image.Make", "Canon" }, { "Exif.Image.Model", "Canon EOS R5" } }));
    const QString path = dir.write("IMG_0001.JPG", c.shape(readAll(made)));
    ASSERT_TRUE(MediaFixtures::setModificationTime(path, fallbackSeconds));

    const CaptureMetadata expected = c.hasExif
        ? CaptureMetadata { localMoment(2024, 3, 7, 14, 5, 9), QStringLiteral("Canon"), QStringLiteral("Canon EOS R5"), std::nullopt }
        : CaptureMetadata { QDateTime::fromSecsSinceEpoch(fallbackSeconds, Qt::UTC), std::nullopt, std::nullopt, std::nullopt };
    EXPECT_EQ(MetadataExtractor::extract(path), expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Head, HeadTable, ::testing::Values(
    HeadCase { "small photo", [](const QByteArray& jpeg) { return jpeg; }, true },
    HeadCase { "photo of several megabytes",
               [](const QByteArray& jpeg) { return jpeg + randomBytes(3 * 1024 * 1024, 7); }, true },
    HeadCase { "Exif behind large segments",
               [](const QByteArray& jpeg) { return jpeg.left(2) + commentSegments(6) + jpeg.mid(2) + randomBytes(1024 * 1024, 8); }, true },
    HeadCase { "random bytes named like a photo", [](const QByteArray&) { return randomBytes(2 * 1024 * 1024, 9); }, false }
));
