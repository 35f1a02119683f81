/*
 * Checks the CSV import report built from file records, its suggested file name and how it is
 * written to disk. The golden test fixes column order, row order, value formatting and the quoting
 * and prefixing of awkward text in one expected string. The other tests cover an empty record
 * list, cleaning of the project name, and writing UTF-8 bytes over an existing file.
 */
#include "services/exchange/ImportReportWriter.h"
#include "support/TempDir.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Builds a UTC time on one fixed day from "HH:mm:ss.zzz", so times can carry milliseconds that the
// report must drop.
QDateTime at(const char* time)
{
    return QDateTime(QDate(2025, 6, 1), QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss.zzz")),
                     QTimeZone::utc());
}

// Fills only the identity and the two times that decide row order; every other field keeps its
// default, which the report shows as 0, other, pending or an empty cell.
FileRecord record(const QString& fileName, const QDateTime& createdAt, std::optional<QDateTime> copiedAt)
{
    FileRecord r;
    r.id = fileName;
    r.fileName = fileName;
    r.createdAt = createdAt;
    r.copiedAt = copiedAt;
    return r;
}

const QString header = QStringLiteral("File,Size (bytes),Kind,Status,Checksum,Algorithm,Camera,Capture date,Copied at,Destination");

} // namespace

// Rows come out ordered by copy time, or by creation time for a file never copied, with ties kept
// in input order: b 09:00, c and d 09:30, a 10:00:00.900, e 11:00, f 12:00.
TEST(ImportReportWriter, WritesTheGoldenReport)
{
    FileRecord a = record(QStringLiteral("A.CR3"), at("08:00:00.000"), at("10:00:00.900"));
    // Above the 32-bit range, so the size column must be written as a full 64-bit number.
    a.fileSize = 5000000000;
    a.kind = FileKind::photo;
    a.status = TransferStatus::completed;
    a.checksum = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    a.checksumAlgorithm = QStringLiteral("sha256");
    // The make is trimmed and joined to the model with one space even though the model already
    // starts with the same word, which gives the Camera cell expected below.
    a.cameraMake = QStringLiteral(" Canon\n");
    a.cameraModel = QStringLiteral("Canon EOS R5");
    a.captureDate = at("07:59:58.000");
    a.destinationPath = QStringLiteral("/srv/archive/2025-06/A.CR3");
    // Neither of these fields has a column, so neither value may appear anywhere in the output.
    a.lensModel = QStringLiteral("never written");
    a.errorMessage = QStringLiteral("never written");

    // Never copied: placed by its creation time, before everything copied later.
    FileRecord b = record(QStringLiteral("=HYPERLINK(\"http://x\")"), at("09:00:00.000"), std::nullopt);
    b.status = TransferStatus::failed;
    b.kind = FileKind::video;

    FileRecord c = record(QStringLiteral("a,b.mov"), at("09:10:00.000"), at("09:30:00.000"));
    c.cameraModel = QStringLiteral("X100V");
    c.destinationPath = QStringLiteral("+/cmd.mov");
    c.kind = FileKind::audio;
    c.status = TransferStatus::skippedDuplicate;

    // Same key as c, given after it: stays after it.
    FileRecord d = record(QStringLiteral("two\nlines\r.wav"), at("09:20:00.000"), at("09:30:00.000"));
    d.cameraMake = QStringLiteral("@Maker");
    d.kind = FileKind::sidecar;

    FileRecord e = record(QStringLiteral("\tTab.jpg"), at("11:00:00.000"), std::nullopt);
    // A make of spaces alone trims to nothing, and with no model the Camera cell stays empty.
    e.cameraMake = QStringLiteral("   ");
    e.destinationPath = QStringLiteral("-x");

    // A leading carriage return earns an apostrophe, as a leading tab does, but it also forces
    // quotes; the destination's inner carriage return is quoted without any prefix.
    FileRecord f = record(QStringLiteral("\rstart.jpg"), at("12:00:00.000"), std::nullopt);
    f.destinationPath = QStringLiteral("/a\r/b");

    // Cells starting with =, +, -, @, a tab or a carriage return get a leading apostrophe; cells
    // holding a comma, quote, LF or CR are quoted with inner quotes doubled; rows are joined by
    // CRLF.
    const QString expected = QStringList {
        header,
        QStringLiteral("\"'=HYPERLINK(\"\"http://x\"\")\",0,video,failed,,,,,,"),
        QStringLiteral("\"a,b.mov\",0,audio,skippedDuplicate,,,X100V,,2025-06-01T09:30:00Z,'+/cmd.mov"),
        QStringLiteral("\"two\nlines\r.wav\",0,sidecar,pending,,,'@Maker,,2025-06-01T09:30:00Z,"),
        QStringLiteral("A.CR3,5000000000,photo,completed,9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08,sha256,"
                       "Canon Canon EOS R5,2025-06-01T07:59:58Z,2025-06-01T10:00:00Z,/srv/archive/2025-06/A.CR3"),
        QStringLiteral("'\tTab.jpg,0,other,pending,,,,,,'-x"),
        QStringLiteral("\"'\rstart.jpg\",0,other,pending,,,,,,\"/a\r/b\""),
    }.join(QStringLiteral("\r\n"));

    const QString written = ImportReportWriter::csv({ a, b, c, d, e, f });
    EXPECT_EQ(written.toStdString(), expected.toStdString());
    EXPECT_FALSE(written.endsWith(u'\n'));
}

TEST(ImportReportWriter, WithoutRecordsIsTheHeaderAlone)
{
    // With no records the output is exactly the header, with no line break after it.
    EXPECT_EQ(ImportReportWriter::csv({}), header);
}

TEST(ImportReportWriter, SuggestsAPathSafeName)
{
    Project p;
    p.name = QStringLiteral("Wedding 2025");
    EXPECT_EQ(ImportReportWriter::suggestedFileName(p), QStringLiteral("Wedding 2025 - Import Report.csv"));
    p.name = QStringLiteral("Client: A/B");
    EXPECT_EQ(ImportReportWriter::suggestedFileName(p), QStringLiteral("Client A B - Import Report.csv"));
    p.name = QStringLiteral(" :/\t... ");
    // When only separators, spaces and dots are given, nothing usable remains and the fallback
    // name Project is used.
    EXPECT_EQ(ImportReportWriter::suggestedFileName(p), QStringLiteral("Project - Import Report.csv"));
}

TEST(ImportReportWriter, WritesUtf8WithoutByteOrderMark)
{
    TempDir dir;
    // A file already stands at the path, so the check below also shows it is replaced rather than
    // appended to.
    const QString path = dir.write(QStringLiteral("Zoë - Import Report.csv"), "previous report");
    const QString text = header + QStringLiteral("\r\nZoë.jpg,1,photo,completed,,,,,,");
    QString error;
    ASSERT_TRUE(ImportReportWriter::writeFile(text, path, &error)) << error.toStdString();
    // The bytes on disk equal the UTF-8 encoding exactly, so no byte order mark is added and the
    // CRLF line endings are left as given.
    EXPECT_EQ(readAll(path), text.toUtf8());
    // A missing parent folder makes the write fail and fills the error text.
    EXPECT_FALSE(ImportReportWriter::writeFile(text, dir.filePath(QStringLiteral("gone/report.csv")), &error));
    EXPECT_FALSE(error.isEmpty());
}
