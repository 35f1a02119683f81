// A file is called archived, or a duplicate, only with proof from the archive disk: the real
// program run twice over real files, the archive changed between the runs.

#include "CommandLineSupport.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

QString sha256(const QByteArray& bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); }

// One home and one card for the program.
struct ArchivedClaims {
    QString archive() const { return home.filePath("archive"); }
    QList<Row> records() const { return fileRecords(home.filePath("data/corvane.sqlite")); }

    // Status of one import of the card into the project "Trip".
    int ingest(QString* output = nullptr) const
    {
        QProcess process;
        process.setProcessEnvironment(corvaneEnvironment(home.path()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(CORVANE_BINARY), { "--ingest", card.path(), "--project", "Trip", "--into", archive(), "--template",
                                                        "{KIND}" });
        if (!process.waitForFinished(120000))
            return -1;
        if (output)
            *output = QString::fromUtf8(process.readAll());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Every completed record names a file that holds the record's bytes.
    void expectEveryRecordHoldsItsBytes() const
    {
        for (const Row& row : records()) {
            EXPECT_EQ(row.status, QStringLiteral("completed")) << row.destinationPath.toStdString();
            EXPECT_EQ(sha256(readAll(row.destinationPath)), row.checksum) << row.destinationPath.toStdString();
        }
    }

    TempDir home;
    TempDir card;
};

} // namespace

// After the first import, something else stands at a recorded path: a file of another size (a
// file of another card), or a link to a copy elsewhere. The card's file is no duplicate of it:
// it is copied beside it and recorded, and what stood there is left alone.
TEST(ArchivedClaimsAtTheRecordedPath, AFileThereProvesNothingUnlessItIsARegularFileOfTheRecordedSize)
{
    struct Case {
        const char* name;
        // Puts something else at the recorded path; `shot` is the card file's bytes.
        std::function<void(const TempDir& home, const QString& recorded, const QByteArray& shot)> replace;
    };
    const Case cases[] = {
        { "another card's file of another size",
          [](const TempDir& home, const QString& recorded, const QByteArray&) {
              QFile::remove(recorded);
              home.write(QDir(home.path()).relativeFilePath(recorded), randomBytes(50 * 1024, 2));
          } },
        { "a link to a copy elsewhere",
          [](const TempDir& home, const QString& recorded, const QByteArray& shot) {
              const QString elsewhere = home.write("elsewhere/IMG_0001.JPG", shot);
              QFile::remove(recorded);
              ASSERT_EQ(::symlink(elsewhere.toUtf8().constData(), recorded.toUtf8().constData()), 0);
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchivedClaims run;
        const QByteArray shot = randomBytes(96 * 1024, 1);
        run.card.write("DCIM/100TEST/IMG_0001.JPG", shot);
        QString output;
        ASSERT_EQ(run.ingest(&output), 0) << output.toStdString();
        const QString recorded = run.archive() + "/Photos/IMG_0001.JPG";
        ASSERT_EQ(run.records().size(), 1);
        ASSERT_EQ(run.records()[0].destinationPath.toStdString(), recorded.toStdString());

        c.replace(run.home, recorded, shot);
        const QFileInfo standing(recorded);
        const QByteArray standingBytes = readAll(recorded);
        ASSERT_EQ(run.ingest(&output), 0) << output.toStdString();
        ASSERT_EQ(run.records().size(), 1);
        EXPECT_NE(run.records()[0].destinationPath.toStdString(), recorded.toStdString()) << "called a duplicate of what stands at its recorded path";
        run.expectEveryRecordHoldsItsBytes();
        EXPECT_EQ(filesUnder(run.archive()).size(), 2);
        EXPECT_EQ(QFileInfo(recorded).isSymLink(), standing.isSymLink());
        EXPECT_EQ(readAll(recorded), standingBytes);
    }
}

// One card holds files that share a duplicate key (name apart from case, size, no capture time,
// no model) but not their bytes: each is a shot of its own, archived and recorded. A file with
// the very bytes of one of them is that shot, and the next import of the card adds nothing.
TEST(ArchivedClaimsWithinARun, FilesOfOneKeyAreOneShotOnlyWhenTheirBytesAgree)
{
    ArchivedClaims run;
    const QByteArray first = randomBytes(80 * 1024, 1);
    const QByteArray second = randomBytes(80 * 1024, 2);
    const QByteArray third = randomBytes(80 * 1024, 3);
    run.card.write("DCIM/100TEST/IMG_0001.JPG", first);
    run.card.write("DCIM/101TEST/IMG_0001.JPG", second);
    run.card.write("DCIM/102TEST/img_0001.jpg", third);
    run.card.write("DCIM/103TEST/IMG_0001.JPG", first);

    QString output;
    ASSERT_EQ(run.ingest(&output), 0) << output.toStdString();
    QSet<QString> checksums;
    for (const Row& row : run.records())
        checksums.insert(row.checksum);
    EXPECT_EQ(checksums, (QSet<QString> { sha256(first), sha256(second), sha256(third) })) << output.toStdString();
    EXPECT_EQ(run.records().size(), 3);
    run.expectEveryRecordHoldsItsBytes();
    EXPECT_EQ(filesUnder(run.archive()).size(), 3) << filesUnder(run.archive()).join(u' ').toStdString();

    ASSERT_EQ(run.ingest(&output), 0) << output.toStdString();
    EXPECT_EQ(run.records().size(), 3);
    EXPECT_EQ(filesUnder(run.archive()).size(), 3) << filesUnder(run.archive()).join(u' ').toStdString();
    run.expectEveryRecordHoldsItsBytes();
}

// A card file written with a fixed modification time: without metadata, that is its capture
// time, so files of one name and size share their duplicate key.
void writeShot(const TempDir& folder, const QString& relative, const QByteArray& bytes)
{
    QFile file(folder.write(relative, bytes));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC), QFileDevice::FileModificationTime));
}

// A name and a size prove nothing. After the first import the archive changes so that a file of
// the card's name and size stands where the history or the archive points, but with other bytes:
// the next import archives the card's file again, with its bytes, and exits 0 only then. A copy
// merely moved inside the archive still counts: its bytes are the card file's.
TEST(ArchivedClaimsByNameAndSize, AFileOfTheNameAndSizeIsADuplicateOnlyWithTheCardFilesBytes)
{
    struct Case {
        const char* name;
        // Changes the archive after the first import; `recorded` is the card file's copy.
        std::function<void(ArchivedClaims& run, const QString& recorded)> change;
        // Whether the next import copies the card's file again.
        bool copiedAgain;
    };
    const QByteArray shot = randomBytes(3 * 1024 * 1024 + 17, 1);
    // Another recorder's file of that name and size, whose bytes differ in a few places only.
    QByteArray namesake = shot;
    for (qsizetype at = 0; at < namesake.size(); at += 512 * 1024)
        namesake[at] = char(namesake[at] ^ 0x5a);
    const Case cases[] = {
        { "the recorded copy overwritten with other bytes of its size",
          [&](ArchivedClaims& run, const QString& recorded) { run.home.write(QDir(run.home.path()).relativeFilePath(recorded), namesake); },
          true },
        { "the recorded copy deleted, another card's namesake archived since",
          [&](ArchivedClaims& run, const QString& recorded) {
              ASSERT_TRUE(QFile::remove(recorded));
              // The other card, imported into the project: its file takes the shot's key.
              TempDir other;
              writeShot(other, "ZOOM/ZOOM0001.WAV", namesake);
              QProcess process;
              process.setProcessEnvironment(corvaneEnvironment(run.home.path()));
              process.setProcessChannelMode(QProcess::MergedChannels);
              process.start(QStringLiteral(CORVANE_BINARY), { "--ingest", other.path(), "--project", "Trip" });
              ASSERT_TRUE(process.waitForFinished(120000));
              ASSERT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
          },
          true },
        { "the recorded copy moved to another folder of the archive",
          [&](ArchivedClaims& run, const QString& recorded) {
              QDir().mkpath(run.archive() + "/Moved");
              ASSERT_TRUE(QFile::rename(recorded, run.archive() + "/Moved/ZOOM0001.WAV"));
          },
          false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchivedClaims run;
        writeShot(run.card, "ZOOM/ZOOM0001.WAV", shot);
        QString output;
        ASSERT_EQ(run.ingest(&output), 0) << output.toStdString();
        ASSERT_EQ(run.records().size(), 1);
        const QString recorded = run.records()[0].destinationPath;

        c.change(run, recorded);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_EQ(run.ingest(&output), 0) << output.toStdString();
        EXPECT_EQ(output.contains("Finished: 1 copied"), c.copiedAgain) << output.toStdString();
        if (!c.copiedAgain)
            continue;
        run.expectEveryRecordHoldsItsBytes();
        bool held = false;
        for (const Row& row : run.records())
            held = held || row.checksum == sha256(shot);
        EXPECT_TRUE(held) << "the card file's bytes have no record: " << output.toStdString();
    }
}
