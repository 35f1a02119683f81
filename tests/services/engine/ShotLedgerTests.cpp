// The rules of one shot's copies across the engines of a window, without an engine: each case is
// an order of events of two or three cards' copies of the same shot and what becomes of each copy.
// Files are real, so that "holds the same bytes" is what the disk says; the book asks no disk, so
// the test looks, as an engine does on a worker, and decides as it does: again when the book
// changed since its look, and again when a waiting copy is woken. Whatever the order, nothing
// published is removed, every copy left in the archive was published once, and a copy is
// discarded only while it is still its partial file.

#include "support/TempDir.h"

#include "services/copy/VerifiedCopy.h"
#include "services/engine/ArchiveProbe.h"
#include "services/engine/ShotLedger.h"
#include "services/planning/ImportPlanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    // "begin X", "verify X <bytes>", "fail X", "goes X", "stop X", "replace <name> <bytes>";
    // "look X <bytes>" then "decide X": a verified copy whose look at the disk is made before
    // other events and whose decision comes after them; "hold X" after either: the copy decided
    // to be published is named only at "name X".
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
            finals_[lane] = ledger_.beginCopy(owner(lane), wanted, shot(), ImportPlanner::takenNames(wanted, ledger_.reservedNames()));
            lanes_ << lane;
        } else if (words[0] == u"verify") {
            write(partialOf(lane), words[2]);
            bytes_[lane] = words[2];
            place(lane);
        } else if (words[0] == u"look") {
            write(partialOf(lane), words[2]);
            bytes_[lane] = words[2];
            look(lane);
        } else if (words[0] == u"decide") {
            place(lane, true);
        } else if (words[0] == u"hold") {
            held_.insert(lane);
        } else if (words[0] == u"name") {
            held_.remove(lane);
            name(lane);
        } else if (words[0] == u"fail") {
            ledger_.ended(finals_.value(lane));
            log_ << lane + " failed";
        } else if (words[0] == u"goes") {
            ledger_.abandonedBy(owner(lane));
        } else if (words[0] == u"stop") {
            stopped_.insert(lane);
            if (wakes_.contains(lane))
                wakes_.value(lane)->fire();
        } else if (words[0] == u"replace") {
            // Another writer puts other bytes under the name.
            const QString path = dir_.filePath("archive/" + words[1]);
            QFile::remove(path);
            write(path, words[2]);
        }
        // The copies woken by the event decide again, in the order they began.
        for (bool again = true; again;) {
            again = false;
            for (const QString& waiting : std::as_const(lanes_)) {
                if (wakes_.contains(waiting) && wakes_.value(waiting)->handle().isFinished()) {
                    wakes_.remove(waiting);
                    place(waiting);
                    again = true;
                }
            }
        }
    }

    const ShotLedger& ledger() const { return ledger_; }
    const QStringList& log() const { return log_; }
    // Names the window published, and partial files it discarded while they were its own.
    const QStringList& published() const { return published_; }
    bool anyWaiting() const { return !wakes_.isEmpty(); }

private:
    struct Look {
        quint64 generation = 0;
        bool mustWait = false;
        std::optional<QString> sameBytesAt;
    };

    QString partialOf(const QString& lane) const { return VerifiedCopy::partialPath(finals_.value(lane)); }

    void look(const QString& lane)
    {
        const ShotLedger::Looks looks = ledger_.looksFor(finals_.value(lane), shot(), bytes_.value(lane), stopped_.contains(lane));
        Look look { looks.generation, looks.mustWait, std::nullopt };
        for (const ShotLedger::Archived& other : looks.sameChecksum) {
            if (ArchiveProbe::sameBytes(partialOf(lane), other.path, bytes_.value(lane).size(), nullptr) == ArchiveProbe::Holds::same) {
                look.sameBytesAt = other.path;
                break;
            }
        }
        looks_[lane] = look;
    }

    void place(const QString& lane, bool lookedBefore = false)
    {
        const bool stopped = stopped_.contains(lane);
        if (!lookedBefore)
            look(lane);
        for (;;) {
            const Look seen = looks_.take(lane);
            std::optional<ShotLedger::Decision> decision;
            if (seen.mustWait)
                decision = ShotLedger::Decision { ShotLedger::Verdict::wait };
            else
                decision = ledger_.decideIfUnchanged(seen.generation, finals_.value(lane), seen.sameBytesAt, stopped);
            if (!decision) {
                // The book changed since the look: the engine looks again.
                look(lane);
                continue;
            }
            switch (decision->verdict) {
            case ShotLedger::Verdict::wait:
                if (!log_.endsWith(lane + " waits"))
                    log_ << lane + " waits";
                wakes_[lane] = ledger_.wakeWhenMoved(finals_.value(lane), stopped);
                return;
            case ShotLedger::Verdict::discard:
                ASSERT_TRUE(QFile::remove(partialOf(lane)));
                ledger_.ended(finals_.value(lane));
                log_ << lane + " discard, held at " + QFileInfo(decision->heldAt).fileName();
                return;
            case ShotLedger::Verdict::publish:
                if (held_.contains(lane)) {
                    log_ << lane + " publishing";
                    return;
                }
                name(lane);
                return;
            }
        }
    }

    // Gives the partial its name, never over a file: a name taken meanwhile passes to the next.
    void name(const QString& lane)
    {
        QString landed = finals_.value(lane);
        for (int counter = 1; QFileInfo::exists(landed); ++counter)
            landed = dir_.filePath(QStringLiteral("archive/IMG_0001-%1.JPG").arg(counter));
        ASSERT_TRUE(QFile::rename(partialOf(lane), landed));
        ledger_.published(finals_.value(lane), shot(), landed, bytes_.value(lane));
        published_ << QFileInfo(landed).fileName();
        log_ << lane + " publish";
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

    const TempDir& dir_;
    ShotLedger ledger_;
    QStringList lanes_;
    QHash<QString, QString> finals_;
    QHash<QString, QString> bytes_;
    QHash<QString, Look> looks_;
    QHash<QString, std::shared_ptr<ShotLedger::Wake>> wakes_;
    QSet<QString> stopped_;
    QSet<QString> held_;
    QStringList log_;
    QStringList published_;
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
        EXPECT_FALSE(window.anyWaiting());
        EXPECT_TRUE(window.ledger().isSettled());
        EXPECT_TRUE(window.ledger().reservedNames().isEmpty());
    }
}

} // namespace

TEST(ShotLedger, EveryOrderOfTwoCardsCopiesOfOneShotPublishesEachDistinctShotOnceAndRemovesNothingPublished)
{
    runCases({
        { "one card", { "begin A", "verify A x" }, { "A publish" }, { "IMG_0001.JPG" } },
        { "the counter copy is verified first, same bytes", { "begin A", "begin B", "verify B x", "verify A x" },
          { "B waits", "A publish", "B discard, held at IMG_0001.JPG" }, { "IMG_0001.JPG" } },
        { "the counter copy is verified first, other bytes", { "begin A", "begin B", "verify B y", "verify A x" },
          { "B waits", "A publish", "B publish" }, { "IMG_0001-1.JPG", "IMG_0001.JPG" } },
        { "the plain copy fails", { "begin A", "begin B", "verify B x", "fail A" }, { "B waits", "A failed", "B publish" },
          { "IMG_0001-1.JPG" } },
        { "the plain copy's engine goes away, then its copy fails", { "begin A", "begin B", "verify B x", "goes A", "fail A" },
          { "B waits", "B publish", "A failed" }, { "IMG_0001-1.JPG" } },
        { "the plain copy's engine goes away, then its copy is verified", { "begin A", "begin B", "verify B x", "goes A", "verify A x" },
          { "B waits", "B publish", "A discard, held at IMG_0001-1.JPG" }, { "IMG_0001-1.JPG" } },
        { "the waiting copy's run stops", { "begin A", "begin B", "verify B x", "stop B", "verify A x" },
          { "B waits", "B publish", "A discard, held at IMG_0001-1.JPG" }, { "IMG_0001-1.JPG" } },
        { "a copy being named holds back even a stopped copy",
          { "begin A", "begin B", "hold A", "verify A x", "verify B x", "stop B", "name A" },
          { "A publishing", "B waits", "A publish", "B discard, held at IMG_0001.JPG" }, { "IMG_0001.JPG" } },
        { "the plain copy is verified first, same bytes", { "begin A", "begin B", "verify A x", "verify B x" },
          { "A publish", "B discard, held at IMG_0001.JPG" }, { "IMG_0001.JPG" } },
        { "the plain copy is verified first and then replaced", { "begin A", "begin B", "verify A x", "replace IMG_0001.JPG z", "verify B x" },
          { "A publish", "B publish" }, { "IMG_0001-1.JPG", "IMG_0001.JPG" } },
        { "the plain copy is verified first, other bytes", { "begin A", "begin B", "verify A x", "verify B y" }, { "A publish", "B publish" },
          { "IMG_0001-1.JPG", "IMG_0001.JPG" } },
        { "both fail", { "begin A", "begin B", "fail B", "fail A" }, { "B failed", "A failed" }, {} },
        { "the counter copy looks before the plain copy is published, and decides after",
          { "begin A", "begin B", "verify A x", "look B x", "begin C", "decide B", "fail C" },
          { "A publish", "B discard, held at IMG_0001.JPG", "C failed" }, { "IMG_0001.JPG" } },
        { "the plain copy looks before another card begins, and decides after", { "begin A", "look A x", "begin B", "decide A", "verify B x" },
          { "A publish", "B discard, held at IMG_0001.JPG" }, { "IMG_0001.JPG" } },
    });
}

TEST(ShotLedger, EveryOrderOfThreeCardsCopiesOfOneShotPublishesEachDistinctShotOnceAndRemovesNothingPublished)
{
    runCases({
        { "two counter copies wait for the plain one, same bytes",
          { "begin A", "begin B", "begin C", "verify B x", "verify C x", "verify A x" },
          { "B waits", "C waits", "A publish", "B discard, held at IMG_0001.JPG", "C discard, held at IMG_0001.JPG" }, { "IMG_0001.JPG" } },
        { "two counter copies of other bytes wait for the plain one",
          { "begin A", "begin B", "begin C", "verify B y", "verify C z", "verify A x" },
          { "B waits", "C waits", "A publish", "B publish", "C publish" }, { "IMG_0001-1.JPG", "IMG_0001-2.JPG", "IMG_0001.JPG" } },
        { "two counter copies of the same bytes wait, the plain one fails",
          { "begin A", "begin B", "begin C", "verify B x", "verify C x", "fail A" },
          { "B waits", "C waits", "A failed", "B publish", "C discard, held at IMG_0001-1.JPG" }, { "IMG_0001-1.JPG" } },
        { "two counter copies wait, the plain one's engine goes away",
          { "begin A", "begin B", "begin C", "verify B y", "verify C z", "goes A", "fail A" },
          { "B waits", "C waits", "B publish", "C publish", "A failed" }, { "IMG_0001-1.JPG", "IMG_0001-2.JPG" } },
        { "the plain copy first, then two counter copies of the same bytes",
          { "begin A", "begin B", "begin C", "verify A x", "verify C x", "verify B x" },
          { "A publish", "C waits", "B discard, held at IMG_0001.JPG", "C discard, held at IMG_0001.JPG" }, { "IMG_0001.JPG" } },
        { "every copy fails", { "begin A", "begin B", "begin C", "fail C", "fail B", "fail A" }, { "C failed", "B failed", "A failed" }, {} },
    });
}

TEST(ShotLedger, ShotsArchivedDuringTheImportsAreForgottenWhenTheLastEnds)
{
    TempDir dir;
    const QString path = dir.write("archive/IMG_0001.JPG", "x");
    ShotLedger ledger;
    ledger.importStarted();
    ledger.importStarted();
    const QString final = ledger.beginCopy(nullptr, path, "p|k", ImportPlanner::takenNames(path, ledger.reservedNames()));
    EXPECT_NE(final, path) << "a name standing on the disk is never claimed";
    const ShotLedger::Looks looks = ledger.looksFor(final, "p|k", "x", false);
    ASSERT_EQ(ledger.decideIfUnchanged(looks.generation, final, std::nullopt, false)->verdict, ShotLedger::Verdict::publish);
    ledger.published(final, "p|k", final, "x");
    ledger.importEnded();
    EXPECT_EQ(ledger.archived(ShotLedger::shotKey("p", "k")).size(), 1);
    ledger.importEnded();
    EXPECT_TRUE(ledger.archived(ShotLedger::shotKey("p", "k")).isEmpty());
}

// A copy that chose its name from a look made before another card's copy of the shot was
// published there is compared with that copy before it gets a name, and goes as a partial file
// when that holds its bytes.
TEST(ShotLedger, ACopyThatReservedANamePublishedSinceIsComparedWithTheCopyThere)
{
    ShotLedger ledger;
    ledger.importStarted();
    const QString plain = QStringLiteral("/archive/IMG_0001.JPG");
    ASSERT_EQ(ledger.beginCopy(&ledger, plain, "p|k", {}), plain);
    const ShotLedger::Looks first = ledger.looksFor(plain, "p|k", "c", false);
    ASSERT_EQ(ledger.decideIfUnchanged(first.generation, plain, std::nullopt, false)->verdict, ShotLedger::Verdict::publish);
    ledger.published(plain, "p|k", plain, "c");

    // The other card's look saw no file at the name: it claims it.
    ASSERT_EQ(ledger.beginCopy(nullptr, plain, "p|k", {}), plain);
    const ShotLedger::Looks looks = ledger.looksFor(plain, "p|k", QStringLiteral("c"), false);
    ASSERT_FALSE(looks.mustWait);
    ASSERT_EQ(looks.sameChecksum.size(), 1);
    EXPECT_EQ(looks.sameChecksum[0].path, plain);
    const std::optional<ShotLedger::Decision> decision = ledger.decideIfUnchanged(looks.generation, plain, plain, false);
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->verdict, ShotLedger::Verdict::discard);
    EXPECT_EQ(decision->heldAt, plain);
    ledger.ended(plain);
    EXPECT_TRUE(ledger.isSettled());
}
