#include "AsyncSupport.h"

#include "RunClosing.h"

#include <QThread>
#include <algorithm>
#include <thread>

namespace {

// Longer than an interrupt or the kernel's own work for our disk keeps a core, shorter than the
// time slice a busy task of another program gets.
constexpr std::chrono::microseconds keptOffTheCore(1000);

// A pool of the program's whose idle threads stay: a thread that ends on its own while the
// process exits would race Qt's teardown of its thread data, as waitUntilIdle() explains.
QThreadPool* keptPool(int maxThreads)
{
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(maxThreads);
    pool->setExpiryTimeout(-1);
    return pool;
}

} // namespace

QThreadPool& workerPool()
{
    // Copies are bound by the disks, not the cores: a few workers keep the scans, hashes and
    // checks of every engine busy.
    static QThreadPool* pool = keptPool(std::max(4, QThread::idealThreadCount()));
    return *pool;
}

QThreadPool& historyPool()
{
    static QThreadPool* pool = keptPool(1);
    return *pool;
}

QThreadPool& linePool()
{
    // One thread per line of every engine at work; lines never wait for each other.
    static QThreadPool* pool = keptPool(64);
    return *pool;
}

bool waitUntilIdle(QThreadPool& pool, QDeadlineTimer deadline)
{
    while (pool.activeThreadCount() > 0) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

bool waitForBackgroundWork(QDeadlineTimer deadline)
{
    // The closings first: they hand the pools their last jobs.
    return RunClosing::waitForAll(deadline) && waitUntilIdle(workerPool(), deadline) && waitUntilIdle(linePool(), deadline)
        && waitUntilIdle(historyPool(), deadline);
}

QCoro::Task<> cancellableSleep(std::chrono::milliseconds duration, std::stop_token token)
{
    if (token.stop_requested())
        co_return;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(duration);
    // Stop requests come from the main thread, where the timer lives.
    // The context object drops the call when the sleep has already ended.
    std::stop_callback cut(token, [&timer] { QTimer::singleShot(0, &timer, [&timer] { timer.start(0); }); });
    timer.start();
    co_await timer;
}

void SerialLine::enqueue(std::function<void()> work)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(std::move(work));
        state_->submitted.fetch_add(1, std::memory_order_release);
        if (std::exchange(state_->running, true))
            return;
    }
    pool_->start([state = state_, linger = linger_, budget = budget_] { drain(state, linger, budget); });
}

void SerialLine::drain(const std::shared_ptr<State>& state, std::chrono::microseconds linger, SpinBudget* budget)
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(state->mutex);
            if (state->queue.empty() && linger.count() > 0 && budget->take()) {
                // Still marked running, so a job submitted meanwhile is queued for this thread.
                const std::size_t seen = state->submitted.load(std::memory_order_acquire);
                lock.unlock();
                auto now = std::chrono::steady_clock::now();
                const auto until = now + linger;
                // Yielding every few microseconds: a core that other work is waiting for (another
                // import, another process) goes to it at once; an idle one stays with the line.
                for (unsigned spins = 1; state->submitted.load(std::memory_order_acquire) == seen && now < until; ++spins) {
                    if (spins % 64 == 0)
                        std::this_thread::yield();
#if defined(__x86_64__) || defined(__i386__)
                    else
                        __builtin_ia32_pause();
#endif
                    const auto before = now;
                    now = std::chrono::steady_clock::now();
                    // Kept off the core that long, the line is in the way of other work.
                    if (now - before > keptOffTheCore && budget->reportContention(before))
                        break;
                }
                budget->giveBack();
                lock.lock();
            }
            if (state->queue.empty()) {
                state->running = false;
                return;
            }
            work = std::move(state->queue.front());
            state->queue.pop_front();
        }
        work();
    }
}
