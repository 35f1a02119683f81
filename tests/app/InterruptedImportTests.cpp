// An import killed half-way (a dead battery, a crash) and run again archives every card file
// exactly once, with its own bytes and one completed record.

#include "CommandLineSupport.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include <QDate>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// 24 files of 3 MiB each make 72 MiB, which keeps the import busy long enough for runAndKill to
// catch it part-way; if it finishes first, the check after the poll loop fails.
constexpr int kFiles = 24;
constexpr qsizetype kFileSize = 3 * 1024 * 1024;

// Each test gets fresh home and card folders; every run of the binary gets the same environment
// and arguments, so a later run works on the archive and database the earlier one left behind.
class InterruptedImport : public ::testing::Test {
protected:
    QProcessEnvironment environment() const { return corvaneEnvironment(home.path()); }

    QStringList arguments() const { return { "--ingest", card.path(), "--project", "Trip", "--into", archive(), "--template", "{KIND}" }; }
    QString archive() const { return home.filePath("archive"); }

    // Runs an import and kills it once `atLeast` files have reached the archive.
    void runAndKill(int atLeast = 5)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(CORVANE_BINARY), arguments());
        ASSERT_TRUE(process.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        // Polls every 2 ms for up to 60 s and counts only files without the ".corvane-partial"
        // suffix, so a file still being written does not count towards `atLeast`. The loop also
        // stops if the process exits on its own, which the next assertion then reports.
        while (timer.elapsed() < 60000 && process.state() == QProcess::Running) {
            int finals = 0;
            for (const QString& file : filesUnder(archive()))
                finals += !file.endsWith(".corvane-partial");
            if (finals >= atLeast)
                break;
            QThread::msleep(2);
        }
        // An ASSERT here only returns from this void helper, not from the test, so callers must
        // check HasFatalFailure afterwards.
        ASSERT_EQ(process.state(), QProcess::Running) << "the import ended before it could be killed";
        process.kill(); // SIGKILL: no cleanup of any kind runs
        process.waitForFinished();
    }

    // Waits up to 120 s and returns the last non-empty line of standard output, the run's summary,
    // or an empty string when nothing was printed; a non-zero exit fails the test and shows
    // standard error.
    QString runToEnd()
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(CORVANE_BINARY), arguments());
        process.waitForFinished(120000);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last();
    }

    TempDir home;
    TempDir card;
};

} // namespace

TEST_F(InterruptedImport, KilledImportRunAgainArchivesEveryFileOnce)
{
    for (int i = 0; i < kFiles; ++i)
        card.write(QStringLiteral("DCIM/100TEST/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), randomBytes(kFileSize, static_cast<quint32>(i + 1)));

    runAndKill();
    // Stops here when runAndKill failed an assertion, since that failure did not end the test by
    // itself.
    if (HasFatalFailure())
        return;
    const QString summary = runToEnd();
    EXPECT_TRUE(summary.startsWith("Finished: ")) << summary.toStdString();

    const QStringList files = filesUnder(archive());
    // Exactly 24 files means the killed run left no partial files behind and the second run made
    // no second copy of anything.
    ASSERT_EQ(files.size(), kFiles) << files.join(", ").toStdString();
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("Photos/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0'));
        // `mid(7)` drops the 7-character "Photos/" prefix, so "Photos/IMG_0003.JPG" is compared
        // with the card's "DCIM/100TEST/IMG_0003.JPG".
        EXPECT_EQ(readAll(archive() + "/" + name), readAll(card.filePath("DCIM/100TEST/" + name.mid(7)))) << name.toStdString();
    }
    const QList<Row> rows = fileRecords(home.filePath("data/corvane.sqlite"));
    ASSERT_EQ(rows.size(), kFiles);
    for (const Row& row : rows)
        EXPECT_EQ(row.status, "completed");

    // A third run finds every file already recorded, so all 24 count as duplicates and nothing is
    // copied.
    EXPECT_EQ(runToEnd(), QStringLiteral("Finished: 0 copied, %1 duplicates, 0 errors \u2014 Zero kB").arg(kFiles));
}

// Seeds 1000+i never match the first shoot's seeds 1 to 24, so the new files share name, size and
// date with the archived ones but differ in their bytes.
TEST_F(InterruptedImport, SameNameAndSizeWithOtherBytesKeepsBoth)
{
    for (int i = 0; i < kFiles; ++i)
        card.write(QStringLiteral("DCIM/100TEST/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), randomBytes(kFileSize, static_cast<quint32>(i + 1)));
    runToEnd();

    // A later shoot whose files have the same names, sizes and dates but other pictures.
    QDir(card.filePath("DCIM")).removeRecursively();
    for (int i = 0; i < 3; ++i) {
        const QString path = card.write(QStringLiteral("DCIM/100TEST/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')),
                                        randomBytes(kFileSize, static_cast<quint32>(1000 + i)));
        const QFileInfo archived(archive() + QStringLiteral("/Photos/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Copies the archived file's modification time onto the new card file, so only the content
        // tells the two apart.
        file.setFileTime(archived.lastModified(), QFileDevice::FileModificationTime);
    }
    // Their history rows are gone, as after a crash before the batch was written.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(home.filePath("data/corvane.sqlite").toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_exec(db, "DELETE FROM fileRecord WHERE fileName IN ('IMG_0000.JPG','IMG_0001.JPG','IMG_0002.JPG')", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    // Without history rows the run must compare bytes: all three files are copied under "-1" names
    // and none is taken as a duplicate, while the originals keep their first-shoot bytes.
    EXPECT_TRUE(runToEnd().startsWith("Finished: 3 copied, 0 duplicates"));
    for (int i = 0; i < 3; ++i) {
        const QString stem = QStringLiteral("Photos/IMG_%1").arg(i, 4, 10, QChar(u'0'));
        EXPECT_EQ(readAll(archive() + "/" + stem + ".JPG"), randomBytes(kFileSize, static_cast<quint32>(i + 1)));
        EXPECT_EQ(readAll(archive() + "/" + stem + "-1.JPG"), randomBytes(kFileSize, static_cast<quint32>(1000 + i)));
    }
}

// One name in two folders of the same month: the second folder's shots land under "-1" names.
// Killed while those are archived and not yet recorded, the next run records the "-1" copies
// standing there instead of archiving the shots a second time under "-2".
TEST_F(InterruptedImport, KilledWhileCounterNamedCopiesAreArchivedRecordsThemOnTheNextRun)
{
    constexpr int kPerFolder = 16;
    constexpr qsizetype kSize = 2 * 1024 * 1024;
    // The two folders' dates are 10 days apart in the same month, so their equally named shots
    // land on the same archive names. Within a folder, each shot is dated one second after the
    // previous one.
    const QDateTime month = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    QHash<QString, QByteArray> shots;
    for (int folder = 0; folder < 2; ++folder) {
        for (int i = 0; i < kPerFolder; ++i) {
            const QString name = QStringLiteral("DCIM/%1TEST/IMG_%2.JPG").arg(100 + folder).arg(i, 4, 10, QChar(u'0'));
            const QByteArray bytes = randomBytes(kSize, static_cast<quint32>(folder * 1000 + i + 1));
            QFile file(card.write(name, bytes));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(month.addDays(folder * 10).addSecs(i), QFileDevice::FileModificationTime));
            shots.insert(name, bytes);
        }
    }

    // Into the second folder, whose copies take the "-1" names.
    runAndKill(kPerFolder + 4);
    // The kill comes once 20 files are final, which is all 16 of one folder plus 4 more.
    if (HasFatalFailure())
        return;
    const QString summary = runToEnd();
    EXPECT_TRUE(summary.startsWith("Finished: ")) << summary.toStdString();

    const QStringList files = filesUnder(archive());
    EXPECT_EQ(files.size(), 2 * kPerFolder) << files.join(", ").toStdString();
    // Every shot has its own seed, so matching by content proves each shot was archived. Together
    // with the count of 32, it also proves that none was archived twice.
    QSet<QByteArray> archived;
    for (const QString& file : files)
        archived.insert(readAll(archive() + "/" + file));
    for (auto it = shots.cbegin(); it != shots.cend(); ++it)
        EXPECT_TRUE(archived.contains(it.value())) << it.key().toStdString() << " is not archived";
    const QList<Row> rows = fileRecords(home.filePath("data/corvane.sqlite"));
    QStringList recorded;
    for (const Row& row : rows) {
        EXPECT_EQ(row.status, "completed");
        // Records are turned into paths relative to the archive so they can be compared with the
        // archive listing. The records and the files must then name the same paths, with no file
        // left unrecorded and no record left without its file.
        recorded << QDir(archive()).relativeFilePath(row.destinationPath);
    }
    recorded.sort();
    EXPECT_EQ(recorded, files) << "every archived copy has its record, and every record its copy";

    // A third run sees all 32 shots as duplicates.
    EXPECT_EQ(runToEnd(), QStringLiteral("Finished: 0 copied, %1 duplicates, 0 errors \u2014 Zero kB").arg(2 * kPerFolder));
}
