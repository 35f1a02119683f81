#include "EngineFixture.h"

#include "platform/Telemetry.h"
#include "support/MediaFolder.h"
#include "support/OtherProcessLock.h"
#include "services/copy/VerifiedCopy.h"
#include "services/planning/TreeWalk.h"
#include "utilities/FramePace.h"

#include <QAbstractEventDispatcher>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <array>
#include <atomic>
#include <QFileInfo>
#include <cerrno>
#include <sys/mount.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString sha256Of(const QString& path)
{
    return IntegrityVerifier::sha256(path);
}

// Write number `held` (from 1) of the engine waits for its flag (a stopped run goes on); the
// count of writes begun.
struct Gate {
    std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> begun = std::make_shared<std::atomic<int>>(0);
};
void holdWrite(CopyEngine& engine, int held, const Gate& gate)
{
    engine.adjustWriteOptions = [held, gate](IntegrityVerifier::WriteOptions& options) {
        if (++*gate.begun != held)
            return;
        while (!*gate.open && !options.isCancelled())
            QThread::msleep(5);
    };
}

} // namespace

TEST_F(EngineFixture, CleanImportCopiesVerifiesAndRecordsEveryFile)
{
    const QString a = addPhoto("IMG_0001.JPG", 300 * 1024, 1);
    addPhoto("IMG_0002.JPG", 5 * 1024 * 1024, 2);
    addPhoto("IMG_0003.JPG", 10, 3);
    dir.write("card/DCIM/100CANON/notes.txt", "not a media file");
    ::utimensat(AT_FDCWD, a.toUtf8().constData(),
                std::array<timespec, 2> { timespec { 1600000000, 0 }, timespec { 1600000000, 0 } }.data(), 0);

    CopyEngine& engine = makeEngine();
    int inconsistent = 0;
    auto firstHeldWhileNextWrites = std::make_shared<std::atomic<bool>>(false);
    auto writes = std::make_shared<std::atomic<int>>(0);
    engine.adjustWriteOptions = [writes, firstHeldWhileNextWrites, ledger = engine.ledger,
                                 first = archive + "/Photos/IMG_0001.JPG"](IntegrityVerifier::WriteOptions&) {
        if (++*writes == 2)
            *firstHeldWhileNextWrites = ledger->reservedNames().contains(first) || QFileInfo::exists(first);
    };
    QObject::connect(&engine, &CopyEngine::progressChanged, [&] {
        const ImportProgress& p = engine.progress();
        if (p.processedFiles != p.copiedFiles + p.skippedFiles + p.failedFiles)
            ++inconsistent;
    });
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(engine.isWorking());
    ASSERT_TRUE(runToEnd(engine));

    const ImportProgress& p = engine.progress();
    EXPECT_EQ(p.phase, ImportPhase::completed(cardDevice().volumeName));
    EXPECT_EQ(p.totalFiles, 3);
    EXPECT_EQ(p.copiedFiles, 3);
    EXPECT_EQ(p.processedFiles, 3);
    EXPECT_EQ(p.copiedBytes, 300 * 1024 + 5 * 1024 * 1024 + 10);
    EXPECT_EQ(inconsistent, 0);
    // The first file's verification overlaps the second file's write: its name stays reserved
    // until the verified file has it.
    EXPECT_TRUE(firstHeldWhileNextWrites->load());
    EXPECT_TRUE(engine.ledger->reservedNames().isEmpty());

    EXPECT_EQ(archiveFiles(), (QStringList { "Photos/IMG_0001.JPG", "Photos/IMG_0002.JPG", "Photos/IMG_0003.JPG" }));
    EXPECT_EQ(QFileInfo(archive + "/Photos/IMG_0001.JPG").lastModified().toSecsSinceEpoch(), 1600000000);

    const QList<FileRecord> records = database->completedFileRecords(project.id);
    ASSERT_EQ(records.size(), 3);
    for (const FileRecord& record : records) {
        ASSERT_TRUE(record.destinationPath);
        EXPECT_EQ(record.checksum, sha256Of(*record.destinationPath));
        EXPECT_EQ(record.checksumAlgorithm, QStringLiteral("sha256"));
        EXPECT_TRUE(record.copiedAt.has_value());
    }
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].outcome, ImportOutcome::completed);
    EXPECT_TRUE(logs.contains("Importazione completata: 3 copiati, 0 saltati"));
}

TEST_F(EngineFixture, SecondImportSkipsWhatTheProjectHoldsAndTwinsOnTheCard)
{
    addPhoto("IMG_0001.JPG", 1000, 1);
    addPhoto("IMG_0002.JPG", 2000, 2);
    CopyEngine& engine = makeEngine();
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));

    // The same shot again in another folder of the card is one more duplicate.
    dir.write("card/DCIM/101CANON/IMG_0001.JPG", randomBytes(1000, 1));
    ::utimensat(AT_FDCWD, dir.filePath("card/DCIM/101CANON/IMG_0001.JPG").toUtf8().constData(),
                std::array<timespec, 2> { timespec { 0, UTIME_OMIT },
                                          timespec { QFileInfo(card + "/DCIM/100CANON/IMG_0001.JPG").lastModified().toSecsSinceEpoch(), 0 } }
                    .data(),
                0);
    QFile(archive + "/Photos/IMG_0002.JPG").remove(); // archived file deleted: copied again
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    const ImportProgress& p = engine.progress();
    EXPECT_EQ(p.totalFiles, 3);
    EXPECT_EQ(p.skippedFiles, 2);
    EXPECT_EQ(p.copiedFiles, 1);
    EXPECT_EQ(p.completedBytes, 1000 + 1000 + 2000);
    EXPECT_EQ(archiveFiles(), (QStringList { "Photos/IMG_0001.JPG", "Photos/IMG_0002.JPG" }));
}

// One name in two folders of the card: the second shot was archived under "-1" (and a third
// under "-2"), and their records were lost (a history batch that could not be written). The
// next import records the copies standing there instead of archiving the shots again.
TEST_F(EngineFixture, CopiesStandingUnderCounterNamesWithoutRecordsAreRecordedNotCopiedAgain)
{
    for (int folder = 0; folder < 3; ++folder) {
        const QString path = dir.write(QStringLiteral("card/DCIM/%1CANON/IMG_0001.JPG").arg(100 + folder), randomBytes(3000, folder + 1));
        ::utimensat(AT_FDCWD, path.toUtf8().constData(),
                    std::array<timespec, 2> { timespec { 1700000000 + folder, 0 }, timespec { 1700000000 + folder, 0 } }.data(), 0);
    }
    CopyEngine& engine = makeEngine();
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    const QStringList archived { "Photos/IMG_0001-1.JPG", "Photos/IMG_0001-2.JPG", "Photos/IMG_0001.JPG" };
    ASSERT_EQ(archiveFiles(), archived);
    runSql("DELETE FROM fileRecord WHERE destinationPath LIKE '%-_.JPG'");
    ASSERT_EQ(database->completedFileRecords(project.id).size(), 1);

    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().copiedFiles, 0);
    EXPECT_EQ(engine.progress().skippedFiles, 3);
    EXPECT_EQ(archiveFiles(), archived);
    QStringList recorded;
    for (const FileRecord& record : database->completedFileRecords(project.id)) {
        recorded << QDir(archive).relativeFilePath(record.destinationPath.value_or(QString()));
        EXPECT_EQ(record.checksum, sha256Of(*record.destinationPath));
        EXPECT_EQ(readAll(*record.destinationPath), readAll(record.sourcePath)) << record.sourcePath.toStdString();
    }
    recorded.sort();
    EXPECT_EQ(recorded, archived);
}

TEST_F(EngineFixture, FilesArchivedByAnotherProjectFollowTheDecision)
{
    struct Case {
        DuplicateDecision decision;
        ImportOutcome outcome;
        int copied;
        int skippedRecords;
    };
    const Case cases[] = {
        { DuplicateDecision::skip, ImportOutcome::completed, 1, 2 },
        { DuplicateDecision::importAnyway, ImportOutcome::completed, 3, 0 },
        { DuplicateDecision::cancel, ImportOutcome::cancelled, 0, 0 },
    };
    addPhoto("IMG_0001.JPG", 1000, 1);
    addPhoto("IMG_0002.JPG", 2000, 2);
    addPhoto("IMG_0003.JPG", 3000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.decision));
        const QString otherArchive = dir.mkdir(QStringLiteral("other-%1").arg(static_cast<int>(c.decision)));
        const QString mineArchive = dir.mkdir(QStringLiteral("mine-%1").arg(static_cast<int>(c.decision)));
        Project other = database->save(Project::makeNew("Other", otherArchive, "{KIND}"));
        Project mine = database->save(Project::makeNew("Mine", mineArchive, "{KIND}"));
        // The other project holds files 1 and 3: its copies hold their bytes.
        QList<FileRecord> held;
        for (const char* name : { "IMG_0001.JPG", "IMG_0003.JPG" }) {
            FileRecord r = ImportPlanner::makeRecord(card + "/DCIM/100CANON/" + name, other);
            r.status = TransferStatus::completed;
            r.destinationPath = otherArchive + "/" + name;
            ASSERT_TRUE(QFile::copy(r.sourcePath, *r.destinationPath));
            held << r;
        }
        database->upsert(held);

        finished.clear();
        CopyEngine& engine = makeEngine();
        int questions = 0;
        QObject::connect(&engine, &CopyEngine::pendingDuplicateElsewhereChanged, [&] {
            if (engine.pendingDuplicateElsewhere()) {
                ++questions;
                EXPECT_EQ(engine.pendingDuplicateElsewhere()->elsewhereProjectName, "Other");
                EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::awaitingDuplicateElsewhere);
                QTimer::singleShot(0, [&engine, d = c.decision] { engine.resolveDuplicateElsewhere(d); });
            }
        });
        engine.startImport(cardDevice(), mine, {});
        ASSERT_TRUE(runToEnd(engine));
        EXPECT_EQ(questions, 1);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished[0].outcome, c.outcome);
        EXPECT_EQ(engine.progress().copiedFiles, c.copied);
        int skippedRecords = 0;
        for (const FileRecord& r : database->fetchFiles(mine.id, 100))
            skippedRecords += r.status == TransferStatus::skippedDuplicate;
        EXPECT_EQ(skippedRecords, c.skippedRecords);
    }
}

TEST_F(EngineFixture, CancellingWhileAFileIsWrittenLeavesNoPartialAndNoRecord)
{
    addPhoto("IMG_0001.JPG", 1000, 1);
    addPhoto("IMG_0002.JPG", 24 * 1024 * 1024, 2);
    CopyEngine& engine = makeEngine();
    engine.arm(project);
    // A slow disk: every chunk takes a while, so the cancel lands inside the second file.
    engine.adjustWriteOptions = [](IntegrityVerifier::WriteOptions& options) {
        auto report = options.onBytesCopied;
        options.onBytesCopied = [report](qint64 n) {
            report(n);
            QThread::msleep(30);
        };
    };
    QObject::connect(&engine, &CopyEngine::progressChanged, [&] {
        const ImportProgress& p = engine.progress();
        if (p.phase == ImportPhase::copying("IMG_0002.JPG") && p.currentFileBytes > 0)
            engine.cancel();
    });
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));

    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].outcome, ImportOutcome::cancelled);
    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::listening);
    ASSERT_TRUE(engine.pausedDevice().has_value());
    EXPECT_EQ(engine.pausedDevice()->id, card);
    // The first file was verified and recorded; the second left nothing behind.
    EXPECT_EQ(archiveFiles(), QStringList { "Photos/IMG_0001.JPG" });
    EXPECT_EQ(database->fetchFiles(project.id, 10).size(), 1);
    EXPECT_TRUE(logs.contains("Importazione annullata"));
}

TEST_F(EngineFixture, AFullDestinationEndsTheImportAfterRecordingTheFile)
{
    addPhoto("IMG_0001.JPG", 1000, 1);
    addPhoto("IMG_0002.JPG", 9 * 1024 * 1024, 2);
    addPhoto("IMG_0003.JPG", 1000, 3);
    CopyEngine& engine = makeEngine();
    // The second file meets a full disk half-way.
    auto calls = std::make_shared<std::atomic<int>>(0);
    engine.adjustWriteOptions = [calls](IntegrityVerifier::WriteOptions& options) {
        if (++*calls == 2)
            options.writeFault = IntegrityVerifier::WriteFault { 5 * 1024 * 1024, ENOSPC };
    };
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));

    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].outcome, ImportOutcome::failed);
    const ImportPhase phase = engine.progress().phase;
    EXPECT_EQ(phase.kind, ImportPhase::Kind::failed);
    EXPECT_TRUE(phase.text.startsWith("The destination ran out of space during the import: ")) << phase.text.toStdString();
    const QList<FileRecord> records = database->fetchFiles(project.id, 10);
    ASSERT_EQ(records.size(), 2);
    int failed = 0;
    for (const FileRecord& r : records) {
        if (r.status == TransferStatus::failed) {
            ++failed;
            EXPECT_EQ(r.fileName, "IMG_0002.JPG");
            EXPECT_TRUE(r.errorMessage->contains("No space left on device")) << r.errorMessage->toStdString();
        }
    }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(archiveFiles(), QStringList { "Photos/IMG_0001.JPG" });
}

TEST_F(EngineFixture, TheViewsAreToldEveryChangeButAFilesFiguresAtOnceAndTheLastStateAlways)
{
    for (int i = 1; i <= 40; ++i)
        addPhoto(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), 2000, static_cast<quint32>(i));
    CopyEngine& engine = makeEngine();
    // Files that take a few milliseconds each stream by over several beats.
    engine.adjustWriteOptions = [](IntegrityVerifier::WriteOptions& options) {
        options.onBytesCopied = [report = options.onBytesCopied](qint64 n) {
            report(n);
            QThread::msleep(5);
        };
    };
    ImportProgress shown = engine.progress();
    int published = 0;
    int notShownAtOnce = 0;
    // While files stream by, their figures are told at the window's frame beat only, one
    // publication a beat: however often the progress changes, one frame shows it.
    int figuresOffBeat = 0;
    int figuresAtBeat = 0;
    int twiceInABeat = 0;
    bool toldThisBeat = false;
    QObject beats;
    QObject::connect(&FramePace::instance(), &FramePace::beat, &beats, [&] { toldThisBeat = false; });
    QObject::connect(&engine, &CopyEngine::progressPublished, [&] {
        const ImportProgress& next = engine.progress();
        if (published > 0 && next.onlyFiguresDifferFrom(shown)) {
            const bool atBeat = FramePace::instance().isBeating();
            ++(atBeat ? figuresAtBeat : figuresOffBeat);
            if (atBeat && std::exchange(toldThisBeat, true))
                ++twiceInABeat;
        }
        shown = next;
        ++published;
    });
    // Told after the engine's own publication: a change beyond the figures is shown already.
    QObject::connect(&engine, &CopyEngine::progressChanged, [&] {
        if (!engine.progress().onlyFiguresDifferFrom(shown))
            ++notShownAtOnce;
    });
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    ASSERT_TRUE(waitUntil([&] { return shown == engine.progress(); }));
    EXPECT_EQ(notShownAtOnce, 0);
    EXPECT_EQ(shown.phase, ImportPhase::completed(cardDevice().volumeName));
    EXPECT_EQ(shown.copiedFiles, 40);
    EXPECT_EQ(shown.processedFiles, 40);
    // Files come faster than beats: one frame shows several.
    EXPECT_LT(published, 40);
    EXPECT_GT(figuresAtBeat, 0);
    EXPECT_EQ(figuresOffBeat, 0) << figuresOffBeat << " publications of the figures alone came between beats";
    EXPECT_EQ(twiceInABeat, 0);
}

TEST_F(EngineFixture, EachFileCostsTheMainThreadAboutOneWakeUp)
{
    // Every job a coroutine waits for resumes it with a call posted to the main thread's
    // dispatcher; a window that draws makes each of those wait.
    constexpr int files = 40;
    for (int i = 1; i <= files; ++i)
        addPhoto(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), 3000, static_cast<quint32>(i));
    struct Counter : QObject {
        int resumes = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MetaCall)
                ++resumes;
            return false;
        }
    } counter;
    QAbstractEventDispatcher::instance()->installEventFilter(&counter);
    CopyEngine& engine = makeEngine();
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    QAbstractEventDispatcher::instance()->removeEventFilter(&counter);
    ASSERT_EQ(engine.progress().copiedFiles, files);
    EXPECT_LT(counter.resumes, 2 * files) << counter.resumes << " wake-ups for " << files << " files";
}

TEST_F(EngineFixture, ACardRemovedDuringTheImportEndsIt)
{
    for (int i = 1; i <= 4; ++i)
        addPhoto(QStringLiteral("IMG_000%1.JPG").arg(i), 4 * 1024 * 1024, i);
    CopyEngine& engine = makeEngine();
    engine.adjustWriteOptions = [](IntegrityVerifier::WriteOptions& options) {
        auto report = options.onBytesCopied;
        options.onBytesCopied = [report](qint64 n) {
            report(n);
            QThread::msleep(20);
        };
    };
    bool removed = false;
    QObject::connect(&engine, &CopyEngine::progressChanged, [&] {
        if (!removed && engine.progress().phase == ImportPhase::copying("IMG_0002.JPG")) {
            removed = true;
            QDir(card).removeRecursively();
        }
    });
    const Device device = cardDevice();
    engine.startImport(device, project, {});
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().phase, ImportPhase::failed(QStringLiteral("The volume %1 is no longer connected.").arg(device.volumeName)));
    // What was verified before stays recorded; nothing half-written stays behind.
    for (const QString& file : archiveFiles())
        EXPECT_FALSE(file.endsWith(VerifiedCopy::partialSuffix)) << file.toStdString();
    EXPECT_GE(database->fetchFiles(project.id, 10).size(), 1);
}

TEST_F(EngineFixture, ADestinationReplacedByAnotherFilesystemIsNeverWrittenTo)
{
    addPhoto("IMG_0001.JPG", 1000, 1);
    addPhoto("IMG_0002.JPG", 1000, 2);
    // The archive is a tmpfs; once it is unmounted its mount folder is an empty folder of the
    // system disk, and nothing may be written there.
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    QProcess mount;
    mount.start("mount", { "-t", "tmpfs", "-o", "size=8m", "tmpfs", archive });
    if (!mount.waitForFinished(10000) || mount.exitCode() != 0)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    CopyEngine& engine = makeEngine();
    // Unmounted once the first file is written, before the second is.
    auto unmounted = std::make_shared<std::atomic<bool>>(false);
    const QString disk = archive;
    engine.adjustWriteOptions = [unmounted, disk](IntegrityVerifier::WriteOptions& options) {
        options.onBytesCopied = [unmounted, disk, report = options.onBytesCopied](qint64 count) {
            if (report)
                report(count);
            if (!unmounted->exchange(true))
                ::umount2(disk.toUtf8().constData(), MNT_DETACH);
        };
    };
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    if (!*unmounted)
        ::umount2(disk.toUtf8().constData(), MNT_DETACH);
    EXPECT_EQ(engine.progress().phase, ImportPhase::failed(ImportError::destinationUnreachable(archive).errorDescription()));
    EXPECT_TRUE(archiveFiles().isEmpty()) << archiveFiles().join(",").toStdString();
}

TEST_F(EngineFixture, HistoryThatCannotBeWrittenFailsTheImport)
{
    addPhoto("IMG_0001.JPG", 1000, 1);
    // A project the store does not know: every batch write is refused by the foreign key.
    Project unsaved = Project::makeNew("Ghost", archive, "{KIND}");
    CopyEngine& engine = makeEngine();
    engine.ejectDevice = [](const Device&, std::function<void(bool, EjectionFailureReason)>) { FAIL() << "no ejection after a failure"; };
    engine.startImport(cardDevice(), unsaved, {});
    ASSERT_TRUE(runToEnd(engine));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].outcome, ImportOutcome::failed);
    EXPECT_TRUE(engine.progress().phase.text.startsWith("SQLite error 19")) << engine.progress().phase.text.toStdString();
    EXPECT_EQ(logs.filter("Registrazione di 1 file fallita").size(), 1);
}

TEST_F(EngineFixture, EjectionIsAskedOnlyAfterACleanImportAndTheBannerWaitsForIt)
{
    addPhoto("IMG_0001.JPG", 1000, 1);
    CopyEngine& engine = makeEngine();
    engine.arm(project);
    QList<Device> asked;
    std::function<void(bool, EjectionFailureReason)> answer;
    engine.ejectDevice = [&](const Device& d, std::function<void(bool, EjectionFailureReason)> completion) {
        asked << d;
        answer = std::move(completion);
    };
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    ASSERT_EQ(asked.size(), 1);
    ASSERT_TRUE(engine.progress().ejection);
    EXPECT_EQ(*engine.progress().ejection, EjectionStatus::pending());
    answer(true, EjectionFailureReason::stillInUse);
    EXPECT_EQ(*engine.progress().ejection, EjectionStatus::done());
    // After the banner and the ejection wait the engine listens again.
    EXPECT_TRUE(waitUntil([&] { return engine.progress().phase.kind == ImportPhase::Kind::listening; }));
    EXPECT_FALSE(engine.progress().ejection.has_value());

    // A failed file: no ejection request.
    asked.clear();
    addPhoto("IMG_0002.JPG", 1000, 2);
    engine.adjustWriteOptions = [](IntegrityVerifier::WriteOptions& options) { options.writeFault = IntegrityVerifier::WriteFault { 0, EIO }; };
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().failedFiles, 1);
    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::completed);
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(EngineFixture, UsageSignalsCarryTheImportFigures)
{
    QList<QPair<QString, Telemetry::Parameters>> signalsSeen;
    Telemetry::setObserverForTesting([&](const QString& name, const Telemetry::Parameters& parameters) { signalsSeen.append({ name, parameters }); });
    addPhoto("IMG_0001.JPG", 1000, 1);
    CopyEngine& engine = makeEngine();
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    Telemetry::setObserverForTesting({});
    ASSERT_EQ(signalsSeen.size(), 1);
    EXPECT_EQ(signalsSeen[0].first, "Import.completed");
    const Telemetry::Parameters& p = signalsSeen[0].second;
    EXPECT_EQ(p.value("fileCount"), "1");
    EXPECT_EQ(p.value("copiedBytes"), "1000");
    EXPECT_EQ(p.value("duplicateCount"), "0");
    EXPECT_EQ(p.value("failedFileCount"), "0");
    EXPECT_EQ(p.value("hasSecondaryDestinations"), "false");
    EXPECT_EQ(p.value("usedParallelLane"), "false");
    EXPECT_EQ(p.value("durationSeconds"), "0");
}

// The disk holding the history fills up just as the batch with IMG_0008 is written (a trigger
// refuses it like SQLite refuses a full disk). Whichever step wrote the batch, the import ends
// failed with the store's message, nothing unrecorded counts as copied, and neither a partial
// file nor a reserved name stays behind.
TEST_F(EngineFixture, AHistoryBatchThatCannotBeWrittenFailsTheImportWhicheverStepWroteIt)
{
    runSql("CREATE TRIGGER fullDisk BEFORE INSERT ON fileRecord WHEN NEW.fileName = 'IMG_0008.JPG' "
           "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    struct Case {
        const char* name;
        bool ninthWriteFails;
    };
    int index = 0;
    for (const Case& c : { Case { "after a verified copy", false }, Case { "after a failed write", true } }) {
        SCOPED_TRACE(c.name);
        ++index;
        QDir(card).removeRecursively();
        for (int i = 1; i <= 9; ++i)
            addPhoto(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), 1000 * index + i, static_cast<quint32>(i));
        const QString folder = dir.mkdir(QStringLiteral("archive-%1").arg(index));
        const Project target = database->save(Project::makeNew(QStringLiteral("Case %1").arg(index), folder, QStringLiteral("{KIND}")));
        CopyEngine& engine = makeEngine();
        auto writes = std::make_shared<std::atomic<int>>(0);
        if (c.ninthWriteFails) {
            engine.adjustWriteOptions = [writes](IntegrityVerifier::WriteOptions& options) {
                if (++*writes == 9)
                    options.writeFault = IntegrityVerifier::WriteFault { 0, EIO };
            };
        }
        finished.clear();
        engine.startImport(cardDevice(), target, {});
        ASSERT_TRUE(runToEnd(engine));
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished[0].outcome, ImportOutcome::failed);
        EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::failed);
        EXPECT_TRUE(engine.progress().phase.text.contains("database or disk is full")) << engine.progress().phase.text.toStdString();
        const qsizetype recorded = database->completedFileRecords(target.id).size();
        EXPECT_EQ(finished[0].progress.copiedFiles, recorded);
        const ImportProgress& p = finished[0].progress;
        EXPECT_EQ(p.processedFiles, p.copiedFiles + p.skippedFiles + p.failedFiles);
        EXPECT_TRUE(partialsBelow(folder).isEmpty()) << partialsBelow(folder).join(", ").toStdString();
        EXPECT_TRUE(engine.ledger->reservedNames().isEmpty());
    }
}

// The camera (or a sync tool) appends to a file after its record was built: the archive must
// not hold the new bytes under the old size. The file fails with the size-changed error and
// the next import copies it whole.
TEST_F(EngineFixture, ASourceThatChangesSizeDuringItsCopyFailsAndTheNextImportCopiesIt)
{
    const QString source = addPhoto("IMG_0001.JPG", 4000, 1);
    CopyEngine& engine = makeEngine();
    engine.adjustWriteOptions = [source](IntegrityVerifier::WriteOptions&) {
        QFile file(source);
        if (file.open(QIODevice::Append))
            file.write(randomBytes(1000, 9));
    };
    expectChangedSourceFailsThenCopies(engine, IntegrityVerifier::VerificationError::sizeMismatch(4000, 5000).errorDescription());
    EXPECT_EQ(archiveFiles(), QStringList { "Photos/IMG_0001.JPG" });
    EXPECT_EQ(readAll(archive + "/Photos/IMG_0001.JPG"), readAll(source));
    const QList<FileRecord> records = database->completedFileRecords(project.id);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].fileSize, 5000);
}

// A sync tool rewrites a clip in place, same size, while it is being copied: the bytes read mix
// the old and the new file. The file fails with the source-changed error and the next import
// copies it as it now is.
TEST_F(EngineFixture, ASourceRewrittenInPlaceDuringItsCopyFailsAndTheNextImportCopiesIt)
{
    constexpr qsizetype kSize = 12 * 1024 * 1024;
    const QString source = dir.write(QStringLiteral("card/DCIM/100CANON/MVI_0001.MOV"), randomBytes(kSize, 1));
    // Written long ago, as a card's files are.
    ::utimensat(AT_FDCWD, source.toUtf8().constData(),
                std::array<timespec, 2> { timespec { 1600000000, 0 }, timespec { 1600000000, 0 } }.data(), 0);
    const QByteArray rewritten = randomBytes(kSize, 2);
    CopyEngine& engine = makeEngine();
    engine.adjustWriteOptions = [source, rewritten](IntegrityVerifier::WriteOptions& options) {
        auto rewrittenOnce = std::make_shared<std::atomic<bool>>(false);
        options.onBytesCopied = [source, rewritten, rewrittenOnce, progress = options.onBytesCopied](qint64 count) {
            if (progress)
                progress(count);
            // Another process writes over the file in place after the first chunk was read.
            if (rewrittenOnce->exchange(true))
                return;
            QProcess writer;
            writer.start(QStringLiteral("dd"), { QStringLiteral("of=") + source, QStringLiteral("conv=notrunc"), QStringLiteral("status=none") });
            writer.write(rewritten);
            writer.closeWriteChannel();
            writer.waitForFinished();
        };
    };
    expectChangedSourceFailsThenCopies(engine, QStringLiteral("Source changed while it was copied: ") + source + u'.');
    EXPECT_EQ(archiveFiles(), QStringList { "Video/MVI_0001.MOV" });
    EXPECT_EQ(readAll(archive + "/Video/MVI_0001.MOV"), rewritten);
    const QList<FileRecord> records = database->completedFileRecords(project.id);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].checksum, sha256Of(source));
}

// Names that are not valid UTF-8 read as the same text when they differ only in their invalid
// bytes, and no file opens by that text: every such file is a failure of its own, none the
// other's duplicate, and each keeps a record.
TEST_F(EngineFixture, FilesWhoseNamesAreNotUtf8AreEachReportedFailed)
{
    const QByteArray folder = (card + QStringLiteral("/DCIM/100CANON/")).toUtf8();
    const QList<QByteArray> names = { "IMG_\xff.JPG", "IMG_\xfe.JPG", "\xff/IMG_0002.JPG", "\xfe/IMG_0002.JPG" };
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray path = folder + names[i];
        if (names[i].contains('/')) {
            ASSERT_TRUE(::mkdir(path.left(path.lastIndexOf('/')).constData(), 0777) == 0 || errno == EEXIST);
        }
        const QByteArray bytes = randomBytes(4096, static_cast<quint32>(i + 1));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << path.toStdString();
        ASSERT_EQ(::write(fd, bytes.constData(), bytes.size()), bytes.size());
        ::close(fd);
    }
    addPhoto("IMG_0001.JPG", 4096, 9);

    CopyEngine& engine = makeEngine();
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::completed) << engine.progress().phase.text.toStdString();
    EXPECT_EQ(engine.progress().totalFiles, 5);
    EXPECT_EQ(engine.progress().copiedFiles, 1);
    EXPECT_EQ(engine.progress().skippedFiles, 0);
    EXPECT_EQ(engine.progress().failedFiles, 4);
    EXPECT_EQ(engine.progress().processedFiles, 5);
    EXPECT_EQ(archiveFiles(), QStringList { "Photos/IMG_0001.JPG" });

    QStringList failures;
    for (const FileRecord& record : database->fetchFiles(project.id, 10)) {
        if (record.status == TransferStatus::failed)
            failures << record.errorMessage.value_or(QString());
    }
    failures.sort();
    const QString unreadable = QStringLiteral("File not readable because its name is not valid UTF-8: ") + card + QStringLiteral("/DCIM/100CANON/");
    EXPECT_EQ(failures, (QStringList { unreadable + QStringLiteral("IMG_\uFFFD.JPG."), unreadable + QStringLiteral("IMG_\uFFFD.JPG."),
                                       unreadable + QStringLiteral("\uFFFD/IMG_0002.JPG."), unreadable + QStringLiteral("\uFFFD/IMG_0002.JPG.") }));

    // Run again: still failures, never duplicates, and no second record each.
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().failedFiles, 4);
    EXPECT_EQ(engine.progress().skippedFiles, 1);
    EXPECT_EQ(database->fetchFiles(project.id, 10).size(), 5);
}

// The verification of one file and the rename that follows it run on lines of their own, the
// rename while the next file is verified: a failure in either belongs to that file alone.
enum class CommitFault { bitFlippedOnTheDisk };

class EngineCommitFault : public EngineFixture, public ::testing::WithParamInterface<CommitFault> {};

TEST_P(EngineCommitFault, FailsThatFileAloneAndTheFilesAroundItAreArchived)
{
    QString third;
    for (int i = 1; i <= 5; ++i) {
        const QString path = addPhoto(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), 64 * 1024, static_cast<quint32>(i));
        if (i == 3)
            third = path;
    }
    const QString thirdFinal = archive + "/Photos/IMG_0003.JPG";
    constexpr qint64 flipped = 1000;
    CopyEngine& engine = makeEngine();
    auto writes = std::make_shared<std::atomic<int>>(0);
    engine.adjustWriteOptions = [writes, thirdFinal](IntegrityVerifier::WriteOptions& options) {
        if (++*writes != 3)
            return;
        // One bit flipped on the disk once the write has hashed it.
        options.onBytesCopied = [report = options.onBytesCopied, thirdFinal](qint64 count) {
            report(count);
            QFile partial(VerifiedCopy::partialPath(thirdFinal));
            char c = 0;
            if (partial.open(QIODevice::ReadWrite) && partial.seek(flipped) && partial.getChar(&c) && partial.seek(flipped))
                partial.putChar(static_cast<char>(c ^ 0x01));
        };
    };
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));

    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::completed) << engine.progress().phase.text.toStdString();
    EXPECT_EQ(engine.progress().copiedFiles, 4);
    EXPECT_EQ(engine.progress().failedFiles, 1);
    QStringList recorded;
    for (const FileRecord& record : database->completedFileRecords(project.id)) {
        recorded << record.fileName;
        ASSERT_TRUE(record.destinationPath);
        EXPECT_EQ(record.checksum, sha256Of(*record.destinationPath));
    }
    recorded.sort();
    EXPECT_EQ(recorded, (QStringList { "IMG_0001.JPG", "IMG_0002.JPG", "IMG_0004.JPG", "IMG_0005.JPG" }));
    QList<FileRecord> failed;
    for (const FileRecord& record : database->fetchFiles(project.id, 100)) {
        if (record.status == TransferStatus::failed)
            failed << record;
    }
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].fileName, "IMG_0003.JPG");
    EXPECT_FALSE(failed[0].destinationPath.has_value());
    QByteArray corrupted = readAll(third);
    corrupted[flipped] = static_cast<char>(corrupted[flipped] ^ 0x01);
    const QString computed = QString::fromLatin1(QCryptographicHash::hash(corrupted, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(failed[0].errorMessage, IntegrityVerifier::VerificationError::checksumMismatch(sha256Of(third), computed).errorDescription());
    EXPECT_FALSE(QFileInfo::exists(thirdFinal));
    EXPECT_TRUE(partialsBelow(archive).isEmpty()) << partialsBelow(archive).join(", ").toStdString();
    EXPECT_TRUE(engine.ledger->reservedNames().isEmpty());
}

// Another writer (a second project archiving into this folder) takes a file's name while the
// file is copied: that writer's file stays, and the copy lands under the next free name.
TEST_F(EngineFixture, ANameTakenByAnotherWriterDuringTheCopyPassesToTheNextName)
{
    for (int i = 1; i <= 3; ++i)
        addPhoto(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), 64 * 1024, static_cast<quint32>(i));
    const QString secondFinal = archive + "/Photos/IMG_0002.JPG";
    CopyEngine& engine = makeEngine();
    auto writes = std::make_shared<std::atomic<int>>(0);
    engine.adjustWriteOptions = [writes, secondFinal](IntegrityVerifier::WriteOptions& options) {
        if (++*writes != 2)
            return;
        options.onBytesCopied = [report = options.onBytesCopied, secondFinal](qint64 count) {
            report(count);
            QFile other(secondFinal);
            if (other.open(QIODevice::NewOnly))
                other.write("someone else's file");
        };
    };
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));

    EXPECT_EQ(engine.progress().copiedFiles, 3);
    EXPECT_EQ(engine.progress().failedFiles, 0);
    EXPECT_EQ(readAll(secondFinal), "someone else's file");
    QStringList landed;
    for (const FileRecord& record : database->completedFileRecords(project.id)) {
        ASSERT_TRUE(record.destinationPath);
        landed << QFileInfo(*record.destinationPath).fileName();
        EXPECT_EQ(record.checksum, sha256Of(*record.destinationPath));
    }
    landed.sort();
    EXPECT_EQ(landed, (QStringList { "IMG_0001.JPG", "IMG_0002-1.JPG", "IMG_0003.JPG" }));
    EXPECT_TRUE(partialsBelow(archive).isEmpty()) << partialsBelow(archive).join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineCommitFault, ::testing::Values(CommitFault::bitFlippedOnTheDisk),
                         [](const ::testing::TestParamInfo<CommitFault>&) { return std::string("BitFlippedOnTheDisk"); });

// The archive disk goes away right when a file's write begins, after the engine checked that
// the disk was still there: the write stays on the disk the run pinned, and nothing reaches the
// empty mount folder left on the system disk.
TEST_F(EngineFixture, ADiskUnmountedAsAWriteBeginsNeverSendsTheFileToTheFolderLeftBehind)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    if (::mount("tmpfs", archive.toUtf8().constData(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    for (int i = 1; i <= 4; ++i)
        addPhoto(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), 64 * 1024, static_cast<quint32>(i));
    CopyEngine& engine = makeEngine();
    auto writes = std::make_shared<std::atomic<int>>(0);
    const QString disk = archive;
    engine.adjustWriteOptions = [writes, disk](IntegrityVerifier::WriteOptions&) {
        if (++*writes == 3)
            ::umount2(disk.toUtf8().constData(), MNT_DETACH);
    };
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    if (*writes < 3)
        ::umount2(disk.toUtf8().constData(), MNT_DETACH);

    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::failed);
    EXPECT_TRUE(archiveFiles().isEmpty()) << archiveFiles().join(", ").toStdString();
    EXPECT_LE(database->completedFileRecords(project.id).size(), 3);
}

// Disarming (what quitting and a click on the working tile do) replaces the shown progress,
// but the cancelled run still reports the counters it reached, as its history holds them.
TEST_F(EngineFixture, DisarmingDuringAnImportReportsTheCountersTheRunReached)
{
    for (int i = 1; i <= 6; ++i)
        addPhoto(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), 512 * 1024, static_cast<quint32>(i));
    CopyEngine& engine = makeEngine();
    engine.arm(project);
    // Disarmed while the fourth file is written: two files before it are verified by then.
    bool disarming = false;
    atWrite(engine, 4, [&disarming](CopyEngine& working) {
        disarming = working.isWorking();
        working.disarm();
    });
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    ASSERT_TRUE(disarming);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].outcome, ImportOutcome::cancelled);
    EXPECT_EQ(finished[0].progress.totalFiles, 6);
    EXPECT_GE(finished[0].progress.copiedFiles, 2);
    EXPECT_EQ(finished[0].progress.copiedFiles, database->completedFileRecords(project.id).size());
    EXPECT_EQ(finished[0].progress.phase.kind, ImportPhase::Kind::idle);
    // Once the run has ended, the disarmed engine shows a fresh idle progress.
    EXPECT_EQ(engine.progress(), ImportProgress::fresh(ImportPhase::idle()));
    EXPECT_FALSE(engine.hasArmedProject());
}

// The window's engines take the project's lock from the start of an import to its end: while
// another process (flock(1) here, a command-line import in life) holds it, the import is
// refused before anything is scanned or written; two engines of this process share it.
TEST_F(EngineFixture, AnotherProcessImportingIntoTheProjectRefusesTheImport)
{
    if (!OtherProcessLock::available())
        GTEST_SKIP() << "flock(1) is not installed";
    addPhoto("IMG_0001.JPG", 64 * 1024, 1);
    const QString lockFile = ProjectLock::lockFilePath(database->path(), project.id);
    OtherProcessLock other;
    ASSERT_TRUE(other.hold(lockFile));

    CopyEngine& engine = makeEngine();
    engine.startImport(cardDevice(), project, {});
    // The lock is asked for on a worker.
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().phase,
              ImportPhase::failed(QStringLiteral("Another Corvane import is writing into the project \"Wedding\" (process id %1). Try again "
                                                 "when it has finished.")
                                      .arg(other.pid())));
    EXPECT_TRUE(archiveFiles().isEmpty());
    EXPECT_TRUE(database->fetchFiles(project.id, 10).isEmpty());
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].outcome, ImportOutcome::failed);

    ASSERT_TRUE(other.release());

    // Free again: two engines of one process import side by side, and the lock goes with the last.
    const QString second = dir.mkdir(QStringLiteral("card2/DCIM/100CANON"));
    dir.write(QStringLiteral("card2/DCIM/100CANON/IMG_0100.JPG"), randomBytes(64 * 1024, 7));
    CopyEngine& lane = makeEngine();
    lane.ledger = engine.ledger;
    // The writes wait until the lock has been seen held.
    std::atomic<bool> lockSeen = false;
    const auto holdWrites = [&](IntegrityVerifier::WriteOptions&) {
        while (!lockSeen)
            QThread::yieldCurrentThread();
    };
    engine.adjustWriteOptions = holdWrites;
    lane.adjustWriteOptions = holdWrites;
    engine.startImport(cardDevice(), project, {});
    lane.startImport(*Device::mounted(dir.filePath(QStringLiteral("card2"))), project, {});
    EXPECT_TRUE(engine.isWorking());
    EXPECT_TRUE(lane.isWorking());
    EXPECT_TRUE(waitUntil([&] { return OtherProcessLock::heldByAProcess(lockFile); })) << "the lock is not held during the import";
    lockSeen = true;
    ASSERT_TRUE(runToEnd(engine));
    ASSERT_TRUE(runToEnd(lane));
    EXPECT_EQ(archiveFiles(), (QStringList { "Photos/IMG_0001.JPG", "Photos/IMG_0100.JPG" }));
    // Let go on a worker once the last import has ended.
    EXPECT_TRUE(waitUntil([&] { return !OtherProcessLock::heldByAProcess(lockFile); })) << "the lock outlived the imports";
}

// A camera that writes both of its slots gives two cards with the same shots; imported side by
// side, each shot is archived once and recorded once, whichever card's copy got there first.
TEST_F(EngineFixture, TwoCardsWithTheSameShotsImportedSideBySideArchiveEachShotOnce)
{
    constexpr int kShots = 12;
    CopyEngine& engine = makeEngine();
    importTwoCardsSideBySide(engine, kShots, [](int shot, const QString&) { return randomBytes(256 * 1024, static_cast<quint32>(shot)); });

    // Whichever card's copy finished first, every shot keeps its plain name, and every archived
    // file is a recorded one.
    const QList<FileRecord> records = database->completedFileRecords(project.id);
    EXPECT_EQ(records.size(), kShots);
    EXPECT_EQ(archiveFiles(), recordedArchiveFiles());
    QStringList plain;
    for (int i = 1; i <= kShots; ++i)
        plain << QStringLiteral("Photos/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0'));
    EXPECT_EQ(archiveFiles(), plain);
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished[0].progress.copiedFiles + finished[1].progress.copiedFiles, kShots);
    EXPECT_EQ(finished[0].progress.skippedFiles + finished[1].progress.skippedFiles, kShots);
    EXPECT_EQ(finished[0].progress.failedFiles + finished[1].progress.failedFiles, 0);
    for (const FileRecord& record : records)
        EXPECT_TRUE(engine.ledger->archived(ShotLedger::shotKey(record)).isEmpty()) << "the window keeps what the history already holds";
}

// Two cards hold the same shot. The second card's copy went under the next name while the
// first card's copy was in flight; the first was archived, then another writer put other bytes
// at its name. When the second copy lands it is the only one with the shot's bytes: it stays.
TEST_F(EngineFixture, ASecondCardsCopyStaysWhenTheFirstCardsCopyWasReplaced)
{
    const QDateTime shotAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const QByteArray shot = randomBytes(128 * 1024, 11);
    dir.mkdir(QStringLiteral("card2/DCIM/100CANON"));
    for (const QString& path : { QStringLiteral("card/DCIM/100CANON/IMG_0001.JPG"), QStringLiteral("card2/DCIM/100CANON/IMG_0001.JPG") }) {
        QFile file(dir.write(path, shot));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(shotAt, QFileDevice::FileModificationTime));
    }
    addPhoto("IMG_0002.JPG", 64 * 1024, 2);
    addPhoto("IMG_0003.JPG", 64 * 1024, 3);

    CopyEngine& first = makeEngine();
    CopyEngine& second = makeEngine();
    second.ledger = first.ledger;
    const Gate firstShot;
    holdWrite(first, 1, firstShot);
    const Gate secondShot;
    holdWrite(second, 1, secondShot);

    first.startImport(cardDevice(), project, {});
    ASSERT_TRUE(waitUntil([&] { return *firstShot.begun == 1; }));
    second.startImport(*Device::mounted(dir.filePath(QStringLiteral("card2"))), project, {});
    ASSERT_TRUE(waitUntil([&] { return *secondShot.begun == 1; })) << "the second card's copy did not start";

    // The first card's copy is archived (once its next file is written); its run stays on its
    // third file.
    const Gate thirdFile;
    first.adjustWriteOptions = {};
    holdWrite(first, 2, thirdFile);
    *firstShot.open = true;
    const QString shotKey = ShotLedger::shotKey(ImportPlanner::makeRecord(dir.filePath(QStringLiteral("card/DCIM/100CANON/IMG_0001.JPG")), project));
    ASSERT_TRUE(waitUntil([&] { return !first.ledger->archived(shotKey).isEmpty(); })) << "the first card's copy was not archived";
    const QString plain = archive + QStringLiteral("/Photos/IMG_0001.JPG");
    ASSERT_EQ(QFile(plain).size(), shot.size());
    dir.write(QDir(dir.path()).relativeFilePath(plain), randomBytes(shot.size(), 99));

    *secondShot.open = true;
    ASSERT_TRUE(runToEnd(second));
    *thirdFile.open = true;
    ASSERT_TRUE(runToEnd(first));

    QStringList holdingTheShot;
    for (const QString& name : archiveFiles()) {
        QFile file(archive + u'/' + name);
        if (file.open(QIODevice::ReadOnly) && file.readAll() == shot)
            holdingTheShot << name;
    }
    EXPECT_EQ(holdingTheShot, QStringList { "Photos/IMG_0001-1.JPG" }) << archiveFiles().join(", ").toStdString();
}

// Two cards hold two shots with one key (name, size, second, camera). The second card's copy,
// verified while the first card's is still written under the plain name, waits for nothing: it
// takes the plain name and its import ends. The first copy, holding other bytes, is named after
// it and recorded too.
TEST_F(EngineFixture, ACopyVerifiedWhileAnotherCardsCopyOfItsKeyIsWrittenTakesThePlainNameThenBothAreArchived)
{
    const QDateTime shotAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    dir.mkdir(QStringLiteral("card2/DCIM/100CANON"));
    const std::array<QString, 2> cards { QStringLiteral("card"), QStringLiteral("card2") };
    for (int i = 0; i < 2; ++i) {
        QFile file(dir.write(cards[i] + QStringLiteral("/DCIM/100CANON/IMG_0001.JPG"), randomBytes(128 * 1024, static_cast<quint32>(31 + i))));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(shotAt, QFileDevice::FileModificationTime));
    }
    CopyEngine& first = makeEngine();
    CopyEngine& second = makeEngine();
    second.ledger = first.ledger;
    const Gate firstCopy;
    const auto release = qScopeGuard([&] { *firstCopy.open = true; });
    holdWrite(first, 1, firstCopy);
    first.startImport(cardDevice(), project, {});
    ASSERT_TRUE(waitUntil([&] { return *firstCopy.begun == 1; }));
    second.startImport(*Device::mounted(dir.filePath(cards[1])), project, {});
    ASSERT_TRUE(runToEnd(second));
    EXPECT_EQ(second.progress().copiedFiles, 1);
    EXPECT_EQ(archiveFiles(), QStringList { "Photos/IMG_0001.JPG" });
    EXPECT_EQ(readAll(archive + QStringLiteral("/Photos/IMG_0001.JPG")), randomBytes(128 * 1024, 32));

    *firstCopy.open = true;
    ASSERT_TRUE(runToEnd(first));
    EXPECT_EQ(archiveFiles(), (QStringList { "Photos/IMG_0001-1.JPG", "Photos/IMG_0001.JPG" }));
    EXPECT_EQ(recordedArchiveFiles().join(", ").toStdString(), archiveFiles().join(", ").toStdString());
}

// A folder nested deeper than the scan goes keeps its files on the card: the run goes on with
// the rest, counts that folder as failed and names it in the history, so that nobody takes the
// card for emptied. A second run says the same, with one record for that folder.
TEST_F(EngineFixture, AFolderTheScanCannotEnterIsAFailureOfTheImport)
{
    addPhoto("IMG_0001.JPG", 4000, 1);
    QStringList levels { QStringLiteral("DCIM") };
    while (levels.size() < TreeWalk::maximumDepth + 20)
        levels << QStringLiteral("d");
    dir.write(QStringLiteral("card/") + levels.join(u'/') + QStringLiteral("/IMG_0002.JPG"), randomBytes(4000, 2));
    const QString leftBehind = card + u'/' + levels.mid(0, TreeWalk::maximumDepth + 1).join(u'/');

    CopyEngine& engine = makeEngine();
    for (int run = 0; run < 2; ++run) {
        engine.startImport(cardDevice(), project, {});
        ASSERT_TRUE(runToEnd(engine));
        const ImportProgress& p = engine.progress();
        EXPECT_EQ(p.phase.kind, ImportPhase::Kind::completed) << p.phase.text.toStdString();
        EXPECT_EQ(p.copiedFiles + p.skippedFiles, 1);
        EXPECT_EQ(p.failedFiles, 1) << "run " << run;
        ASSERT_EQ(finished.size(), run + 1);
        EXPECT_EQ(finished[run].progress.failedFiles, 1);
    }
    EXPECT_EQ(archiveFiles(), QStringList { "Photos/IMG_0001.JPG" });
    QStringList failures;
    for (const FileRecord& record : database->fetchFiles(project.id, 10)) {
        if (record.status == TransferStatus::failed)
            failures << record.sourcePath + QStringLiteral(" | ") + record.errorMessage.value_or(QString());
    }
    EXPECT_EQ(failures, QStringList { leftBehind + QStringLiteral(" | Folder nested too deeply to be read: ") + leftBehind + u'.' });
}

// A pulled card leaves its mount folder under /media: an empty folder of the system disk, not
// a card. Importing it (a resumed import, a path handed over) fails as for a card that is gone.
TEST_F(EngineFixture, AMountFolderLeftByAPulledCardIsNoLongerConnected)
{
    MediaFolder leftover;
    if (leftover.path().isEmpty())
        GTEST_SKIP() << leftover.unavailableReason().toStdString();
    const std::optional<Device> device = Device::mounted(leftover.path());
    ASSERT_TRUE(device);
    CopyEngine& engine = makeEngine();
    engine.startImport(*device, project, {});
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().phase, ImportPhase::failed(QStringLiteral("The volume %1 is no longer connected.").arg(device->volumeName)));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].outcome, ImportOutcome::failed);

    // Once a volume is mounted there, it is a card like any other.
    if (!leftover.mountVolume())
        GTEST_SKIP() << leftover.unavailableReason().toStdString();
    QDir().mkpath(leftover.path() + QStringLiteral("/DCIM"));
    QFile photo(leftover.path() + QStringLiteral("/DCIM/IMG_0001.JPG"));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write(randomBytes(4000, 1));
    photo.close();
    engine.startImport(*Device::mounted(leftover.path()), project, {});
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::completed) << engine.progress().phase.text.toStdString();
    EXPECT_EQ(engine.progress().copiedFiles, 1);
}

// A file the card's reader could not even measure was recorded failed under a key of unknown
// size and metadata. Once a later import archives it, the history holds that file once: completed.
TEST_F(EngineFixture, AFileUnreadableOnceAndArchivedLaterHasOneRecord)
{
    const QString source = addPhoto("IMG_0001.JPG", 4000, 1);
    const QString away = dir.filePath(QStringLiteral("away.JPG"));
    CopyEngine& engine = makeEngine();
    // Gone between the scan and the reading of its record, as behind a reader that died.
    const QMetaObject::Connection vanish = QObject::connect(&engine, &CopyEngine::progressChanged, [&] {
        if (engine.progress().totalFiles == 1 && QFile::exists(source))
            QFile::rename(source, away);
    });
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    QObject::disconnect(vanish);
    EXPECT_EQ(engine.progress().failedFiles, 1);
    QList<FileRecord> records = database->fetchFiles(project.id, 10);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].status, TransferStatus::failed);
    EXPECT_EQ(records[0].dedupKey, FileRecord::failureKey(QStringLiteral("img_0001.jpg|0|no-date|no-model"), records[0].sourceVolume, source));

    ASSERT_TRUE(QFile::rename(away, source));
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().copiedFiles, 1);
    EXPECT_EQ(engine.progress().failedFiles, 0);
    records = database->fetchFiles(project.id, 10);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].status, TransferStatus::completed);
    EXPECT_EQ(records[0].sourcePath, source);
}

// Two cards with the same clip side by side: the main engine's copy took the plain name and is
// still being written when the lane's copy, under "-1", is verified. The lane waits for nothing:
// its copy is the shot's first verified one and takes the plain name, and its import ends while
// the other copy is still written. That copy goes once it is verified with the same bytes; when it
// fails instead, its card keeps its failure. No record ever points to a removed file, and the
// failure never pushes the archived copy's record out.
class SideBySideClip : public EngineFixture {
protected:
    static constexpr qsizetype kSize = 8 * 1024 * 1024;

    // Imports both cards; the main engine's copy (failing when `plainCopyFails`) holds on after
    // its first chunk until the lane's import has ended and `whileHeld` has run.
    void importSideBySide(bool plainCopyFails, const std::function<void()>& whileHeld = {})
    {
        const QDateTime shotAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        for (const QString& folder : { QStringLiteral("card"), QStringLiteral("card2") }) {
            QFile file(dir.write(folder + QStringLiteral("/DCIM/100CANON/MVI_1008.MOV"), clip));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(shotAt, QFileDevice::FileModificationTime));
        }
        engine = &makeEngine();
        lane = &makeEngine();
        lane->ledger = engine->ledger;
        auto writing = std::make_shared<std::atomic<bool>>(false);
        auto release = std::make_shared<std::atomic<bool>>(false);
        engine->adjustWriteOptions = [writing, release, plainCopyFails](IntegrityVerifier::WriteOptions& options) {
            holdAfterFirstChunk(options, writing, release);
            if (plainCopyFails)
                options.writeFault = IntegrityVerifier::WriteFault { 5 * 1024 * 1024, EIO };
        };
        engine->startImport(cardDevice(), project, {});
        ASSERT_TRUE(waitUntil([&] { return writing->load(); }));
        lane->startImport(*Device::mounted(dir.filePath(QStringLiteral("card2"))), project, {});
        const bool laneEnded = runToEnd(*lane);
        // The lane's copy stands under the plain name, recorded, while the other is written.
        const QStringList whileHeld_ = archiveFiles();
        const QStringList recordedWhileHeld = recordedArchiveFiles();
        if (laneEnded && whileHeld)
            whileHeld();
        release->store(true);
        ASSERT_TRUE(laneEnded) << "the lane waited for the other card's copy";
        EXPECT_EQ(whileHeld_, (QStringList { "Video/MVI_1008.MOV", "Video/MVI_1008.MOV" + VerifiedCopy::partialSuffix }));
        EXPECT_EQ(recordedWhileHeld, QStringList { "Video/MVI_1008.MOV" });
        ASSERT_TRUE(runToEnd(*engine));
    }

    const QByteArray clip = randomBytes(kSize, 5);
    // The partial file of the main engine's copy, held while it is written.
    QString heldPartialPath() const { return VerifiedCopy::partialPath(archive + QStringLiteral("/Video/MVI_1008.MOV")); }
    CopyEngine* engine = nullptr;
    CopyEngine* lane = nullptr;
};

namespace {

// Whether the plain-named copy fails, and whether its partial file's status (not its bytes)
// changes while it is written: a disk that removes a name still open only once it is closed (a
// FUSE or network disk) drops a link of it meanwhile.
struct PlainNameCase {
    bool plainCopyFails;
    bool waitingCopyRelinked;
};

// A side-by-side case's name: the plain-named copy's outcome, and what else happened, if it did.
std::string sideBySideCaseName(bool plainCopyFails, bool happened, const char* what)
{
    return std::string(plainCopyFails ? "PlainCopyFails" : "PlainCopyVerifies") + (happened ? what : "");
}

void PrintTo(const PlainNameCase& c, std::ostream* out)
{
    *out << sideBySideCaseName(c.plainCopyFails, c.waitingCopyRelinked, "WaitingCopyRelinked");
}

// Gives the file a second name and takes it away again, until its status-change time moved.
bool relinkUntilStatusChanges(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray extra = name + ".extra";
    struct stat before {};
    if (::stat(name.constData(), &before) != 0)
        return false;
    return waitUntil([&] {
        struct stat now {};
        if (::link(name.constData(), extra.constData()) != 0 || ::unlink(extra.constData()) != 0 || ::stat(name.constData(), &now) != 0)
            return false;
        return now.st_ino == before.st_ino
            && (now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec);
    });
}

} // namespace

class SideBySidePlainNameVerifiedSecond : public SideBySideClip, public ::testing::WithParamInterface<PlainNameCase> {};

TEST_P(SideBySidePlainNameVerifiedSecond, KeepsThePlainNameWhenItsCopyVerifies)
{
    const bool plainCopyFails = GetParam().plainCopyFails;
    bool relinked = false;
    importSideBySide(plainCopyFails, [&] {
        if (GetParam().waitingCopyRelinked)
            relinked = relinkUntilStatusChanges(heldPartialPath());
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(relinked, GetParam().waitingCopyRelinked);

    // The shot's one copy keeps the plain name, whichever card's copy it is.
    const QString kept = QStringLiteral("Video/MVI_1008.MOV");
    EXPECT_EQ(archiveFiles(), QStringList { kept });
    EXPECT_EQ(readAll(archive + u'/' + kept), clip);
    const QList<FileRecord> records = database->completedFileRecords(project.id);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].destinationPath, archive + u'/' + kept);
    EXPECT_EQ(records[0].checksum, sha256Of(archive + u'/' + kept));
    // The card whose copy failed keeps its failure beside the other card's record.
    EXPECT_EQ(database->fetchFiles(project.id, 10).size(), plainCopyFails ? 2 : 1);
    EXPECT_EQ(lane->progress().copiedFiles, 1);
    EXPECT_EQ(lane->progress().skippedFiles, 0);
    EXPECT_EQ(engine->progress().copiedFiles, 0);
    EXPECT_EQ(engine->progress().skippedFiles, plainCopyFails ? 0 : 1);
    EXPECT_EQ(engine->progress().failedFiles, plainCopyFails ? 1 : 0);
    EXPECT_TRUE(engine->ledger->isSettled());
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SideBySidePlainNameVerifiedSecond,
                         ::testing::Values(PlainNameCase { false, false }, PlainNameCase { true, false }, PlainNameCase { false, true },
                                           PlainNameCase { true, true }),
                         [](const ::testing::TestParamInfo<PlainNameCase>& info) { return ::testing::PrintToString(info.param); });

// A third card holds the same clip under another key (its file dated otherwise) while a copy of
// the clip is still written under the plain name and another card's copy took that name: the
// third card's import never takes a copy in flight for its own archived copy.
TEST_F(EngineFixture, ACopyInFlightIsNeverRecordedForAnotherCard)
{
    constexpr qsizetype kSize = 8 * 1024 * 1024;
    const QByteArray clip = randomBytes(kSize, 5);
    const QDateTime shotAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (const QString& folder : { QStringLiteral("card"), QStringLiteral("card2"), QStringLiteral("card3") }) {
        QFile file(dir.write(folder + QStringLiteral("/DCIM/100CANON/MVI_1008.MOV"), clip));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QDateTime dated = folder == QStringLiteral("card3") ? shotAt.addSecs(3600) : shotAt;
        ASSERT_TRUE(file.setFileTime(dated, QFileDevice::FileModificationTime));
    }
    CopyEngine& engine = makeEngine();
    CopyEngine& lane = makeEngine();
    CopyEngine& third = makeEngine();
    lane.ledger = engine.ledger;
    third.ledger = engine.ledger;

    auto writing = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    engine.adjustWriteOptions = [writing, release](IntegrityVerifier::WriteOptions& options) {
        holdAfterFirstChunk(options, writing, release);
    };
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(waitUntil([&] { return writing->load(); }));
    lane.startImport(*Device::mounted(dir.filePath(QStringLiteral("card2"))), project, {});
    bool othersEnded = runToEnd(lane);
    if (othersEnded) {
        third.startImport(*Device::mounted(dir.filePath(QStringLiteral("card3"))), project, {});
        othersEnded = runToEnd(third);
    }
    release->store(true);
    ASSERT_TRUE(othersEnded);
    ASSERT_TRUE(runToEnd(lane));
    ASSERT_TRUE(runToEnd(engine));

    // One record for the first two cards' shot, one for the third card's.
    const QList<FileRecord> records = database->completedFileRecords(project.id);
    EXPECT_EQ(records.size(), 2);
    for (const FileRecord& record : records) {
        ASSERT_TRUE(record.destinationPath.has_value());
        ASSERT_TRUE(QFile::exists(*record.destinationPath)) << "a record points to a removed file: "
                                                            << record.destinationPath->toStdString();
        EXPECT_EQ(readAll(*record.destinationPath), clip);
    }
    EXPECT_TRUE(archiveFiles().contains(QStringLiteral("Video/MVI_1008.MOV")));
}

// While the plain-named copy is written (and the lane's copy took the plain name), another writer
// puts a file of its own under the counter name, or rewrites the written partial file in place.
// Whatever happens to the plain-named copy, the other writer's file is never removed nor
// recorded, and no name is given to bytes other than those verified.
namespace {

struct ReplacedCase {
    bool plainCopyFails;
    bool inPlace;
};

void PrintTo(const ReplacedCase& c, std::ostream* out)
{
    *out << sideBySideCaseName(c.plainCopyFails, c.inPlace, "RewrittenInPlace");
}

} // namespace

class WaitingCopyReplaced : public SideBySideClip, public ::testing::WithParamInterface<ReplacedCase> {};

TEST_P(WaitingCopyReplaced, AnotherWritersFileIsNeitherRemovedNorRecorded)
{
    const bool plainCopyFails = GetParam().plainCopyFails;
    const bool inPlace = GetParam().inPlace;
    const QByteArray others = randomBytes(kSize, 6);
    const QString counterName = archive + QStringLiteral("/Video/MVI_1008-1.MOV");
    bool replaced = false;
    importSideBySide(plainCopyFails, [&] {
        if (inPlace) {
            QFile file(heldPartialPath());
            replaced = file.open(QIODevice::ReadWrite) && file.write(others) == others.size();
            return;
        }
        replaced = !dir.write(QStringLiteral("archive/Video/MVI_1008-1.MOV"), others).isEmpty();
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(replaced);

    if (!inPlace) {
        EXPECT_EQ(readAll(counterName), others) << "another writer's file was removed";
    }
    for (const FileRecord& record : database->completedFileRecords(project.id)) {
        ASSERT_TRUE(record.destinationPath.has_value());
        EXPECT_NE(*record.destinationPath, counterName) << "a record points to another writer's bytes";
        EXPECT_EQ(readAll(*record.destinationPath), clip);
    }
    for (const QString& name : archiveFiles()) {
        if (name != QStringLiteral("Video/MVI_1008-1.MOV") || inPlace) {
            EXPECT_EQ(readAll(archive + u'/' + name), clip) << "bytes that were not verified got a name: " << name.toStdString();
        }
    }
    // The lane's copy is the shot's; the written copy is discarded, or fails when its partial
    // file no longer holds what was written.
    EXPECT_EQ(recordedArchiveFiles(), QStringList { "Video/MVI_1008.MOV" });
    EXPECT_EQ(engine->progress().failedFiles, plainCopyFails || inPlace ? 1 : 0);
    EXPECT_EQ(lane->progress().copiedFiles, 1);
    EXPECT_EQ(lane->progress().failedFiles, 0);
    EXPECT_FALSE(QFile::exists(heldPartialPath()));
    EXPECT_TRUE(engine->ledger->isSettled());
}
INSTANTIATE_TEST_SUITE_P(Outcomes, WaitingCopyReplaced,
                         ::testing::Values(ReplacedCase { false, false }, ReplacedCase { true, false }, ReplacedCase { false, true },
                                           ReplacedCase { true, true }),
                         [](const ::testing::TestParamInfo<ReplacedCase>& info) { return ::testing::PrintToString(info.param); });

// A folder of the archive replaced by a link to a folder elsewhere: the files that belong in it
// fail saying so, and nothing lands where the link points.
TEST_F(EngineFixture, AFolderOfTheArchiveReplacedByALinkIsNeverWrittenThrough)
{
    addPhoto("IMG_0001.JPG", 4000, 1);
    CopyEngine& engine = makeEngine();
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    ASSERT_EQ(engine.progress().copiedFiles, 1);
    const QList<FileRecord> first = database->fetchFiles(project.id, 10);
    ASSERT_EQ(first.size(), 1);
    const QString kindFolder = QFileInfo(*first[0].destinationPath).path();
    ASSERT_NE(kindFolder, QDir::cleanPath(archive));

    const QString elsewhere = dir.mkdir(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().rename(kindFolder, dir.filePath(QStringLiteral("moved-aside"))));
    ASSERT_EQ(::symlink(elsewhere.toUtf8().constData(), kindFolder.toUtf8().constData()), 0);
    addPhoto("IMG_0002.JPG", 4000, 2);
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));

    EXPECT_EQ(engine.progress().copiedFiles, 0);
    EXPECT_EQ(engine.progress().failedFiles, 2);
    EXPECT_TRUE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        << QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(", ").toStdString();
    // Each failure is recorded beside the first import's record, which it never replaces.
    const QString message = QStringLiteral("Couldn't open the folder ") + kindFolder + QStringLiteral(": it is a link, not a folder.");
    QStringList failed;
    for (const FileRecord& record : database->fetchFiles(project.id, 10)) {
        if (record.id == first[0].id) {
            EXPECT_EQ(record, first[0]);
            continue;
        }
        failed << record.fileName;
        EXPECT_EQ(record.status, TransferStatus::failed) << record.fileName.toStdString();
        EXPECT_EQ(record.errorMessage.value_or(QString()).toStdString(), message.toStdString()) << record.fileName.toStdString();
    }
    failed.sort();
    EXPECT_EQ(failed, (QStringList { QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0002.JPG") }));
}

// Two cards imported side by side hold files of the same names, sizes and times but other bytes
// (two cameras numbering alike): every file is a shot of its own, archived and recorded, whichever
// engine's copy gets there first or waits for the other's.
TEST_F(EngineFixture, TwoCardsWithFilesOfOneKeyButOtherBytesImportedSideBySideArchiveAndRecordEvery)
{
    constexpr int kShots = 8;
    QSet<QString> checksums;
    importTwoCardsSideBySide(makeEngine(), kShots, [&](int shot, const QString& card) {
        const QByteArray bytes = randomBytes(256 * 1024, static_cast<quint32>(shot * 10 + card.size()));
        checksums.insert(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        return bytes;
    });

    const QList<FileRecord> records = database->completedFileRecords(project.id);
    QSet<QString> recorded;
    for (const FileRecord& record : records) {
        ASSERT_TRUE(record.destinationPath.has_value()) << record.fileName.toStdString();
        EXPECT_EQ(record.checksum, sha256Of(*record.destinationPath)) << record.destinationPath->toStdString();
        recorded.insert(record.checksum.value_or(QString()));
    }
    EXPECT_EQ(records.size(), 2 * kShots);
    EXPECT_TRUE(recorded == checksums) << "not every shot is recorded with its bytes";
    EXPECT_EQ(archiveFiles().size(), 2 * kShots);
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished[0].progress.copiedFiles + finished[1].progress.copiedFiles, 2 * kShots);
    EXPECT_EQ(finished[0].progress.failedFiles + finished[1].progress.failedFiles, 0);
}

namespace {

// Writes `bytes` at `path` below the fixture's folder with the given modification time: files of
// one name, size and time (and no metadata) share their duplicate key.
void writeShot(const TempDir& dir, const QString& path, const QByteArray& bytes, const QDateTime& at)
{
    QFile file(dir.write(path, bytes));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(at, QFileDevice::FileModificationTime));
}

// The engine's writes fail with EIO while `failing` is set.
void failWritesWhile(CopyEngine& engine, const std::shared_ptr<std::atomic<bool>>& failing)
{
    engine.adjustWriteOptions = [failing](IntegrityVerifier::WriteOptions& options) {
        if (failing->exchange(false))
            options.writeFault = IntegrityVerifier::WriteFault { 0, EIO };
    };
}

QStringList checksumsOf(const QList<FileRecord>& records)
{
    QStringList sums;
    for (const FileRecord& record : records)
        sums << record.checksum.value_or(QString());
    sums.sort();
    return sums;
}

} // namespace

// Two shots of one card share a key (one name in two folders, one size and time). The first one's
// copy fails: that proves nothing about the second, which is copied and recorded, while the first
// keeps its failure until the next import archives it beside the second.
TEST_F(EngineFixture, AShotWhoseNamesakeFailedInTheSameRunIsStillArchived)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const QByteArray first = randomBytes(64 * 1024, 1);
    const QByteArray second = randomBytes(64 * 1024, 2);
    dir.mkdir(QStringLiteral("card/DCIM/101CANON"));
    writeShot(dir, QStringLiteral("card/DCIM/100CANON/IMG_0001.JPG"), first, at);
    writeShot(dir, QStringLiteral("card/DCIM/101CANON/IMG_0001.JPG"), second, at);
    CopyEngine& engine = makeEngine();
    auto failing = std::make_shared<std::atomic<bool>>(true);
    failWritesWhile(engine, failing);

    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().copiedFiles, 1) << "the second shot was taken for a duplicate of the one that failed";
    EXPECT_EQ(engine.progress().failedFiles, 1);
    EXPECT_EQ(engine.progress().skippedFiles, 0);
    EXPECT_EQ(archiveFiles().size(), 1);
    EXPECT_EQ(database->completedFileRecords(project.id).size(), 1);
    EXPECT_EQ(database->fetchFiles(project.id, 10).size(), 2) << "the failed shot left no failure";

    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().copiedFiles, 1);
    EXPECT_EQ(engine.progress().skippedFiles, 1);
    QStringList both { sha256Of(dir.filePath("card/DCIM/100CANON/IMG_0001.JPG")), sha256Of(dir.filePath("card/DCIM/101CANON/IMG_0001.JPG")) };
    both.sort();
    EXPECT_EQ(checksumsOf(database->completedFileRecords(project.id)), both);
    EXPECT_EQ(database->completedFileRecords(project.id).size(), 2);
    EXPECT_EQ(database->fetchFiles(project.id, 10).size(), 2) << "the failure outlived the file's archiving";
}

// Another card's file with the key of an archived shot but other bytes fails its copy: the
// failure is recorded beside the archived shot's record, never in its place, and the next import
// of that card archives its file instead of taking it for the archived shot.
TEST_F(EngineFixture, AnotherCardsFailedNamesakeKeepsItsFailureAndIsArchivedNextTime)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const QByteArray archived = randomBytes(64 * 1024, 1);
    const QByteArray other = randomBytes(64 * 1024, 2);
    writeShot(dir, QStringLiteral("card/DCIM/100CANON/IMG_0001.JPG"), archived, at);
    writeShot(dir, QStringLiteral("card2/DCIM/100CANON/IMG_0001.JPG"), other, at);
    const Device card2 = *Device::mounted(dir.filePath(QStringLiteral("card2")));
    CopyEngine& engine = makeEngine();
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    ASSERT_EQ(engine.progress().copiedFiles, 1);
    const QList<FileRecord> before = database->completedFileRecords(project.id);
    ASSERT_EQ(before.size(), 1);

    auto failing = std::make_shared<std::atomic<bool>>(true);
    failWritesWhile(engine, failing);
    engine.startImport(card2, project, {});
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().failedFiles, 1);
    EXPECT_EQ(database->completedFileRecords(project.id), before) << "the failure changed the archived shot's record";
    EXPECT_EQ(database->fetchFiles(project.id, 10).size(), 2) << "the failure was not recorded";

    engine.startImport(card2, project, {});
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(engine.progress().copiedFiles, 1) << "taken for a duplicate of another card's shot by its name and size";
    EXPECT_EQ(engine.progress().skippedFiles, 0);
    const QList<FileRecord> records = database->completedFileRecords(project.id);
    ASSERT_EQ(records.size(), 2);
    for (const FileRecord& record : records)
        EXPECT_EQ(record.checksum, sha256Of(*record.destinationPath)) << record.destinationPath->toStdString();
    QStringList sums = checksumsOf(records);
    QStringList expected { QString::fromLatin1(QCryptographicHash::hash(archived, QCryptographicHash::Sha256).toHex()),
                           QString::fromLatin1(QCryptographicHash::hash(other, QCryptographicHash::Sha256).toHex()) };
    expected.sort();
    EXPECT_EQ(sums, expected);
    EXPECT_EQ(database->fetchFiles(project.id, 10).size(), 2) << "the failure outlived the file's archiving";
}

// Three cards with the same shots (a camera writing both slots, and a copy of one card), imported
// side by side: any number of copies may wait for one shot's copy in flight, and every shot ends
// with one copy, recorded, whichever order the copies end in.
TEST_F(EngineFixture, ThreeCardsWithTheSameShotsImportedSideBySideArchiveEachShotOnce)
{
    constexpr int kShots = 12;
    CopyEngine& engine = makeEngine();
    importCardsSideBySide(engine, 3, kShots, [](int shot, const QString&) { return randomBytes(256 * 1024, static_cast<quint32>(shot)); });

    const QList<FileRecord> records = database->completedFileRecords(project.id);
    EXPECT_EQ(records.size(), kShots);
    for (const FileRecord& record : records)
        EXPECT_EQ(record.checksum, sha256Of(record.destinationPath.value_or(QString())));
    EXPECT_EQ(archiveFiles(), recordedArchiveFiles()) << "a copy in the archive has no record";
    ASSERT_EQ(finished.size(), 3);
    int copied = 0;
    for (const Finished& each : std::as_const(finished)) {
        copied += each.progress.copiedFiles;
        EXPECT_EQ(each.progress.failedFiles, 0);
    }
    EXPECT_EQ(copied, kShots);
    EXPECT_TRUE(engine.ledger->isSettled());
}

// Whether the card's files are in another project is asked of the history before the first copy:
// a read that fails ends the import, instead of passing for "in no other project" and archiving
// files the user would have been asked about.
TEST_F(EngineFixture, AHistoryThatCannotTellWhatOtherProjectsHoldFailsTheImport)
{
    addPhoto("IMG_0001.JPG", 1000, 1);
    CopyEngine& engine = makeEngine();
    runSql("ALTER TABLE project RENAME TO projectElsewhere");
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].outcome, ImportOutcome::failed) << engine.progress().phase.text.toStdString();
    EXPECT_TRUE(engine.progress().phase.text.startsWith("SQLite error")) << engine.progress().phase.text.toStdString();
    EXPECT_TRUE(archiveFiles().isEmpty());
}

// A window closed while a file is written: the copy verified before it is recorded as the engine
// goes, not left in the archive without a record until some later import finds it.
TEST_F(EngineFixture, AnEngineGoingAwayMidImportRecordsTheCopyVerifiedBeforeIt)
{
    for (int i = 1; i <= 3; ++i)
        addPhoto(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), 256 * 1024, static_cast<quint32>(i));
    auto own = std::make_unique<CopyEngine>(*database, 900, 0.05);
    auto writes = std::make_shared<std::atomic<int>>(0);
    auto writing = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    // However the test ends, the held write goes on.
    const std::unique_ptr<void, std::function<void(void*)>> letGo(release.get(), [release](void*) { release->store(true); });
    own->adjustWriteOptions = [writes, writing, release](IntegrityVerifier::WriteOptions& options) {
        if (++*writes == 2)
            holdAfterFirstChunk(options, writing, release);
    };
    own->startImport(cardDevice(), project, {});
    ASSERT_TRUE(waitUntil([&] { return writing->load(); })) << "the second file was never written";
    const QString first = archive + QStringLiteral("/Photos/IMG_0001.JPG");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(first); })) << "the first file was never verified";
    // The held write goes on a moment after the engine started going away, and sees it stopped.
    std::thread releaser([release] {
        QThread::msleep(200);
        release->store(true);
    });
    own.reset();
    releaser.join();
    waitForBackgroundWork();
    // Whatever the stop left written is recorded, the first file with it.
    EXPECT_TRUE(archiveFiles().contains(QStringLiteral("Photos/IMG_0001.JPG"))) << archiveFiles().join(u' ').toStdString();
    EXPECT_EQ(recordedArchiveFiles().join(u' ').toStdString(), archiveFiles().join(u' ').toStdString());
}
