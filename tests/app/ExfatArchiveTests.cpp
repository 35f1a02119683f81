// The archive on a disk formatted exFAT, as most disks shared with other computers are, mounted
// through FUSE from a loop image: no hard links, no rename that refuses to replace, times to the
// second. Every file must still land once, verified and recorded, and a second reading of the
// card, in another time zone too, must find them all. Needs root, FUSE and exfat-fuse.

#include "CommandLineSupport.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

QString tool(const QString& name)
{
    return QStandardPaths::findExecutable(name, { "/usr/sbin", "/sbin", "/usr/bin", "/bin" });
}

// Output and status of a helper program; status -1 when it could not run.
std::pair<int, QString> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return { -1, QStringLiteral("did not end") };
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return { status, QString::fromUtf8(process.readAll()).trimmed() };
}

class ExfatArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "loop devices need root";
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse")) || tool("mkfs.exfat").isEmpty() || tool("mount.exfat-fuse").isEmpty())
            GTEST_SKIP() << "FUSE, mkfs.exfat or mount.exfat-fuse is missing";
        const QString image = home.filePath("disk.img");
        ASSERT_EQ(run(tool("truncate"), { "-s", "64M", image }).first, 0);
        const auto made = run(tool("mkfs.exfat"), { "-L", "BACKUP", image });
        ASSERT_EQ(made.first, 0) << made.second.toStdString();
        const auto attached = run(tool("losetup"), { "-f", "--show", image });
        if (attached.first != 0)
            GTEST_SKIP() << "no loop device: " << attached.second.toStdString();
        loopDevice = attached.second;
        disk = home.mkdir("disk");
        const auto mounted = run(tool("mount.exfat-fuse"), { loopDevice, disk });
        if (mounted.first != 0)
            GTEST_SKIP() << "exFAT cannot be mounted here: " << mounted.second.toStdString();
        isMounted = true;
    }

    void TearDown() override
    {
        if (isMounted)
            run(tool("umount"), { disk });
        if (!loopDevice.isEmpty())
            run(tool("losetup"), { "-d", loopDevice });
    }

    // The last line the import printed.
    QString import(const QString& zone)
    {
        QProcessEnvironment environment = corvaneEnvironment(home.path());
        environment.insert(QStringLiteral("TZ"), zone);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(CORVANE_BINARY), { "--ingest", card.path(), "--project", "Trip", "--into", archive() });
        process.waitForFinished(120000);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last();
    }

    QString archive() const { return disk + QStringLiteral("/Photos"); }

    TempDir home;
    TempDir card;
    QString loopDevice;
    QString disk;
    bool isMounted = false;
};

} // namespace

TEST_F(ExfatArchive, EveryFileLandsOnceVerifiedAndIsFoundAgain)
{
    QStringList sources;
    for (const char* shared : { "exif-samples/jpg/Canon_40D.jpg", "exif-samples/jpg/Nikon_D70.jpg" }) {
        const QString source = sharedMedia(QString::fromUtf8(shared));
        if (source.isEmpty())
            GTEST_SKIP() << "the shared media collection is not present";
        const QString target = card.mkdir("DCIM/100TEST") + u'/' + QFileInfo(source).fileName();
        ASSERT_TRUE(QFile::copy(source, target));
        sources << target;
    }
    // Two shots of one name (no metadata, other sizes) meet in one folder: the second takes a
    // free name, and no rename may replace the first.
    sources << card.write("DCIM/100TEST/IMG_0001.JPG", randomBytes(3 * 1024 * 1024, 1));
    sources << card.write("DCIM/101TEST/IMG_0001.JPG", randomBytes(3 * 1024 * 1024 + 1, 2));

    EXPECT_EQ(import(QStringLiteral("Europe/Rome")).section(u' ', 0, 6).toStdString(), "Finished: 4 copied, 0 duplicates, 0 errors");
    const QStringList archived = filesUnder(archive());
    EXPECT_EQ(archived.size(), 4) << archived.join(u' ').toStdString();
    const QList<Row> rows = fileRecords(home.filePath("data/corvane.sqlite"));
    ASSERT_EQ(rows.size(), 4);
    QList<QByteArray> copies;
    for (const Row& row : rows) {
        EXPECT_EQ(row.status, QStringLiteral("completed"));
        QFile copy(row.destinationPath);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << row.destinationPath.toStdString();
        copies << copy.readAll();
        EXPECT_EQ(row.checksum, QString::fromLatin1(QCryptographicHash::hash(copies.last(), QCryptographicHash::Sha256).toHex()));
    }
    for (const QString& source : sources) {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(copies.contains(file.readAll())) << source.toStdString();
    }

    for (const char* zone : { "Europe/Rome", "Asia/Tokyo" }) {
        EXPECT_EQ(import(QString::fromUtf8(zone)).toStdString(), "Finished: 0 copied, 4 duplicates, 0 errors \u2014 Zero kB") << zone;
        EXPECT_EQ(filesUnder(archive()), archived) << zone;
        EXPECT_EQ(fileRecords(home.filePath("data/corvane.sqlite")).size(), 4) << zone;
    }
}

// One card holds IMG_0004.JPG and img_0004.jpg in two folders; on this disk both names are one
// file. Both shots land, each under a name of its own, and each record holds its own bytes, also
// while the first is still being verified when the second is written.
TEST_F(ExfatArchive, ShotsWhoseNamesDifferOnlyInCaseLandAsTwoFiles)
{
    const QByteArray big = randomBytes(40 * 1024 * 1024, 4);
    const QByteArray small = randomBytes(1024 * 1024, 5);
    card.write("DCIM/100TEST/IMG_0004.JPG", big);
    card.write("DCIM/101TEST/img_0004.jpg", small);

    EXPECT_EQ(import(QStringLiteral("Europe/Rome")).section(u' ', 0, 6).toStdString(), "Finished: 2 copied, 0 duplicates, 0 errors");
    const QStringList archived = filesUnder(archive());
    EXPECT_EQ(archived.size(), 2) << archived.join(u' ').toStdString();
    QList<QByteArray> copies;
    for (const QString& name : archived)
        copies << readAll(archive() + u'/' + name);
    EXPECT_TRUE(copies.contains(big));
    EXPECT_TRUE(copies.contains(small));
    const QList<Row> rows = fileRecords(home.filePath("data/corvane.sqlite"));
    ASSERT_EQ(rows.size(), 2);
    for (const Row& row : rows) {
        EXPECT_EQ(row.status, QStringLiteral("completed"));
        EXPECT_EQ(row.checksum, QString::fromLatin1(QCryptographicHash::hash(readAll(row.destinationPath), QCryptographicHash::Sha256).toHex()))
            << row.destinationPath.toStdString();
    }
}

// A copy stands unrecorded (the import that made it was killed before its history was written),
// and the card now names the file in another case. The disk ignores case, so the copy is found:
// its record names it as the disk spells it.
TEST_F(ExfatArchive, ACopyFoundStandingIsRecordedUnderTheNameOnTheDisk)
{
    const QString upper = card.write("DCIM/100TEST/IMG_0007.JPG", randomBytes(2 * 1024 * 1024, 7));
    EXPECT_EQ(import(QStringLiteral("Europe/Rome")).section(u' ', 0, 6).toStdString(), "Finished: 1 copied, 0 duplicates, 0 errors");
    const QStringList archived = filesUnder(archive());
    ASSERT_EQ(archived.size(), 1);
    ASSERT_TRUE(QFile::remove(home.filePath("data/corvane.sqlite")));
    QFile::remove(home.filePath("data/corvane.sqlite-wal"));
    QFile::remove(home.filePath("data/corvane.sqlite-shm"));
    ASSERT_TRUE(QFile::rename(upper, QFileInfo(upper).path() + QStringLiteral("/img_0007.jpg")));

    EXPECT_EQ(import(QStringLiteral("Europe/Rome")).section(u' ', 0, 6).toStdString(), "Finished: 0 copied, 1 duplicates, 0 errors");
    EXPECT_EQ(filesUnder(archive()), archived);
    const QList<Row> rows = fileRecords(home.filePath("data/corvane.sqlite"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].destinationPath.toStdString(), (archive() + u'/' + archived[0]).toStdString());
}
