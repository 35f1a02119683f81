#include "services/planning/FolderSizeScanner.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>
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

TEST_F(FolderSizes, MissingFolderMeasuresZero)
{
    EXPECT_EQ(scanner.measure(folder.filePath("missing"), 120), (FolderSizeScanner::Measurement { 0, 0 }));
}

} // namespace
