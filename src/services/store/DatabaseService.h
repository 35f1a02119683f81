#pragma once

#include "ConnectionPool.h"
#include "StoreError.h"

#include "models/FileRecord.h"
#include "models/Project.h"
#include "platform/Log.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

// Ends an observation when cancelled or released.
class ObservationToken {
public:
    virtual ~ObservationToken() = default;
    virtual void cancel() = 0;
};

// The one owner of the SQLite file that holds projects and import histories.
// Every operation runs synchronously on the calling thread and throws StoreError on failure.
class DatabaseService {
public:
    // Opens (creating folder and file when missing) and migrates the file at the path.
    explicit DatabaseService(const QString& path);
    ~DatabaseService();

    // The windowed application's instance, opened on first use from AppConfig::databaseURL();
    // throws StoreError while it cannot be opened (a later call tries again).
    static DatabaseService& openShared();
    // What the user is told after "Impossibile aprire il database Corvane: " or "Can't open the
    // database: " when the store could not be opened: the store's error text as it stands.
    static QString openingFailure(const StoreError& error);
    // The window's line naming the history file, told on a line of its own after that.
    static QString openingFile(const QString& path);
    // The same; when the file cannot be opened the program cannot run: it says why and exits.
    static DatabaseService& shared();
    // For the process's end, once no job of it runs: the shared instance, when opened, lets go of
    // its file as a command-line import's store does (it is never destroyed, so nothing else would).
    static void closeShared();

    const QString& path() const { return pool_->path(); }

    // Stamps updatedAt, then updates the row with the project's id or inserts one.
    Project save(const Project& project);
    // An edit of the project's settings: saved like save(), but its last-import summary is the
    // stored one, read in the same write (an import may have ended since the edit began, here
    // or in another process), and none once the archive folder changed. The folders chosen
    // again lose the filesystem recorded for them: the next verified copy records the one
    // they are on then.
    Project saveEdit(const Project& project, const QStringList& chosenAgain = {});
    // The same, unless `refused` answers true inside the write, once any other writer is done:
    // none then, and nothing is written.
    std::optional<Project> saveEdit(const Project& project, const QStringList& chosenAgain, const std::function<bool()>& refused);
    void deleteProject(const QString& id);
    // The same, unless `refused` answers true inside the write: false then, nothing deleted.
    bool deleteProject(const QString& id, const std::function<bool()>& refused);
    // Writes only the last-import summary and updatedAt of an existing project; a project
    // deleted meanwhile stays deleted.
    void recordImportSummary(const QString& id, qint64 copied, qint64 total, const QDateTime& at);
    // Every project, newest first.
    QList<Project> fetchProjects();
    // The newest project with exactly that name; when there is none and a project to create is
    // given, that project saved (updatedAt stamped). Looking and inserting are one write
    // transaction, so two processes creating one name at once make one project.
    std::optional<Project> projectNamed(const QString& name, const std::optional<Project>& creating = std::nullopt);
    // Delivers the project list now and after every committed change of table project,
    // asynchronously on the main thread. A failed fetch is logged and handed to onError;
    // observing goes on with the next change.
    std::shared_ptr<ObservationToken> observeProjects(std::function<void(const QList<Project>&)> onChange,
                                                      std::function<void(const StoreError&)> onError = {});

    QList<FileRecord> fetchFiles(const QString& projectId, int limit);
    QList<FileRecord> completedFileRecords(const QString& projectId);
    void deleteFileRecords(const QStringList& ids);
    // Writes records in one transaction. A completed record stands for one archived file: it
    // replaces the record of the same file (its destination path) and never the record of another
    // file, whatever its key; it is stored under its shot's key, or, when another file's record
    // holds that, under a key made of it (the key and the checksum, then the path too). It ends
    // the same card's failures (and skips) of its file and of the folders above it. A record of a
    // card file that was not archived is stored under FileRecord::unarchivedKey, so it replaces
    // only the same card's earlier record of the same file. `heldInArchive` are card files proved
    // to stand in the archive as another copy: their card's failures end as those of an archived
    // file do. `lost` are records whose files were proved lost: a completed record of the same
    // bytes replaces each that is still as it was proved.
    void upsert(const QList<FileRecord>& records, const QList<FileRecord>& heldInArchive = {}, const QList<LostRecord>& lost = {});
    // The copies the project's completed records of the shot say are archived: under its key or a
    // key made of it, with the checksum each record holds. One range of an index.
    struct ImportedCopy {
        QString id;
        QString path;
        std::optional<QString> checksum;
    };
    QList<ImportedCopy> importedCopies(const QString& projectId, const QString& dedupKey);
    // Whether a completed record of the project names that destination path: one indexed
    // look-up, for a file found standing under another key.
    bool isRecordedDestination(const QString& projectId, const QString& path);
    // A completed record of another project: where it says its file is, and that project.
    struct CopyElsewhere {
        QString projectId;
        QString projectName;
        // The project's archive folder, as it is set now.
        QString archiveFolder;
        QString path;
        bool operator==(const CopyElsewhere&) const = default;
    };
    // file-and-size key → other projects' completed records of such a file, in the history's
    // order, for the given files only (name and size each): one indexed look-up per size,
    // whatever the history holds. A name and a size prove nothing: they choose the copies to
    // compare.
    QHash<QString, QList<CopyElsewhere>> completedElsewhere(const QString& excludingProjectId, const QList<QPair<QString, qint64>>& files);
    // Project id → number of its completed records.
    QHash<QString, qint64> completedCounts();
    // Project id → a mark that moves whenever a record of the project is added: the newest
    // record's row number, read from the index in one step per project (no count).
    QHash<QString, qint64> historyMarks();

    // Cleaned additional-destination path → identity of the filesystem it was on when a copy was
    // first verified there.
    QHash<QString, QString> destinationFilesystems(const QString& projectId);
    // Keeps the first identity recorded for a path; later ones are ignored.
    void recordDestinationFilesystem(const QString& projectId, const QString& path, const QString& identity);

    ConnectionPool& pool() { return *pool_; }

    // Called on the reading thread before a project's whole history is read; set by tests to
    // see where such reads run.
    std::function<void()> beforeHistoryRead;

private:
    Logger logger_ { QStringLiteral("com.corvane.database") };
    std::shared_ptr<ConnectionPool> pool_;
};
