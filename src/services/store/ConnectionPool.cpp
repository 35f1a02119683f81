#include "ConnectionPool.h"

#include <QFile>
#include <chrono>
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
    watcher_ = std::make_unique<SqliteConnection>(path_, SqliteConnection::Mode::ReadOnly);
    dataVersion_ = dataVersion();
    struct stat st {};
    if (::stat(QFile::encodeName(path_).constData(), &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
}

void ConnectionPool::checkFileStillAtPath() const
{
    if (inode_ == 0)
        return;
    struct stat st {};
    if (::stat(QFile::encodeName(path_).constData(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_)
        throw StoreError::other(QStringLiteral("The history file %1 was removed or replaced while it was open: nothing more can be recorded in it")
                                    .arg(path_));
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
}

void ConnectionPool::configure(SqliteConnection& connection)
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
                auto reader = std::make_unique<SqliteConnection>(path_, SqliteConnection::Mode::ReadOnly);
                configure(*reader);
                return reader;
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
