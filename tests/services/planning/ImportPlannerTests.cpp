#include "MediaFixtures.h"
#include "platform/Log.h"
#include "platform/VolumeFacts.h"
#include "services/planning/ImportPlanner.h"
#include "services/planning/TreeWalk.h"
#include "support/MediaFolder.h"
#include "support/HelperProgram.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <array>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The scan's log lines about entries it passed over, as "message: path relative to the card".
class SkipLog {
public:
    explicit SkipLog(QString card) : card_(std::move(card))
    {
        previous_ = Log::setHandler([this](const LogEvent& event) {
            const auto path = event.metadata.find(QStringLiteral("path"));
            if (event.label == u"com.corvane.copy-engine" && path != event.metadata.end())
                lines_.append(event.message + ": " + QDir(card_).relativeFilePath(path->second));
        });
    }
    ~SkipLog() { Log::setHandler(previous_); }
    // One line each, sorted.
    std::string lines() const
    {
        QStringList sorted = lines_;
        sorted.sort();
        return sorted.join(u'\n').toStdString();
    }

private:
    QString card_;
    QStringList lines_;
    Log::Handler previous_;
};

Project projectTaking(QList<FileKind> kinds, QStringList included = {}, QStringList excluded = {})
{
    Project project = Project::makeNew("Test", "/tmp/unused", "");
    project.includedKinds = std::move(kinds);
    project.includedExtensions = std::move(included);
    project.excludedExtensions = std::move(excluded);
    return project;
}

Device deviceAt(const QString& mountPoint)
{
    Device device;
    device.id = mountPoint;
    device.volumeName = "EOS_DIGITAL";
    device.mountPoint = mountPoint;
    return device;
}

// A card as cameras and desktops leave it: companion and hidden files, a Windows thumbnail
// cache, links, a FIFO and extensions in every case.
class FixtureCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : { "DCIM/100CANON/IMG_0010.CR3", "DCIM/100CANON/IMG_0009.CR3", "DCIM/100CANON/Z.JPG",
                                  "DCIM/100CANON/a.jpg", "DCIM/100CANON/IMG_0011.JpG", "DCIM/100CANON/._IMG_0009.CR3",
                                  "DCIM/100CANON/.DS_Store", "DCIM/.thumbs/IMG_0009.JPG", "DCIM/Thumbs.db",
                                  "DCIM/thumbs.db", "MISC/README", "MISC/notes.TXT", "PRIVATE/M4ROOT/CLIP/C0001.MP4",
                                  "PRIVATE/M4ROOT/CLIP/C0001M01.XML", "PRIVATE/M4ROOT/CLIP/take.WAV" }) {
            card.write(name, "data");
        }
        card.mkdir("EMPTY");
        ASSERT_EQ(::symlink("IMG_0009.CR3", QFile::encodeName(card.filePath("DCIM/100CANON/LINK.CR3")).constData()), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(card.filePath("DCIM/elsewhere")).constData()), 0);
        outside.write("SECRET.JPG", "not on the card");
        ASSERT_EQ(::mkfifo(QFile::encodeName(card.filePath("DCIM/100CANON/PIPE.JPG")).constData(), 0644), 0);
    }

    QStringList relativeScan(const Project& project)
    {
        QStringList relative;
        for (const QString& path : ImportPlanner::scan(deviceAt(card.path()), project))
            relative.append(QDir(card.path()).relativeFilePath(path));
        return relative;
    }

    TempDir card;
    TempDir outside;
};

TEST_F(FixtureCard, TakesOnlyRegularVisibleFilesOfTheProjectsKindsInPathOrder)
{
    EXPECT_EQ(relativeScan(projectTaking(FileKinds::mediaKinds())),
              (QStringList { "DCIM/100CANON/IMG_0009.CR3", "DCIM/100CANON/IMG_0010.CR3", "DCIM/100CANON/IMG_0011.JpG",
                             "DCIM/100CANON/Z.JPG", "DCIM/100CANON/a.jpg", "PRIVATE/M4ROOT/CLIP/C0001.MP4",
                             "PRIVATE/M4ROOT/CLIP/take.WAV" }));
}

TEST_F(FixtureCard, KindOtherTakesFilesWithoutExtensionButNeverFoldersOrThumbsDb)
{
    EXPECT_EQ(relativeScan(projectTaking({ FileKind::other })),
              (QStringList { "DCIM/thumbs.db", "MISC/README", "MISC/notes.TXT" }));
}

TEST_F(FixtureCard, ExcludedExtensionBeatsIncludedExtensionAndKind)
{
    EXPECT_EQ(relativeScan(projectTaking({ FileKind::photo }, { "xml", "jpg" }, { "jpg", "cr3" })),
              (QStringList { "PRIVATE/M4ROOT/CLIP/C0001M01.XML" }));
    // Lists compare exactly: only lower-case entries without a dot can match.
    EXPECT_EQ(relativeScan(projectTaking({}, { "XML", ".wav" })), QStringList {});
}

TEST_F(FixtureCard, ProjectTakingNothingScansNothing)
{
    EXPECT_TRUE(relativeScan(projectTaking({})).isEmpty());
}

TEST_F(FixtureCard, StopRequestCancelsTheScan)
{
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(ImportPlanner::scan(deviceAt(card.path()), projectTaking(FileKinds::mediaKinds()), stop.get_token()), CancellationError);
}

TEST_F(FixtureCard, LinksAndPipesPassedOverAreLogged)
{
    const SkipLog log(card.path());
    relativeScan(projectTaking(FileKinds::mediaKinds()));
    EXPECT_EQ(log.lines(), "Elemento non regolare saltato: DCIM/100CANON/LINK.CR3\n"
                           "Elemento non regolare saltato: DCIM/100CANON/PIPE.JPG\n"
                           "Elemento non regolare saltato: DCIM/elsewhere");
}

// A card of folders, links and hidden files only gives the scan no regular file to stop at.
TEST(ImportPlannerScan, StopRequestIsNoticedWithoutARegularFile)
{
    TempDir card;
    for (int i = 0; i < 20; ++i)
        card.mkdir(QStringLiteral("DCIM/%1CANON/EMPTY").arg(100 + i));
    card.write("DCIM/.hidden.jpg", "x");
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(card.filePath("DCIM/LINK.JPG")).constData()), 0);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(ImportPlanner::scan(deviceAt(card.path()), projectTaking(FileKinds::mediaKinds()), stop.get_token()), CancellationError);
}

// Each level holds a descriptor while the walk is below it, so the depth has a limit; a folder
// beyond it is named in the log instead of vanishing from the import unseen.
TEST(ImportPlannerScan, FoldersBeyondTheDepthLimitAreLogged)
{
    TempDir card;
    QString deep;
    for (int level = 0; level <= TreeWalk::maximumDepth + 1; ++level)
        deep += QStringLiteral("d/");
    card.write(deep + "IMG_0001.JPG", "x");
    card.write("IMG_0002.JPG", "x");
    const SkipLog log(card.path());
    EXPECT_EQ(ImportPlanner::scan(deviceAt(card.path()), projectTaking({ FileKind::photo })), QStringList { card.filePath("IMG_0002.JPG") });
    QString tooDeep = deep.left((TreeWalk::maximumDepth + 1) * 2);
    tooDeep.chop(1);
    EXPECT_EQ(log.lines(), ("Cartella troppo profonda, non esplorata: " + tooDeep).toStdString());
}

TEST(ImportPlannerScan, UnreadableFolderIsLogged)
{
    // Root reads through folder permissions: the card is read as a normal user.
    if (const QString reason = unprivilegedUnavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    runAsNobody([] {
        TempDir card;
        card.write("DCIM/100CANON/IMG_0001.JPG", "x");
        ASSERT_EQ(::chmod(QFile::encodeName(card.filePath("DCIM/100CANON")).constData(), 0), 0);
        const SkipLog log(card.path());
        EXPECT_TRUE(ImportPlanner::scan(deviceAt(card.path()), projectTaking({ FileKind::photo })).isEmpty());
        ::chmod(QFile::encodeName(card.filePath("DCIM/100CANON")).constData(), 0755);
        EXPECT_EQ(log.lines(), "Elemento illeggibile saltato: DCIM/100CANON");

        // A card whose own folder cannot be read says so too, rather than looking empty.
        const SkipLog rootLog(card.path());
        ASSERT_EQ(::chmod(QFile::encodeName(card.path()).constData(), 0), 0);
        EXPECT_TRUE(ImportPlanner::scan(deviceAt(card.path()), projectTaking({ FileKind::photo })).isEmpty());
        ::chmod(QFile::encodeName(card.path()).constData(), 0700);
        EXPECT_EQ(rootLog.lines(), "Elemento illeggibile saltato: .");
    });
}

TEST(ImportPlannerScan, MissingMountPointGivesNothing)
{
    EXPECT_TRUE(ImportPlanner::scan(deviceAt("/nonexistent/corvane"), projectTaking(FileKinds::mediaKinds())).isEmpty());
}

TEST(ImportPlannerScan, SortsByUnicodeScalarNotByUtf16Unit)
{
    TempDir card;
    // U+FF21 comes before U+1F600 as a scalar, after it as UTF-16 (surrogates start at D800).
    const QString fullwidth = QString(QChar(0xFF21)) + ".jpg";
    const QString emoji = QString::fromUcs4(U"\U0001F600") + ".jpg";
    card.write(emoji, "x");
    card.write(fullwidth, "x");
    card.write("b.jpg", "x");
    const QStringList paths = ImportPlanner::scan(deviceAt(card.path()), projectTaking({ FileKind::photo }));
    ASSERT_EQ(paths.size(), 3);
    EXPECT_EQ(paths[0], card.filePath("b.jpg"));
    EXPECT_EQ(paths[1], card.filePath(fullwidth));
    EXPECT_EQ(paths[2], card.filePath(emoji));
}

TEST(ImportPlannerRecord, BuildsAPendingRecordWithMetadataAndDuplicateKey)
{
    TempDir card;
    const QString path = card.filePath("IMG_0042.JPG");
    ASSERT_TRUE(MediaFixtures::writeJpeg(path, { { "Exif.Image.Make", "Canon" }, { "Exif.Image.Model", "Canon EOS R5" },
                                                 { "Exif.Photo.DateTimeOriginal", "2024:03:07 14:05:09" } }));
    const Project project = projectTaking(FileKinds::mediaKinds());
    const FileRecord record = ImportPlanner::makeRecord(path, project);

    EXPECT_EQ(record.id.size(), 36);
    EXPECT_EQ(record.id, record.id.toUpper());
    EXPECT_EQ(record.projectId, project.id);
    EXPECT_EQ(record.sourcePath, path);
    EXPECT_FALSE(record.destinationPath);
    EXPECT_EQ(record.fileName, "IMG_0042.JPG");
    EXPECT_EQ(record.fileSize, QFileInfo(path).size());
    EXPECT_EQ(record.kind, FileKind::photo);
    EXPECT_EQ(record.captureDate, MediaFixtures::localMoment(2024, 3, 7, 14, 5, 9));
    EXPECT_EQ(record.cameraMake, "Canon");
    EXPECT_EQ(record.cameraModel, "Canon EOS R5");
    EXPECT_FALSE(record.lensModel);
    EXPECT_EQ(record.dedupKey, FileRecord::makeDedupKey("IMG_0042.JPG", record.fileSize, record.captureDate, record.cameraModel));
    EXPECT_EQ(record.status, TransferStatus::pending);
    EXPECT_FALSE(record.checksum);
    EXPECT_TRUE(record.createdAt.isValid());
}

// A file dated outside the years the history can hold (tmpfs keeps any 64-bit time) gets no
// capture date, as a file without one: the record can then be written like any other.
TEST(ImportPlannerRecord, ModificationTimeOutsideTheStoreRangeGivesNoCaptureDate)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir dir;
    const QString card = dir.mkdir("card");
    if (::mount("tmpfs", card.toUtf8().constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const Project project = projectTaking(FileKinds::mediaKinds());
    struct Case {
        qint64 seconds;
        bool dated;
    };
    const Case cases[] = { { 400000000000, false }, { -70000000000, false }, { 1700000000, true } };
    for (const Case& c : cases) {
        const QString path = card + QStringLiteral("/IMG_%1.JPG").arg(c.seconds);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        file.close();
        const struct timespec times[2] = { { c.seconds, 0 }, { c.seconds, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.toUtf8().constData(), times, 0), 0);
        const FileRecord record = ImportPlanner::makeRecord(path, project);
        EXPECT_EQ(record.captureDate.has_value(), c.dated) << c.seconds;
        EXPECT_EQ(record.dedupKey.contains(QStringLiteral("|no-date|")), !c.dated) << record.dedupKey.toStdString();
    }
    ::umount2(card.toUtf8().constData(), MNT_DETACH);
}

TEST(ImportPlannerNames, ReserveSkipsReservedAndExistingNames)
{
    TempDir dest;
    dest.write("IMG_0042.CR3", "x");
    QSet<QString> reserved { dest.filePath("IMG_0042-1.CR3") };
    EXPECT_EQ(ImportPlanner::reserveDestination(dest.filePath("IMG_0042.CR3"), reserved), dest.filePath("IMG_0042-2.CR3"));
    EXPECT_TRUE(reserved.contains(dest.filePath("IMG_0042-2.CR3")));
    EXPECT_EQ(ImportPlanner::reserveDestination(dest.filePath("IMG_0042.CR3"), reserved), dest.filePath("IMG_0042-3.CR3"));
    EXPECT_EQ(ImportPlanner::uniqueDestination(dest.filePath("IMG_0042.CR3")), dest.filePath("IMG_0042-1.CR3"));
}

TEST(ImportPlannerNames, NamesThatDifferOnlyInCaseAreOneReservation)
{
    // On an exFAT or FAT disk both would be one file.
    TempDir dest;
    QSet<QString> reserved;
    EXPECT_EQ(ImportPlanner::reserveDestination(dest.filePath("IMG_0004.JPG"), reserved), dest.filePath("IMG_0004.JPG"));
    EXPECT_EQ(ImportPlanner::reserveDestination(dest.filePath("img_0004.jpg"), reserved), dest.filePath("img_0004-1.jpg"));
    EXPECT_EQ(ImportPlanner::reserveDestination(dest.filePath("Img_0004-1.JPG"), reserved), dest.filePath("Img_0004-1-1.JPG"));
}

TEST(ImportPlannerNames, NameWithoutExtensionAndDanglingLinkCountAsTaken)
{
    TempDir dest;
    dest.write("README", "x");
    ASSERT_EQ(::symlink("/nonexistent", QFile::encodeName(dest.filePath("README-1")).constData()), 0);
    QSet<QString> reserved;
    EXPECT_EQ(ImportPlanner::reserveDestination(dest.filePath("README"), reserved), dest.filePath("README-2"));
    EXPECT_EQ(ImportPlanner::uniqueDestination(dest.filePath("FREE")), dest.filePath("FREE"));
}

TEST(ImportPlannerSpace, FreeSpaceOfAnExistingFolderOnly)
{
    TempDir dest;
    const auto bytes = ImportPlanner::availableBytes(dest.path());
    ASSERT_TRUE(bytes);
    EXPECT_GE(*bytes, 0);
    EXPECT_FALSE(ImportPlanner::availableBytes("/nonexistent/corvane"));
}

class MissingFromSecondary : public ::testing::Test {
protected:
    // A record of one byte whose backups were proved by their bytes once (stamped), or never.
    FileRecord recordAt(const QString& destination, bool stamped = true)
    {
        FileRecord record;
        record.id = destination;
        record.destinationPath = destination;
        record.fileSize = 1;
        if (stamped)
            record.secondaryCopiedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        return record;
    }
    QStringList ids(const QList<FileRecord>& records)
    {
        QStringList list;
        for (const FileRecord& r : records)
            list.append(QDir(disk.path()).relativeFilePath(r.id));
        return list;
    }
    TempDir disk;
};

TEST_F(MissingFromSecondary, ListsRecordsMissingInAnyAdditionalDestinationOnce)
{
    const QString primary = disk.mkdir("Archive");
    const QString backupA = disk.mkdir("BackupA");
    const QString backupB = disk.mkdir("BackupB");
    for (const char* name : { "Archive/2024/a.jpg", "Archive/2024/b.jpg", "Archive/2024/c.jpg", "BackupA/2024/a.jpg",
                              "BackupB/2024/a.jpg", "BackupA/2024/b.jpg", "Archive2/x.jpg" })
        disk.write(name, "x");

    const QList<FileRecord> records = {
        recordAt(disk.filePath("Archive/2024/a.jpg")),      // everywhere
        recordAt(disk.filePath("Archive/2024/b.jpg")),      // missing in B only
        recordAt(disk.filePath("Archive/2024/c.jpg")),      // missing in both
        recordAt(disk.filePath("Archive/2024/gone.jpg")),   // not in the primary either
        recordAt(disk.filePath("Archive2/x.jpg")),          // a sibling sharing the root's text
        recordAt(disk.filePath("Archive/../Archive/2024/c.jpg")),
        FileRecord {},                                      // never copied
    };
    EXPECT_EQ(ids(ImportPlanner::recordsMissingFromSecondary(records, primary, { backupA, backupB + "/" })),
              (QStringList { "Archive/2024/b.jpg", "Archive/2024/c.jpg", "Archive/2024/c.jpg" }));
    EXPECT_TRUE(ImportPlanner::recordsMissingFromSecondary(records, primary, {}).isEmpty());
}

// What stands at a backup's name is the backup only as far as it was proved: a record never
// stamped is listed whatever stands there (its bytes decide, when it is copied); a stamped one
// needs a file of its size at its name or at a counter name beside it (past any gap), where a
// copy goes when another file holds the name.
TEST_F(MissingFromSecondary, OnlyAProvedBackupOfTheRecordsSizeStands)
{
    const QString primary = disk.mkdir("Archive");
    const QString backup = disk.mkdir("Backup");
    struct Case {
        const char* name;
        bool stamped;
        QList<QPair<const char*, QByteArray>> standing; // in the backup, beside the name
        bool listed;
    };
    const QList<Case> cases = {
        { "never-proved.jpg", false, { { "never-proved.jpg", "x" } }, true },
        { "other-size.jpg", true, { { "other-size.jpg", "xyz" } }, true },
        { "beside.jpg", true, { { "beside.jpg", "xyz" }, { "beside-1.jpg", "x" } }, false },
        { "after-a-gap.jpg", true, { { "after-a-gap.jpg", "xyz" }, { "after-a-gap-2.jpg", "x" } }, false },
        { "proved.jpg", true, { { "proved.jpg", "x" } }, false },
    };
    QList<FileRecord> records;
    QStringList expected;
    for (const Case& c : cases) {
        disk.write(QStringLiteral("Archive/") + c.name, "x");
        for (const auto& [name, bytes] : c.standing)
            disk.write(QStringLiteral("Backup/") + name, bytes);
        records << recordAt(disk.filePath(QStringLiteral("Archive/") + c.name), c.stamped);
        if (c.listed)
            expected << QStringLiteral("Archive/") + c.name;
    }
    // A link at the backup's name to the archived copy itself: one copy of the bytes, not two.
    const QString linked = disk.write("Archive/linked.jpg", "x");
    ASSERT_TRUE(QFile::link(linked, disk.filePath("Backup/linked.jpg")));
    records << recordAt(linked, true);
    expected << QStringLiteral("Archive/linked.jpg");
    // Or the archived copy's own file under the backup's name: a hard link on the archive's disk.
    const QString hardLinked = disk.write("Archive/hard-linked.jpg", "x");
    ASSERT_EQ(::link(hardLinked.toUtf8().constData(), disk.filePath("Backup/hard-linked.jpg").toUtf8().constData()), 0);
    records << recordAt(hardLinked, true);
    expected << QStringLiteral("Archive/hard-linked.jpg");
    EXPECT_EQ(ids(ImportPlanner::recordsMissingFromSecondary(records, primary, { backup })), expected);
}

TEST(ImportPlannerDestination, CreatesAMissingDestinationWithItsParents)
{
    TempDir disk;
    const QString destination = disk.filePath("a/b/Archive");
    EXPECT_NO_THROW(ImportPlanner::prepareDestination(destination + "/"));
    EXPECT_TRUE(QFileInfo(destination).isDir());
}

TEST(ImportPlannerDestination, RefusesEmptyRelativeAndFilePaths)
{
    TempDir disk;
    const QString file = disk.write("file", "x");
    for (const QString& path : { QString(), QString("Archive"), QString("./Archive"), file }) {
        try {
            ImportPlanner::prepareDestination(path);
            ADD_FAILURE() << "accepted " << path.toStdString();
        } catch (const ImportError& error) {
            EXPECT_EQ(error.kind(), ImportError::Kind::destinationUnreachable);
            EXPECT_EQ(error.errorDescription(), "The destination folder can't be reached: " + path);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/Archive"));
}

TEST(ImportPlannerDestination, UnmountedBackupDiskReceivesNothing)
{
    const QString name = "corvane-test-" + QString::number(::getpid());
    const passwd* account = ::getpwuid(::geteuid());
    ASSERT_TRUE(account);
    const QString user = QString::fromLocal8Bit(account->pw_name);
    // Nothing mounted under the root, the disk a path needs is absent: named by the folder its
    // mount takes, the first below the root or below the user's own folder.
    struct Case {
        QString root;
        QString path;
        std::optional<QString> absent;
    };
    const Case cases[] = {
        { "/media", "/media/" + user + "/" + name + "/Archive/2024", "/media/" + user + "/" + name },
        { "/run/media", "/run/media/alice/" + name + "/x", "/run/media/alice/" + name },
        { "/media", "/media/" + name + "/Archive/2024", "/media/" + name },
        { "/media", "/media/" + name, "/media/" + name },
        { "/mnt", "/mnt/" + name + "/Archive", "/mnt/" + name },
        { "/mnt", "/mnt", "/mnt" },
        { "/home", "/home/alice/media/" + name + "/y", std::nullopt },
    };
    for (const Case& c : cases) {
        const QString holder = VolumeInfo::mountPointHolding(c.path);
        if (c.absent && (holder == c.root || holder.startsWith(c.root + u'/')))
            continue; // this machine has a disk mounted there
        EXPECT_EQ(VolumeInfo::absentRemovableDisk(c.path), c.absent) << c.path.toStdString();
    }

    // A folder left behind where the disk used to be mounted is not the disk.
    const QString volume = "/mnt/" + name;
    const bool madeFolder = QDir().mkpath(volume);
    const QString userDisk = "/media/" + user + "/" + name;
    for (const QString& destination : { volume + "/Archive", userDisk + "/Archive" }) {
        try {
            ImportPlanner::prepareDestination(destination);
            ADD_FAILURE() << "accepted " << destination.toStdString();
        } catch (const ImportError& error) {
            EXPECT_EQ(error.kind(), ImportError::Kind::destinationUnreachable);
            EXPECT_EQ(error.name(), destination.left(destination.size() - QString("/Archive").size()));
        }
        EXPECT_FALSE(QFileInfo::exists(destination));
    }
    EXPECT_FALSE(QFileInfo::exists(userDisk));
    if (madeFolder)
        QDir().rmdir(volume);
}

// A disk mounted straight under /media leaves its folder there once it is gone: an archive
// there would fill the system disk instead.
TEST(ImportPlannerDestination, AMountFolderWithoutItsDiskReceivesNothing)
{
    MediaFolder leftover;
    if (leftover.path().isEmpty())
        GTEST_SKIP() << leftover.unavailableReason().toStdString();
    try {
        ImportPlanner::prepareDestination(leftover.path());
        ADD_FAILURE() << "accepted " << leftover.path().toStdString();
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::destinationUnreachable);
        EXPECT_EQ(error.name(), leftover.path());
    }
    EXPECT_TRUE(QDir(leftover.path()).isEmpty());
}

TEST(ImportPlannerDestination, ReadOnlyFolderIsNotWritable)
{
    // Root writes through folder permissions: the destination is checked as a normal user.
    if (const QString reason = unprivilegedUnavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    runAsNobody([] {
        TempDir disk;
        const QString folder = disk.mkdir("locked");
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        try {
            ImportPlanner::prepareDestination(folder);
            ADD_FAILURE() << "accepted a read-only folder";
        } catch (const ImportError& error) {
            EXPECT_EQ(error.errorDescription(), "No permission to write in " + folder);
        }
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
}

// The fstab and the mount-unit folders the program reads, replaced by files of the test's own.
class ConfiguredMounts {
public:
    ConfiguredMounts(const QByteArray& fstab, const QList<QByteArray>& units = {})
    {
        saved_ = { qgetenv("CORVANE_FSTAB"), qgetenv("CORVANE_MOUNT_UNITS") };
        set_ = { qEnvironmentVariableIsSet("CORVANE_FSTAB"), qEnvironmentVariableIsSet("CORVANE_MOUNT_UNITS") };
        qputenv("CORVANE_FSTAB", dir_.write("fstab", fstab).toLocal8Bit());
        const QString folder = dir_.mkdir("units");
        for (qsizetype i = 0; i < units.size(); ++i)
            dir_.write(QStringLiteral("units/unit%1.mount").arg(i), units[i]);
        qputenv("CORVANE_MOUNT_UNITS", folder.toLocal8Bit());
    }
    ~ConfiguredMounts()
    {
        const char* names[] = { "CORVANE_FSTAB", "CORVANE_MOUNT_UNITS" };
        for (int i = 0; i < 2; ++i) {
            if (set_[i])
                qputenv(names[i], saved_[i]);
            else
                qunsetenv(names[i]);
        }
    }

private:
    TempDir dir_;
    std::array<QByteArray, 2> saved_;
    std::array<bool, 2> set_ {};
};

QString unreachableName(const QString& destination, const std::optional<QString>& recorded = std::nullopt)
{
    try {
        ImportPlanner::prepareDestination(destination, recorded);
    } catch (const ImportError& error) {
        return error.kind() == ImportError::Kind::destinationUnreachable ? error.name() : error.debugDescription();
    }
    return QStringLiteral("(accepted)");
}

// A disk the system mounts at an ordinary folder (in the fstab, or by a mount unit), not mounted
// now: its folder is a folder of the disk beneath, and nothing is made in it, the project's
// folder nor one below. Other configured mount points, and swap, do not hold a folder back.
TEST(ImportPlannerDestination, AFolderBelowAConfiguredMountPointWaitsForItsDisk)
{
    TempDir home;
    const QString disk = home.mkdir("arch disk");
    const QByteArray escaped = QString(disk).replace(" ", "\\040").toUtf8();
    struct Case {
        const char* what;
        QByteArray fstab;
        QList<QByteArray> units;
        bool waits;
    };
    const Case cases[] = {
        { "an fstab line", "# archive\nUUID=0a1b-2c3d " + escaped + " ext4 noauto,nofail 0 2\n", {}, true },
        { "a mount unit", "", { "[Unit]\nDescription=Archive\n\n[Mount]\nWhat=/dev/disk/by-label/ARCH\nWhere=" + disk.toUtf8() + "\nType=ext4\n" }, true },
        { "a mount unit beside a root line", "/dev/sda1 / ext4 defaults 0 1\n", { "[Mount]\nWhere=" + disk.toUtf8() + "\n" }, true },
        { "a mount point elsewhere", "/dev/sdb1 " + home.filePath("other").toUtf8() + " ext4 noauto 0 2\n", {}, false },
        { "a swap area", "/dev/sdc1 none swap sw 0 0\n", {}, false },
        { "a Where= outside the [Mount] section", "", { "[Unit]\nWhere=" + disk.toUtf8() + "\n" }, false },
        { "nothing configured", "", {}, false },
    };
    for (const Case& c : cases) {
        const ConfiguredMounts mounts(c.fstab, c.units);
        for (const QString& destination : { disk, disk + "/Wedding/2024" }) {
            EXPECT_EQ(unreachableName(destination), c.waits ? disk : QStringLiteral("(accepted)")) << c.what << ": " << destination.toStdString();
            EXPECT_EQ(ImportPlanner::absentMountPoint(destination), c.waits ? std::optional<QString>(disk) : std::nullopt) << c.what;
        }
        if (c.waits) {
            EXPECT_TRUE(QDir(disk).isEmpty()) << c.what;
        } else {
            EXPECT_TRUE(QFileInfo(disk + "/Wedding/2024").isDir()) << c.what;
            QDir(disk + "/Wedding").removeRecursively();
        }
    }
}

// The same with a real disk: refused while it is absent, taken once mounted. A folder whose first
// copies went onto the disk beneath (made before its mount point was known) is then on another
// disk, and says so; the disk it was recorded on, gone, is unreachable as before.
TEST(ImportPlannerDestination, AConfiguredDiskOnceMountedIsTakenAndARecordedOtherDiskIsNamed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "loop devices need root";
    TempDir home;
    const QString disk = home.mkdir("arch-disk");
    const QString image = home.filePath("disk.img");
    ASSERT_EQ(runHelperProgram("truncate", { "-s", "16M", image }), 0);
    ASSERT_EQ(runHelperProgram("mkfs.ext4", { "-q", "-F", image }), 0);
    const QString archive = disk + "/Photos";
    const QString beneath = VolumeInfo::filesystemIdentity(archive);
    ASSERT_FALSE(beneath.isEmpty());
    {
        const ConfiguredMounts mounts("LABEL=ARCH " + disk.toUtf8() + " ext4 noauto,user 0 0\n");
        EXPECT_EQ(unreachableName(archive), disk);
        if (runHelperProgram("mount", { "-o", "loop", image, disk }) != 0)
            GTEST_SKIP() << "cannot loop-mount an ext4 image here";
        EXPECT_EQ(unreachableName(archive), QStringLiteral("(accepted)"));
        EXPECT_TRUE(QFileInfo(archive).isDir());
    }
    const QString onDisk = VolumeInfo::filesystemIdentity(archive);
    EXPECT_FALSE(VolumeInfo::sameFilesystem(beneath, onDisk));
    try {
        ImportPlanner::prepareDestination(archive, beneath);
        ADD_FAILURE() << "accepted a folder recorded on the disk beneath";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::destinationDiskChanged);
        EXPECT_EQ(error.errorDescription(), "The destination folder is on another disk than the one the project archived to: " + archive
                                                + ". Mount that disk there, or choose the folder again in the project to archive on this disk.");
    }
    EXPECT_EQ(::umount2(disk.toUtf8().constData(), 0), 0);
    EXPECT_EQ(unreachableName(archive, onDisk), archive);
    EXPECT_TRUE(QDir(disk).isEmpty());
}

// A disk too full to make the project's folder says it ran out of space.
TEST(ImportPlannerDestination, ADiskTooFullToMakeTheFolderRanOutOfSpace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir home;
    const QString disk = home.mkdir("full");
    if (::mount("tmpfs", disk.toUtf8().constData(), "tmpfs", 0, "size=64k,nr_inodes=3") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const std::shared_ptr<void> unmount(nullptr, [disk](void*) { ::umount2(disk.toUtf8().constData(), MNT_DETACH); });
    for (int i = 0; i < 8; ++i)
        QFile(disk + QStringLiteral("/filler%1").arg(i)).open(QIODevice::WriteOnly);
    try {
        ImportPlanner::prepareDestination(disk + "/Wedding/2024");
        ADD_FAILURE() << "made a folder on a full disk";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::destinationFull) << error.debugDescription().toStdString();
        EXPECT_TRUE(error.errorDescription().startsWith("The destination ran out of space")) << error.errorDescription().toStdString();
    }
}

} // namespace
