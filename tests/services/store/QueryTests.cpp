#include "StoreTestSupport.h"

#include "services/store/DatabaseService.h"

#include <QCoreApplication>
#include <QTimeZone>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

class StoreQueries : public ::testing::Test {
protected:
    TempDir dir;
    QString file = dir.filePath(QStringLiteral("corvane.sqlite"));
    DatabaseService store { file };
};

// Pumps the main loop until the predicate holds or a generous limit passes.
template<typename Predicate>
bool waitFor(Predicate predicate)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return predicate();
}

} // namespace

TEST_F(StoreQueries, ProjectRoundTripKeepsEveryField)
{
    Project p = sampleProject();
    p.secondaryDestinationPaths = { "/media/alice/Backup/Photos", "/home/alice/Mirror" };
    p.includedKinds = { FileKind::video, FileKind::sidecar };
    p.includedExtensions = { "cr3", "arw" };
    p.excludedExtensions = { "thm" };
    p.enforcesDeviceWhitelist = true;
    p.allowedDevices = QList<DeviceRef> { DeviceRef { QStringLiteral("3F2A9C40-1111-4E51-9E0B-7C1D2B4A8F10"), "EOS_DIGITAL", 64000000000,
                                     QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc()) } };
    p.lastImportCopied = 12;
    p.lastImportTotal = 15;
    p.lastImportAt = QDateTime::fromMSecsSinceEpoch(1700000001456, QTimeZone::utc());
    p.createdAt = QDateTime::fromMSecsSinceEpoch(1690000000000, QTimeZone::utc());

    const Project saved = store.save(p);
    EXPECT_NE(saved.updatedAt, p.updatedAt.addDays(-1));
    const QList<Project> loaded = store.fetchProjects();
    ASSERT_EQ(loaded.size(), 1);
    // Stored dates have millisecond precision, which the in-memory value already has.
    EXPECT_EQ(loaded[0], saved);
    if (sqliteCliAvailable()) {
        EXPECT_EQ(sqliteCli(file, "SELECT secondaryDestinationPaths FROM project;"),
                  R"(["\/media\/alice\/Backup\/Photos","\/home\/alice\/Mirror"])");
    }
}

TEST_F(StoreQueries, EmptyListsAreStoredAsEmptyText)
{
    Project p = sampleProject();
    p.includedKinds.clear();
    store.save(p);
    if (sqliteCliAvailable()) {
        EXPECT_EQ(sqliteCli(file, "SELECT secondaryDestinationPaths||'|'||includedKinds||'|'||includedExtensions||'|'||excludedExtensions||'|'||allowedDevices FROM project;"),
                  "||||");
    }
    const Project loaded = store.fetchProjects().at(0);
    EXPECT_TRUE(loaded.secondaryDestinationPaths.isEmpty());
    EXPECT_TRUE(loaded.includedKinds.isEmpty());
    EXPECT_TRUE(loaded.allowedDevices.isEmpty());
}

TEST_F(StoreQueries, ListColumnsReadLeniently)
{
    struct Case {
        const char* column;
        const char* stored;
        const char* expectation; // what the read list joins to with ";"
    };
    const Case cases[] = {
        { "secondaryDestinationPaths", "not json", "" },
        { "secondaryDestinationPaths", "{\"a\":1}", "" },
        { "secondaryDestinationPaths", "[\"/a\", 3]", "" },
        { "secondaryDestinationPaths", "[ \"/a\" , \"\\/b\" ]", "/a;/b" },
        { "includedKinds", "sidecar,rawPhoto,photo", "sidecar;photo" },
        { "includedKinds", "PHOTO", "" },
        { "includedKinds", "video,video", "video" },
        { "includedExtensions", "cr3,,arw", "cr3;arw" },
        { "includedExtensions", " cr3,CR3,cr3", " cr3;CR3;cr3" },
        { "allowedDevices", "[{\"volumeName\":\"A\"}]", "" },
    };
    const Project p = store.save(sampleProject());
    for (const Case& c : cases) {
        store.pool().write([&](SqliteConnection& db) {
            db.run(QStringLiteral("UPDATE project SET \"%1\" = ?").arg(QLatin1String(c.column)), { QString::fromUtf8(c.stored) });
        });
        const Project loaded = store.fetchProjects().at(0);
        QStringList read;
        const QString column = QLatin1String(c.column);
        if (column == u"secondaryDestinationPaths")
            read = loaded.secondaryDestinationPaths;
        else if (column == u"includedKinds")
            for (FileKind k : loaded.includedKinds)
                read << FileKinds::rawValue(k);
        else if (column == u"includedExtensions")
            read = loaded.includedExtensions;
        else
            for (const DeviceRef& d : loaded.allowedDevices)
                read << d.volumeName;
        EXPECT_EQ(read.join(u';'), QString::fromUtf8(c.expectation)) << c.column << " = " << c.stored;
    }
    store.pool().write([&](SqliteConnection& db) { db.run("UPDATE project SET secondaryDestinationPaths = NULL"); });
    EXPECT_TRUE(store.fetchProjects().at(0).secondaryDestinationPaths.isEmpty());
    (void)p;
}

TEST_F(StoreQueries, SaveUpdatesInPlaceAndDeleteCascades)
{
    Project p = store.save(sampleProject());
    p.name = QStringLiteral("Renamed");
    store.save(p);
    ASSERT_EQ(store.fetchProjects().size(), 1);
    EXPECT_EQ(store.fetchProjects().at(0).name, "Renamed");

    store.upsert({ sampleRecord(p.id, "A.JPG"), sampleRecord(p.id, "B.JPG") });
    store.deleteProject(p.id);
    store.deleteProject(QStringLiteral("no such id"));
    EXPECT_TRUE(store.fetchProjects().isEmpty());
    EXPECT_TRUE(store.fetchFiles(p.id, 500).isEmpty());
}

// A completed record stands for one archived file: a record of the same file replaces it,
// whatever its key; a record of another file never does, whatever key it comes with, nor does a
// card file that was not archived. The key only finds the shot's copies: every one of them.
TEST_F(StoreQueries, ACompletedRecordIsReplacedOnlyByARecordOfTheSameFile)
{
    const Project p = store.save(sampleProject());
    const QString plain = QStringLiteral("/data/Archive/IMG_0001.JPG");
    const QString counter = QStringLiteral("/data/Archive/IMG_0001-1.JPG");
    auto copy = [&](const QString& path, QChar bytes, const QString& key = {}) {
        FileRecord r = sampleRecord(p.id, QStringLiteral("IMG_0001.JPG"));
        r.destinationPath = path;
        r.checksum = QString(64, bytes);
        if (!key.isEmpty())
            r.dedupKey = key;
        return r;
    };
    auto unarchived = [&](TransferStatus status) {
        FileRecord r = sampleRecord(p.id, QStringLiteral("IMG_0001.JPG"), status);
        r.sourceVolume = QStringLiteral("uuid:cccc");
        return r;
    };
    const QString key = copy(plain, u'a').dedupKey;
    struct Case {
        const char* name;
        QList<FileRecord> first;
        FileRecord then;
        // The destination paths (or statuses) recorded afterwards, sorted.
        QStringList left;
    };
    const QList<Case> cases = {
        { "the same file again", { copy(plain, u'a') }, copy(plain, u'b'), { plain } },
        { "another file of the key, other bytes", { copy(plain, u'a') }, copy(counter, u'b'), { counter, plain } },
        { "another file of the key, the same bytes", { copy(plain, u'a') }, copy(counter, u'a'), { counter, plain } },
        { "a third file after two of the same bytes", { copy(plain, u'a'), copy(counter, u'a') },
          copy(QStringLiteral("/data/Archive/IMG_0001-2.JPG"), u'a'),
          { counter, QStringLiteral("/data/Archive/IMG_0001-2.JPG"), plain } },
        { "the same file under the key with its checksum", { copy(plain, u'a') }, copy(plain, u'a', key + u'|' + QString(64, u'a')), { plain } },
        { "a skip of a card file", { copy(plain, u'a') }, unarchived(TransferStatus::skippedDuplicate), { plain, "skippedDuplicate" } },
        { "a failure of a card file", { copy(plain, u'a') }, unarchived(TransferStatus::failed), { plain, "failed" } },
    };
    for (const Case& c : cases) {
        for (const FileRecord& r : store.fetchFiles(p.id, 100))
            store.deleteFileRecords({ r.id });
        for (const FileRecord& r : c.first)
            store.upsert({ r });
        store.upsert({ c.then, c.then });
        QStringList left;
        for (const FileRecord& r : store.fetchFiles(p.id, 100))
            left << r.destinationPath.value_or(TransferStatuses::rawValue(r.status));
        left.sort();
        EXPECT_EQ(left, c.left) << c.name;
        QStringList found = importedPaths(store, p.id, key);
        found.sort();
        const QStringList copies = c.left.filter(QStringLiteral("/"));
        EXPECT_EQ(found, copies) << c.name;
    }
}

TEST_F(StoreQueries, UpsertRollsBackAFailingBatch)
{
    const Project p = store.save(sampleProject());
    store.upsert({ sampleRecord(p.id, "IMG_0001.JPG") });

    FileRecord orphan = sampleRecord(QStringLiteral("NO-SUCH-PROJECT"), "X.JPG");
    try {
        store.upsert({ sampleRecord(p.id, "C.JPG"), sampleRecord(p.id, "D.JPG"), orphan });
        FAIL() << "a record of a missing project must be refused";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), 19);
        EXPECT_TRUE(error.description().startsWith("SQLite error 19: FOREIGN KEY constraint failed - while executing `"))
            << error.description().toStdString();
        EXPECT_FALSE(error.description().contains("NO-SUCH-PROJECT"));
    }
    EXPECT_EQ(store.fetchFiles(p.id, 10).size(), 1);
}

TEST_F(StoreQueries, ReadsFilterAndOrder)
{
    const Project mine = store.save(sampleProject("Mine"));
    Project other = sampleProject("Other");
    other.createdAt = other.createdAt.addSecs(-10);
    other = store.save(other);

    const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    QList<FileRecord> records;
    for (int i = 0; i < 600; ++i)
        records << sampleRecord(mine.id, QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), TransferStatus::completed, base.addSecs(i));
    FileRecord failed = sampleRecord(mine.id, "BAD.JPG", TransferStatus::failed, base.addSecs(-5));
    failed.errorMessage = QStringLiteral("The file could not be read");
    FileRecord noDestination = sampleRecord(mine.id, "ODD.JPG", TransferStatus::completed, base.addSecs(-6));
    noDestination.destinationPath.reset();
    records << failed << noDestination;
    FileRecord elsewhere = sampleRecord(other.id, "img_0001.jpg");
    FileRecord elsewhereFailed = sampleRecord(other.id, "LOST.JPG", TransferStatus::failed);
    records << elsewhere << elsewhereFailed;
    store.upsert(records);

    const QList<FileRecord> newest = store.fetchFiles(mine.id, 500);
    ASSERT_EQ(newest.size(), 500);
    EXPECT_EQ(newest.first().fileName, "IMG_0599.JPG");
    EXPECT_EQ(newest.last().fileName, "IMG_0100.JPG");

    const QList<FileRecord> completed = store.completedFileRecords(mine.id);
    EXPECT_EQ(completed.size(), 601);
    for (const FileRecord& r : completed)
        EXPECT_EQ(r.status, TransferStatus::completed);

    // Where a completed record says its file is, asked by key as the import asks: every
    // completed record of the project answers, and a record with no path, a failed one or
    // another project's key does not.
    for (qsizetype i = 0; i < 600; ++i)
        ASSERT_EQ(importedPaths(store, mine.id, records[i].dedupKey), QStringList { *records[i].destinationPath }) << i;
    EXPECT_EQ(importedPaths(store, mine.id, records[3].dedupKey), QStringList { "/data/Archive/IMG_0003.JPG" });
    EXPECT_TRUE(importedPaths(store, mine.id, noDestination.dedupKey).isEmpty());
    EXPECT_TRUE(importedPaths(store, mine.id, failed.dedupKey).isEmpty());
    EXPECT_TRUE(importedPaths(store, other.id, records[3].dedupKey).isEmpty());
    EXPECT_TRUE(store.isRecordedDestination(mine.id, "/data/Archive/IMG_0003.JPG"));
    EXPECT_FALSE(store.isRecordedDestination(other.id, "/data/Archive/IMG_0003.JPG"));

    // Only the files asked about, whatever the case of their names, each with the copy its record
    // names and that project's archive; a completed record naming no copy has none to compare.
    const QList<QPair<QString, qint64>> asked = { { "IMG_0001.JPG", 2048 }, { "LOST.JPG", 2048 }, { "img_0001.jpg", 4096 }, { "ODD.JPG", 2048 } };
    const QHash<QString, QList<DatabaseService::CopyElsewhere>> others = store.completedElsewhere(mine.id, asked);
    EXPECT_EQ(others.size(), 1);
    EXPECT_EQ(others.value("img_0001.jpg|2048"),
              (QList<DatabaseService::CopyElsewhere> { { other.id, "Other", "/data/Archive", "/data/Archive/img_0001.jpg" } }));
    const QHash<QString, QList<DatabaseService::CopyElsewhere>> mineSeenByOther = store.completedElsewhere(other.id, asked);
    EXPECT_EQ(mineSeenByOther.size(), 1);
    EXPECT_EQ(mineSeenByOther.value("img_0001.jpg|2048"),
              (QList<DatabaseService::CopyElsewhere> { { mine.id, "Mine", "/data/Archive", "/data/Archive/IMG_0001.JPG" } }));
    EXPECT_TRUE(store.completedElsewhere(other.id, {}).isEmpty());

    QStringList ids;
    for (int i = 0; i < 550; ++i)
        ids << records[i].id;
    ids << QStringLiteral("missing-id");
    store.deleteFileRecords(ids);
    store.deleteFileRecords({});
    EXPECT_EQ(store.fetchFiles(mine.id, 1000).size(), 52);
}

TEST_F(StoreQueries, UnreadableRowsFailTheRead)
{
    const Project p = store.save(sampleProject());
    store.upsert({ sampleRecord(p.id, "A.JPG") });
    store.pool().write([](SqliteConnection& db) { db.run("UPDATE fileRecord SET kind = 'rawPhoto'"); });
    EXPECT_THROW(store.fetchFiles(p.id, 10), StoreError);
}

TEST_F(StoreQueries, ObservationFollowsCommitsAndSurvivesErrors)
{
    QList<QList<Project>> deliveries;
    QStringList errors;
    auto token = store.observeProjects([&](const QList<Project>& projects) { deliveries << projects; },
                                       [&](const StoreError& error) { errors << error.description(); });
    ASSERT_TRUE(waitFor([&] { return deliveries.size() == 1; }));
    EXPECT_TRUE(deliveries[0].isEmpty());

    const Project p = store.save(sampleProject());
    ASSERT_TRUE(waitFor([&] { return !deliveries.last().isEmpty(); }));
    EXPECT_EQ(deliveries.last().at(0).id, p.id);

    // A row that cannot be read fails one fetch; the next change is delivered again.
    store.pool().write([](SqliteConnection& db) { db.run("UPDATE project SET createdAt = 'garbage'"); });
    ASSERT_TRUE(waitFor([&] { return errors.size() == 1; }));
    store.pool().write([](SqliteConnection& db) { db.run("UPDATE project SET createdAt = '2024-01-01 00:00:00.000'"); });
    ASSERT_TRUE(waitFor([&] { return deliveries.size() >= 3; }));

    const qsizetype before = deliveries.size();
    store.deleteProject(p.id);
    ASSERT_TRUE(waitFor([&] { return deliveries.last().isEmpty(); }));

    // Writes to other tables are not the observer's business; a cancelled token hears nothing.
    token->cancel();
    store.save(sampleProject("After"));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(deliveries.last().isEmpty());
    EXPECT_GT(deliveries.size(), before);
}

TEST_F(StoreQueries, ASecondWriterWaitsThenGetsTheBusyError)
{
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Reads are not held up by the other connection's write lock.
    EXPECT_NO_THROW(store.fetchProjects());
    try {
        store.save(sampleProject());
        FAIL() << "the write must fail while another connection holds the lock";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), 5);
        EXPECT_TRUE(error.description().startsWith("SQLite error 5: database is locked")) << error.description().toStdString();
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_NO_THROW(store.save(sampleProject()));
}

TEST_F(StoreQueries, CommittedHistorySurvivesAPowerCut)
{
    // FULL makes every committed batch durable before the commit returns.
    qint64 synchronous = -1;
    store.pool().writeWithoutTransaction([&](SqliteConnection& db) {
        synchronous = db.fetch("PRAGMA synchronous").at(0).integer("synchronous");
    });
    EXPECT_EQ(synchronous, 2);
}

// A number in a date column reads as seconds since 1970 only while it names a date the store
// can write back as text (years 1 to 9999); any other number fails the read like bad text does,
// instead of passing for an invalid date or one 292 million years ago.
TEST_F(StoreQueries, NumbersInDateColumnsOutsideTheStoreRangeFailTheRead)
{
    struct Case {
        const char* sql; // the stored value, as an SQL literal
        std::optional<qint64> msecs;
    };
    const Case cases[] = {
        { "1700000000", 1700000000000 },
        { "1700000000.25", 1700000000250 },
        { "-62135596800", QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch() },
        { "253402300799", QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), QTimeZone::utc()).toMSecsSinceEpoch() },
        { "'1700000000'", 1700000000000 },
        { "-62135596801", std::nullopt },
        { "253402300800", std::nullopt },
        { "9223372036854775807", std::nullopt },
        { "-9223372036854775808", std::nullopt },
        { "1e300", std::nullopt },
        { "-1e19", std::nullopt },
        { "9e999", std::nullopt },  // infinity
        { "-9e999", std::nullopt },
        { "'-100000000000'", std::nullopt },
        { "'1e300'", std::nullopt },
    };
    const Project p = store.save(sampleProject());
    store.upsert({ sampleRecord(p.id, "A.JPG") });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        store.pool().write([&](SqliteConnection& db) {
            db.run(QStringLiteral("UPDATE project SET lastImportAt = %1").arg(QString::fromUtf8(c.sql)));
            db.run(QStringLiteral("UPDATE fileRecord SET captureDate = %1").arg(QString::fromUtf8(c.sql)));
        });
        if (!c.msecs) {
            try {
                store.fetchProjects();
                ADD_FAILURE() << "the project list was read";
            } catch (const StoreError& error) {
                EXPECT_TRUE(error.description().startsWith("Decoding error: column `lastImportAt`")) << error.description().toStdString();
            }
            EXPECT_THROW(store.fetchFiles(p.id, 10), StoreError);
            continue;
        }
        const QList<Project> projects = store.fetchProjects();
        ASSERT_EQ(projects.size(), 1);
        ASSERT_TRUE(projects[0].lastImportAt.has_value());
        EXPECT_EQ(projects[0].lastImportAt->toMSecsSinceEpoch(), *c.msecs);
        const QList<FileRecord> files = store.fetchFiles(p.id, 10);
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(files[0].captureDate->toMSecsSinceEpoch(), *c.msecs);
        // What was read can be written back and read again.
        EXPECT_EQ(store.save(projects[0]).lastImportAt, projects[0].lastImportAt);
        EXPECT_EQ(store.fetchProjects()[0].lastImportAt, projects[0].lastImportAt);
    }
}

// A date the store cannot write as its text is refused before anything is written: an empty or
// five-digit year in a date column would fail every later read of the project list.
TEST_F(StoreQueries, DatesOutsideTheStoreRangeAreNeverWritten)
{
    const Project saved = store.save(sampleProject());
    store.upsert({ sampleRecord(saved.id, "A.JPG") });
    const QDateTime unwritable[] = {
        QDateTime(),
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), QTimeZone::utc()),
        QDateTime(QDate(-1, 12, 31), QTime(0, 0), QTimeZone::utc()),
        QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2, QTimeZone::utc()),
    };
    for (const QDateTime& date : unwritable) {
        SCOPED_TRACE(date.toString(Qt::ISODateWithMs).toStdString());
        Project p = saved;
        p.lastImportAt = date;
        EXPECT_THROW(store.save(p), StoreError);
        p = saved;
        p.createdAt = date;
        EXPECT_THROW(store.save(p), StoreError);
        EXPECT_THROW(store.recordImportSummary(saved.id, 1, 2, date), StoreError);

        FileRecord r = sampleRecord(saved.id, "B.JPG");
        r.captureDate = date;
        EXPECT_THROW(store.upsert({ r }), StoreError);

        const QList<Project> projects = store.fetchProjects();
        ASSERT_EQ(projects.size(), 1);
        EXPECT_EQ(projects[0].createdAt, saved.createdAt);
        EXPECT_EQ(projects[0].lastImportAt, saved.lastImportAt);
        EXPECT_EQ(store.fetchFiles(saved.id, 10).size(), 1);
    }
    EXPECT_EQ(sqliteCli(file, "SELECT count(*) FROM project WHERE lastImportAt = '' OR createdAt = ''"), sqliteCliAvailable() ? "0" : "");
}

// Looking a project up by name and creating it when missing is one step: a second creation of
// the same name finds the first project instead of adding another.
TEST_F(StoreQueries, ProjectByNameIsFoundOrCreatedOnce)
{
    EXPECT_FALSE(store.projectNamed(QStringLiteral("Trip")).has_value());
    const Project first = *store.projectNamed(QStringLiteral("Trip"), sampleProject(QStringLiteral("Trip")));
    const Project second = *store.projectNamed(QStringLiteral("Trip"), sampleProject(QStringLiteral("Trip")));
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(store.fetchProjects().size(), 1);
    EXPECT_FALSE(store.projectNamed(QStringLiteral("trip")).has_value()); // names compare exactly

    // Several of one name (made before names were checked): the newest wins.
    Project newer = sampleProject(QStringLiteral("Trip"));
    newer.createdAt = first.createdAt.addSecs(60);
    store.save(newer);
    EXPECT_EQ(store.projectNamed(QStringLiteral("Trip"))->id, newer.id);
    EXPECT_EQ(store.projectNamed(QStringLiteral("Trip"), sampleProject(QStringLiteral("Trip")))->id, newer.id);
}

// A file or folder that a dead reader could not read was recorded failed under a key of unknown
// size and metadata. Archiving the file from the same card ends those records of its own path and
// of the folders above it, in the same write; other records stay: those of another card at the
// same path, and those that know no card (made before cards were recorded, or of a card whose
// identity could not be read).
TEST_F(StoreQueries, ArchivingAFileEndsTheFailuresOfItsUnreadPathOnTheSameCard)
{
    const Project p = store.save(sampleProject());
    const Project other = store.save(sampleProject(QStringLiteral("Other")));
    const std::optional<QString> cardA = QStringLiteral("uuid:aaaa");
    const std::optional<QString> cardB = QStringLiteral("uuid:bbbb");
    auto unread = [](const QString& projectId, const QString& path, const std::optional<QString>& card) {
        FileRecord r = sampleRecord(projectId, QStringLiteral("x"), TransferStatus::failed);
        r.sourcePath = path;
        r.fileName = path.section(u'/', -1);
        r.fileSize = 0;
        r.dedupKey = FileRecord::makeDedupKey(r.fileName, 0, std::nullopt, std::nullopt);
        r.sourceVolume = card;
        return r;
    };
    struct Case {
        const char* name;
        FileRecord record;
        bool stays;
    };
    FileRecord measured = sampleRecord(p.id, QStringLiteral("IMG_0001.JPG"), TransferStatus::failed);
    measured.dedupKey = FileRecord::makeDedupKey(measured.fileName, 999, std::nullopt, std::nullopt);
    measured.sourceVolume = cardA;
    // The file met before its metadata could be read: keyed by its file date and no camera.
    FileRecord undated = sampleRecord(p.id, QStringLiteral("IMG_0001.JPG"), TransferStatus::failed);
    undated.dedupKey = FileRecord::makeDedupKey(undated.fileName, undated.fileSize, QDateTime::fromSecsSinceEpoch(1'600'000'000), std::nullopt);
    undated.sourceVolume = cardA;
    FileRecord undatedElsewhere = undated;
    undatedElsewhere.id = QStringLiteral("UNDATED-B");
    undatedElsewhere.sourceVolume = cardB;
    const QList<Case> cases = {
        { "the file itself", unread(p.id, QStringLiteral("/media/card/DCIM/IMG_0001.JPG"), cardA), false },
        { "the file itself met without its metadata", undated, false },
        { "the same file of another card met without its metadata", undatedElsewhere, true },
        { "the folder above it", unread(p.id, QStringLiteral("/media/card/DCIM"), cardA), false },
        { "the card's own folder", unread(p.id, QStringLiteral("/media/card"), cardA), false },
        { "a file beside it", unread(p.id, QStringLiteral("/media/card/DCIM/IMG_0002.JPG"), cardA), true },
        { "a folder beside it", unread(p.id, QStringLiteral("/media/card/MISC"), cardA), true },
        { "a folder whose name it starts with", unread(p.id, QStringLiteral("/media/card/DC"), cardA), true },
        { "the same path in another project", unread(other.id, QStringLiteral("/media/card/DCIM/IMG_0001.JPG"), cardA), true },
        { "a failure with a measured size", measured, true },
        { "a folder above it on another card", unread(p.id, QStringLiteral("/media/card/DCIM/100CANON"), cardB), true },
        { "a folder above it of no known card", unread(p.id, QStringLiteral("/media/card/DCIM/101CANON"), std::nullopt), true },
        { "a folder above a file of no known card", unread(p.id, QStringLiteral("/media/card/DCIM/102CANON"), cardA), true },
    };
    QList<FileRecord> failures;
    for (const Case& c : cases)
        failures << c.record;
    store.upsert(failures);

    // Card A's files (one below each of the first two folders), and a file of no known card.
    auto completed = [&](const QString& folder, const QString& name, const std::optional<QString>& card) {
        FileRecord r = sampleRecord(p.id, name);
        r.sourcePath = folder + u'/' + name;
        r.sourceVolume = card;
        return r;
    };
    const FileRecord fromA = completed(QStringLiteral("/media/card/DCIM"), QStringLiteral("IMG_0001.JPG"), cardA);
    const FileRecord unknown = completed(QStringLiteral("/media/card/DCIM/102CANON"), QStringLiteral("IMG_0103.JPG"), std::nullopt);
    store.upsert({ fromA, completed(QStringLiteral("/media/card/DCIM/100CANON"), QStringLiteral("IMG_0101.JPG"), cardA),
                   completed(QStringLiteral("/media/card/DCIM/101CANON"), QStringLiteral("IMG_0102.JPG"), cardA), unknown });

    QSet<QString> remaining;
    for (const Project& project : { p, other })
        for (const FileRecord& record : store.fetchFiles(project.id, 100))
            remaining.insert(record.id);
    for (const Case& c : cases)
        EXPECT_EQ(remaining.contains(c.record.id), c.stays) << c.name;
    EXPECT_EQ(store.completedFileRecords(p.id).size(), 4);
    // The card each record was read from is kept with it.
    for (const FileRecord& record : store.fetchFiles(p.id, 100)) {
        if (record.id == fromA.id) {
            EXPECT_EQ(record.sourceVolume, cardA);
        } else if (record.id == unknown.id) {
            EXPECT_FALSE(record.sourceVolume.has_value());
        }
    }
}

// The first filesystem recorded for a backup folder stays; taking the folder off the project's
// list forgets it, so the folder added again on a new disk starts afresh.
TEST_F(StoreQueries, ADestinationFilesystemIsKeptUntilTheFolderLeavesTheProject)
{
    Project p = sampleProject();
    p.secondaryDestinationPaths = { "/srv/backup/", "/data/second" };
    p = store.save(p);
    store.recordDestinationFilesystem(p.id, "/srv/backup/", "first");
    store.recordDestinationFilesystem(p.id, "/srv/backup", "later");
    store.recordDestinationFilesystem(p.id, "/data/second", "second");
    EXPECT_EQ(store.destinationFilesystems(p.id), (QHash<QString, QString> { { "/srv/backup", "first" }, { "/data/second", "second" } }));

    p.secondaryDestinationPaths = { "/data/second" };
    p = store.save(p);
    EXPECT_EQ(store.destinationFilesystems(p.id), (QHash<QString, QString> { { "/data/second", "second" } }));

    store.deleteProject(p.id);
    EXPECT_TRUE(store.destinationFilesystems(p.id).isEmpty());
}

// A failure is one card's file that was not archived: recording it never removes a copy's
// record of the same shot or another card's failure, and only the same card archiving the same
// file ends it.
TEST_F(StoreQueries, AFailureNeverReplacesAnotherCopysRecordOrAnotherCardsFailure)
{
    const Project p = store.save(sampleProject());
    const std::optional<QString> cardA = QStringLiteral("uuid:aaaa");
    const std::optional<QString> cardB = QStringLiteral("uuid:bbbb");
    auto record = [&](TransferStatus status, const std::optional<QString>& card, const QString& path = QStringLiteral("/media/card/DCIM/IMG_0001.JPG")) {
        FileRecord r = sampleRecord(p.id, QStringLiteral("IMG_0001.JPG"), status);
        r.sourcePath = path;
        r.sourceVolume = card;
        if (status == TransferStatus::failed)
            r.errorMessage = QStringLiteral("Not readable");
        return r;
    };
    auto statuses = [&] {
        QStringList found;
        for (const FileRecord& r : store.fetchFiles(p.id, 100))
            found << TransferStatuses::rawValue(r.status) + u'@' + r.sourceVolume.value_or(QStringLiteral("none"));
        found.sort();
        return found.join(u' ').toStdString();
    };

    // Card A archived the shot; card B's copy of it (the same key) fails.
    const FileRecord archivedA = record(TransferStatus::completed, cardA);
    store.upsert({ archivedA });
    store.upsert({ record(TransferStatus::failed, cardB) });
    EXPECT_EQ(statuses(), "completed@uuid:aaaa failed@uuid:bbbb");
    ASSERT_EQ(importedPaths(store, p.id, archivedA.dedupKey), QStringList { *archivedA.destinationPath });

    // Card B fails again on the same file: one failure of B, A's record untouched.
    store.upsert({ record(TransferStatus::failed, cardB) });
    EXPECT_EQ(statuses(), "completed@uuid:aaaa failed@uuid:bbbb");

    // A third card at another path fails on a file of the same key: a failure of its own.
    store.upsert({ record(TransferStatus::failed, std::nullopt, QStringLiteral("/media/other/DCIM/IMG_0001.JPG")) });
    EXPECT_EQ(statuses(), "completed@uuid:aaaa failed@none failed@uuid:bbbb");

    // Card B archives the file: its own failure ends, the unknown card's stays.
    store.upsert({ record(TransferStatus::completed, cardB) });
    EXPECT_EQ(statuses(), "completed@uuid:bbbb failed@none");
}
