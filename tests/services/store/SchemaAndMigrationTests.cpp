/*
 * Checks that the store builds the full schema on a new file, migrates files left by earlier
 * versions without losing rows or tables it does not know, and runs each migration once, in order,
 * in its own transaction. Each test makes a file in a temporary folder in one of three ways: by
 * opening a DatabaseService, by writing raw SQL through the sqlite3 C API, or through
 * migrateAllBut, which leaves out one registered migration. It then opens the store again and
 * reads the result back through the service and, where the sqlite3 command line is installed,
 * through its output. Tests that pass handmade migrations to Migrations::run over a ConnectionPool
 * check rollback and the skipping of steps already recorded.
 */
#include "StoreTestSupport.h"

#include "services/store/DatabaseService.h"
#include "services/store/Migrations.h"

#include <atomic>
#include <mutex>
#include <gtest/gtest.h>
#include <thread>
#include <sqlite3.h>

namespace {

// The 16 identifiers a new file records in corvane_migrations, in the order they are recorded; the
// legacy test expects one more row because its file also holds an identifier the program does not
// know.
const QStringList kIdentifiers = {
    "v1.createProject", "v1.createFileRecord", "v2.projectDeviceWhitelist", "v2.1.reconcileProjectColumns",
    "v3.mergeRawPhotoIntoPhoto", "v4.explicitKindFilter", "v6.checksumAlgorithm", "v7.secondaryDestination",
    "v8.multipleSecondaryDestinations", "v9.projectExcludedExtensions", "v10.pathTemplateAbbreviatedDateTokens",
    "v11.destinationFilesystems", "v12.recordSourceVolume", "v13.historyLookupIndexes",
    "v14.destinationPathIndex", "v15.failuresUnderKeysOfTheirOwn",
};

// Builds a file as the first version of the program left it: only the v1 tables, with two
// identifiers recorded in the bookkeeping table.
void makeLegacyFile(const QString& path)
{
    // An ASSERT here returns only from this helper, not from the calling test.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    // Writes the v1 tables plus a table and a migration identifier the program does not know. It
    // also writes includedKinds values with an empty item, only blanks, and upper-case and
    // repeated items, path templates with upper-case date tokens, and one record with an MD5
    // checksum and one without.
    const char* sql = R"SQL(
CREATE TABLE corvane_migrations (identifier TEXT NOT NULL PRIMARY KEY);
INSERT INTO corvane_migrations VALUES ('v1.createProject'), ('v1.createFileRecord'), ('v0.somethingElse');
CREATE TABLE strangers (x INTEGER);
CREATE TABLE project (id TEXT NOT NULL PRIMARY KEY, name TEXT NOT NULL, destinationPath TEXT NOT NULL,
  pathTemplate TEXT NOT NULL, createdAt DATETIME NOT NULL, updatedAt DATETIME NOT NULL,
  includedKinds TEXT NOT NULL DEFAULT '', includedExtensions TEXT NOT NULL DEFAULT '',
  lastImportCopied INTEGER NOT NULL DEFAULT 0, lastImportTotal INTEGER NOT NULL DEFAULT 0);
CREATE TABLE fileRecord (id TEXT NOT NULL PRIMARY KEY,
  projectId TEXT NOT NULL REFERENCES project(id) ON DELETE CASCADE, sourcePath TEXT NOT NULL,
  destinationPath TEXT, fileName TEXT NOT NULL, fileSize INTEGER NOT NULL, kind TEXT NOT NULL,
  checksumMD5 TEXT, captureDate DATETIME, cameraMake TEXT, cameraModel TEXT, lensModel TEXT,
  dedupKey TEXT NOT NULL, status TEXT NOT NULL, copiedAt DATETIME, errorMessage TEXT, createdAt DATETIME NOT NULL);
CREATE INDEX fileRecord_on_projectId ON fileRecord(projectId);
CREATE UNIQUE INDEX idx_fileRecord_project_dedup ON fileRecord(projectId, dedupKey);
CREATE INDEX idx_fileRecord_status ON fileRecord(status);
INSERT INTO project (id, name, destinationPath, pathTemplate, createdAt, updatedAt, includedKinds)
  VALUES ('P1', 'Old', '/data/Old', '{YEAR}/{MONTH}/{DAY}-{YEAR}', '2023-01-02 03:04:05.678', '2023-01-02 03:04:05.678', 'video,,rawPhoto'),
         ('P2', 'Blank', '/data/Blank', '{year}/x', '2023-01-03 00:00:00.000', '2023-01-03 00:00:00.000', '   '),
         ('P3', 'Caps', '/data/Caps', 'x', '2023-01-04 00:00:00.000', '2023-01-04 00:00:00.000', 'RAWPHOTO,video,video');
INSERT INTO fileRecord (id, projectId, sourcePath, fileName, fileSize, kind, checksumMD5, dedupKey, status, createdAt)
  VALUES ('F1', 'P1', '/card/a.cr2', 'a.cr2', 10, 'rawPhoto', 'd41d8cd98f00b204e9800998ecf8427e', 'a.cr2|10|no-date|no-model', 'completed', '2023-01-02 03:04:05.678'),
         ('F2', 'P1', '/card/b.mov', 'b.mov', 20, 'video', NULL, 'b.mov|20|no-date|no-model', 'failed', '2023-01-02 03:04:06.000');
)SQL";
    char* error = nullptr;
    // On failure, prints SQLite's error text so the broken statement can be found.
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_close(db);
}

} // namespace

TEST(StoreSchema, NewFileHasTheFullSchemaInWalMode)
{
    // Every check in this test goes through the command line, so without it nothing can be
    // verified.
    if (!sqliteCliAvailable())
        GTEST_SKIP() << "the sqlite3 command line is not installed";
    TempDir dir;
    // The folders in this path do not exist yet, so the checks below pass only if opening the
    // store creates them.
    const QString file = dir.filePath(QStringLiteral("nested/deeper/corvane.sqlite"));
    { DatabaseService store(file); }

    // The scoped store is destroyed before this runs; the journal mode is stored in the file, so a
    // fresh command-line connection still reports wal.
    EXPECT_EQ(sqliteCli(file, "PRAGMA journal_mode;"), "wal");
    // cid|name|type|notnull|dflt_value|pk
    EXPECT_EQ(sqliteCli(file, "SELECT name||'|'||type||'|'||\"notnull\"||'|'||ifnull(dflt_value,'-')||'|'||pk FROM pragma_table_info('project');"),
              "id|TEXT|1|-|1\n"
              "name|TEXT|1|-|0\n"
              "destinationPath|TEXT|1|-|0\n"
              "pathTemplate|TEXT|1|-|0\n"
              "includedKinds|TEXT|1|''|0\n"
              "includedExtensions|TEXT|1|''|0\n"
              "accentHex|TEXT|1|'FF4FA3'|0\n"
              "lastImportCopied|INTEGER|1|0|0\n"
              "lastImportTotal|INTEGER|1|0|0\n"
              "lastImportAt|DATETIME|0|-|0\n"
              "createdAt|DATETIME|1|-|0\n"
              "updatedAt|DATETIME|1|-|0\n"
              "enforcesDeviceWhitelist|BOOLEAN|1|0|0\n"
              "allowedDevices|TEXT|1|''|0\n"
              "secondaryDestinationPath|TEXT|0|-|0\n"
              "secondaryDestinationPaths|TEXT|0|-|0\n"
              "excludedExtensions|TEXT|1|''|0");
    // fileRecord keeps the v1 column checksumMD5 beside the later checksum and checksumAlgorithm
    // columns.
    EXPECT_EQ(sqliteCli(file, "SELECT name||'|'||type||'|'||\"notnull\"||'|'||ifnull(dflt_value,'-')||'|'||pk FROM pragma_table_info('fileRecord');"),
              "id|TEXT|1|-|1\n"
              "projectId|TEXT|1|-|0\n"
              "sourcePath|TEXT|1|-|0\n"
              "destinationPath|TEXT|0|-|0\n"
              "fileName|TEXT|1|-|0\n"
              "fileSize|INTEGER|1|-|0\n"
              "kind|TEXT|1|-|0\n"
              "checksumMD5|TEXT|0|-|0\n"
              "captureDate|DATETIME|0|-|0\n"
              "cameraMake|TEXT|0|-|0\n"
              "cameraModel|TEXT|0|-|0\n"
              "lensModel|TEXT|0|-|0\n"
              "dedupKey|TEXT|1|-|0\n"
              "status|TEXT|1|-|0\n"
              "copiedAt|DATETIME|0|-|0\n"
              "errorMessage|TEXT|0|-|0\n"
              "createdAt|DATETIME|1|-|0\n"
              "checksum|TEXT|0|-|0\n"
              "checksumAlgorithm|TEXT|0|-|0\n"
              "secondaryCopiedAt|DATETIME|0|-|0\n"
              "sourceVolume|TEXT|0|-|0");
    // origin 'c' keeps only indexes made by CREATE INDEX, leaving out the ones SQLite makes for
    // primary keys; of the seven, only the dedup index is unique.
    EXPECT_EQ(sqliteCli(file, "SELECT name||'|'||\"unique\" FROM pragma_index_list('fileRecord') WHERE origin='c' ORDER BY name;"),
              "fileRecord_on_projectId|0\nidx_fileRecord_project_created|0\nidx_fileRecord_project_dedup|1\n"
              "idx_fileRecord_project_destination|0\nidx_fileRecord_project_status|0\nidx_fileRecord_size_status|0\nidx_fileRecord_status|0");
    // Column order matters: the unique index is on projectId first, then dedupKey.
    EXPECT_EQ(sqliteCli(file, "SELECT group_concat(name, ',') FROM pragma_index_info('idx_fileRecord_project_dedup');"), "projectId,dedupKey");
    // Deleting a project deletes its file records through the cascade.
    EXPECT_EQ(sqliteCli(file, "SELECT \"table\"||'|'||\"from\"||'|'||\"to\"||'|'||on_update||'|'||on_delete FROM pragma_foreign_key_list('fileRecord');"),
              "project|projectId|id|NO ACTION|CASCADE");
    EXPECT_EQ(sqliteCli(file, "SELECT name FROM pragma_index_list('project') WHERE origin='c';"), "");
    // Ordering by rowid checks that migrations are recorded in the order they ran, not just that
    // all are present.
    EXPECT_EQ(sqliteCli(file, "SELECT group_concat(identifier, ',') FROM (SELECT identifier FROM corvane_migrations ORDER BY rowid);"),
              kIdentifiers.join(u','));
}

TEST(StoreSchema, LegacyFileMigratesAndKeepsWhatItDoesNotKnow)
{
    TempDir dir;
    const QString file = dir.filePath(QStringLiteral("legacy.sqlite"));
    makeLegacyFile(file);

    // Opening the store runs every migration the legacy file has not recorded.
    DatabaseService store(file);
    const QList<Project> projects = store.fetchProjects();
    ASSERT_EQ(projects.size(), 3);
    // Newest first.
    EXPECT_EQ(projects[2].id, "P1");
    // 'video,,rawPhoto' loses its empty item, and rawPhoto reads back as photo.
    EXPECT_EQ(projects[2].includedKinds, (QList<FileKind> { FileKind::video, FileKind::photo }));
    // Every occurrence of an upper-case date token is rewritten, including the second {YEAR}.
    EXPECT_EQ(projects[2].pathTemplate, "{YYYY}/{MM}/{DD}-{YYYY}");
    EXPECT_EQ(projects[2].accentHex, "FF4FA3");
    EXPECT_FALSE(projects[2].lastImportAt.has_value());
    // P2 stored only blanks, which read back as all media kinds.
    EXPECT_EQ(projects[1].includedKinds, FileKinds::mediaKinds());
    // The lower-case {year} is left as it stands, so the token rewrite is case-sensitive.
    EXPECT_EQ(projects[1].pathTemplate, "{year}/x");
    // Selected by the case-blind LIKE, but only empty and repeated items go.
    if (sqliteCliAvailable()) {
        EXPECT_EQ(sqliteCli(file, "SELECT includedKinds FROM project WHERE id='P3';"), "RAWPHOTO,video");
        // 16 registered identifiers plus the unknown 'v0.somethingElse', which must survive.
        EXPECT_EQ(sqliteCli(file, "SELECT count(*) FROM corvane_migrations;"), QString::number(kIdentifiers.size() + 1));
        // A dropped table would make this query fail with no output rather than print 0.
        EXPECT_EQ(sqliteCli(file, "SELECT count(*) FROM strangers;"), "0");
    }

    // The order of the returned records is not relied on, so the next two lines pick them by id.
    const QList<FileRecord> records = store.fetchFiles(QStringLiteral("P1"), 10);
    ASSERT_EQ(records.size(), 2);
    const FileRecord& raw = records[1].id == u"F1" ? records[1] : records[0];
    const FileRecord& movie = records[1].id == u"F1" ? records[0] : records[1];
    // F1 was stored with kind rawPhoto.
    EXPECT_EQ(raw.kind, FileKind::photo);
    // The MD5 value moves into checksum and is labelled md5; F2 had no MD5, so both fields stay
    // empty.
    EXPECT_EQ(raw.checksum, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(raw.checksumAlgorithm, QStringLiteral("md5"));
    EXPECT_FALSE(movie.checksum.has_value());
    EXPECT_FALSE(movie.checksumAlgorithm.has_value());
}

TEST(StoreSchema, SingleSecondaryDestinationBecomesAList)
{
    TempDir dir;
    const QString file = dir.filePath(QStringLiteral("v7.sqlite"));
    {
        // Builds a fully migrated file with two projects.
        DatabaseService store(file);
        Project a = sampleProject("A");
        Project b = sampleProject("B");
        store.save(a);
        store.save(b);
    }
    // Pretend the file stopped at v7 with the single-destination column filled in.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    // Removing three identifiers and the list column makes the next open run v8, v9 and v10 again
    // on a file whose other columns already exist. A's path ends in a space and B's is only
    // blanks.
    const char* sql = R"SQL(
DELETE FROM corvane_migrations WHERE identifier IN ('v8.multipleSecondaryDestinations', 'v9.projectExcludedExtensions', 'v10.pathTemplateAbbreviatedDateTokens');
ALTER TABLE project DROP COLUMN secondaryDestinationPaths;
UPDATE project SET secondaryDestinationPath = '/media/Backup Disk/Photos ' WHERE name = 'A';
UPDATE project SET secondaryDestinationPath = '   ' WHERE name = 'B';
)SQL";
    // DROP COLUMN needs SQLite 3.35 or later.
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    DatabaseService store(file);
    for (const Project& p : store.fetchProjects()) {
        if (p.name == u"A") {
            // The trailing space survives, so the path is not trimmed when it becomes a list.
            EXPECT_EQ(p.secondaryDestinationPaths, QStringList { "/media/Backup Disk/Photos " });
        }
        else
            EXPECT_TRUE(p.secondaryDestinationPaths.isEmpty());
    }
    if (sqliteCliAvailable()) {
        // A's path is stored as a JSON array with its slashes escaped as \/; B's blank path
        // becomes NULL rather than an empty list.
        EXPECT_EQ(sqliteCli(file, "SELECT ifnull(secondaryDestinationPaths,'NULL') FROM project ORDER BY name;"),
                  "[\"\\/media\\/Backup Disk\\/Photos \"]\nNULL");
    }
}

TEST(StoreSchema, ReopeningAnUpToDateFileChangesNothing)
{
    TempDir dir;
    const QString file = dir.filePath(QStringLiteral("c.sqlite"));
    Project saved;
    {
        DatabaseService store(file);
        // save returns the project as stored, including the updatedAt it set.
        saved = store.save(sampleProject());
    }
    DatabaseService again(file);
    const QList<Project> projects = again.fetchProjects();
    ASSERT_EQ(projects.size(), 1);
    // An unchanged updatedAt shows that reopening rewrote no project row.
    EXPECT_EQ(projects[0].updatedAt, saved.updatedAt);
    if (sqliteCliAvailable()) {
        // Exactly 16 rows: reopening recorded no identifier a second time.
        EXPECT_EQ(sqliteCli(file, "SELECT count(*) FROM corvane_migrations;"), QString::number(kIdentifiers.size()));
    }
}

TEST(StoreSchema, FailingMigrationRollsBackAndKeepsEarlierOnes)
{
    TempDir dir;
    const QString file = dir.filePath(QStringLiteral("m.sqlite"));
    // The second migration creates a table before it fails, so the test can see whether that table
    // is rolled back.
    std::vector<Migration> migrations = {
        { "a.first", [](SqliteConnection& db) { db.execute("CREATE TABLE first (x)"); } },
        { "b.broken", [](SqliteConnection& db) {
             db.execute("CREATE TABLE second (x)");
             db.execute("THIS IS NOT SQL");
         } },
    };
    {
        // The pool lives in its own scope so its connections are closed before the command line
        // reads the file.
        ConnectionPool pool(file);
        EXPECT_THROW(Migrations::run(pool, migrations), StoreError);
    }
    if (sqliteCliAvailable()) {
        // a.first stays recorded, so each migration commits on its own and a later failure does
        // not undo it.
        EXPECT_EQ(sqliteCli(file, "SELECT group_concat(identifier) FROM corvane_migrations;"), "a.first");
        // The table made inside the failing migration is gone, so that migration's changes were
        // rolled back together.
        EXPECT_EQ(sqliteCli(file, "SELECT count(*) FROM sqlite_master WHERE name='second';"), "0");
    }
}

// Two processes opening a new file at once both find every migration pending; the one that
// waited for the other's write must not run a migration the other has just recorded ("table
// already exists" would stop the program). Here the first migration records the second one,
// as the other process would have done meanwhile.
TEST(StoreSchema, AMigrationRecordedMeanwhileIsNotRunAgain)
{
    TempDir dir;
    const QString file = dir.filePath(QStringLiteral("m.sqlite"));
    // a.first also does b.second's work and records it, as a concurrent process would have done.
    std::vector<Migration> migrations = {
        { "a.first", [](SqliteConnection& db) {
             db.execute("CREATE TABLE first (x)");
             db.execute("CREATE TABLE second (x)");
             db.execute("INSERT INTO corvane_migrations (identifier) VALUES ('b.second')");
         } },
        { "b.second", [](SqliteConnection& db) { db.execute("CREATE TABLE second (x)"); } },
        { "c.third", [](SqliteConnection& db) { db.execute("CREATE TABLE third (x)"); } },
    };
    ConnectionPool pool(file);
    // Running b.second from the pending list taken at the start would fail on CREATE TABLE second,
    // so run has to see the new row before each step.
    EXPECT_NO_THROW(Migrations::run(pool, migrations));
    QStringList identifiers;
    pool.read([&](SqliteConnection& db) {
        for (const SqlRow& row : db.fetch("SELECT identifier FROM corvane_migrations ORDER BY identifier"))
            identifiers << row.text("identifier");
    });
    // Sorted by identifier; each one appears once and c.third still runs after the skipped step.
    EXPECT_EQ(identifiers, QStringList({ "a.first", "b.second", "c.third" }));
}

// Many connections opening one new file at the same moment, as several command-line runs do
// on a fresh machine: every one opens it.
TEST(StoreSchema, ANewFileOpenedByManyAtOnceMigratesOnce)
{
    TempDir dir;
    const QString file = dir.filePath(QStringLiteral("data/corvane.sqlite"));
    std::vector<std::thread> threads;
    std::atomic<int> opened { 0 };
    std::atomic<int> failed { 0 };
    std::mutex mutex;
    QStringList errors;
    // Six threads each open the same missing file in a folder that does not exist yet.
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
            try {
                DatabaseService store(file);
                // The counters are atomic because the threads update them at once; the error list
                // is guarded by the mutex.
                ++opened;
            } catch (const StoreError& error) {
                ++failed;
                std::lock_guard lock(mutex);
                errors << error.description();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // On failure, prints every error the threads caught.
    EXPECT_EQ(failed.load(), 0) << errors.join('\n').toStdString();
    EXPECT_EQ(opened.load(), 6);
}

// A failure recorded before the history knew cards says nothing of which card it came from: the
// file as the previous version left it keeps that failure after another card (or any card) at
// the same path archives a file below it.
TEST(StoreSchema, AFailureRecordedBeforeCardsWereKnownOutlivesASuccessAtItsPath)
{
    TempDir dir;
    const QString file = dir.filePath(QStringLiteral("v11.sqlite"));
    Project project = sampleProject();
    const QString unread = QStringLiteral("/media/EOS_DIGITAL/DCIM/101CANON");
    // Fills the file as it stood before v12, then lets opening the store run v12 on it.
    migrateAllBut(file, QStringLiteral("v12.recordSourceVolume"), [&](SqliteConnection& db) {
        insertProjectRow(db, project);
        // A failed record for the folder path itself, with size 0 and kind other.
        db.run(QStringLiteral("INSERT INTO fileRecord (id, projectId, sourcePath, fileName, fileSize, kind, dedupKey, status, errorMessage, createdAt)"
                              " VALUES ('F1', ?, ?, '101CANON', 0, 'other', '101canon|0|no-date|no-model', 'failed', 'Not readable', ?)"),
               { project.id, unread, sqlDate(project.createdAt) });
    });
    // An ASSERT inside migrateAllBut returns only from that helper, so the test stops here itself
    // if one failed.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    DatabaseService store(file);
    FileRecord archived = sampleRecord(project.id, QStringLiteral("IMG_0101.JPG"));
    archived.sourcePath = unread + QStringLiteral("/IMG_0101.JPG");
    // The completed record lies below the failed path and names a card.
    archived.sourceVolume = QStringLiteral("uuid:0b1c2d3e-0000-4000-8000-000000000001");
    store.upsert({ archived });

    const QList<FileRecord> records = store.fetchFiles(project.id, 10);
    // The successful upsert removed no row, so the old failure is still present.
    ASSERT_EQ(records.size(), 2);
    const FileRecord& failure = records[0].id == u"F1" ? records[0] : records[1];
    EXPECT_EQ(failure.id, "F1");
    EXPECT_EQ(failure.status, TransferStatus::failed);
    // The migration leaves the old failure with no card.
    EXPECT_FALSE(failure.sourceVolume.has_value());
}

// Failures recorded before they had keys of their own are moved to theirs when the file is opened,
// so that a copy of the shot recorded afterwards leaves them in place.
TEST(StoreSchema, FailuresRecordedEarlierGetKeysOfTheirOwn)
{
    TempDir dir;
    const QString file = dir.filePath(QStringLiteral("v13.sqlite"));
    const Project project = sampleProject();
    FileRecord failed = sampleRecord(project.id, QStringLiteral("IMG_0001.JPG"), TransferStatus::failed);
    failed.sourceVolume = QStringLiteral("uuid:bbbb");
    // Leaves out only v15, so the failed row below sits under the plain dedup key.
    migrateAllBut(file, QStringLiteral("v15.failuresUnderKeysOfTheirOwn"), [&](SqliteConnection& db) {
        insertProjectRow(db, project);
        db.run(QStringLiteral("INSERT INTO fileRecord (id, projectId, sourcePath, fileName, fileSize, kind, dedupKey, status, sourceVolume, createdAt)"
                              " VALUES (?, ?, ?, ?, ?, 'photo', ?, 'failed', ?, ?)"),
               { failed.id, project.id, failed.sourcePath, failed.fileName, failed.fileSize, failed.dedupKey, *failed.sourceVolume,
                 sqlDate(project.createdAt) });
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    DatabaseService store(file);
    // Same name, size and camera as the failure, so sampleRecord gives it the same dedupKey; it
    // differs only in path and card.
    FileRecord archived = sampleRecord(project.id, QStringLiteral("IMG_0001.JPG"));
    archived.sourcePath = QStringLiteral("/media/other/DCIM/IMG_0001.JPG");
    archived.sourceVolume = QStringLiteral("uuid:aaaa");
    // With the unique index on (projectId, dedupKey), this upsert would overwrite the failure if
    // v15 had not moved it to a key of its own.
    store.upsert({ archived });
    const QList<FileRecord> records = store.fetchFiles(project.id, 10);
    ASSERT_EQ(records.size(), 2);
    // The failure keeps its status and the new copy is completed.
    for (const FileRecord& r : records)
        EXPECT_EQ(r.status, r.id == failed.id ? TransferStatus::failed : TransferStatus::completed);
}
