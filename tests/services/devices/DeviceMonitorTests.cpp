// The monitor against the real mount table, with loop-mounted ext4 images as cards.
#include "DevicesTestSupport.h"
#include "LoopCard.h"

#include "services/devices/DeviceMonitor.h"

#include <QThread>
#include <gtest/gtest.h>

namespace {

// One callback the monitor fired: which hook ran ("volume" or "camera") and the id of the device
// it was given.
struct Announcement {
    QString callback;
    QString id;
};

// Each test gets a fresh LogRecorder, which collects the monitor's log events from construction
// until teardown, and an empty list of announcements.
class RealMonitorTest : public ::testing::Test {
protected:
    // Both hooks append to announcements in the order they fire, and each one checks that it runs
    // on the application's main thread. Call this before start or refresh so that no announcement
    // is missed.
    void watch(DeviceMonitor& monitor)
    {
        monitor.onVolumeMounted = [this](const Device& d) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            announcements.append({ QStringLiteral("volume"), d.id });
        };
        monitor.onCameraMediaMounted = [this](const Device& d) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            announcements.append({ QStringLiteral("camera"), d.id });
        };
    }
    // Searches the monitor's current list by id, which the tests take to be the mount path.
    // Returns null when no device has that id.
    static const Device* listed(const DeviceMonitor& monitor, const QString& id)
    {
        for (const Device& d : monitor.devices())
            if (d.id == id)
                return &d;
        return nullptr;
    }
    // The names of the callbacks fired for one id, in order; empty when that device was never
    // announced.
    QStringList announcedFor(const QString& id) const
    {
        QStringList out;
        for (const Announcement& a : announcements)
            if (a.id == id)
                out << a.callback;
        return out;
    }

    LogRecorder log;
    QList<Announcement> announcements;
};

TEST_F(RealMonitorTest, CardMountedBeforeStartIsListedWithItsDiskFactsButNotAnnounced)
{
    REQUIRE_LOOP_MOUNTS();
    // A fixed UUID lets the listed device's volumeUUID be compared exactly.
    LoopCard card(LoopCard::Options().withUuid(QStringLiteral("0b9c7e52-6a55-4c2e-8f0e-6f1f3a3b2c11")));
    ASSERT_TRUE(card.ok()) << card.error().toStdString();
    // The kernel name is the last path component, so "/dev/loop3" gives "loop3", the value bsdName
    // should carry.
    const QString kernelName = card.devicePath().section(u'/', -1);

    DeviceMonitor monitor;
    watch(monitor);
    // startListing returns only once the first listing is done, so a card mounted earlier must
    // already be in the list.
    ASSERT_TRUE(startListing(monitor));
    ASSERT_TRUE(monitor.isMonitoring());

    const Device* device = listed(monitor, card.mountPath());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->volumeName, card.label());
    EXPECT_EQ(device->bsdName, kernelName);
    EXPECT_EQ(device->volumeUUID, u"0b9c7e52-6a55-4c2e-8f0e-6f1f3a3b2c11");
    EXPECT_EQ(device->busProtocol, u"Disk Image");
    // 16 * 1024 * 1024 bytes is the size LoopCard gives every image.
    EXPECT_EQ(device->totalCapacity, 16 * 1024 * 1024);
    EXPECT_FALSE(device->isInternal);
    EXPECT_TRUE(device->isEjectable);

    // Reports that reach the monitor later find it listed: never announced.
    QCoreApplication::processEvents();
    EXPECT_TRUE(announcedFor(card.mountPath()).isEmpty());
    // The start message is logged exactly once. Listing a card already present logs nothing about
    // it.
    EXPECT_EQ(log.messages().count(QStringLiteral("Monitoraggio dispositivi avviato")), 1);
    EXPECT_TRUE(log.about(card.label()).isEmpty());

    // The system disk is internal and never listed.
    EXPECT_EQ(listed(monitor, QStringLiteral("/")), nullptr);
}

TEST_F(RealMonitorTest, CardsMountedWhileMonitoringAreAnnouncedThenRemovedOnUnmount)
{
    REQUIRE_LOOP_MOUNTS();
    // Both cards are created unmounted, so they arrive while the monitor runs. The camera card
    // keeps the default DCIM folder and its mount folder has a space in its name; the plain card
    // has only "notes".
    LoopCard camera(LoopCard::Options().withLabel(LoopCard::uniqueLabel("EOS")).inFolder(QStringLiteral("camera card")).unmounted());
    LoopCard plain(LoopCard::Options().withLabel(LoopCard::uniqueLabel("BACKUP")).withFolders(QStringList { QStringLiteral("notes") }).unmounted());
    ASSERT_TRUE(camera.ok()) << camera.error().toStdString();
    ASSERT_TRUE(plain.ok()) << plain.error().toStdString();

    DeviceMonitor monitor;
    watch(monitor);
    ASSERT_TRUE(startListing(monitor));
    // An unmounted card is not listed at start.
    ASSERT_EQ(listed(monitor, camera.mountPath()), nullptr);

    // Someone else's card, as a photographer's reader holds one, comes and goes meanwhile.
    std::optional<LoopCard> outsider(std::in_place, LoopCard::Options().withLabel(QStringLiteral("EOS_DIGITAL")).inFolder(QStringLiteral("outsider")));
    ASSERT_TRUE(outsider->ok()) << outsider->error().toStdString();

    // A path with a space comes back unescaped from the mount table.
    ASSERT_TRUE(camera.mount());
    ASSERT_TRUE(waitUntil([&] { return listed(monitor, camera.mountPath()) != nullptr; }));
    // Listing and announcing are waited for separately, since the callbacks can land after the
    // list is updated.
    ASSERT_TRUE(waitUntil([&] { return announcedFor(camera.mountPath()).size() == 2; }));
    EXPECT_EQ(announcedFor(camera.mountPath()), (QStringList { QStringLiteral("volume"), QStringLiteral("camera") }));
    // So far there is only the mount line about this card; its announcements add no log lines.
    ASSERT_EQ(log.about(camera.label()).size(), 1);
    EXPECT_EQ(log.about(camera.label()).first().message, u"Volume montato");

    ASSERT_TRUE(plain.mount());
    ASSERT_TRUE(waitUntil([&] { return listed(monitor, plain.mountPath()) != nullptr; }));
    // Without a DCIM folder the plain card is announced only as a volume, not as camera media.
    EXPECT_EQ(announcedFor(plain.mountPath()), QStringList { QStringLiteral("volume") });

    // Sorted by volume name.
    QStringList names;
    // Only the two test cards are collected, because other devices of the machine may be listed
    // too.
    for (const Device& d : monitor.devices())
        if (d.id == camera.mountPath() || d.id == plain.mountPath())
            names << d.volumeName;
    // Labels begin "BACKUP_" and "EOS_", so sorting by name puts the plain card first.
    EXPECT_EQ(names, (QStringList { plain.label(), camera.label() }));

    // Destroying the outsider unmounts it before the camera card goes. The checks that follow look
    // only at this test's cards, so its own reports do not affect them.
    outsider.reset();
    ASSERT_TRUE(camera.unmount());
    ASSERT_TRUE(waitUntil([&] { return listed(monitor, camera.mountPath()) == nullptr; }));
    const QList<LogEvent> cameraLines = log.about(camera.label());
    ASSERT_EQ(cameraLines.size(), 2);
    EXPECT_EQ(cameraLines.last().message, u"Volume smontato");
    // Unmounting one card removes only that card from the list.
    EXPECT_NE(listed(monitor, plain.mountPath()), nullptr);
}

TEST_F(RealMonitorTest, TmpfsMountsAreNeverReported)
{
    REQUIRE_LOOP_MOUNTS();
    TempDir dir;
    const QString tmpfsPath = dir.mkdir(QStringLiteral("scratch"));
    LoopCard card(LoopCard::Options().unmounted());
    ASSERT_TRUE(card.ok()) << card.error().toStdString();

    DeviceMonitor monitor;
    watch(monitor);
    ASSERT_TRUE(startListing(monitor));
    // A 1 MiB tmpfs is mounted after the monitor starts, so it arrives as a live report rather
    // than in the first listing.
    ASSERT_EQ(runCommand(QStringLiteral("mount"), { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("size=1m"), QStringLiteral("tmpfs"), tmpfsPath }), 0);
    // Unmounts the tmpfs when the test leaves scope, including when an ASSERT returns early.
    struct Unmount {
        QString path;
        ~Unmount() { runCommand(QStringLiteral("umount"), { QStringLiteral("--"), path }); }
    } unmountTmpfs { tmpfsPath };
    // The card comes after the tmpfs: once it is announced, the tmpfs report would have been too.
    ASSERT_TRUE(card.mount());
    ASSERT_TRUE(waitUntil([&] { return !announcedFor(card.mountPath()).isEmpty(); }));
    EXPECT_TRUE(announcedFor(tmpfsPath).isEmpty());
    EXPECT_EQ(listed(monitor, tmpfsPath), nullptr);
    // A full refresh re-reads the mount table and still leaves the tmpfs out while keeping the
    // card.
    monitor.refreshMountedVolumes();
    EXPECT_EQ(listed(monitor, tmpfsPath), nullptr);
    EXPECT_NE(listed(monitor, card.mountPath()), nullptr);
}

TEST_F(RealMonitorTest, RefreshDropsAVolumeThatVanishedAndAnnouncesNothing)
{
    REQUIRE_LOOP_MOUNTS();
    LoopCard card;
    ASSERT_TRUE(card.ok()) << card.error().toStdString();
    DeviceMonitor monitor;
    watch(monitor);
    monitor.refreshMountedVolumes(); // without a session: read from the volume alone
    // Refreshing runs off the main thread; the test waits for the listing to finish before reading
    // the list.
    ASSERT_TRUE(waitUntil([&] { return !monitor.isListing(); }));
    const Device* device = listed(monitor, card.mountPath());
    ASSERT_NE(device, nullptr);
    // Without a disk session there is no kernel name, so bsdName stays empty.
    EXPECT_FALSE(device->bsdName.has_value());
    ASSERT_TRUE(card.unmount());
    // After the unmount, a second refresh drops the card.
    monitor.refreshMountedVolumes();
    ASSERT_TRUE(waitUntil([&] { return !monitor.isListing(); }));
    EXPECT_EQ(listed(monitor, card.mountPath()), nullptr);
    // Neither the refresh that added the card nor the one that dropped it announced or logged
    // anything about it.
    EXPECT_TRUE(announcements.isEmpty());
    EXPECT_TRUE(log.about(card.label()).isEmpty());
}

} // namespace
