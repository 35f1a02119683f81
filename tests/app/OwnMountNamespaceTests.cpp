// A test that runs a program in a mount namespace of its own leaves the disks that other tests
// mount in their temporary folders to them: one that its test unmounts meanwhile is closed at
// once, with everything written to it on its image, and the test's own mounts stay in sight of
// the program. Needs root and loop devices.

#include "CommandLineSupport.h"
#include "support/LoopDevices.h"
#include "support/OwnMountNamespace.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

TEST(OwnMountNamespace, HoldsNoDiskThatAnotherTestUnmountsAndKeepsItsOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "loop devices need root";
    if (const QString tool = missingTool({ "unshare", "losetup", "mkfs.ext4", "mountpoint" }); !tool.isEmpty())
        GTEST_SKIP() << tool.toStdString() << " is not installed";

    // Another test's disk, mounted in its temporary folder, a file written on it.
    const TempDir other;
    const QString image = other.filePath("disk.img");
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(32 * 1024 * 1024));
    }
    ASSERT_EQ(exitCodeOf("mkfs.ext4", { "-q", image }), 0);
    const QString device = outputOf("losetup", { "-f", "--show", image }, QProcessEnvironment::systemEnvironment()).trimmed();
    if (device.isEmpty())
        GTEST_SKIP() << "no loop device could be attached";
    const QString disk = other.mkdir("disk");
    const std::shared_ptr<void> detach(nullptr, [&](void*) {
        exitCodeOf("umount", { "-l", disk });
        // Freed meanwhile, the number may be another test's now.
        if (loopHoldsImage(device, image))
            exitCodeOf("losetup", { "-d", device });
    });
    ASSERT_EQ(exitCodeOf("mount", { device, disk }), 0);
    other.write("disk/written", "on the disk before it was unmounted");

    // This test's own mount, which its program uses.
    const TempDir own;
    const QString ownMount = own.mkdir("mounted");
    ASSERT_EQ(exitCodeOf("mount", { "-t", "tmpfs", "tmpfs", ownMount }), 0);
    const std::shared_ptr<void> unmountOwn(nullptr, [&](void*) { exitCodeOf("umount", { "-l", ownMount }); });

    QProcess inNamespace;
    inNamespace.setProcessChannelMode(QProcess::MergedChannels);
    inNamespace.start("unshare", inOwnMountNamespace({ "sh", "-c", "mountpoint -q \"$0\" && echo kept; echo ready; read -r line", ownMount },
                                                     { own.path() }));
    ASSERT_TRUE(inNamespace.waitForStarted());
    QByteArray said;
    ASSERT_TRUE(waitUntil([&] { return (said += inNamespace.readAll()).contains("ready"); }, 30000)) << said.toStdString();
    EXPECT_TRUE(said.contains("kept")) << "the test's own mount is not in its namespace: " << said.toStdString();

    // The other test unmounts and detaches its disk while the namespace lives.
    ASSERT_EQ(exitCodeOf("umount", { disk }), 0);
    ASSERT_EQ(exitCodeOf("losetup", { "-d", device }), 0);
    EXPECT_TRUE(waitUntil([&] { return !loopHoldsImage(device, image); }, 10000)) << "the namespace holds the other test's disk";

    // Mounted again, the disk holds what was written before the unmount.
    const QString again = outputOf("losetup", { "-f", "--show", image }, QProcessEnvironment::systemEnvironment()).trimmed();
    ASSERT_FALSE(again.isEmpty());
    const std::shared_ptr<void> detachAgain(nullptr, [&](void*) {
        exitCodeOf("umount", { disk });
        if (loopHoldsImage(again, image))
            exitCodeOf("losetup", { "-d", again });
    });
    ASSERT_EQ(exitCodeOf("mount", { again, disk }), 0);
    EXPECT_EQ(readAll(disk + "/written").toStdString(), "on the disk before it was unmounted");

    inNamespace.closeWriteChannel();
    EXPECT_TRUE(inNamespace.waitForFinished(30000));
}
