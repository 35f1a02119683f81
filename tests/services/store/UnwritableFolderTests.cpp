// A history in a folder the user may not write (its own folder, or the locks folder beside it):
// the store names that folder and says what to do, and changes nothing.

#include "StoreTestSupport.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// An ASSERT here returns only from this helper, not from the test.
void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// The parameter decides which folder becomes read-only: true makes the locks folder unwritable and
// keeps it, false removes it and makes the history folder unwritable.
class AHistoryFolderNotWritable : public ::testing::TestWithParam<bool> {};

TEST_P(AHistoryFolderNotWritable, IsNamedWithWhatToDo)
{
    if (const QString why = unprivilegedUnavailableReason(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const bool locksFolderStands = GetParam();
    const TempDir dir;
    // Lets the other user pass through the temporary folder to reach the history.
    setMode(dir.path(), 0755);
    const QString folder = dir.mkdir("history");
    const QString file = folder + QStringLiteral("/corvane.sqlite");
    const QString locks = file + QStringLiteral("-locks");
    {
        // The first open, as the current user, creates the file and its locks folder.
        DatabaseService store(file);
        store.save(sampleProject());
    }
    // Makes the file itself writable by anyone, so only the folder's mode can stop the other user.
    setMode(file, 0666);
    if (!locksFolderStands) {
        ASSERT_TRUE(QDir(locks).removeRecursively());
    }
    const QString unwritable = locksFolderStands ? locks : folder;
    setMode(unwritable, 0555);

    QString said;
    // The open as another user must fail with a StoreError whose text is kept for the checks.
    runAsNobody([&] {
        try {
            DatabaseService store(file);
            said = QStringLiteral("opened");
        } catch (const StoreError& error) {
            said = error.description();
        }
    });
    // Restores the mode so the temporary folder can be deleted.
    setMode(unwritable, 0755);

    EXPECT_TRUE(said.startsWith(QStringLiteral("Corvane cannot write in the folder %1, ").arg(unwritable))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("set CORVANE_DB to a history in a folder you can write"))) << said.toStdString();
    // The failed open left nothing new in the history folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              locksFolderStands ? QStringList({ QStringLiteral("corvane.sqlite"), QStringLiteral("corvane.sqlite-locks") })
                                : QStringList({ QStringLiteral("corvane.sqlite") }));
    // Empty whether the locks folder is still there and empty or was removed.
    EXPECT_EQ(QDir(locks).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Store, AHistoryFolderNotWritable, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "ItsLocksFolder" : "ItsOwnFolder"); });

} // namespace
