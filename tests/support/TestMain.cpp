#include "PrivateBus.h"

#include "platform/Telemetry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

// A test binary that draws (the window's tests) defines this to make a GUI application; the
// others get a plain QCoreApplication.
__attribute__((weak)) std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv);
// Linked only into the binaries that run background jobs.
__attribute__((weak)) bool waitForBackgroundWork(QDeadlineTimer deadline);
// Linked only into the binaries that run imports, whose looks into other projects' archives are
// made by a child of the binary itself.
__attribute__((weak)) std::optional<int> answerOtherArchiveLooks(int& argc, char** argv);
// Linked only into the window's binaries, whose file panels are shown by a child of the binary.
__attribute__((weak)) std::optional<int> answerFilePanel(int& argc, char** argv);

// A test sees nothing of the user who runs it: no settings, data, caches or fonts of a home
// folder, and no desktop session bus whose services (a notification daemon) would answer.
// Tests that need a bus start one of their own.
static void isolateFromTheUser(const QTemporaryDir& home)
{
    const QByteArray path = QFile::encodeName(home.path());
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/config");
    qputenv("XDG_DATA_HOME", path + "/data");
    qputenv("XDG_CACHE_HOME", path + "/cache");
    qputenv("XDG_STATE_HOME", path + "/state");
    if (!onPrivateSessionBus())
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path + "/no-session-bus");
}

// Every test binary gets a Qt application so queued deliveries and timers work.
int main(int argc, char** argv)
{
    if (answerOtherArchiveLooks) {
        if (const std::optional<int> status = answerOtherArchiveLooks(argc, argv))
            return *status;
    }
    if (answerFilePanel) {
        if (const std::optional<int> status = answerFilePanel(argc, argv))
            return *status;
    }
    ::testing::InitGoogleTest(&argc, argv);
    const QTemporaryDir home(QDir::tempPath() + QStringLiteral("/corvane-test-home-XXXXXX"));
    if (home.isValid())
        isolateFromTheUser(home);
    std::unique_ptr<QCoreApplication> app = makeTestApplication ? makeTestApplication(argc, argv)
                                                                 : std::make_unique<QCoreApplication>(argc, argv);
    Telemetry::setUnderTestFramework(true);
    const int status = RUN_ALL_TESTS();
    // A job a test left running must not meet the statics that exit destroys.
    if (waitForBackgroundWork)
        waitForBackgroundWork(QDeadlineTimer(QDeadlineTimer::Forever));
    return status;
}
