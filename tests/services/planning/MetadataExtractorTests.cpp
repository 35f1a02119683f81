// Expected values are written as partial aggregates: absent fields stay absent.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "MediaFixtures.h"
#include "services/planning/CaptureDateText.h"
#include "services/planning/MetadataExtractor.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
}

using MediaFixtures::localMoment;
using Item = MetadataExtractor::MediaItem;

namespace {

const qint64 fallbackSeconds = 1700000000; // 2023-11-14T22:13:20Z

QDateTime utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC();
}

// A copy of a shared media file with a known modification time, or empty when absent.
QString copyShared(const TempDir& dir, const QString& relative)
{
    const QString source = sharedMedia(relative);
    if (source.isEmpty())
        return {};
    const QString target = dir.filePath(QFileInfo(source).fileName());
    if (!QFile::copy(source, target))
        return {};
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    MediaFixtures::setModificationTime(target, fallbackSeconds);
    return target;
}

TEST(CaptureDateText, ReadsInternetAndExifForms)
{
    EXPECT_EQ(CaptureDateText::fromInternetText("2024-03-07T14:05:09Z"), utc("2024-03-07T14:05:09Z"));
    EXPECT_EQ(CaptureDateText::fromInternetText("2024-03-07T14:05:09+09:00"), utc("2024-03-07T05:05:09Z"));
    EXPECT_EQ(CaptureDateText::fromInternetText("2024-03-07T14:05:09.250+01:00"), utc("2024-03-07T13:05:09.250Z"));
    EXPECT_EQ(CaptureDateText::fromInternetText("2024-03-07T14:05:09.123456789Z"), utc("2024-03-07T14:05:09.123Z"));
    for (const char* bad : { "2024-03-07 14:05:09", "2024-03-07T14:05:09", "2024-03-07T14:05:09.Z", "2024-13-07T14:05:09Z",
                             "2024-03-07T14:05:09.1234567890Z", "2010", "" })
        EXPECT_FALSE(CaptureDateText::fromInternetText(bad)) << bad;
    EXPECT_EQ(CaptureDateText::fromExifText("2024:03:07 14:05:09"), localMoment(2024, 3, 7, 14, 5, 9));
    for (const char* bad : { "    :  :     :  :  ", "2024:02:30 10:00:00", "2024:03:07 14:05:09Z", "2024:03:07" })
        EXPECT_FALSE(CaptureDateText::fromExifText(bad)) << bad;
}

// Local times are turned into moments inside the test, once the time zone is pinned.
struct LocalTime {
    int year, month, day, hour, minute, second;
    QDateTime moment() const { return localMoment(year, month, day, hour, minute, second); }
};

struct PhotoCase {
    const char* name;
    QList<std::pair<QString, QString>> tags;
    std::optional<LocalTime> date; // absent: the modification-time fall-back
    std::optional<QString> make;
    std::optional<QString> model;
    std::optional<QString> lens;
};

class PhotoTable : public ::testing::TestWithParam<PhotoCase> {};

TEST_P(PhotoTable, ReadsExifAsTheRulesSay)
{
    const PhotoCase& c = GetParam();
    TempDir dir;
    const QString path = dir.filePath("IMG_0001.JPG");
    ASSERT_TRUE(MediaFixtures::writeJpeg(path, c.tags));
    ASSERT_TRUE(MediaFixtures::setModificationTime(path, fallbackSeconds));
    const CaptureMetadata expected { c.date ? c.date->moment() : QDateTime::fromSecsSinceEpoch(fallbackSeconds, Qt::UTC),
                                     c.make, c.model, c.lens };
    EXPECT_EQ(MetadataExtractor::extract(path), expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Exif, PhotoTable, ::testing::Values(
    PhotoCase { "original date and camera",
                { { "Exif.Photo.DateTimeOriginal", "2024:03:07 14:05:09" }, { "Exif.Photo.DateTimeDigitized", "2020:01:01 00:00:00" },
                  { "Exif.Image.Make", "Canon" }, { "Exif.Image.Model", "Canon EOS R5" }, { "Exif.Photo.LensModel", "RF24-70mm F2.8 L IS USM" } },
                LocalTime { 2024, 3, 7, 14, 5, 9 }, "Canon", "Canon EOS R5", "RF24-70mm F2.8 L IS USM" },
    PhotoCase { "only the image date", { { "Exif.Image.DateTime", "2023:12:31 23:59:58" } }, LocalTime { 2023, 12, 31, 23, 59, 58 } },
    PhotoCase { "digitized before image date",
                { { "Exif.Photo.DateTimeDigitized", "2022:06:01 08:00:00" }, { "Exif.Image.DateTime", "2023:12:31 23:59:58" } },
                LocalTime { 2022, 6, 1, 8, 0, 0 } },
    PhotoCase { "blank original does not fall through",
                { { "Exif.Photo.DateTimeOriginal", "    :  :     :  :  " }, { "Exif.Photo.DateTimeDigitized", "2022:06:01 08:00:00" } } },
    PhotoCase { "make kept with its spaces", { { "Exif.Image.Make", "  Canon " } }, std::nullopt, "  Canon " },
    PhotoCase { "no exif", {} }
));

TEST(MetadataExtractor, UnreadableImageSidecarAndOtherGetOnlyTheModificationDate)
{
    TempDir dir;
    const CaptureMetadata fallback { QDateTime::fromSecsSinceEpoch(fallbackSeconds, Qt::UTC) };
    for (const char* name : { "broken.jpg", "IMG_0001.XMP", "notes.txt", "clip.mp4" }) {
        const QString path = dir.write(name, "<x:xmpmeta Make=\"Canon\"/> not what the name says");
        ASSERT_TRUE(MediaFixtures::setModificationTime(path, fallbackSeconds));
        EXPECT_EQ(MetadataExtractor::extract(path), fallback) << name;
    }
    EXPECT_EQ(MetadataExtractor::extract(dir.filePath("missing.jpg")), CaptureMetadata::empty());
}

// A photo cut short after its Exif block, as a card pulled during a write leaves it: the library
// stops at the first block that runs past the end, and what it read before that is kept.
TEST(MetadataExtractor, PhotoCutShortKeepsTheExifReadBeforeTheCut)
{
    TempDir dir;
    const QString path = dir.filePath("IMG_0001.JPG");
    ASSERT_TRUE(MediaFixtures::writeJpeg(path, { { "Exif.Photo.DateTimeOriginal", "2024:03:07 14:05:09" }, { "Exif.Image.Make", "Canon" },
                                                 { "Exif.Image.Model", "Canon EOS R5" }, { "Exif.Photo.LensModel", "RF50mm F1.8 STM" } }));
    const QByteArray whole = readAll(path);
    // Start of image, then the Exif block with its big-endian length; keep a few bytes after it.
    ASSERT_EQ(whole.mid(2, 2), QByteArray("\xFF\xE1"));
    const qsizetype exifEnd = 4 + ((static_cast<quint8>(whole[4]) << 8) | static_cast<quint8>(whole[5]));
    ASSERT_LT(exifEnd + 6, whole.size());
    ASSERT_TRUE(QFile::resize(path, exifEnd + 6));
    EXPECT_EQ(MetadataExtractor::extract(path),
              (CaptureMetadata { localMoment(2024, 3, 7, 14, 5, 9), "Canon", "Canon EOS R5", "RF50mm F1.8 STM" }));
}

// A RIFF file named like a raw photo, as a fuzzer made it: Exiv2's RIFF reader used to loop on it
// for ever, stalling the import. Only the modification date is read from it now.
TEST(MetadataExtractor, MovieContainerNamedLikeAPhotoIsNotReadAsOne)
{
    const QByteArray riff(
        "\x52\x49\x46\x46\x7C\x00\x00\x00\x57\x41\x56\x45\x66\x6D\x74\x20"
        "\x10\x00\x00\x00\x01\x00\x01\x00\x40\x9F\x00\x03\x80\x01\x00\x00"
        "\x00\x00\x00\x49\x53\x31\x00\x54\x00\x00\x00\x00\x49\x4E\x46\x4F"
        "\x49\x43\x52\x44\x14\x00\x00\x00\x31\x30\x31\x32\x2D\x30\x31\x2D"
        "\x30\x37\x20\x31\x34\x3A\x30\x35\x3A\x30\x39\x20\x49\x43\x6F\x6D"
        "\x70\x72\x65\x73\x73\x6F\x53\x46\x54\x08\x00\x00\x00\x5A\x4F\x4F"
        "\x4D\x5A\x4F\x4F\x4D\x00\x00\x00\x00\x00\x00\x00\x03",
        109);
    TempDir dir;
    const QString path = dir.write("DSC_0001.NEF", riff);
    ASSERT_TRUE(MediaFixtures::setModificationTime(path, fallbackSeconds));
    EXPECT_EQ(MetadataExtractor::extract(path), CaptureMetadata { QDateTime::fromSecsSinceEpoch(fallbackSeconds, Qt::UTC) });
}

// A sound file of a few bytes, as a fuzzer made it, whose RIFF list declares gigabytes: the
// demuxer used to allocate and zero all of it. No such block is handed out any more.
TEST(MetadataExtractor, DeclaredSizesDoNotAllocateGigabytes)
{
    const QByteArray wav(
        "\x52\x49\x46\x46\x7C\x00\x00\x00\x57\x41\x56\x45\x66\x6D\x74\x20"
        "\x10\x00\x00\x00\x01\x00\x01\x00\x40\x1F\x00\x00\x80\x3E\x00\x00"
        "\x02\x00\x10\x00\x4C\x49\x53\x54\x30\x00\x00\xBC\x49\x4E\x46\x4F"
        "\x2B\x43\x52\x44\x14\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xBC"
        "\x49\x4E\x46\x4F\x2B\x43\x52\x44\x14\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x23"
        "\x00\x53\x46\x54\x08\x00\x00\x00\x5A\x4F\x4F\x4D\x20\x26\x33\x00"
        "\x64\x61\x74\x61\x45\x66\x6D\x74\x20\x10\x00\x00\x00\x23\x00",
        127);
    TempDir dir;
    const QString path = dir.write("ZOOM0001.WAV", wav);
    ASSERT_TRUE(MediaFixtures::setModificationTime(path, fallbackSeconds));
    EXPECT_EQ(MetadataExtractor::extract(path), CaptureMetadata { QDateTime::fromSecsSinceEpoch(fallbackSeconds, Qt::UTC) });

    MetadataExtractor::initializeLibraries();
    void* block = av_malloc(MetadataExtractor::maximumMediaAllocation + 1);
    EXPECT_EQ(block, nullptr);
    av_free(block);
}

TEST(MetadataExtractor, RealPhotosFromCameras)
{
    TempDir dir;
    struct Expect {
        const char* file;
        CaptureMetadata metadata;
    };
    const QList<Expect> photos = {
        { "exif-samples/jpg/Canon_40D.jpg", { localMoment(2008, 5, 30, 15, 56, 1), "Canon", "Canon EOS 40D", std::nullopt } },
        { "exif-samples/heic/IMG_5195.HEIC",
          { localMoment(2021, 4, 11, 15, 47, 53), "Apple", "iPhone 11 Pro Max", "iPhone 11 Pro Max back triple camera 4.25mm f/1.8" } },
        { "exiftool-samples/CanonRaw.cr2", { localMoment(2005, 8, 3, 18, 59, 18), "Canon", "Canon EOS 350D DIGITAL", std::nullopt } },
    };
    int read = 0;
    for (const Expect& photo : photos) {
        const QString path = copyShared(dir, photo.file);
        if (path.isEmpty())
            continue;
        ++read;
        const CaptureMetadata got = MetadataExtractor::extract(path);
        EXPECT_EQ(got.captureDate, photo.metadata.captureDate) << photo.file;
        EXPECT_EQ(got.cameraMake, photo.metadata.cameraMake) << photo.file;
        EXPECT_EQ(got.cameraModel, photo.metadata.cameraModel) << photo.file;
        if (photo.metadata.lensModel) {
            EXPECT_EQ(got.lensModel, photo.metadata.lensModel) << photo.file;
        }
    }
    if (read == 0)
        GTEST_SKIP() << "the shared media collection is not present";
}

TEST(MetadataExtractor, RealMoviesFromCameras)
{
    TempDir dir;
    const QString mov = copyShared(dir, "exiftool-samples/QuickTime.mov");
    const QString mts = copyShared(dir, "exiftool-samples/M2TS.mts");
    const QString mxf = copyShared(dir, "exiftool-samples/MXF.mxf");
    if (mov.isEmpty() && mts.isEmpty() && mxf.isEmpty())
        GTEST_SKIP() << "the shared media collection is not present";
    const CaptureMetadata fallback { QDateTime::fromSecsSinceEpoch(fallbackSeconds, Qt::UTC) };
    // Its date item says only "2010": the movie header's creation time is used instead.
    if (!mov.isEmpty()) {
        EXPECT_EQ(MetadataExtractor::extract(mov), CaptureMetadata { utc("2005-08-11T14:03:54Z") });
    }
    if (!mts.isEmpty()) {
        EXPECT_EQ(MetadataExtractor::extract(mts), fallback);
    }
    if (!mxf.isEmpty()) {
        EXPECT_EQ(MetadataExtractor::extract(mxf), fallback);
    }
}

TEST(MetadataExtractor, GeneratedMovieWithUserDataItems)
{
    TempDir dir;
    const QString path = dir.filePath("MVI_0001.MOV");
    ASSERT_TRUE(MediaFixtures::writeMovie(path, { { "make", "Canon" }, { "model", " EOS R5 " },
                                                  { "date", "2024-03-07T14:05:09+01:00" }, { "creation_time", "2020-01-01T00:00:00Z" } },
                                          false));
    EXPECT_EQ(MetadataExtractor::extract(path), (CaptureMetadata { utc("2024-03-07T13:05:09Z"), "Canon", "EOS R5", std::nullopt }));
}

TEST(MetadataExtractor, GeneratedMovieWithQuickTimeKeysAndDroneSoftware)
{
    TempDir dir;
    const QString path = dir.filePath("DJI_0001.MP4");
    ASSERT_TRUE(MediaFixtures::writeMovie(path, { { "com.apple.quicktime.software", "DJI Mini 4 Pro" },
                                                  { "com.apple.quicktime.creationdate", "2024-03-07T14:05:09.250+01:00" } },
                                          true));
    EXPECT_EQ(MetadataExtractor::extract(path), (CaptureMetadata { utc("2024-03-07T13:05:09.250Z"), "DJI", "Mini 4 Pro", std::nullopt }));
}

TEST(MetadataExtractor, PlaylistDisguisedAsMovieOpensNothingElse)
{
    TempDir dir;
    const QString target = dir.write("target.mov", "x");
    QFile::remove(target);
    ASSERT_TRUE(MediaFixtures::writeMovie(target, { { "make", "Leaked" } }, false));
    const QString playlist = dir.write("C0001.MP4", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\ntarget.mov\n#EXT-X-ENDLIST\n");
    const QString concat = dir.write("C0002.MP4", "ffconcat version 1.0\nfile 'target.mov'\n");
    for (const QString& path : { playlist, concat })
        EXPECT_FALSE(MetadataExtractor::extract(path).cameraMake) << path.toStdString();
}

struct ItemCase {
    const char* name;
    QList<Item> items;
    std::optional<QString> creationDate;
    CaptureMetadata expected;
};

Item keyed(const char* key, const char* value) { return { Item::CommonKey::none, std::nullopt, key, value }; }
Item identified(const char* identifier, const char* value) { return { Item::CommonKey::none, identifier, std::nullopt, value }; }
Item common(Item::CommonKey key, const char* value) { return { key, std::nullopt, std::nullopt, value }; }

class ItemTable : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ItemTable, CategorisesItemsAndKeepsTheFirstUsableValue)
{
    const ItemCase& c = GetParam();
    EXPECT_EQ(MetadataExtractor::metadataFromItems({ c.items, c.creationDate }), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Items, ItemTable, ::testing::Values(
    ItemCase { "blank make passed over", { keyed("make", "   "), keyed("com.apple.quicktime.make", "Sony") }, {}, { std::nullopt, "Sony" } },
    ItemCase { "first date wins", { keyed("date", "2024-03-07T14:05:09Z"), keyed("creationdate", "2020-01-01T00:00:00Z") }, {},
               { utc("2024-03-07T14:05:09Z") } },
    ItemCase { "unreadable date then header", { keyed("date", "2010") }, "2005-08-11T14:03:54.000000Z", { utc("2005-08-11T14:03:54Z") } },
    ItemCase { "identifier forms", { identified("mdta/com.apple.quicktime.make", "Sony"), keyed("\u00A9mod", "FX3"),
                                     identified("mdta/com.apple.quicktime.camera.lens_model", "FE 24-70"),
                                     identified("mdta/com.apple.quicktime.location.ISO6709", "+45.4+012.3/") }, {},
               { std::nullopt, "Sony", "FX3", "FE 24-70" } },
    ItemCase { "common keys", { common(Item::CommonKey::make, "Apple"), common(Item::CommonKey::model, "iPhone 15"),
                                common(Item::CommonKey::software, "17.0") }, {}, { std::nullopt, "Apple", "iPhone 15" } }
));

TEST(MetadataExtractor, DateItemInTheExifForm)
{
    EXPECT_EQ(MetadataExtractor::metadataFromItems({ { keyed("date", "2024:03:07 14:05:09") }, std::nullopt }).captureDate,
              localMoment(2024, 3, 7, 14, 5, 9));
}

TEST(MetadataExtractor, DroneModelFromSoftware)
{
    using MetadataExtractor::djiModel;
    EXPECT_EQ(djiModel({ common(Item::CommonKey::software, "Lavf59"), common(Item::CommonKey::software, " DJI Mavic 3 ") }), "Mavic 3");
    EXPECT_EQ(djiModel({ common(Item::CommonKey::software, "DJI") }), "DJI");
    EXPECT_FALSE(djiModel({ common(Item::CommonKey::software, "dji mini") }));
    EXPECT_FALSE(djiModel({ keyed("encoder", "DJI Mini") }));
}

} // namespace
