// The rules of one shot's copies across the engines of a window, without an engine: each case is
// an order of events of two or three cards' copies of the same shot and what becomes of each copy.
// Files are real, so that "still stands as verified" is what the disk says; the book asks no
// disk, so the test looks, as an engine does on a worker, and settles as it does: again when the
// book changed since its look. Whatever the order, every copy left in the archive is recorded,
// once, and every removed copy is not.

#include "support/TempDir.h"

#include "services/engine/ArchiveProbe.h"
#include "services/engine/EngineSupport.h"
#include "services/engine/FilePipeline.h"
#include "services/engine/ShotLedger.h"
#include "services/planning/ImportPlanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    // "begin X", "verify X <bytes>", "fail X", "abandon X", "replace X <bytes>", "goes X";
    // "look X <bytes>" then "settle X": a verification whose look at the disk is made before
    // other events and whose settling comes after them.
    QStringList events;
    // What the engines do, in order.
    QStringList outcomes;
    // The archive's files at the end.
    QStringList files;
};

class Window {
public:
    explicit Window(const TempDir& dir) : dir_(dir) { }

    void run(const QString& event)
    {
        const QStringList words = event.split(u' ');
        const QString& lane = words[1];
        const QString wanted = dir_.filePath("archive/IMG_0001.JPG");
        if (words[0] == u"begin") {
            finals_[lane] = ledger_.beginCopy(owner(lane), wanted, shot(), ImportPlanner::takenNames(wanted, ledger_.namesInUse()));
        } else if (words[0] == u"verify" || words[0] == u"fail") {
            if (words[0] == u"verify")
                write(finals_.value(lane), words[2]);
            look(lane, words[0] == u"verify" ? std::optional<QString>(words[2]) : std::nullopt);
            settle(lane);
        } else if (words[0] == u"look") {
            write(finals_.value(lane), words[2]);
            look(lane, words[2]);
        } else if (words[0] == u"settle") {
            settle(lane);
        } else if (words[0] == u"abandon") {
            release(ledger_.abandoned(finals_.value(lane)));
        } else if (words[0] == u"replace") {
            // Another writer puts other bytes under the name: a new file, not the window's.
            QFile::remove(finals_.value(lane));
            write(finals_.value(lane), words[2]);
            foreign_.insert(QFileInfo(finals_.value(lane)).fileName());
        } else if (words[0] == u"goes") {
            release(ledger_.abandonedBy(owner(lane)));
        }
    }

    const ShotLedger& ledger() const { return ledger_; }
    const QStringList& log() const { return log_; }
    // Recorded path -> key.
    const QHash<QString, QString>& records() const { return records_; }
    // Names another writer took over.
    const QSet<QString>& foreign() const { return foreign_; }

private:
    struct Look {
        std::optional<FileRecord> verified;
        quint64 generation = 0;
        ShotLedger::Seen seen;
    };

    void look(const QString& lane, const std::optional<QString>& bytes)
    {
        const QString final = finals_.value(lane);
        Look look;
        if (bytes)
            look.verified = record(lane, final, *bytes);
        const ShotLedger::Looks looks = ledger_.looksFor(final, final, shot(), bytes);
        look.generation = looks.generation;
        look.seen.standing = FilePipeline::standingOf(looks.waiting, nullptr);
        if (bytes) {
            for (const ShotLedger::Archived& other : looks.sameChecksum) {
                if (ArchiveProbe::sameBytes(final, other.path, bytes->size(), nullptr) == ArchiveProbe::Holds::same) {
                    look.seen.sameBytesAt = other.path;
                    break;
                }
            }
        }
        look.seen.own = EngineSupport::fileIdentityAt(final, nullptr);
        looks_[lane] = look;
    }

    void settle(const QString& lane)
    {
        const QString final = finals_.value(lane);
        const QString wanted = dir_.filePath("archive/IMG_0001.JPG");
        std::optional<ShotLedger::Settled> outcome;
        for (;;) {
            const Look seenBefore = looks_.value(lane);
            outcome = ledger_.settleIfUnchanged(seenBefore.generation, final, shot(), seenBefore.verified, final, wanted, seenBefore.seen);
            if (outcome)
                break;
            // The book changed since the look: the engine looks again.
            look(lane, seenBefore.verified ? seenBefore.verified->checksum : std::nullopt);
        }
        looks_.remove(lane);
        const ShotLedger::Settled settled = *outcome;
        for (const ShotLedger::Parked& parked : settled.toRecord)
            recordCopy(parked.record.id, *parked.record.destinationPath);
        switch (settled.verdict) {
        case ShotLedger::Verdict::failed: log_ << lane + " failed"; break;
        case ShotLedger::Verdict::park: log_ << lane + " park"; break;
        case ShotLedger::Verdict::removeOwn:
            EXPECT_TRUE(ledger_.namesInUse().contains(final)) << "taken before it went";
            QFile::remove(final);
            ledger_.removed(final);
            log_ << lane + " removed";
            break;
        case ShotLedger::Verdict::removeParked:
        case ShotLedger::Verdict::keep: {
            QStringList removed;
            for (const ShotLedger::Parked& parked : settled.toRemove) {
                EXPECT_TRUE(ledger_.namesInUse().contains(*parked.record.destinationPath)) << "taken before it went";
                QFile::remove(*parked.record.destinationPath);
                ledger_.removed(*parked.record.destinationPath);
                removed << parked.record.id;
            }
            log_ << lane + QStringLiteral(" keep") + (removed.isEmpty() ? QString() : QStringLiteral(", removes ") + removed.join(u','));
            recordCopy(lane, final, false);
            break;
        }
        }
    }

    void recordCopy(const QString& id, const QString& path, bool logIt = true)
    {
        if (logIt)
            log_ << QStringLiteral("record ") + id;
        // The history keeps one record per file.
        records_.insert(path, id);
    }

    // Released waiting copies are recorded while they stand, and forgotten otherwise.
    void release(const QList<ShotLedger::Parked>& released)
    {
        for (const ShotLedger::Parked& parked : ledger_.release(released, FilePipeline::standingOf(released, nullptr)))
            recordCopy(parked.record.id, *parked.record.destinationPath);
    }

    static QString key() { return QStringLiteral("IMG_0001.JPG|1|model"); }
    static QString shot() { return ShotLedger::shotKey(QStringLiteral("project"), key()); }
    static ShotLedger::Owner owner(const QString& lane) { return reinterpret_cast<ShotLedger::Owner>(quintptr(lane.at(0).unicode())); }
    static void write(const QString& path, const QString& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    static FileRecord record(const QString& lane, const QString& final, const QString& bytes)
    {
        FileRecord record;
        record.id = lane;
        record.projectId = QStringLiteral("project");
        record.dedupKey = key();
        record.destinationPath = final;
        record.checksum = bytes;
        record.fileSize = bytes.size();
        return record;
    }

    const TempDir& dir_;
    ShotLedger ledger_;
    QHash<QString, QString> finals_;
    QHash<QString, Look> looks_;
    QStringList log_;
    QHash<QString, QString> records_;
    QSet<QString> foreign_;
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
        // Every copy left is recorded, and only those: no copy is forgotten, none removed recorded.
        // A name another writer took over after its copy was recorded keeps that record: the
        // history's check of the archive finds it changed.
        QStringList recorded;
        for (const QString& path : window.records().keys()) {
            if (!window.foreign().contains(QFileInfo(path).fileName()))
                recorded << QFileInfo(path).fileName();
        }
        recorded.sort();
        QStringList copies = files;
        copies.removeIf([&](const QString& name) { return window.foreign().contains(name); });
        EXPECT_EQ(recorded.join(u' ').toStdString(), copies.join(u' ').toStdString()) << "the records name other files than the archive holds";
        EXPECT_TRUE(window.ledger().isSettled());
        // A name stays in use only while its copy may still be written (an engine that went).
        EXPECT_TRUE((window.ledger().namesInUse() - window.ledger().reservedNames()).isEmpty());
    }
}

} // namespace

TEST(ShotLedger, EveryOrderOfTwoCardsCopiesOfOneShotEndsWithOneRecordedCopyOfEachDistinctShot)
{
    runCases({
        { "one card", { "begin A", "verify A x" }, { "A keep" }, { "IMG_0001.JPG" } },
        { "the counter copy is verified first, same bytes",
          { "begin A", "begin B", "verify B x", "verify A x" }, { "B park", "A keep, removes B" }, { "IMG_0001.JPG" } },
        { "the counter copy is verified first, other bytes",
          { "begin A", "begin B", "verify B y", "verify A x" }, { "B park", "record B", "A keep" },
          { "IMG_0001-1.JPG", "IMG_0001.JPG" } },
        { "the plain copy fails its verification",
          { "begin A", "begin B", "verify B x", "fail A" }, { "B park", "record B", "A failed" }, { "IMG_0001-1.JPG" } },
        { "the plain copy's write fails", { "begin A", "begin B", "verify B x", "abandon A" }, { "B park", "record B" },
          { "IMG_0001-1.JPG" } },
        { "the plain copy's engine goes away", { "begin A", "begin B", "verify B x", "goes A" }, { "B park", "record B" },
          { "IMG_0001-1.JPG" } },
        { "the parked copy is replaced by another writer",
          { "begin A", "begin B", "verify B x", "replace B z", "verify A x" }, { "B park", "A keep" },
          { "IMG_0001-1.JPG", "IMG_0001.JPG" } },
        { "the plain copy is verified first, same bytes",
          { "begin A", "begin B", "verify A x", "verify B x" }, { "A keep", "B removed" }, { "IMG_0001.JPG" } },
        { "the plain copy is verified first and then replaced",
          { "begin A", "begin B", "verify A x", "replace A z", "verify B x" }, { "A keep", "B keep" },
          { "IMG_0001-1.JPG", "IMG_0001.JPG" } },
        { "the plain copy is verified first, other bytes",
          { "begin A", "begin B", "verify A x", "verify B y" }, { "A keep", "B keep" },
          { "IMG_0001-1.JPG", "IMG_0001.JPG" } },
        { "both fail", { "begin A", "begin B", "fail B", "fail A" }, { "B failed", "A failed" }, {} },
        { "the plain copy looks before the counter copy parks, and settles after",
          { "begin A", "begin B", "look A x", "verify B x", "settle A" }, { "B park", "A keep, removes B" }, { "IMG_0001.JPG" } },
        { "the counter copy looks before the plain copy is verified, and settles after",
          { "begin A", "begin B", "look B x", "verify A x", "settle B" }, { "A keep", "B removed" }, { "IMG_0001.JPG" } },
    });
}

TEST(ShotLedger, EveryOrderOfThreeCardsCopiesOfOneShotEndsWithOneRecordedCopyOfEachDistinctShot)
{
    runCases({
        { "two counter copies wait for the plain one, same bytes",
          { "begin A", "begin B", "begin C", "verify B x", "verify C x", "verify A x" },
          { "B park", "C removed", "A keep, removes B" }, { "IMG_0001.JPG" } },
        { "two counter copies of other bytes wait for the plain one",
          { "begin A", "begin B", "begin C", "verify B y", "verify C z", "verify A x" },
          { "B park", "C park", "record B", "record C", "A keep" },
          { "IMG_0001-1.JPG", "IMG_0001-2.JPG", "IMG_0001.JPG" } },
        { "two counter copies of other bytes wait, the plain one fails",
          { "begin A", "begin B", "begin C", "verify B y", "verify C z", "fail A" },
          { "B park", "C park", "record B", "record C", "A failed" }, { "IMG_0001-1.JPG", "IMG_0001-2.JPG" } },
        { "two counter copies wait, the plain one's engine goes away",
          { "begin A", "begin B", "begin C", "verify B y", "verify C z", "goes A" },
          { "B park", "C park", "record B", "record C" }, { "IMG_0001-1.JPG", "IMG_0001-2.JPG" } },
        { "the first waiting copy is replaced, the second of the same bytes waits",
          { "begin A", "begin B", "begin C", "verify B x", "replace B w", "verify C x", "verify A x" },
          { "B park", "C park", "A keep, removes C" }, { "IMG_0001-1.JPG", "IMG_0001.JPG" } },
        { "the plain copy first, then two counter copies of the same bytes",
          { "begin A", "begin B", "begin C", "verify A x", "verify C x", "verify B x" },
          { "A keep", "C removed", "B removed" }, { "IMG_0001.JPG" } },
        { "the third copy looks while the second parks, and settles after the first",
          { "begin A", "begin B", "begin C", "look C x", "verify B x", "verify A x", "settle C" },
          { "B park", "A keep, removes B", "C removed" }, { "IMG_0001.JPG" } },
        { "every copy fails", { "begin A", "begin B", "begin C", "fail C", "fail B", "fail A" },
          { "C failed", "B failed", "A failed" }, {} },
    });
}

TEST(ShotLedger, ShotsArchivedDuringTheImportsAreForgottenWhenTheLastEnds)
{
    TempDir dir;
    const QString path = dir.write("archive/IMG_0001.JPG", "x");
    ShotLedger ledger;
    ledger.importStarted();
    ledger.importStarted();
    const QString final = ledger.beginCopy(nullptr, path, "p|k", ImportPlanner::takenNames(path, ledger.namesInUse()));
    EXPECT_NE(final, path) << "a name standing on the disk is never claimed";
    FileRecord record;
    record.projectId = "p";
    record.dedupKey = "k";
    record.checksum = "x";
    record.destinationPath = final;
    ledger.settle(final, "p|k", record, final, final, {});
    ledger.importEnded();
    EXPECT_EQ(ledger.archived(ShotLedger::shotKey("p", "k")).size(), 1);
    ledger.importEnded();
    EXPECT_TRUE(ledger.archived(ShotLedger::shotKey("p", "k")).isEmpty());
}

// A copy that chose its name from a look made before another card's copy of the shot was archived
// there finds the name taken when it is renamed, and lands on the next one: it is compared with
// the copy standing at its name, and goes when that holds its bytes.
TEST(ShotLedger, ACopyThatLandedBesideTheNameItReservedIsComparedWithTheCopyStandingThere)
{
    ShotLedger ledger;
    ledger.importStarted();
    const QString plain = QStringLiteral("/archive/IMG_0001.JPG");
    const QString beside = QStringLiteral("/archive/IMG_0001-1.JPG");
    FileRecord first;
    first.projectId = "p";
    first.dedupKey = "k";
    first.checksum = "c";
    first.destinationPath = plain;
    const QString firstFinal = ledger.beginCopy(&first, plain, "p|k", {});
    ASSERT_EQ(firstFinal, plain);
    EXPECT_EQ(ledger.settle(plain, "p|k", first, plain, plain, {}).verdict, ShotLedger::Verdict::keep);

    // The other card's look saw no file at the name: it claims it, and its rename lands beside.
    FileRecord second = first;
    second.destinationPath = beside;
    ASSERT_EQ(ledger.beginCopy(&second, plain, "p|k", {}), plain);
    const ShotLedger::Looks looks = ledger.looksFor(plain, beside, "p|k", QStringLiteral("c"));
    ASSERT_EQ(looks.sameChecksum.size(), 1);
    EXPECT_EQ(looks.sameChecksum[0].path, plain);
    ShotLedger::Seen seen;
    seen.sameBytesAt = plain;
    const ShotLedger::Settled settled = ledger.settle(plain, "p|k", second, beside, plain, seen);
    EXPECT_EQ(settled.verdict, ShotLedger::Verdict::removeOwn);
    EXPECT_EQ(settled.heldAt, plain);
    ledger.removed(beside);
    EXPECT_TRUE(ledger.isSettled());
}
