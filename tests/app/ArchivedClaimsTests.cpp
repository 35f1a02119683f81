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
