// What the engine takes for a copy already standing in the archive: only a regular file of the
// size, on the disk the run pinned, read without following a link.

#include "support/TempDir.h"
#include "support/TestWait.h"

#include "services/copy/DestinationRoot.h"
#include "services/engine/ArchiveProbe.h"

#include <QCryptographicHash>
#include <QFile>
#include <QScopeGuard>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString digestOf(const QByteArray& bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); }

} // namespace

TEST(StandingFile, OnlyARegularFileOfTheSizeIsTakenAndNoLinkIsFollowed)
{
    TempDir dir;
    const QByteArray bytes = randomBytes(64 * 1024, 7);
    dir.write("archive/2024/IMG_0001.JPG", bytes);
    const QString elsewhere = dir.write("elsewhere/IMG_0002.JPG", bytes);
    ASSERT_EQ(::symlink(elsewhere.toUtf8().constData(), dir.filePath("archive/2024/IMG_0002.JPG").toUtf8().constData()), 0);
    ASSERT_EQ(::mkfifo(dir.filePath("archive/2024/IMG_0003.JPG").toUtf8().constData(), 0600), 0);
    dir.mkdir("archive/2024/IMG_0004.JPG");
    const std::shared_ptr<const DestinationRoot> root = DestinationRoot::open(dir.filePath("archive"));

    struct Case {
        const char* name;
        qint64 size;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        { "IMG_0001.JPG", bytes.size(), digestOf(bytes) },
        { "IMG_0001.JPG", bytes.size() + 1, std::nullopt }, // another size
        { "IMG_0002.JPG", bytes.size(), std::nullopt }, // a link to the same bytes
        { "IMG_0003.JPG", 0, std::nullopt }, // a pipe: never waited on
        { "IMG_0004.JPG", 4096, std::nullopt }, // a folder
        { "IMG_0005.JPG", bytes.size(), std::nullopt }, // nothing
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("archive/2024/") + QLatin1String(c.name));
        EXPECT_EQ(ArchiveProbe::digestOf(path, c.size, root.get(), {}), c.expected) << c.name << " through the root";
        EXPECT_EQ(ArchiveProbe::digestOf(path, c.size, nullptr, {}), c.expected) << c.name << " by path";
    }
}

// The archive disk goes after the run pinned it, and the folder left behind on the system disk
// holds a file of the same bytes at the same name: it is no archived copy of the run's.
TEST(StandingFile, AFileBeneathAVanishedDiskIsNoCopy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir dir;
    const QString disk = dir.mkdir("disk");
    if (::mount("tmpfs", disk.toUtf8().constData(), "tmpfs", 0, "size=8m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const std::shared_ptr<const DestinationRoot> root = DestinationRoot::open(disk);
    ASSERT_EQ(::umount2(disk.toUtf8().constData(), MNT_DETACH), 0);
    const QByteArray bytes = randomBytes(32 * 1024, 3);
    const QString beneath = dir.write("disk/Photos/IMG_0001.JPG", bytes);

    EXPECT_EQ(ArchiveProbe::digestOf(beneath, bytes.size(), root.get(), {}), std::nullopt);
    // What reading by the name alone would have taken for the copy.
    EXPECT_EQ(ArchiveProbe::digestOf(beneath, bytes.size(), nullptr, {}), digestOf(bytes));
}

// Another disk mounted inside the archive folder holds a file of the same bytes at the name: it
// is no copy on the archive's disk.
TEST(StandingFile, AFileOnAnotherDiskMountedInsideTheArchiveIsNoCopy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir dir;
    const QString archive = dir.mkdir("archive");
    const QString inside = dir.mkdir("archive/Photos");
    const std::shared_ptr<const DestinationRoot> root = DestinationRoot::open(archive);
    if (::mount("tmpfs", inside.toUtf8().constData(), "tmpfs", 0, "size=8m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const auto unmount = qScopeGuard([&] { ::umount2(inside.toUtf8().constData(), MNT_DETACH); });
    const QByteArray bytes = randomBytes(32 * 1024, 4);
    const QString standing = dir.write("archive/Photos/IMG_0001.JPG", bytes);

    EXPECT_EQ(ArchiveProbe::digestOf(standing, bytes.size(), root.get(), {}), std::nullopt);
}
