// A backup disk mounted on an ordinary folder (not a removable-media folder) and unmounted
// between two command-line imports: the second import must not write its backups into the empty
// folder on the system disk, nor record anything as backed up.

#include "CommandLineSupport.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include "services/copy/ImportError.h"
#include "services/store/DatabaseService.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Records whose copy to every additional destination is stamped, read straight from the file.
int stampedRecords(const QString& database)
{
    int count = -1;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM fileRecord WHERE secondaryCopiedAt IS NOT NULL", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

struct Outcome {
    int status = -1;
    QString lastLine;
};

// The backup is the disk's mount folder itself, or a folder on the disk.
class BackupDisk : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a tmpfs needs root";
        disk = home.mkdir("backup-disk");
        if (::mount("tmpfs", disk.toUtf8().constData(), "tmpfs", 0, "size=16m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        mounted = true;
    }

    void TearDown() override { unmount(); }

    void unmount()
    {
        if (std::exchange(mounted, false))
            ::umount2(disk.toUtf8().constData(), MNT_DETACH);
    }

    QString backup() const { return disk + QString::fromUtf8(GetParam()); }
    QString database() const { return home.filePath("data/corvane.sqlite"); }

    Outcome importCard() const
    {
        QProcess process;
        process.setProcessEnvironment(corvaneEnvironment(home.path()));
        process.start(QStringLiteral(CORVANE_BINARY), { "--ingest", card.path(), "--project", "Trip" });
        EXPECT_TRUE(process.waitForFinished(120000));
        const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        return { process.exitCode(), lines.isEmpty() ? QString() : lines.last() };
    }

    TempDir home;
    TempDir card;
    QString disk;
    bool mounted = false;
};

} // namespace

TEST_P(BackupDisk, UnmountedBetweenTwoImportsTheSecondWritesAndStampsNothing)
{
    {
        DatabaseService store(database());
        Project project = Project::makeNew("Trip", home.filePath("archive"), "{KIND}");
        project.secondaryDestinationPaths = { backup() };
        store.save(project);
    }
    card.write("DCIM/100TEST/IMG_0001.JPG", randomBytes(64 * 1024, 1));
    const Outcome first = importCard();
    ASSERT_EQ(first.status, 0) << first.lastLine.toStdString();
    ASSERT_EQ(filesUnder(backup()), QStringList { "Photos/IMG_0001.JPG" });
    ASSERT_EQ(stampedRecords(database()), 1);

    unmount();
    ASSERT_TRUE(QFileInfo(disk).isDir());
    card.write("DCIM/100TEST/IMG_0002.JPG", randomBytes(64 * 1024, 2));
    const Outcome second = importCard();
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.lastLine, "Failed: " + ImportError::destinationUnreachable(backup()).errorDescription());
    EXPECT_TRUE(QDir(disk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << filesUnder(disk).join(", ").toStdString();
    EXPECT_EQ(stampedRecords(database()), 1);
}

INSTANTIATE_TEST_SUITE_P(MountFolderOrBelow, BackupDisk, ::testing::Values("", "/Archive"));
