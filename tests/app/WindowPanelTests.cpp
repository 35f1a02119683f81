// The real window with its home folder on a share that stops answering: a click, keys typed and
// a file panel that never shows leave the window's thread answering, and the user gives up on
// the panel with Escape or the Cancel the window shows while it waits. A panel that shows stands
// in front of the window; one the share holds after it showed leaves the screen at once when
// the user gives up on it. Needs Xvfb, xdotool, xprop, /dev/fuse and python3-fusepy; the panel
// held after it showed, a window manager (openbox).

#include "CommandLineSupport.h"
#include "support/FuseFolder.h"
#include "support/TempDir.h"
#include "support/TestWait.h"
#include "support/VirtualDisplay.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Where the window shows what the user clicks, in the window: the "+" tile of a home without
// projects, the new-project sheet's "Choose…" and name field, and the Cancel of the note shown
// while a panel is waited for. At its first size (1100 x 720):
constexpr const char* kAddTile[] = { "550", "320" };
constexpr const char* kChoose[] = { "795", "252" };
constexpr const char* kNameField[] = { "600", "208" };
constexpr const char* kNoteCancel[] = { "653", "67" };
// At its smallest (900 x 560), and a place at its side that a panel leaves free.
constexpr const char* kSmallAddTile[] = { "450", "240" };
constexpr const char* kSmallChoose[] = { "695", "178" };
constexpr const char* kSmallNoteCancel[] = { "553", "67" };
constexpr const char* kSmallSide[] = { "60", "300" };
// The first row of a panel's list, in the panel.
constexpr const char* kPanelFirstRow[] = { "146", "70" };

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

// The fields of a process's status (State, SigPnd...); none once it is gone.
QMap<QByteArray, QByteArray> statusOf(const QString& pid)
{
    QMap<QByteArray, QByteArray> fields;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return fields;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 2)
            fields.insert(words[0], words[1]);
    }
    return fields;
}

bool ended(const QString& pid)
{
    const QByteArray state = statusOf(pid).value("State:");
    return state.isEmpty() || state == "Z" || state == "X";
}

// Whether a process has ended or has been killed: one held by the share ends only once the
// share answers, with the kill pending.
bool endedOrKilled(const QString& pid)
{
    const QMap<QByteArray, QByteArray> status = statusOf(pid);
    const auto killPending = [&](const char* field) { return status.value(field).toULongLong(nullptr, 16) & (1ULL << (SIGKILL - 1)); };
    return ended(pid) || killPending("SigPnd:") || killPending("ShdPnd:");
}

// A panel child of `window` not among `asked`, once there is one (added to `asked`); empty
// when none comes.
QString newPanelChild(qint64 window, QStringList& asked)
{
    QString added;
    waitUntil([&] {
        for (const QString& child : panelChildren(window)) {
            if (!asked.contains(child))
                added = child;
        }
        return !added.isEmpty();
    });
    if (!added.isEmpty())
        asked << added;
    return added;
}

// The shown file panel's window, waited for up to `limitMs`; empty when there is none.
QString visiblePanel(const QProcessEnvironment& tools, int limitMs = 60000)
{
    QString panel;
    waitUntil([&] {
        panel = outputOf("xdotool", { "search", "--onlyvisible", "--name", kPanelTitle }, tools).section(u'\n', 0, 0);
        return !panel.isEmpty();
    }, limitMs);
    return panel;
}

// A process's environment, as "NAME=value" entries.
QStringList environmentOf(const QString& pid)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList entries;
    for (const QByteArray& entry : file.readAll().split('\0')) {
        if (!entry.isEmpty())
            entries << QString::fromLocal8Bit(entry);
    }
    return entries;
}

// Whether the main thread of a process waits for a FUSE request to be answered.
bool heldByFuse(const QString& pid)
{
    QFile channel(QStringLiteral("/proc/%1/task/%1/wchan").arg(pid));
    return channel.open(QIODevice::ReadOnly) && channel.readAll().startsWith("request_wait_answer");
}

// The program's window on a virtual display, what it writes to standard error read as it goes.
// The window's motion is stopped: what a click changes is in place in the next frame it draws
// (a home without projects has its probe tell each frame).
class ShownWindow {
public:
    ShownWindow(QProcessEnvironment environment, const QString& folder, const QStringList& arguments, std::function<void()> beforeEnd)
        : beforeEnd_(std::move(beforeEnd))
    {
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("CORVANE_STALL_LOG", "1");
        environment.insert("CORVANE_MOTION_SCALE", "0");
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(folder);
        process_.setReadChannel(QProcess::StandardError);
        process_.start(QStringLiteral(CORVANE_BINARY), arguments);
    }
    // A process with a thread inside a call the share holds is reaped only once it answers.
    ~ShownWindow()
    {
        beforeEnd_();
        process_.kill();
        process_.waitForFinished(120000);
    }

    bool started() { return process_.waitForStarted(); }
    bool ended() const { return process_.state() == QProcess::NotRunning; }
    qint64 pid() const { return process_.processId(); }
    const QString& errors()
    {
        errors_ += QString::fromUtf8(process_.readAllStandardError());
        return errors_;
    }
    qsizetype logged(const QString& line) { return errors().count(line); }
    // The window's thread answers while its stall probe goes on writing, once a second.
    bool answering()
    {
        const qsizetype before = logged("corvane-stall");
        return waitUntil([&] { return logged("corvane-stall") >= before + 2; }, 30000);
    }
    // Its visible window, once it has drawn it; empty when it never does.
    QString shown(const QProcessEnvironment& tools)
    {
        QString window;
        const bool drawn = waitUntil([&] {
            window = outputOf("xdotool", { "search", "--pid", QString::number(pid()), "--onlyvisible" }, tools).section(u'\n', 0, 0);
            return !window.isEmpty() && logged("Finestra disegnata") > 0;
        }, 120000);
        mark_ = errors().size();
        return drawn ? window : QString();
    }
    // Waits for a frame drawn after the last mark, and marks now.
    bool drawn()
    {
        const bool seen = waitUntil([&] { return errors().indexOf(QStringLiteral("corvane-frame"), mark_) >= 0; }, 60000);
        mark_ = errors().size();
        return seen;
    }
    void mark() { mark_ = errors().size(); }

private:
    QProcess process_;
    std::function<void()> beforeEnd_;
    QString errors_;
    qsizetype mark_ = 0;
};

} // namespace

TEST(WindowPanel, AShareThatStopsAnsweringLeavesTheUserAWayOutOfTheFilePanel)
{
    VirtualDisplay x;
    if (const QString why = x.missing({ "xdotool", "xprop" }); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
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

    ShownWindow window(environment, share, {}, answer);
    ASSERT_TRUE(window.started());
    const QString mainWindow = window.shown(tools);
    ASSERT_FALSE(mainWindow.isEmpty()) << window.errors().toStdString();
    const auto xdotool = [&](const QStringList& arguments) { return exitCodeOf("xdotool", arguments, tools); };
    const auto click = [&](const char* const at[2]) {
        window.mark();
        xdotool({ "mousemove", "--window", mainWindow, at[0], at[1], "click", "1" });
    };
    // The home in place once it has drawn after it appeared.
    ASSERT_TRUE(window.drawn()) << window.errors().toStdString();

    // The share stops answering; the user opens the new-project sheet and its folder panel.
    stopAnswering();
    click(kAddTile);
    ASSERT_TRUE(window.answering()) << "the window's thread stopped answering after a click";
    ASSERT_TRUE(window.drawn()) << window.errors().toStdString();
    // The panels asked for so far, and the one asked for last.
    QStringList asked;
    QString latest;
    const auto askForPanel = [&] {
        click(kChoose);
        latest = newPanelChild(window.pid(), asked);
        return !latest.isEmpty();
    };
    ASSERT_TRUE(askForPanel()) << window.errors().toStdString();
    // The child's environment is the user's, who names no composition table.
    EXPECT_EQ(environmentOf(latest).filter(QRegularExpression("^XCOMPOSEFILE=")).join(u' ').toStdString(), "");
    // Keys typed while the panel is waited for, then Escape. No window manager moves the
    // keyboard's focus: it is given to the window as one would.
    xdotool({ "windowfocus", mainWindow });
    xdotool({ "type", "ab" });
    xdotool({ "key", "Escape" });
    EXPECT_TRUE(waitUntil([&] { return window.logged("Pannello dei file abbandonato") == 1; }, 30000)) << window.errors().toStdString();
    EXPECT_TRUE(window.answering()) << "the window's thread stopped answering after keys were typed";
    // The held child is killed, not waited for.
    EXPECT_TRUE(waitUntil([&] { return endedOrKilled(latest); }, 30000));

    // The window is the user's again: a name typed into the sheet.
    click(kNameField);
    xdotool({ "type", "Hung" });
    EXPECT_TRUE(window.answering()) << "the window's thread stopped answering after a name was typed";

    // Given up with the Cancel the window shows.
    ASSERT_TRUE(askForPanel()) << window.errors().toStdString();
    click(kNoteCancel);
    EXPECT_TRUE(waitUntil([&] { return window.logged("Pannello dei file abbandonato") == 2; }, 30000)) << window.errors().toStdString();
    EXPECT_TRUE(waitUntil([&] { return endedOrKilled(latest); }, 30000));

    // With the share answering, the panel shows in front of the window.
    answer();
    ASSERT_TRUE(askForPanel()) << window.errors().toStdString();
    const QString panel = visiblePanel(tools);
    ASSERT_FALSE(panel.isEmpty()) << window.errors().toStdString();
    const QString transientFor = outputOf("xprop", { "-id", panel, "WM_TRANSIENT_FOR" }, tools);
    EXPECT_TRUE(transientFor.endsWith(QStringLiteral("0x") + QString::number(mainWindow.toULongLong(), 16))) << transientFor.toStdString();
    xdotool({ "windowfocus", panel });
    xdotool({ "key", "Escape" });
    EXPECT_TRUE(waitUntil([&] { return !panelChildren(window.pid()).contains(latest); }, 30000));
    EXPECT_EQ(window.logged("Pannello dei file abbandonato"), 2);
}

// At the window's smallest size, under a window manager: the panel shows a local folder, then
// the share in it stops answering and the user opens the share's folder in the panel, whose
// process then waits for the share. Escape, the note's Cancel or closing the window takes the
// panel off the screen at once, and the window has the keyboard again; the child ends once the
// share answers. Each child's environment is the user's.
TEST(WindowPanel, APanelTheShareHoldsAfterItShowedLeavesTheScreenAtOnceWhenTheUserGivesUp)
{
    VirtualDisplay x;
    if (const QString why = x.missing({ "xdotool", "xprop", "openbox" }); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_FALSE(x.name().isEmpty()) << "Xvfb never answered: " << x.errors().toStdString();

    TempDir home;
    const QString places = home.mkdir("places");
    const QString backing = home.mkdir("share-backing");
    home.mkdir("share-backing/Shoots");
    const QString share = home.mkdir("places/share");
    const HeldFolder disk(backing, share, home.filePath("release"), true);
    if (!disk.whyUnavailable().isEmpty())
        GTEST_SKIP() << disk.whyUnavailable().toStdString();

    home.write("config/Corvane/settings.json", R"({ "hasSeenWelcomeTour": true })");
    QProcessEnvironment environment = corvaneEnvironment(home.path());
    // A panel with no value to start from opens at home, whose only folder is the share.
    environment.insert("HOME", places);
    environment.insert("DISPLAY", x.name());
    // The user has no composition table of their own named.
    for (const char* name : { "QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "XCOMPOSEFILE", "QT_IM_MODULE" })
        environment.remove(QString::fromLatin1(name));

    // The manager keeps a panel in front of its window and gives the keyboard to what is clicked.
    QProcess manager;
    manager.setProcessEnvironment(environment);
    manager.start(QStringLiteral("openbox"), QStringList {});
    const std::shared_ptr<void> endManager(nullptr, [&manager](void*) {
        manager.terminate();
        manager.waitForFinished(30000);
    });
    ASSERT_TRUE(waitUntil([&] { return outputOf("xprop", { "-root", "_NET_SUPPORTING_WM_CHECK" }, environment).contains("window id"); }, 60000))
        << "the window manager never started";

    ShownWindow window(environment, places, { "--window-width", "900", "--window-height", "560" }, [&disk] { disk.answer(); });
    ASSERT_TRUE(window.started());
    const QString mainWindow = window.shown(environment);
    ASSERT_FALSE(mainWindow.isEmpty()) << window.errors().toStdString();
    ASSERT_TRUE(window.drawn()) << window.errors().toStdString();
    const auto xdotool = [&](const QStringList& arguments) { return exitCodeOf("xdotool", arguments, environment); };
    const auto clickIn = [&](const QString& target, const char* const at[2]) {
        window.mark();
        xdotool({ "mousemove", "--window", target, at[0], at[1], "click", "1" });
    };
    clickIn(mainWindow, kSmallAddTile);
    ASSERT_TRUE(window.drawn()) << window.errors().toStdString();

    QStringList asked;
    qsizetype givenUp = 0;
    for (const QString& way : { QStringLiteral("Escape"), QStringLiteral("Cancel"), QStringLiteral("closing the window") }) {
        SCOPED_TRACE(way.toStdString());
        disk.answer();
        clickIn(mainWindow, kSmallChoose);
        const QString child = newPanelChild(window.pid(), asked);
        ASSERT_FALSE(child.isEmpty()) << window.errors().toStdString();
        EXPECT_EQ(environmentOf(child).filter(QRegularExpression("^XCOMPOSEFILE=")).join(u' ').toStdString(), "");
        const QString panel = visiblePanel(environment);
        ASSERT_FALSE(panel.isEmpty()) << window.errors().toStdString();

        disk.stopAnswering();
        // The share's folder is opened once the panel has listed it.
        const auto openShare = [&] {
            xdotool({ "mousemove", "--window", panel, kPanelFirstRow[0], kPanelFirstRow[1], "click", "--repeat", "2", "--delay", "80", "1" });
            return waitUntil([&] { return heldByFuse(child); }, 10000);
        };
        ASSERT_TRUE(openShare() || openShare() || openShare()) << "the panel never opened the share's folder";

        if (way == QStringLiteral("Cancel")) {
            // Never under the panel.
            clickIn(mainWindow, kSmallNoteCancel);
        } else {
            clickIn(mainWindow, kSmallSide);
            xdotool({ "key", way == QStringLiteral("Escape") ? "Escape" : "alt+F4" });
        }
        ASSERT_TRUE(waitUntil([&] { return visiblePanel(environment, 0).isEmpty(); }, 30000))
            << "the panel stayed on the screen: " << window.errors().toStdString();
        if (way == QStringLiteral("closing the window")) {
            EXPECT_TRUE(waitUntil([&] { return window.ended(); }, 60000));
        } else {
            ++givenUp;
            EXPECT_TRUE(waitUntil([&] { return window.logged("Pannello dei file abbandonato") == givenUp; }, 30000))
                << window.errors().toStdString();
            EXPECT_TRUE(waitUntil([&] { return outputOf("xdotool", { "getactivewindow" }, environment) == mainWindow; }))
                << "the keyboard is not the window's";
        }
        EXPECT_TRUE(waitUntil([&] { return endedOrKilled(child); }, 30000));
        // It ends once the share answers.
        disk.answer();
        EXPECT_TRUE(waitUntil([&] { return ended(child); }, 60000));
    }
}
