// Expected values are written as partial aggregates: absent fields stay absent.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "MediaFixtures.h"
#include "services/planning/MetadataExtractor.h"
#include "services/planning/SonyClipMetadata.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace MediaFixtures;

namespace {

// Parses an ISO 8601 text with optional milliseconds and converts it to UTC, so expected dates
// compare equal whatever offset the source text carried.
QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC(); }

// Builds a complete clip XML. Tests that check which sidecar was read pass their own model,
// because the model name is the only field that changes.
QByteArray clipXml(const char* model = "ILME-FX3")
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<NonRealTimeMeta xmlns=\"urn:schemas-professionalDisc:nonRealTimeMeta:ver.2.00\">"
                      "<CreationDate value=\"2024-03-07T14:05:09+09:00\"/>"
                      "<Device manufacturer=\"Sony\" modelName=\"") + model + "\" serialNo=\"1\"/>"
                      "<Lens modelName=\"FE 24-70mm F2.8 GM II\"/></NonRealTimeMeta>";
}

// The fields a parse of clipXml() must yield. The creation date 14:05:09 at +09:00 becomes
// 05:05:09 in UTC.
const CaptureMetadata fx3 { utc("2024-03-07T05:05:09Z"), "Sony", "ILME-FX3", "FE 24-70mm F2.8 GM II" };

// A file-type box placed first, so each test clip starts as an MP4 does.
QByteArray ftyp() { return box("ftyp", "XAVC\0\0\0\0XAVCmp42"); }

TEST(SonyClipMetadata, ParsesElementsAttributesAndPrefixes)
{
    EXPECT_EQ(SonyClipMetadata::parse(clipXml()), fx3);
    EXPECT_EQ(SonyClipMetadata::parse("\xEF\xBB\xBF" + clipXml()), fx3);
    // Namespace prefixes on elements are ignored, and the manufacturer's surrounding spaces are
    // trimmed from " Sony " to "Sony".
    EXPECT_EQ(SonyClipMetadata::parse("<nrt:Meta xmlns:nrt=\"u\"><nrt:Device manufacturer=\" Sony \"/></nrt:Meta>"),
              (CaptureMetadata { std::nullopt, "Sony" }));
    // A blank manufacturer yields nothing, and modelName counts only on a Device element. With no
    // field found, parse returns an empty optional.
    EXPECT_FALSE(SonyClipMetadata::parse("<Meta><Device manufacturer=\"  \"/><Other modelName=\"x\"/></Meta>"));
    // A later Device element supplies the fields that an earlier blank one left empty.
    EXPECT_EQ(SonyClipMetadata::parse("<M><Device manufacturer=\"  \"/><Device manufacturer=\"Sony\" modelName=\"FX6\"/></M>"),
              (CaptureMetadata { std::nullopt, "Sony", "FX6" }));
    EXPECT_EQ(SonyClipMetadata::parse("<M><CreationDate value=\"2024-03-07T14:05:09.120Z\"/></M>"),
              (CaptureMetadata { utc("2024-03-07T14:05:09.120Z") }));
    // A date with a space in place of the T is not accepted. With no other field present, the
    // result is empty.
    EXPECT_FALSE(SonyClipMetadata::parse("<M><CreationDate value=\"2024-03-07 14:05:09\"/></M>"));
    EXPECT_FALSE(SonyClipMetadata::parse("no markup at all"));
    // A malformation ends the parse; what came before it stays.
    EXPECT_EQ(SonyClipMetadata::parse("<M><Device manufacturer=\"Sony\"/><Lens modelName=\"x\"</M>"),
              (CaptureMetadata { std::nullopt, "Sony" }));
}

TEST(SonyClipMetadata, ExternalEntitiesAreNeverLoaded)
{
    TempDir dir;
    const QString secret = dir.write("secret.txt", "LEAKED");
    // The DOCTYPE declares an external entity that points at a real file. The manufacturer uses
    // that entity, so any expansion would put the file's text into cameraMake.
    const QByteArray xml = "<?xml version=\"1.0\"?><!DOCTYPE M [<!ENTITY x SYSTEM \"file://" + QFile::encodeName(secret)
        + "\">]><M><Device manufacturer=\"&x;\"/></M>";
    const auto parsed = SonyClipMetadata::parse(xml);
    EXPECT_FALSE(parsed && parsed->cameraMake && parsed->cameraMake->contains("LEAKED"));
}

struct BoxCase {
    const char* name;
    QByteArray bytes;
    bool found;
};

class BoxTable : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxTable, FindsTheXmlBoxOnlyWhereItMayLie)
{
    const BoxCase& c = GetParam();
    TempDir dir;
    const QString clip = dir.write("C0001.MP4", c.bytes);
    const auto xml = SonyClipMetadata::embeddedXML(clip);
    EXPECT_EQ(xml.has_value(), c.found) << c.name;
    // The found check keeps a failed existence expectation from going on to dereference an empty
    // optional.
    if (c.found && xml) {
        EXPECT_EQ(SonyClipMetadata::parse(*xml), fx3) << c.name;
    }
}

const QByteArray xmlBox = box("xml ", clipXml());

// These cases show where the xml box is found: at top level, or under moov, trak, udta, or meta
// with or without a full-box header. A bad size inside a container does not stop the search of the
// level above, but a bad top-level size stops the whole search. The tests also cover a 64-bit
// size, a size of 0 that runs to the end of the file, and a size that would wrap the offset.
INSTANTIATE_TEST_SUITE_P(Boxes, BoxTable, ::testing::Values(
    BoxCase { "meta as full box", ftyp() + box("moov", box("meta", fullBoxHeaderBytes() + box("hdlr", QByteArray(24, '\0')) + xmlBox)), true },
    BoxCase { "meta in the older form", ftyp() + box("moov", box("meta", box("hdlr", QByteArray(24, '\0')) + xmlBox)), true },
    BoxCase { "under udta", ftyp() + box("moov", box("udta", xmlBox)), true },
    BoxCase { "under trak", ftyp() + box("moov", box("trak", xmlBox)), true },
    BoxCase { "top level", ftyp() + xmlBox, true },
    BoxCase { "under another box type", ftyp() + box("moov", box("skip", xmlBox)), false },
    BoxCase { "damaged child does not end the search", ftyp() + box("moov", rawHeader(3, "junk") + QByteArray(8, '\0')) + xmlBox, true },
    BoxCase { "damaged top-level box ends it", ftyp() + rawHeader(4, "junk") + xmlBox, false },
    BoxCase { "64-bit size of 8 ends the level", ftyp() + largeBox("free", {}, 8) + xmlBox, false },
    BoxCase { "64-bit size", ftyp() + largeBox("moov", box("udta", xmlBox)), true },
    BoxCase { "size 0 runs to the end", ftyp() + rawHeader(0, "moov") + box("udta", xmlBox), true },
    BoxCase { "size past the end", ftyp() + rawHeader(4000, "moov") + xmlBox, false },
    // A size near 2^64 must not wrap the offset around and loop or read elsewhere.
    BoxCase { "wrapping 64-bit size", ftyp() + largeBox("free", {}, 0xFFFFFFFFFFFFFFF0ULL) + xmlBox, false },
    BoxCase { "wrapping size inside a container", box("moov", largeBox("trak", {}, 0xFFFFFFFFFFFFFFF8ULL)) + xmlBox, true },
    // Top-level boxes are level 0; a container at level 5 is not opened.
    BoxCase { "container at level 5 not opened", box("moov", box("trak", box("udta", box("trak", box("udta", box("meta", fullBoxHeaderBytes() + xmlBox)))))), false },
    BoxCase { "xml box at level 5 found", box("moov", box("trak", box("udta", box("trak", box("udta", xmlBox))))), true }
));

TEST(SonyClipMetadata, ReadsAtMostFourMiBOfAnXmlBox)
{
    TempDir dir;
    // The XML comment holds 5 MiB of filler, so the closing of the comment and the Lens element
    // lie past the read limit.
    QByteArray xml = "<M><Device manufacturer=\"Sony\" modelName=\"FX3\"/><!--";
    xml += QByteArray(5 * 1024 * 1024, 'x');
    xml += "--><Lens modelName=\"late\"/></M>";
    const QString clip = dir.write("C0001.MP4", ftyp() + box("moov", box("udta", box("xml ", xml))));
    const auto bytes = SonyClipMetadata::embeddedXML(clip);
    ASSERT_TRUE(bytes);
    // The box is cut at maximumXmlBytes. Parsing stops at the unfinished comment and keeps only
    // the Device fields that came before it.
    EXPECT_EQ(bytes->size(), SonyClipMetadata::maximumXmlBytes);
    EXPECT_EQ(SonyClipMetadata::read(clip), (CaptureMetadata { std::nullopt, "Sony", "FX3" }));
}

TEST(SonyClipMetadata, SidecarsInTheirOrder)
{
    TempDir dir;
    const QString clip = dir.write("C0001.MP4", ftyp() + box("mdat", "frames"));
    // A clip with no xml box and no sidecar gives no metadata.
    EXPECT_FALSE(SonyClipMetadata::read(clip));
    dir.write("C0001.xml", clipXml("only-lower"));
    EXPECT_EQ(SonyClipMetadata::read(clip)->cameraModel, "only-lower");
    // C0001M01.XML is tried before C0001.xml. Once it exists, its default model replaces
    // "only-lower".
    dir.write("C0001M01.XML", clipXml());
    EXPECT_EQ(SonyClipMetadata::read(clip), fx3);

    // An empty or oversized sidecar is passed over for the next name.
    dir.write("C0001M01.XML", "");
    EXPECT_EQ(SonyClipMetadata::read(clip)->cameraModel, "only-lower");
    // Pads clipXml("too-big") with spaces until the file is exactly maximumXmlBytes + 1 bytes, one
    // byte over the limit. The assertion on the next line confirms that size.
    dir.write("C0001M01.XML", clipXml("too-big") + QByteArray(SonyClipMetadata::maximumXmlBytes, ' ').left(SonyClipMetadata::maximumXmlBytes + 1 - clipXml("too-big").size()));
    ASSERT_EQ(QFileInfo(dir.filePath("C0001M01.XML")).size(), SonyClipMetadata::maximumXmlBytes + 1);
    EXPECT_EQ(SonyClipMetadata::read(clip)->cameraModel, "only-lower");

    const QString wav = dir.write("C0001.wav", "RIFF");
    dir.write("C0001.XML", clipXml());
    // A .wav clip gets no metadata, even though a matching C0001.XML sits beside it.
    EXPECT_FALSE(SonyClipMetadata::read(wav));
}

TEST(SonyClipMetadata, EmbeddedXmlWinsEvenWhenUseless)
{
    TempDir dir;
    const QString clip = dir.write("C0001.MP4", ftyp() + box("moov", box("udta", box("xml ", "<M><Other/></M>"))));
    dir.write("C0001M01.XML", clipXml());
    // An embedded box that holds no usable field still takes precedence, so the sidecar beside the
    // clip is not consulted.
    EXPECT_FALSE(SonyClipMetadata::read(clip));

    // A size of 2 makes the only box after ftyp unreadable. With no embedded XML found, the
    // sidecar supplies every field.
    const QString damaged = dir.write("C0002.MP4", ftyp() + rawHeader(2, "bad!"));
    dir.write("C0002M01.XML", clipXml());
    EXPECT_EQ(SonyClipMetadata::read(damaged), fx3);
}

TEST(SonyClipMetadata, FifoOrLinkNamedLikeASidecarIsPassedOver)
{
    TempDir dir;
    const QString clip = dir.write("C0001.MP4", ftyp());
    // A FIFO takes the first sidecar name and a symlink takes the second. Both must be passed
    // over, leaving the plain C0001.XML to be read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("C0001M01.XML")).constData(), 0644), 0);
    const QString elsewhere = dir.write("elsewhere/real.xml", clipXml("linked"));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(dir.filePath("C0001M01.xml")).constData()), 0);
    dir.write("C0001.XML", clipXml());
    EXPECT_EQ(SonyClipMetadata::read(clip), fx3); // and it returned: the FIFO did not block
}

TEST(SonyClipMetadata, MovieTakesOnlyMissingFieldsFromTheClipXml)
{
    TempDir dir;
    const QString clip = dir.filePath("C0001.MOV");
    // The movie already carries a make and a creation time. Those two stay, and the clip XML fills
    // in only the model and the lens.
    ASSERT_TRUE(writeMovie(clip, { { "make", "Sony Corporation" }, { "creation_time", "2024-01-01T00:00:00Z" } }, false));
    dir.write("C0001M01.XML", clipXml());
    EXPECT_EQ(MetadataExtractor::extract(clip),
              (CaptureMetadata { utc("2024-01-01T00:00:00Z"), "Sony Corporation", "ILME-FX3", "FE 24-70mm F2.8 GM II" }));
}

} // namespace
