// Which thread of the monitor looks at a volume's disk: never the window's.
#include "DevicesTestSupport.h"

#include "platform/FakeDiskSession.h"
#include "services/devices/DeviceMonitor.h"
#include "support/CallerRecordingFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

// Two cards on a slow disk (a FUSE folder that notes the thread of each call): one mounted before
// the monitor starts, listed then and again on a refresh, and one that arrives later and is
// announced as a camera's card. The main thread asks the disk nothing; the session's thread does.
TEST(DeviceMonitorThreads, ListingAndAnnouncingMakeNoDiskCallFromTheMainThread)
{
    TempDir dir;
    const QString backing = dir.mkdir(QStringLiteral("backing"));
    dir.mkdir(QStringLiteral("backing/before/DCIM/100CANON"));
    dir.mkdir(QStringLiteral("backing/later/PRIVATE/M4ROOT"));
    const QString mount = dir.mkdir(QStringLiteral("fuse"));
    CallerRecordingFolder folder(backing, mount, dir.filePath(QStringLiteral("calls.log")));
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();
    const QString before = mount + QStringLiteral("/before");
    const QString later = mount + QStringLiteral("/later");

    FakeDiskSession* session = nullptr;
    DeviceMonitor monitor([&] {
        auto made = std::make_unique<FakeDiskSession>(true);
        made->volumePaths = { before };
        made->disks.insert(before, reportedDisk(before, QStringLiteral("sdx1"), QStringLiteral("BEFORE")));
        session = made.get();
        return made;
    });
    QStringList announced;
    monitor.onVolumeMounted = [&](const Device& d) { announced << QStringLiteral("volume:") + d.volumeName; };
    monitor.onCameraMediaMounted = [&](const Device& d) { announced << QStringLiteral("camera:") + d.volumeName; };

    folder.clear();
    monitor.start();
    ASSERT_TRUE(waitUntil([&] { return !monitor.isListing(); }));
    ASSERT_TRUE(listedDevice(monitor, before)) << "the card mounted before the start is not listed";

    session->reportAppeared(reportedDisk(later, QStringLiteral("sdy1"), QStringLiteral("LATER")));
    ASSERT_TRUE(waitUntil([&] { return announced.size() == 2; })) << announced.join(u' ').toStdString();
    EXPECT_EQ(announced, (QStringList { QStringLiteral("volume:LATER"), QStringLiteral("camera:LATER") }));

    monitor.refreshMountedVolumes();
    ASSERT_TRUE(waitUntil([&] { return !monitor.isListing(); }));
    EXPECT_TRUE(listedDevice(monitor, before));
    EXPECT_EQ(monitor.devices().size(), 1) << "a refresh lists what the session lists";

    EXPECT_GT(folder.callCount(), 0);
    for (const CallerRecordingFolder::Call& call : folder.callsFrom(CallerRecordingFolder::mainThread()))
        ADD_FAILURE() << "main thread: " << call.operation.toStdString() << ' ' << call.path.toStdString();
}
