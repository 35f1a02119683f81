#include "support/TempDir.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <gtest/gtest.h>

namespace {

struct WindowRun {
    int exitCode = -1;
    QString errors;
};

// How the window is put on a display: the offscreen platform, or a virtual X display.
struct Display {
    QStringList wrapper;
    QString platform = QStringLiteral("offscreen");
};

// Runs the built program's window in demo mode on the offscreen platform and renders it to a
// PNG; the program fails the run on any QML warning.
QProcessEnvironment windowEnvironment(const TempDir& dir, const Display& display = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANE_DEMO", "1");
    env.insert("QT_QPA_PLATFORM", display.platform);
    // The program chooses its renderer itself.
    env.remove("QT_QUICK_BACKEND");
    env.remove("QSG_RHI_BACKEND");
    if (display.wrapper.isEmpty())
        env.remove("DISPLAY");
    env.insert("CORVANE_DB", dir.filePath("db/corvane.sqlite"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.remove("CORVANE_UPDATE_FEED");
    env.remove("CORVANE_WEBSITE_URL");
    return env;
}

WindowRun runWindow(const TempDir& dir, const QStringList& extra, const QString& png, const Display& display = {})
{
    QProcess process;
    process.setProcessEnvironment(windowEnvironment(dir, display));
    const QStringList arguments = QStringList { "--screenshot", png, "--screenshot-after", "1200" } + extra;
    if (display.wrapper.isEmpty())
        process.start(QStringLiteral(CORVANE_BINARY), arguments);
    else
        process.start(display.wrapper.first(), display.wrapper.mid(1) + QStringList { QStringLiteral(CORVANE_BINARY) } + arguments);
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

// The window draws with OpenGL wherever a context can be made (Mesa's llvmpipe on a virtual X
// display counts) and with the software renderer only where none can, as on the offscreen
// platform without a display.
TEST(WindowSmoke, DrawsWithOpenGlWhereItExistsAndInSoftwareOnlyWhereNot)
{
    const TempDir dir;
    const QString software = dir.filePath("software.png");
    const WindowRun offscreen = runWindow(dir, { "--demo-skip-tour" }, software);
    EXPECT_EQ(offscreen.exitCode, 0) << offscreen.errors.toStdString();
    EXPECT_TRUE(offscreen.errors.contains(u"Finestra disegnata con: Software")) << offscreen.errors.toStdString();
    EXPECT_FALSE(QImage(software).isNull());

    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed (package xvfb), so there is no virtual X display";
    const QString hardware = dir.filePath("hardware.png");
    const WindowRun x11 = runWindow(dir, { "--demo-skip-tour", "--demo-arm", "0" }, hardware,
                                    { { xvfbRun, "-a", "-s", "-screen 0 1280x800x24 -nolisten tcp" }, QStringLiteral("xcb") });
    EXPECT_EQ(x11.exitCode, 0) << x11.errors.toStdString();
    EXPECT_TRUE(x11.errors.contains(u"Finestra disegnata con: OpenGL")) << x11.errors.toStdString();
    const QImage image(hardware);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 900);
}

// Logout and shutdown (SIGTERM, SIGHUP) quit the window as its Quit command does: the orderly
// end runs (every import stopped, its history written) and the status names the signal.
TEST(WindowSmoke, LogoutAndShutdownSignalsQuitThroughTheOrderlyEnd)
{
    for (const int signalNumber : { SIGTERM, SIGHUP }) {
        SCOPED_TRACE(signalNumber);
        const TempDir dir;
        QProcess process;
        process.setProcessEnvironment(windowEnvironment(dir));
        process.setReadChannel(QProcess::StandardError);
        process.start(QStringLiteral(CORVANE_BINARY), { "--demo-skip-tour", "--demo-arm", "0" });
        ASSERT_TRUE(process.waitForStarted());
        // Signalled once the window is on screen and a project listens.
        QString errors;
        while (!errors.contains("Progetto in ascolto") && process.waitForReadyRead(60000))
            errors += QString::fromUtf8(process.readAllStandardError());
        ASSERT_EQ(process.state(), QProcess::Running) << errors.toStdString();
        ::kill(static_cast<pid_t>(process.processId()), signalNumber);
        ASSERT_TRUE(process.waitForFinished(60000));
        errors += QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 128 + signalNumber);
        EXPECT_TRUE(errors.contains("Corvane in chiusura")) << errors.toStdString();
    }
}

// On an X display the window carries the program's icon, so window lists and task switchers
// show it rather than a generic one, even where no icon theme has it installed.
TEST(WindowSmoke, TheWindowCarriesTheProgramsIconOnAnXDisplay)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
    if (xvfb.isEmpty() || xprop.isEmpty() || xwininfo.isEmpty())
        GTEST_SKIP() << "Xvfb, xprop or xwininfo is not installed (packages xvfb, x11-utils), so there is no X display to ask";
    QProcess server;
    server.start(xvfb, { "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp" });
    ASSERT_TRUE(server.waitForStarted());
    QByteArray number;
    while (!number.contains('\n') && server.waitForReadyRead(10000))
        number += server.readAllStandardOutput();
    ASSERT_FALSE(number.trimmed().isEmpty()) << "Xvfb named no display";
    const QString display = u':' + QString::fromLatin1(number.trimmed());

    const TempDir dir;
    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANE_DEMO", "1");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", display);
    env.insert("CORVANE_DB", dir.filePath("db/corvane.sqlite"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    // No icon theme to find it in: the window falls back on the pictures it carries.
    env.insert("XDG_DATA_DIRS", dir.mkdir("system-share"));
    window.setProcessEnvironment(env);
    window.start(QStringLiteral(CORVANE_BINARY), { "--demo-skip-tour", "--screenshot", dir.filePath("shot.png"), "--screenshot-after", "2500" });
    ASSERT_TRUE(window.waitForStarted());

    // The main window is the one with a class (Qt's leader window carries the title too).
    QString icon;
    QProcessEnvironment xEnv = QProcessEnvironment::systemEnvironment();
    xEnv.insert("DISPLAY", display);
    const auto ask = [&](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(xEnv);
        process.start(program, arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    for (int attempt = 0; attempt < 100 && window.state() == QProcess::Running; ++attempt) {
        for (const QString& line : ask(xwininfo, { "-root", "-tree" }).split(u'\n')) {
            if (line.contains(u"\"Corvane\": (\"corvane\""))
                icon = ask(xprop, { "-id", line.trimmed().section(u' ', 0, 0), "_NET_WM_ICON" });
        }
        if (icon.contains(u"Icon ("))
            break;
        window.waitForFinished(100);
    }
    window.waitForFinished(60000);
    server.terminate();
    server.waitForFinished(10000);
    EXPECT_EQ(window.exitCode(), 0) << window.readAllStandardError().toStdString();
    EXPECT_TRUE(icon.contains(u"Icon (48 x 48)")) << icon.left(200).toStdString();
    EXPECT_TRUE(icon.contains(u"Icon (128 x 128)")) << icon.left(200).toStdString();
}
