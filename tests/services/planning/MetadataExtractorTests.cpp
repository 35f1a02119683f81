// Expected values are written as partial aggregates: absent fields stay absent.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "MediaFixtures.h"
#include "services/planning/CaptureDateText.h"
#include "services/planning/MetadataExtractor.h"
#include "services/planning/PathTemplateBuilder.h"
#include "support/TempDir.h"

#include <QFile>
#include <algorithm>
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

// What the camera's clock said when the photo was taken.
struct WallClock {
    int year, month, day, hour, minute, second;
};

struct RealPhoto {
    const char* file;
    std::optional<WallClock> shot; // absent: the file's modification date
    std::optional<QString> make;
    std::optional<QString> model;
    std::optional<QString> lens;
};

// Real files from cameras, each with what the camera wrote into it.
const QList<RealPhoto>& realPhotos()
{
    static const QList<RealPhoto> table = {
        { "exif-samples/jpg/Canon_40D.jpg", WallClock { 2008, 5, 30, 15, 56, 1 }, "Canon", "Canon EOS 40D" },
        // Its OffsetTimeOriginal says -05:00: the clock's own reading is what files it.
        { "exif-samples/heic/IMG_5195.HEIC", WallClock { 2021, 4, 11, 15, 47, 53 }, "Apple", "iPhone 11 Pro Max",
          "iPhone 11 Pro Max back triple camera 4.25mm f/1.8" },
        { "exiftool-samples/CanonRaw.cr2", WallClock { 2005, 8, 3, 18, 59, 18 }, "Canon", "Canon EOS 350D DIGITAL" },
        // The older raw format keeps its capture time as a count of seconds, not as text.
        { "exiftool-samples/CanonRaw.crw", WallClock { 2003, 11, 10, 17, 39, 26 }, "Canon", "Canon EOS DIGITAL REBEL" },
        // Its preview box was cut out: what lies before it is still read.
        { "exiftool-samples/CanonRaw.cr3", WallClock { 2018, 2, 21, 12, 8, 56 }, "Canon", "Canon EOS M50",
          "EF-M15-45mm f/3.5-6.3 IS STM" },
        // A format the metadata library cannot read at all.
        { "exiftool-samples/Sigma.x3f", std::nullopt },
        // Image DateTime (2005) differs from DateTimeOriginal (2004).
        { "exiftool-samples/Nikon.nef", WallClock { 2004, 6, 9, 16, 2, 35 }, "NIKON CORPORATION", "NIKON D70" },
        // A maker note the library refuses as damaged.
        { "exiftool-samples/DNG.dng", WallClock { 2005, 8, 3, 18, 59, 18 }, "Canon", "Canon EOS 350D DIGITAL" },
        { "exiftool-samples/FujiFilm.raf", WallClock { 2007, 5, 22, 13, 58, 30 }, "FUJIFILM", "FinePix S5Pro  " },
        { "exiftool-samples/Panasonic.rw2", WallClock { 2008, 8, 6, 15, 21, 56 }, "Panasonic", "DMC-LX3" },
        { "exiftool-samples/Minolta.mrw", WallClock { 2004, 11, 18, 23, 14, 58 }, "Konica Minolta Camera, Inc.", "DiMAGE A2" },
        { "exiftool-samples/PhaseOne.iiq", WallClock { 2013, 6, 19, 15, 44, 21 }, "Leaf", "Credo 40" },
        // A HEIF container without any Exif item.
        { "exiftool-samples/QuickTime.heic", std::nullopt },
    };
    return table;
}

// The folder a date files under with the template {DATE}_{HOUR}{MINUTE}.
QString folderOf(const QDateTime& date)
{
    PathTemplateContext context;
    context.fileName = QStringLiteral("x");
    context.captureDate = date;
    return PathTemplateBuilder::render(QStringLiteral("{DATE}_{HOUR}{MINUTE}/{BASENAME}"), context, {}).section(u'/', 0, 0);
}

std::string describe(const CaptureMetadata& metadata)
{
    const auto text = [](const std::optional<QString>& value) { return value ? "\"" + *value + "\"" : QStringLiteral("none"); };
    const QString date = metadata.captureDate
        ? metadata.captureDate->toUTC().toString(Qt::ISODate) + " (folder " + folderOf(*metadata.captureDate) + ")"
        : QStringLiteral("none");
    return QStringLiteral("date %1, make %2, model %3, lens %4")
        .arg(date, text(metadata.cameraMake), text(metadata.cameraModel), text(metadata.lensModel))
        .toStdString();
}

// The zone the tests pin, the zone of the clock's count itself, one west and one east of them.
const char* const zones[] = { "Europe/Rome", "UTC", "America/New_York", "Asia/Tokyo" };

std::string zoneName(const ::testing::TestParamInfo<const char*>& info)
{
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// Runs each test in the zone it is given, and puts the pinned zone back afterwards.
class InZone : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (!MediaFixtures::ZoneScope::known(GetParam()))
            GTEST_SKIP() << "this machine has no time-zone rules for " << GetParam();
        scope_.emplace(GetParam());
    }
    void TearDown() override { scope_.reset(); }

private:
    std::optional<MediaFixtures::ZoneScope> scope_;
};

class RealPhotosInZone : public InZone {};

// A capture time is the camera's clock: the same file lands in the same folder wherever the
// computer that imports it is set.
TEST_P(RealPhotosInZone, FileUnderTheCameraClockWithTheirCameraAndLens)
{
    const char* zone = GetParam();
    TempDir dir;
    int read = 0;
    for (const RealPhoto& photo : realPhotos()) {
        const QString path = copyShared(dir, photo.file);
        if (path.isEmpty())
            continue;
        ++read;
        const QDateTime date = photo.shot ? localMoment(photo.shot->year, photo.shot->month, photo.shot->day, photo.shot->hour,
                                                        photo.shot->minute, photo.shot->second)
                                          : QDateTime::fromSecsSinceEpoch(fallbackSeconds, Qt::UTC);
        const CaptureMetadata expected { date, photo.make, photo.model, photo.lens };
        EXPECT_EQ(describe(MetadataExtractor::extract(path)), describe(expected)) << photo.file << " in " << zone;
    }
    if (read == 0)
        GTEST_SKIP() << "the shared media collection is not present";
}

INSTANTIATE_TEST_SUITE_P(Zones, RealPhotosInZone, ::testing::ValuesIn(zones), zoneName);

// A small CIFF file as Canon's first raw format lays it out: a header, then a heap whose last
// four bytes point at its table; the table's image-properties folder holds the capture time.
struct CiffLayout {
    bool bigEndian = false;
    quint32 seconds = 0;
    quint16 timeTag = 0x180E;
    quint32 timeSize = 12;
    quint32 timeOffset = 0;
    quint32 propertiesTable = 12;
    quint16 rootCount = 1;
    quint32 rootTable = 28;
};

QByteArray ciff(const CiffLayout& layout)
{
    QByteArray bytes;
    const auto put = [&](quint64 value, int width) {
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (layout.bigEndian ? width - 1 - i : i);
            bytes.append(static_cast<char>((value >> shift) & 0xFF));
        }
    };
    bytes.append(layout.bigEndian ? "MM" : "II");
    put(26, 4);
    bytes.append("HEAPCCDR");
    put(0x00010002, 4);
    bytes.append(QByteArray(8, '\0'));
    // Image properties: the time (clock count, zone code, zone flags), its table, the table's place.
    put(layout.seconds, 4);
    put(0, 4);
    put(0, 4);
    put(1, 2);
    put(layout.timeTag, 2);
    put(layout.timeSize, 4);
    put(layout.timeOffset, 4);
    put(layout.propertiesTable, 4);
    // The root table names that folder.
    put(layout.rootCount, 2);
    put(0x300A, 2);
    put(28, 4);
    put(0, 4);
    put(layout.rootTable, 4);
    return bytes;
}

class CanonRawInZone : public InZone {};

TEST_P(CanonRawInZone, CaptureTimeIsTheCameraClockInEveryZone)
{
    const char* zone = GetParam();
    TempDir dir;
    // The clock read 2024-03-07 23:30:05: a zone east of Greenwich must not move it to the 8th.
    const quint32 clock = 1709854205;
    for (const bool bigEndian : { false, true }) {
        const QString path = dir.write(bigEndian ? "CRW_0002.CRW" : "CRW_0001.CRW", ciff({ bigEndian, clock }));
        const CaptureMetadata got = MetadataExtractor::extract(path);
        ASSERT_TRUE(got.captureDate) << path.toStdString();
        EXPECT_EQ(*got.captureDate, localMoment(2024, 3, 7, 23, 30, 5)) << zone << (bigEndian ? " MM" : " II");
        EXPECT_EQ(folderOf(*got.captureDate), "2024-03-07_2330") << zone;
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, CanonRawInZone, ::testing::ValuesIn(zones), zoneName);

// Pointers that lead outside the file or its heaps give no capture time, never a read elsewhere.
TEST(MetadataExtractor, DamagedCanonRawGivesOnlyTheModificationDate)
{
    struct Damage {
        const char* name;
        CiffLayout layout;
    };
    const quint32 clock = 1709854205;
    const QList<Damage> damages = {
        { "root table past the heap", { false, clock, 0x180E, 12, 0, 12, 1, 0xFFFFFFF0 } },
        { "root table claims more entries than fit", { false, clock, 0x180E, 12, 0, 12, 0xFFFF, 28 } },
        { "properties table past its folder", { false, clock, 0x180E, 12, 0, 0xFFFFFFF0 } },
        { "time value past its folder", { false, clock, 0x180E, 12, 0xFFFFFFFC } },
        { "time value too short", { false, clock, 0x180E, 4, 0 } },
        { "no time entry", { false, clock, 0x180F } },
    };
    TempDir dir;
    for (const Damage& damage : damages) {
        const QString path = dir.write("CRW_0001.CRW", ciff(damage.layout));
        ASSERT_TRUE(MediaFixtures::setModificationTime(path, fallbackSeconds));
        EXPECT_EQ(MetadataExtractor::extract(path).captureDate, QDateTime::fromSecsSinceEpoch(fallbackSeconds, Qt::UTC)) << damage.name;
    }
}

class RealMoviesInZone : public InZone {};

// A movie header's creation time is a moment in UTC: the same moment in every zone.
TEST_P(RealMoviesInZone, ReadTheirHeadersMoment)
{
    const char* zone = GetParam();
    TempDir dir;
    const QString mov = copyShared(dir, "exiftool-samples/QuickTime.mov");
    const QString mts = copyShared(dir, "exiftool-samples/M2TS.mts");
    const QString mxf = copyShared(dir, "exiftool-samples/MXF.mxf");
    if (mov.isEmpty() && mts.isEmpty() && mxf.isEmpty())
        GTEST_SKIP() << "the shared media collection is not present";
    const CaptureMetadata fallback { QDateTime::fromSecsSinceEpoch(fallbackSeconds, Qt::UTC) };
    // Its date item says only "2010": the movie header's creation time is used instead.
    if (!mov.isEmpty()) {
        EXPECT_EQ(MetadataExtractor::extract(mov), CaptureMetadata { utc("2005-08-11T14:03:54Z") }) << zone;
    }
    if (!mts.isEmpty()) {
        EXPECT_EQ(MetadataExtractor::extract(mts), fallback) << zone;
    }
    if (!mxf.isEmpty()) {
        EXPECT_EQ(MetadataExtractor::extract(mxf), fallback) << zone;
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, RealMoviesInZone, ::testing::ValuesIn(zones), zoneName);

class DateTextsInZone : public InZone {};

// A date in the Exif form is a clock's reading and files under that reading everywhere; one
// with "Z" or an offset names a moment, which stays that moment.
TEST_P(DateTextsInZone, ClockReadingsKeepTheirFolderAndMomentsTheirMoment)
{
    const char* zone = GetParam();
    const auto dateOf = [](const char* text) {
        return MetadataExtractor::metadataFromItems({ { { Item::CommonKey::creationDate, std::nullopt, std::nullopt, text } }, std::nullopt })
            .captureDate;
    };
    const auto clock = dateOf("2024:03:07 23:30:05");
    ASSERT_TRUE(clock);
    EXPECT_EQ(folderOf(*clock), "2024-03-07_2330") << zone;
    EXPECT_EQ(dateOf("2024-03-07T23:30:05Z"), utc("2024-03-07T23:30:05Z")) << zone;
    EXPECT_EQ(dateOf("2024-03-07T23:30:05+09:00"), utc("2024-03-07T14:30:05Z")) << zone;
}

INSTANTIATE_TEST_SUITE_P(Zones, DateTextsInZone, ::testing::ValuesIn(zones), zoneName);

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
