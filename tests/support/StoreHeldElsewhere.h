#pragma once

#include "services/store/DatabaseService.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <atomic>
#include <sqlite3.h>

// A second connection holding the store's write lock, as another process's write would.
class StoreHeldElsewhere {
public:
    explicit StoreHeldElsewhere(const QString& path)
    {
        held = sqlite3_open(path.toUtf8().constData(), &db_) == SQLITE_OK && sqlite3_busy_timeout(db_, 10000) == SQLITE_OK
            && sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~StoreHeldElsewhere() { release(); }
    void release()
    {
        if (!db_)
            return;
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }
    bool held = false;

private:
    sqlite3* db_ = nullptr;
};

// Counts the store's write transactions begun on the main thread while it lives. The test lets
// the store's jobs end before it goes.
class MainThreadWrites {
public:
    explicit MainThreadWrites(DatabaseService& database)
        : pool_(database.pool())
    {
        pool_.beforeWrite = [this] {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ++count;
        };
    }
    ~MainThreadWrites() { pool_.beforeWrite = nullptr; }

    std::atomic<int> count { 0 };

private:
    ConnectionPool& pool_;
};
