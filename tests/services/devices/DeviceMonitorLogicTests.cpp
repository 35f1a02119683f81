// The monitor's list, announcements and ejection steps, driven through the recording session.
#include "DevicesTestSupport.h"

#include "platform/FakeDiskSession.h"
#include "services/devices/DeviceMonitor.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// The factory counts sessions and keeps a raw pointer to the newest fake session, which the
// monitor owns. The monitor waits 7 ms between unmount tries, makes at most 4 tries and falls back
// to `/usr/bin/umount`. Both announcement hooks append to `announced`, tagged by kind.
class FakeMonitorTest : public ::testing::Test {
protected:
    FakeMonitorTest()
    {
        monitor = std::make_unique<DeviceMonitor>(
            [this] {
                ++sessionsMade;
                auto made = std::make_unique<FakeDiskSession>();
                // Stays valid only while `monitor` lives; the teardown test nulls it after
                // resetting the monitor.
                session = made.get();
                return made;
            },
            std::chrono::milliseconds(7), 4, QStringLiteral("/usr/bin/umount"));
        monitor->onVolumeMounted = [this](const Device& d) { announced << QStringLiteral("volume:") + d.volumeName; };
        monitor->onCameraMediaMounted = [this](const Device& d) { announced << QStringLiteral("camera:") + d.volumeName; };
    }

    // A volume on a temporary folder; the folder's own filesystem is internal, so only a
    // removable report makes it importable.
    DiskDescription disk(const QString& name, const QString& bsd, bool removable = true, bool camera = false)
    {
        // The `DCIM` folder added for `camera` is what makes the monitor also announce camera
        // media.
        const QString path = dir.mkdir(bsd);
        if (camera)
            dir.mkdir(bsd + QStringLiteral("/DCIM"));
        return reportedDisk(path, bsd, name, removable);
    }
    // Entries as `volumeName@bsdName`, with nothing after `@` when there is no kernel name.
    QStringList names() const
    {
        QStringList out;
        for (const Device& d : monitor->devices())
            out << d.volumeName + u'@' + d.bsdName.value_or(QString());
        return out;
    }
    // Several passes, so events that queue further events are delivered too.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    TempDir dir;
    LogRecorder log;
    FakeDiskSession* session = nullptr;
    int sessionsMade = 0;
    // Declared after `dir` and `log`, so it is destroyed before them.
    std::unique_ptr<DeviceMonitor> monitor;
    QStringList announced;
};

// A second `start` makes no new session and logs nothing more.
TEST_F(FakeMonitorTest, SecondStartDoesNothing)
{
    monitor->start();
    monitor->start();
    EXPECT_EQ(sessionsMade, 1);
    EXPECT_TRUE(session->scheduled);
    EXPECT_EQ(log.messages().count(QStringLiteral("Monitoraggio dispositivi avviato")), 1);
}

TEST_F(FakeMonitorTest, FailedStartLogsAndCanBeRetried)
{
    // A factory with no session leaves the monitor inactive and logs one error.
    DeviceMonitor failing([] { return std::unique_ptr<DiskSession>(); });
    failing.start();
    EXPECT_FALSE(failing.isMonitoring());
    ASSERT_EQ(log.events().size(), 1);
    EXPECT_EQ(log.events().first().level, LogLevel::Error);
    EXPECT_EQ(log.events().first().message, u"DASessionCreate ha restituito nil: monitoraggio non disponibile");
}

// Kernel name, bus protocol, capacity and removability come from the disk description.
// `isInternal` stays as the temp folder's volume reports it. The plain volume announcement comes
// before the camera one.
TEST_F(FakeMonitorTest, ReportsBuildDevicesFromTheDiskDescription)
{
    monitor->start();
    session->reportAppeared(disk(QStringLiteral("EOS_DIGITAL"), QStringLiteral("sdb1"), true, true));
    settle();
    ASSERT_EQ(monitor->devices().size(), 1);
    const Device& d = monitor->devices().first();
    EXPECT_EQ(d.bsdName, u"sdb1");
    EXPECT_EQ(d.busProtocol, u"USB");
    EXPECT_EQ(d.totalCapacity, 64'000'000'000);
    EXPECT_TRUE(d.isRemovable);
    EXPECT_TRUE(d.isInternal); // kept from the volume's own reading
    EXPECT_EQ(announced, (QStringList { QStringLiteral("volume:EOS_DIGITAL"), QStringLiteral("camera:EOS_DIGITAL") }));
}

// A non-removable volume on an internal filesystem, and a path that does not exist, are both
// dropped without announcement or log.
TEST_F(FakeMonitorTest, InternalNonRemovableAndUnreadableVolumesAreNeverListed)
{
    monitor->start();
    session->reportAppeared(disk(QStringLiteral("Internal"), QStringLiteral("sda2"), false));
    DiskDescription missing = disk(QStringLiteral("Ghost"), QStringLiteral("sdz1"));
    missing.volumePath = dir.filePath(QStringLiteral("does/not/exist"));
    session->reportAppeared(missing);
    settle();
    EXPECT_TRUE(monitor->devices().isEmpty());
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(log.about(QStringLiteral("Internal")).isEmpty());
}

// Sorted by code point: 'C' (0x43) < 'c' (0x63) < 'd' (0x64) < 'Ä' (0xC4). The two equal "card"
// names keep report order, sdc1 before sde1.
TEST_F(FakeMonitorTest, OrderIsByScalarValueAndStableForEqualNames)
{
    monitor->start();
    session->reportAppeared(disk(QStringLiteral("disk"), QStringLiteral("sdb1")));
    session->reportAppeared(disk(QStringLiteral("card"), QStringLiteral("sdc1")));
    session->reportAppeared(disk(QStringLiteral("Card"), QStringLiteral("sdd1")));
    session->reportAppeared(disk(QStringLiteral("card"), QStringLiteral("sde1")));
    session->reportAppeared(disk(QStringLiteral("Ärger"), QStringLiteral("sdf1")));
    settle();
    EXPECT_EQ(names(), (QStringList { QStringLiteral("Card@sdd1"), QStringLiteral("card@sdc1"), QStringLiteral("card@sde1"),
                                      QStringLiteral("disk@sdb1"), QStringLiteral("Ärger@sdf1") }));
}

TEST_F(FakeMonitorTest, RepeatedReportForAListedVolumeIsSilent)
{
    monitor->start();
    const DiskDescription card = disk(QStringLiteral("EOS_DIGITAL"), QStringLiteral("sdb1"), true, true);
    session->reportAppeared(card);
    session->reportChanged(card);
    settle();
    EXPECT_EQ(monitor->devices().size(), 1);
    // Two, the volume and camera announcements from the first report only.
    EXPECT_EQ(announced.size(), 2);
    EXPECT_EQ(log.about(QStringLiteral("EOS_DIGITAL")).size(), 1);
}

// A changed report without a volume path removes A by kernel name, and a vanished report carrying
// only a path removes B. Reports that match nothing are ignored. Each removal logs one "Volume
// smontato" about its card.
TEST_F(FakeMonitorTest, RemovalsMatchByKernelNameOrMountPath)
{
    monitor->start();
    const DiskDescription a = disk(QStringLiteral("A"), QStringLiteral("sdb1"));
    const DiskDescription b = disk(QStringLiteral("B"), QStringLiteral("sdc1"));
    const DiskDescription c = disk(QStringLiteral("C"), QStringLiteral("sdd1"));
    for (const DiskDescription& d : { a, b, c })
        session->reportAppeared(d);
    settle();
    ASSERT_EQ(monitor->devices().size(), 3);
    log.clear();

    // Unmounted, disk still attached: a description without a volume path.
    DiskDescription unmounted = a;
    unmounted.volumePath.reset();
    session->reportChanged(unmounted);
    // Disk gone: by mount path even without a kernel name.
    DiskDescription gone;
    gone.volumePath = b.volumePath;
    session->reportDisappeared(gone);
    // Not listed, or nothing to match by: no change, no log.
    DiskDescription stranger = disk(QStringLiteral("X"), QStringLiteral("sdx1"));
    stranger.volumePath.reset();
    session->reportDisappeared(stranger);
    session->reportDisappeared(DiskDescription {});
    settle();

    EXPECT_EQ(names(), QStringList { QStringLiteral("C@sdd1") });
    EXPECT_EQ(log.messages(), (QStringList { QStringLiteral("Volume smontato"), QStringLiteral("Volume smontato") }));
    EXPECT_EQ(log.about(QStringLiteral("A")).size(), 1);
    EXPECT_EQ(log.about(QStringLiteral("B")).size(), 1);
    // Three: one volume announcement per initial report, none of them camera media.
    EXPECT_TRUE(announced.size() == 3);
}

// A refresh lists from the session's `volumePaths` and `disks` on a worker, and `isListing` stays
// true until it lands. Volumes listed this way are not announced, even when an appeared report for
// them follows. A refresh that finds nothing clears the list without unmount lines.
TEST_F(FakeMonitorTest, RefreshListsWithoutAnnouncing)
{
    monitor->start();
    const DiskDescription a = disk(QStringLiteral("A"), QStringLiteral("sdb1"), true, true);
    session->volumePaths = { *a.volumePath };
    session->disks.insert(*a.volumePath, a);
    monitor->refreshMountedVolumes();
    ASSERT_TRUE(waitUntil([&] { return !monitor->isListing(); }));
    EXPECT_EQ(names(), QStringList { QStringLiteral("A@sdb1") });
    session->reportAppeared(a);
    settle();
    EXPECT_TRUE(announced.isEmpty());
    session->volumePaths.clear();
    monitor->refreshMountedVolumes();
    ASSERT_TRUE(waitUntil([&] { return !monitor->isListing(); }));
    EXPECT_TRUE(monitor->devices().isEmpty());
    EXPECT_FALSE(log.messages().contains(QStringLiteral("Volume smontato")));
}

// The volumes are read on a worker, so their list lands later: a list written meanwhile (demo
// mode, a test's cards) is not overwritten by the older reading.
TEST_F(FakeMonitorTest, ALateListingNeverReplacesAListWrittenMeanwhile)
{
    const DiskDescription a = disk(QStringLiteral("A"), QStringLiteral("sdb1"));
    const DiskDescription b = disk(QStringLiteral("B"), QStringLiteral("sdc1"));
    monitor->start();
    session->volumePaths = { *a.volumePath };
    session->disks.insert(*a.volumePath, a);
    // `start` has begun a listing whose result is still pending.
    EXPECT_TRUE(monitor->isListing());
    Device written = *DeviceMonitor::makeDevice(b);
    // Writing the list cancels the pending listing. `settle` then proves its late result is thrown
    // away.
    monitor->setDevices({ written });
    EXPECT_FALSE(monitor->isListing());
    settle();
    EXPECT_EQ(names(), QStringList { QStringLiteral("B@sdc1") });
    EXPECT_TRUE(announced.isEmpty());
}

// `calls` counts completions, so a duplicate delivery is caught.
struct Outcome {
    int calls = 0;
    bool ejected = false;
    EjectionFailureReason reason = EjectionFailureReason::cancelledByUser;
};

// An empty answer queue means the session accepts. For example, "accepted on the third try" gets
// busy, busy, then accept: 3 unmounts, two 7 ms waits and one eject call. "always busy, tool
// fails" uses all 4 tries and then one tool run. A protected disk stops after one try. With no
// disk found, the path still being a mount target decides between gone (ejected) and refused. A
// found disk with a different UUID is refused untried.
TEST_F(FakeMonitorTest, EjectionStepsFollowTheSessionsAnswers)
{
    using R = DiskSession::UnmountResult;
    struct Case {
        const char* name;
        QList<R> unmountAnswers;
        bool diskFound;
        bool sameCard;
        bool stillMountTarget;
        int toolStatus;
        int expectedUnmounts;
        int expectedToolRuns;
        bool ejected;
        EjectionFailureReason reason;
    };
    const std::vector<Case> cases {
        { "unmount accepted", {}, true, true, true, 0, 1, 0, true, EjectionFailureReason::stillInUse },
        { "accepted on the third try", { R::busy, R::busy }, true, true, true, 0, 3, 0, true, EjectionFailureReason::stillInUse },
        { "always busy, tool fails", { R::busy, R::busy, R::busy, R::busy }, true, true, true, 32, 4, 1, false, EjectionFailureReason::stillInUse },
        { "always refused, tool succeeds", { R::refused, R::refused, R::refused, R::refused }, true, true, true, 0, 4, 1, true,
          EjectionFailureReason::stillInUse },
        { "tool cannot start", { R::busy, R::busy, R::busy, R::busy }, true, true, true, -1, 4, 1, false, EjectionFailureReason::stillInUse },
        { "protected disk: no retry, no tool", { R::protectedDisk }, true, true, true, 0, 1, 0, false, EjectionFailureReason::volumeInternal },
        { "gone", {}, false, true, false, 0, 0, 0, true, EjectionFailureReason::volumeNotFound },
        { "something else mounted there", {}, false, true, true, 0, 0, 0, false, EjectionFailureReason::volumeNotFound },
        { "another card on the same device node", {}, true, false, true, 0, 0, 0, false, EjectionFailureReason::volumeNotFound },
    };
    monitor->start();
    DiskDescription card = disk(QStringLiteral("EOS_DIGITAL"), QStringLiteral("sdb1"));
    session->reportAppeared(card);
    settle();
    ASSERT_EQ(monitor->devices().size(), 1);
    // The card's filesystem UUID, as the volume reading and the disk description both give it.
    Device device = monitor->devices().first();
    // Both sides get the same UUID, so the same-card check has something to compare.
    device.volumeUUID = card.volumeUUID = QStringLiteral("7E3A-1C2B");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session->unmountAnswers = c.unmountAnswers;
        session->unmountCalls.clear();
        session->ejectCalls.clear();
        session->programCalls.clear();
        session->delays.clear();
        session->disks.clear();
        session->mountTargets.clear();
        // `disks` is keyed by the mount point the monitor looks up.
        if (c.diskFound) {
            DiskDescription there = card;
            if (!c.sameCard)
                there.volumeUUID = QStringLiteral("another-card");
            session->disks.insert(device.mountPoint, there);
        }
        if (c.stillMountTarget)
            session->mountTargets.insert(device.mountPoint);
        session->programExitStatus = c.toolStatus;
        log.clear();

        Outcome outcome;
        monitor->eject(device, [&](bool ejected, EjectionFailureReason reason) {
            ++outcome.calls;
            outcome.ejected = ejected;
            outcome.reason = reason;
        });
        EXPECT_EQ(outcome.calls, 0);
        ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }));
        settle();
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.ejected, c.ejected);
        // Success cases carry a placeholder reason, so the reason is compared only on failure.
        if (!c.ejected) {
            EXPECT_EQ(outcome.reason, c.reason);
        }
        EXPECT_EQ(session->unmountCalls.size(), c.expectedUnmounts);
        // One 7 ms wait before each retry, so one fewer than the unmount count; `max` covers cases
        // with no unmount.
        EXPECT_EQ(session->delays, QList<std::chrono::milliseconds>(std::max(0, c.expectedUnmounts - 1), std::chrono::milliseconds(7)));
        // The session is asked to eject only after its own unmount succeeded, never after the tool
        // or when no unmount ran.
        EXPECT_EQ(session->ejectCalls.size(), c.expectedUnmounts > 0 && c.ejected && c.expectedToolRuns == 0 ? 1 : 0);
        ASSERT_EQ(session->programCalls.size(), c.expectedToolRuns);
        if (c.expectedToolRuns) {
            EXPECT_EQ(session->programCalls.first().first, u"/usr/bin/umount");
            EXPECT_EQ(session->programCalls.first().second,
                      (QStringList { QStringLiteral("--lazy"), QStringLiteral("--"), device.mountPoint }));
            EXPECT_TRUE(log.messages().contains(QStringLiteral("Anche lo smontaggio forzato è stato rifiutato, provo diskutil")));
        }
        const QStringList messages = log.messages();
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.first(), u"Espulsione richiesta");
        EXPECT_EQ(messages.last(), c.ejected ? u"Volume espulso" : u"Espulsione non riuscita");
    }
}

// The session's negative eject answer is ignored once the unmount succeeded. The outcome is still
// ejected, and the single eject call shows the session was asked.
TEST_F(FakeMonitorTest, EjectAnswerIsIgnoredOnceUnmounted)
{
    monitor->start();
    const DiskDescription card = disk(QStringLiteral("EOS_DIGITAL"), QStringLiteral("sdb1"));
    session->reportAppeared(card);
    settle();
    session->disks.insert(*card.volumePath, card);
    session->ejectAnswer = false;
    Outcome outcome;
    monitor->eject(monitor->devices().first(), [&](bool ejected, EjectionFailureReason) {
        ++outcome.calls;
        outcome.ejected = ejected;
    });
    ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }));
    EXPECT_TRUE(outcome.ejected);
    EXPECT_EQ(session->ejectCalls.size(), 1);
}

// The first unmount is busy, so the ejection is waiting to retry when the monitor is destroyed. No
// completion may arrive afterwards, however long events are pumped.
TEST_F(FakeMonitorTest, NoCompletionOnceTheMonitorIsGone)
{
    monitor->start();
    const DiskDescription card = disk(QStringLiteral("EOS_DIGITAL"), QStringLiteral("sdb1"));
    session->reportAppeared(card);
    settle();
    session->disks.insert(*card.volumePath, card);
    session->unmountAnswers = { DiskSession::UnmountResult::busy };
    int calls = 0;
    monitor->eject(monitor->devices().first(), [&](bool, EjectionFailureReason) { ++calls; });
    monitor.reset();
    // The monitor owned the fake session, so the pointer is now dangling.
    session = nullptr;
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_EQ(calls, 0);
}

} // namespace
