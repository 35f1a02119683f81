// The per-project lock against real second processes: flock(1) holding or probing the same file.

#include "platform/ProjectLock.h"
#include "support/OtherProcessLock.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class ProjectLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OtherProcessLock::available())
            GTEST_SKIP() << "flock(1) is not installed";
    }

    bool lockedForOthers(const QString& projectId) const
    {
        return OtherProcessLock::lockedForOthers(ProjectLock::lockFilePath(database, projectId));
    }

    TempDir dir;
    QString database = dir.filePath(QStringLiteral("data/corvane.sqlite"));
};

} // namespace

TEST_F(ProjectLockTest, HoldersInOneProcessShareTheLockUntilTheLastGoes)
{
    ProjectLock::Attempt first = ProjectLock::tryAcquire(database, QStringLiteral("P1"));
    ASSERT_TRUE(first.holding);
    EXPECT_FALSE(first.heldElsewhere);
    EXPECT_TRUE(first.error.isEmpty());
    EXPECT_TRUE(lockedForOthers(QStringLiteral("P1")));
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
    ASSERT_TRUE(holder.hold(ProjectLock::lockFilePath(database, QStringLiteral("P1"))));

    const ProjectLock::Attempt refused = ProjectLock::tryAcquire(database, QStringLiteral("P1"));
    EXPECT_FALSE(refused.holding);
    EXPECT_TRUE(refused.heldElsewhere);
    EXPECT_TRUE(refused.error.isEmpty());
    EXPECT_TRUE(ProjectLock::tryAcquire(database, QStringLiteral("P2")).holding);

    ASSERT_TRUE(holder.release());
    EXPECT_TRUE(ProjectLock::tryAcquire(database, QStringLiteral("P1")).holding);
}

TEST_F(ProjectLockTest, LockFilesLieBesideTheDatabaseWhateverTheId)
{
    const QString folder = QFileInfo(database).absoluteFilePath() + QStringLiteral("-locks");
    for (const QString& id : { QStringLiteral("4F0C2D6E-1111-2222-3333-444455556666"), QStringLiteral("../../etc/passwd"), QString() }) {
        const QString path = ProjectLock::lockFilePath(database, id);
        EXPECT_EQ(QFileInfo(path).absolutePath(), folder) << path.toStdString();
        EXPECT_TRUE(path.endsWith(QStringLiteral(".lock")));
    }
    EXPECT_NE(ProjectLock::lockFilePath(database, QStringLiteral("a")), ProjectLock::lockFilePath(database, QStringLiteral("b")));
}

TEST_F(ProjectLockTest, AnUncreatableLockFolderIsAnErrorNotABusyProject)
{
    const QString file = dir.write(QStringLiteral("plain-file"), "x");
    const ProjectLock::Attempt attempt = ProjectLock::tryAcquire(file + QStringLiteral("/sub/corvane.sqlite"), QStringLiteral("P1"));
    EXPECT_FALSE(attempt.holding);
    EXPECT_FALSE(attempt.heldElsewhere);
    EXPECT_FALSE(attempt.error.isEmpty());
}
