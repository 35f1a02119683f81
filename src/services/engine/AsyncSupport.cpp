#include "AsyncSupport.h"

#include <QFile>
#include <algorithm>
#include <sched.h>
#include <thread>

namespace {

// Longer than an interrupt or the kernel's own work for our disk keeps a core, shorter than the
// time slice a busy task of another program gets.
constexpr std::chrono::microseconds keptOffTheCore(1000);

QByteArray firstLine(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed() : QByteArray();
}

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
    return waitUntilIdle(workerPool(), deadline) && waitUntilIdle(linePool(), deadline)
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

bool SpinBudget::isPaused() const
{
    return std::chrono::steady_clock::now().time_since_epoch().count() < pausedUntil_.load(std::memory_order_relaxed);
}

bool SpinBudget::hasRoom() const
{
    return taken_.load(std::memory_order_relaxed) < slots_ && !isPaused();
}

bool SpinBudget::take()
{
    if (isPaused())
        return false;
    int taken = taken_.load(std::memory_order_relaxed);
    while (taken < slots_) {
        if (taken_.compare_exchange_weak(taken, taken + 1, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void SpinBudget::giveBack()
{
    taken_.fetch_sub(1, std::memory_order_acq_rel);
}

bool SpinBudget::reportContention()
{
    if (longestPause_.count() <= 0)
        return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    const Clock::time_point lastUntil { Clock::duration(pausedUntil_.load(std::memory_order_relaxed)) };
    // Other lines reporting the same burst of other work: the pause already covers it.
    if (now < lastUntil)
        return true;
    std::chrono::milliseconds pause(pause_.load(std::memory_order_relaxed));
    // Lost again within a pause's length of the last one's end: the machine is still busy.
    pause = now < lastUntil + pause ? std::min(pause * 2, longestPause_) : shortestPause_;
    pause_.store(pause.count(), std::memory_order_relaxed);
    pausedUntil_.store((now + pause).time_since_epoch().count(), std::memory_order_relaxed);
    return true;
}

SpinBudget& SpinBudget::shared()
{
    static SpinBudget* budget = new SpinBudget(slotsForCores(usableCores()));
    return *budget;
}

int coresOfQuota(const QByteArray& line)
{
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() != 2)
        return 0;
    bool quotaOk = false;
    bool periodOk = false;
    const qint64 quota = parts[0].toLongLong(&quotaOk);
    const qint64 period = parts[1].toLongLong(&periodOk);
    if (!quotaOk || !periodOk || quota <= 0 || period <= 0)
        return 0;
    return static_cast<int>(std::max<qint64>(1, quota / period));
}

int coresOfGroup(const QString& root, QString group)
{
    int cores = 0;
    for (;;) {
        const QString folder = group == u"/" ? root : root + group;
        if (const int allowed = coresOfQuota(firstLine(folder + QStringLiteral("/cpu.max"))); allowed > 0)
            cores = cores > 0 ? std::min(cores, allowed) : allowed;
        const qsizetype slash = group.lastIndexOf(u'/');
        if (slash < 0 || group == u"/")
            return cores;
        group = slash == 0 ? QStringLiteral("/") : group.left(slash);
    }
}

int usableCores()
{
    int cores = QThread::idealThreadCount();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        cores = CPU_COUNT(&set);
    // The process's own group: outside a container, the hierarchy's root has no quota of its own.
    QString group = QStringLiteral("/");
    QFile membership(QStringLiteral("/proc/self/cgroup"));
    if (membership.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : membership.readAll().split('\n')) {
            if (line.startsWith("0::/"))
                group = QString::fromUtf8(line.mid(3).trimmed());
        }
    }
    int allowed = coresOfGroup(QStringLiteral("/sys/fs/cgroup"), group);
    if (allowed == 0) // the first version of control groups keeps the two numbers apart
        allowed = coresOfQuota(firstLine(QStringLiteral("/sys/fs/cgroup/cpu/cpu.cfs_quota_us")) + ' '
                               + firstLine(QStringLiteral("/sys/fs/cgroup/cpu/cpu.cfs_period_us")));
    if (allowed > 0)
        cores = std::min(cores, allowed);
    return std::max(1, cores);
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
                    if (now - before > keptOffTheCore && budget->reportContention())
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
