#include "WindowDriver.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// The window over a real controller on a temporary SQLite file, while the built program's
// command line imports into the same file from a process of its own, as a terminal beside the
// window would.
class OutsideChanges : public WindowFixture {
protected:
    std::optional<double> motionScale() const override { return 0; }
    bool showsAtSetUp() const override { return true; }

    // A card folder of `photos` JPEG-named files, named and filled after the card.
    QString card(const QString& name, int photos, quint32 seed) const
    {
        for (int i = 0; i < photos; ++i)
            dir.write(QStringLiteral("%1/DCIM/100TEST/%1_%2.JPG").arg(name).arg(i, 4, 10, QChar(u'0')),
                      randomBytes(32 * 1024, seed * 100 + quint32(i)));
        return dir.filePath(name);
    }

    // Runs `corvane --ingest` to its end; its exit status.
    int ingest(const QString& cardPath, const QString& project) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("CORVANE_DEMO"));
        env.insert(QStringLiteral("CORVANE_DB"), dir.filePath("db/corvane.sqlite"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath("terminal/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath("terminal/share"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(CORVANE_BINARY),
                      { "--ingest", cardPath, "--project", project, "--into", dir.filePath("terminal-archive"), "--template", "{KIND}" });
        // The window's event loop keeps running while the other process works.
        if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, 120000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QString subtitleOf(const QString& name) const
    {
        for (QQuickItem* tile : items("ProjectTile")) {
            if (tile->property("name").toString() == name)
                return tile->property("subtitle").toString();
        }
        return {};
    }
};

} // namespace

// A project that the command line creates and fills appears with its count, and a later import
// into it updates the count, without restarting the window.
TEST_F(OutsideChanges, AProjectTheCommandLineCreatesAndFillsShowsWithItsCount)
{
    ASSERT_TRUE(manager->projects().isEmpty());
    ASSERT_EQ(ingest(card("CARD_A", 3, 1), QStringLiteral("Terminal")), 0);
    EXPECT_TRUE(waitUntil([&] { return subtitleOf(QStringLiteral("Terminal")).endsWith(u" · 3 files"); }))
        << subtitleOf(QStringLiteral("Terminal")).toStdString();
    shoot(QStringLiteral("outside-import.png"));

    ASSERT_EQ(ingest(card("CARD_B", 2, 2), QStringLiteral("Terminal")), 0);
    EXPECT_TRUE(waitUntil([&] { return subtitleOf(QStringLiteral("Terminal")).endsWith(u" · 5 files"); }))
        << subtitleOf(QStringLiteral("Terminal")).toStdString();
    EXPECT_EQ(manager->projects().size(), 1);
}
