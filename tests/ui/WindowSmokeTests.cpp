#include "support/TempDir.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct WindowRun {
    int exitCode = -1;
    QString errors;
};

// Runs the built program's window in demo mode on the offscreen platform and renders it to a
// PNG; the program fails the run on any QML warning.
WindowRun runWindow(const TempDir& dir, const QStringList& extra, const QString& png)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANE_DEMO", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("CORVANE_DB", dir.filePath("db/corvane.sqlite"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.remove("CORVANE_UPDATE_FEED");
    env.remove("CORVANE_WEBSITE_URL");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(CORVANE_BINARY), QStringList { "--screenshot", png, "--screenshot-after", "1200" } + extra);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
             QString::fromUtf8(process.readAllStandardError()) };
}

} // namespace

TEST(WindowSmoke, TheTourAndTheHomeScreenLoadWithoutQmlWarnings)
{
    const TempDir dir;
    const QString tour = dir.filePath("tour.png");
    const WindowRun first = runWindow(dir, {}, tour);
    EXPECT_EQ(first.exitCode, 0) << first.errors.toStdString();
    EXPECT_FALSE(QImage(tour).isNull());

    const QString armed = dir.filePath("armed.png");
    const WindowRun second = runWindow(dir, { "--demo-skip-tour", "--demo-arm", "0" }, armed);
    EXPECT_EQ(second.exitCode, 0) << second.errors.toStdString();
    const QImage image(armed);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 900);
    EXPECT_GE(image.height(), 560);
}

TEST(WindowSmoke, TheSettingsScreenLoadsWithoutQmlWarningsNarrowAndWide)
{
    const TempDir dir;
    for (const char* width : { "900", "1400" }) {
        const QString png = dir.filePath(QStringLiteral("settings-%1.png").arg(QLatin1String(width)));
        const WindowRun run = runWindow(dir, { "--demo-skip-tour", "--demo-settings", "--window-width", width }, png);
        EXPECT_EQ(run.exitCode, 0) << width << run.errors.toStdString();
        const QImage image(png);
        ASSERT_FALSE(image.isNull()) << width;
        EXPECT_EQ(image.width(), QString::fromLatin1(width).toInt());
    }
}
