#include "platform/Log.h"
#include "services/planning/TreeWalk.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <gtest/gtest.h>

// Entries removed while the walk is in their folder (partial files renamed by an import, say):
// the walk goes on past them, tells them apart from entries it could not read, and its log
// names no warning.
TEST(TreeWalk, EntriesThatVanishAfterTheListingAreNoWarning)
{
    TempDir folder;
    QStringList names;
    for (int i = 0; i < 12; ++i) {
        names << QStringLiteral("IMG_%1.JPG.corvane-partial").arg(i);
        folder.write(names.last(), "bytes");
    }
    folder.write(QStringLiteral("sub/inner.jpg"), "bytes");

    QList<LogEvent> logged;
    const Log::Handler previous = Log::setHandler([&](const LogEvent& event) { logged << event; });
    QList<TreeWalk::Skipped> skipped;
    const auto log = TreeWalk::loggingSkips(QStringLiteral("com.corvane.test"));
    TreeWalk::Options options;
    options.skipped = [&](const TreeWalk::Skipped& entry) {
        skipped << entry;
        log(entry);
    };
    // The directory's listing is read ahead in one go: the first file seen removes the rest,
    // and the folder, before the walk looks at them.
    QStringList visited;
    const bool opened = TreeWalk::regularFiles(folder.path(), [&](const TreeWalk::Entry& entry) {
        if (visited.isEmpty()) {
            for (const QString& name : std::as_const(names)) {
                if (name != entry.name)
                    QFile::remove(folder.filePath(name));
            }
            QDir(folder.filePath(QStringLiteral("sub"))).removeRecursively();
        }
        visited << entry.name;
        return true;
    }, options);
    Log::setHandler(previous);

    ASSERT_TRUE(opened);
    ASSERT_EQ(visited.size(), 1) << visited.join(u' ').toStdString();
    // Each vanished entry is told as such, with nothing read of it; the folder among them.
    EXPECT_EQ(skipped.size(), names.size()) << "one per removed file and the removed folder";
    for (const TreeWalk::Skipped& entry : std::as_const(skipped)) {
        EXPECT_EQ(entry.reason, TreeWalk::Skipped::Reason::vanished) << entry.path.toStdString();
        EXPECT_EQ(entry.error, ENOENT) << entry.path.toStdString();
    }
    for (const LogEvent& event : std::as_const(logged))
        EXPECT_LT(int(event.level), int(LogLevel::Warning)) << event.message.toStdString();
}
