// Two command-line imports of one card into one project at the same time, as two terminals or
// a script beside the window would start them: one imports, the other refuses at once, and
// the archive and the history end as after a single import.

#include "CommandLineSupport.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSet>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr int kFiles = 40;
constexpr qsizetype kFileSize = 2 * 1024 * 1024;
// The refusal, naming the process that holds the project.
QString refusalBy(qint64 pid)
{
    return QStringLiteral("Another Corvane import is writing into the project \"Trip\" (process id %1). Try again when it has finished.")
        .arg(pid);
}

class TwoProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < kFiles; ++i)
            card.write(QStringLiteral("DCIM/100TEST/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), randomBytes(kFileSize, static_cast<quint32>(i + 1)));
    }

    QString database() const { return home.filePath("data/corvane.sqlite"); }
    QString archive() const { return home.filePath("archive"); }

    void start(QProcess& process) const
    {
        process.setProcessEnvironment(corvaneEnvironment(home.path()));
        process.start(QStringLiteral(CORVANE_BINARY),
                      { "--ingest", card.path(), "--project", "Trip", "--into", archive(), "--template", "{KIND}" });
        ASSERT_TRUE(process.waitForStarted());
    }

    struct Ended {
        int status = -1;
        QStringList lines;
    };

    static Ended wait(QProcess& process)
    {
        const RunOutcome outcome = waitForRun(process, 180000);
        return { outcome.status, outcome.out.split(u'\n', Qt::SkipEmptyParts) };
    }

    // Every card file archived once with its own bytes, nothing partial, one completed record each.
    void expectOneCleanImport()
    {
        EXPECT_EQ(projectDestinations(database(), "Trip"), QStringList { archive() });
        const QStringList files = filesUnder(archive());
        ASSERT_EQ(files.size(), kFiles) << files.join(", ").toStdString();
        for (int i = 0; i < kFiles; ++i) {
            const QString name = QStringLiteral("Photos/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0'));
            EXPECT_EQ(readAll(archive() + "/" + name), randomBytes(kFileSize, static_cast<quint32>(i + 1))) << name.toStdString();
        }
        const QList<Row> rows = fileRecords(database());
        ASSERT_EQ(rows.size(), kFiles);
        for (const Row& row : rows)
            EXPECT_EQ(row.status, "completed") << row.destinationPath.toStdString();
    }

    TempDir home;
    TempDir card;
};

} // namespace

// The second import starts while the first is writing: it refuses with one line and status 1,
// touching nothing; the first ends as if it had been alone.
TEST_F(TwoProcesses, ASecondImportOfTheSameProjectIsRefusedWhileTheFirstWrites)
{
    QProcess first;
    start(first);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000 && first.state() == QProcess::Running && filesUnder(archive()).isEmpty())
        QThread::msleep(2);
    ASSERT_EQ(first.state(), QProcess::Running) << "the first import ended before the second could start";
    // Held where it is, so that a slow start of the second (a sanitizer build) still meets it writing.
    const qint64 firstPid = first.processId();
    ::kill(static_cast<pid_t>(firstPid), SIGSTOP);

    QProcess second;
    start(second);
    const Ended refused = wait(second);
    ::kill(static_cast<pid_t>(firstPid), SIGCONT);
    const Ended imported = wait(first);

    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.lines, QStringList { refusalBy(firstPid) });
    EXPECT_EQ(imported.status, 0) << imported.lines.join('\n').toStdString();
    ASSERT_FALSE(imported.lines.isEmpty());
    EXPECT_TRUE(imported.lines.last().startsWith(QStringLiteral("Finished: %1 copied, 0 duplicates, 0 errors").arg(kFiles)))
        << imported.lines.last().toStdString();
    expectOneCleanImport();
}

// Both start at the same moment on a project that does not exist yet: one project is created,
// whichever run gets it first imports, and the other refuses or (when it came late) finds every
// file already archived.
TEST_F(TwoProcesses, TwoRunsCreatingTheSameProjectAtOnceMakeOneProject)
{
    QProcess a;
    QProcess b;
    start(a);
    start(b);
    const qint64 pidA = a.processId();
    const qint64 pidB = b.processId();
    const Ended endedA = wait(a);
    const Ended endedB = wait(b);
    for (const auto& [ended, other] : { std::pair { endedA, pidB }, std::pair { endedB, pidA } }) {
        ASSERT_FALSE(ended.lines.isEmpty());
        const bool refusal = ended.status == 1 && ended.lines == QStringList { refusalBy(other) };
        const bool finished = ended.status == 0 && ended.lines.last().startsWith(QStringLiteral("Finished: "));
        EXPECT_TRUE(refusal || finished) << ended.status << ": " << ended.lines.join('\n').toStdString();
    }
    EXPECT_TRUE(endedA.status == 0 || endedB.status == 0);
    expectOneCleanImport();
}

// Two projects, each with a history of its own, archive into one folder at the same moment from
// two cards whose shots share names and sizes. Every shot of both cards lands under a name of its
// own, and every completed record holds the bytes of its checksum.
TEST(TwoProjectsOneFolder, EveryShotOfBothCardsLandsAndEveryRecordHoldsItsBytes)
{
    constexpr int files = 30;
    constexpr qsizetype size = 512 * 1024;
    for (int round = 0; round < 3; ++round) {
        TempDir archive;
        TempDir homes[2];
        TempDir cards[2];
        QList<QByteArray> shots;
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < files; ++i) {
                shots << randomBytes(size, static_cast<quint32>(round * 1000 + c * 100 + i + 1));
                cards[c].write(QStringLiteral("DCIM/100TEST/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), shots.last());
            }
        }
        QProcess runs[2];
        for (int c = 0; c < 2; ++c) {
            runs[c].setProcessEnvironment(corvaneEnvironment(homes[c].path()));
            runs[c].start(QStringLiteral(CORVANE_BINARY), { "--ingest", cards[c].path(), "--project", c == 0 ? "Trip" : "Studio",
                                                            "--into", archive.path(), "--template", "{KIND}" });
        }
        for (QProcess& run : runs) {
            ASSERT_TRUE(run.waitForFinished(180000));
            EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardOutput().toStdString() << run.readAllStandardError().toStdString();
        }

        const QStringList archived = filesUnder(archive.path());
        EXPECT_EQ(archived.size(), 2 * files) << archived.join(u' ').toStdString();
        QSet<QByteArray> landed;
        for (const QString& name : archived)
            landed.insert(readAll(archive.filePath(name)));
        for (int s = 0; s < shots.size(); ++s)
            EXPECT_TRUE(landed.contains(shots[s])) << "round " << round << ": card " << s / files << " shot " << s % files << " is nowhere";
        for (const TempDir& home : homes) {
            const QList<Row> rows = fileRecords(home.filePath("data/corvane.sqlite"));
            EXPECT_EQ(rows.size(), files);
            for (const Row& row : rows) {
                EXPECT_EQ(row.status, "completed") << row.destinationPath.toStdString();
                const QByteArray bytes = readAll(row.destinationPath);
                EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()), row.checksum)
                    << "round " << round << ": " << row.destinationPath.toStdString() << " holds other bytes";
            }
        }
    }
}
