#include "ConnectionPool.h"

#include "utilities/FileDescriptor.h"

#include <QFile>
#include <chrono>
#include <exception>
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
    if (writer_->file()) {
        device_ = writer_->file()->device;
        inode_ = writer_->file()->inode;
    } else if (struct stat st {}; ::stat(QFile::encodeName(path_).constData(), &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
    // Before the first read, which opens the log at the path: it may be a replaced file's.
    if (inode_ != 0) {
        const FileDescriptor file(DescriptionLocks::duplicate({ device_, inode_ }));
        mark_ = OpenFileMark::enter(path_, { device_, inode_ }, file.get());
        checkFileStillAtPath();
    }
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
    if (!retireIfReplaced()) {
        std::lock_guard lock(watcherMutex_);
        if (watcher_) {
            const qint64 now = dataVersion();
            return std::exchange(dataVersion_, now) != now;
        }
    }
    throw replaced();
}

ConnectionPool::~ConnectionPool()
{
    retire();
}

bool ConnectionPool::retireIfReplaced()
{
    if (!retired_ && isFileAtPath())
        return false;
    retire();
    return true;
}

void ConnectionPool::close()
{
    retire();
}

// A program that keeps its store to the end (the window) would otherwise keep the file that
// replaced its own from being opened, its log being at the path.
void ConnectionPool::retire()
{
    retired_ = true;
    {
        std::lock_guard lock(watcherMutex_);
        watcher_.reset();
    }
    {
        std::lock_guard lock(readersMutex_);
        openReaders_ -= static_cast<int>(idleReaders_.size());
        idleReaders_.clear();
        readerAvailable_.notify_all();
    }
    closeWriterIfLast();
}

bool ConnectionPool::closeReader(std::unique_ptr<SqliteConnection> reader)
{
    reader.reset();
    std::lock_guard lock(readersMutex_);
    --openReaders_;
    readerAvailable_.notify_all();
    return openReaders_ == 0;
}

// Only the last connection of the pool can tell it is the file's last user, so the writer waits
// for the readers in use elsewhere, and each returned while the pool retires is closed.
void ConnectionPool::closeWriterIfLast()
{
    if (writing_.load() == std::this_thread::get_id())
        return;
    std::lock_guard lock(writerMutex_);
    if (!writer_)
        return;
    {
        std::lock_guard watcherLock(watcherMutex_);
        if (watcher_)
            return;
    }
    {
        std::lock_guard readersLock(readersMutex_);
        if (openReaders_ > 0)
            return;
    }
    sqlite3_update_hook(writer_->handle(), nullptr, nullptr);
    writer_.reset();
    // SQLite leaves the log of a file no longer at its path as it is: the mark's last holder takes
    // it away.
    if (mark_)
        mark_->leave();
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
    std::exception_ptr failure;
    {
        std::lock_guard lock(writerMutex_);
        if (retired_ || !writer_)
            throw replaced();
        writing_ = std::this_thread::get_id();
        changedTables_.clear();
        try {
            writer_->execute(QStringLiteral("BEGIN IMMEDIATE"));
            block(*writer_);
            // Checked before the commit: a write into a file no longer at its path is lost.
            checkFileStillAtPath();
            if (beforeCommit)
                beforeCommit();
            writer_->execute(QStringLiteral("COMMIT"));
            changed = std::exchange(changedTables_, {});
            // A file replaced between the check and the commit took the batch with it: what was
            // written is in a file the history no longer is, so the write failed.
            checkFileStillAtPath();
        } catch (...) {
            failure = std::current_exception();
            if (!sqlite3_get_autocommit(writer_->handle())) {
                try {
                    writer_->execute(QStringLiteral("ROLLBACK"));
                } catch (...) {
                }
            }
            changedTables_.clear();
        }
        writing_ = std::thread::id();
    }
    if (failure || retired_)
        retireIfReplaced();
    if (failure)
        std::rethrow_exception(failure);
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
    if (retired_ || !writer_)
        throw replaced();
    block(*writer_);
    changedTables_.clear();
}

std::unique_ptr<SqliteConnection> ConnectionPool::takeReader()
{
    std::unique_lock lock(readersMutex_);
    for (;;) {
        if (retired_)
            throw replaced();
        if (!idleReaders_.empty()) {
            auto reader = std::move(idleReaders_.back());
            idleReaders_.pop_back();
            return reader;
        }
        if (openReaders_ < maxReaders_) {
            ++openReaders_;
            lock.unlock();
            std::unique_ptr<SqliteConnection> reader;
            try {
                reader = openOnFile(SqliteConnection::Mode::ReadOnly);
            } catch (...) {
                closeReader(nullptr);
                retireIfReplaced();
                throw;
            }
            if (retired_) {
                if (closeReader(std::move(reader)))
                    closeWriterIfLast();
                throw replaced();
            }
            return reader;
        }
        readerAvailable_.wait(lock);
    }
}

void ConnectionPool::returnReader(std::unique_ptr<SqliteConnection> reader)
{
    {
        std::lock_guard lock(readersMutex_);
        if (!retired_) {
            idleReaders_.push_back(std::move(reader));
            readerAvailable_.notify_one();
            return;
        }
    }
    if (closeReader(std::move(reader)))
        closeWriterIfLast();
}

void ConnectionPool::read(const std::function<void(SqliteConnection&)>& block)
{
    if (beforeRead)
        beforeRead();
    if (retireIfReplaced())
        throw replaced();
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
