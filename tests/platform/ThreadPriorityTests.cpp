#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <future>
#include <optional>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

pid_t threadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

int niceOf(pid_t thread)
{
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
}

// A thread of the process under a name, waiting until it is let go.
class NamedThread {
public:
    explicit NamedThread(const char* name)
        : thread_([this, name] {
            ::pthread_setname_np(::pthread_self(), name);
            id_.set_value(threadId());
            done_.get_future().wait();
        })
    {
        tid_ = id_.get_future().get();
    }
    ~NamedThread()
    {
        done_.set_value();
        thread_.join();
    }
    pid_t id() const { return tid_; }

private:
    std::promise<pid_t> id_;
    std::promise<void> done_;
    std::thread thread_;
    pid_t tid_ = 0;
};

// Calls it on a thread of its own (the render thread's stand-in).
std::pair<bool, int> lowerFromAThreadOfItsOwn()
{
    std::pair<bool, int> result;
    std::thread([&] {
        result.first = ThreadPriority::lowerSoftwareDrawing();
        result.second = niceOf(threadId());
    }).join();
    return result;
}

TEST(ThreadPriority, OnlyTheSoftwareRasterisersThreadsGiveWay)
{
    const int mine = niceOf(threadId());
    NamedThread other("corvane-run");
    {
        // No software rasteriser (a graphics processor draws): nothing changes.
        const auto [lowered, callerNice] = lowerFromAThreadOfItsOwn();
        EXPECT_FALSE(lowered);
        EXPECT_EQ(callerNice, mine);
    }
    NamedThread rasteriser0("llvmpipe-0");
    NamedThread rasteriser1("llvmpipe-1");
    const auto [lowered, callerNice] = lowerFromAThreadOfItsOwn();
    EXPECT_TRUE(lowered);
    // Threads the render thread starts (a pool an import shares) inherit its priority.
    EXPECT_EQ(callerNice, mine);
    EXPECT_EQ(niceOf(rasteriser0.id()), std::max(mine, 10));
    EXPECT_EQ(niceOf(rasteriser1.id()), std::max(mine, 10));
    EXPECT_EQ(niceOf(other.id()), mine) << "an import's thread gave way";
    EXPECT_EQ(niceOf(threadId()), mine);
}

} // namespace

// The software rasteriser gets half the cores, two at least. Its count is in the environment
// only while the share lives (the programs Corvane opens later must not inherit it); a count the
// user set stands, and stays.
TEST(ThreadPriority, TheSoftwareRasterisersShareOfTheCores)
{
    const std::pair<int, int> shares[] = { { 1, 1 }, { 2, 2 }, { 3, 2 }, { 4, 2 }, { 8, 4 }, { 9, 4 } };
    for (const auto& [cores, threads] : shares)
        EXPECT_EQ(ThreadPriority::softwareDrawingThreads(cores), threads) << cores << " cores";

    const std::optional<QByteArray> before = qEnvironmentVariableIsSet("LP_NUM_THREADS")
        ? std::optional<QByteArray>(qgetenv("LP_NUM_THREADS")) : std::nullopt;
    qunsetenv("LP_NUM_THREADS");
    {
        const ThreadPriority::SoftwareDrawingShare share(8);
        EXPECT_EQ(qgetenv("LP_NUM_THREADS"), QByteArray("4"));
    }
    EXPECT_FALSE(qEnvironmentVariableIsSet("LP_NUM_THREADS"));
    qputenv("LP_NUM_THREADS", "3");
    {
        const ThreadPriority::SoftwareDrawingShare share(8);
        EXPECT_EQ(qgetenv("LP_NUM_THREADS"), QByteArray("3"));
    }
    EXPECT_EQ(qgetenv("LP_NUM_THREADS"), QByteArray("3"));
    if (before)
        qputenv("LP_NUM_THREADS", *before);
    else
        qunsetenv("LP_NUM_THREADS");
}
