/*
 * Keeps the SQLite history of projects and file records, running each public method's statements
 * inside one pool_->read or pool_->write closure on the calling thread. Projects are saved through
 * saveRow, which updates by id and otherwise inserts, followed by pruning the filesystem
 * identities of destinations the project no longer lists. File records go through upsert, which
 * picks each record's dedupKey (completedKey for archived files, FileRecord::unarchivedKey
 * otherwise) and deletes the rows that key or the same card's failures displace before saving.
 * ProjectsObservation ties a commit observer on the pool to a queued fetch on the application
 * object's thread, merging close commits into one delivery. openShared builds one process-wide
 * instance that is never deleted, and closeShared can only close its pool.
 */
#include "DatabaseService.h"

#include "Migrations.h"
#include "RecordRows.h"

#include "models/AppConfig.h"
#include "utilities/FileHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// Table names passed as fetch's third argument and matched against the set of committed tables a
// commit observer receives.
const QString kProjectTable = QStringLiteral("project");
const QString kFileRecordTable = QStringLiteral("fileRecord");
// Status text bound wherever a query selects, keeps or spares only completed records.
const QString kCompleted = QStringLiteral("completed");

// Ids bound per statement when deleting long lists (SQLite's default limit is far above).
constexpr qsizetype kIdChunk = 500;

// Reads every project on a connection the caller already holds, newest createdAt first;
// projectNamed relies on this order to return the newest project of a name.
QList<Project> fetchProjectsOn(SqliteConnection& db)
{
    QList<Project> projects;
    for (const SqlRow& row : db.fetch(QStringLiteral("SELECT * FROM \"project\" ORDER BY \"createdAt\" DESC"), {}, kProjectTable))
        projects.append(RecordRows::projectFromRow(row));
    return projects;
}

// Update by id over the columns the table has; insert with every column when no row matched.
void saveRow(SqliteConnection& db, const QString& table, const RecordRows::Columns& columns, const QStringList& tableColumns)
{
    QStringList assignments;
    QList<SqlValue> values;
    SqlValue id;
    // The id is held back to bind last, for the WHERE clause, and names the table lacks are
    // dropped so no such column reaches the UPDATE.
    for (const auto& [name, value] : columns) {
        if (name == u"id") {
            id = value;
            continue;
        }
        if (!tableColumns.contains(name))
            continue;
        assignments << QStringLiteral("\"%1\" = ?").arg(name);
        values << value;
    }
    // Binds the final placeholder of WHERE "id" = ?, after every SET value.
    values << id;
    // run returns the number of changed rows; zero means no row has this id, so an insert follows.
    // Example: saving project p1 inserts it the first time and only updates it on the second.
    const int changed = db.run(QStringLiteral("UPDATE \"%1\" SET %2 WHERE \"id\" = ?").arg(table, assignments.join(QStringLiteral(", "))), values);
    if (changed > 0)
        return;

    QStringList names;
    QStringList placeholders;
    QList<SqlValue> insertValues;
    // Unlike the update, the insert lists every given column, including id, without filtering by
    // tableColumns.
    for (const auto& [name, value] : columns) {
        names << QStringLiteral("\"%1\"").arg(name);
        placeholders << QStringLiteral("?");
        insertValues << value;
    }
    db.run(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)").arg(table, names.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", "))),
           insertValues);
}

// A card's failure ends only with the same card's success: the file archived from the same
// card ends the failures and skips recorded at its path on that card for a file of its name and
// size, whatever key they were met under (a file first met unreadable had no capture date or
// camera to key it by), and the failures of the folders above it (a reader that could not read a
// folder recorded it failed under a key of unknown size and metadata). The path alone proves
// nothing: another card of the same camera mounts at the same path, so a failure of another card,
// or of none known (older than the card's identity in the history), stays.
void removeSameCardFailures(SqliteConnection& db, const FileRecord& archived)
{
    // Without a card identity nothing ties a failure to this card, so no row is removed.
    if (!archived.sourceVolume || archived.sourceVolume->isEmpty())
        return;
    // Every key of the file's name and size starts so: one range of the key's index.
    const QString nameAndSize = fileAndSizeKey(archived.fileName, archived.fileSize) + u'|';
    // The upper bound swaps the trailing '|' for '}', the next character, so for a prefix P| the
    // range [P|, P}) holds exactly the keys starting with P|. The unary + on status keeps SQLite
    // from using an index on that column, leaving the dedupKey range to drive the search. The
    // record's own row is always spared.
    db.run(QStringLiteral("DELETE FROM \"fileRecord\" WHERE \"projectId\" = ? AND \"dedupKey\" >= ? AND \"dedupKey\" < ?"
                          " AND \"sourceVolume\" = ? AND \"sourcePath\" = ? AND +\"status\" IN (?, ?) AND \"id\" != ?"),
           { archived.projectId, nameAndSize, nameAndSize.chopped(1) + u'}', *archived.sourceVolume, archived.sourcePath,
             TransferStatuses::rawValue(TransferStatus::failed),
             TransferStatuses::rawValue(TransferStatus::skippedDuplicate), archived.id });
    // Walks from the file's own path up through each parent, deleting any non-completed record
    // under that path's failure key, built from its last component with size 0 and no metadata.
    // Example: /a/b/c.jpg is tried, then /a/b, then /a; there the slash sits at index 0 and the
    // loop stops.
    QString path = archived.sourcePath;
    // A path of one character, such as "/", is never tried.
    while (path.size() > 1) {
        db.run(QStringLiteral("DELETE FROM \"fileRecord\" WHERE \"projectId\" = ? AND \"dedupKey\" = ? AND \"status\" != ? AND \"id\" != ?"),
               { archived.projectId,
                 FileRecord::failureKey(FileRecord::makeDedupKey(lastPathComponent(path), 0, std::nullopt, std::nullopt),
                                        archived.sourceVolume, path),
                 kCompleted, archived.id });
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash <= 0)
            break;
        path.truncate(slash);
    }
}

// The key a completed record is stored under. A completed record stands for one archived file:
// a record of the same file (its path) is replaced, and a record of another file never is,
// whatever key it holds. The shot's key goes to the first file recorded under it; another file
// of the key (another shot of one name, size and second, or a second copy of the same bytes)
// takes the key with its checksum, then with its path too. A row of the key that records no
// archived file (older versions kept skips under the shot's key) gives way.
QString completedKey(SqliteConnection& db, const FileRecord& record)
{
    // A completed record at the same destination path stands for the same archived file, so it
    // goes first, freeing whatever key it held.
    if (record.destinationPath)
        db.run(QStringLiteral("DELETE FROM \"fileRecord\" WHERE \"projectId\" = ? AND \"status\" = ? AND \"destinationPath\" = ? AND \"id\" != ?"),
               { record.projectId, kCompleted, *record.destinationPath, record.id });
    // A missing checksum or destination path contributes an empty segment, so the three candidates
    // are always distinct strings.
    const QString withChecksum = record.dedupKey + u'|' + record.checksum.value_or(QString());
    // Candidates are tried in order: shot key K, then K|checksum, then K|checksum|path.
    for (const QString& key : { record.dedupKey, withChecksum, withChecksum + u'|' + record.destinationPath.value_or(QString()) }) {
        const auto rows = db.fetch(QStringLiteral("SELECT \"status\" FROM \"fileRecord\" WHERE \"projectId\" = ? AND \"dedupKey\" = ? AND \"id\" != ?"),
                                   { record.projectId, key, record.id });
        // Only the first row's status is read; a completed row under the candidate belongs to
        // another file, so the next candidate is tried.
        if (!rows.isEmpty() && rows.constFirst().text(QStringLiteral("status")) == kCompleted)
            continue;
        // A candidate held by no completed row (empty, or only skips or failures) is taken, and
        // its rows are deleted. Example: K holds another file's completed row, so K|sum is tried;
        // if that is free, its rows are removed and K|sum returned.
        db.run(QStringLiteral("DELETE FROM \"fileRecord\" WHERE \"projectId\" = ? AND \"dedupKey\" = ? AND \"id\" != ?"),
               { record.projectId, key, record.id });
        return key;
    }
    // The path is unique among the completed records left: unreachable.
    throw StoreError::other(QStringLiteral("No key is free for the record of ") + record.destinationPath.value_or(record.fileName));
}

// A destination taken off the project's list (or an archive folder changed) loses its recorded
// filesystem, so that adding the folder again (on a new disk) starts afresh.
void forgetRemovedDestinations(SqliteConnection& db, const Project& project)
{
    // Paths compare after cleanPath, the form recordDestinationFilesystem stores, so a trailing
    // slash in the project's settings is not mistaken for a removal.
    QSet<QString> listed { QDir::cleanPath(project.destinationPath) };
    for (const QString& path : project.secondaryDestinationURLs())
        listed.insert(QDir::cleanPath(path));
    const auto rows = db.fetch(QStringLiteral("SELECT path FROM destinationFilesystem WHERE projectId = ?"), { project.id });
    // Rows of still-listed paths are kept, so their first recorded identity survives the save.
    for (const SqlRow& row : rows) {
        const QString path = row.text(QStringLiteral("path"));
        if (!listed.contains(path))
            db.run(QStringLiteral("DELETE FROM destinationFilesystem WHERE projectId = ? AND path = ?"), { project.id, path });
    }
}

// Shared ownership lets its callbacks hold only weak pointers: once every owner releases the
// token, a pending commit callback or queued delivery finds nothing to lock and does nothing.
class ProjectsObservation : public ObservationToken, public std::enable_shared_from_this<ProjectsObservation> {
public:
    ProjectsObservation(std::shared_ptr<ConnectionPool> pool, std::function<void(const QList<Project>&)> onChange,
                        std::function<void(const StoreError&)> onError)
        : pool_(std::move(pool))
        , onChange_(std::move(onChange))
        , onError_(std::move(onError))
        , context_(QCoreApplication::instance())
    {
    }

    // Releasing the last owner unregisters the commit observer even when cancel was never called.
    ~ProjectsObservation() override { cancel(); }

    void start()
    {
        // weak_from_this is empty until a shared_ptr owns the object, which is why observeProjects
        // calls start only after make_shared.
        std::weak_ptr<ProjectsObservation> weak = weak_from_this();
        observerId_ = pool_->addCommitObserver([weak](const QSet<QString>& tables) {
            if (!tables.contains(kProjectTable))
                return;
            if (auto self = weak.lock())
                self->schedule();
        });
        // The first delivery is scheduled at once, so the current list arrives before any change.
        schedule();
    }

    void cancel() override
    {
        // exchange makes cancel idempotent: a second call, or the destructor after a cancel, never
        // removes the observer twice.
        if (cancelled_.exchange(true))
            return;
        pool_->removeCommitObserver(observerId_);
    }

private:
    void schedule()
    {
        // Changes that follow each other closely are delivered as one value.
        if (cancelled_ || pending_.exchange(true) || !context_)
            return;
        std::weak_ptr<ProjectsObservation> weak = weak_from_this();
        QMetaObject::invokeMethod(
            context_, [weak] {
                if (auto self = weak.lock())
                    self->deliver();
            },
            Qt::QueuedConnection);
    }

    void deliver()
    {
        // Cleared before the fetch, so a commit landing during the read schedules one more
        // delivery rather than being lost.
        pending_ = false;
        if (cancelled_)
            return;
        QList<Project> projects;
        // A failed read is logged and reported, but the observer stays registered, so the next
        // commit tries again.
        try {
            pool_->read([&](SqliteConnection& db) { projects = fetchProjectsOn(db); });
        } catch (const StoreError& error) {
            Logger(QStringLiteral("com.corvane.database")).error(QStringLiteral("Osservazione progetti fallita: ") + error.description());
            if (onError_)
                onError_(error);
            return;
        }
        // Checked again because cancel may have happened while the read ran.
        if (!cancelled_)
            onChange_(projects);
    }

    std::shared_ptr<ConnectionPool> pool_;
    std::function<void(const QList<Project>&)> onChange_;
    std::function<void(const StoreError&)> onError_;
    QPointer<QObject> context_;
    // Handle from addCommitObserver, needed to remove the observer.
    int observerId_ = 0;
    std::atomic<bool> cancelled_ { false };
    std::atomic<bool> pending_ { false };
};

} // namespace

DatabaseService::DatabaseService(const QString& path)
{
    // The folder must exist before the pool opens the file; mkpath also returns true when it
    // already exists.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw StoreError::other(QStringLiteral("The folder %1 could not be created").arg(folder));
    // One resolved path names the history everywhere: its log, its marks and its projects' locks.
    pool_ = std::make_shared<ConnectionPool>(OpenFileMark::resolvedPath(path));
    // Migrations run before the constructor returns, so no method of this instance runs before
    // them.
    Migrations::run(*pool_);
    logger_.info(QStringLiteral("Database pronto"), { { QStringLiteral("path"), path } });
}

DatabaseService::~DatabaseService() = default;

namespace {

// Lets closeShared reach the shared instance without triggering openShared's construction; it
// stays null until construction succeeds.
std::atomic<DatabaseService*> sharedOpened { nullptr };

} // namespace

DatabaseService& DatabaseService::openShared()
{
    // A function-local static set by a lambda: if the constructor throws, the static remains
    // uninitialised and the next call tries again. The instance is never deleted.
    static DatabaseService* instance = [] {
        auto* opened = new DatabaseService(AppConfig::databaseURL());
        sharedOpened = opened;
        return opened;
    }();
    return *instance;
}

DatabaseService& DatabaseService::shared()
{
    try {
        // A StoreError from opening ends the process with status 1, after logging the message and
        // writing it with the file path to stderr; other exceptions propagate.
        return openShared();
    } catch (const StoreError& error) {
        const QString path = AppConfig::databaseURL();
        const QString said = QStringLiteral("Impossibile aprire il database Corvane: ") + openingFailure(error);
        Logger(QStringLiteral("com.corvane.database")).error(said, { { QStringLiteral("path"), path } });
        const QByteArray text = (said + u'\n' + openingFile(path) + u'\n').toUtf8();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
        std::exit(1);
    }
}

QString DatabaseService::openingFailure(const StoreError& error)
{
    return error.description();
}

QString DatabaseService::openingFile(const QString& path)
{
    return QStringLiteral("File del database: ") + path;
}

void DatabaseService::closeShared()
{
    // Does nothing if openShared never succeeded; only the pool is closed, and the instance stays
    // allocated.
    if (DatabaseService* opened = sharedOpened.load())
        opened->pool_->close();
}

Project DatabaseService::save(const Project& project)
{
    // The copy is stamped and returned, so the caller holds the same updatedAt that was written.
    Project stamped = project;
    stamped.updatedAt = QDateTime::currentDateTimeUtc();
    // The row save and the pruning of removed destinations share one write.
    pool_->write([&](SqliteConnection& db) {
        saveRow(db, kProjectTable, RecordRows::projectColumns(stamped), db.columnNames(kProjectTable));
        forgetRemovedDestinations(db, stamped);
    });
    return stamped;
}

Project DatabaseService::saveEdit(const Project& project, const QStringList& chosenAgain)
{
    // With no refused callback the two-argument logic always yields a project, so the dereference
    // holds a value.
    return *saveEdit(project, chosenAgain, {});
}

std::optional<Project> DatabaseService::saveEdit(const Project& project, const QStringList& chosenAgain, const std::function<bool()>& refused)
{
    std::optional<Project> stamped = project;
    pool_->write([&](SqliteConnection& db) {
        // Runs inside the write, after other writers finish, so its answer sees their effects;
        // true writes nothing and yields nullopt.
        if (refused && refused()) {
            stamped.reset();
            return;
        }
        const auto rows = db.fetch(QStringLiteral("SELECT * FROM \"project\" WHERE \"id\" = ?"), { project.id }, kProjectTable);
        // With no stored row, the summary fields the edit carries are saved as given.
        if (!rows.isEmpty()) {
            const Project stored = RecordRows::projectFromRow(rows.first());
            // Example: stored folder /a, edited to /b, resets the summary to 0, 0 and none; an
            // unchanged folder keeps the stored values over the editor's stale ones.
            const bool moved = stored.destinationPath != project.destinationPath;
            stamped->lastImportCopied = moved ? 0 : stored.lastImportCopied;
            stamped->lastImportTotal = moved ? 0 : stored.lastImportTotal;
            stamped->lastImportAt = moved ? std::nullopt : stored.lastImportAt;
        }
        stamped->updatedAt = QDateTime::currentDateTimeUtc();
        saveRow(db, kProjectTable, RecordRows::projectColumns(*stamped), db.columnNames(kProjectTable));
        forgetRemovedDestinations(db, *stamped);
        // Runs after the pruning, so folders still listed but chosen again also lose their
        // recorded identity.
        for (const QString& path : chosenAgain)
            db.run(QStringLiteral("DELETE FROM destinationFilesystem WHERE projectId = ? AND path = ?"), { project.id, QDir::cleanPath(path) });
    });
    return stamped;
}

void DatabaseService::deleteProject(const QString& id)
{
    deleteProject(id, {});
}

bool DatabaseService::deleteProject(const QString& id, const std::function<bool()>& refused)
{
    bool deleted = false;
    pool_->write([&](SqliteConnection& db) {
        if (refused && refused())
            return;
        db.run(QStringLiteral("DELETE FROM \"project\" WHERE \"id\" = ?"), { id });
        // Set only after run returns, so a refused call reports false.
        deleted = true;
    });
    return deleted;
}

void DatabaseService::recordImportSummary(const QString& id, qint64 copied, qint64 total, const QDateTime& at)
{
    pool_->write([&](SqliteConnection& db) {
        // A plain UPDATE: with no row of that id nothing changes and nothing is inserted;
        // updatedAt takes the import time, not the current time.
        db.run(QStringLiteral("UPDATE \"project\" SET \"lastImportCopied\" = ?, \"lastImportTotal\" = ?, \"lastImportAt\" = ?, "
                              "\"updatedAt\" = ? WHERE \"id\" = ?"),
               { copied, total, sqlDate(at), sqlDate(at), id });
    });
}

std::optional<Project> DatabaseService::projectNamed(const QString& name, const std::optional<Project>& creating)
{
    // Returns the first exact, case-sensitive name match in newest-first order.
    auto newestNamed = [&](SqliteConnection& db) -> std::optional<Project> {
        for (const Project& project : fetchProjectsOn(db)) {
            if (project.name == name)
                return project;
        }
        return std::nullopt;
    };
    std::optional<Project> found;
    // With nothing to create, a read is enough.
    if (!creating) {
        pool_->read([&](SqliteConnection& db) { found = newestNamed(db); });
        return found;
    }
    // Lookup and insert share one write, so a second creator sees the first one's row and returns
    // it instead of inserting.
    pool_->write([&](SqliteConnection& db) {
        found = newestNamed(db);
        if (found)
            return;
        Project stamped = *creating;
        stamped.updatedAt = QDateTime::currentDateTimeUtc();
        saveRow(db, kProjectTable, RecordRows::projectColumns(stamped), db.columnNames(kProjectTable));
        found = stamped;
    });
    return found;
}

QList<Project> DatabaseService::fetchProjects()
{
    QList<Project> projects;
    pool_->read([&](SqliteConnection& db) { projects = fetchProjectsOn(db); });
    return projects;
}

std::shared_ptr<ObservationToken> DatabaseService::observeProjects(std::function<void(const QList<Project>&)> onChange,
                                                                   std::function<void(const StoreError&)> onError)
{
    auto observation = std::make_shared<ProjectsObservation>(pool_, std::move(onChange), std::move(onError));
    // start must follow make_shared, since it takes weak_from_this.
    observation->start();
    return observation;
}

QList<FileRecord> DatabaseService::fetchFiles(const QString& projectId, int limit)
{
    QList<FileRecord> records;
    pool_->read([&](SqliteConnection& db) {
        // Newest createdAt first, cut at limit, which is bound as a 64-bit integer.
        const auto rows = db.fetch(QStringLiteral("SELECT * FROM \"fileRecord\" WHERE \"projectId\" = ? ORDER BY \"createdAt\" DESC LIMIT ?"),
                                   { projectId, qint64(limit) }, kFileRecordTable);
        for (const SqlRow& row : rows)
            records.append(RecordRows::fileRecordFromRow(row));
    });
    return records;
}

QList<FileRecord> DatabaseService::completedFileRecords(const QString& projectId)
{
    // Test hook, run on the calling thread before the read starts.
    if (beforeHistoryRead)
        beforeHistoryRead();
    QList<FileRecord> records;
    pool_->read([&](SqliteConnection& db) {
        const auto rows = db.fetch(QStringLiteral("SELECT * FROM \"fileRecord\" WHERE \"projectId\" = ? AND \"status\" = ?"),
                                   { projectId, kCompleted }, kFileRecordTable);
        for (const SqlRow& row : rows)
            records.append(RecordRows::fileRecordFromRow(row));
    });
    return records;
}

void DatabaseService::deleteFileRecords(const QStringList& ids)
{
    if (ids.isEmpty())
        return;
    pool_->write([&](SqliteConnection& db) {
        // Example: 1203 ids become statements of 500, 500 and 203 placeholders, all within one
        // write.
        for (qsizetype start = 0; start < ids.size(); start += kIdChunk) {
            const qsizetype count = std::min(kIdChunk, ids.size() - start);
            QStringList placeholders;
            QList<SqlValue> values;
            for (qsizetype i = 0; i < count; ++i) {
                placeholders << QStringLiteral("?");
                values << ids[start + i];
            }
            db.run(QStringLiteral("DELETE FROM \"fileRecord\" WHERE \"id\" IN (%1)").arg(placeholders.join(u',')), values);
        }
    });
}

void DatabaseService::upsert(const QList<FileRecord>& records, const QList<FileRecord>& heldInArchive, const QList<LostRecord>& lost)
{
    // lost alone writes nothing: lost rows are removed only when a completed record of the same
    // bytes arrives.
    if (records.isEmpty() && heldInArchive.isEmpty())
        return;
    pool_->write([&](SqliteConnection& db) {
        // Column names are read once for the whole batch.
        const QStringList tableColumns = db.columnNames(kFileRecordTable);
        // Taken by value because its dedupKey is rewritten before saving.
        for (FileRecord record : records) {
            const QString shotKey = record.dedupKey;
            if (record.status == TransferStatus::completed) {
                // A lost row goes only if it still has this project, completed status, the proved
                // destination path and checksum, so a row changed since it was proved lost stays;
                // the record's own id is never removed.
                for (const LostRecord& gone : lost) {
                    if (record.checksum == gone.checksum && gone.id != record.id)
                        db.run(QStringLiteral("DELETE FROM \"fileRecord\" WHERE \"id\" = ? AND \"projectId\" = ? AND \"status\" = ?"
                                              " AND \"destinationPath\" = ? AND \"checksum\" = ?"),
                               { gone.id, record.projectId, kCompleted, gone.destinationPath, gone.checksum });
                }
                // completedKey first frees the chosen key and any row at the same destination
                // path. Both it and removeSameCardFailures spare the record's own id, so its
                // existing row survives for saveRow to update.
                record.dedupKey = completedKey(db, record);
                removeSameCardFailures(db, record);
            } else {
                // A card file that was not archived replaces only the same card's earlier record
                // of the same file with that status, never a copy's record or another card's.
                record.dedupKey = FileRecord::unarchivedKey(shotKey, record.status, record.sourceVolume, record.sourcePath);
                db.run(QStringLiteral("DELETE FROM \"fileRecord\" WHERE \"projectId\" = ? AND \"dedupKey\" = ? AND \"id\" != ?"),
                       { record.projectId, record.dedupKey, record.id });
            }
            // Updates the row with the record's id, or inserts it under the key chosen above.
            saveRow(db, kFileRecordTable, RecordRows::fileRecordColumns(record), tableColumns);
        }
        // Runs after every record is saved, removing failures for card files already standing in
        // the archive.
        for (const FileRecord& held : heldInArchive)
            removeSameCardFailures(db, held);
    });
}

QList<DatabaseService::ImportedCopy> DatabaseService::importedCopies(const QString& projectId, const QString& dedupKey)
{
    QList<ImportedCopy> copies;
    pool_->read([&](SqliteConnection& db) {
        // The shot's key and the keys made of it ("key|..."), read as one range of the key's
        // index: from the key to the key followed by the character after "|".
        const auto rows = db.fetch(QStringLiteral("SELECT id, dedupKey, destinationPath, checksum FROM ") + kFileRecordTable
                                       + QStringLiteral(" WHERE projectId = ? AND dedupKey >= ? AND dedupKey < ? AND status = ?"
                                                        " ORDER BY dedupKey"),
                                   { projectId, dedupKey, dedupKey + u'}', kCompleted });
        for (const SqlRow& row : rows) {
            const QString key = row.text(QStringLiteral("dedupKey"));
            // The range also admits keys that continue K with a character below '}', such as K0;
            // only K itself and keys starting K| are kept.
            if (key != dedupKey && !key.startsWith(dedupKey + u'|'))
                continue;
            // Rows without a destination path name no copy and are skipped.
            if (const std::optional<QString> path = row.optionalText(QStringLiteral("destinationPath")))
                copies.append(ImportedCopy { row.text(QStringLiteral("id")), *path, row.optionalText(QStringLiteral("checksum")) });
        }
    });
    return copies;
}

bool DatabaseService::isRecordedDestination(const QString& projectId, const QString& path)
{
    bool recorded = false;
    pool_->read([&](SqliteConnection& db) {
        // LIMIT 1 stops at the first matching row; only whether one exists matters.
        recorded = !db.fetch(QStringLiteral("SELECT 1 FROM ") + kFileRecordTable
                                 + QStringLiteral(" WHERE projectId = ? AND status = ? AND destinationPath = ? LIMIT 1"),
                             { projectId, kCompleted, path })
                        .isEmpty();
    });
    return recorded;
}

QHash<QString, qint64> DatabaseService::completedCounts()
{
    QHash<QString, qint64> counts;
    pool_->read([&](SqliteConnection& db) {
        // Projects with no completed records are absent from the hash rather than mapped to 0.
        const auto rows = db.fetch(QStringLiteral("SELECT projectId, COUNT(*) AS completed FROM ") + kFileRecordTable
                                       + QStringLiteral(" WHERE status = ? GROUP BY projectId"),
                                   { kCompleted });
        for (const SqlRow& row : rows)
            counts.insert(row.text(QStringLiteral("projectId")), row.integer(QStringLiteral("completed")));
    });
    return counts;
}

QHash<QString, QList<DatabaseService::CopyElsewhere>> DatabaseService::completedElsewhere(const QString& excludingProjectId,
                                                                                     const QList<QPair<QString, qint64>>& files)
{
    // Names compare without case as the key does, which SQLite's collations cannot do beyond
    // ASCII: the index narrows by size, the key decides.
    QHash<qint64, QSet<QString>> keysBySize;
    // Grouping by size costs one query per distinct size; repeated name and size pairs collapse
    // into one key in the set.
    for (const auto& [name, size] : files)
        keysBySize[size].insert(fileAndSizeKey(name, size));
    QHash<QString, QList<CopyElsewhere>> map;
    // Empty input runs no query.
    if (keysBySize.isEmpty())
        return map;
    pool_->read([&](SqliteConnection& db) {
        for (auto it = keysBySize.cbegin(); it != keysBySize.cend(); ++it) {
            const auto rows = db.fetch(
                QStringLiteral("SELECT fileRecord.fileName AS fileName, fileRecord.destinationPath AS path, project.id AS projectId,\n"
                               "project.name AS projectName, project.destinationPath AS archiveFolder\nFROM ")
                    + kFileRecordTable + QStringLiteral(" AS fileRecord\nJOIN ") + kProjectTable
                    + QStringLiteral(" AS project ON project.id = fileRecord.projectId\n"
                                     "WHERE fileRecord.fileSize = ? AND fileRecord.status = ? AND fileRecord.projectId != ?"),
                { it.key(), kCompleted, excludingProjectId });
            for (const SqlRow& row : rows) {
                // The key is rebuilt from the stored name with the same function as the request,
                // so matching follows fileAndSizeKey's own handling of case.
                const QString key = fileAndSizeKey(row.text(QStringLiteral("fileName")), it.key());
                // A record without a path names no copy to compare.
                if (!it.value().contains(key) || row.isNull(QStringLiteral("path")))
                    continue;
                map[key].append({ row.text(QStringLiteral("projectId")), row.text(QStringLiteral("projectName")),
                                  row.text(QStringLiteral("archiveFolder")), row.text(QStringLiteral("path")) });
            }
        }
    });
    return map;
}

QHash<QString, qint64> DatabaseService::historyMarks()
{
    QHash<QString, qint64> marks;
    pool_->read([&](SqliteConnection& db) {
        // One MAX(rowid) query per project.
        for (const SqlRow& project : db.fetch(QStringLiteral("SELECT id FROM \"project\""))) {
            const QString id = project.text(QStringLiteral("id"));
            const auto rows = db.fetch(QStringLiteral("SELECT MAX(rowid) AS mark FROM ") + kFileRecordTable + QStringLiteral(" WHERE projectId = ?"), { id });
            // A project without records has a NULL maximum and gets 0.
            marks.insert(id, rows.isEmpty() || rows.constFirst().isNull(QStringLiteral("mark")) ? 0 : rows.constFirst().integer(QStringLiteral("mark")));
        }
    });
    return marks;
}

QHash<QString, QString> DatabaseService::destinationFilesystems(const QString& projectId)
{
    QHash<QString, QString> map;
    pool_->read([&](SqliteConnection& db) {
        // Keys are the cleaned paths as stored.
        for (const SqlRow& row : db.fetch(QStringLiteral("SELECT path, identity FROM destinationFilesystem WHERE projectId = ?"), { projectId }))
            map.insert(row.text(QStringLiteral("path")), row.text(QStringLiteral("identity")));
    });
    return map;
}

void DatabaseService::recordDestinationFilesystem(const QString& projectId, const QString& path, const QString& identity)
{
    pool_->write([&](SqliteConnection& db) {
        // The path is cleaned the same way forgetRemovedDestinations and saveEdit compare it; OR
        // IGNORE turns a conflicting insert into a no-op, leaving the earlier identity in place.
        db.run(QStringLiteral("INSERT OR IGNORE INTO destinationFilesystem (projectId, path, identity, recordedAt) VALUES (?, ?, ?, ?)"),
               { projectId, QDir::cleanPath(path), identity, sqlDate(QDateTime::currentDateTimeUtc()) });
    });
}
