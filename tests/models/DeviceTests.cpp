/*
 * Checks the device model. A remembered device (DeviceRef) gets a text identity, matches a mounted
 * Device by exact UUID or by exact name plus a known nonzero capacity, and is kept in lists
 * through contains, adding and removing. The file also checks the subtitles, the reading of a
 * mounted folder by Device::mounted against VolumeInfo::read, camera-media detection from
 * top-level folder names, and cardIdentity. One test needs root to format and loop-mount a real
 * ext4 image; it skips rather than fails when that is not possible.
 */
#include "models/Device.h"

#include "platform/VolumeFacts.h"
#include "support/TempDir.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A byte count that is not round, so the case one byte smaller is a clear mismatch.
const qint64 kCapacity = 63999836160;

// The id and the mount point are the same path; only the identity fields vary between cases.
Device mountedDevice(std::optional<QString> uuid, QString name, std::optional<qint64> total)
{
    Device device;
    device.id = QStringLiteral("/media/card");
    device.mountPoint = device.id;
    device.volumeUUID = std::move(uuid);
    device.volumeName = std::move(name);
    device.totalCapacity = total;
    return device;
}

DeviceRef ref(std::optional<QString> uuid, QString name, std::optional<qint64> capacity)
{
    // The fixed addedAt lets refs built from the same arguments compare equal in the list tests.
    return DeviceRef { std::move(uuid), std::move(name), capacity, QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc()) };
}

// ---- identity text ----

struct IdentityCase {
    const char* name;
    DeviceRef entry;
    const char* id;
};

void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class DeviceRefIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(DeviceRefIdentity, UuidElseNameAndSize)
{
    EXPECT_EQ(GetParam().entry.id().toStdString(), std::string(GetParam().id));
}

// A UUID gives "uuid:" plus its text. Without one, or with an empty one, the identity is the name
// and size, with size 0 for an unknown capacity and an empty name kept as "name:|".
INSTANTIATE_TEST_SUITE_P(Table, DeviceRefIdentity, ::testing::Values(
    IdentityCase { "uuid", ref(QStringLiteral("3F2A9C40-DEMO-4E51-9E0B-7C1D2B4A8F10"), "EOS_DIGITAL", kCapacity), "uuid:3F2A9C40-DEMO-4E51-9E0B-7C1D2B4A8F10" },
    IdentityCase { "noCapacity", ref(std::nullopt, "EOS_DIGITAL", std::nullopt), "name:EOS_DIGITAL|size:0" },
    IdentityCase { "emptyUuid", ref(QString(), "EOS_DIGITAL", 128), "name:EOS_DIGITAL|size:128" },
    IdentityCase { "emptyName", ref(std::nullopt, "", 5), "name:|size:5" }));

// ---- matching ----

struct MatchCase {
    const char* name;
    DeviceRef entry;
    Device device;
    bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class DeviceRefMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(DeviceRefMatching, ByUuidOrByNameAndCapacity)
{
    const MatchCase& c = GetParam();
    // contains on a one-entry list has to agree with matches on that entry.
    EXPECT_EQ(c.entry.matches(c.device), c.matches);
    EXPECT_EQ(DeviceRefs::contains({ c.entry }, c.device), c.matches);
}

// An equal UUID matches even after a rename. With different or missing UUIDs, the name and the
// capacity must both be equal, with exact case. An unknown or zero capacity on either side never
// matches by name, empty UUIDs never match each other, and empty names never match.
INSTANTIATE_TEST_SUITE_P(Table, DeviceRefMatching, ::testing::Values(
    MatchCase { "sameUuidRenamedCard", ref("A", "EOS_DIGITAL", kCapacity), mountedDevice("A", "Wedding", 1), true },
    MatchCase { "otherUuidSameNameAndSize", ref("A", "EOS_DIGITAL", kCapacity), mountedDevice("B", "EOS_DIGITAL", kCapacity), true },
    MatchCase { "noDeviceUuidSameNameAndSize", ref("A", "EOS_DIGITAL", kCapacity), mountedDevice(std::nullopt, "EOS_DIGITAL", kCapacity), true },
    MatchCase { "oneByteSmaller", ref("A", "EOS_DIGITAL", kCapacity), mountedDevice("B", "EOS_DIGITAL", kCapacity - 1), false },
    MatchCase { "capacityNotReported", ref("A", "EOS_DIGITAL", kCapacity), mountedDevice("B", "EOS_DIGITAL", std::nullopt), false },
    MatchCase { "nameCaseDiffers", ref("A", "EOS_DIGITAL", kCapacity), mountedDevice("B", "eos_digital", kCapacity), false },
    MatchCase { "uuidCaseDiffers", ref("abc", "X", std::nullopt), mountedDevice("ABC", "X", 1), false },
    MatchCase { "noUuidNoCapacity", ref(std::nullopt, "EOS_DIGITAL", std::nullopt), mountedDevice(std::nullopt, "EOS_DIGITAL", kCapacity), false },
    MatchCase { "capacityZero", ref(std::nullopt, "EOS_DIGITAL", 0), mountedDevice(std::nullopt, "EOS_DIGITAL", 0), false },
    MatchCase { "emptyUuidsDoNotMatch", ref(QString(), "A", std::nullopt), mountedDevice(QString(), "A", 1), false },
    MatchCase { "emptyNames", ref(std::nullopt, "", 5), mountedDevice(std::nullopt, "", 5), false },
    MatchCase { "deviceWithoutUuid", ref("A", "X", std::nullopt), mountedDevice(std::nullopt, "X", 1), false }));

// Each entry is tried, so the second, UUID-less entry is found; an empty list finds nothing.
TEST(DeviceRefList, ContainsTriesEveryEntry)
{
    const QList<DeviceRef> list = { ref("A", "ONE", 1), ref(std::nullopt, "TWO", 2) };
    EXPECT_TRUE(DeviceRefs::contains(list, mountedDevice(std::nullopt, "TWO", 2)));
    EXPECT_FALSE(DeviceRefs::contains(list, mountedDevice("B", "THREE", 3)));
    EXPECT_FALSE(DeviceRefs::contains({}, mountedDevice("A", "ONE", 1)));
}

TEST(DeviceRefList, AddingPutsANewDeviceFirstAndKeepsAKnownOneOut)
{
    const QList<DeviceRef> list = { ref("A", "ONE", 1) };
    // A device that already matches (UUID A, despite the new name) leaves the list unchanged.
    EXPECT_EQ(DeviceRefs::adding(list, mountedDevice("A", "Renamed", 9)), list);

    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QList<DeviceRef> added = DeviceRefs::adding(list, mountedDevice("B", "TWO", 2));
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added[0].volumeUUID, QStringLiteral("B"));
    EXPECT_EQ(added[0].volumeName, QStringLiteral("TWO"));
    EXPECT_EQ(added[0].capacity, 2);
    // A new entry is stamped with the current time and placed first, ahead of the older entries.
    EXPECT_GE(added[0].addedAt, before);
    EXPECT_EQ(added[1], list[0]);

    const QList<DeviceRef> noCapacity = DeviceRefs::adding({}, mountedDevice(std::nullopt, "NO NAME", std::nullopt));
    ASSERT_EQ(noCapacity.size(), 1);
    EXPECT_FALSE(noCapacity[0].capacity.has_value());
    EXPECT_FALSE(noCapacity[0].volumeUUID.has_value());
}

TEST(DeviceRefList, RemovingDropsEveryEntryWithTheSameIdentity)
{
    const QList<DeviceRef> list = {
        ref("A", "ONE", 1), ref(std::nullopt, "TWO", 2), ref("A", "Other name", 7), ref(std::nullopt, "TWO", 3) };
    // Removal goes by identity text: "uuid:A" drops both UUID-A entries whatever their names.
    // "name:TWO|size:2" keeps the size-3 entry, and an identity that is not present removes
    // nothing.
    const QList<DeviceRef> result = DeviceRefs::removing(list, ref("A", "whatever", std::nullopt));
    EXPECT_EQ(result, (QList<DeviceRef> { list[1], list[3] }));
    EXPECT_EQ(DeviceRefs::removing(list, ref(std::nullopt, "TWO", 2)), (QList<DeviceRef> { list[0], list[2], list[3] }));
    EXPECT_EQ(DeviceRefs::removing(list, ref("Z", "", std::nullopt)), list);
}

TEST(DeviceRefSubtitle, CapacityThenHowItIsRecognised)
{
    // Capacity is shown in decimal units, with "1 byte" in the singular. A zero capacity is left
    // out, separator included, and an empty UUID is worded like no UUID.
    EXPECT_EQ(ref("A", "X", 64000000000).displaySubtitle(), QString::fromUtf8("64 GB \u00B7 recognized even after a rename"));
    EXPECT_EQ(ref(std::nullopt, "X", 1).displaySubtitle(), QString::fromUtf8("1 byte \u00B7 recognized by name and size"));
    EXPECT_EQ(ref(QString(), "X", 0).displaySubtitle(), QStringLiteral("recognized by name and size"));
}

TEST(DeviceSubtitle, BusThenCapacity)
{
    // Bus and capacity are joined by a middle dot, and each is dropped when absent, down to an
    // empty text.
    Device device = mountedDevice(std::nullopt, "X", 1500000000000);
    EXPECT_EQ(device.displaySubtitle(), QStringLiteral("1.5 TB"));
    device.busProtocol = QStringLiteral("USB");
    EXPECT_EQ(device.displaySubtitle(), QString::fromUtf8("USB \u00B7 1.5 TB"));
    device.totalCapacity.reset();
    EXPECT_EQ(device.displaySubtitle(), QStringLiteral("USB"));
    device.busProtocol.reset();
    EXPECT_EQ(device.displaySubtitle(), QString());
}

// ---- reading a mounted volume ----

TEST(DeviceMounted, AFolderIsReadWithTheFactsOfItsVolume)
{
    TempDir dir;
    const QString folder = dir.mkdir("EOS_DIGITAL");
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // The trailing slash is dropped: id and mountPoint equal the folder without it.
    const std::optional<Device> device = Device::mounted(folder + "/");
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->id, folder);
    EXPECT_EQ(device->mountPoint, folder);
    const std::optional<VolumeFacts> facts = VolumeInfo::read(folder);
    ASSERT_TRUE(facts.has_value());
    // With no volume label, the name falls back to the folder's own name.
    EXPECT_EQ(device->volumeName, facts->label.value_or(QStringLiteral("EOS_DIGITAL")));
    EXPECT_EQ(device->volumeUUID, facts->uuid);
    EXPECT_FALSE(device->bsdName.has_value());
    EXPECT_TRUE(device->isBrowsable);
    EXPECT_EQ(device->isInternal, facts->internal);
    // A bus protocol is set only for an internal volume, and it is then always "Internal".
    EXPECT_EQ(device->busProtocol.has_value(), facts->internal);
    if (device->busProtocol) {
        EXPECT_EQ(*device->busProtocol, QStringLiteral("Internal"));
    }
    ASSERT_TRUE(device->totalCapacity.has_value());
    EXPECT_GT(*device->totalCapacity, 0);
    EXPECT_GE(device->detectedAt, before);
}

TEST(DeviceMounted, AMissingPathIsNoDevice)
{
    TempDir dir;
    // A path that does not exist gives no device rather than an empty one.
    EXPECT_FALSE(Device::mounted(dir.filePath("gone")).has_value());
}

// A labelled ext4 image on a loop device stands in for a card.
TEST(DeviceMounted, ALabelledCardGivesItsNameAndUuid)
{
    // Each missing prerequisite (root, mkfs.ext4, a working format, loop mounts) skips the test
    // instead of failing it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a card image needs root";
    const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.ext4"), { "/usr/sbin", "/sbin", "/usr/bin" });
    if (mkfs.isEmpty())
        GTEST_SKIP() << "mkfs.ext4 is not installed";
    TempDir dir;
    const QString image = dir.write("card.img", QByteArray());
    // Grows the empty file to 4 MiB so mkfs has room for a filesystem.
    QFile(image).resize(4 * 1024 * 1024);
    const QString uuid = QStringLiteral("3f2a9c40-0c5e-4e51-9e0b-7c1d2b4a8f10");
    if (QProcess::execute(mkfs, { "-q", "-F", "-L", "EOS_DIGITAL", "-U", uuid, image }) != 0)
        GTEST_SKIP() << "mkfs.ext4 failed";
    const QString target = dir.mkdir("mnt");
    if (QProcess::execute(QStringLiteral("mount"), { "-o", "loop", "--", image, target }) != 0)
        GTEST_SKIP() << "loop mounts are not allowed here";
    // A DCIM folder on the image lets camera detection be checked on a real mount.
    QDir().mkdir(target + "/DCIM");
    const std::optional<Device> device = Device::mounted(target);
    // Everything is read before umount and asserted only afterwards, so a failing assertion cannot
    // leave the image mounted.
    const bool camera = device && device->looksLikeCameraMedia();
    QProcess::execute(QStringLiteral("umount"), { "--", target });

    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->volumeName, QStringLiteral("EOS_DIGITAL"));
    // The UUID is compared in the lowercase form that was given to mkfs.
    EXPECT_EQ(device->volumeUUID, uuid);
    EXPECT_FALSE(device->isInternal);
    EXPECT_TRUE(device->isEjectable);
    EXPECT_FALSE(device->busProtocol.has_value());
    EXPECT_TRUE(camera);
}

// ---- camera media ----

struct CameraCase {
    const char* name;
    QStringList folders;
    QStringList files;
    bool camera;
};

void PrintTo(const CameraCase& c, std::ostream* os) { *os << c.name; }

class CameraMedia : public ::testing::TestWithParam<CameraCase> {};

TEST_P(CameraMedia, OnlyAFolderOfACameraNameAtTheTop)
{
    TempDir dir;
    for (const QString& folder : GetParam().folders)
        dir.mkdir(folder);
    for (const QString& file : GetParam().files)
        dir.write(file, "x");
    Device device = mountedDevice(std::nullopt, "CARD", 1);
    device.mountPoint = dir.path();
    EXPECT_EQ(device.looksLikeCameraMedia(), GetParam().camera);
}

// Only a directory, not a file, whose name is in the camera list and that sits directly at the top
// counts, with exact case. A PRIVATE folder counts even when DCIM is only a file.
INSTANTIATE_TEST_SUITE_P(Table, CameraMedia, ::testing::Values(
    CameraCase { "empty", {}, {}, false },
    CameraCase { "dcimFolder", { "DCIM" }, {}, true },
    CameraCase { "dcimFile", {}, { "DCIM" }, false },
    CameraCase { "privateFolder", { "PRIVATE" }, { "DCIM" }, true },
    CameraCase { "clip", { "CLIP" }, {}, true },
    CameraCase { "mpRoot", { "MP_ROOT" }, {}, true },
    CameraCase { "avchd", { "AVCHD" }, {}, true },
    CameraCase { "m4root", { "M4ROOT" }, {}, true },
    CameraCase { "xdroot", { "XDROOT" }, {}, true },
    CameraCase { "nestedOnly", { "backup/DCIM" }, {}, false },
    CameraCase { "lowerCaseOnACaseSensitiveDisk", { "dcim" }, {}, false },
    CameraCase { "otherFolders", { "Documents", "MISC" }, { "autorun.inf" }, false }));

TEST(CameraMedia, ADeviceWithoutMountPointIsNotCameraMedia)
{
    Device device = mountedDevice(std::nullopt, "CARD", 1);
    device.mountPoint.clear();
    // With no mount point there is nothing to look in, so the answer is false.
    EXPECT_FALSE(device.looksLikeCameraMedia());
}

} // namespace

// A card is told from another one at the same path by its UUID; without one, only a folder on
// a fixed disk of this computer (which no other card replaces) has an identity.
TEST(DeviceCardIdentity, ByUuidElseOnlyOnAFixedDisk)
{
    TempDir dir;
    struct stat st {};
    ASSERT_EQ(::stat(dir.path().toUtf8().constData(), &st), 0);
    // A major number of 0 means the temporary folder is not on a block device, as on tmpfs, so no
    // fixed-disk identity can be expected.
    const bool onBlockDevice = major(st.st_dev) != 0;
    auto device = [&](std::optional<QString> uuid, bool internal, bool removable, bool ejectable, const QString& mountPoint) {
        Device d;
        d.volumeUUID = std::move(uuid);
        d.isInternal = internal;
        d.isRemovable = removable;
        d.isEjectable = ejectable;
        d.mountPoint = mountPoint;
        return d;
    };
    // The identity expected for a fixed disk comes from the major and minor numbers of the device
    // holding the folder.
    const QString fixedDisk = QStringLiteral("disk:%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev));
    // Without a UUID, any removable or ejectable device has no identity, and an empty UUID counts
    // as none. A folder that no longer exists has none either, even on a fixed disk.
    const struct {
        const char* name;
        Device device;
        std::optional<QString> identity;
    } cases[] = {
        { "a card with a UUID", device(QStringLiteral("1234-ABCD"), false, true, true, dir.path()), QStringLiteral("uuid:1234-ABCD") },
        { "a removable card without one", device(std::nullopt, false, true, true, dir.path()), std::nullopt },
        { "a card in a reader without one", device(std::nullopt, false, false, true, dir.path()), std::nullopt },
        { "an empty UUID", device(QString(), false, true, true, dir.path()), std::nullopt },
        { "a folder on a fixed disk", device(std::nullopt, true, false, false, dir.path()),
          onBlockDevice ? std::optional<QString>(fixedDisk) : std::nullopt },
        { "a folder that is gone", device(std::nullopt, true, false, false, dir.filePath(QStringLiteral("gone"))), std::nullopt },
    };
    // The case name goes into each failure message, since this loop is not a parameterized table.
    for (const auto& c : cases)
        EXPECT_EQ(c.device.cardIdentity(), c.identity) << c.name;
}
