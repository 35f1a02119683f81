#pragma once

#include "services/store/DatabaseService.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <functional>
#include <mutex>

// Holds the store's reads that pass one of its hooks on the thread that makes them until
// released, and notes any such read made on the main thread (which it lets through, so old code
// fails, not hangs). Only the first `holding` reads off the main thread are held; later ones pass.
class HeldReads {
public:
    explicit HeldReads(std::function<void()>& hook, int holding = INT_MAX)
        : hook_(hook)
        , holding_(holding)
    {
        hook_ = [this] {
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                readOnMainThread = true;
                return;
            }
            std::unique_lock lock(mutex_);
            if (held >= holding_)
                return;
            ++held;
            ++inside_;
            changed_.wait(lock, [this] { return open_; });
            --inside_;
            changed_.notify_all();
        };
    }
    ~HeldReads()
    {
        release();
        // Not replaced while a worker is still inside it; the test lets its jobs end first.
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return inside_ == 0; });
        }
        hook_ = nullptr;
    }

    void release()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

    // Holds the reads that come from now on again, noted afresh.
    void hold()
    {
        std::lock_guard lock(mutex_);
        open_ = false;
        held = 0;
        readOnMainThread = false;
    }

    std::atomic<int> held { 0 };
    std::atomic<bool> readOnMainThread { false };

private:
    std::function<void()>& hook_;
    const int holding_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int inside_ = 0;
};

// The whole-history reads of a store (a project's completed records).
class HeldHistoryRead : public HeldReads {
public:
    explicit HeldHistoryRead(DatabaseService& database)
        : HeldReads(database.beforeHistoryRead)
    {
    }
};
