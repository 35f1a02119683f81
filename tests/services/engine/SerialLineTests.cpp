#include "services/engine/AsyncSupport.h"
#include "services/engine/UsableCores.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sched.h>
#include <stdexcept>
#include <thread>
#include <vector>

// A line runs its jobs one at a time, in the order they were handed over, each on the heels of
// the one before it on the worker pool alone: the main loop never turns in this test.
TEST(SerialLine, RunsJobsOneAtATimeInOrderWithoutTheMainLoop)
{
    SerialLine line;
    std::mutex mutex;
    std::vector<int> started;
    std::atomic<int> running { 0 };
    std::atomic<int> mostAtOnce { 0 };
    std::vector<Detached<int>> handles;
    for (int i = 0; i < 6; ++i) {
        handles.push_back(line.submit<int>([&, i] {
            const int now = ++running;
            mostAtOnce = std::max(mostAtOnce.load(), now);
            {
                std::lock_guard lock(mutex);
                started.push_back(i);
            }
            QThread::msleep(5);
            --running;
            return i * 10;
        }));
    }
    EXPECT_EQ(handles.back().waitForResult(), 50);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(handles[static_cast<size_t>(i)].waitForResult(), i * 10);
    EXPECT_EQ(started, (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
    EXPECT_EQ(mostAtOnce.load(), 1);
}

// A job's error reaches its own handle; the jobs after it still run.
TEST(SerialLine, AFailedJobLeavesTheNextOnesRunning)
{
    SerialLine line;
    Detached<int> failing = line.submit<int>([]() -> int { throw std::runtime_error("disk gone"); });
    Detached<int> next = line.submit<int>([] { return 7; });
    EXPECT_EQ(next.waitForResult(), 7);
    EXPECT_THROW(failing.waitForResult(), std::runtime_error);

    // A line that ran dry starts again with the next job.
    EXPECT_EQ(line.submit<int>([] { return 8; }).waitForResult(), 8);
}

namespace {

int threadsOfThisProcess()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

// Waiting for a pool to go idle waits for the queued jobs too, and leaves its threads in place:
// threads ended at that moment would still be tearing down while the process exits.
TEST(PoolIdle, WaitsForQueuedJobsAndKeepsTheThreads)
{
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    std::atomic<int> done { 0 };
    for (int i = 0; i < 6; ++i) {
        pool.start([&done] {
            QThread::msleep(10);
            ++done;
        });
    }
    const int whileRunning = threadsOfThisProcess();
    waitUntilIdle(pool);
    EXPECT_EQ(done.load(), 6);
    EXPECT_EQ(pool.activeThreadCount(), 0);
    EXPECT_EQ(threadsOfThisProcess(), whileRunning);
    pool.waitForDone();
}

// Before a process exits: a job that does not end (a network disk that stopped answering) must
// not hold the exit past the deadline, and a finished one must not be left behind.
TEST(PoolIdle, BackgroundWorkIsAwaitedUpToTheDeadline)
{
    std::atomic<bool> release { false };
    std::atomic<bool> ended { false };
    workerPool().start([&] {
        while (!release)
            QThread::msleep(1);
        ended = true;
    });
    EXPECT_FALSE(waitForBackgroundWork(QDeadlineTimer(50)));
    EXPECT_FALSE(ended.load());
    release = true;
    EXPECT_TRUE(waitForBackgroundWork());
    EXPECT_TRUE(ended.load());
}

namespace {

// The job's value, or none when it has not ended within five seconds (a lost job).
std::optional<int> valueWithin(Detached<int> handle)
{
    QElapsedTimer waited;
    waited.start();
    while (!handle.isFinished() && waited.elapsed() < 5000)
        QThread::usleep(100);
    return handle.isFinished() ? std::optional<int>(handle.waitForResult()) : std::nullopt;
}

// A pool of the lingering tests' own whose threads never end: a thread ending during another
// test would change the thread count that PoolIdle reads.
QThreadPool& lingerPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// Slots enough for every lingering line of these tests, whatever the machine's cores, and no
// pause for other work: the tests that run beside these must not stop their lines spinning.
SpinBudget& roomyBudget()
{
    static SpinBudget budget(4, std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    return budget;
}

} // namespace

// A line that lingers keeps its thread for a while after running dry, so that the next job
// needs no sleeping thread woken; then it gives the thread back.
TEST(SerialLine, ALingeringLineHoldsItsThreadForTheLingerOnly)
{
    QThreadPool& pool = lingerPool();
    SerialLine line(pool, std::chrono::milliseconds(200), roomyBudget());
    EXPECT_EQ(valueWithin(line.submit<int>([] { return 1; })), 1);
    QThread::msleep(20);
    EXPECT_EQ(pool.activeThreadCount(), 1) << "the line gave its thread back at once";
    EXPECT_EQ(valueWithin(line.submit<int>([] { return 2; })), 2);
    waitUntilIdle(pool);
    EXPECT_EQ(pool.activeThreadCount(), 0);
}

// Jobs handed over just before, at and after the moment the linger ends are all run.
TEST(SerialLine, ALingeringLineLosesNoJobHandedOverAsItStops)
{
    QThreadPool& pool = lingerPool();
    SerialLine line(pool, std::chrono::milliseconds(2), roomyBudget());
    std::atomic<int> ran { 0 };
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(valueWithin(line.submit<int>([&ran] { return ++ran; })), round + 1) << "round " << round;
        QThread::usleep(static_cast<unsigned long>((round % 21) * 200));
    }
    waitUntilIdle(pool);
}

// Spinning lines past the budget would take the cores their own jobs and the main thread need:
// a line without a slot gives its thread back at once, and takes a slot freed meanwhile later.
TEST(SerialLine, OnlyTheLinesWithASlotOfTheBudgetLinger)
{
    QThreadPool& pool = lingerPool();
    SpinBudget oneSlot(1, std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    SerialLine first(pool, std::chrono::milliseconds(200), oneSlot);
    SerialLine second(pool, std::chrono::milliseconds(200), oneSlot);
    EXPECT_EQ(valueWithin(first.submit<int>([] { return 1; })), 1);
    QThread::msleep(20);
    EXPECT_EQ(valueWithin(second.submit<int>([] { return 2; })), 2);
    QThread::msleep(20);
    EXPECT_EQ(pool.activeThreadCount(), 1) << "both lines linger on one slot";
    waitUntilIdle(pool);

    EXPECT_EQ(valueWithin(second.submit<int>([] { return 3; })), 3);
    QThread::msleep(20);
    EXPECT_EQ(pool.activeThreadCount(), 1) << "the slot given back was not taken again";
    waitUntilIdle(pool);

    SpinBudget none(0);
    SerialLine third(pool, std::chrono::milliseconds(200), none);
    EXPECT_EQ(valueWithin(third.submit<int>([] { return 4; })), 4);
    QThread::msleep(20);
    EXPECT_EQ(pool.activeThreadCount(), 0);
}

namespace {

// Pins the calling thread to one of its cores and keeps a thread of other work busy there.
// Threads take the affinity of the thread that starts them, so a pool's threads started
// meanwhile share that core too.
class OneBusyCore {
public:
    OneBusyCore()
    {
        ::sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
        otherWork_ = std::thread([this] {
            while (busy_.load(std::memory_order_relaxed)) {
            }
        });
    }
    ~OneBusyCore()
    {
        quiet();
        ::sched_setaffinity(0, sizeof before_, &before_);
    }
    bool pinned() const { return pinned_; }
    void quiet()
    {
        busy_ = false;
        if (otherWork_.joinable())
            otherWork_.join();
    }

private:
    cpu_set_t before_ {};
    bool pinned_ = false;
    std::atomic<bool> busy_ { true };
    std::thread otherWork_;
};

} // namespace

// Another program busy on the cores (a photo editor rendering, a second import): a line that
// spins there keeps a thread the scheduler holds back, and the next job waits for it a whole time
// slice. A line that loses its core once stops lingering, and no line lingers for a while.
TEST(SerialLine, ALineThatLosesItsCoreToOtherWorkStopsLingeringAndSoDoTheOthers)
{
    OneBusyCore core;
    if (!core.pinned())
        GTEST_SKIP() << "this process may not choose its cores";
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    SpinBudget budget(2, std::chrono::milliseconds(500), std::chrono::milliseconds(500));
    SerialLine line(pool, std::chrono::seconds(30), budget);
    EXPECT_EQ(valueWithin(line.submit<int>([] { return 1; })), 1);
    EXPECT_TRUE(pool.waitForDone(10000)) << "the line held its thread through the other work";
    EXPECT_FALSE(budget.take()) << "another line may still spin";

    core.quiet();
    QThread::msleep(600);
    EXPECT_TRUE(budget.take()) << "the lines never spin again";
    budget.giveBack();
}

// A job handed to a line that would sleep between jobs costs a thread woken; one that has a
// thread on it, or will keep one lingering, costs none. A short job runs where it costs least.
TEST(SerialLine, StaysAwakeWhileItHasAThreadOrMayLingerAndShortJobsGoWhereItCostsLeast)
{
    QThreadPool& pool = lingerPool();
    SpinBudget none(0);
    SpinBudget pausedForOtherWork(1, std::chrono::seconds(5), std::chrono::seconds(5));
    EXPECT_FALSE(SerialLine(pool).staysAwake()) << "no linger";
    EXPECT_FALSE(SerialLine(pool, std::chrono::milliseconds(200), none).staysAwake()) << "no slot";
    EXPECT_TRUE(SerialLine(pool, std::chrono::milliseconds(200), roomyBudget()).staysAwake()) << "room to linger";
    ASSERT_TRUE(pausedForOtherWork.reportContention());
    EXPECT_FALSE(SerialLine(pool, std::chrono::milliseconds(200), pausedForOtherWork).staysAwake()) << "other work";

    SerialLine busy(pool);
    std::atomic<bool> release { false };
    Detached<int> job = busy.submit<int>([&release] {
        while (!release)
            QThread::usleep(100);
        return 1;
    });
    EXPECT_TRUE(busy.staysAwake()) << "at a job";
    release = true;
    EXPECT_EQ(valueWithin(job), 1);
    waitUntilIdle(pool);
    EXPECT_FALSE(busy.staysAwake()) << "ran dry";

    // A short job goes to a line that stays awake, and runs here where the line would sleep.
    const std::thread::id here = std::this_thread::get_id();
    auto ranOn = [](SerialLine& line) {
        auto where = std::make_shared<std::atomic<std::thread::id>>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        line.postOrRunHere([where, done] {
            *where = std::this_thread::get_id();
            *done = true;
        });
        QElapsedTimer waited;
        waited.start();
        while (!*done && waited.elapsed() < 5000)
            QThread::usleep(100);
        return where->load();
    };
    SerialLine sleeping(pool);
    EXPECT_EQ(ranOn(sleeping), here);
    SerialLine lingering(pool, std::chrono::milliseconds(20), roomyBudget());
    EXPECT_NE(ranOn(lingering), here);
    waitUntilIdle(pool);
}

// Several lines lose their cores in one burst of other work, each reporting it: that is one loss,
// and the pause it starts must not double once per line.
TEST(SpinBudget, LossesReportedDuringAPauseDoNotLengthenIt)
{
    SpinBudget budget(1, std::chrono::milliseconds(300), std::chrono::seconds(5));
    for (int line = 0; line < 4; ++line)
        ASSERT_TRUE(budget.reportContention()) << "a line that lost its core stops spinning";
    EXPECT_FALSE(budget.take());
    QThread::msleep(450);
    EXPECT_TRUE(budget.take()) << "the pause grew with each line that reported the same loss";
    budget.giveBack();
}

// The window's software drawing takes every core for a moment at each frame. Lines that lose their
// cores to it must keep spinning, or a window's import goes without them for good; a loss outside
// it, or past a burst never told to end, is another program's and pauses them.
TEST(SpinBudget, OnlyLossesOutsideTheProcesssOwnBurstsPauseTheLines)
{
    using Clock = SpinBudget::Clock;
    SpinBudget budget(1, std::chrono::seconds(5), std::chrono::seconds(5));
    const Clock::time_point before = Clock::now();
    budget.ownBurstBegan();
    EXPECT_FALSE(budget.reportContention()) << "lost within the burst";
    EXPECT_FALSE(budget.reportContention(before)) << "lost before the burst, found within it";
    budget.ownBurstEnded();
    const Clock::time_point ended = Clock::now();
    EXPECT_FALSE(budget.reportContention(before)) << "lost before the end, found after it";
    EXPECT_TRUE(budget.take()) << "a loss to own work paused the lines";
    budget.giveBack();

    while (Clock::now() <= ended) {}
    EXPECT_TRUE(budget.reportContention()) << "lost after the burst";
    EXPECT_FALSE(budget.take());

    SpinBudget untold(1, std::chrono::seconds(5), std::chrono::seconds(5));
    untold.ownBurstBegan();
    QThread::msleep((SpinBudget::ownBurstLimit + std::chrono::milliseconds(20)).count());
    EXPECT_TRUE(untold.reportContention()) << "a burst never told to end covered a loss past its limit";
}

// On two cores no line spins: the cores are read from the affinity the process runs under.
TEST(SpinBudget, TwoCoresLeaveNoSlot)
{
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    if (usableCores() < 2)
        GTEST_SKIP() << "this machine lets the test run on one core only";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, added = 0; cpu < CPU_SETSIZE && added < 2; ++cpu) {
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &two);
            ++added;
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
    const int cores = usableCores();
    ::sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(cores, 2);
    EXPECT_EQ(SpinBudget::slotsForCores(cores), 0);
    EXPECT_EQ(SpinBudget::slotsForCores(4), 2);
}

TEST(SpinBudget, ACgroupQuotaCountsAsWholeCores)
{
    const struct {
        const char* line;
        int cores;
    } cases[] = {
        { "max 100000\n", 0 }, { "200000 100000\n", 2 }, { "150000 100000", 1 },
        { "50000 100000", 1 },  { "-1 100000", 0 },         { "", 0 },
        { "lots of cpu", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(coresOfQuota(QByteArray(c.line)), c.cores) << c.line;
}

// Outside a container the hierarchy's root has no quota: the process's own group, and every group
// above it, may each set one, and the tightest holds.
TEST(SpinBudget, TheTightestQuotaAlongTheProcesssGroupHolds)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    auto setQuota = [&root](const QString& group, const QByteArray& line) {
        QDir().mkpath(root.path() + group);
        QFile file(root.path() + group + QStringLiteral("/cpu.max"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(line + '\n');
    };
    setQuota(QStringLiteral("/user.slice"), "400000 100000");
    setQuota(QStringLiteral("/user.slice/app.scope"), "max 100000");
    setQuota(QStringLiteral("/user.slice/app.scope/inner"), "200000 100000");
    setQuota(QStringLiteral("/system.slice"), "max 100000");
    const struct {
        const char* group;
        int cores;
    } cases[] = {
        { "/", 0 }, { "/system.slice", 0 }, { "/user.slice", 4 }, { "/user.slice/app.scope", 4 },
        { "/user.slice/app.scope/inner", 2 }, { "/user.slice/gone", 4 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(coresOfGroup(root.path(), QString::fromLatin1(c.group)), c.cores) << c.group;
}
