#pragma once

#include "OpenFileMark.h"
#include "SqliteConnection.h"

#include <QSet>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

// One file in write-ahead-log mode: one serialised writer connection and up to five readers.
// Each read block is one read transaction on a snapshot; each write block one transaction.
// Once the path names another file, the pool is retired: every later call throws, and its
// connections close as soon as nobody uses them, the last holder of its file's mark taking its
// log away from the path.
class ConnectionPool {
public:
    explicit ConnectionPool(const QString& path, int maxReaders = 5);
    ~ConnectionPool();

    // Runs on the writer inside BEGIN IMMEDIATE ... COMMIT; an exception rolls back and is rethrown.
    void write(const std::function<void(SqliteConnection&)>& block);
    // Runs on the writer outside any transaction (migrations manage their own).
    void writeWithoutTransaction(const std::function<void(SqliteConnection&)>& block);
    // Runs on a reader inside one read transaction.
    void read(const std::function<void(SqliteConnection&)>& block);

    // Called after every committed write transaction with the tables it changed, on the
    // writing thread. Returns an id for removal.
    using CommitObserver = std::function<void(const QSet<QString>& changedTables)>;
    int addCommitObserver(CommitObserver observer);
    void removeCommitObserver(int id);

    const QString& path() const { return path_; }

    // Throws when the path no longer names the file this pool opened (removed, or replaced by
    // another file): whatever is written goes into a file nobody will read again.
    void checkFileStillAtPath() const;
    // Retires the pool when the path no longer names its file; whether it is retired.
    bool retireIfReplaced();
    // Retires the pool for good at the process's end, whatever stands at the path: a write under
    // way ends first, and the last connection to close lets go of the file as every closing
    // program does (SQLite checkpoints and removes the log where nobody else uses it).
    void close();
    // Whether the pool was retired, without a look at the disk.
    bool isRetired() const { return retired_; }
    // What every call of a retired pool throws.
    StoreError replaced() const;

    // Called on the writing thread before each write transaction; set by tests to see where
    // writes are made.
    std::function<void()> beforeWrite;
    // Called on the writing thread after a write's last look at the path, before its commit; set
    // by tests to replace the file there.
    std::function<void()> beforeCommit;
    // Called on the reading thread before each read transaction; set by tests to see where
    // reads are made.
    std::function<void()> beforeRead;

    // Whether anything was committed since the last call, by another process (a terminal import
    // beside the window) or by this pool's writer: SQLite's data_version on a connection kept
    // for asking it, which sees every other connection's commits. Cheap.
    bool hasNewCommits();

private:
    std::unique_ptr<SqliteConnection> takeReader();
    void returnReader(std::unique_ptr<SqliteConnection> reader);
    void configure(SqliteConnection& connection) const;
    bool isFileAtPath() const;
    // A connection on the file the pool opened; throws when the path names another file now.
    std::unique_ptr<SqliteConnection> openOnFile(SqliteConnection::Mode mode) const;
    // Closes what nobody uses; the writer goes last, when nothing else of the pool is open.
    void retire();
    // Whether the reader closed was the pool's last.
    bool closeReader(std::unique_ptr<SqliteConnection> reader);
    void closeWriterIfLast();
    qint64 dataVersion();

    QString path_;
    int maxReaders_;
    // The file the writer opened, by its identity on its disk.
    dev_t device_ = 0;
    ino_t inode_ = 0;

    // Set once, never cleared.
    std::atomic<bool> retired_ { false };

    // Held from before the first read until the last connection has closed.
    std::unique_ptr<OpenFileMark> mark_;

    std::mutex writerMutex_;
    std::unique_ptr<SqliteConnection> writer_;
    // The thread inside a write, which closes the writer itself when the pool retires meanwhile.
    std::atomic<std::thread::id> writing_;
    QSet<QString> changedTables_; // filled by the update hook during a write transaction

    std::mutex readersMutex_;
    std::condition_variable readerAvailable_;
    std::vector<std::unique_ptr<SqliteConnection>> idleReaders_;
    int openReaders_ = 0;

    std::mutex watcherMutex_;
    std::unique_ptr<SqliteConnection> watcher_;
    qint64 dataVersion_ = 0;

    std::mutex observersMutex_;
    int nextObserverId_ = 1;
    std::vector<std::pair<int, CommitObserver>> observers_;
};
