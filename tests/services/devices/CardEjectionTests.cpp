// Ejecting loop-mounted cards through the real disk session.
#include "DevicesTestSupport.h"
#include "LoopCard.h"

#include "platform/VolumeFacts.h"
#include "services/devices/DeviceMonitor.h"

#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// An idle card goes through the real session. The completion arrives later, on the main thread and
// exactly once, after the card has left the monitor's list.
TEST(CardEjection, IdleCardLeavesTheMountTable)
{
    REQUIRE_LOOP_MOUNTS();
    LogRecorder log;
    LoopCard card;
    ASSERT_TRUE(card.ok()) << card.error().toStdString();
    DeviceMonitor monitor;
    ASSERT_TRUE(startListing(monitor));
    const std::optional<Device> device = listedDevice(monitor, card.mountPath());
    ASSERT_TRUE(device);

    EjectReport outcome;
    monitor.eject(*device, recordInto(outcome));
    // The callback has not run yet when `eject` returns: ejections that reach the session always
    // finish asynchronously.
    EXPECT_FALSE(outcome.called);
    ASSERT_TRUE(waitUntil([&] { return outcome.called; }));
    EXPECT_TRUE(outcome.ejected);
    EXPECT_TRUE(outcome.onMainThread);
    EXPECT_FALSE(card.isMounted());
    // Dropping the card from the list is a separate step from the completion, so it needs its own
    // wait.
    ASSERT_TRUE(waitUntil([&] { return !listedDevice(monitor, card.mountPath()); }));
    // Drains queued events, so a second delivery of the completion would show up in `calls`.
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome.calls, 1);

    QStringList lines;
    // "Volume smontato" comes from the removal report, whose timing varies. It is filtered out so
    // only the request and success lines are compared, in order.
    for (const LogEvent& e : log.about(card.label()))
        if (e.message != u"Volume smontato")
            lines << e.message;
    EXPECT_EQ(lines, (QStringList { QStringLiteral("Espulsione richiesta"), QStringLiteral("Volume espulso") }));
}

// One parameter set: `name` labels the instantiation, `tool` is the fallback program handed to the
// monitor, and the two flags are the expected outcome.
struct BusyCase {
    const char* name;
    const char* tool;
    bool ejected;
    bool stillMounted;
};

class BusyCardEjection : public ::testing::TestWithParam<BusyCase> {};

// A file held open on the card keeps every session unmount busy. After the retries run out, the
// monitor runs the tool once, and the test checks what each kind of tool leads to.
TEST_P(BusyCardEjection, RetriesThenFallsBackToTheTool)
{
    REQUIRE_LOOP_MOUNTS();
    LogRecorder log;
    LoopCard card;
    ASSERT_TRUE(card.ok()) << card.error().toStdString();
    // Held in an optional so the file can be closed partway through, via `reset`.
    std::optional<QFile> held;
    held.emplace(card.mountPath() + QStringLiteral("/DCIM/IMG_0001.JPG"));
    ASSERT_TRUE(held->open(QIODevice::WriteOnly));

    // Session factory, a 20 ms wait between tries, 3 unmount attempts (so two waits, as the
    // fake-session test counts them), and the fallback tool path.
    DeviceMonitor monitor(DeviceMonitor::linuxSession(), std::chrono::milliseconds(20), 3, QString::fromLatin1(GetParam().tool));
    ASSERT_TRUE(startListing(monitor));
    const std::optional<Device> device = listedDevice(monitor, card.mountPath());
    ASSERT_TRUE(device);

    EjectReport outcome;
    monitor.eject(*device, recordInto(outcome));
    ASSERT_TRUE(waitUntil([&] { return outcome.called; }));
    EXPECT_EQ(outcome.ejected, GetParam().ejected);
    // Checked on success too: a lazy unmount that works still reports `stillInUse` as the reason.
    EXPECT_EQ(outcome.reason, EjectionFailureReason::stillInUse);
    EXPECT_EQ(card.isMounted(), GetParam().stillMounted);
    held.reset(); // lets a lazily unmounted card go

    const QStringList messages = log.messages();
    // The fallback notice is logged exactly once per ejection, whatever the tool then does.
    EXPECT_EQ(messages.count(QStringLiteral("Anche lo smontaggio forzato è stato rifiutato, provo diskutil")), 1);
    const QList<LogEvent> lines = log.about(card.label());
    ASSERT_FALSE(lines.isEmpty());
    // Success shows up in the global message list. Failure must be the card's last line, with its
    // `motivo` metadata holding the reason's name.
    if (GetParam().ejected) {
        EXPECT_TRUE(messages.contains(QStringLiteral("Volume espulso")));
    } else {
        EXPECT_EQ(lines.last().message, u"Espulsione non riuscita");
        EXPECT_EQ(lines.last().metadata.at(QStringLiteral("motivo")), u"stillInUse");
    }
}

// `/bin/false` starts but exits nonzero, `/usr/bin/umount` gets `--lazy -- <mount point>` and
// detaches the busy card, and the missing path cannot start at all. The lambda turns `name` into
// the test's suffix.
INSTANTIATE_TEST_SUITE_P(Tools, BusyCardEjection,
                         ::testing::Values(BusyCase { "FailingTool", "/bin/false", false, true },
                                           BusyCase { "LazyUnmount", "/usr/bin/umount", true, false },
                                           BusyCase { "MissingTool", "/nonexistent/tool", false, true }),
                         [](const ::testing::TestParamInfo<BusyCase>& info) { return std::string(info.param.name); });

// These refusals are decided before any session work: the callback has already run when `eject`
// returns, no request line is logged, and the card gets exactly one warning.
TEST(CardEjection, ImmediateRefusalsCompleteBeforeEjectReturns)
{
    LogRecorder log;
    struct Case {
        const char* name;
        bool started;
        DeviceMonitor::SessionFactory factory;
        std::optional<Device> device;
        EjectionFailureReason reason;
    };
    // Reads the device behind the root filesystem. The assertion below guards the premise that it
    // is internal and not removable.
    std::optional<Device> systemDisk = Device::mounted(QStringLiteral("/"));
    ASSERT_TRUE(systemDisk);
    ASSERT_TRUE(systemDisk->isInternal && !systemDisk->isRemovable) << "the root filesystem should read as internal";
    // A fake card made from the root device's fields, with a unique label, a `/media` path and
    // external/removable flags. Only the monitor's state can refuse it.
    Device card = *systemDisk;
    card.volumeName = LoopCard::uniqueLabel();
    card.id = card.mountPoint = QStringLiteral("/media/") + card.volumeName;
    card.isInternal = false;
    card.isRemovable = true;
    const std::vector<Case> cases {
        { "system disk, monitoring", true, DeviceMonitor::linuxSession(), systemDisk, EjectionFailureReason::volumeInternal },
        { "card, never started", false, DeviceMonitor::linuxSession(), card, EjectionFailureReason::monitoringInactive },
        { "card, no session could be made", true, [] { return std::unique_ptr<DiskSession>(); }, card,
          EjectionFailureReason::monitoringInactive },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        DeviceMonitor monitor(c.factory);
        if (c.started)
            monitor.start();
        EjectReport outcome;
        monitor.eject(*c.device, recordInto(outcome));
        EXPECT_TRUE(outcome.called);
        EXPECT_FALSE(outcome.ejected);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_FALSE(log.messages().contains(QStringLiteral("Espulsione richiesta")));
        const QList<LogEvent> lines = log.about(c.device->volumeName);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines.first().level, LogLevel::Warning);
        EXPECT_EQ(lines.first().message, u"Espulsione non riuscita");
    }
    // The refusal left the root filesystem mounted.
    EXPECT_TRUE(VolumeInfo::isMountPoint(QStringLiteral("/")));
}

TEST(CardEjection, CardAlreadyGoneCountsAsEjectedButAnotherCardInItsPlaceIsLeftAlone)
{
    REQUIRE_LOOP_MOUNTS();
    LoopCard first(LoopCard::Options().withLabel(LoopCard::uniqueLabel("CARD_A")));
    ASSERT_TRUE(first.ok()) << first.error().toStdString();
    DeviceMonitor monitor(DeviceMonitor::linuxSession(), std::chrono::milliseconds(20), 2, QStringLiteral("/bin/false"));
    ASSERT_TRUE(startListing(monitor));
    const std::optional<Device> device = listedDevice(monitor, first.mountPath());
    ASSERT_TRUE(device);
    // Unmounted behind the monitor's back; the monitor still lists the old device.
    ASSERT_TRUE(first.unmount());

    // The folder stays, but nothing is mounted there: gone.
    EjectReport gone;
    monitor.eject(*device, recordInto(gone));
    ASSERT_TRUE(waitUntil([&] { return gone.called; }));
    // Nothing mounted at the path counts as ejected, yet the reason is still `volumeNotFound`.
    EXPECT_TRUE(gone.ejected);
    EXPECT_EQ(gone.reason, EjectionFailureReason::volumeNotFound);

    // Another card now sits on the same folder (perhaps on the same loop device): not ours.
    LoopCard second(LoopCard::Options().withLabel(LoopCard::uniqueLabel("CARD_B")).unmounted());
    ASSERT_TRUE(second.ok()) << second.error().toStdString();
    // Mounts the second image on the first card's folder with the system `mount`. The monitor must
    // tell by identity, not by path, that this is a different volume.
    ASSERT_EQ(runCommand(QStringLiteral("mount"), { QStringLiteral("-o"), QStringLiteral("loop"), second.imagePath(), first.mountPath() }), 0);
    EjectReport replaced;
    monitor.eject(*device, recordInto(replaced));
    ASSERT_TRUE(waitUntil([&] { return replaced.called; }));
    EXPECT_FALSE(replaced.ejected);
    EXPECT_EQ(replaced.reason, EjectionFailureReason::volumeNotFound);
    // The folder is mounted again, by the second image, so `first.unmount()` clears that mount as
    // cleanup.
    EXPECT_TRUE(first.isMounted());
    EXPECT_TRUE(first.unmount());
}

// Two ejections in flight on one monitor must not mix up or duplicate their completions.
TEST(CardEjection, TwoCardsAtOnceEachGetOneReport)
{
    REQUIRE_LOOP_MOUNTS();
    LoopCard a(LoopCard::Options().withLabel(LoopCard::uniqueLabel("CARD_A")));
    LoopCard b(LoopCard::Options().withLabel(LoopCard::uniqueLabel("CARD_B")));
    ASSERT_TRUE(a.ok() && b.ok());
    DeviceMonitor monitor;
    ASSERT_TRUE(startListing(monitor));
    const std::optional<Device> deviceA = listedDevice(monitor, a.mountPath());
    const std::optional<Device> deviceB = listedDevice(monitor, b.mountPath());
    ASSERT_TRUE(deviceA && deviceB);
    EjectReport outcomeA, outcomeB;
    monitor.eject(*deviceA, recordInto(outcomeA));
    monitor.eject(*deviceB, recordInto(outcomeB));
    ASSERT_TRUE(waitUntil([&] { return outcomeA.called && outcomeB.called; }));
    // Drains queued events so any extra completion for either card is counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(outcomeA.calls, 1);
    EXPECT_EQ(outcomeB.calls, 1);
    EXPECT_TRUE(outcomeA.ejected && outcomeB.ejected);
    EXPECT_FALSE(a.isMounted() || b.isMounted());
}

} // namespace
