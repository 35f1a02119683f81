#include "ConnectionPool.h"

#include <QFile>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <thread>

namespace {

void updateHook(void* context, int, const char*, const char* table, sqlite3_int64)
{
    static_cast<QSet<QString>*>(context)->insert(QString::fromUtf8(table));
}

} // namespace

ConnectionPool::ConnectionPool(const QString& path, int maxReaders)
    : path_(path)
    , maxReaders_(maxReaders)
{
    writer_ = std::make_unique<SqliteConnection>(path_, SqliteConnection::Mode::ReadWrite);
    configure(*writer_);
    // Changing the journal mode gives up at once, without the busy wait, while another
    // process opens the same new file: it is retried for as long as a statement would wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        try {
            writer_->execute(QStringLiteral("PRAGMA journal_mode = WAL"));
            break;
        } catch (const StoreError& error) {
            if (error.code() != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // FULL: a committed history batch survives a power cut, so a verified copy is never
    // left in the archive without its record.
    writer_->execute(QStringLiteral("PRAGMA synchronous = FULL"));
    sqlite3_update_hook(writer_->handle(), updateHook, &changedTables_);
    if (writer_->file()) {
        device_ = writer_->file()->device;
        inode_ = writer_->file()->inode;
    } else if (struct stat st {}; ::stat(QFile::encodeName(path_).constData(), &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
    watcher_ = openOnFile(SqliteConnection::Mode::ReadOnly);
    dataVersion_ = dataVersion();
}

bool ConnectionPool::isFileAtPath() const
{
    if (inode_ == 0)
        return true;
    struct stat st {};
    return ::stat(QFile::encodeName(path_).constData(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

StoreError ConnectionPool::replaced() const
{
    return StoreError::other(QStringLiteral("The history file %1 was removed or replaced while it was open: nothing more can be recorded in it")
                                 .arg(path_));
}

void ConnectionPool::checkFileStillAtPath() const
{
    if (!isFileAtPath())
        throw replaced();
}

std::unique_ptr<SqliteConnection> ConnectionPool::openOnFile(SqliteConnection::Mode mode) const
{
    auto connection = std::make_unique<SqliteConnection>(path_, mode);
    // Another file at the path would read this file's log and shared memory as its own: closed
    // before its first read, the connection has opened neither.
    if (connection->file() ? *connection->file() != DescriptionLocks::FileIdentity { device_, inode_ } : !isFileAtPath()) {
        connection.reset();
        throw replaced();
    }
    configure(*connection);
    return connection;
}

qint64 ConnectionPool::dataVersion()
{
    return watcher_->fetch(QStringLiteral("PRAGMA data_version")).constFirst().integer(QStringLiteral("data_version"));
}

bool ConnectionPool::hasNewCommits()
{
    std::lock_guard lock(watcherMutex_);
    const qint64 now = dataVersion();
    return std::exchange(dataVersion_, now) != now;
}

ConnectionPool::~ConnectionPool()
{
    sqlite3_update_hook(writer_->handle(), nullptr, nullptr);
    watcher_.reset();
    idleReaders_.clear();
    if (!isFileAtPath())
        removeLogBesideReplacement();
}

// SQLite closes a file no longer at its path without touching its log and shared memory, which
// are named after the path: the file there now would take them for its own at its next opening.
// They are removed while they provably are this file's and nobody else has the file open, once
// the log is in the file it belongs to.
void ConnectionPool::removeLogBesideReplacement()
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(writer_->handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return;
    // SQLite's own test for the last user at close: every connection with the file open in
    // write-ahead mode, here or in another process, holds a shared lock on it.
    if (file->pMethods->xLock(file, SQLITE_LOCK_SHARED) != SQLITE_OK)
        return;
    if (file->pMethods->xLock(file, SQLITE_LOCK_EXCLUSIVE) == SQLITE_OK
        && sqlite3_wal_checkpoint_v2(writer_->handle(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK) {
        for (const char* suffix : { "-wal", "-shm" })
            removeIfHeldBySqlite(QFile::encodeName(path_) + suffix, suffix);
    }
    file->pMethods->xUnlock(file, SQLITE_LOCK_SHARED);
}

// Taken off its name first, so the file checked is the file removed; anything else found there
// goes back under its name.
void ConnectionPool::removeIfHeldBySqlite(const QByteArray& path, const char* suffix)
{
    const QByteArray aside = path + ".closing";
    if (::renameat2(AT_FDCWD, path.constData(), AT_FDCWD, aside.constData(), RENAME_NOREPLACE) != 0)
        return;
    if (DescriptionLocks::isHeldBySqlite(aside, suffix))
        ::unlink(aside.constData());
    else
        ::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, path.constData(), RENAME_NOREPLACE);
}

void ConnectionPool::configure(SqliteConnection& connection) const
{
    connection.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
}

void ConnectionPool::write(const std::function<void(SqliteConnection&)>& block)
{
    if (beforeWrite)
        beforeWrite();
    QSet<QString> changed;
    {
        std::lock_guard lock(writerMutex_);
        changedTables_.clear();
        writer_->execute(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            block(*writer_);
            // Checked before the commit: a write into a file no longer at its path is lost.
            checkFileStillAtPath();
            writer_->execute(QStringLiteral("COMMIT"));
        } catch (...) {
            if (!sqlite3_get_autocommit(writer_->handle())) {
                try {
                    writer_->execute(QStringLiteral("ROLLBACK"));
                } catch (...) {
                }
            }
            changedTables_.clear();
            throw;
        }
        changed = std::exchange(changedTables_, {});
    }
    if (changed.isEmpty())
        return;
    std::vector<CommitObserver> observers;
    {
        std::lock_guard lock(observersMutex_);
        for (const auto& [id, observer] : observers_)
            observers.push_back(observer);
    }
    for (const CommitObserver& observer : observers)
        observer(changed);
}

void ConnectionPool::writeWithoutTransaction(const std::function<void(SqliteConnection&)>& block)
{
    std::lock_guard lock(writerMutex_);
    block(*writer_);
    changedTables_.clear();
}

std::unique_ptr<SqliteConnection> ConnectionPool::takeReader()
{
    std::unique_lock lock(readersMutex_);
    for (;;) {
        if (!idleReaders_.empty()) {
            auto reader = std::move(idleReaders_.back());
            idleReaders_.pop_back();
            return reader;
        }
        if (openReaders_ < maxReaders_) {
            ++openReaders_;
            lock.unlock();
            try {
                return openOnFile(SqliteConnection::Mode::ReadOnly);
            } catch (...) {
                lock.lock();
                --openReaders_;
                readerAvailable_.notify_one();
                throw;
            }
        }
        readerAvailable_.wait(lock);
    }
}

void ConnectionPool::returnReader(std::unique_ptr<SqliteConnection> reader)
{
    std::lock_guard lock(readersMutex_);
    idleReaders_.push_back(std::move(reader));
    readerAvailable_.notify_one();
}

void ConnectionPool::read(const std::function<void(SqliteConnection&)>& block)
{
    if (beforeRead)
        beforeRead();
    std::unique_ptr<SqliteConnection> reader = takeReader();
    try {
        reader->execute(QStringLiteral("BEGIN DEFERRED"));
        block(*reader);
        reader->execute(QStringLiteral("COMMIT"));
    } catch (...) {
        if (!sqlite3_get_autocommit(reader->handle())) {
            try {
                reader->execute(QStringLiteral("ROLLBACK"));
            } catch (...) {
            }
        }
        returnReader(std::move(reader));
        throw;
    }
    returnReader(std::move(reader));
}

int ConnectionPool::addCommitObserver(CommitObserver observer)
{
    std::lock_guard lock(observersMutex_);
    const int id = nextObserverId_++;
    observers_.emplace_back(id, std::move(observer));
    return id;
}

void ConnectionPool::removeCommitObserver(int id)
{
    std::lock_guard lock(observersMutex_);
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}
