#include "support/TempDir.h"

#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

// The built program opens a demo project's detail screen, unlocked and locked by another
// listening project, and renders it; the program fails the run on any QML warning.
TEST(DetailWindowSmoke, TheDetailScreenLoadsUnlockedAndLockedWithoutQmlWarnings)
{
    // Project 1 enforces its allowed devices, so its device list editor is built too.
    const QList<QStringList> runs { { "--demo-open", "0" }, { "--demo-arm", "1", "--demo-open", "0" },
                                    { "--demo-open", "1" }, { "--demo-arm", "0", "--demo-open", "1" } };
    for (const QStringList& extra : runs) {
        const TempDir dir;
        const QString png = dir.filePath("detail.png");
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CORVANE_DEMO", "1");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("CORVANE_DB", dir.filePath("db/corvane.sqlite"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(CORVANE_BINARY),
                      QStringList { "--screenshot", png, "--screenshot-after", "1200", "--demo-skip-tour" } + extra);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_FALSE(QImage(png).isNull());
    }
}
