// The per-project lock against real second processes: flock(1) holding or probing the same file.

#include "platform/ProjectLock.h"
#include "support/OtherProcessLock.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test gets a fresh temporary folder. The database file need not exist, since lock file paths
// are derived from its path alone.
class ProjectLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests that probe or hold locks from another process depend on the flock tool, so the
        // whole suite skips without it.
        if (!OtherProcessLock::available())
            GTEST_SKIP() << "flock(1) is not installed";
    }

    // Asks a separate process whether it could take this project's lock file. True means this
    // process still holds it.
    bool lockedForOthers(const QString& projectId) const
    {
        return OtherProcessLock::lockedForOthers(ProjectLock::lockFilePath(database, projectId));
    }

    TempDir dir;
    // Initialised from dir, which works because dir is declared first and is therefore built
    // first.
    QString database = dir.filePath(QStringLiteral("data/corvane.sqlite"));
};

} // namespace

TEST_F(ProjectLockTest, HoldersInOneProcessShareTheLockUntilTheLastGoes)
{
    // A second attempt in the same process also succeeds. Each Attempt owns a holder, and the lock
    // stays taken until the last holder is reset.
    ProjectLock::Attempt first = ProjectLock::tryAcquire(database, QStringLiteral("P1"));
    ASSERT_TRUE(first.holding);
    EXPECT_FALSE(first.heldElsewhere);
    EXPECT_TRUE(first.error.isEmpty());
    EXPECT_TRUE(lockedForOthers(QStringLiteral("P1")));
    // Locks are per project: holding P1 leaves P2 free.
    EXPECT_FALSE(lockedForOthers(QStringLiteral("P2")));

    ProjectLock::Attempt second = ProjectLock::tryAcquire(database, QStringLiteral("P1"));
    ASSERT_TRUE(second.holding);
    first.holding.reset();
    EXPECT_TRUE(lockedForOthers(QStringLiteral("P1")));
    second.holding.reset();
    EXPECT_FALSE(lockedForOthers(QStringLiteral("P1")));

    // Taken again after a release.
    EXPECT_TRUE(ProjectLock::tryAcquire(database, QStringLiteral("P1")).holding);
}

TEST_F(ProjectLockTest, AnotherProcessHoldingTheProjectIsReported)
{
    OtherProcessLock holder;
    // Another process takes P1's lock file; the refusal must name that process's pid and report it
    // as still running.
    ASSERT_TRUE(holder.hold(ProjectLock::lockFilePath(database, QStringLiteral("P1"))));

    const ProjectLock::Attempt refused = ProjectLock::tryAcquire(database, QStringLiteral("P1"));
    EXPECT_FALSE(refused.holding);
    EXPECT_TRUE(refused.heldElsewhere);
    EXPECT_EQ(refused.holderPid, holder.pid());
    EXPECT_FALSE(refused.holderEnded);
    EXPECT_TRUE(refused.error.isEmpty());
    // Refusal is per project: P2 can still be taken while P1 is held elsewhere.
    EXPECT_TRUE(ProjectLock::tryAcquire(database, QStringLiteral("P2")).holding);

    ASSERT_TRUE(holder.release());
    EXPECT_TRUE(ProjectLock::tryAcquire(database, QStringLiteral("P1")).holding);
}

TEST_F(ProjectLockTest, LockFilesLieBesideTheDatabaseWhateverTheId)
{
    const QString folder = QFileInfo(database).absoluteFilePath() + QStringLiteral("-locks");
    // A UUID, a path that climbs upward and an empty id must all map into the "-locks" folder
    // beside the database, ending in ".lock", so the id cannot steer the file elsewhere.
    for (const QString& id : { QStringLiteral("4F0C2D6E-1111-2222-3333-444455556666"), QStringLiteral("../../etc/passwd"), QString() }) {
        const QString path = ProjectLock::lockFilePath(database, id);
        EXPECT_EQ(QFileInfo(path).absolutePath(), folder) << path.toStdString();
        EXPECT_TRUE(path.endsWith(QStringLiteral(".lock")));
    }
    // Different ids must not share a lock file.
    EXPECT_NE(ProjectLock::lockFilePath(database, QStringLiteral("a")), ProjectLock::lockFilePath(database, QStringLiteral("b")));
}

TEST_F(ProjectLockTest, AnUncreatableLockFolderIsAnErrorNotABusyProject)
{
    // A plain file is used as a parent directory, so the lock folder cannot be made. The result
    // must carry an error, and heldElsewhere must stay false.
    const QString file = dir.write(QStringLiteral("plain-file"), "x");
    const ProjectLock::Attempt attempt = ProjectLock::tryAcquire(file + QStringLiteral("/sub/corvane.sqlite"), QStringLiteral("P1"));
    EXPECT_FALSE(attempt.holding);
    EXPECT_FALSE(attempt.heldElsewhere);
    EXPECT_FALSE(attempt.error.isEmpty());
}

// A process whose main thread has ended while another of its threads is held (as one is inside
// a call that a disk never answers, after the window closed) still holds the project: it is named
// as such, by its process id.
TEST_F(ProjectLockTest, AHolderWhoseMainThreadEndedIsToldApart)
{
    const QString path = ProjectLock::lockFilePath(database, QStringLiteral("P1"));
    // The Attempt is a temporary, so its lock is released at the end of this statement. The file
    // is left behind for the child to open.
    ASSERT_TRUE(ProjectLock::tryAcquire(database, QStringLiteral("P1")).holding); // makes the file
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const QByteArray file = QFile::encodeName(path);
    // The child opens the file, takes an exclusive flock and starts a thread that blocks on the
    // release pipe. It then ends only its main thread through the raw exit syscall, so the process
    // lives on and keeps the lock.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(file.constData(), O_RDWR);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(1);
        pthread_t held;
        // The thread function is a capture-less lambda, converted to a function pointer, so it
        // reaches the pipe through a static variable.
        static int releaseFd;
        releaseFd = release[0];
        ::pthread_create(&held, nullptr, [](void*) -> void* {
            char byte;
            (void)!::read(releaseFd, &byte, 1);
            ::_exit(0);
        }, nullptr);
        (void)!::write(ready[1], "h", 1);
        ::syscall(SYS_exit, 0); // the main thread alone
    }
    ::close(ready[1]);
    ::close(release[0]);
    char byte = 0;
    // Waiting for the byte guarantees the lock is taken before the parent probes it.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // The main thread's end is seen once it has come.
    ProjectLock::Attempt refused;
    // The main thread's end may only become visible shortly after the byte arrives, so attempts
    // are polled until holderEnded is reported.
    waitUntil([&] {
        refused = ProjectLock::tryAcquire(database, QStringLiteral("P1"));
        return refused.holderEnded;
    });
    EXPECT_FALSE(refused.holding);
    EXPECT_TRUE(refused.heldElsewhere);
    EXPECT_EQ(refused.holderPid, child);
    EXPECT_TRUE(refused.holderEnded);

    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(ProjectLock::tryAcquire(database, QStringLiteral("P1")).holding);
}
