// A write that fails outside the copy never ends a command-line import between a verified copy
// and its record: a standard output whose reader went away (`| head`) stops the output while the
// import goes on to its end, and a copy past the file-size limit (`ulimit -f`) fails as a copy.

#include "CommandLineSupport.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include "services/copy/IntegrityVerifier.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr qsizetype kFileSize = 2 * 1024 * 1024;

class WriteFault : public ::testing::Test {
protected:
    QString archive() const { return home.filePath("archive"); }
    QString database() const { return home.filePath("data/corvane.sqlite"); }

    void start(QProcess& process) const
    {
        process.setProcessEnvironment(corvaneEnvironment(home.path()));
        process.start(QStringLiteral(CORVANE_BINARY),
                      { "--ingest", card.path(), "--project", "Trip", "--into", archive(), "--template", "{KIND}" });
    }

    // Every archived file has its completed record with its bytes, no partial file stays; gives
    // the statuses of the records.
    std::string checkArchiveAgainstHistory() const
    {
        const QStringList files = filesUnder(archive());
        for (const QString& file : files)
            EXPECT_FALSE(file.endsWith(".corvane-partial")) << file.toStdString();
        QHash<QString, Row> completed;
        QStringList statuses;
        for (const Row& row : fileRecords(database())) {
            statuses << row.status;
            if (row.status == "completed")
                completed.insert(row.destinationPath, row);
        }
        for (const QString& file : files)
            EXPECT_TRUE(completed.contains(archive() + "/" + file)) << file.toStdString() << " has no record";
        for (const Row& row : std::as_const(completed))
            EXPECT_EQ(IntegrityVerifier::sha256(row.destinationPath), row.checksum) << row.destinationPath.toStdString();
        statuses.sort();
        return statuses.join(u' ').toStdString();
    }

    TempDir home;
    TempDir card;
};

} // namespace

TEST_F(WriteFault, AReaderThatClosesTheOutputMidImportStopsTheOutputNotTheImport)
{
    // Held near the start: once it is let go, the rest of the card takes several progress lines.
    constexpr int kFiles = 15;
    for (int i = 0; i < kFiles; ++i)
        card.write(QStringLiteral("DCIM/100TEST/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), randomBytes(2 * kFileSize, static_cast<quint32>(i + 1)));
    HeldFile held(card.filePath(QStringLiteral("DCIM/100TEST/IMG_0001.JPG")));

    // The output goes into a pipe that this test reads and then closes, as `| head -n 3` does.
    int output[2] = { -1, -1 };
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setChildProcessModifier([writeEnd = output[1]] { ::dup2(writeEnd, STDOUT_FILENO); });
    start(process);
    ::close(output[1]);
    ASSERT_TRUE(process.waitForStarted());

    // Read until a progress line shows the copy under way and the import waits for the held file.
    QByteArray seen;
    const QDeadlineTimer deadline(120000);
    auto underWay = [&] { return seen.contains(QByteArray(" / ") + QByteArray::number(kFiles) + "  ") && (!held.holds() || held.isWaitedFor()); };
    while (!underWay() && !deadline.hasExpired()) {
        pollfd readable { output[0], POLLIN, 0 };
        if (::poll(&readable, 1, 50) > 0) {
            char buffer[4096];
            const ssize_t count = ::read(output[0], buffer, sizeof buffer);
            if (count <= 0)
                break;
            seen.append(buffer, count);
        }
    }
    ::close(output[0]);
    held.release();
    ASSERT_TRUE(underWay()) << "the import was not seen under way: " << seen.toStdString();
    ASSERT_TRUE(process.waitForFinished(300000)) << "the import did not end";

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(filesUnder(archive()).size(), kFiles);
    EXPECT_EQ(checkArchiveAgainstHistory(), QStringList(kFiles, QStringLiteral("completed")).join(u' ').toStdString());
}

TEST_F(WriteFault, CopiesPastTheFileSizeLimitFailAndTheRestIsArchivedAndRecorded)
{
    constexpr rlim_t kLimit = 3 * 1024 * 1024 / 2;
    for (int i = 0; i < 3; ++i)
        card.write(QStringLiteral("DCIM/100TEST/SMALL_%1.JPG").arg(i), randomBytes(256 * 1024, static_cast<quint32>(i + 1)));
    for (int i = 0; i < 2; ++i)
        card.write(QStringLiteral("DCIM/100TEST/LARGE_%1.JPG").arg(i), randomBytes(kFileSize, static_cast<quint32>(i + 10)));

    QProcess process;
    process.setChildProcessModifier([] {
        const rlimit limit { kLimit, RLIM_INFINITY };
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    start(process);
    ASSERT_TRUE(process.waitForFinished(120000)) << "the import did not end";
    const QString output = QString::fromUtf8(process.readAllStandardOutput());

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by a signal: " << output.toStdString();
    EXPECT_EQ(process.exitCode(), 1) << output.toStdString();
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last().section(u' ', 0, 6).toStdString(), "Finished: 3 copied, 0 duplicates, 2 errors");
    EXPECT_EQ(filesUnder(archive()).size(), 3);
    EXPECT_EQ(checkArchiveAgainstHistory(), "completed completed completed failed failed");
}
