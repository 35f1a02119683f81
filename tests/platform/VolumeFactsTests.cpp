/*
 * Tests VolumeInfo against the mounts of the machine it runs on. Reading a temporary folder must
 * give its mount point and plausible capacities. A missing path gives nothing, the root is a mount
 * point, and links are resolved before matching. A regular file yields empty block-device facts. A
 * tmpfs mounted under a name containing a space checks that the mount table's escaping is undone.
 * Tests that need /proc or the right to mount skip when they lack them.
 */
#include "platform/VolumeFacts.h"

#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace {

TEST(VolumeFacts, AFolderIsReadAsTheVolumeThatHoldsIt)
{
    TempDir dir;
    const QString folder = dir.mkdir("card");
    const std::optional<VolumeFacts> facts = VolumeInfo::read(folder);
    ASSERT_TRUE(facts.has_value());
    EXPECT_FALSE(facts->mountPoint.isEmpty());
    // The canonical path is compared because the temporary folder may lie behind a symlink.
    EXPECT_TRUE(QFileInfo(folder).canonicalFilePath().startsWith(facts->mountPoint));
    EXPECT_EQ(facts->mountPoint, VolumeInfo::mountPointHolding(folder));
    ASSERT_TRUE(facts->totalCapacity.has_value());
    ASSERT_TRUE(facts->availableCapacity.has_value());
    EXPECT_GT(*facts->totalCapacity, 0);
    EXPECT_LE(*facts->availableCapacity, *facts->totalCapacity);
    EXPECT_TRUE(VolumeInfo::availableBytes(folder).has_value());
    // A folder inside a volume is not itself a mount point.
    EXPECT_FALSE(VolumeInfo::isMountPoint(folder));
}

TEST(VolumeFacts, AMissingPathHasNoVolume)
{
    TempDir dir;
    EXPECT_FALSE(VolumeInfo::read(dir.filePath("gone")).has_value());
    EXPECT_FALSE(VolumeInfo::availableBytes(dir.filePath("gone")).has_value());
    EXPECT_FALSE(VolumeInfo::isMountPoint(dir.filePath("gone")));
}

TEST(VolumeFacts, TheRootIsAMountPoint)
{
    EXPECT_TRUE(VolumeInfo::isMountPoint(QStringLiteral("/")));
    EXPECT_EQ(VolumeInfo::mountPointHolding(QStringLiteral("/")), QStringLiteral("/"));
}

TEST(VolumeFacts, ALinkIsMatchedWhereItLeads)
{
    // Skips where /proc is not mounted.
    if (!VolumeInfo::isMountPoint(QStringLiteral("/proc")))
        GTEST_SKIP() << "/proc is not mounted here";
    TempDir dir;
    const QString link = dir.filePath("proc-link");
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc"), link));
    // The link lies inside the temporary folder's volume, but it must resolve to /proc itself.
    EXPECT_EQ(VolumeInfo::mountPointHolding(link), QStringLiteral("/proc"));
    EXPECT_TRUE(VolumeInfo::isMountPoint(link));
}

TEST(VolumeFacts, NoBlockDeviceForARegularFile)
{
    TempDir dir;
    const VolumeFacts facts = VolumeInfo::blockDeviceFacts(dir.write("not-a-disk", "x"));
    EXPECT_TRUE(facts.kernelName.isEmpty());
    EXPECT_FALSE(facts.label.has_value());
    EXPECT_FALSE(facts.uuid.has_value());
    EXPECT_FALSE(facts.bus.has_value());
}

// A small tmpfs mounted under a name with a space: the mount table writes it as "\040".
TEST(VolumeFacts, AMountPointWithASpaceIsFoundUnescaped)
{
    TempDir dir;
    const QString target = dir.mkdir("My Card");
    // Mounting needs privileges; the test skips without them.
    if (::mount("tmpfs", target.toUtf8().constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // A trailing slash must still match the mount point.
    const std::optional<VolumeFacts> facts = VolumeInfo::read(target + "/");
    const bool mounted = VolumeInfo::isMountPoint(target);
    const QString holding = VolumeInfo::mountPointHolding(dir.mkdir("My Card/DCIM"));
    ::umount2(target.toUtf8().constData(), MNT_DETACH);

    EXPECT_TRUE(mounted);
    EXPECT_EQ(holding, target);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->mountPoint, target);
    EXPECT_EQ(facts->fsType, QStringLiteral("tmpfs"));
    // A tmpfs has no device path and counts as internal. size=1m gives 1024 * 1024 = 1,048,576
    // bytes.
    EXPECT_TRUE(facts->devicePath.isEmpty());
    EXPECT_TRUE(facts->internal);
    EXPECT_EQ(facts->totalCapacity, 1024 * 1024);
}

} // namespace
