// A completed record stands for one archived file. Whatever the lanes of a window, the names a
// card shares with others, the gaps in the counter names and the moment an import stops, the
// next import of the cards leaves each card file standing once in the archive, byte for byte,
// with one completed record naming it.

#include "EngineFixture.h"

#include "support/FuseFolder.h"

#include "services/copy/VerifiedCopy.h"
#include "services/copy/NameFamilies.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUuid>
#include <csignal>
#include <iostream>
#include <sys/stat.h>

namespace {

QString digestOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

const QDateTime kShotAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// A card file with no metadata: its modification time is its capture time, so files of one
// name, size and time share their duplicate key.
void writeShot(const QString& path, const QByteArray& bytes, const QDateTime& at = kShotAt)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
    ASSERT_TRUE(file.setFileTime(at, QFileDevice::FileModificationTime));
}

// A copy of an archived file under another name, with its dates, as an import leaves one.
void copyWithDates(const QString& from, const QString& to, const QDateTime& at)
{
    ASSERT_TRUE(QFile::copy(from, to));
    QFile file(to);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(at, QFileDevice::FileModificationTime));
}

class RecordPerFile : public EngineFixture {
protected:
    // A card folder "<name>/DCIM/100CANON" with files IMG_0001.JPG, ... of the given bytes.
    QString makeCard(const QString& name, int shots, const std::function<QByteArray(int shot)>& bytesOf)
    {
        const QString folder = dir.mkdir(name + QStringLiteral("/DCIM/100CANON"));
        for (int shot = 1; shot <= shots; ++shot)
            writeShot(folder + QStringLiteral("/IMG_%1.JPG").arg(shot, 4, 10, QChar(u'0')), bytesOf(shot), kShotAt.addSecs(shot));
        return dir.filePath(name);
    }

    bool importCard(CopyEngine& engine, const QString& folder, const Project& into)
    {
        engine.startImport(*Device::mounted(folder), into, {});
        return runToEnd(engine);
    }

    // One lane per card, every lane sharing one ledger as the window's do; `prepare` sets up a
    // lane before it starts. Waits for the end of every lane still there.
    void importSideBySide(const QStringList& cards, const Project& into, const std::function<void(CopyEngine&, int lane)>& prepare = {})
    {
        auto ledger = std::make_shared<ShotLedger>();
        QList<QPointer<CopyEngine>> lanes;
        for (int lane = 0; lane < cards.size(); ++lane) {
            CopyEngine& engine = makeEngine();
            engine.ledger = ledger;
            if (prepare)
                prepare(engine, lane);
            lanes << &engine;
        }
        for (int lane = 0; lane < cards.size(); ++lane)
            lanes[lane]->startImport(*Device::mounted(cards[lane]), into, {});
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(lanes.cbegin(), lanes.cend(), [](const QPointer<CopyEngine>& lane) { return !lane || !lane->isWorking(); });
        })) << "the lanes never ended";
        waitForBackgroundWork();
    }

    // What breaks "every file of the cards stands in the archive folder once, byte for byte, with
    // one completed record of the project naming it": one line each, empty when nothing does. A
    // partial file counts too, unless a killed process may have left it (swept once stale).
    std::string brokenRecords(const QStringList& cards, const Project& of, bool killed = false) const
    {
        QStringList problems;
        QHash<QString, QStringList> filesByDigest;
        QDirIterator files(of.destinationPath, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (!path.endsWith(VerifiedCopy::partialSuffix))
                filesByDigest[digestOf(readAll(path))] << path;
            else if (!killed)
                problems << QStringLiteral("a partial file is left: ") + path;
        }
        QSet<QString> cardDigests;
        for (const QString& card : cards) {
            QDirIterator it(card, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                cardDigests.insert(digestOf(readAll(it.next())));
        }
        for (const QString& digest : std::as_const(cardDigests)) {
            if (filesByDigest.value(digest).size() != 1)
                problems << QStringLiteral("a card file stands %1 times: %2").arg(filesByDigest.value(digest).size()).arg(filesByDigest.value(digest).join(u' '));
        }
        QHash<QString, int> recordsOf;
        for (const FileRecord& record : database->completedFileRecords(of.id)) {
            const QString path = record.destinationPath.value_or(QString());
            recordsOf[path] += 1;
            if (!QFileInfo::exists(path))
                problems << QStringLiteral("a record names no file: ") + path;
            else if (record.checksum != digestOf(readAll(path)))
                problems << QStringLiteral("a record names a file of other bytes: ") + path;
        }
        for (auto it = filesByDigest.cbegin(); it != filesByDigest.cend(); ++it) {
            for (const QString& path : it.value()) {
                if (!cardDigests.contains(it.key()))
                    problems << QStringLiteral("a file of no card: ") + path;
                if (recordsOf.value(path) != 1)
                    problems << QStringLiteral("%1 records name %2").arg(recordsOf.value(path)).arg(path);
            }
        }
        problems.sort();
        return problems.join(u'\n').toStdString();
    }
};

} // namespace

// A name's family in its folder: the name and every counter name of it, past gaps and in any
// case, listed once; what the run adds or removes since is told, and nothing else is a member.
TEST(NameFamilies, AreEveryCounterNameOfTheNamePastAnyGapInAnyCase)
{
    TempDir dir;
    for (const char* name : { "IMG_0001.JPG", "IMG_0001-2.JPG", "img_0001-3.jpg", "IMG_0001-01.JPG", "IMG_0001.JPG.corvane-partial",
                              "IMG_0002.JPG", "IMG_0001-2-1.JPG", "XIMG_0001-4.JPG" })
        dir.write(QStringLiteral("archive/Photos/") + QString::fromUtf8(name), "x");
    NameFamilies families(DestinationRoot::open(dir.filePath("archive")));
    const QString photos = dir.filePath("archive/Photos");
    const QString wanted = photos + QStringLiteral("/IMG_0001.JPG");
    const auto names = [&] {
        QStringList found;
        for (const QString& path : families.of(wanted))
            found << QFileInfo(path).fileName();
        return found;
    };
    EXPECT_EQ(names(), (QStringList { "IMG_0001.JPG", "IMG_0001-01.JPG", "IMG_0001-2.JPG", "img_0001-3.jpg" }));
    EXPECT_EQ(NameFamilies::namesTaken(families.of(wanted), wanted),
              (QSet<QString> { wanted, photos + "/IMG_0001-1.JPG", photos + "/IMG_0001-2.JPG", photos + "/IMG_0001-3.JPG" }));

    // Listed once: a name another writer adds is not seen; what the run does is.
    dir.write(QStringLiteral("archive/Photos/IMG_0001-5.JPG"), "x");
    families.added(photos + QStringLiteral("/IMG_0001-7.JPG"));
    families.removed(photos + QStringLiteral("/IMG_0001-2.JPG"));
    EXPECT_EQ(names(), (QStringList { "IMG_0001.JPG", "IMG_0001-01.JPG", "img_0001-3.jpg", "IMG_0001-7.JPG" }));

    // Only an exact counter name is one a copy was given.
    EXPECT_EQ(NameFamilies::counterOf(QStringLiteral("IMG_0001-7.JPG"), QStringLiteral("IMG_0001.JPG")), 7u);
    for (const char* other : { "IMG_0001-01.JPG", "img_0001-3.jpg", "IMG_0001.JPG", "IMG_0001-0.JPG" })
        EXPECT_FALSE(NameFamilies::counterOf(QString::fromUtf8(other), QStringLiteral("IMG_0001.JPG"))) << other;
}

// Three cards hold one name, size and second with other bytes: their copies stand as the name
// and its counter names "-1" and "-2". The user deletes "-1": the third card imported again
// finds its copy past the gap, and the second card's file is archived again in the gap.
TEST_F(RecordPerFile, ACopyPastAGapInItsCounterNamesIsFoundAndKeepsItsRecord)
{
    QStringList cards;
    for (int card = 1; card <= 3; ++card)
        cards << makeCard(QStringLiteral("card%1").arg(card), 1, [card](int) { return randomBytes(64 * 1024, static_cast<quint32>(card)); });
    CopyEngine& engine = makeEngine();
    for (const QString& card : std::as_const(cards))
        ASSERT_TRUE(importCard(engine, card, project));
    ASSERT_EQ(archiveFiles(), (QStringList { "Photos/IMG_0001-1.JPG", "Photos/IMG_0001-2.JPG", "Photos/IMG_0001.JPG" }));
    ASSERT_TRUE(QFile::remove(archive + QStringLiteral("/Photos/IMG_0001-1.JPG")));

    ASSERT_TRUE(importCard(engine, cards[2], project));
    EXPECT_EQ(engine.progress().copiedFiles, 0);
    EXPECT_EQ(engine.progress().skippedFiles, 1);
    EXPECT_EQ(archiveFiles(), (QStringList { "Photos/IMG_0001-2.JPG", "Photos/IMG_0001.JPG" }));

    ASSERT_TRUE(importCard(engine, cards[1], project));
    EXPECT_EQ(engine.progress().copiedFiles, 1);
    EXPECT_EQ(brokenRecords(cards, project), "");
}

// A crash left a card's verified copy without its record. Two lanes import that card and a card
// whose namesake holds other bytes: the copy found standing and the namesake's copy beside it
// are both recorded, whichever lane's history is written first.
TEST_F(RecordPerFile, ACopyFoundStandingAndANamesakeCopiedBesideItAreBothRecordedThroughLanes)
{
    const QStringList cards { makeCard("cardA", 3, [](int shot) { return randomBytes(48 * 1024, static_cast<quint32>(shot)); }),
                              makeCard("cardB", 3, [](int shot) { return randomBytes(48 * 1024, static_cast<quint32>(100 + shot)); }) };
    ASSERT_TRUE(importCard(makeEngine(), cards[0], project));
    runSql("DELETE FROM fileRecord");

    importSideBySide(cards, project);
    EXPECT_EQ(brokenRecords(cards, project), "");
    EXPECT_EQ(database->completedFileRecords(project.id).size(), 6);
}

// Files beside an archived copy that Corvane did not make, or cannot prove it made, whatever
// their names, bytes, dates or records: the next import of the card keeps every one of them as it
// is, and counts its file a duplicate of the shot's copy.
TEST_F(RecordPerFile, ANextImportKeepsEveryFileBesideTheShotsCopyThatItCannotProveItMade)
{
    struct Case {
        const char* name;
        // Leaves a file beside the archived copy `kept`, in the archive folder `photos`; false
        // when this machine cannot (a skip of that case).
        std::function<bool(const QString& kept, const QString& photos, const Project& into)> leave;
        // The file left, relative to `photos`.
        QString left;
        // Undoes what would keep the test's folder from being removed.
        std::function<void(const QString& photos)> cleanUp = {};
    };
    const QDateTime at = kShotAt.addSecs(1);
    const auto userCopy = [&](const QString& name) {
        return [&, name](const QString& kept, const QString& photos, const Project&) {
            copyWithDates(kept, photos + u'/' + name, at);
            return true;
        };
    };
    const QList<Case> cases = {
        { "a copy made with cp -p", userCopy("IMG_0001-1.JPG"), "IMG_0001-1.JPG" },
        { "a copy past a gap", userCopy("IMG_0001-3.JPG"), "IMG_0001-3.JPG" },
        { "a copy, neither file recorded",
          [&](const QString& kept, const QString& photos, const Project&) {
              copyWithDates(kept, photos + "/IMG_0001-1.JPG", at);
              runSql("DELETE FROM fileRecord");
              return true;
          },
          "IMG_0001-1.JPG" },
        { "a hard link to the user's file kept elsewhere",
          [&](const QString& kept, const QString& photos, const Project&) {
              const QString mine = dir.filePath(QStringLiteral("mine-%1.JPG").arg(QUuid::createUuid().toString(QUuid::Id128)));
              copyWithDates(kept, mine, at);
              return ::link(QFile::encodeName(mine).constData(), QFile::encodeName(photos + "/IMG_0001-1.JPG").constData()) == 0;
          },
          "IMG_0001-1.JPG" },
        { "a copy in a folder made read-only",
          [&](const QString& kept, const QString& photos, const Project&) {
              copyWithDates(kept, photos + "/IMG_0001-1.JPG", at);
              return QFile::setPermissions(photos, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
          },
          "IMG_0001-1.JPG",
          [](const QString& photos) { QFile::setPermissions(photos, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); } },
        { "an immutable copy",
          [&](const QString& kept, const QString& photos, const Project&) {
              copyWithDates(kept, photos + "/IMG_0001-1.JPG", at);
              return QProcess::execute("chattr", { "+i", photos + "/IMG_0001-1.JPG" }) == 0;
          },
          "IMG_0001-1.JPG", [](const QString& photos) { QProcess::execute("chattr", { "-i", photos + "/IMG_0001-1.JPG" }); } },
        { "another history's recorded copy",
          [&](const QString& kept, const QString& photos, const Project& into) {
              copyWithDates(kept, photos + "/IMG_0001-1.JPG", at);
              DatabaseService other(dir.filePath(QStringLiteral("other-%1.sqlite").arg(QUuid::createUuid().toString(QUuid::Id128))));
              const Project theirs = other.save(Project::makeNew(into.name, into.destinationPath, QStringLiteral("{KIND}")));
              FileRecord record = database->completedFileRecords(into.id).constFirst();
              record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
              record.projectId = theirs.id;
              record.destinationPath = photos + "/IMG_0001-1.JPG";
              other.upsert({ record });
              return true;
          },
          "IMG_0001-1.JPG" },
        { "a copy another project records under another spelling of the folder",
          [&](const QString& kept, const QString& photos, const Project& into) {
              copyWithDates(kept, photos + "/IMG_0001-1.JPG", at);
              const QString spelled = dir.filePath(QStringLiteral("spelled-%1").arg(QUuid::createUuid().toString(QUuid::Id128)));
              if (!QFile::link(into.destinationPath, spelled))
                  return false;
              const Project other = database->save(Project::makeNew(QStringLiteral("Spelled %1").arg(into.name), spelled, QStringLiteral("{KIND}")));
              FileRecord record = database->completedFileRecords(into.id).constFirst();
              record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
              record.projectId = other.id;
              record.destinationPath = spelled + "/Photos/IMG_0001-1.JPG";
              database->upsert({ record });
              return true;
          },
          "IMG_0001-1.JPG" },
    };
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Project into = database->save(Project::makeNew(QStringLiteral("Case %1").arg(i), dir.mkdir(QStringLiteral("archive%1").arg(i)),
                                                             QStringLiteral("{KIND}")));
        // A size of its own: no other case's project holds a file of its name and size.
        const QString card = makeCard(QStringLiteral("card%1").arg(i), 1, [i](int) { return randomBytes(40 * 1024 + i, 7); });
        CopyEngine& engine = makeEngine();
        ASSERT_TRUE(importCard(engine, card, into));
        const QString photos = into.destinationPath + QStringLiteral("/Photos");
        const QByteArray shotBytes = readAll(photos + QStringLiteral("/IMG_0001.JPG"));
        if (!c.leave(photos + QStringLiteral("/IMG_0001.JPG"), photos, into)) {
            if (c.cleanUp)
                c.cleanUp(photos);
            std::cout << "[ SKIPPED  ] " << c.name << ": this machine cannot make it\n";
            continue;
        }
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(photos + u'/' + c.left).constData(), &before), 0);

        const bool ended = importCard(engine, card, into);
        struct stat after {};
        const bool stands = ::lstat(QFile::encodeName(photos + u'/' + c.left).constData(), &after) == 0;
        const QByteArray leftBytes = readAll(photos + u'/' + c.left);
        if (c.cleanUp)
            c.cleanUp(photos);
        ASSERT_TRUE(ended);
        EXPECT_TRUE(stands) << "a file Corvane did not make was removed";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(leftBytes, shotBytes);
        EXPECT_EQ(readAll(photos + QStringLiteral("/IMG_0001.JPG")), shotBytes);
        EXPECT_EQ(engine.progress().copiedFiles, 0);
        EXPECT_EQ(engine.progress().failedFiles, 0);
        EXPECT_EQ(engine.progress().skippedFiles, 1);
        ASSERT_EQ(database->completedFileRecords(into.id).size(), 1);
        const FileRecord record = database->completedFileRecords(into.id).constFirst();
        EXPECT_EQ(readAll(record.destinationPath.value_or(QString())), shotBytes);
    }
}

// Lanes of a window import cards that share names (the same shots from a camera's two slots,
// namesakes of other bytes, both), stopped at a moment of their copies or not; the cards are
// imported again by new lanes, then again after the user deleted a counter-named copy.
TEST_F(RecordPerFile, EveryCardFileStandsOnceWithOneRecordWhateverTheLanesNamesAndStops)
{
    struct Overlap {
        const char* name;
        std::function<QByteArray(int shot, int card)> bytes;
    };
    // Each round's files have a size of their own: no other round's project holds a namesake.
    int round = 0;
    const QList<Overlap> overlaps = {
        { "the same shots", [&](int shot, int) { return randomBytes(24 * 1024 + round, static_cast<quint32>(shot)); } },
        { "namesakes", [&](int shot, int card) { return randomBytes(24 * 1024 + round, static_cast<quint32>(shot * 10 + card)); } },
        { "two slots and a namesake",
          [&](int shot, int card) { return randomBytes(24 * 1024 + round, static_cast<quint32>(shot * 10 + (card == 2 ? 2 : 0))); } },
    };
    enum class Stop { none, engineGoes, stopped, everyLaneGoes };
    const QList<std::pair<const char*, Stop>> stops = {
        { "no stop", Stop::none },
        { "the first lane goes away at its second write", Stop::engineGoes },
        { "the last lane is stopped at its second write", Stop::stopped },
        { "every lane goes away at its first write", Stop::everyLaneGoes },
    };
    constexpr int kShots = 3;
    for (const int laneCount : { 2, 3 }) {
        for (const Overlap& overlap : overlaps) {
            for (const auto& [stopName, stop] : stops) {
                const std::string name = std::to_string(laneCount) + " lanes, " + overlap.name + ", " + stopName;
                SCOPED_TRACE(name);
                ++round;
                const Project into = database->save(
                    Project::makeNew(QStringLiteral("Round %1").arg(round), dir.mkdir(QStringLiteral("archive-%1").arg(round)), QStringLiteral("{KIND}")));
                QStringList cards;
                for (int card = 0; card < laneCount; ++card)
                    cards << makeCard(QStringLiteral("round%1-card%2").arg(round).arg(card), kShots,
                                      [&](int shot) { return overlap.bytes(shot, card); });

                importSideBySide(cards, into, [&, stop = stop](CopyEngine& engine, int lane) {
                    const bool stops = stop == Stop::everyLaneGoes || (stop == Stop::engineGoes && lane == 0)
                        || (stop == Stop::stopped && lane == laneCount - 1);
                    if (!stops)
                        return;
                    const bool goes = stop != Stop::stopped;
                    const int atWrite = stop == Stop::everyLaneGoes ? 1 : 2;
                    auto writes = std::make_shared<std::atomic<int>>(0);
                    QPointer<CopyEngine> target(&engine);
                    engine.adjustWriteOptions = [this, writes, atWrite, goes, target](IntegrityVerifier::WriteOptions& options) {
                        if (++*writes != atWrite)
                            return;
                        QMetaObject::invokeMethod(
                            qApp,
                            [this, goes, target] {
                                if (!target)
                                    return;
                                if (!goes) {
                                    target->cancel();
                                    return;
                                }
                                engines.erase(std::find_if(engines.begin(), engines.end(),
                                                           [&](const std::unique_ptr<CopyEngine>& each) { return each.get() == target.data(); }));
                            },
                            Qt::QueuedConnection);
                        const QDeadlineTimer bound(10000);
                        while (!(options.isCancelled && options.isCancelled()) && !bound.hasExpired())
                            QThread::msleep(1);
                    };
                });
                if (stop == Stop::none) {
                    EXPECT_EQ(brokenRecords(cards, into), "") << "after the first import";
                }

                importSideBySide(cards, into);
                EXPECT_EQ(brokenRecords(cards, into), "") << "after the import again";

                // A counter-named copy deleted by the user leaves a gap that the next import fills.
                QDirIterator counterNamed(into.destinationPath, { QStringLiteral("*-1.JPG") }, QDir::Files, QDirIterator::Subdirectories);
                if (counterNamed.hasNext()) {
                    ASSERT_TRUE(QFile::remove(counterNamed.next()));
                    importSideBySide(cards, into);
                    EXPECT_EQ(brokenRecords(cards, into), "") << "after a counter-named copy was deleted";
                }
            }
        }
    }
}

namespace {

// The child's side of the kill test: imports the cards named in its environment side by side,
// one lane each, into the project and history file named there.
class LanesInAChild : public EngineFixture { };

} // namespace

TEST_F(LanesInAChild, ImportTheCardsOfTheEnvironment)
{
    const QStringList cards = qEnvironmentVariable("CORVANE_LANES_CARDS").split(u'\n', Qt::SkipEmptyParts);
    if (cards.isEmpty())
        GTEST_SKIP() << "run by its parent test only";
    DatabaseService shared(qEnvironmentVariable("CORVANE_LANES_DB"));
    std::optional<Project> into = shared.projectNamed(qEnvironmentVariable("CORVANE_LANES_PROJECT"));
    ASSERT_TRUE(into);
    auto ledger = std::make_shared<ShotLedger>();
    std::vector<std::unique_ptr<CopyEngine>> lanes;
    for (const QString& card : cards) {
        lanes.push_back(std::make_unique<CopyEngine>(shared, 900, 0.05));
        lanes.back()->ledger = ledger;
        lanes.back()->startImport(*Device::mounted(card), *into, {});
    }
    ASSERT_TRUE(waitUntil([&] { return std::none_of(lanes.cbegin(), lanes.cend(), [](const auto& lane) { return lane->isWorking(); }); }));
}

// A process importing cards through lanes is killed at a moment of its copies; new lanes import
// the cards again.
TEST_F(RecordPerFile, LanesKilledAtAnyMomentLeaveNothingTheNextImportDoesNotSettle)
{
    // Kills that landed while the child still imported: a round whose import ended first proves
    // nothing of a kill.
    int landed = 0;
    for (const int killAfter : { 1, 4, 9, 16 }) {
        SCOPED_TRACE("killed once " + std::to_string(killAfter) + " names stand");
        // Files of a size of their own: no other round's project holds a namesake.
        const qsizetype size = 160 * 1024 + killAfter;
        const QStringList cards {
            makeCard(QStringLiteral("slot1-%1").arg(killAfter), 12, [size](int shot) { return randomBytes(size, static_cast<quint32>(shot)); }),
            makeCard(QStringLiteral("slot2-%1").arg(killAfter), 12, [size](int shot) { return randomBytes(size, static_cast<quint32>(shot)); }),
            makeCard(QStringLiteral("other-%1").arg(killAfter), 12,
                     [size](int shot) { return randomBytes(size, static_cast<quint32>(100 + shot)); }),
        };
        const QString name = QStringLiteral("Killed %1").arg(killAfter);
        const Project into = database->save(Project::makeNew(name, dir.mkdir(QStringLiteral("killed-%1").arg(killAfter)), QStringLiteral("{KIND}")));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CORVANE_LANES_CARDS", cards.join(u'\n'));
        environment.insert("CORVANE_LANES_DB", database->path());
        environment.insert("CORVANE_LANES_PROJECT", name);
        child.setProcessEnvironment(environment);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.setStandardErrorFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=LanesInAChild.*") });
        ASSERT_TRUE(child.waitForStarted());
        const auto names = [&] {
            int count = 0;
            QDirIterator it(into.destinationPath, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                ++count;
            }
            return count;
        };
        // Latched: the count of names goes down again as copies are removed.
        bool reached = false;
        ASSERT_TRUE(waitUntil([&] { return reached = reached || names() >= killAfter || child.state() == QProcess::NotRunning; }));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished();
        if (child.exitStatus() == QProcess::CrashExit)
            ++landed;

        importSideBySide(cards, into);
        EXPECT_EQ(brokenRecords(cards, into, true), "");
    }
    EXPECT_GT(landed, 0) << "no kill landed during an import";
}

// The history file deleted during an import: whatever is written after goes into a file nobody
// reads again, and the import must not end as if it were recorded.
TEST_F(RecordPerFile, AHistoryFileDeletedDuringTheImportFailsIt)
{
    for (int i = 1; i <= 20; ++i)
        addPhoto(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), 8 * 1024, static_cast<quint32>(i));
    CopyEngine& engine = makeEngine();
    auto writes = std::make_shared<std::atomic<int>>(0);
    const QString history = database->path();
    engine.adjustWriteOptions = [writes, history](IntegrityVerifier::WriteOptions&) {
        if (++*writes == 3)
            QFile::remove(history);
    };
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].outcome, ImportOutcome::failed);
    EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::failed);
    EXPECT_TRUE(engine.progress().phase.text.contains(QStringLiteral("removed or replaced"))) << engine.progress().phase.text.toStdString();
}

// An archive disk that numbers its files anew at every look: no name there can be proved to hold
// the file written, so each file fails with a clear reason, the import ends, and no partial file
// is left behind.
TEST_F(RecordPerFile, AnArchiveThatRenumbersItsFilesAtEveryLookFailsEachFileAndEnds)
{
    const QString backing = dir.mkdir("renumbering-backing");
    const QString mount = dir.mkdir("renumbering");
    FuseFolder folder(QStringLiteral("own-numbers-fs.py"), { QStringLiteral("--renumber"), backing, mount }, mount);
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();
    addPhoto("IMG_0001.JPG", 16 * 1024, 1);
    addPhoto("IMG_0002.JPG", 16 * 1024, 2);
    const Project into = database->save(Project::makeNew(QStringLiteral("Renumbered"), mount, QStringLiteral("{KIND}")));
    CopyEngine& engine = makeEngine();
    ASSERT_TRUE(importCard(engine, card, into));
    EXPECT_EQ(engine.progress().failedFiles, 2);
    for (const FileRecord& record : database->fetchFiles(into.id, 10))
        EXPECT_TRUE(record.errorMessage.value_or(QString()).contains(QStringLiteral("new identity at every look")))
            << record.errorMessage.value_or(QString()).toStdString();
    QDirIterator left(backing, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(left.hasNext()) << left.next().toStdString();
}
