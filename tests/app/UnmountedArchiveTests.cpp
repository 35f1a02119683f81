// The archive disk unmounted while an import writes to it, at many moments of the run: the run
// keeps working inside the disk it pinned, so nothing lands in the empty mount folder left on
// the system disk, and every completed record names a file that is on the pinned disk with its
// bytes. Needs root and loop devices.

#include "CommandLineSupport.h"
#include "support/HelperProgram.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

namespace {

constexpr int kFiles = 40;
constexpr qsizetype kFileSize = 256 * 1024;

int run(const QString& program, const QStringList& arguments) { return runHelperProgram(program, arguments); }

class UnmountedArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "loop devices need root";
        for (int i = 0; i < kFiles; ++i)
            card.write(QStringLiteral("DCIM/100TEST/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), randomBytes(kFileSize, static_cast<quint32>(i + 1)));
    }

    bool mountImage(const QString& image, const QString& at) { return run("mount", { "-o", "loop", image, at }) == 0; }

    TempDir card;
};

} // namespace

TEST_F(UnmountedArchive, NothingLandsBesideThePinnedDiskAndEveryCompletedRecordIsOnIt)
{
    QRandomGenerator random(20241213);
    for (int round = 0; round < 12; ++round) {
        TempDir home;
        const QString image = home.filePath("disk.img");
        ASSERT_EQ(run("truncate", { "-s", "64M", image }), 0);
        ASSERT_EQ(run("mkfs.ext4", { "-q", "-F", image }), 0);
        const QString disk = home.mkdir("disk");
        if (!mountImage(image, disk))
            GTEST_SKIP() << "cannot loop-mount an ext4 image here";
        const QString archive = disk + "/Photos";

        QProcess import;
        import.setProcessEnvironment(corvaneEnvironment(home.path()));
        import.start(QStringLiteral(CORVANE_BINARY), { "--ingest", card.path(), "--project", "Trip", "--into", archive, "--template",
                                                       "{KIND}/{BASENAME}" });
        ASSERT_TRUE(import.waitForStarted());
        // The disk goes once a chosen number of files reached it, at any point of the run.
        const int after = static_cast<int>(random.bounded(kFiles));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000 && import.state() == QProcess::Running && filesUnder(archive).size() < after)
            QThread::usleep(200);
        QThread::usleep(random.bounded(2000));
        ASSERT_EQ(::umount2(disk.toUtf8().constData(), MNT_DETACH), 0);
        ASSERT_TRUE(import.waitForFinished(120000));

        // The mount folder on the system disk stays empty.
        EXPECT_TRUE(filesUnder(disk).isEmpty()) << "round " << round << " after " << after << ": "
                                                << filesUnder(disk).join(u' ').toStdString();
        const QList<Row> rows = fileRecords(home.filePath("data/corvane.sqlite"));
        // The disk, back: every completed record's file is there with its checksum.
        ASSERT_TRUE(mountImage(image, disk));
        for (const Row& row : rows) {
            if (row.status != QStringLiteral("completed"))
                continue;
            const QByteArray bytes = readAll(row.destinationPath);
            EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()), row.checksum)
                << "round " << round << " after " << after << ": " << row.destinationPath.toStdString() << " is not on the disk";
        }
        ASSERT_EQ(::umount2(disk.toUtf8().constData(), 0), 0);
    }
}

// The archive disk is mounted at an ordinary folder and absent when the next import starts:
// its mount folder, left empty on the system disk, is not the archive. The import is refused
// and nothing is written or recorded; the project's folder, or one below it, alike.
class AbsentArchiveDisk : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "loop devices need root";
    }

    static int ingest(const QString& home, const QString& card, const QStringList& more, QString* output)
    {
        QProcess import;
        import.setProcessEnvironment(corvaneEnvironment(home));
        import.setProcessChannelMode(QProcess::MergedChannels);
        import.start(QStringLiteral(CORVANE_BINARY), QStringList { "--ingest", card, "--project", "Trip" } + more);
        if (!import.waitForFinished(120000))
            return -1;
        *output = QString::fromUtf8(import.readAll());
        return import.exitStatus() == QProcess::NormalExit ? import.exitCode() : -1;
    }
};

TEST_P(AbsentArchiveDisk, TheNextImportIsRefusedAndNothingLandsInTheEmptyMountFolder)
{
    TempDir home;
    TempDir first;
    TempDir second;
    for (int i = 0; i < 3; ++i) {
        first.write(QStringLiteral("DCIM/100TEST/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), randomBytes(kFileSize, static_cast<quint32>(i + 1)));
        second.write(QStringLiteral("DCIM/100TEST/IMG_%1.JPG").arg(i + 10, 4, 10, QChar(u'0')),
                     randomBytes(kFileSize, static_cast<quint32>(i + 100)));
    }
    const QString image = home.filePath("disk.img");
    ASSERT_EQ(run("truncate", { "-s", "64M", image }), 0);
    ASSERT_EQ(run("mkfs.ext4", { "-q", "-F", image }), 0);
    const QString disk = home.mkdir("arch-disk");
    if (run("mount", { "-o", "loop", image, disk }) != 0)
        GTEST_SKIP() << "cannot loop-mount an ext4 image here";
    const std::shared_ptr<void> unmount(nullptr, [disk](void*) { ::umount2(disk.toUtf8().constData(), MNT_DETACH); });
    const QString archive = disk + QString::fromUtf8(GetParam());

    QString output;
    ASSERT_EQ(ingest(home.path(), first.path(), { "--into", archive, "--template", "{KIND}/{BASENAME}" }, &output), 0) << output.toStdString();
    const QList<Row> before = fileRecords(home.filePath("data/corvane.sqlite"));
    ASSERT_EQ(before.size(), 3);
    ASSERT_EQ(::umount2(disk.toUtf8().constData(), 0), 0);

    const int status = ingest(home.path(), second.path(), {}, &output);
    EXPECT_NE(status, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("The destination folder can't be reached"))) << output.toStdString();
    EXPECT_TRUE(filesUnder(disk).isEmpty()) << filesUnder(disk).join(u' ').toStdString();
    EXPECT_TRUE(QDir(disk).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
    EXPECT_EQ(fileRecords(home.filePath("data/corvane.sqlite")).size(), before.size());

    // The disk back, the same import goes ahead.
    ASSERT_EQ(run("mount", { "-o", "loop", image, disk }), 0);
    EXPECT_EQ(ingest(home.path(), second.path(), {}, &output), 0) << output.toStdString();
    EXPECT_EQ(fileRecords(home.filePath("data/corvane.sqlite")).size(), 6);
}

INSTANTIATE_TEST_SUITE_P(MountFolderOrBelow, AbsentArchiveDisk, ::testing::Values("", "/Photos"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return info.index == 0 ? "MountFolder" : "Below"; });

namespace {

// The command line's import with the given fstab in place of the system's (no mount units).
int ingestWithFstab(const QString& home, const QString& fstab, const QStringList& arguments, QString* output)
{
    QProcess import;
    QProcessEnvironment environment = corvaneEnvironment(home);
    if (!fstab.isEmpty()) {
        environment.insert(QStringLiteral("CORVANE_FSTAB"), fstab);
        environment.insert(QStringLiteral("CORVANE_MOUNT_UNITS"), QString());
    }
    import.setProcessEnvironment(environment);
    import.setProcessChannelMode(QProcess::MergedChannels);
    import.start(QStringLiteral(CORVANE_BINARY), arguments);
    if (!import.waitForFinished(120000))
        return -1;
    *output = QString::fromUtf8(import.readAll());
    return import.exitStatus() == QProcess::NormalExit ? import.exitCode() : -1;
}

} // namespace

// A new project's archive on a disk the system mounts at an ordinary folder, the disk not mounted
// at the project's first import: the import is refused, naming the mount folder, and nothing is
// made in it or recorded. Once the disk is mounted, the import goes onto it. Without the mount
// point in the system's configuration, a first import onto the disk beneath is not told apart;
// the disk mounted since, the next import says the folder is on another disk.
TEST(FirstImportWithoutTheArchiveDisk, IsRefusedUntilTheDiskIsMountedAndAnotherDiskIsNamed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "loop devices need root";
    TempDir home;
    TempDir card;
    for (int i = 0; i < 3; ++i)
        card.write(QStringLiteral("DCIM/100TEST/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), randomBytes(kFileSize, static_cast<quint32>(i + 1)));
    const QString image = home.filePath("disk.img");
    ASSERT_EQ(run("truncate", { "-s", "64M", image }), 0);
    ASSERT_EQ(run("mkfs.ext4", { "-q", "-F", image }), 0);
    const QString disk = home.mkdir("arch-disk");
    const QString fstab = home.write("fstab", "LABEL=ARCH " + disk.toUtf8() + " ext4 noauto,nofail 0 2\n");
    const QString archive = disk + "/Photos";
    const QStringList first { "--ingest", card.path(), "--project", "Trip", "--into", archive, "--template", "{KIND}/{BASENAME}" };

    QString output;
    EXPECT_EQ(ingestWithFstab(home.path(), fstab, first, &output), 1) << output.toStdString();
    EXPECT_TRUE(output.contains("The destination folder can't be reached: " + disk)) << output.toStdString();
    EXPECT_TRUE(QDir(disk).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
    EXPECT_TRUE(fileRecords(home.filePath("data/corvane.sqlite")).isEmpty());

    if (run("mount", { "-o", "loop", image, disk }) != 0)
        GTEST_SKIP() << "cannot loop-mount an ext4 image here";
    const std::shared_ptr<void> unmount(nullptr, [disk](void*) { ::umount2(disk.toUtf8().constData(), MNT_DETACH); });
    EXPECT_EQ(ingestWithFstab(home.path(), fstab, first, &output), 0) << output.toStdString();
    EXPECT_EQ(filesUnder(archive).size(), 3);
    ASSERT_EQ(::umount2(disk.toUtf8().constData(), 0), 0);

    // The same with nothing configured: the first copies land beneath the absent mount.
    TempDir otherHome;
    const QString otherDisk = otherHome.mkdir("arch-disk");
    const QString otherArchive = otherDisk + "/Photos";
    EXPECT_EQ(ingestWithFstab(otherHome.path(), {}, { "--ingest", card.path(), "--project", "Trip", "--into", otherArchive, "--template",
                                                      "{KIND}/{BASENAME}" },
                              &output),
              0)
        << output.toStdString();
    ASSERT_EQ(run("mount", { "-o", "loop", image, otherDisk }), 0);
    const std::shared_ptr<void> unmountOther(nullptr, [otherDisk](void*) { ::umount2(otherDisk.toUtf8().constData(), MNT_DETACH); });
    TempDir next;
    next.write("DCIM/100TEST/IMG_0100.JPG", randomBytes(kFileSize, 100));
    EXPECT_EQ(ingestWithFstab(otherHome.path(), {}, { "--ingest", next.path(), "--project", "Trip" }, &output), 1) << output.toStdString();
    EXPECT_TRUE(output.contains("The destination folder is on another disk than the one the project archived to: " + otherArchive))
        << output.toStdString();
    EXPECT_FALSE(output.contains("can't be reached")) << output.toStdString();
}
