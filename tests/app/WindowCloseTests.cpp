// The real window, importing a card into an archive whose disk stops answering, told to end by a
// logout (SIGTERM): it leaves the screen at once, before the imports it stops have ended, and
// its process, held by the disk, is named to an import that finds the project taken. Needs
// root (a card loop-mounted in the window's own mount namespace), Xvfb, xdotool, /dev/fuse and
// python3-fusepy.

#include "CommandLineSupport.h"
#include "support/FuseFolder.h"
#include "support/OwnMountNamespace.h"
#include "support/TempDir.h"
#include "support/TestWait.h"
#include "support/VirtualDisplay.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

TEST(WindowClose, ALogoutSignalTakesTheWindowOffTheScreenBeforeTheImportsHeldByADiskHaveEnded)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the card is loop-mounted in the window's own mount namespace";
    if (const QString tool = missingTool({ "xdotool", "unshare", "nsenter", "mkfs.ext4", "mount" }); !tool.isEmpty())
        GTEST_SKIP() << tool.toStdString() << " is not installed";
    VirtualDisplay x;
    if (!x.missing().isEmpty())
        GTEST_SKIP() << x.missing().toStdString();
    ASSERT_FALSE(x.name().isEmpty()) << "Xvfb never answered: " << x.errors().toStdString();

    TempDir home;
    // The archive's disk serves three copies, then stops answering until `release` exists.
    const QString backing = home.mkdir("nas");
    const QString mount = home.mkdir("nas-mount");
    const QString release = home.filePath("release");
    const HeldFolder disk(backing, mount, release, false, { "3" });
    if (!disk.whyUnavailable().isEmpty())
        GTEST_SKIP() << disk.whyUnavailable().toStdString();
    const auto answerAgain = [&disk] { disk.answer(); };

    // A card of eight photos, on an ext4 image the window sees mounted.
    TempDir cardFiles;
    for (int i = 1; i <= 8; ++i)
        cardFiles.write(QStringLiteral("DCIM/100CANON/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')), randomBytes(256 * 1024, i));
    const QString image = home.filePath("card.img");
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(64 * 1024 * 1024));
    }
    ASSERT_EQ(exitCodeOf("mkfs.ext4", { "-q", "-L", "EOS_TERM", "-d", cardFiles.path(), image }), 0);
    const QString cardMount = home.mkdir("card");

    QProcessEnvironment environment = corvaneEnvironment(home.path());
    // The project, made by the command line from a card with nothing on it.
    {
        const TempDir emptyCard;
        emptyCard.mkdir("DCIM");
        QProcess create;
        create.setProcessEnvironment(environment);
        create.setProcessChannelMode(QProcess::MergedChannels);
        create.start(QStringLiteral(CORVANE_BINARY), { "--ingest", emptyCard.path(), "--project", "Hung", "--into", mount + "/Hung" });
        ASSERT_TRUE(create.waitForFinished(60000));
        ASSERT_EQ(create.exitCode(), 0) << create.readAll().toStdString();
    }
    home.write("config/Corvane/settings.json", R"({ "hasSeenWelcomeTour": true })");
    environment.insert("DISPLAY", x.name());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("QT_QUICK_BACKEND");
    environment.remove("QSG_RHI_BACKEND");

    QProcess window;
    window.setProcessEnvironment(environment);
    window.setReadChannel(QProcess::StandardError);
    // The archive's disk is this test's own mount, which the window must see.
    window.start("unshare", inOwnMountNamespace({ QStringLiteral(CORVANE_BINARY) }, { home.path() }));
    ASSERT_TRUE(window.waitForStarted());
    const QString pid = QString::number(window.processId());
    // A process with a thread inside a call the disk holds is reaped only once the disk answers.
    const std::shared_ptr<void> endWindow(nullptr, [&window, answerAgain](void*) {
        answerAgain();
        window.kill();
        window.waitForFinished(120000);
    });
    QString errors;
    const auto logged = [&](const QString& line) {
        errors += QString::fromUtf8(window.readAllStandardError());
        return errors.contains(line);
    };
    const auto shown = [&] {
        return !outputOf("xdotool", { "search", "--pid", pid, "--onlyvisible" }, environment).isEmpty();
    };
    ASSERT_TRUE(waitUntil([&] { return shown() && logged("Monitoraggio dispositivi avviato") && logged("Finestra disegnata"); }, 120000))
        << errors.toStdString();

    // Armed as a user does: a click on the project's tile, once the window's opening motion has
    // ended.
    waitUntil([] { return false; }, 2000);
    for (int attempt = 0; attempt < 20 && !logged("Progetto in ascolto"); ++attempt) {
        exitCodeOf("xdotool", { "mousemove", "410", "320", "click", "1", "mousemove", "1270", "790" }, environment);
        waitUntil([&] { return logged("Progetto in ascolto"); }, 3000);
    }
    ASSERT_TRUE(logged("Progetto in ascolto")) << errors.toStdString();
    // Loop devices are the machine's: with none to be had within the minute (another process holds
    // them), the card cannot be mounted, which says nothing of the window.
    const int mounted = exitCodeOf("nsenter", { "--target", pid, "--mount", "--", "mount", "-o", "loop,ro", image, cardMount });
    if (mounted != 0)
        GTEST_SKIP() << "cannot loop-mount the card image in the window's mount namespace (status " << mounted << ")";
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(release + ".holding"); }, 120000)) << (logged("-"), errors.toStdString());

    ::kill(static_cast<pid_t>(window.processId()), SIGTERM);
    // The window is looked at before the log is read: gone while the log does not yet say that
    // the stopped import still runs means gone before the engines' wait ended.
    bool goneFirst = false;
    ASSERT_TRUE(waitUntil([&] {
        const bool gone = !shown();
        const bool waitEnded = logged("Importazione ancora in corso alla chiusura");
        goneFirst = gone && !waitEnded;
        return gone || waitEnded;
    }, 60000)) << errors.toStdString();
    EXPECT_TRUE(goneFirst) << "the window stayed on the screen while the stopped import was waited for";
    // The disk held the import past the engines' wait, as the test means it to.
    EXPECT_TRUE(waitUntil([&] { return logged("Importazione ancora in corso alla chiusura"); }, 60000)) << errors.toStdString();

    // The process has ended but for the thread the disk holds, and still holds the project: an
    // import into it from the command line says so, naming the process.
    const auto ended = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        return stat.open(QIODevice::ReadOnly) && stat.readAll().split(')').last().trimmed().startsWith('Z');
    };
    ASSERT_TRUE(waitUntil(ended, 60000)) << errors.toStdString();
    const TempDir emptyCard;
    emptyCard.mkdir("DCIM");
    QProcess refused;
    refused.setProcessEnvironment(corvaneEnvironment(home.path()));
    refused.start(QStringLiteral(CORVANE_BINARY), { "--ingest", emptyCard.path(), "--project", "Hung" });
    ASSERT_TRUE(refused.waitForFinished(120000));
    EXPECT_EQ(refused.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(refused.readAllStandardOutput()).toStdString(),
              QStringLiteral("An earlier Corvane import into the project \"Hung\" has ended, but its process (process id %1) still waits for a "
                             "disk that does not answer, and holds the project until that disk answers. Try again then.\n")
                  .arg(pid)
                  .toStdString());
}

// The window ended in order (a logout's signal, with no import under way) lets go of its history
// as a command-line import does: no mark of it is left, nor its log and shared memory, which only
// a crash leaves.
TEST(WindowClose, AnOrderlyCloseLeavesNoMarkNorLogOfTheHistory)
{
    const TempDir home;
    const QString history = home.filePath("data/corvane.sqlite");
    QProcessEnvironment environment = corvaneEnvironment(home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess window;
    window.setProcessEnvironment(environment);
    window.setReadChannel(QProcess::StandardError);
    window.start(QStringLiteral(CORVANE_BINARY), {});
    ASSERT_TRUE(window.waitForStarted());
    const auto marks = [&] {
        return QDir(history + QStringLiteral("-locks")).entryList({ QStringLiteral("file-*"), QStringLiteral("open-*") }, QDir::Files);
    };
    QString errors;
    ASSERT_TRUE(waitUntil([&] {
        errors += QString::fromUtf8(window.readAllStandardError());
        // Drawn once its store is open and its signals are answered.
        return errors.contains(QStringLiteral("Finestra disegnata")) || window.state() == QProcess::NotRunning;
    }, 60000));
    ASSERT_EQ(window.state(), QProcess::Running) << errors.toStdString();
    ASSERT_EQ(marks().size(), 1);
    ASSERT_TRUE(QFileInfo::exists(history + QStringLiteral("-wal")));

    ::kill(static_cast<pid_t>(window.processId()), SIGTERM);
    ASSERT_TRUE(window.waitForFinished(60000));
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 128 + SIGTERM);
    EXPECT_EQ(marks().join(u' ').toStdString(), "") << "the window's mark was left";
    EXPECT_FALSE(QFileInfo::exists(history + QStringLiteral("-wal")));
    EXPECT_FALSE(QFileInfo::exists(history + QStringLiteral("-shm")));
    EXPECT_TRUE(QFileInfo::exists(history));
}
