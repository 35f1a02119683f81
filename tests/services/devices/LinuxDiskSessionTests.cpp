// The Linux disk session's descriptions and its guard around the system disk. Nothing here
// unmounts anything but the test's own cards.
#include "DevicesTestSupport.h"
#include "LoopCard.h"

#include "platform/LinuxDiskSession.h"
#include "platform/VolumeFacts.h"

#include <QDir>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// The whole disk holding the root filesystem is refused: the plan is marked protected and lists no
// mounts. An empty disk name is refused the same way.
TEST(LinuxDiskSession, SystemDiskIsProtected)
{
    const std::optional<VolumeFacts> root = VolumeInfo::read(QStringLiteral("/"));
    ASSERT_TRUE(root);
    // Some environments (containers, for example) have no block device behind the root filesystem,
    // so there is nothing to protect.
    if (root->wholeDiskName.isEmpty())
        GTEST_SKIP() << "the root filesystem has no block device here";
    const LinuxDiskSession::UnmountPlan plan = LinuxDiskSession::planUnmount(root->wholeDiskName);
    EXPECT_TRUE(plan.isProtected);
    EXPECT_TRUE(plan.mounts.isEmpty());
    EXPECT_TRUE(LinuxDiskSession::planUnmount(QString()).isProtected);
}

TEST(LinuxDiskSession, DescribesACardAndFindsItOnlyAtItsExactMountPath)
{
    REQUIRE_LOOP_MOUNTS();
    // A fixed UUID lets the description's volumeUUID be compared exactly.
    LoopCard card(LoopCard::Options().withUuid(QStringLiteral("5d2c0a39-8f0e-4b0c-9a61-2f4de7c1b0aa")));
    ASSERT_TRUE(card.ok()) << card.error().toStdString();
    auto session = LinuxDiskSession::create();
    ASSERT_TRUE(session);
    const QString kernelName = card.devicePath().section(u'/', -1);

    // A trailing slash on the path still finds the card, and the description gives the path back
    // without it.
    const std::optional<DiskDescription> disk = session->diskForVolumePath(card.mountPath() + u'/', kernelName);
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->volumePath, card.mountPath());
    EXPECT_EQ(disk->bsdName, kernelName);
    // A loop device has no partitions, so the whole disk's name equals the kernel name.
    EXPECT_EQ(disk->wholeDiskName, kernelName);
    EXPECT_EQ(disk->volumeName, card.label());
    EXPECT_EQ(disk->volumeUUID, u"5d2c0a39-8f0e-4b0c-9a61-2f4de7c1b0aa");
    EXPECT_EQ(disk->deviceProtocol, u"Disk Image");
    EXPECT_EQ(disk->mediaSize, 16 * 1024 * 1024);
    EXPECT_TRUE(session->mountedVolumePaths().contains(card.mountPath()));

    // A folder on the card, another kernel name, or the card after its unmount: no disk.
    EXPECT_FALSE(session->diskForVolumePath(card.mountPath() + QStringLiteral("/DCIM"), std::nullopt));
    // A kernel name that does not match rejects the card even at its exact mount path.
    EXPECT_FALSE(session->diskForVolumePath(card.mountPath(), QStringLiteral("sdz9")));
    // The card's disk is not protected, and its plan unmounts exactly one mount: the card's
    // folder.
    const LinuxDiskSession::UnmountPlan plan = LinuxDiskSession::planUnmount(disk->wholeDiskName);
    EXPECT_FALSE(plan.isProtected);
    ASSERT_EQ(plan.mounts.size(), 1);
    EXPECT_EQ(plan.mounts.first().target, card.mountPath());
    ASSERT_TRUE(card.unmount());
    EXPECT_FALSE(session->diskForVolumePath(card.mountPath(), std::nullopt));
    // Once unmounted, the folder is neither described nor a mount target.
    EXPECT_FALSE(session->isMountTarget(card.mountPath()));
}

TEST(LinuxDiskSession, ReportsMountsAndUnmountsOnItsWorkerThread)
{
    REQUIRE_LOOP_MOUNTS();
    LoopCard card(LoopCard::Options().unmounted());
    ASSERT_TRUE(card.ok()) << card.error().toStdString();
    auto session = LinuxDiskSession::create();
    ASSERT_TRUE(session);

    std::mutex mutex;
    QString kernelName;
    QStringList events;
    bool offMainThread = true;
    // Builds one callback per kind of report. Each callback notes whether it ran off the main
    // thread and keeps only reports about this card, with all access held under the mutex because
    // reports arrive on the session's worker thread.
    const auto record = [&](const char* kind) {
        return [&, kind](const DiskDescription& d) {
            std::lock_guard lock(mutex);
            offMainThread = offMainThread && QThread::currentThread() != qApp->thread();
            // Only this card: others may come and go on the machine meanwhile.
            if (d.volumePath != card.mountPath() && d.bsdName != kernelName)
                return;
            // Each entry is recorded as "kind path kernelName", with "-" for a missing value, e.g.
            // "changed - loop3".
            events << QString::fromLatin1(kind) + u' ' + d.volumePath.value_or(QStringLiteral("-")) + u' '
                    + d.bsdName.value_or(QStringLiteral("-"));
        };
    };
    session->setCallbacks(record("appeared"), record("disappeared"), record("changed"));
    // Reports start flowing only once the session is scheduled.
    session->schedule();
    {
        // The lock is held through the mount so that no callback reads kernelName while it is
        // being written. A report that arrives in the meantime waits, then finds the name set.
        std::lock_guard lock(mutex);
        ASSERT_TRUE(card.mount());
        kernelName = card.devicePath().section(u'/', -1);
    }
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return events.size();
    };
    ASSERT_TRUE(waitUntil([&] { return count() >= 1; }));
    ASSERT_TRUE(card.unmount());
    ASSERT_TRUE(waitUntil([&] { return count() >= 2; }));
    // The lock is kept to the end of the test so the recorded events are read under it.
    std::lock_guard lock(mutex);
    EXPECT_TRUE(offMainThread);
    EXPECT_EQ(events.first(), QStringLiteral("appeared ") + card.mountPath() + u' ' + kernelName);
    // The loop device may or may not outlive the unmount: either report removes the card.
    EXPECT_TRUE(events.at(1) == QStringLiteral("changed - ") + kernelName
                || events.at(1) == QStringLiteral("disappeared ") + card.mountPath() + u' ' + kernelName)
        << events.at(1).toStdString();
}

} // namespace
