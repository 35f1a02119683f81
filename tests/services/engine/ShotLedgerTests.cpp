// The rules of one shot's copies across the engines of a window, without an engine: each case is
// an order of events of two cards' copies of the same shot and what becomes of each copy. Files
// are real, so that "still stands as verified" is what the disk says; the book asks no disk, so
// the test looks, as an engine does on a worker.

#include "support/TempDir.h"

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
    // "begin X", "verify X <bytes>", "fail X", "abandon X", "replace X <bytes>", "goes X".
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
            const QString final = finals_.value(lane);
            std::optional<FileRecord> verified;
            if (words[0] == u"verify") {
                write(final, words[2]);
                verified = record(lane, final, words[2]);
            }
            const std::optional<ShotLedger::Parked> waiting = ledger_.waitingFor(final, shot());
            const ShotLedger::Verified step = ledger_.verified(final, shot(), verified, final, waiting && stands(*waiting));
            if (step.verdict == ShotLedger::Verdict::removeParked) {
                EXPECT_TRUE(ledger_.namesInUse().contains(*step.parked->record.destinationPath)) << "taken before it went";
                QFile::remove(*step.parked->record.destinationPath);
                ledger_.removed(*step.parked->record.destinationPath);
                log_ << lane + " keeps, removes " + step.parked->record.id;
                return;
            }
            if (step.parked)
                log_ << "record " + step.parked->record.id;
            if (!verified) {
                // The engine looks for the other copy on a worker; here, at once.
                const std::optional<QString> other = ledger_.archivedElsewhere(shot(), final);
                log_ << lane + (other && QFileInfo::exists(*other) ? " failed, another copy archived" : " failed");
                return;
            }
            // The engine reads the other copy's bytes; here they are the file's text.
            const bool same = step.compareWith && readAll(step.compareWith->path) == step.compareWith->checksum.toUtf8();
            switch (ledger_.settle(*verified, final, wanted, same, EngineSupport::fileIdentityAt(final, nullptr))) {
            case ShotLedger::Verdict::keep: log_ << lane + (step.otherBytesArchived ? " keep, another shot" : " keep"); break;
            case ShotLedger::Verdict::park: log_ << lane + " park"; break;
            case ShotLedger::Verdict::removeOwn:
                EXPECT_TRUE(ledger_.namesInUse().contains(final)) << "taken before it went";
                QFile::remove(final);
                ledger_.removed(final);
                log_ << lane + " removed";
                break;
            case ShotLedger::Verdict::removeParked: log_ << "unexpected"; break;
            }
        } else if (words[0] == u"abandon") {
            recordIfStanding(ledger_.abandoned(finals_.value(lane)));
        } else if (words[0] == u"replace") {
            // Another writer puts other bytes under the name: a new file.
            QFile::remove(finals_.value(lane));
            write(finals_.value(lane), words[2]);
        } else if (words[0] == u"goes") {
            recordIfStanding(ledger_.abandonedBy(owner(lane)));
        }
    }

    const ShotLedger& ledger() const { return ledger_; }
    const QStringList& log() const { return log_; }

private:
    static bool stands(const ShotLedger::Parked& parked) { return FilePipeline::standsAsVerified(parked, nullptr, true); }
    // A released waiting copy is recorded while it stands, and forgotten otherwise.
    void recordIfStanding(const QList<ShotLedger::Parked>& released)
    {
        for (const ShotLedger::Parked& parked : released) {
            if (stands(parked))
                log_ << "record " + parked.record.id;
            else
                ledger_.forget(parked);
        }
    }
    static QString shot() { return ShotLedger::shotKey(QStringLiteral("project"), QStringLiteral("IMG_0001.JPG|1|model")); }
    static ShotLedger::Owner owner(const QString& lane) { return lane == u"A" ? reinterpret_cast<ShotLedger::Owner>(1) : reinterpret_cast<ShotLedger::Owner>(2); }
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
        record.dedupKey = QStringLiteral("IMG_0001.JPG|1|model");
        record.destinationPath = final;
        record.checksum = bytes;
        record.fileSize = bytes.size();
        return record;
    }

    const TempDir& dir_;
    ShotLedger ledger_;
    QHash<QString, QString> finals_;
    QStringList log_;
};

} // namespace

TEST(ShotLedger, EveryOrderOfTwoCardsCopiesOfOneShotEndsWithOneRecordedCopyOfEachDistinctShot)
{
    const Case cases[] = {
        { "one card", { "begin A", "verify A x" }, { "A keep" }, { "IMG_0001.JPG" } },
        { "the counter copy is verified first, same bytes",
          { "begin A", "begin B", "verify B x", "verify A x" }, { "B park", "A keeps, removes B" }, { "IMG_0001.JPG" } },
        { "the counter copy is verified first, other bytes",
          { "begin A", "begin B", "verify B y", "verify A x" }, { "B park", "record B", "A keep" },
          { "IMG_0001-1.JPG", "IMG_0001.JPG" } },
        { "the plain copy fails its verification",
          { "begin A", "begin B", "verify B x", "fail A" }, { "B park", "record B", "A failed, another copy archived" },
          { "IMG_0001-1.JPG" } },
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
          { "begin A", "begin B", "verify A x", "verify B y" }, { "A keep", "B keep, another shot" },
          { "IMG_0001-1.JPG", "IMG_0001.JPG" } },
        { "both fail", { "begin A", "begin B", "fail B", "fail A" }, { "B failed", "A failed" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.mkdir("archive");
        Window window(dir);
        for (const QString& event : c.events) {
            window.run(event);
            EXPECT_TRUE(window.ledger().invariantsHold()) << "after " << event.toStdString();
        }
        EXPECT_EQ(window.log(), c.outcomes);
        EXPECT_EQ(QDir(dir.filePath("archive")).entryList(QDir::Files, QDir::Name), c.files);
        EXPECT_FALSE(window.ledger().hasParked());
        EXPECT_FALSE(window.ledger().hasCopies());
        // A name stays in use only while its copy may still be written (an engine that went).
        EXPECT_TRUE((window.ledger().namesInUse() - window.ledger().reservedNames()).isEmpty());
    }
}

TEST(ShotLedger, ShotsArchivedDuringTheImportsAreForgottenWhenTheLastEnds)
{
    TempDir dir;
    const QString path = dir.write("archive/IMG_0001.JPG", "x");
    ShotLedger ledger;
    ledger.importStarted();
    ledger.importStarted();
    const QString final = ledger.beginCopy(nullptr, path, "shot", ImportPlanner::takenNames(path, ledger.namesInUse()));
    EXPECT_NE(final, path) << "a name standing on the disk is never claimed";
    FileRecord record;
    record.projectId = "p";
    record.dedupKey = "k";
    record.checksum = "x";
    ledger.settle(record, path, path, false, {});
    ledger.importEnded();
    EXPECT_TRUE(ledger.archived(ShotLedger::shotKey("p", "k")));
    ledger.importEnded();
    EXPECT_FALSE(ledger.hasArchived());
}
