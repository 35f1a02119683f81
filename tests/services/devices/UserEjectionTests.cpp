// Ejection as a desktop user does it: the program runs as a normal user, and the card goes
// through the UDisks2 service on the system bus (here a private bus with a fake service), or,
// without the service, through the retries and the unmount tool.
#include "DevicesTestSupport.h"
#include "FakeUDisks.h"
#include "LoopCard.h"

#include "platform/LinuxDiskSession.h"
#include "services/devices/DeviceMonitor.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <cstdio>
#include <optional>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

const char* kMountVariable = "CORVANE_TEST_EJECT_MOUNT";
const QString kBusName = QStringLiteral("corvane-test-private-system-bus");

// A system bus of the test's own, reachable by every user.
class PrivateSystemBus {
public:
    PrivateSystemBus()
    {
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                               | QFileDevice::ExeGroup);
        const QString socket = dir_.filePath(QStringLiteral("system_bus_socket"));
        const QString config = writePrivateBusConfig(dir_.path(), QStringLiteral("system"), QStringLiteral("unix:path=") + socket);
        daemon_.setProcessChannelMode(QProcess::SeparateChannels);
        daemon_.start(QStringLiteral("dbus-daemon"), { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address=1") });
        if (!daemon_.waitForStarted() || !daemon_.waitForReadyRead(10000))
            return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateSystemBus()
    {
        QDBusConnection::disconnectFromBus(kBusName);
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }

    const QString& address() const { return address_; }
    QDBusConnection connect() const { return QDBusConnection::connectToBus(address_, kBusName); }

private:
    TempDir dir_;
    QProcess daemon_;
    QString address_;
};

struct UserRun {
    int status = -1;
    QString output;
    bool ejected = false;
    QStringList logLines;
    QString uuid;
};

// Runs the ejection half of this program as the user "nobody", pumping the event loop meanwhile so
// that the fake service in this process answers.
UserRun ejectAsNobody(const QString& mountPath, const QString& systemBus)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
    // A sanitizer build keeps its settings.
    for (const char* name : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" })
        if (qEnvironmentVariableIsSet(name))
            environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    environment.insert(QString::fromLatin1(kMountVariable), mountPath);
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const Command command = asNobody(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=EjectingUser.EjectsTheCardItIsGiven") });
    child.start(command.program, command.arguments);
    UserRun run;
    if (!child.waitForStarted())
        return run;
    waitUntil([&] { return child.state() == QProcess::NotRunning; }, 60000);
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
    }
    run.status = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.output = QString::fromUtf8(child.readAll());
    for (const QString& line : run.output.split(u'\n')) {
        if (line.startsWith(QStringLiteral("ejected: ")))
            run.ejected = line.endsWith(QStringLiteral("true"));
        else if (line.startsWith(QStringLiteral("uuid: ")))
            run.uuid = line.mid(6);
        else if (line.startsWith(QStringLiteral("log: ")))
            run.logLines << line.mid(5);
    }
    return run;
}

QString userEjectionUnavailableReason()
{
    if (const QString reason = privateBusUnavailableReason(); !reason.isEmpty())
        return reason;
    if (const QString reason = unprivilegedUnavailableReason(); !reason.isEmpty())
        return reason;
    return LoopCard::mountingUnavailableReason();
}

struct UserCase {
    const char* name;
    bool service;
    FakeUDisks::Mode mode;
    bool ejected;
    bool stillMounted;
    int unmountCalls;
    // The log lines of the ejection, in order; "<name>" stands for the card's name.
    QStringList lines;
};

class UserEjection : public ::testing::TestWithParam<UserCase> {};

} // namespace

// The child half: runs as a normal user, ejects the card the parent names and prints the result.
TEST(EjectingUser, EjectsTheCardItIsGiven)
{
    const QString mountPath = qEnvironmentVariable(kMountVariable);
    if (mountPath.isEmpty())
        GTEST_SKIP() << "runs as a normal user inside UserEjection tests";
    ASSERT_NE(::geteuid(), 0u);
    Log::setHandler([](const LogEvent& event) {
        QString line = QStringLiteral("log: ") + event.message;
        for (const auto& [key, value] : event.metadata)
            line += u' ' + key + u'=' + value;
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    });
    DeviceMonitor monitor(DeviceMonitor::linuxSession(), std::chrono::milliseconds(20), 3, QStringLiteral("/usr/bin/umount"));
    ASSERT_TRUE(startListing(monitor));
    ASSERT_TRUE(monitor.isMonitoring());
    const std::optional<Device> device = listedDevice(monitor, mountPath);
    ASSERT_TRUE(device) << "a normal user does not see the card";
    std::printf("uuid: %s\n", device->volumeUUID.value_or(QString()).toUtf8().constData());
    EjectReport report;
    monitor.eject(*device, recordInto(report));
    ASSERT_TRUE(waitUntil([&] { return report.called; }, 60000));
    std::printf("ejected: %s\n", report.ejected ? "true" : "false");
    std::fflush(stdout);
}

TEST_P(UserEjection, ThroughTheServiceOrTheFallback)
{
    const QString reason = userEjectionUnavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    const UserCase& c = GetParam();
    LoopCard card;
    ASSERT_TRUE(card.ok()) << card.error().toStdString();
    // The user must reach the card's folder, as under /media/<user>.
    QFile::setPermissions(QFileInfo(card.mountPath()).path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString block = card.devicePath().section(u'/', -1);

    PrivateSystemBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "the private system bus did not start";
    QDBusConnection connection = bus.connect();
    ASSERT_TRUE(connection.isConnected());
    FakeUDisks udisks;
    udisks.mode = c.mode;
    udisks.mounts.insert(block, card.mountPath());
    udisks.identities.insert(block, { card.label(), card.uuid() });
    if (c.service) {
        ASSERT_TRUE(udisks.registerOn(connection));
    }

    const UserRun run = ejectAsNobody(card.mountPath(), bus.address());
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    ASSERT_TRUE(run.output.contains(QStringLiteral("ejected: "))) << run.output.toStdString();
    EXPECT_EQ(run.ejected, c.ejected) << run.output.toStdString();
    EXPECT_EQ(card.isMounted(), c.stillMounted);

    const QString fsPath = QStringLiteral("block_devices/") + block;
    QStringList expected;
    for (int i = 0; i < c.unmountCalls; ++i)
        expected << fsPath + QStringLiteral(" Filesystem.Unmount");
    if (c.ejected)
        expected << fsPath + QStringLiteral(" Loop.Delete");
    EXPECT_EQ(udisks.callNames().join(u'\n').toStdString(), expected.join(u'\n').toStdString()) << run.output.toStdString();
    for (const FakeUDisks::Call& call : udisks.calls) {
        if (call.member == u"Unmount") {
            EXPECT_EQ(call.options.value(QStringLiteral("force")), QVariant(true));
        }
    }
    // Without the service a normal user cannot read the card's label or UUID: the folder names it.
    const QString name = c.service ? card.label() : QFileInfo(card.mountPath()).fileName();
    EXPECT_EQ(run.uuid, c.service ? card.uuid() : QString());
    QStringList ejectionLines;
    for (const QString& line : run.logLines)
        if (!line.startsWith(QStringLiteral("Volume montato")) && !line.startsWith(QStringLiteral("Volume smontato"))
            && !line.startsWith(QStringLiteral("Monitoraggio")))
            ejectionLines << line;
    QStringList wanted;
    for (const QString& line : c.lines)
        wanted << QString(line).replace(QStringLiteral("<name>"), name);
    EXPECT_EQ(ejectionLines.join(u'\n').toStdString(), wanted.join(u'\n').toStdString());
    if (c.service)
        connection.unregisterObject(FakeUDisks::kRoot, QDBusConnection::UnregisterTree);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserEjection,
    ::testing::Values(
        UserCase { "IdleCardThroughTheService", true, FakeUDisks::Mode::unmounts, true, false, 1,
                   { QStringLiteral("Espulsione richiesta volume=<name>"), QStringLiteral("Volume espulso volume=<name>") } },
        // Refused on every attempt; the unmount tool is a normal user's and is refused too.
        UserCase { "BusyCardThenTheTool", true, FakeUDisks::Mode::busy, false, true, 3,
                   { QStringLiteral("Espulsione richiesta volume=<name>"),
                     QStringLiteral("Anche lo smontaggio forzato è stato rifiutato, provo diskutil volume=<name>"),
                     QStringLiteral("Espulsione non riuscita motivo=stillInUse volume=<name>") } },
        UserCase { "NoServiceThenTheTool", false, FakeUDisks::Mode::unmounts, false, true, 0,
                   { QStringLiteral("Espulsione richiesta volume=<name>"),
                     QStringLiteral("Anche lo smontaggio forzato è stato rifiutato, provo diskutil volume=<name>"),
                     QStringLiteral("Espulsione non riuscita motivo=stillInUse volume=<name>") } }),
    [](const ::testing::TestParamInfo<UserCase>& info) { return std::string(info.param.name); });

namespace {

struct DriveCase {
    const char* name;
    bool inADrive;
    bool canPowerOff;
    const char* ejectError;
    const char* powerOffError;
    bool released;
    QStringList calls;
};

class DriveEjection : public ::testing::TestWithParam<DriveCase> {};

} // namespace

// A card in a USB reader: once its volumes are off, the session has the service eject the
// reader's medium and power the reader off where it can, as a normal desktop user. The disk is
// the fake service's own, so no reader is needed.
TEST_P(DriveEjection, AReaderEjectsItsMediumAndPowersOff)
{
    for (const QString& reason : { privateBusUnavailableReason(), unprivilegedUnavailableReason() })
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    const DriveCase& c = GetParam();
    PrivateSystemBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "the private system bus did not start";
    QDBusConnection connection = bus.connect();
    ASSERT_TRUE(connection.isConnected());
    FakeUDisks udisks;
    const QString disk = QStringLiteral("sdcorvane");
    if (c.inADrive)
        udisks.drives.insert(disk, QStringLiteral("Generic_STORAGE_DEVICE_000000000819"));
    udisks.canPowerOff = c.canPowerOff;
    udisks.ejectError = QString::fromLatin1(c.ejectError);
    udisks.powerOffError = QString::fromLatin1(c.powerOffError);
    ASSERT_TRUE(udisks.registerOn(connection));
    // The session's system bus is this private one; nothing in this process has used another yet.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());

    std::optional<bool> released;
    runAsNobody([&] {
        std::unique_ptr<LinuxDiskSession> session = LinuxDiskSession::create();
        ASSERT_TRUE(session);
        const auto ignore = [](const DiskDescription&) {};
        session->setCallbacks(ignore, ignore, ignore);
        session->schedule();
        DiskDescription description;
        description.wholeDiskName = disk;
        std::atomic<int> result { -1 };
        // On the session's worker thread, as the device monitor asks; this thread serves the fake.
        session->post([&] { result = session->ejectDisk(description) ? 1 : 0; });
        ASSERT_TRUE(waitUntil([&] { return result >= 0; }, 60000));
        released = result == 1;
    });
    connection.unregisterObject(FakeUDisks::kRoot, QDBusConnection::UnregisterTree);
    ASSERT_TRUE(released.has_value());
    EXPECT_EQ(*released, c.released);
    EXPECT_EQ(udisks.callNames().join(u'\n').toStdString(), c.calls.join(u'\n').toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriveEjection,
    ::testing::Values(
        DriveCase { "EjectedAndPoweredOff", true, true, "", "", true,
                    { QStringLiteral("drives/Generic_STORAGE_DEVICE_000000000819 Drive.Eject"),
                      QStringLiteral("drives/Generic_STORAGE_DEVICE_000000000819 Drive.PowerOff") } },
        DriveCase { "EjectedByAReaderThatCannotPowerOff", true, false, "", "", true,
                    { QStringLiteral("drives/Generic_STORAGE_DEVICE_000000000819 Drive.Eject") } },
        // Powering off is refused (the reader holds another card): the medium is out all the same.
        DriveCase { "PowerOffRefusedAfterTheEject", true, true, "", "org.freedesktop.UDisks2.Error.DeviceBusy", true,
                    { QStringLiteral("drives/Generic_STORAGE_DEVICE_000000000819 Drive.Eject"),
                      QStringLiteral("drives/Generic_STORAGE_DEVICE_000000000819 Drive.PowerOff") } },
        // A reader that cannot eject its medium lets go of the card by powering off.
        DriveCase { "EjectRefusedThenPoweredOff", true, true, "org.freedesktop.UDisks2.Error.Failed", "", true,
                    { QStringLiteral("drives/Generic_STORAGE_DEVICE_000000000819 Drive.Eject"),
                      QStringLiteral("drives/Generic_STORAGE_DEVICE_000000000819 Drive.PowerOff") } },
        DriveCase { "EjectRefusedAndNoPowerOff", true, false, "org.freedesktop.UDisks2.Error.Failed", "", false,
                    { QStringLiteral("drives/Generic_STORAGE_DEVICE_000000000819 Drive.Eject") } },
        DriveCase { "BothRefused", true, true, "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain",
                    "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", false,
                    { QStringLiteral("drives/Generic_STORAGE_DEVICE_000000000819 Drive.Eject"),
                      QStringLiteral("drives/Generic_STORAGE_DEVICE_000000000819 Drive.PowerOff") } },
        // A block device the service knows no drive of is not ejected.
        DriveCase { "NoDrive", false, true, "", "", false, {} }),
    [](const ::testing::TestParamInfo<DriveCase>& info) { return std::string(info.param.name); });
