/*
 * Tests the desktop notifier. A recording notifier checks that the on/off setting is read at each
 * call, that direction marks are stripped from title and body, and that nothing goes out without
 * an application identity; the freedesktop notifier's body escaping is checked directly. The
 * session-bus fixture runs only in a child process started by PostsOverAPrivateSessionBus. There
 * it registers a fake notification server on a second named connection and collects log events
 * through a swapped handler, undoing both in TearDown. The last test drives a real import through
 * ProjectManager and checks the single notice the server receives.
 */
#include "FakeNotificationServer.h"

#include "models/AppConfig.h"
#include "platform/FakeDiskSession.h"
#include "platform/FreedesktopNotifier.h"
#include "platform/Log.h"
#include "platform/RecordingNotifier.h"
#include "platform/SettingsStore.h"
#include "services/devices/DeviceMonitor.h"
#include "services/planning/MetadataExtractor.h"
#include "services/store/DatabaseService.h"
#include "support/PrivateBus.h"
#include "support/ProjectSaves.h"
#include "support/TempDir.h"
#include "support/TestWait.h"
#include "viewmodels/ProjectManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <gtest/gtest.h>

TEST(Notifier, TheSettingIsReadAtEachUse)
{
    bool setting = true;
    // The closure captures `setting` by reference, so flipping it between calls shows whether each
    // call reads it again rather than once at construction.
    RecordingNotifier notifier([&] { return setting; });
    notifier.notify("Import finished", "1 files in A");
    setting = false;
    notifier.notify("Import finished", "2 files in A");
    // This request is made while the setting is off, so it must not be counted: the count stays 0
    // until the call below, made with the setting back on.
    notifier.requestAuthorizationIfNeeded();
    setting = true;
    notifier.notify("Import finished", "3 files in A");
    // Only the first and third notices, sent while the setting was true, are recorded.
    EXPECT_EQ(notifier.notices, (QList<RecordingNotifier::Notice> { { "Import finished", "1 files in A" }, { "Import finished", "3 files in A" } }));
    EXPECT_EQ(notifier.authorizationRequests, 0);
    notifier.requestAuthorizationIfNeeded();
    EXPECT_EQ(notifier.authorizationRequests, 1);
}

// A notice is plain text: the marks that set a name apart inside the window's sentences are
// invisible there and would reach the desktop as stray characters, and a name's own direction
// overrides, which nothing ends, would turn the rest of the notice around.
TEST(Notifier, NoticesCarryNoDirectionMarks)
{
    RecordingNotifier notifier([] { return true; });
    // The second case nests an override inside an isolate, and both are stripped. The fourth has
    // Hebrew letters but no marks and passes unchanged, so only the invisible format characters
    // are removed, not right-to-left text.
    const struct {
        QString body;
        QString posted;
    } cases[] = {
        { QStringLiteral("3 files in \u2068Card Test 2\u2069"), QStringLiteral("3 files in Card Test 2") },
        { QStringLiteral("3 files in \u2068\u202Eevil\u202C\u2069 now"), QStringLiteral("3 files in evil now") },
        { QStringLiteral("3 files in \u2066a\u2069\u2067b\u2069"), QStringLiteral("3 files in ab") },
        { QStringLiteral("12 files in \u05D0\u05D1 Rossi"), QStringLiteral("12 files in \u05D0\u05D1 Rossi") },
    };
    for (const auto& c : cases)
        notifier.notify(QStringLiteral("Import \u2068finished\u2069"), c.body);
    ASSERT_EQ(notifier.notices.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(notifier.notices[i].title, QStringLiteral("Import finished"));
        EXPECT_EQ(notifier.notices[i].body.toStdString(), cases[i].posted.toStdString());
    }
}

TEST(Notifier, NothingIsPostedWithoutAnApplicationIdentity)
{
    RecordingNotifier notifier([] { return true; });
    // With no identity, neither notify nor the authorization request reaches the recorded lists,
    // even though the setting is on.
    notifier.identified = false;
    notifier.notify("Import finished", "1 files in A");
    notifier.requestAuthorizationIfNeeded();
    EXPECT_TRUE(notifier.notices.isEmpty());
    EXPECT_EQ(notifier.authorizationRequests, 0);
}

TEST(Notifier, BodyMarkupIsEscaped)
{
    // Angle brackets and ampersands become entities, but double quotes are left alone.
    EXPECT_EQ(FreedesktopNotifier::escapedBody("12 files in <b>Rossi & Bianchi</b> \"x\""),
              "12 files in &lt;b&gt;Rossi &amp; Bianchi&lt;/b&gt; \"x\"");
    // An existing entity is escaped again, so the body is always taken as plain text and never as
    // already escaped.
    EXPECT_EQ(FreedesktopNotifier::escapedBody("&amp;"), "&amp;amp;");
}

// Runs the session-bus tests below in a child of this program under a bus of its own, which
// activates none of the machine's services (an installed notification daemon included).
TEST(Notifier, PostsOverAPrivateSessionBus)
{
    const QString reason = privateBusUnavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    // The child runs only the NotifierOnSessionBus fixture. The "4 tests" expected below matches
    // the four TEST_F cases of that fixture, so adding one means changing the count.
    const ChildRun run = runOnPrivateSessionBus("NotifierOnSessionBus.*");
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 4 tests")) << run.output.toStdString();
    // A skip inside the child would mean the fixture failed to see it was on the private bus, and
    // its checks never ran.
    EXPECT_FALSE(run.output.contains("[  SKIPPED ]")) << run.output.toStdString();
}

class NotifierOnSessionBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Outside the child the fixture skips itself, so the session-bus tests do not run against
        // the machine's own bus.
        if (!onPrivateSessionBus())
            GTEST_SKIP() << "runs inside Notifier.PostsOverAPrivateSessionBus, on a bus of its own";
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        // The previous handler is kept so TearDown can put it back; the log capture is needed by
        // the refusal test.
        previousHandler = Log::setHandler([this](const LogEvent& event) { logs.append(event); });
    }

    void TearDown() override
    {
        // The server is torn down only if startServer ran. Unregistering and disconnecting the
        // named connection means the next test in the same child begins with no server, which
        // AMissingServerIsLoggedAsARefusal depends on.
        if (serverBus) {
            serverBus->unregisterObject("/org/freedesktop/Notifications");
            serverBus->unregisterService("org.freedesktop.Notifications");
            QDBusConnection::disconnectFromBus("fake-notification-server");
        }
        if (previousHandler)
            Log::setHandler(previousHandler);
    }

    void startServer()
    {
        // A separate named connection makes the fake server a different bus peer from the
        // notifier, which uses the default session connection.
        serverBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-notification-server"));
        ASSERT_TRUE(serverBus->registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(serverBus->registerService("org.freedesktop.Notifications"));
    }

    bool setting = true;
    FreedesktopNotifier notifier { [this] { return setting; }, QStringLiteral("com.corvane.Corvane") };
    FakeNotificationServer server;
    std::unique_ptr<QDBusConnection> serverBus;
    QList<LogEvent> logs;
    Log::Handler previousHandler;
};

TEST_F(NotifierOnSessionBus, EveryNoticeIsANewOneWithAnEscapedBody)
{
    startServer();
    // Calls keep their order on one connection: a notice that went out would arrive first.
    notifier.setDesktopEntryId({});
    // With an empty desktop entry id this notice must not reach the server, and neither must the
    // next one sent with the setting off: only two calls arrive.
    notifier.notify("Import finished", "0 files in hidden");
    notifier.setDesktopEntryId("com.corvane.Corvane");
    setting = false;
    notifier.notify("Import finished", "0 files in switched off");
    setting = true;
    notifier.notify("Import finished", "12 files in <i>Rossi & Bianchi</i>");
    notifier.notify("Import finished", "3 files in Rossi");
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() >= 2; }));
    // One more turn of the event loop after two calls have arrived, so that a stray third call
    // would be caught by the exact count below.
    QCoreApplication::processEvents();

    ASSERT_EQ(server.calls.size(), 2);
    const FakeNotificationServer::Call& first = server.calls[0];
    // The app name is the short name, while the icon and the desktop-entry hint carry the full id.
    // A replaces id of 0 makes each notice a new one, and a timeout of -1 leaves expiry to the
    // server.
    EXPECT_EQ(first.appName, "Corvane");
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.appIcon, "com.corvane.Corvane");
    EXPECT_EQ(first.summary, "Import finished");
    EXPECT_EQ(first.body, "12 files in &lt;i&gt;Rossi &amp; Bianchi&lt;/i&gt;");
    EXPECT_TRUE(first.actions.isEmpty());
    EXPECT_EQ(first.hints.value("desktop-entry").toString(), "com.corvane.Corvane");
    EXPECT_EQ(first.expireTimeout, -1);
    EXPECT_EQ(server.calls[1].replacesId, 0u);
    EXPECT_EQ(server.calls[1].body, "3 files in Rossi");
}

TEST_F(NotifierOnSessionBus, AuthorizationAsksTheServerAndLogsNothingWhenItAnswers)
{
    startServer();
    notifier.requestAuthorizationIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return server.capabilityRequests == 1; }));
    // The predicate is never true; this just turns the event loop for 200 ms so that a late log
    // event would show up.
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(logs.isEmpty());
}

TEST_F(NotifierOnSessionBus, AMissingServerIsLoggedAsARefusal)
{
    // No server was started, and the private bus activates none, so the capabilities request gets
    // no answer and must be logged as a warning.
    notifier.requestAuthorizationIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return !logs.isEmpty(); }));
    EXPECT_EQ(logs[0].level, LogLevel::Warning);
    EXPECT_EQ(logs[0].label, "com.corvane.app");
    EXPECT_TRUE(logs[0].message.startsWith("Autorizzazione notifiche non concessa: ")) << logs[0].message.toStdString();
    // Posting without a server neither blocks nor fails.
    notifier.notify("Import finished", "1 files in A");
}

// A real import in the controller, on a machine where no desktop entry is installed: the notice
// is posted once, under the program's desktop entry id, with the project's name as text.
TEST_F(NotifierOnSessionBus, AFinishedImportPostsOneNoticeWithoutAnInstalledEntry)
{
    startServer();
    TempDir dir;
    // The XDG variables are saved so they can be restored after the block. Both are pointed at
    // empty temp folders, so no desktop entry can be found.
    const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    const QByteArray previousDataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.mkdir("share")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.mkdir("system-share")));
    MetadataExtractor::initializeLibraries();
    SettingsStore::setFilePathOverride(dir.filePath("settings.json"));
    // Demo mode is forced off for this test and cleared after the block, so the import runs on the
    // card folder made below.
    AppConfig::overrideDemoModeForTesting(false);
    {
        // Wired as the window wires it: the setting read at each use, the id the program is given.
        FreedesktopNotifier windowNotifier([] { return AppConfig::showNotifications(); }, QStringLiteral("com.corvane.Corvane"));
        DatabaseService database(dir.filePath("db/corvane.sqlite"));
        ProjectManager manager(database, std::make_unique<DeviceMonitor>([] { return std::make_unique<FakeDiskSession>(); }));
        // The controller's notices go through the freedesktop notifier, as in the window, instead
        // of the fixture's recording list.
        manager.notify = [&](const QString& title, const QString& body) { windowNotifier.notify(title, body); };

        dir.mkdir("CARD/DCIM/100TEST");
        for (int i = 0; i < 3; ++i)
            dir.write(QStringLiteral("CARD/DCIM/100TEST/IMG_%1.JPG").arg(i), randomBytes(32 * 1024, 7 + quint32(i)));
        Device card = *Device::mounted(dir.filePath("CARD"));
        manager.deviceMonitor().setDevices({ card });
        // The project name contains markup and an ampersand, so one notice checks both mark
        // stripping and escaping from end to end.
        const Project project = *createProject(manager, Project::makeNew("<b>Rossi & Bianchi</b>", dir.mkdir("archive"), "{KIND}"));
        manager.copyEngine().arm(project);
        ASSERT_TRUE(manager.copyEngine().isWorking());
        ASSERT_TRUE(waitUntil([&] { return !manager.copyEngine().isWorking(); }, 60000));
        ASSERT_TRUE(waitUntil([&] { return !server.calls.isEmpty(); }));
        // An extra 300 ms after the first call arrives, so a second notice would be counted before
        // the exact check below.
        waitUntil([] { return false; }, 300);
        // The manager is disarmed before the block ends and the manager is destroyed.
        manager.disarm();
    }
    AppConfig::overrideDemoModeForTesting(std::nullopt);
    SettingsStore::setFilePathOverride({});
    qputenv("XDG_DATA_HOME", previousDataHome);
    qputenv("XDG_DATA_DIRS", previousDataDirs);

    // Exactly one call: the import posts its notice once.
    ASSERT_EQ(server.calls.size(), 1);
    EXPECT_EQ(server.calls[0].summary, "Import finished");
    // The window's isolation marks around the name stay out of the plain-text notice.
    EXPECT_EQ(server.calls[0].body, QStringLiteral("3 files in &lt;b&gt;Rossi &amp; Bianchi&lt;/b&gt;"));
    EXPECT_EQ(server.calls[0].hints.value("desktop-entry").toString(), "com.corvane.Corvane");
}
