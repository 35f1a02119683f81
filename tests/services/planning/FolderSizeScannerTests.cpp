#include "services/planning/FolderSizeScanner.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include <QFile>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FolderSizes : public ::testing::Test {
protected:
    FolderSizeScanner scanner { [this] { return now; } };
    QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    TempDir folder;
};

TEST_F(FolderSizes, CountsRegularVisibleFilesWithTheirAllocatedSize)
{
    folder.write("a.jpg", QByteArray(10000, 'a'));
    folder.write("sub/b.jpg", QByteArray(1, 'b'));
    folder.write(".hidden", QByteArray(50000, 'h'));
    folder.write(".cache/c.jpg", QByteArray(50000, 'c'));
    // A copy in flight: not yet an archived file.
    folder.write("sub/d.jpg.corvane-partial", QByteArray(50000, 'd'));
    ASSERT_EQ(::symlink("a.jpg", QFile::encodeName(folder.filePath("link.jpg")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath("pipe")).constData(), 0644), 0);

    qint64 allocated = 0;
    for (const char* name : { "a.jpg", "sub/b.jpg" }) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder.filePath(name)).constData(), &st), 0);
        allocated += static_cast<qint64>(st.st_blocks) * 512;
    }
    EXPECT_EQ(FolderSizeScanner::scan(folder.path()), (FolderSizeScanner::Measurement { allocated, 2 }));
}

TEST_F(FolderSizes, KeepsAResultForMaxAgeSecondsOrUntilInvalidated)
{
    folder.write("a.jpg", "a");
    EXPECT_EQ(scanner.measure(folder.path(), 120).files, 1);
    folder.write("b.jpg", "b");
    now = now.addSecs(119);
    EXPECT_EQ(scanner.measure(folder.path(), 120).files, 1);
    now = now.addSecs(1);
    EXPECT_EQ(scanner.measure(folder.path(), 120).files, 2);

    folder.write("c.jpg", "c");
    scanner.invalidate(folder.path());
    EXPECT_EQ(scanner.measure(folder.path(), 120).files, 3);
    folder.write("d.jpg", "d");
    EXPECT_EQ(scanner.measure(folder.path(), 0).files, 4);
}

// A walk that stands still until the test lets it go, as one of an archive on a slow network
// disk does; it counts the walks that started.
class HeldWalk {
public:
    FolderSizeScanner::Measurement operator()(const QString&)
    {
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_ > 0; });
        --released_;
        return { 4096, started_ };
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        ++released_;
        changed_.notify_all();
    }
    int started()
    {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    int released_ = 0;
};

// Whether the thread sleeps in a blocking call: the kernel's own word, read from /proc.
bool sleeps(pid_t thread)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && line.mid(end + 2, 1) == "S";
}

TEST(FolderSizeWalks, InvalidatingWhileAWalkRunsReturnsAtOnceAndOutdatesItsFigureWithoutASecondWalk)
{
    HeldWalk walk;
    FolderSizeScanner scanner({}, [&](const QString& folder) { return walk(folder); });
    FolderSizeScanner::Measurement first, joined;
    std::thread measuring([&] { first = scanner.measure(QStringLiteral("/archive"), 120); });
    ASSERT_TRUE(waitUntil([&] { return walk.started() == 1; }));
    // A second request for the same folder joins the running walk.
    std::atomic<pid_t> joiner { 0 };
    std::thread joining([&] {
        joiner = ::gettid();
        joined = scanner.measure(QStringLiteral("/archive"), 120);
    });
    // Nothing else holds the scanner's lock now: a joiner asleep waits for the running walk.
    ASSERT_TRUE(waitUntil([&] { return joiner != 0 && sleeps(joiner); }));

    std::atomic<int> invalidations { 0 };
    std::thread invalidating([&] {
        for (int i = 0; i < 3; ++i) {
            scanner.invalidate(QStringLiteral("/archive"));
            ++invalidations;
        }
    });
    EXPECT_TRUE(waitUntil([&] { return invalidations == 3; })) << "invalidate waited for the walk";
    EXPECT_EQ(walk.started(), 1);

    walk.release();
    measuring.join();
    joining.join();
    invalidating.join();
    EXPECT_EQ(first, (FolderSizeScanner::Measurement { 4096, 1 }));
    EXPECT_EQ(joined, first);
    EXPECT_EQ(walk.started(), 1);

    // The change seen during the walk makes the next request walk once more, from its start.
    walk.release();
    EXPECT_EQ(scanner.measure(QStringLiteral("/archive"), 120), (FolderSizeScanner::Measurement { 4096, 2 }));
    EXPECT_EQ(scanner.measure(QStringLiteral("/archive"), 120), (FolderSizeScanner::Measurement { 4096, 2 }));
    EXPECT_EQ(walk.started(), 2);
}

TEST_F(FolderSizes, MissingFolderMeasuresZero)
{
    EXPECT_EQ(scanner.measure(folder.filePath("missing"), 120), (FolderSizeScanner::Measurement { 0, 0 }));
}

} // namespace
