// Ctrl-C, SIGTERM and SIGHUP stop a command-line import the way a cancel does: the history is
// written, no partial file stays, the summary is printed and the status is 128 + the signal.

#include "CommandLineSupport.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include "services/copy/IntegrityVerifier.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <optional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr int kFiles = 40;
constexpr qsizetype kFileSize = 2 * 1024 * 1024;

class SignalStop : public ::testing::TestWithParam<int> {
protected:
    QString archive() const { return home.filePath("archive"); }

    // Starts an import of a card of kFiles files and returns once a progress line shows the copy
    // under way and the import waits for a file in the middle of the card, with the output read
    // so far. The caller signals the program, then releases `held`.
    QString startImportUnderWay(QProcess& process)
    {
        for (int i = 0; i < kFiles; ++i)
            card.write(QStringLiteral("DCIM/100TEST/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), randomBytes(kFileSize, static_cast<quint32>(i + 1)));
        held.emplace(card.filePath(QStringLiteral("DCIM/100TEST/IMG_%1.JPG").arg(kFiles / 2, 4, 10, QChar(u'0'))));
        process.setProcessEnvironment(corvaneEnvironment(home.path()));
        process.start(QStringLiteral(CORVANE_BINARY),
                      { "--ingest", card.path(), "--project", "Trip", "--into", archive(), "--template", "{KIND}" });
        QString output;
        if (!process.waitForStarted())
            return output;
        // Without a lease (a filesystem that refuses them) the progress line alone must do.
        auto underWay = [&] {
            return output.contains(QStringLiteral(" / %1  ").arg(kFiles)) && (!held->holds() || held->isWaitedFor());
        };
        // The kernel breaks the lease after its own time; the bound covers an import that neither
        // gets under way nor ends.
        QDeadlineTimer deadline(180000);
        while (!underWay() && process.state() == QProcess::Running && !deadline.hasExpired()) {
            process.waitForReadyRead(50);
            output += QString::fromUtf8(process.readAllStandardOutput());
        }
        if (!underWay() && process.state() == QProcess::Running)
            ADD_FAILURE() << "no progress line and no wait for the held file within 180 s; output so far:\n" << output.toStdString();
        return output;
    }

    std::optional<HeldFile> held;

    TempDir home;
    TempDir card;
};

} // namespace

TEST_P(SignalStop, StopsAtAFileBoundaryWithTheHistoryWrittenAndTheSummaryPrinted)
{
    const int signalNumber = GetParam();
    // Signalled once a progress line shows the copy under way.
    QProcess process;
    QString output = startImportUnderWay(process);
    ASSERT_EQ(process.state(), QProcess::Running) << "the import ended before it could be signalled";
    ::kill(static_cast<pid_t>(process.processId()), signalNumber);
    // The stop waits for the file in hand: the progress is sampled meanwhile, a few times, before
    // the file is let go.
    for (int waits = 0; waits < 200 && !output.contains("further signals are ignored") && process.state() == QProcess::Running; ++waits) {
        process.waitForReadyRead(50);
        output += QString::fromUtf8(process.readAllStandardOutput());
    }
    for (int samples = 0; samples < 4 && process.state() == QProcess::Running; ++samples) {
        process.waitForReadyRead(250);
        output += QString::fromUtf8(process.readAllStandardOutput());
    }
    held->release();
    ASSERT_TRUE(process.waitForFinished(120000));
    output += QString::fromUtf8(process.readAllStandardOutput());

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 128 + signalNumber) << output.toStdString();
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith("Finished: ")) << output.toStdString();
    EXPECT_TRUE(output.contains("further signals are ignored")) << output.toStdString();
    // The summary follows the stop line: no progress line, empty or not, comes between them.
    const QStringList printed = output.split(u'\n');
    const qsizetype stopLine = printed.indexOf(QStringLiteral("Stopping (%1): the history is written first; further signals are ignored.")
                                                   .arg(signalNumber == SIGINT ? "SIGINT" : signalNumber == SIGTERM ? "SIGTERM" : "SIGHUP"));
    ASSERT_GE(stopLine, 0) << output.toStdString();
    EXPECT_TRUE(printed.value(stopLine + 1).startsWith("Finished: ")) << output.toStdString();

    const QStringList files = filesUnder(archive());
    for (const QString& file : files)
        EXPECT_FALSE(file.endsWith(".corvane-partial")) << file.toStdString();

    // Every archived file has its record, and every completed record its file with its bytes.
    QHash<QString, Row> recorded;
    for (const Row& row : fileRecords(home.filePath("data/corvane.sqlite"))) {
        if (row.status == "completed")
            recorded.insert(row.destinationPath, row);
    }
    for (const QString& file : files)
        EXPECT_TRUE(recorded.contains(archive() + "/" + file)) << file.toStdString() << " has no record";
    for (const Row& row : std::as_const(recorded)) {
        ASSERT_TRUE(QFileInfo::exists(row.destinationPath)) << row.destinationPath.toStdString();
        EXPECT_EQ(IntegrityVerifier::sha256(row.destinationPath), row.checksum) << row.destinationPath.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(IntTermHup, SignalStop, ::testing::Values(SIGINT, SIGTERM, SIGHUP), [](const auto& info) {
    return std::string(info.param == SIGINT ? "SIGINT" : info.param == SIGTERM ? "SIGTERM" : "SIGHUP");
});

// A signal ignored when the import starts (nohup, `trap '' HUP`, a background job's SIGINT)
// stays ignored: the import goes on to the end with every file.
class IgnoredSignal : public SignalStop {
};

TEST_P(IgnoredSignal, StaysIgnoredAndTheImportEndsWithEveryFile)
{
    const int signalNumber = GetParam();
    QProcess process;
    // Ignored in the child before it runs the program, as nohup does.
    process.setChildProcessModifier([signalNumber] { ::signal(signalNumber, SIG_IGN); });
    QString output = startImportUnderWay(process);
    ASSERT_EQ(process.state(), QProcess::Running) << "the import ended before it could be signalled";
    ::kill(static_cast<pid_t>(process.processId()), signalNumber);
    held->release();
    ASSERT_TRUE(process.waitForFinished(300000));
    output += QString::fromUtf8(process.readAllStandardOutput());

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("further signals are ignored")) << output.toStdString();
    EXPECT_EQ(filesUnder(archive()).size(), kFiles) << output.toStdString();
    int completed = 0;
    for (const Row& row : fileRecords(home.filePath("data/corvane.sqlite")))
        completed += row.status == "completed" ? 1 : 0;
    EXPECT_EQ(completed, kFiles);
}

INSTANTIATE_TEST_SUITE_P(HupInt, IgnoredSignal, ::testing::Values(SIGHUP, SIGINT), [](const auto& info) {
    return std::string(info.param == SIGHUP ? "SIGHUP" : "SIGINT");
});
