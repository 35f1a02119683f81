#pragma once

#include "services/store/DatabaseService.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

// Holds a store's whole-history reads on the thread that makes them until released, and notes
// any such read made on the main thread (which it lets through, so old code fails, not hangs).
class HeldHistoryRead {
public:
    explicit HeldHistoryRead(DatabaseService& database)
        : database_(database)
    {
        database_.beforeHistoryRead = [this] {
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                readOnMainThread = true;
                return;
            }
            std::unique_lock lock(mutex_);
            ++held;
            ++inside_;
            changed_.wait(lock, [this] { return open_; });
            --inside_;
            changed_.notify_all();
        };
    }
    ~HeldHistoryRead()
    {
        release();
        // Not replaced while a worker is still inside it; the test lets its jobs end first.
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return inside_ == 0; });
        }
        database_.beforeHistoryRead = nullptr;
    }

    void release()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

    std::atomic<int> held { 0 };
    std::atomic<bool> readOnMainThread { false };

private:
    DatabaseService& database_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int inside_ = 0;
};
