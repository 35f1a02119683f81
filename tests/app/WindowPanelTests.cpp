// The real window with its home folder on a share that stops answering: a click, keys typed and
// a file panel that never shows leave the window's thread answering, and the user gives up on
// the panel with Escape or the Cancel the window shows while it waits. A panel that shows stands
// in front of the window. Needs Xvfb, xdotool, xprop, /dev/fuse and python3-fusepy.

#include "CommandLineSupport.h"
#include "support/FuseFolder.h"
#include "support/TempDir.h"
#include "support/TestWait.h"
#include "support/VirtualDisplay.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Where the window at its first size (1100 x 720, at the screen's corner) shows what the user
// clicks: the "+" tile of a home without projects, the new-project sheet's "Choose…" and name
// field, and the Cancel of the note shown while a panel is waited for.
constexpr const char* kAddTile[] = { "550", "320" };
constexpr const char* kChoose[] = { "795", "252" };
constexpr const char* kNameField[] = { "600", "208" };
constexpr const char* kNoteCancel[] = { "653", "67" };

constexpr char kPanelTitle[] = "Choose the project's archive folder";

// The panel children of the window's process.
QStringList panelChildren(qint64 window)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(window));
    QStringList found;
    if (!file.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray& pid : file.readAll().split(' ')) {
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid.trimmed())));
        if (!pid.trimmed().isEmpty() && command.open(QIODevice::ReadOnly) && command.readAll().contains("--show-file-panel"))
            found << QString::fromLatin1(pid.trimmed());
    }
    return found;
}

// Whether a process has ended or has been killed: one held by the share ends only once the
// share answers, with the kill pending.
bool endedOrKilled(const QString& pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        if (fields[0] == "State:" && (fields[1] == "Z" || fields[1] == "X"))
            return true;
        if ((fields[0] == "SigPnd:" || fields[0] == "ShdPnd:") && (fields[1].toULongLong(nullptr, 16) & (1ULL << (SIGKILL - 1))))
            return true;
    }
    return false;
}

} // namespace

TEST(WindowPanel, AShareThatStopsAnsweringLeavesTheUserAWayOutOfTheFilePanel)
{
    if (const QString tool = missingTool({ "xdotool", "xprop" }); !tool.isEmpty())
        GTEST_SKIP() << tool.toStdString() << " is not installed";
    VirtualDisplay x;
    if (!x.missing().isEmpty())
        GTEST_SKIP() << x.missing().toStdString();
    ASSERT_FALSE(x.name().isEmpty()) << "Xvfb never answered: " << x.errors().toStdString();

    TempDir home;
    const QString backing = home.mkdir("share-backing");
    const QString share = home.mkdir("share");
    const QString release = home.filePath("release");
    const HeldFolder disk(backing, share, release, true);
    if (!disk.whyUnavailable().isEmpty())
        GTEST_SKIP() << disk.whyUnavailable().toStdString();
    const auto answer = [&disk] { disk.answer(); };
    const auto stopAnswering = [&] { ASSERT_TRUE(disk.stopAnswering()); };

    home.write("config/Corvane/settings.json", R"({ "hasSeenWelcomeTour": true })");
    QProcessEnvironment environment = corvaneEnvironment(home.path());
    // The home folder, where the panel opens too, is on the share.
    environment.insert("HOME", share);
    environment.insert("DISPLAY", x.name());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("CORVANE_STALL_LOG", "1");
    for (const char* name : { "QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "XCOMPOSEFILE", "XCURSOR_PATH", "XCURSOR_THEME", "QT_IM_MODULE",
                              "MESA_SHADER_CACHE_DIR", "MESA_SHADER_CACHE_DISABLE" })
        environment.remove(QString::fromLatin1(name));
    // The caches too, the graphics driver's among them, as for an account whose home is there.
    environment.insert("XDG_CACHE_HOME", share + "/.cache");

    // The tools that play the user keep a home that answers.
    QProcessEnvironment tools = environment;
    tools.insert("HOME", home.path());

    // An earlier session has drawn the sheet: what a cache keeps of its drawing is there to read.
    {
        QProcess earlier;
        earlier.setProcessEnvironment(environment);
        earlier.start(QStringLiteral(CORVANE_BINARY), { "--demo", "--demo-skip-tour", "--demo-new-project", "--screenshot",
                                                        home.filePath("earlier.png"), "--screenshot-after", "2000" });
        ASSERT_TRUE(earlier.waitForFinished(120000));
    }

    QProcess window;
    window.setProcessEnvironment(environment);
    window.setWorkingDirectory(share);
    window.setReadChannel(QProcess::StandardError);
    window.start(QStringLiteral(CORVANE_BINARY), QStringList {});
    ASSERT_TRUE(window.waitForStarted());
    const QString pid = QString::number(window.processId());
    // A process with a thread inside a call the share holds is reaped only once it answers.
    const std::shared_ptr<void> endWindow(nullptr, [&window, answer](void*) {
        answer();
        window.kill();
        window.waitForFinished(120000);
    });
    QString errors;
    const auto read = [&] { errors += QString::fromUtf8(window.readAllStandardError()); };
    const auto logged = [&](const QString& line) {
        read();
        return errors.count(line);
    };
    // The window's thread answers while its stall probe goes on writing, once a second.
    const auto answering = [&] {
        const qsizetype before = logged("corvane-stall");
        return waitUntil([&] { return logged("corvane-stall") >= before + 2; }, 30000);
    };
    const auto xdotool = [&](const QStringList& arguments) { return exitCodeOf("xdotool", arguments, tools); };
    const auto click = [&](const char* const at[2]) {
        xdotool({ "mousemove", at[0], at[1], "click", "1" });
    };
    QString mainWindow;
    ASSERT_TRUE(waitUntil([&] {
        mainWindow = outputOf("xdotool", { "search", "--pid", pid, "--onlyvisible" }, tools).section(u'\n', 0, 0);
        return !mainWindow.isEmpty() && logged("Finestra disegnata") > 0;
    }, 120000)) << errors.toStdString();
    // Past the window's opening motion.
    waitUntil([] { return false; }, 1500);

    // The share stops answering; the user opens the new-project sheet and its folder panel.
    stopAnswering();
    click(kAddTile);
    ASSERT_TRUE(answering()) << "the window's thread stopped answering after a click";
    // The panels asked for so far, and the one asked for last.
    QStringList asked;
    QString latest;
    const auto askForPanel = [&] {
        click(kChoose);
        const auto added = [&] {
            for (const QString& child : panelChildren(window.processId())) {
                if (!asked.contains(child))
                    return child;
            }
            return QString();
        };
        if (!waitUntil([&] { return !added().isEmpty(); }))
            return false;
        latest = added();
        asked << latest;
        return true;
    };
    ASSERT_TRUE(askForPanel()) << errors.toStdString();
    // Keys typed while the panel is waited for, then Escape. No window manager moves the
    // keyboard's focus: it is given to the window as one would.
    xdotool({ "windowfocus", mainWindow });
    xdotool({ "type", "ab" });
    xdotool({ "key", "Escape" });
    EXPECT_TRUE(waitUntil([&] { return logged("Pannello dei file abbandonato") == 1; }, 30000)) << errors.toStdString();
    EXPECT_TRUE(answering()) << "the window's thread stopped answering after keys were typed";
    // The held child is killed, not waited for.
    EXPECT_TRUE(waitUntil([&] { return endedOrKilled(latest); }, 30000));

    // The window is the user's again: a name typed into the sheet.
    click(kNameField);
    xdotool({ "type", "Hung" });
    EXPECT_TRUE(answering()) << "the window's thread stopped answering after a name was typed";

    // Given up with the Cancel the window shows.
    ASSERT_TRUE(askForPanel()) << errors.toStdString();
    click(kNoteCancel);
    EXPECT_TRUE(waitUntil([&] { return logged("Pannello dei file abbandonato") == 2; }, 30000)) << errors.toStdString();
    EXPECT_TRUE(waitUntil([&] { return endedOrKilled(latest); }, 30000));

    // With the share answering, the panel shows in front of the window.
    answer();
    ASSERT_TRUE(askForPanel()) << errors.toStdString();
    QString panel;
    ASSERT_TRUE(waitUntil([&] {
        panel = outputOf("xdotool", { "search", "--onlyvisible", "--name", kPanelTitle }, tools).section(u'\n', 0, 0);
        return !panel.isEmpty();
    }, 60000)) << errors.toStdString();
    const QString transientFor = outputOf("xprop", { "-id", panel, "WM_TRANSIENT_FOR" }, tools);
    EXPECT_TRUE(transientFor.endsWith(QStringLiteral("0x") + QString::number(mainWindow.toULongLong(), 16))) << transientFor.toStdString();
    xdotool({ "windowfocus", panel });
    xdotool({ "key", "Escape" });
    EXPECT_TRUE(waitUntil([&] { return !panelChildren(window.processId()).contains(latest); }, 30000));
    EXPECT_EQ(logged("Pannello dei file abbandonato"), 2);
}
