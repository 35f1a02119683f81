// The rules of shots' copies across the engines of a window, without an engine: each case is an
// order of events of two or three cards' copies of one, two or three shots and what becomes of each
// copy. Files are real, so that "holds the same bytes" is what the disk says; the book asks no
// disk, so the test looks, as an engine does on a line in the shot's turn, and decides as it does:
// again when the shot's archived copies changed since its look. Whatever the order, no copy waits
// for another, nothing published is removed, every copy left in the archive was published once,
// no two hold one shot's bytes, and a copy is discarded only while it is still its partial file
// and only where a published copy holds its bytes.

#include "support/TempDir.h"
#include "support/TestWait.h"

#include "services/copy/VerifiedCopy.h"
#include "services/engine/ArchiveProbe.h"
#include "services/engine/ShotLedger.h"
#include "services/planning/ImportPlanner.h"
#include "utilities/FileHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <array>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <thread>

namespace {

struct Case {
    const char* name;
    // "begin X [shot]" (shots 1, 2, 3, and n1: a namesake of shot 1 of another key), "verify X
    // <bytes>", "fail X", "ends" (an import ends, as a closing past its bound ends it),
    // "replace <name> <bytes>" (another writer), "stand <name> <bytes> [shot]" (a run finds a copy
    // of the shot standing there); "look X <bytes>" then "decide X": a verified copy whose look at
    // the disk is made before other events and whose decision comes after them.
    QStringList events;
    // What the engines do, in order.
    QStringList outcomes;
    // The archive's files at the end.
    QStringList files;
};

// A shot of the cases: its file name and its key.
struct Shot {
    QString fileName;
    QString key;
};

Shot shotNamed(const QString& name)
{
    if (name == u"n1")
        return { QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0001.JPG|1|other") };
    const QString fileName = QStringLiteral("IMG_000%1.JPG").arg(name);
    return { fileName, fileName + QStringLiteral("|1|model") };
}

class Window {
public:
    explicit Window(const TempDir& dir) : dir_(dir)
    {
        ledger_.importStarted();
        ledger_.importStarted();
    }

    void run(const QString& event)
    {
        const QStringList words = event.split(u' ');
        const QString lane = words.value(1);
        if (words[0] == u"begin") {
            const Shot shot = shotNamed(words.value(2, QStringLiteral("1")));
            const QString wanted = dir_.filePath("archive/" + shot.fileName);
            shots_[lane] = ShotLedger::shotKey(QStringLiteral("project"), shot.key);
            wanted_[lane] = wanted;
            reserved_[lane] = ledger_.beginCopy(wanted, shots_[lane], ImportPlanner::takenNames(wanted, ledger_.reservedNames()));
        } else if (words[0] == u"verify") {
            written(lane, words[2]);
            const ShotLedger::Turn turn = ledger_.turnOf(shots_.value(lane));
            place(lane, look(lane));
        } else if (words[0] == u"look") {
            written(lane, words[2]);
            looks_[lane] = look(lane);
        } else if (words[0] == u"decide") {
            const ShotLedger::Turn turn = ledger_.turnOf(shots_.value(lane));
            place(lane, looks_.take(lane));
        } else if (words[0] == u"fail") {
            QFile::remove(partialOf(lane));
            ledger_.ended(reserved_.value(lane));
            log_ << lane + " failed";
        } else if (words[0] == u"ends") {
            ledger_.importEnded();
        } else if (words[0] == u"replace") {
            // Another writer puts other bytes under the name.
            const QString path = dir_.filePath("archive/" + words[1]);
            QFile::remove(path);
            write(path, words[2]);
        } else if (words[0] == u"stand") {
            const QString path = dir_.filePath("archive/" + words[1]);
            write(path, words[2]);
            ledger_.foundStanding(ShotLedger::shotKey(QStringLiteral("project"), shotNamed(words.value(3, QStringLiteral("1"))).key), path,
                                  words[2]);
        }
    }

    const ShotLedger& ledger() const { return ledger_; }
    const QStringList& log() const { return log_; }
    // Names the window published, by shot and bytes.
    const QHash<QString, QString>& published() const { return published_; }

private:
    struct Look {
        ShotLedger::Looks looks;
        std::optional<QString> sameBytesAt;
    };

    QString partialOf(const QString& lane) const { return VerifiedCopy::partialPath(reserved_.value(lane)); }

    void written(const QString& lane, const QString& bytes)
    {
        write(partialOf(lane), bytes);
        bytes_[lane] = bytes;
    }

    Look look(const QString& lane) const
    {
        Look look { ledger_.looksFor(shots_.value(lane), bytes_.value(lane)), std::nullopt };
        for (const ShotLedger::Archived& other : look.looks.sameChecksum) {
            if (ArchiveProbe::sameBytes(partialOf(lane), other.path, bytes_.value(lane).size(), nullptr) == ArchiveProbe::Holds::same) {
                look.sameBytesAt = other.path;
                break;
            }
        }
        return look;
    }

    void place(const QString& lane, Look seen)
    {
        for (;;) {
            const std::optional<ShotLedger::Decision> decision = ledger_.decide(reserved_.value(lane), seen.looks.seen, seen.sameBytesAt);
            if (!decision) {
                // Another copy of the shot was archived since the look: the engine looks again.
                seen = look(lane);
                continue;
            }
            if (decision->verdict == ShotLedger::Verdict::discard) {
                ASSERT_TRUE(QFile::remove(partialOf(lane)));
                ledger_.ended(reserved_.value(lane));
                log_ << lane + " discard, held at " + QFileInfo(decision->path).fileName();
                return;
            }
            name(lane, decision->path);
            return;
        }
    }

    // Gives the partial the name decided, never over a file: a name taken passes to the next.
    void name(const QString& lane, const QString& decided)
    {
        const QString family = wanted_.value(lane);
        QString landed = decided;
        const std::optional<std::pair<QString, quint64>> parts = counterNameParts(lastPathComponent(decided));
        quint64 counter = parts && counterName(family, parts->second) == decided ? parts->second : 0;
        while (QFileInfo::exists(landed))
            landed = counterName(family, ++counter);
        ASSERT_TRUE(QFile::rename(partialOf(lane), landed));
        ledger_.published(reserved_.value(lane), landed, bytes_.value(lane));
        const QString copy = shots_.value(lane) + u' ' + bytes_.value(lane);
        // A second copy of the shot's bytes only where the first no longer holds them.
        if (published_.contains(copy)) {
            QFile first(dir_.filePath("archive/" + published_.value(copy)));
            EXPECT_FALSE(first.open(QIODevice::ReadOnly) && first.readAll() == bytes_.value(lane).toUtf8())
                << "a second copy of one shot's bytes: " << landed.toStdString();
        }
        published_.insert(copy, QFileInfo(landed).fileName());
        log_ << lane + " publish " + QFileInfo(landed).fileName();
    }

    static void write(const QString& path, const QString& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    const TempDir& dir_;
    ShotLedger ledger_;
    QHash<QString, QString> shots_;
    QHash<QString, QString> wanted_;
    QHash<QString, QString> reserved_;
    QHash<QString, QString> bytes_;
    QHash<QString, Look> looks_;
    QStringList log_;
    QHash<QString, QString> published_;
};

void runCases(const QList<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.mkdir("archive");
        Window window(dir);
        for (const QString& event : c.events) {
            window.run(event);
            EXPECT_TRUE(window.ledger().invariantsHold()) << "after " << event.toStdString();
        }
        EXPECT_EQ(window.log().join(u'/').toStdString(), c.outcomes.join(u'/').toStdString());
        const QStringList files = QDir(dir.filePath("archive")).entryList(QDir::Files, QDir::Name);
        EXPECT_EQ(files.join(u' ').toStdString(), c.files.join(u' ').toStdString());
        // Every name published stands; nothing else was made but what another writer put there.
        for (const QString& name : window.published())
            EXPECT_TRUE(files.contains(name)) << "a published copy was removed: " << name.toStdString();
        EXPECT_TRUE(window.ledger().isSettled());
        EXPECT_TRUE(window.ledger().reservedNames().isEmpty());
    }
}

} // namespace

TEST(ShotLedger, EveryOrderOfTwoCardsCopiesOfOneShotPublishesEachDistinctShotOnceAndRemovesNothingPublished)
{
    runCases({
        { "one card", { "begin A", "verify A x" }, { "A publish IMG_0001.JPG" }, { "IMG_0001.JPG" } },
        { "the counter copy is verified first, same bytes", { "begin A", "begin B", "verify B x", "verify A x" },
          { "B publish IMG_0001.JPG", "A discard, held at IMG_0001.JPG" }, { "IMG_0001.JPG" } },
        { "the counter copy is verified first, other bytes", { "begin A", "begin B", "verify B y", "verify A x" },
          { "B publish IMG_0001.JPG", "A publish IMG_0001-1.JPG" }, { "IMG_0001-1.JPG", "IMG_0001.JPG" } },
        { "the plain copy's card stops answering and its copy fails", { "begin A", "begin B", "verify B x", "fail A" },
          { "B publish IMG_0001.JPG", "A failed" }, { "IMG_0001.JPG" } },
        { "the plain copy fails first", { "begin A", "begin B", "fail A", "verify B x" }, { "A failed", "B publish IMG_0001.JPG" },
          { "IMG_0001.JPG" } },
        { "the plain copy is verified first, same bytes", { "begin A", "begin B", "verify A x", "verify B x" },
          { "A publish IMG_0001.JPG", "B discard, held at IMG_0001.JPG" }, { "IMG_0001.JPG" } },
        { "the plain copy is verified first and then replaced", { "begin A", "begin B", "verify A x", "replace IMG_0001.JPG z", "verify B x" },
          { "A publish IMG_0001.JPG", "B publish IMG_0001-1.JPG" }, { "IMG_0001-1.JPG", "IMG_0001.JPG" } },
        { "the plain copy is verified first, other bytes", { "begin A", "begin B", "verify A x", "verify B y" },
          { "A publish IMG_0001.JPG", "B publish IMG_0001-1.JPG" }, { "IMG_0001-1.JPG", "IMG_0001.JPG" } },
        { "both fail", { "begin A", "begin B", "fail B", "fail A" }, { "B failed", "A failed" }, {} },
        { "a copy looks before a copy of its shot is found standing, and decides after",
          { "begin A", "look A x", "stand IMG_0001-7.JPG x", "decide A" }, { "A discard, held at IMG_0001-7.JPG" },
          { "IMG_0001-7.JPG" } },
        { "a copy looks before a copy of another shot is found standing, and decides after",
          { "begin A", "look A x", "stand IMG_0002.JPG x 2", "decide A" }, { "A publish IMG_0001.JPG" },
          { "IMG_0001.JPG", "IMG_0002.JPG" } },
        { "every import ends while the plain copy is in flight, then it is verified",
          { "begin A", "begin B", "verify B x", "ends", "ends", "verify A x" },
          { "B publish IMG_0001.JPG", "A discard, held at IMG_0001.JPG" }, { "IMG_0001.JPG" } },
    });
}

TEST(ShotLedger, EveryOrderOfThreeCardsCopiesOfOneShotPublishesEachDistinctShotOnceAndRemovesNothingPublished)
{
    runCases({
        { "the last counter copy is verified first, same bytes",
          { "begin A", "begin B", "begin C", "verify C x", "verify B x", "verify A x" },
          { "C publish IMG_0001.JPG", "B discard, held at IMG_0001.JPG", "A discard, held at IMG_0001.JPG" }, { "IMG_0001.JPG" } },
        { "three copies of other bytes, the counter ones first",
          { "begin A", "begin B", "begin C", "verify B y", "verify C z", "verify A x" },
          { "B publish IMG_0001.JPG", "C publish IMG_0001-1.JPG", "A publish IMG_0001-2.JPG" },
          { "IMG_0001-1.JPG", "IMG_0001-2.JPG", "IMG_0001.JPG" } },
        { "two counter copies of the same bytes, the plain one fails",
          { "begin A", "begin B", "begin C", "verify B x", "verify C x", "fail A" },
          { "B publish IMG_0001.JPG", "C discard, held at IMG_0001.JPG", "A failed" }, { "IMG_0001.JPG" } },
        { "the plain copy first, then two counter copies of the same bytes",
          { "begin A", "begin B", "begin C", "verify A x", "verify C x", "verify B x" },
          { "A publish IMG_0001.JPG", "C discard, held at IMG_0001.JPG", "B discard, held at IMG_0001.JPG" }, { "IMG_0001.JPG" } },
        { "a copy whose name went to another is named again, past a name another writer took",
          { "begin A", "begin B", "begin C", "verify C x", "fail B", "replace IMG_0001-1.JPG w", "verify A y" },
          { "C publish IMG_0001.JPG", "B failed", "A publish IMG_0001-2.JPG" }, { "IMG_0001-1.JPG", "IMG_0001-2.JPG", "IMG_0001.JPG" } },
        { "every copy fails", { "begin A", "begin B", "begin C", "fail C", "fail B", "fail A" }, { "C failed", "B failed", "A failed" }, {} },
    });
}

// Shots of one camera's two slots cross: each card copies them in its own order, and a namesake
// of another key shares their names. A shot's name goes only to a copy of that shot, and a copy
// is compared only with copies of its own shot.
TEST(ShotLedger, CopiesOfTwoAndThreeShotsInCrossingOrdersPublishEachShotOnceUnderItsOwnName)
{
    runCases({
        { "two shots in crossing orders, one card's copy of the first fails",
          { "begin A1 1", "begin B2 2", "begin A2 2", "begin B1 1", "verify B2 p", "verify B1 q", "fail A1", "verify A2 p" },
          { "B2 publish IMG_0002.JPG", "B1 publish IMG_0001.JPG", "A1 failed", "A2 discard, held at IMG_0002.JPG" },
          { "IMG_0001.JPG", "IMG_0002.JPG" } },
        { "two shots, both cards' copies of both verified in crossing orders",
          { "begin A1 1", "begin B2 2", "begin A2 2", "begin B1 1", "verify A2 p", "verify B1 q", "verify A1 q", "verify B2 p" },
          { "A2 publish IMG_0002.JPG", "B1 publish IMG_0001.JPG", "A1 discard, held at IMG_0001.JPG", "B2 discard, held at IMG_0002.JPG" },
          { "IMG_0001.JPG", "IMG_0002.JPG" } },
        { "a namesake of another key is never handed a shot's name nor compared with its copies",
          { "begin A 1", "begin N n1", "begin B 1", "verify N x", "verify B x", "verify A x" },
          { "N publish IMG_0001-1.JPG", "B publish IMG_0001.JPG", "A discard, held at IMG_0001.JPG" }, { "IMG_0001-1.JPG", "IMG_0001.JPG" } },
        { "three shots on three cards, one card stops answering",
          { "begin A1 1", "begin A2 2", "begin B3 3", "begin B1 1", "begin C2 2", "begin C3 3", "verify B3 t", "verify B1 r", "verify C2 s",
            "verify C3 t", "fail A2", "fail A1" },
          { "B3 publish IMG_0003.JPG", "B1 publish IMG_0001.JPG", "C2 publish IMG_0002.JPG", "C3 discard, held at IMG_0003.JPG", "A2 failed",
            "A1 failed" },
          { "IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG" } },
    });
}

TEST(ShotLedger, ShotsArchivedDuringTheImportsAreForgottenWhenTheLastEndsAndNoCopyIsInFlight)
{
    TempDir dir;
    const QString path = dir.write("archive/IMG_0001.JPG", "x");
    ShotLedger ledger;
    ledger.importStarted();
    ledger.importStarted();
    const QString final = ledger.beginCopy(path, "p|k", ImportPlanner::takenNames(path, ledger.reservedNames()));
    EXPECT_NE(final, path) << "a name standing on the disk is never claimed";
    const QString late = ledger.beginCopy(path, "p|k", ImportPlanner::takenNames(path, ledger.reservedNames()));
    const ShotLedger::Looks looks = ledger.looksFor("p|k", "x");
    const std::optional<ShotLedger::Decision> decision = ledger.decide(final, looks.seen, std::nullopt);
    ASSERT_TRUE(decision);
    ASSERT_EQ(decision->verdict, ShotLedger::Verdict::publish);
    ledger.published(final, final, "x");
    ledger.importEnded();
    EXPECT_EQ(ledger.archived("p|k").size(), 1);
    ledger.importEnded();
    EXPECT_EQ(ledger.archived("p|k").size(), 1) << "a copy still in flight is compared with the shot's copies";
    ledger.ended(late);
    EXPECT_TRUE(ledger.archived("p|k").isEmpty());
}

// A copy that chose its name from a look made before another card's copy of the shot was
// published there is compared with that copy before it gets a name, and goes as a partial file
// when that holds its bytes.
TEST(ShotLedger, ACopyThatReservedANamePublishedSinceIsComparedWithTheCopyThere)
{
    ShotLedger ledger;
    ledger.importStarted();
    const QString plain = QStringLiteral("/archive/IMG_0001.JPG");
    ASSERT_EQ(ledger.beginCopy(plain, "p|k", {}), plain);
    const std::optional<ShotLedger::Decision> first = ledger.decide(plain, ledger.looksFor("p|k", "c").seen, std::nullopt);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->verdict, ShotLedger::Verdict::publish);
    EXPECT_EQ(first->path, plain);
    ledger.published(plain, plain, "c");

    // The other card's look saw no file at the name: it claims it.
    ASSERT_EQ(ledger.beginCopy(plain, "p|k", {}), plain);
    const ShotLedger::Looks looks = ledger.looksFor("p|k", QStringLiteral("c"));
    ASSERT_EQ(looks.sameChecksum.size(), 1);
    EXPECT_EQ(looks.sameChecksum[0].path, plain);
    const std::optional<ShotLedger::Decision> decision = ledger.decide(plain, looks.seen, plain);
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->verdict, ShotLedger::Verdict::discard);
    EXPECT_EQ(decision->path, plain);
    ledger.ended(plain);
    EXPECT_TRUE(ledger.isSettled());
}

// Two cards' copies of one shot with the same bytes, verified at the same moment on lines of
// their own: each is compared and named in the shot's turn, so exactly one is published, under
// the plain name, and the other goes as its partial file.
TEST(ShotLedger, CopiesOfAShotVerifiedAtOnceArePublishedOnce)
{
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        dir.mkdir("archive");
        ShotLedger ledger;
        ledger.importStarted();
        const QString wanted = dir.filePath("archive/IMG_0001.JPG");
        std::array<QString, 3> reserved;
        for (QString& name : reserved) {
            name = ledger.beginCopy(wanted, "p|k", ImportPlanner::takenNames(wanted, ledger.reservedNames()));
            dir.write(QDir(dir.path()).relativeFilePath(VerifiedCopy::partialPath(name)), "same bytes");
        }
        std::atomic<int> published = 0;
        std::atomic<int> discarded = 0;
        const auto place = [&](const QString& name) {
            const ShotLedger::Turn turn = ledger.turnOf("p|k");
            for (;;) {
                const ShotLedger::Looks looks = ledger.looksFor("p|k", "digest");
                std::optional<QString> held;
                for (const ShotLedger::Archived& other : looks.sameChecksum) {
                    if (ArchiveProbe::sameBytes(VerifiedCopy::partialPath(name), other.path, 10, nullptr) == ArchiveProbe::Holds::same)
                        held = other.path;
                }
                const std::optional<ShotLedger::Decision> decision = ledger.decide(name, looks.seen, held);
                if (!decision)
                    continue;
                if (decision->verdict == ShotLedger::Verdict::discard) {
                    QFile::remove(VerifiedCopy::partialPath(name));
                    ledger.ended(name);
                    ++discarded;
                } else {
                    // No-replace: a name taken is never written over.
                    if (::renameat2(AT_FDCWD, VerifiedCopy::partialPath(name).toUtf8().constData(), AT_FDCWD,
                                    decision->path.toUtf8().constData(), RENAME_NOREPLACE) == 0) {
                        ledger.published(name, decision->path, "digest");
                        ++published;
                    } else {
                        ledger.ended(name);
                    }
                }
                return;
            }
        };
        std::thread second([&] { place(reserved[2]); });
        std::thread third([&] { place(reserved[1]); });
        place(reserved[0]);
        second.join();
        third.join();
        EXPECT_EQ(published.load(), 1);
        EXPECT_EQ(discarded.load(), 2);
        EXPECT_EQ(QDir(dir.filePath("archive")).entryList(QDir::Files), QStringList { "IMG_0001.JPG" });
        EXPECT_TRUE(ledger.isSettled());
    }
}

// One copy to a backup path at a time, whichever engine asks: a later claim waits for the one
// that holds it, and then learns where that one's copy stands (its engine's listing of the folder
// may be older than that copy); a stop ends a wait without a claim, and a claim goes with its
// holder, stopped or not.
TEST(ShotLedger, ACopyToABackupPathWaitsForTheOneInFlightAndIsToldWhereItStands)
{
    ShotLedger ledger;
    const QString target = QStringLiteral("/backup/Photos/IMG_0001.JPG");
    std::optional<ShotLedger::BackupClaim> first = ledger.claimBackup(target, {});
    ASSERT_TRUE(first);
    EXPECT_TRUE(ledger.claimBackup(QStringLiteral("/backup/Photos/IMG_0002.JPG"), {})) << "another path is free";

    std::stop_source stop;
    std::optional<bool> stoppedGotIt;
    std::thread stopped([&] { stoppedGotIt = ledger.claimBackup(target, stop.get_token()).has_value(); });
    ASSERT_TRUE(waitUntil([&] { return ledger.isBackupAwaited(target); }, 10000));
    stop.request_stop();
    stopped.join();
    EXPECT_EQ(stoppedGotIt, false);
    EXPECT_FALSE(ledger.isBackupAwaited(target));

    std::optional<QStringList> toldBefore;
    std::thread waiting([&] {
        const std::optional<ShotLedger::BackupClaim> claim = ledger.claimBackup(target, {});
        if (claim)
            toldBefore = claim->landedBefore();
    });
    ASSERT_TRUE(waitUntil([&] { return ledger.isBackupAwaited(target); }, 10000));
    first->standsAt(target);
    first.reset();
    waiting.join();
    EXPECT_EQ(toldBefore, QStringList { target });
    // Every claim is gone: the next one neither waits nor is told of copies before it.
    const std::optional<ShotLedger::BackupClaim> next = ledger.claimBackup(target, {});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->landedBefore(), QStringList {});
}
