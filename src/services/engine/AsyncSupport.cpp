#include "AsyncSupport.h"

QThreadPool& workerPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // Copies are bound by the disks, not the cores: a few workers keep one write, one
        // verification and one record build of each engine busy.
        p->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        // Idle threads stay: a thread that ends on its own while the process exits would race
        // Qt's teardown of its thread data, as waitUntilIdle() explains.
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

QThreadPool& historyPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

void waitUntilIdle(QThreadPool& pool)
{
    while (pool.activeThreadCount() > 0)
        QThread::msleep(1);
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
        if (std::exchange(state_->running, true))
            return;
    }
    pool_->start([state = state_] { drain(state); });
}

void SerialLine::drain(const std::shared_ptr<State>& state)
{
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(state->mutex);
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
