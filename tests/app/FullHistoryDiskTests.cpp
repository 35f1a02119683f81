// The disk that holds the history fills up in the middle of a command-line import: the run must
// end failed with the store's message and exit 1, leave no partial file, and the next run (with
// room again) records every archived file once.

#include "CommandLineSupport.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Twenty-four files of one MiB each give the import enough work that it is still running after its
// first file is archived, which the test asserts before it stops the process.
constexpr int kFiles = 24;
constexpr qsizetype kFileSize = 1024 * 1024;

class FullHistoryDisk : public ::testing::Test {
protected:
    // Skips unless the test runs as root and the mount succeeds, so every test body runs with a
    // real 4 MiB tmpfs under `historyDisk`.
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a tmpfs needs root";
        historyDisk = home.mkdir("history");
        // The tmpfs is capped at 4 MiB and holds the database (see `database()`). The archive
        // stays in `home`, off this disk, so filling the tmpfs starves only the history store.
        if (::mount("tmpfs", historyDisk.toUtf8().constData(), "tmpfs", 0, "size=4m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        // Set only after a successful mount, so `TearDown` never unmounts a folder that was not
        // mounted.
        mounted = true;
    }

    void TearDown() override
    {
        // `MNT_DETACH` detaches the mount even while a process still has files open on it.
        if (mounted)
            ::umount2(historyDisk.toUtf8().constData(), MNT_DETACH);
    }

    // Both runs get this same environment, so the second run opens the first run's database on the
    // tmpfs. Config and data homes point into the test's own temporary folder.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("CORVANE_DEMO"));
        environment.insert(QStringLiteral("CORVANE_DB"), database());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath("share"));
        return environment;
    }

    QString database() const { return historyDisk + "/corvane.sqlite"; }
    QString archive() const { return home.filePath("archive"); }
    QString filler() const { return historyDisk + "/filler"; }
    // Both runs use the same card, project, archive and template, so the second run imports the
    // same files into the same place.
    QStringList arguments() const { return { "--ingest", card.path(), "--project", "Trip", "--into", archive(), "--template", "{KIND}" }; }

    // Writes until the disk refuses another byte.
    void fillTheHistoryDisk() const
    {
        // The filler sits on the tmpfs and is removed before the second run to give room back.
        QFile file(filler());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        // Writes 64 KiB blocks until a write comes up short or a flush fails. Flushing each block
        // makes the failure show here, not in the buffer.
        while (file.write(block) == block.size() && file.flush()) {
        }
        const QByteArray byte(1, 'x');
        // Then it writes single bytes to use the space that was too small for a whole block, so no
        // byte is left free.
        while (file.write(byte) == 1 && file.flush()) {
        }
    }

    TempDir home;
    TempDir card;
    QString historyDisk;
    bool mounted = false;
};

} // namespace

TEST_F(FullHistoryDisk, TheImportFailsWithTheStoreMessageAndTheNextRunRecordsEveryFile)
{
    // Each file's content comes from its own seed (i + 1), so the files differ. Their names run
    // from IMG_0000.JPG to IMG_0023.JPG.
    for (int i = 0; i < kFiles; ++i)
        card.write(QStringLiteral("DCIM/100TEST/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), randomBytes(kFileSize, static_cast<quint32>(i + 1)));

    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral(CORVANE_BINARY), arguments());
    ASSERT_TRUE(process.waitForStarted());
    // Once the first file is archived the run is held still while the disk fills, so the test
    // does not race the copy.
    QElapsedTimer timer;
    timer.start();
    bool archivedOne = false;
    // Stops polling at the first archived name without the partial suffix, after 60 s, or when the
    // process exits.
    while (!archivedOne && timer.elapsed() < 60000 && process.state() == QProcess::Running) {
        for (const QString& file : filesUnder(archive()))
            archivedOne = archivedOne || !file.endsWith(".corvane-partial");
        if (!archivedOne)
            QThread::msleep(1);
    }
    ASSERT_TRUE(archivedOne);
    ASSERT_EQ(process.state(), QProcess::Running) << "the import ended before the disk could fill";
    ::kill(static_cast<pid_t>(process.processId()), SIGSTOP);
    // The process is stopped with SIGSTOP on the line above, so nothing it writes competes with
    // the filler for the last free bytes.
    fillTheHistoryDisk();
    ::kill(static_cast<pid_t>(process.processId()), SIGCONT);
    // Waits up to 120 s after SIGCONT for the run to notice the full disk and end.
    ASSERT_TRUE(process.waitForFinished(120000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1) << output.toStdString();
    // Both "Failed: " and "full" must appear in standard output.
    EXPECT_TRUE(output.contains("Failed: ") && output.contains("full")) << output.toStdString();
    // After the failure, no copy is still under its partial name.
    for (const QString& file : filesUnder(archive()))
        EXPECT_FALSE(file.endsWith(".corvane-partial")) << file.toStdString();

    // Room again: every file on the card ends up archived once and recorded once.
    ASSERT_TRUE(QFile::remove(filler()));
    QProcess again;
    again.setProcessEnvironment(environment());
    again.start(QStringLiteral(CORVANE_BINARY), arguments());
    ASSERT_TRUE(again.waitForFinished(120000));
    // Standard output is printed only when the exit code is not 0.
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardOutput().toStdString();
    const QStringList archived = filesUnder(archive());
    // Exactly kFiles files in the archive, so no file was copied twice and none is missing.
    EXPECT_EQ(archived.size(), kFiles) << archived.join(", ").toStdString();
    int completed = 0;
    QSet<QString> destinations;
    // Counts completed rows and collects their destinations. If two completed rows shared one
    // path, the set would hold fewer than kFiles entries.
    for (const Row& row : fileRecords(database())) {
        if (row.status != "completed")
            continue;
        ++completed;
        destinations.insert(row.destinationPath);
    }
    EXPECT_EQ(completed, kFiles);
    EXPECT_EQ(destinations.size(), kFiles);
}
