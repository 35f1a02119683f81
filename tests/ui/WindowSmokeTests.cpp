#include "platform/ThreadPriority.h"
#include "services/engine/UsableCores.h"
#include "support/TempDir.h"
#include "support/TestWait.h"
#include "support/VirtualDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <csignal>
#include <optional>
#include <gtest/gtest.h>

namespace {

struct WindowRun {
    int exitCode = -1;
    QString errors;
};

// How the window is put on a display: the offscreen platform, or an X display.
struct Display {
    QString x;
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
    if (display.x.isEmpty())
        env.remove("DISPLAY");
    else
        env.insert("DISPLAY", display.x);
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
    process.start(QStringLiteral(CORVANE_BINARY), arguments);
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

    VirtualDisplay x;
    if (!x.missing().isEmpty())
        GTEST_SKIP() << x.missing().toStdString();
    ASSERT_FALSE(x.name().isEmpty()) << "Xvfb never answered: " << x.errors().toStdString();
    const QString hardware = dir.filePath("hardware.png");
    const WindowRun x11 = runWindow(dir, { "--demo-skip-tour", "--demo-arm", "0" }, hardware, { x.name(), QStringLiteral("xcb") });
    EXPECT_EQ(x11.exitCode, 0) << x11.errors.toStdString() << "Xvfb on " << x.name().toStdString() << ":\n" << x.errors().toStdString();
    EXPECT_TRUE(x11.errors.contains(u"Finestra disegnata con: OpenGL")) << x11.errors.toStdString();
    const QImage image(hardware);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 900);
}

// Ctrl-C in the terminal that started it, logout and shutdown (SIGINT, SIGTERM, SIGHUP) quit the
// window as its Quit command does: the orderly end runs (every import stopped, its history
// written) and the status names the signal.
TEST(WindowSmoke, CtrlCLogoutAndShutdownSignalsQuitThroughTheOrderlyEnd)
{
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP }) {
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
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
    if (xprop.isEmpty() || xwininfo.isEmpty())
        GTEST_SKIP() << "xprop or xwininfo is not installed (package x11-utils), so there is no X display to ask";
    VirtualDisplay x;
    if (!x.missing().isEmpty())
        GTEST_SKIP() << x.missing().toStdString();
    ASSERT_FALSE(x.name().isEmpty()) << "Xvfb never answered: " << x.errors().toStdString();
    const QString display = x.name();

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
    EXPECT_EQ(window.exitCode(), 0) << window.readAllStandardError().toStdString() << "Xvfb on " << display.toStdString()
                                    << (x.running() ? " still ran" : " had ended") << ":\n" << x.errors().toStdString();
    EXPECT_TRUE(icon.contains(u"Icon (48 x 48)")) << icon.left(200).toStdString();
    EXPECT_TRUE(icon.contains(u"Icon (128 x 128)")) << icon.left(200).toStdString();
}

namespace {

int threadsNamed(qint64 pid, const QByteArray& prefix)
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& entry : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(entry) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(prefix))
            ++count;
    }
    return count;
}

// What a window on an X display shows once it has drawn, with LP_NUM_THREADS as given (unset
// for none): its software rasteriser's threads (-1 when it never drew), and, with xdotool there,
// the LP_NUM_THREADS that a program it opens inherits (none when unset there; not asked without
// xdotool). The window opens on a project's screen, whose folder button opens the project's
// folder: with no file manager on a session bus, through the xdg-open found first on PATH.
struct DrawnWindow {
    int rasteriserThreads = -1;
    std::optional<std::optional<QString>> openedProgramsThreads;
};

DrawnWindow drawnWindow(const TempDir& dir, const QString& display, const std::optional<QString>& lpNumThreads)
{
    QProcess window;
    QProcessEnvironment env = windowEnvironment(dir, { display, QStringLiteral("xcb") });
    env.remove("LP_NUM_THREADS");
    if (lpNumThreads)
        env.insert("LP_NUM_THREADS", *lpNumThreads);
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    // A file of each window's own: a program an earlier window opened may still write its own.
    const QString opened = dir.filePath(QStringLiteral("opened-environment-") + lpNumThreads.value_or(QStringLiteral("unset")));
    QFile::remove(opened);
    const QString opener = dir.write("bin/xdg-open", "#!/bin/sh\nenv >\"$OPENED.part\" && mv \"$OPENED.part\" \"$OPENED\"\n");
    QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("OPENED", opened);
    env.insert("PATH", dir.filePath("bin") + u':' + env.value("PATH"));
    window.setProcessEnvironment(env);
    window.start(QStringLiteral(CORVANE_BINARY), { "--demo-skip-tour", "--demo-open", "0", "--window-width", "1100", "--window-height", "720" });
    window.waitForStarted(30000);
    QByteArray errors;
    const bool drew = waitUntil([&] {
        errors += window.readAllStandardError();
        return errors.contains("Finestra disegnata con:") || window.state() != QProcess::Running;
    }, 60000) && window.state() == QProcess::Running;
    EXPECT_TRUE(drew) << errors.toStdString();
    DrawnWindow result;
    if (drew)
        result.rasteriserThreads = threadsNamed(window.processId(), "llvmpipe-");

    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (drew && !xdotool.isEmpty()) {
        QProcessEnvironment xEnv = QProcessEnvironment::systemEnvironment();
        xEnv.insert("DISPLAY", display);
        const auto xdo = [&](const QStringList& arguments) {
            QProcess process;
            process.setProcessEnvironment(xEnv);
            process.start(xdotool, arguments);
            process.waitForFinished(10000);
            return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        };
        // The project's folder button, at the top right of its screen (the screen may still be
        // coming in: clicked until the folder opens).
        const bool clicked = waitUntil([&] {
            const QString id = xdo({ "search", "--onlyvisible", "--class", "corvane" }).section(u'\n', 0, 0);
            if (!id.isEmpty())
                xdo({ "mousemove", "--window", id, "1059", "72", "click", "1" });
            return QFile::exists(opened) || waitUntil([&] { return QFile::exists(opened); }, 500);
        }, 30000);
        EXPECT_TRUE(clicked) << "the folder button opened nothing";
        if (clicked) {
            std::optional<QString> inherited;
            for (const QString& line : QString::fromUtf8(readAll(opened)).split(u'\n')) {
                if (line.startsWith(QStringLiteral("LP_NUM_THREADS=")))
                    inherited = line.section(u'=', 1);
            }
            result.openedProgramsThreads = inherited;
        }
    }
    window.kill();
    window.waitForFinished(10000);
    return result;
}

} // namespace

// Drawn by Mesa's software rasteriser, the window leaves half the cores to an import: one
// rasteriser thread per core would take them all at every frame. A count set by the user stands.
// The limit is the window's own: the programs it opens draw with every core.
TEST(WindowSmoke, TheSoftwareRasteriserDrawsOnHalfTheCoresUnlessToldOtherwise)
{
    VirtualDisplay x;
    if (!x.missing().isEmpty())
        GTEST_SKIP() << x.missing().toStdString();
    ASSERT_FALSE(x.name().isEmpty()) << "Xvfb never answered: " << x.errors().toStdString();
    const TempDir dir;
    const DrawnWindow chosen = drawnWindow(dir, x.name(), std::nullopt);
    if (chosen.rasteriserThreads == 0)
        GTEST_SKIP() << "the X display's OpenGL is not Mesa's software rasteriser";
    const int cores = usableCores();
    EXPECT_LE(chosen.rasteriserThreads, ThreadPriority::softwareDrawingThreads(cores)) << cores << " cores";
    EXPECT_GE(chosen.rasteriserThreads, 1) << cores << " cores";
    const DrawnWindow given = drawnWindow(dir, x.name(), QStringLiteral("3"));
    EXPECT_EQ(given.rasteriserThreads, 3);
    if (!chosen.openedProgramsThreads || !given.openedProgramsThreads)
        GTEST_SKIP() << "xdotool is not installed, so no program was opened from the window";
    EXPECT_EQ(*chosen.openedProgramsThreads, std::nullopt) << "an opened program inherits the window's limit";
    EXPECT_EQ(*given.openedProgramsThreads, QStringLiteral("3"));
}

namespace {

// The real window on a virtual X display of its own, on the home screen of a fresh store, its
// mascots' rest logged; and xdotool on that display. Killed at the end.
struct RestLoggedWindow {
    VirtualDisplay x;
    TempDir dir;
    QProcessEnvironment env;
    QProcess window;
    QString log;

    // Why it cannot run here; empty where it can.
    QString missing() const { return x.missing({ "xdotool" }); }
    // Whether the window started; where not, the log says why.
    bool start()
    {
        if (x.name().isEmpty()) {
            log = QStringLiteral("Xvfb never answered: ") + x.errors();
            return false;
        }
        dir.write("config/Corvane/settings.json", R"({ "hasSeenWelcomeTour": true })");
        env = windowEnvironment(dir, { x.name(), QStringLiteral("xcb") });
        env.remove("CORVANE_DEMO");
        env.remove("CORVANE_MOTION_SCALE");
        env.insert("QT_LOGGING_RULES", "corvane.mascot.rest.debug=true");
        window.setProcessEnvironment(env);
        window.setReadChannel(QProcess::StandardError);
        window.start(QStringLiteral(CORVANE_BINARY), {});
        env.insert("HOME", dir.path());
        return window.waitForStarted();
    }
    ~RestLoggedWindow()
    {
        window.kill();
        window.waitForFinished(10000);
    }
    // Adds what the window said to the log; whether it still runs.
    bool read()
    {
        log += QString::fromUtf8(window.readAllStandardError());
        return window.state() == QProcess::Running;
    }
    QString xdotool(const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("xdotool"), arguments);
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    // The shown window's id, as soon as it shows; empty if it never does.
    QString shownId()
    {
        QString id;
        waitUntil([&] {
            id = xdotool({ "search", "--onlyvisible", "--pid", QString::number(window.processId()) }).section(u'\n', 0, 0);
            return !id.isEmpty() || !read();
        }, 60000);
        return id;
    }
    bool drawsInSoftware() const { return log.contains(u"Finestra disegnata con: Software"); }
};

const QString askedForBackdrop = QStringLiteral("asking the window for the mascots' backdrop");
const QString backdropCame = QStringLiteral("the backdrop came");

} // namespace

// While nothing else in the window moves, the home's mascot moves in a surface of its own over
// a grab of what the window drew there. A window that is not drawn (unmapped, as on another
// desktop) draws no grab: it is asked for none while it stays so, and the grabs asked for are
// never more than one at a time, so none is left to be drawn at once when the window shows again.
// Once shown, the mascot rests in its surface again.
TEST(WindowSmoke, AWindowNotDrawnIsAskedForNoMascotBackdropAndOneAtATime)
{
    RestLoggedWindow w;
    if (const QString why = w.missing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(w.start()) << w.log.toStdString();
    QProcess& window = w.window;
    QString& log = w.log;
    const auto read = [&] { return w.read(); };
    // Taken off the screen as soon as it shows, while its opening motion still runs.
    const QString id = w.shownId();
    ASSERT_FALSE(id.isEmpty()) << log.toStdString();
    read();
    const qsizetype shownFirst = log.size();
    w.xdotool({ "windowunmap", "--sync", id });
    // From the moment the window knows it.
    const QString notDrawn = QStringLiteral("the window is not drawn");
    ASSERT_TRUE(waitUntil([&] { return !read() || log.indexOf(notDrawn, shownFirst) >= 0; }, 60000)) << log.toStdString();
    ASSERT_GE(log.indexOf(notDrawn, shownFirst), 0) << log.toStdString();
    const qsizetype hidden = log.indexOf(notDrawn, shownFirst);
    waitUntil([&] { return !read(); }, 11000);
    ASSERT_EQ(window.state(), QProcess::Running) << log.toStdString();
    const QString& asked = askedForBackdrop;
    const QString& came = backdropCame;
    EXPECT_EQ(log.mid(hidden).count(asked), 0) << log.toStdString();

    // Shown again, the mascot rests in its own surface once more.
    const qsizetype shown = log.size();
    w.xdotool({ "windowmap", "--sync", id });
    ASSERT_TRUE(waitUntil([&] { return !read() || log.contains(u"Finestra disegnata con:"); }, 60000)) << log.toStdString();
    if (w.drawsInSoftware())
        GTEST_SKIP() << "the X display has no OpenGL: the software renderer keeps the mascots in the window";
    EXPECT_TRUE(waitUntil([&] {
        read();
        const qsizetype ask = log.indexOf(asked, shown);
        return ask >= 0 && log.indexOf(came, ask) >= 0;
    }, 60000)) << log.toStdString();
    window.kill();
    window.waitForFinished(10000);

    int onTheirWay = 0;
    for (const QString& line : log.split(u'\n')) {
        if (line.contains(asked))
            EXPECT_EQ(++onTheirWay, 1) << "a grab asked for beside another:\n" << log.toStdString();
        else if (line.contains(came))
            onTheirWay = std::max(0, onTheirWay - 1);
    }
}

// Every rest of the mascot takes a copy of what the window drew under it. It takes no more than
// the mascot's place, and takes it into the buffer of the rest before: a whole window rendered
// into new window-sized buffers at every rest left megabytes in the heap each time, rest after
// rest, for as long as the window was shown. The window is woken from its rest by the keyboard.
TEST(WindowSmoke, EachMascotRestCopiesOnlyTheMascotsPlaceIntoTheLastRestsBuffer)
{
    RestLoggedWindow w;
    if (const QString why = w.missing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(w.start()) << w.log.toStdString();
    const QString id = w.shownId();
    ASSERT_FALSE(id.isEmpty()) << w.log.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !w.read() || w.log.contains(u"Finestra disegnata con:"); }, 60000)) << w.log.toStdString();
    if (w.drawsInSoftware())
        GTEST_SKIP() << "the X display has no OpenGL: the software renderer keeps the mascots in the window";

    const QString woken = QStringLiteral("mascots move in it again");
    constexpr int rests = 4;
    for (int rest = 1; rest <= rests; ++rest) {
        ASSERT_TRUE(waitUntil([&] { return !w.read() || w.log.count(backdropCame) >= rest; }, 60000))
            << "rest " << rest << " never came:\n" << w.log.toStdString();
        // Tab moves the focus ring: a frame of the window's own, which wakes it.
        const qsizetype wakes = w.log.count(woken);
        ASSERT_TRUE(waitUntil([&] {
            w.xdotool({ "key", "--window", id, "Tab" });
            return waitUntil([&] { return !w.read() || w.log.count(woken) > wakes; }, 2000);
        }, 60000) && w.read()) << "rest " << rest << " never woke:\n" << w.log.toStdString();
    }

    // "asking ...: places 180x180+460+300 ... in a window of 1100x720", then
    // "the backdrop came: 180x180 ... read, backdrop buffers made: 1".
    const QRegularExpression askedLine(askedForBackdrop + QStringLiteral(": places ([^\n]+) in a window of (\\d+)x(\\d+)"));
    const QRegularExpression cameLine(backdropCame + QStringLiteral(": ([^\n]+) read, backdrop buffers made: (\\d+)"));
    const QRegularExpression place(QStringLiteral("^(\\d+)x(\\d+)"));
    QStringList places;
    QList<int> made;
    for (const QString& line : w.log.split(u'\n')) {
        if (const QRegularExpressionMatch asked = askedLine.match(line); asked.hasMatch()) {
            places.clear();
            for (const QString& where : asked.captured(1).split(u' ', Qt::SkipEmptyParts)) {
                const QRegularExpressionMatch size = place.match(where);
                ASSERT_TRUE(size.hasMatch()) << line.toStdString();
                places.append(size.captured(0));
                EXPECT_LT(size.captured(1).toLongLong() * size.captured(2).toLongLong() * 4,
                          asked.captured(2).toLongLong() * asked.captured(3).toLongLong())
                    << "a mascot's place as large as the window: " << line.toStdString();
            }
        } else if (const QRegularExpressionMatch came = cameLine.match(line); came.hasMatch()) {
            EXPECT_EQ(came.captured(1).simplified().toStdString(), places.join(u' ').toStdString())
                << "copied other than the mascots' places: " << line.toStdString();
            made.append(came.captured(2).toInt());
        }
    }
    ASSERT_GE(made.size(), rests) << w.log.toStdString();
    EXPECT_LE(made.front(), places.size());
    EXPECT_EQ(made.back(), made.front()) << "new buffers at later rests:\n" << w.log.toStdString();
}
