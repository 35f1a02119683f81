// A card reader that stops answering in the middle of a file holds that card's copy of the shot;
// another card with the same shots, imported beside it, never pays for it: its lane ends on its
// own, every one of its files stands archived as a published file holding its bytes, and the
// shot's single copy keeps its plain name. A Stop or Pause of either card ends that card's import
// as cancelled and changes nothing for the other.

#include "EngineFixture.h"
#include "support/FuseFolder.h"

#include "services/copy/VerifiedCopy.h"
#include "utilities/FileHelpers.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <atomic>

namespace {

constexpr int kShots = 6;
// The held card stops answering in its copy of this shot.
constexpr int kHeldShot = 3;

QString shotName(int shot)
{
    return QStringLiteral("IMG_%1.JPG").arg(shot, 4, 10, QChar(u'0'));
}

QByteArray shotBytes(int shot)
{
    return randomBytes(64 * 1024, static_cast<quint32>(700 + shot));
}

// A read that no longer returns: the card's `held`-th write (from 1) holds after its first chunk
// until released, stopped or not, as a card behind a reader that hangs.
struct HeldRead {
    std::shared_ptr<std::atomic<bool>> holding = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);

    void hold(CopyEngine& engine, int held) const
    {
        auto writes = std::make_shared<std::atomic<int>>(0);
        engine.adjustWriteOptions = [writes, held, holding = holding, release = release](IntegrityVerifier::WriteOptions& options) {
            if (++*writes == held)
                holdAfterFirstChunk(options, holding, release);
        };
    }
};

enum class Order { same, crossing };
enum class Action { none, stopHeld, pauseHeld, stopGood, pauseGood };

struct HeldCase {
    Order order;
    Action action;
};

void PrintTo(const HeldCase& c, std::ostream* out)
{
    *out << (c.order == Order::same ? "SameOrder" : "CrossingOrder");
    switch (c.action) {
    case Action::none: break;
    case Action::stopHeld: *out << "StopOfTheHeldCard"; break;
    case Action::pauseHeld: *out << "PauseOfTheHeldCard"; break;
    case Action::stopGood: *out << "StopOfTheGoodCard"; break;
    case Action::pauseGood: *out << "PauseOfTheGoodCard"; break;
    }
}

// What the window's Stop and Pause buttons do to an engine.
void stopOrPause(CopyEngine& engine, bool pause)
{
    if (pause && engine.progress().isCascading)
        engine.setCascadePaused(true);
    engine.cancel();
}

class HeldCard : public EngineFixture, public ::testing::WithParamInterface<HeldCase> {
protected:
    // A card folder with every shot, each in a folder of its own: `crossing` puts them in the
    // reverse order of the scan.
    Device makeCard(const QString& name, bool crossing)
    {
        const QDateTime shotAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        for (int shot = 1; shot <= kShots; ++shot) {
            const int place = crossing ? kShots + 1 - shot : shot;
            QFile file(dir.write(QStringLiteral("%1/DCIM/%2CANON/%3").arg(name).arg(100 + place).arg(shotName(shot)), shotBytes(shot)));
            EXPECT_TRUE(file.open(QIODevice::ReadWrite));
            EXPECT_TRUE(file.setFileTime(shotAt.addSecs(shot), QFileDevice::FileModificationTime));
        }
        return *Device::mounted(dir.filePath(name));
    }

    static QStringList plainNames()
    {
        QStringList plain;
        for (int shot = 1; shot <= kShots; ++shot)
            plain << QStringLiteral("Photos/") + shotName(shot);
        return plain;
    }

    // Each shot archived as one published file with its bytes, at its plain name.
    void expectEachShotOnceAtItsPlainName()
    {
        for (int shot = 1; shot <= kShots; ++shot)
            EXPECT_EQ(readAll(archive + QStringLiteral("/Photos/") + shotName(shot)), shotBytes(shot)) << shot;
        QStringList named = archiveFiles();
        named.removeIf([](const QString& name) { return name.endsWith(VerifiedCopy::partialSuffix); });
        EXPECT_EQ(named, plainNames());
    }
};

} // namespace

TEST_P(HeldCard, TheGoodCardEndsOnItsOwnWithEachShotPublishedAtItsPlainName)
{
    const HeldCase c = GetParam();
    const Device heldCard = makeCard(QStringLiteral("held"), false);
    const Device goodCard = makeCard(QStringLiteral("good"), c.order == Order::crossing);
    CopyEngine& held = makeEngine();
    CopyEngine& good = makeEngine();
    good.ledger = held.ledger;
    held.arm(project);
    good.arm(project);
    HeldRead read;
    read.hold(held, kHeldShot);
    const auto answerAgain = qScopeGuard([&] { read.release->store(true); });
    const bool stopsGood = c.action == Action::stopGood || c.action == Action::pauseGood;
    if (c.action == Action::stopGood) {
        // Stopped while its second file is written.
        atWrite(good, 2, [](CopyEngine& engine) { stopOrPause(engine, false); });
    }
    if (c.action == Action::pauseGood) {
        // Paused once its last file is written, while that file is verified: the last step of
        // the run may end before the pause is seen there.
        const QString last = shotName(c.order == Order::same ? kShots : kHeldShot);
        QObject::connect(&good, &CopyEngine::progressChanged, &good, [&good, last] {
            const ImportPhase& phase = good.progress().phase;
            if (phase.kind == ImportPhase::Kind::verifying && phase.text == last)
                stopOrPause(good, true);
        });
    }

    held.startImport(heldCard, project, {});
    ASSERT_TRUE(waitUntil([&] { return read.holding->load(); })) << "the held card's copy never began";
    if (c.action == Action::stopHeld || c.action == Action::pauseHeld)
        stopOrPause(held, c.action == Action::pauseHeld);
    good.startImport(goodCard, project, {});
    ASSERT_TRUE(runToEnd(good)) << "the good card waited for the held card";
    ASSERT_FALSE(read.release->load());

    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].progress.deviceName, goodCard.volumeName);
    if (stopsGood) {
        // Cancelled: listening at once, no result banner and no ejection, the card to resume.
        EXPECT_EQ(finished[0].outcome, ImportOutcome::cancelled);
        EXPECT_EQ(good.progress().phase.kind, ImportPhase::Kind::listening) << good.progress().phase.text.toStdString();
        EXPECT_FALSE(good.progress().ejection.has_value());
        ASSERT_TRUE(good.pausedDevice().has_value());
        EXPECT_EQ(good.pausedDevice()->id, goodCard.id);
    } else {
        EXPECT_EQ(finished[0].outcome, ImportOutcome::completed);
        EXPECT_EQ(good.progress().phase.kind, ImportPhase::Kind::completed) << good.progress().phase.text.toStdString();
        EXPECT_EQ(good.progress().copiedFiles + good.progress().skippedFiles, kShots);
        EXPECT_EQ(good.progress().failedFiles, 0);
        // Each of the good card's files stands in the archive, published with its bytes, while
        // the held card's copy of the shot is still in flight: the shot's one copy has its plain
        // name, and the good card's copies are recorded.
        expectEachShotOnceAtItsPlainName();
        EXPECT_TRUE(recordedArchiveFiles().contains(QStringLiteral("Photos/") + shotName(kHeldShot)));
    }
    // Every record of the good card's is a published file with its bytes, under a plain name.
    for (const FileRecord& record : database->completedFileRecords(project.id)) {
        ASSERT_TRUE(record.destinationPath.has_value());
        EXPECT_EQ(readAll(*record.destinationPath), readAll(record.sourcePath)) << record.destinationPath->toStdString();
        EXPECT_EQ(lastPathComponent(*record.destinationPath), record.fileName);
    }

    read.release->store(true);
    ASSERT_TRUE(runToEnd(held));
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished[1].outcome, c.action == Action::stopHeld || c.action == Action::pauseHeld ? ImportOutcome::cancelled
                                                                                                   : ImportOutcome::completed);
    if (!stopsGood && c.action == Action::none) {
        EXPECT_EQ(held.progress().copiedFiles + held.progress().skippedFiles, kShots);
        EXPECT_EQ(held.progress().failedFiles, 0);
    }
    // Whatever stopped, no shot has two copies, and nothing is left half done.
    QStringList names = archiveFiles();
    EXPECT_EQ(names.filter(QStringLiteral("-")).size(), 0) << names.join(u' ').toStdString();
    EXPECT_EQ(recordedArchiveFiles(), names);
    EXPECT_TRUE(partialsBelow(archive).isEmpty()) << partialsBelow(archive).join(u' ').toStdString();
    EXPECT_TRUE(held.ledger->isSettled());
    if (c.action == Action::none) {
        expectEachShotOnceAtItsPlainName();
        EXPECT_EQ(recordedArchiveFiles(), plainNames());
    }
}

INSTANTIATE_TEST_SUITE_P(
    OrdersAndStops, HeldCard,
    ::testing::Values(HeldCase { Order::same, Action::none }, HeldCase { Order::crossing, Action::none },
                      HeldCase { Order::same, Action::stopHeld }, HeldCase { Order::crossing, Action::pauseHeld },
                      HeldCase { Order::crossing, Action::stopGood }, HeldCase { Order::same, Action::pauseGood }),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return ::testing::PrintToString(info.param); });

// A card of many files whose first shot's other copy is held on another card: none of its files
// waits for that copy, so the card's lane writes, verifies, names and records every file, however
// many come after it, while the other card still holds.
TEST_F(EngineFixture, ALongCardEndsWhileAnotherCardHoldsItsFirstShot)
{
    constexpr int kFiles = 40;
    const QDateTime shotAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (int i = 1; i <= kFiles; ++i) {
        const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QChar(u'0'));
        const QByteArray bytes = randomBytes(4096, static_cast<quint32>(900 + i));
        QStringList folders { QStringLiteral("card2") };
        if (i == 1)
            folders << QStringLiteral("card");
        for (const QString& folder : folders) {
            QFile file(dir.write(folder + QStringLiteral("/DCIM/100CANON/") + name, bytes));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(shotAt.addSecs(i), QFileDevice::FileModificationTime));
        }
    }
    CopyEngine& held = makeEngine();
    CopyEngine& lane = makeEngine();
    lane.ledger = held.ledger;
    HeldRead read;
    read.hold(held, 1);
    const auto answerAgain = qScopeGuard([&] { read.release->store(true); });
    held.startImport(cardDevice(), project, {});
    ASSERT_TRUE(waitUntil([&] { return read.holding->load(); }));
    lane.startImport(*Device::mounted(dir.filePath(QStringLiteral("card2"))), project, {});
    ASSERT_TRUE(runToEnd(lane)) << "the lane stopped behind the held copy";
    EXPECT_EQ(lane.progress().copiedFiles, kFiles);
    EXPECT_EQ(database->completedFileRecords(project.id).size(), kFiles);

    read.release->store(true);
    ASSERT_TRUE(runToEnd(held));
    EXPECT_EQ(held.progress().skippedFiles, 1);
    EXPECT_EQ(archiveFiles().size(), kFiles);
    EXPECT_EQ(recordedArchiveFiles(), archiveFiles());
}

// The same with a real card reader that stops answering: the held card is a folder on a FUSE
// disk that holds every call from its third file on, so that card's read waits in the kernel.
// The other card's lane still ends on its own with every shot at its plain name; a Stop of the
// held card shows it listening at once, and its import ends cancelled once the disk answers.
TEST_F(EngineFixture, ACardOnADiskThatStopsAnsweringHoldsNoOtherCard)
{
    const QString backing = dir.mkdir("held-backing");
    const QString mount = dir.mkdir("held");
    const HeldFolder reader(backing, mount, dir.filePath("held-release"), true);
    if (!reader.whyUnavailable().isEmpty())
        GTEST_SKIP() << reader.whyUnavailable().toStdString();
    const QDateTime shotAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (const QString& card : { QStringLiteral("held-backing"), QStringLiteral("good") }) {
        for (int shot = 1; shot <= kShots; ++shot) {
            QFile file(dir.write(QStringLiteral("%1/DCIM/100CANON/%2").arg(card, shotName(shot)), shotBytes(shot)));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(shotAt.addSecs(shot), QFileDevice::FileModificationTime));
        }
    }
    CopyEngine& held = makeEngine();
    CopyEngine& good = makeEngine();
    good.ledger = held.ledger;
    held.arm(project);
    good.arm(project);
    // The disk stops answering as the held card's third file is about to be read.
    auto writes = std::make_shared<std::atomic<int>>(0);
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    held.adjustWriteOptions = [writes, stopped, &reader](IntegrityVerifier::WriteOptions&) {
        if (++*writes == kHeldShot)
            stopped->store(reader.stopAnswering());
    };
    held.startImport(*Device::mounted(mount), project, {});
    ASSERT_TRUE(waitUntil([&] { return stopped->load(); }, 60000)) << "the held card's third file was never reached";

    good.startImport(*Device::mounted(dir.filePath(QStringLiteral("good"))), project, {});
    ASSERT_TRUE(runToEnd(good)) << "the good card waited for the held card's disk";
    EXPECT_EQ(good.progress().phase.kind, ImportPhase::Kind::completed) << good.progress().phase.text.toStdString();
    EXPECT_EQ(good.progress().copiedFiles + good.progress().skippedFiles, kShots);
    for (int shot = 1; shot <= kShots; ++shot)
        EXPECT_EQ(readAll(archive + QStringLiteral("/Photos/") + shotName(shot)), shotBytes(shot)) << shot;

    stopOrPause(held, false);
    EXPECT_EQ(held.progress().phase.kind, ImportPhase::Kind::listening) << held.progress().phase.text.toStdString();
    reader.answer();
    ASSERT_TRUE(runToEnd(held));
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished[1].outcome, ImportOutcome::cancelled);
    EXPECT_EQ(recordedArchiveFiles(), archiveFiles());
    EXPECT_TRUE(partialsBelow(archive).isEmpty()) << partialsBelow(archive).join(u' ').toStdString();
    EXPECT_TRUE(held.ledger->isSettled());
}
