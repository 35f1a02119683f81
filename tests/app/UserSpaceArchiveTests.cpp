// The archive on a disk served in user space whose inode numbers are its own, as many network
// and user-space disks have: a rename that must not replace is refused there, and the new name
// of a hard link gets a number of its own. Every file must still land once, verified and
// recorded, and a second import must find them all. Needs FUSE and python3-fusepy.

#include "CommandLineSupport.h"
#include "support/FuseFolder.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include "services/copy/IntegrityVerifier.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace {

constexpr int kFiles = 5;

class UserSpaceArchive : public ::testing::Test {
protected:
    // The status and the last line of an import into the FUSE folder; its log lines go to `log`.
    std::pair<int, std::string> import(QString* log = nullptr) const
    {
        QProcess process;
        process.setProcessEnvironment(corvaneEnvironment(home.path()));
        process.start(QStringLiteral(CORVANE_BINARY), { "--ingest", card.path(), "--project", "Trip", "--into", mount + "/Photos",
                                                         "--template", "{KIND}" });
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return { -1, "the import did not end" };
        }
        const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        if (log)
            *log = QString::fromUtf8(process.readAllStandardError());
        const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return { status, lines.isEmpty() ? std::string() : lines.last().section(u' ', 0, 6).toStdString() };
    }

    TempDir home;
    TempDir card;
    QString backing = home.mkdir("backing");
    QString mount = home.mkdir("fuse");
};

} // namespace

TEST_F(UserSpaceArchive, EveryFileLandsVerifiedAndRecordedAndIsFoundAgain)
{
    for (int i = 0; i < kFiles; ++i)
        card.write(QStringLiteral("DCIM/100TEST/IMG_%1.JPG").arg(i), randomBytes(1024 * 1024 + i, static_cast<quint32>(i + 1)));
    FuseFolder folder(QStringLiteral("own-numbers-fs.py"), { backing, mount }, mount);
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();

    EXPECT_EQ(import(), std::make_pair(0, std::string("Finished: 5 copied, 0 duplicates, 0 errors")));
    const QStringList archived = filesUnder(backing);
    EXPECT_EQ(archived.size(), kFiles) << archived.join(u' ').toStdString();
    const QList<Row> rows = fileRecords(home.filePath("data/corvane.sqlite"));
    ASSERT_EQ(rows.size(), kFiles);
    for (const Row& row : rows) {
        EXPECT_EQ(row.status.toStdString(), "completed") << row.destinationPath.toStdString();
        ASSERT_TRUE(row.destinationPath.startsWith(mount + u'/')) << row.destinationPath.toStdString();
        const QString stored = backing + row.destinationPath.mid(mount.size());
        EXPECT_EQ(IntegrityVerifier::sha256(stored), row.checksum) << stored.toStdString();
    }

    EXPECT_EQ(import(), std::make_pair(0, std::string("Finished: 0 copied, 5 duplicates, 0 errors")));
    EXPECT_EQ(filesUnder(backing), archived);
}

// On a disk that renumbers its files at every look each file fails: the summary counts the
// errors, and the line the terminal shows for each file says why, as the history does.
TEST_F(UserSpaceArchive, EachFileThatCannotBeWrittenOnARenumberingDiskIsShownWithItsReason)
{
    for (int i = 0; i < kFiles; ++i)
        card.write(QStringLiteral("DCIM/100TEST/IMG_%1.JPG").arg(i), randomBytes(64 * 1024 + i, static_cast<quint32>(i + 1)));
    FuseFolder folder(QStringLiteral("own-numbers-fs.py"), { QStringLiteral("--renumber"), backing, mount }, mount);
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();

    QString log;
    EXPECT_EQ(import(&log), std::make_pair(1, std::string("Finished: 0 copied, 0 duplicates, 5 errors")));
    const QString reason = QStringLiteral("the disk gives its files a new identity at every look");
    const QList<Row> rows = fileRecords(home.filePath("data/corvane.sqlite"));
    ASSERT_EQ(rows.size(), kFiles);
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("IMG_%1.JPG").arg(i);
        EXPECT_TRUE(rows[i].errorMessage.contains(reason)) << rows[i].errorMessage.toStdString();
        const QStringList shown = log.split(u'\n').filter(QStringLiteral(" ") + name + QStringLiteral(": "));
        ASSERT_EQ(shown.size(), 1) << name.toStdString() << "\n" << log.toStdString();
        EXPECT_TRUE(shown.first().contains(reason)) << shown.first().toStdString();
    }
}

// The history itself on a disk that renumbers its files at every look: no mark of the file it
// opened can be held there, so the import ends within its bound with a message that says so, and
// leaves no mark behind.
TEST_F(UserSpaceArchive, AHistoryOnARenumberingDiskEndsWithAMessage)
{
    card.write(QStringLiteral("DCIM/100TEST/IMG_0.JPG"), randomBytes(64 * 1024, 1));
    FuseFolder folder(QStringLiteral("own-numbers-fs.py"), { QStringLiteral("--renumber"), backing, mount }, mount);
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();

    QProcess process;
    QProcessEnvironment environment = corvaneEnvironment(home.path());
    environment.insert(QStringLiteral("CORVANE_DB"), mount + QStringLiteral("/corvane.sqlite"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CORVANE_BINARY), { "--ingest", card.path(), "--project", "Trip", "--into", home.filePath("archive"),
                                                     "--template", "{KIND}" });
    const bool ended = process.waitForFinished(60000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the import never ended";
    const QString said = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("kept changing under Corvane"))) << said.toStdString();
    EXPECT_EQ(QDir(backing + QStringLiteral("/corvane.sqlite-locks")).entryList(QDir::Files), QStringList());
    EXPECT_FALSE(QFileInfo::exists(home.filePath("archive")));
}
