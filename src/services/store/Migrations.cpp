#include "Migrations.h"

#include "models/FileKind.h"
#include "models/TokenSubstitution.h"

#include <QSet>

namespace {

// Table names spliced into SQL that is built by concatenation; SQL written as a single literal
// names its tables inline.
const QString kProject = QStringLiteral("project");
const QString kFileRecord = QStringLiteral("fileRecord");

void createProject(SqliteConnection& db)
{
    db.execute(QStringLiteral(
        "CREATE TABLE \"project\" ("
        "\"id\" TEXT NOT NULL PRIMARY KEY, "
        "\"name\" TEXT NOT NULL, "
        "\"destinationPath\" TEXT NOT NULL, "
        "\"pathTemplate\" TEXT NOT NULL, "
        "\"includedKinds\" TEXT NOT NULL DEFAULT '', "
        "\"includedExtensions\" TEXT NOT NULL DEFAULT '', "
        "\"accentHex\" TEXT NOT NULL DEFAULT 'FF4FA3', "
        "\"lastImportCopied\" INTEGER NOT NULL DEFAULT 0, "
        "\"lastImportTotal\" INTEGER NOT NULL DEFAULT 0, "
        "\"lastImportAt\" DATETIME, "
        "\"createdAt\" DATETIME NOT NULL, "
        "\"updatedAt\" DATETIME NOT NULL)"));
}

void createFileRecord(SqliteConnection& db)
{
    db.execute(QStringLiteral(
        "CREATE TABLE \"fileRecord\" ("
        "\"id\" TEXT NOT NULL PRIMARY KEY, "
        "\"projectId\" TEXT NOT NULL REFERENCES \"project\"(\"id\") ON DELETE CASCADE, "
        "\"sourcePath\" TEXT NOT NULL, "
        "\"destinationPath\" TEXT, "
        "\"fileName\" TEXT NOT NULL, "
        "\"fileSize\" INTEGER NOT NULL, "
        "\"kind\" TEXT NOT NULL, "
        "\"checksumMD5\" TEXT, "
        "\"captureDate\" DATETIME, "
        "\"cameraMake\" TEXT, "
        "\"cameraModel\" TEXT, "
        "\"lensModel\" TEXT, "
        "\"dedupKey\" TEXT NOT NULL, "
        "\"status\" TEXT NOT NULL, "
        "\"copiedAt\" DATETIME, "
        "\"errorMessage\" TEXT, "
        "\"createdAt\" DATETIME NOT NULL)"));
    db.execute(QStringLiteral("CREATE INDEX \"fileRecord_on_projectId\" ON \"fileRecord\"(\"projectId\")"));
    // At most one record per (projectId, dedupKey): a second insert with the same pair fails with
    // a constraint error, which the later failure-key migration relies on to keep failures apart.
    db.execute(QStringLiteral("CREATE UNIQUE INDEX idx_fileRecord_project_dedup ON fileRecord(projectId, dedupKey)"));
    db.execute(QStringLiteral("CREATE INDEX idx_fileRecord_status ON fileRecord(status)"));
}

void projectDeviceWhitelist(SqliteConnection& db)
{
    // SQLite adds a NOT NULL column only with a non-null default, which every existing row takes.
    db.execute(QStringLiteral("ALTER TABLE \"project\" ADD COLUMN \"enforcesDeviceWhitelist\" BOOLEAN NOT NULL DEFAULT 0"));
    db.execute(QStringLiteral("ALTER TABLE \"project\" ADD COLUMN \"allowedDevices\" TEXT NOT NULL DEFAULT ''"));
}

// Adds only the listed project columns that are missing. On a table made by the full v1 statement
// all six exist and nothing is altered; on one lacking only accentHex, that column alone is added
// with the default 'FF4FA3'.
void reconcileProjectColumns(SqliteConnection& db)
{
    const QStringList existing = db.columnNames(kProject);
    const std::pair<const char*, const char*> wanted[] = {
        { "includedKinds", "TEXT NOT NULL DEFAULT ''" },
        { "includedExtensions", "TEXT NOT NULL DEFAULT ''" },
        { "accentHex", "TEXT NOT NULL DEFAULT 'FF4FA3'" },
        { "lastImportCopied", "INTEGER NOT NULL DEFAULT 0" },
        { "lastImportTotal", "INTEGER NOT NULL DEFAULT 0" },
        { "lastImportAt", "DATETIME" },
    };
    for (const auto& [name, definition] : wanted) {
        // The comparison is exact, so a column spelled with other letter case counts as missing.
        if (!existing.contains(QLatin1String(name)))
            db.execute(QStringLiteral("ALTER TABLE \"project\" ADD COLUMN \"%1\" %2").arg(QLatin1String(name), QLatin1String(definition)));
    }
}

void mergeRawPhotoIntoPhoto(SqliteConnection& db)
{
    // Records are rewritten first; each project's kind list is then rewritten in the loop below.
    db.run(QStringLiteral("UPDATE fileRecord SET kind = ? WHERE kind = ?"), { QStringLiteral("photo"), QStringLiteral("rawPhoto") });
    // LIKE only narrows the rows. The loop compares items exactly, and every row it reads is
    // written back without empty items or duplicates.
    const auto rows = db.fetch(QStringLiteral("SELECT id, includedKinds FROM ") + kProject + QStringLiteral(" WHERE includedKinds LIKE ?"),
                               { QStringLiteral("%rawPhoto%") });
    for (const SqlRow& row : rows) {
        const QString kinds = row.optionalText(QStringLiteral("includedKinds")).value_or(QString());
        QStringList items;
        // Example: "rawPhoto,photo,,video" gives "photo,video": rawPhoto becomes photo, which is
        // then dropped as a duplicate, and the empty item is skipped.
        for (QString item : kinds.split(u',', Qt::SkipEmptyParts)) {
            if (item == u"rawPhoto")
                item = QStringLiteral("photo");
            if (!items.contains(item))
                items.append(item);
        }
        db.run(QStringLiteral("UPDATE project SET includedKinds = ? WHERE id = ?"), { items.join(u','), row.text(QStringLiteral("id")) });
    }
}

void explicitKindFilter(SqliteConnection& db)
{
    // A project whose kind list is NULL, empty or only blanks is given the media kinds written out
    // in full, encoded by FileKinds::encodeList.
    db.run(QStringLiteral("UPDATE ") + kProject + QStringLiteral(" SET includedKinds = ?\nWHERE includedKinds IS NULL OR TRIM(includedKinds) = ''"),
           { FileKinds::encodeList(FileKinds::mediaKinds()) });
}

void checksumAlgorithm(SqliteConnection& db)
{
    db.execute(QStringLiteral("ALTER TABLE \"fileRecord\" ADD COLUMN \"checksum\" TEXT"));
    db.execute(QStringLiteral("ALTER TABLE \"fileRecord\" ADD COLUMN \"checksumAlgorithm\" TEXT"));
    // Existing MD5 values move to the general columns labelled 'md5'. Rows without an MD5 keep
    // both new columns NULL, and checksumMD5 itself is left in place.
    db.run(QStringLiteral("UPDATE ") + kFileRecord
           + QStringLiteral("\nSET checksum = checksumMD5, checksumAlgorithm = 'md5'\nWHERE checksumMD5 IS NOT NULL"));
}

void secondaryDestination(SqliteConnection& db)
{
    db.execute(QStringLiteral("ALTER TABLE \"project\" ADD COLUMN \"secondaryDestinationPath\" TEXT"));
    db.execute(QStringLiteral("ALTER TABLE \"fileRecord\" ADD COLUMN \"secondaryCopiedAt\" DATETIME"));
}

void multipleSecondaryDestinations(SqliteConnection& db)
{
    db.execute(QStringLiteral("ALTER TABLE \"project\" ADD COLUMN \"secondaryDestinationPaths\" TEXT"));
    // Each single secondary path becomes a one-item list encoded by StringListCoder. Blank or NULL
    // paths are skipped, so those projects keep a NULL list, and the old column stays.
    const auto rows = db.fetch(QStringLiteral("SELECT id, secondaryDestinationPath FROM ") + kProject
                               + QStringLiteral("\nWHERE secondaryDestinationPath IS NOT NULL AND TRIM(secondaryDestinationPath) != ''"));
    for (const SqlRow& row : rows) {
        const QString encoded = StringListCoder::encode({ row.text(QStringLiteral("secondaryDestinationPath")) });
        db.run(QStringLiteral("UPDATE ") + kProject + QStringLiteral(" SET secondaryDestinationPaths = ? WHERE id = ?"),
               { encoded, row.text(QStringLiteral("id")) });
    }
}

void projectExcludedExtensions(SqliteConnection& db)
{
    // ADD COLUMN fails on a column that already exists, so the migration first checks for it and
    // passes either way.
    if (!db.columnNames(kProject).contains(QStringLiteral("excludedExtensions")))
        db.execute(QStringLiteral("ALTER TABLE \"project\" ADD COLUMN \"excludedExtensions\" TEXT NOT NULL DEFAULT ''"));
}

void pathTemplateAbbreviatedDateTokens(SqliteConnection& db)
{
    // Example: '{YEAR}/{MONTH}-{DAY}' becomes '{YYYY}/{MM}-{DD}'. Templates without any of the
    // three tokens are not rewritten.
    db.run(QStringLiteral("UPDATE ") + kProject
           + QStringLiteral("\nSET pathTemplate = REPLACE(REPLACE(REPLACE(pathTemplate,\n    '{YEAR}', '{YYYY}'), '{MONTH}', '{MM}'), '{DAY}', '{DD}')\n"
                            "WHERE pathTemplate LIKE '%{YEAR}%'\n   OR pathTemplate LIKE '%{MONTH}%'\n   OR pathTemplate LIKE '%{DAY}%'"));
}

// The filesystem each additional destination was on when a copy was first verified there: a
// folder found on another one later (its disk unmounted) is not that destination.
void destinationFilesystems(SqliteConnection& db)
{
    // One identity per (project, path); the cascade removes a project's rows with it only while
    // foreign keys are enforced.
    db.execute(QStringLiteral(
        "CREATE TABLE \"destinationFilesystem\" ("
        "\"projectId\" TEXT NOT NULL REFERENCES \"project\"(\"id\") ON DELETE CASCADE, "
        "\"path\" TEXT NOT NULL, "
        "\"identity\" TEXT NOT NULL, "
        "\"recordedAt\" DATETIME NOT NULL, "
        "PRIMARY KEY (\"projectId\", \"path\"))"));
}

// The card each record's source was read from. Records made before know none: no card's
// success can prove it ended their failure.
void recordSourceVolume(SqliteConnection& db)
{
    // Nullable, so every record that existed before this migration holds NULL here.
    db.execute(QStringLiteral("ALTER TABLE \"fileRecord\" ADD COLUMN \"sourceVolume\" TEXT"));
}

// What the window reads while it draws and what an import looks up per file stay indexed
// however long the history grows: the newest records of a project, a project's completed
// records, and records of one size.
void historyLookupIndexes(SqliteConnection& db)
{
    // IF NOT EXISTS lets these indexes be added where one of the same name already exists without
    // failing the migration.
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_fileRecord_project_created ON fileRecord(projectId, createdAt)"));
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_fileRecord_project_status ON fileRecord(projectId, status)"));
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_fileRecord_size_status ON fileRecord(fileSize, status)"));
}

// A file found standing in the archive under another key (after a crash, or a card read again in
// another time zone) is looked up by its path: one indexed step, not a pass over the project's
// completed records.
void destinationPathIndex(SqliteConnection& db)
{
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_fileRecord_project_destination ON fileRecord(projectId, destinationPath, status)"));
}

// Failures are kept under keys of their own (FileRecord::failureKey), so that recording one never
// replaces another copy's record or another card's failure.
void failuresUnderKeysOfTheirOwn(SqliteConnection& db)
{
    // Example: a failed record with dedupKey 'k', no source volume and source path '/a/b.jpg' gets
    // the key 'k|failed||/a/b.jpg'. Failures from another path or card then no longer meet in the
    // unique (projectId, dedupKey) index.
    db.execute(QStringLiteral("UPDATE \"fileRecord\" SET \"dedupKey\" = \"dedupKey\" || '|failed|' || COALESCE(\"sourceVolume\", '') || '|' || \"sourcePath\""
                              " WHERE \"status\" = 'failed'"));
}

} // namespace

namespace Migrations {

const std::vector<Migration>& registered()
{
    // Order is the order of application. An identifier is what marks a migration as done, so
    // renaming one makes run apply it again.
    static const std::vector<Migration> list = {
        { QStringLiteral("v1.createProject"), createProject },
        { QStringLiteral("v1.createFileRecord"), createFileRecord },
        { QStringLiteral("v2.projectDeviceWhitelist"), projectDeviceWhitelist },
        { QStringLiteral("v2.1.reconcileProjectColumns"), reconcileProjectColumns },
        { QStringLiteral("v3.mergeRawPhotoIntoPhoto"), mergeRawPhotoIntoPhoto },
        { QStringLiteral("v4.explicitKindFilter"), explicitKindFilter },
        { QStringLiteral("v6.checksumAlgorithm"), checksumAlgorithm },
        { QStringLiteral("v7.secondaryDestination"), secondaryDestination },
        { QStringLiteral("v8.multipleSecondaryDestinations"), multipleSecondaryDestinations },
        { QStringLiteral("v9.projectExcludedExtensions"), projectExcludedExtensions },
        { QStringLiteral("v10.pathTemplateAbbreviatedDateTokens"), pathTemplateAbbreviatedDateTokens },
        { QStringLiteral("v11.destinationFilesystems"), destinationFilesystems },
        { QStringLiteral("v12.recordSourceVolume"), recordSourceVolume },
        { QStringLiteral("v13.historyLookupIndexes"), historyLookupIndexes },
        { QStringLiteral("v14.destinationPathIndex"), destinationPathIndex },
        { QStringLiteral("v15.failuresUnderKeysOfTheirOwn"), failuresUnderKeysOfTheirOwn },
    };
    return list;
}

void run(ConnectionPool& pool, const std::vector<Migration>& migrations)
{
    const QString table = QLatin1String(kBookkeepingTable);
    // A connection outside a transaction is needed because each migration issues its own BEGIN,
    // and SQLite refuses a BEGIN inside an open transaction.
    pool.writeWithoutTransaction([&](SqliteConnection& db) {
        db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (\"identifier\" TEXT NOT NULL PRIMARY KEY)").arg(table));
        QSet<QString> applied;
        // A snapshot taken without a lock: another process may apply a migration after it is read,
        // hence the recheck inside the transaction.
        for (const SqlRow& row : db.fetch(QStringLiteral("SELECT identifier FROM \"%1\"").arg(table)))
            applied.insert(row.text(QStringLiteral("identifier")));

        for (const Migration& migration : migrations) {
            if (applied.contains(migration.identifier))
                continue;
            db.execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
            try {
                // IMMEDIATE takes the write lock at once, so no other writer can come between the
                // recheck and the migration's changes.
                db.execute(QStringLiteral("BEGIN IMMEDIATE"));
                // Another process opening the file at the same time may have applied it while
                // this one waited for the write lock.
                if (!db.fetch(QStringLiteral("SELECT 1 FROM \"%1\" WHERE identifier = ?").arg(table), { migration.identifier }).isEmpty()) {
                    // The transaction is empty here; committing it releases the write lock, and
                    // foreign keys are restored before the next migration.
                    db.execute(QStringLiteral("COMMIT"));
                    db.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
                    applied.insert(migration.identifier);
                    continue;
                }
                migration.apply(db);
                // Recorded inside the same transaction, so a rollback also forgets that the
                // migration ran.
                db.run(QStringLiteral("INSERT INTO \"%1\" (identifier) VALUES (?)").arg(table), { migration.identifier });
                // One row per violating reference. Any row aborts the migration with 19, SQLite's
                // constraint-failure code, and the handler below rolls back both the changes and
                // the record.
                const auto violations = db.fetch(QStringLiteral("PRAGMA foreign_key_check"));
                if (!violations.isEmpty())
                    throw StoreError(19, QStringLiteral("FOREIGN KEY constraint failed"), QStringLiteral("PRAGMA foreign_key_check"));
                db.execute(QStringLiteral("COMMIT"));
            } catch (...) {
                // A failing ROLLBACK is swallowed, for example when BEGIN itself failed and no
                // transaction is open, so the original error is the one rethrown.
                try {
                    db.execute(QStringLiteral("ROLLBACK"));
                } catch (...) {
                }
                // Restored even on failure, so the pooled connection does not go back with foreign
                // keys off.
                db.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
                throw;
            }
            db.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
            applied.insert(migration.identifier);
        }
    });
}

} // namespace Migrations
