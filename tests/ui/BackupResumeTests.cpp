// The window's Resume of a paused copy to a backup disk that is mounted on an ordinary folder
// and was unmounted meanwhile: nothing is written into the folder left on the system disk and
// nothing is recorded as backed up.

#include "ControllerFixture.h"
#include "StripButtons.h"
#include "support/ProjectSaves.h"
#include "support/TestWait.h"

#include "services/copy/ImportError.h"
#include "ui/adapters/StatusAreaModel.h"
#include "ui/adapters/StatusStripModel.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

class BackupResume : public ControllerFixture {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a tmpfs needs root";
        ControllerFixture::SetUp();
        disk = dir.mkdir("backup-disk");
        if (::mount("tmpfs", disk.toUtf8().constData(), "tmpfs", 0, "size=8m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        mounted = true;
        area = std::make_unique<StatusAreaModel>(*manager);
    }

    void TearDown() override
    {
        area.reset();
        ControllerFixture::TearDown();
        unmount();
    }

    void unmount()
    {
        if (std::exchange(mounted, false))
            ::umount2(disk.toUtf8().constData(), MNT_DETACH);
    }

    Device card(const QString& name, quint32 seed) const
    {
        dir.write(name + QStringLiteral("/DCIM/100TEST/IMG_%1.JPG").arg(seed, 4, 10, QChar(u'0')), randomBytes(64 * 1024, seed));
        return *Device::mounted(dir.filePath(name));
    }

    int buttonIndex(const QString& text) const { return stripButtonIndex(*area->strip(), text); }

    QStringList entriesOfTheDiskFolder() const { return QDir(disk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

    QString disk;
    bool mounted = false;
    std::unique_ptr<StatusAreaModel> area;
};

} // namespace

TEST_F(BackupResume, ResumeAfterTheDiskWasUnmountedWritesAndStampsNothing)
{
    Project project = Project::makeNew("Trip", dir.mkdir("archive"), "{KIND}");
    project.secondaryDestinationPaths = { disk };
    project = *createProject(*manager, project);
    CopyEngine& engine = manager->copyEngine();
    engine.arm(project);

    // A first card reaches the backup disk.
    manager->handleCameraMediaMounted(card("card1", 1));
    ASSERT_TRUE(waitUntil([&] { return !engine.isWorking(); }));
    ASSERT_TRUE(QFileInfo::exists(disk + "/Photos/IMG_0001.JPG"));

    // The second is paused, as the user does, as soon as its copy to the backup starts.
    bool paused = false;
    QObject::connect(&engine, &CopyEngine::progressChanged, [&] {
        if (!paused && engine.progress().isCascading && buttonIndex("Pause") >= 0) {
            paused = true;
            area->strip()->trigger(buttonIndex("Pause"));
        }
    });
    manager->handleCameraMediaMounted(card("card2", 2));
    ASSERT_TRUE(waitUntil([&] { return !engine.isWorking(); }));
    ASSERT_TRUE(paused);
    ASSERT_EQ(database->completedFileRecords(project.id).size(), 2);

    unmount();
    ASSERT_GE(buttonIndex("Resume"), 0);
    area->strip()->trigger(buttonIndex("Resume"));
    ASSERT_TRUE(waitUntil([&] { return !engine.isWorking(); }));

    EXPECT_EQ(engine.progress().phase, ImportPhase::failed(ImportError::destinationUnreachable(disk).errorDescription()))
        << engine.progress().phase.text.toStdString();
    EXPECT_EQ(entriesOfTheDiskFolder(), QStringList {});
    for (const FileRecord& record : database->completedFileRecords(project.id))
        EXPECT_EQ(record.secondaryCopiedAt.has_value(), record.fileName == "IMG_0001.JPG") << record.fileName.toStdString();
}
