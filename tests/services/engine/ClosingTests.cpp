// The window closes while imports run, as it does: its engines are destroyed one after another
// on its thread. The thread is never held by a disk, and every copy verified before the close
// is recorded before the process ends.

#include "EngineFixture.h"

#include "support/CallerRecordingFolder.h"
#include "support/OtherProcessLock.h"

#include "services/copy/VerifiedCopy.h"
#include "services/engine/RunClosing.h"

#include <QThread>
#include <thread>

namespace {

// A write that a disk holds: it goes on only once released, or after `safety` (so that a close
// that waits for it ends), whether or not its run was stopped.
struct HeldWrite {
    std::shared_ptr<std::atomic<bool>> writing = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);

    void holdWrite(CopyEngine& engine, int write, std::chrono::milliseconds safety)
    {
        auto writes = std::make_shared<std::atomic<int>>(0);
        engine.adjustWriteOptions = [writes, write, safety, held = *this](IntegrityVerifier::WriteOptions& options) {
            if (++*writes != write)
                return;
            options.onBytesCopied = [held, safety, progress = options.onBytesCopied](qint64 count) {
                if (progress)
                    progress(count);
                const QDeadlineTimer bound(safety);
                held.writing->store(true);
                while (!held.release->load() && !bound.hasExpired())
                    QThread::msleep(1);
                held.ended->store(true);
            };
        };
    }
    bool isHeld() const { return writing->load() && !ended->load(); }
};

class Closing : public EngineFixture {
protected:
    // A card of `files` files of a size of its own: no shot of it is another card's.
    QString makeCard(const QString& name, int files, qsizetype size)
    {
        for (int i = 1; i <= files; ++i)
            dir.write(name + QStringLiteral("/DCIM/100CANON/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), randomBytes(size, static_cast<quint32>(i)));
        return dir.filePath(name);
    }
    // The final names in the archive, relative to it.
    QStringList archivedNames() const
    {
        QStringList names = archiveFiles();
        names.removeIf([](const QString& name) { return name.endsWith(VerifiedCopy::partialSuffix); });
        return names;
    }
};

} // namespace

// Three lanes, each with its second file's write held by the disk, and each lane's first file
// verified: closing the window returns while every write is still held, and each first file is
// recorded while they are.
TEST_F(Closing, TheWindowClosedWhileWritesAreHeldReturnsAtOnceAndRecordsEveryCopyVerifiedBefore)
{
    constexpr int kLanes = 3;
    // Shorter than the wait an engine's end once made for its run: a close that waits for the
    // disk sees the writes end first.
    constexpr std::chrono::milliseconds kSafety { 8000 };
    auto ledger = std::make_shared<ShotLedger>();
    QList<HeldWrite> holds;
    QStringList cards;
    for (int lane = 0; lane < kLanes; ++lane) {
        CopyEngine& engine = makeEngine();
        engine.ledger = ledger;
        holds << HeldWrite {};
        holds.back().holdWrite(engine, 2, kSafety);
        cards << makeCard(QStringLiteral("lane%1").arg(lane), 3, 256 * 1024 + lane);
    }
    for (int lane = 0; lane < kLanes; ++lane)
        engines[static_cast<size_t>(lane)]->startImport(*Device::mounted(cards[lane]), project, {});
    const auto firstStands = [&] {
        return std::all_of(holds.cbegin(), holds.cend(), [](const HeldWrite& hold) { return hold.writing->load(); })
            && archivedNames().filter(QStringLiteral("IMG_0001")).size() == kLanes;
    };
    ASSERT_TRUE(waitUntil(firstStands)) << archivedNames().join(u' ').toStdString();

    // As the window does: the engines go one after another, on its thread.
    QList<bool> heldWhenGone;
    while (!engines.empty()) {
        engines.erase(engines.begin());
        heldWhenGone << std::all_of(holds.cbegin(), holds.cend(), [](const HeldWrite& hold) { return hold.isHeld(); });
    }
    EXPECT_EQ(heldWhenGone, QList<bool>(kLanes, true)) << "an engine's end waited for a held write";

    // While the writes are still held, the runs are closed and the first files recorded.
    std::thread closings([] { RunClosing::waitForAll(QDeadlineTimer(60000)); });
    ASSERT_TRUE(waitUntil([&] { return recordedArchiveFiles().filter(QStringLiteral("IMG_0001")).size() == kLanes; }, 30000))
        << recordedArchiveFiles().join(u' ').toStdString();
    EXPECT_TRUE(std::all_of(holds.cbegin(), holds.cend(), [](const HeldWrite& hold) { return hold.isHeld(); }));
    closings.join();

    for (HeldWrite& hold : holds)
        hold.release->store(true);
    ASSERT_TRUE(waitForBackgroundWork(QDeadlineTimer(60000)));
    // The held files were stopped: nothing of them stands, and every copy standing is recorded.
    EXPECT_EQ(recordedArchiveFiles(), archivedNames());
    EXPECT_TRUE(partialsBelow(archive).isEmpty()) << partialsBelow(archive).join(u' ').toStdString();
}

// One card's copy of a shot is verified while another card's copy of it is in flight under the
// plain name, and the engine of that copy goes with the window: the verified copy is named (under
// the plain name) and recorded off the window's thread, which reads no file of the archive.
TEST_F(Closing, AnEngineGoingAwayWhileAnotherCardsCopyOfItsShotIsVerifiedLeavesItToGoOnOffTheWindowsThread)
{
    const QString backing = dir.mkdir(QStringLiteral("closing-backing"));
    const QString mount = dir.mkdir(QStringLiteral("closing-fuse"));
    CallerRecordingFolder folder(backing, mount, dir.filePath(QStringLiteral("closing-calls.log")));
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();
    const Project target = database->save(Project::makeNew(QStringLiteral("Slots"), mount, QStringLiteral("{KIND}")));
    const QByteArray shot = randomBytes(512 * 1024, 9);
    for (const QString& slot : { QStringLiteral("slot1"), QStringLiteral("slot2") }) {
        QFile file(dir.write(slot + QStringLiteral("/DCIM/100CANON/IMG_0001.JPG"), shot));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC), QFileDevice::FileModificationTime));
    }
    CopyEngine& plain = makeEngine();
    CopyEngine& waiting = makeEngine();
    waiting.ledger = plain.ledger;
    HeldWrite hold;
    hold.holdWrite(plain, 1, std::chrono::milliseconds(30000));
    plain.startImport(*Device::mounted(dir.filePath(QStringLiteral("slot1"))), target, {});
    ASSERT_TRUE(waitUntil([&] { return hold.writing->load(); }));
    folder.clear();
    waiting.startImport(*Device::mounted(dir.filePath(QStringLiteral("slot2"))), target, {});
    engines.erase(engines.begin());
    ASSERT_TRUE(runToEnd(waiting));
    for (const CallerRecordingFolder::Call& call : folder.callsFrom(CallerRecordingFolder::mainThread()))
        ADD_FAILURE() << "window's thread: " << call.operation.toStdString() << ' ' << call.path.toStdString();
    hold.release->store(true);
    ASSERT_TRUE(waitForBackgroundWork(QDeadlineTimer(60000)));
    const QList<FileRecord> records = database->completedFileRecords(target.id);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].destinationPath, mount + QStringLiteral("/Photos/IMG_0001.JPG"));
    engines.clear();
    waitForBackgroundWork();
}

// A run whose engine went and whose write a disk holds past the closing's bound: the copies are
// left to the next import, but the project stays this process's until that write has ended, so
// that no other import of the project runs while a step of this one may still touch the archive.
TEST_F(Closing, ARunClosedPastItsBoundKeepsTheProjectUntilItsLastStepHasEnded)
{
    if (!OtherProcessLock::available())
        GTEST_SKIP() << "needs flock(1) to look at the lock from another process";
    CopyEngine& engine = makeEngine();
    HeldWrite hold;
    hold.holdWrite(engine, 1, std::chrono::milliseconds(60000));
    const auto answerAgain = qScopeGuard([&] { hold.release->store(true); });
    engine.startImport(*Device::mounted(makeCard(QStringLiteral("held"), 2, 300 * 1024)), project, {});
    ASSERT_TRUE(waitUntil([&] { return hold.writing->load(); }));
    const QString lockFile = ProjectLock::lockFilePath(database->path(), project.id);
    ASSERT_TRUE(OtherProcessLock::lockedForOthers(lockFile));

    engines.clear();
    waitUntil([] { return false; }, static_cast<int>(std::chrono::milliseconds(RunClosing::bound).count()) + 1500);
    EXPECT_TRUE(hold.isHeld());
    EXPECT_TRUE(OtherProcessLock::lockedForOthers(lockFile)) << "the project was let go while a write of its run was held";

    hold.release->store(true);
    EXPECT_TRUE(waitUntil([&] { return !OtherProcessLock::lockedForOthers(lockFile); }, 30000)) << "the project was never let go";
    EXPECT_TRUE(archivedNames().isEmpty()) << archivedNames().join(u' ').toStdString();
}
