#include "CopyTestFiles.h"
#include "support/CallerRecordingFolder.h"
#include "support/FuseFolder.h"
#include "support/TempDir.h"

#include "services/copy/CancellationError.h"
#include "services/copy/DescribedError.h"
#include "services/copy/ImportError.h"
#include "services/copy/SystemError.h"
#include "services/copy/VerifiedCopy.h"
#include "utilities/FileHelpers.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <QFileInfo>
#include <QFile>
#include <atomic>
#include <functional>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using IntegrityVerifier::VerificationError;

namespace {

constexpr qint64 MiB = 1024 * 1024;

class VerifiedCopyTest : public ::testing::Test {
protected:
    TempDir dir;
    QString card = dir.mkdir("card/DCIM/100CANON");
    QString archive = dir.mkdir("archive");
    // Every copy of a test is made inside its temporary folder, pinned as a run pins its archive.
    std::shared_ptr<const DestinationRoot> pinned = DestinationRoot::open(dir.path());

    FileRecord recordFor(const QString& source) const
    {
        FileRecord record;
        record.id = "rec-1";
        record.projectId = "proj-1";
        record.sourcePath = source;
        record.fileName = QFileInfo(source).fileName();
        record.fileSize = sizeOnDisk(source);
        record.status = TransferStatus::copying;
        record.createdAt = QDateTime::fromString("2024-05-01T10:00:00Z", Qt::ISODate);
        return record;
    }

    // The two steps an import runs after the write: the verification, then the commit.
    static FileRecord verifyThenCommit(const VerifiedCopy::WriteOutcome& outcome, const FileRecord& record)
    {
        VerifiedCopy::verifyPartial(outcome);
        return VerifiedCopy::commitPartial(outcome, record);
    }

    // A copy into `root` as the main copy of an import makes it, or as an additional destination
    // does (checked against the source's checksum).
    void copyInto(const QString& source, const QString& finalPath, bool additional, const std::shared_ptr<const DestinationRoot>& root) const
    {
        if (additional)
            VerifiedCopy::copyMatchingChecksum(source, finalPath, IntegrityVerifier::sha256(source), {}, {}, root);
        else
            verifyThenCommit(VerifiedCopy::writePartial(source, finalPath, {}, root), recordFor(source));
    }
};

// Resident pages of a file in the page cache.
qint64 cachedPages(const QString& path)
{
    const int fd = ::open(path.toUtf8().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    ::fstat(fd, &st);
    void* map = ::mmap(nullptr, st.st_size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return -1;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> vec((st.st_size + page - 1) / page);
    ::mincore(map, st.st_size, vec.data());
    ::munmap(map, st.st_size);
    qint64 resident = 0;
    for (unsigned char v : vec)
        resident += v & 1;
    return resident;
}

// Bytes the calling thread has had fetched from storage, as the kernel counts them; -1
// where this kernel does not count them.
qint64 bytesReadFromStorage()
{
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("read_bytes:"))
            return line.mid(11).trimmed().toLongLong();
    return -1;
}

} // namespace

TEST_F(VerifiedCopyTest, RealPhotoIsWrittenVerifiedAndRecordedUnderItsFinalName)
{
    const QString media = sharedMedia("exif-samples/jpg/Canon_40D.jpg");
    if (media.isEmpty())
        GTEST_SKIP() << "shared media not present";
    const QString source = card + "/IMG_0001.JPG";
    ASSERT_TRUE(QFile::copy(media, source));
    const QString finalPath = archive + "/2008/05/IMG_0001.JPG";

    const auto outcome = VerifiedCopy::writePartial(source, finalPath, {}, pinned);
    EXPECT_EQ(outcome.partialPath, finalPath + ".corvane-partial");
    EXPECT_TRUE(existsOnDisk(outcome.partialPath));
    EXPECT_FALSE(existsOnDisk(finalPath));

    const FileRecord before = recordFor(source);
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1);
    const FileRecord done = verifyThenCommit(outcome, before);

    EXPECT_EQ(readAll(finalPath), readAll(media));
    EXPECT_FALSE(existsOnDisk(outcome.partialPath));
    EXPECT_EQ(done.destinationPath, finalPath);
    EXPECT_EQ(done.checksum, IntegrityVerifier::sha256(media));
    EXPECT_EQ(done.checksumAlgorithm, "sha256");
    EXPECT_EQ(done.status, TransferStatus::completed);
    ASSERT_TRUE(done.copiedAt);
    EXPECT_GE(*done.copiedAt, start);
    FileRecord rest = done;
    rest.destinationPath = before.destinationPath;
    rest.checksum = before.checksum;
    rest.checksumAlgorithm = before.checksumAlgorithm;
    rest.status = before.status;
    rest.copiedAt = before.copiedAt;
    EXPECT_EQ(rest, before);
}

TEST_F(VerifiedCopyTest, DatesReachTheFinalFile)
{
    const QString source = dir.write("card/DCIM/100CANON/MVI_0002.MOV", patternBytes(5 * MiB));
    const struct timespec times[2] = { { 1700000000, 5 }, { 1699999999, 987654321 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, source.toUtf8().constData(), times, 0), 0);
    const QString finalPath = archive + "/MVI_0002.MOV";
    verifyThenCommit(VerifiedCopy::writePartial(source, finalPath, {}, pinned), recordFor(source));
    // A copy to an additional destination keeps them too.
    const QString backupPath = dir.filePath("backup/MVI_0002.MOV");
    VerifiedCopy::copyMatchingChecksum(source, backupPath, IntegrityVerifier::sha256(source), {}, {}, pinned);
    for (const QString& copy : { finalPath, backupPath }) {
        struct stat st {};
        ASSERT_EQ(::stat(copy.toUtf8().constData(), &st), 0) << copy.toStdString();
        EXPECT_EQ(st.st_mtim.tv_sec, 1699999999) << copy.toStdString();
        EXPECT_EQ(st.st_mtim.tv_nsec, 987654321) << copy.toStdString();
    }
}

TEST_F(VerifiedCopyTest, VerifiedCopyIsNotLeftInThePageCache)
{
    struct statfs fs {};
    ASSERT_EQ(::statfs(archive.toUtf8().constData(), &fs), 0);
    if (fs.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "tmpfs keeps every file in memory";
    const QString source = dir.write("card/DCIM/100CANON/MVI_0003.MOV", patternBytes(9 * MiB));
    const QString finalPath = archive + "/MVI_0003.MOV";
    verifyThenCommit(VerifiedCopy::writePartial(source, finalPath, {}, pinned), recordFor(source));
    // The re-read came from the disk and the pages were dropped again afterwards.
    EXPECT_EQ(cachedPages(finalPath), 0);
}

TEST_F(VerifiedCopyTest, TheCopyIsReadBackFromTheDiskNotFromTheCache)
{
    struct statfs fs {};
    ASSERT_EQ(::statfs(archive.toUtf8().constData(), &fs), 0);
    // The kernel counts the reads of block devices; a network or FUSE filesystem's go uncounted.
    if (fs.f_type != EXT4_SUPER_MAGIC && fs.f_type != XFS_SUPER_MAGIC && fs.f_type != BTRFS_SUPER_MAGIC)
        GTEST_SKIP() << "not a filesystem on a block device";
    if (bytesReadFromStorage() < 0)
        GTEST_SKIP() << "this kernel does not count a thread's reads";
    // Below one read, exactly one read, and several reads hashed beside them.
    for (const qint64 size : { qint64(50 * 1024), MiB, 5 * MiB + 7 }) {
        const QString name = QStringLiteral("IMG_%1.JPG").arg(size);
        const QString source = dir.write("card/DCIM/100CANON/" + name, patternBytes(size));
        const auto outcome = VerifiedCopy::writePartial(source, archive + "/" + name, {}, pinned);
        const qint64 before = bytesReadFromStorage();
        verifyThenCommit(outcome, recordFor(source));
        EXPECT_GE(bytesReadFromStorage() - before, size) << size;
    }
}

TEST_F(VerifiedCopyTest, EmptySourceFailsAndLeavesNoPartial)
{
    const QString source = dir.write("card/DCIM/100CANON/EMPTY.JPG", "");
    const QString finalPath = archive + "/EMPTY.JPG";
    try {
        VerifiedCopy::writePartial(source, finalPath, {}, pinned);
        FAIL() << "no error";
    } catch (const VerificationError& error) {
        EXPECT_EQ(error.errorDescription(), "Source read as empty: " + source + ".");
    }
    EXPECT_FALSE(existsOnDisk(VerifiedCopy::partialPath(finalPath)));
}

TEST_F(VerifiedCopyTest, SourceThatChangesSizeFailsAndLeavesNoPartial)
{
    const QString source = dir.write("card/DCIM/100CANON/MVI_0004.MOV", patternBytes(10 * MiB));
    const QString finalPath = archive + "/MVI_0004.MOV";
    IntegrityVerifier::WriteOptions options;
    options.onBytesCopied = [&](qint64) { ASSERT_EQ(::truncate(source.toUtf8().constData(), MiB / 2), 0); };
    EXPECT_THROW(VerifiedCopy::writePartial(source, finalPath, options, pinned), VerificationError);
    EXPECT_FALSE(existsOnDisk(VerifiedCopy::partialPath(finalPath)));
}

TEST_F(VerifiedCopyTest, UnreadableSourcesFailAndLeaveNoPartial)
{
    const QString missing = card + "/GONE.JPG";
    const QString finalPath = archive + "/GONE.JPG";
    try {
        VerifiedCopy::writePartial(missing, finalPath, {}, pinned);
        FAIL() << "no error";
    } catch (const VerificationError& error) {
        EXPECT_EQ(error, VerificationError::unreadable(missing));
    }
    EXPECT_FALSE(existsOnDisk(VerifiedCopy::partialPath(finalPath)));

    // A folder opens but cannot be read: the kernel's error arrives as it is.
    const QString folder = dir.mkdir("card/DCIM/NOT_A_FILE.JPG");
    try {
        VerifiedCopy::writePartial(folder, finalPath, {}, pinned);
        FAIL() << "no error";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.code(), EISDIR);
        EXPECT_EQ(error.errorDescription(), "Couldn't read " + folder + ": Is a directory.");
    }
    EXPECT_FALSE(existsOnDisk(VerifiedCopy::partialPath(finalPath)));
}

TEST_F(VerifiedCopyTest, LongCardNamesLandUnderTheirOwnName)
{
    // The partial file's name must fit the 255 bytes of a folder entry, stay apart from another
    // long name that starts the same, and still be known to the sweep by its suffix.
    const QString accented = QString(120, QChar(0x00E9)); // two bytes each
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\xB7").repeated(60); // four bytes each
    const QString names[] = { QString(236, u'n') + ".JPG", QString(251, u'n') + ".JPG", QString(250, u'n') + "1.JPG",
                              accented + "xxxxxxxxxx.JPG", emoji + "1234567.JPG" };
    QList<VerifiedCopy::WriteOutcome> inFlight;
    int seed = 1;
    for (const QString& name : names) {
        ASSERT_LE(name.toUtf8().size(), 255);
        const QString source = dir.write("card/DCIM/" + QString::number(seed) + "/" + name, patternBytes(64 * 1024, seed));
        ++seed;
        inFlight << VerifiedCopy::writePartial(source, archive + "/" + name, {}, pinned);
        const QString partialName = QFileInfo(inFlight.last().partialPath).fileName();
        EXPECT_LE(partialName.toUtf8().size(), 255);
        EXPECT_TRUE(partialName.endsWith(VerifiedCopy::partialSuffix));
        EXPECT_EQ(inFlight.last().partialPath, VerifiedCopy::partialPath(archive + "/" + name));
    }
    for (const VerifiedCopy::WriteOutcome& outcome : inFlight) {
        const FileRecord done = verifyThenCommit(outcome, recordFor(outcome.sourcePath));
        EXPECT_EQ(done.destinationPath, outcome.finalPath);
        EXPECT_EQ(QFileInfo(outcome.finalPath).fileName(), QFileInfo(outcome.sourcePath).fileName());
        EXPECT_EQ(readAll(outcome.finalPath), readAll(outcome.sourcePath));
    }
}

// A link planted at the partial's name is someone else's: it is neither followed nor removed.
TEST_F(VerifiedCopyTest, ALinkAtThePartialsNameIsNeverFollowed)
{
    const QString source = dir.write("card/DCIM/100CANON/A.JPG", "new bytes");
    const QString victim = dir.write("victim.txt", "must stay");
    const QString finalPath = dir.mkdir("archive") + "/A.JPG";
    ASSERT_EQ(::symlink(victim.toUtf8().constData(), VerifiedCopy::partialPath(finalPath).toUtf8().constData()), 0);
    const VerifiedCopy::WriteOutcome outcome = VerifiedCopy::writePartial(source, finalPath, {}, pinned);
    EXPECT_EQ(readAll(victim), "must stay");
    EXPECT_EQ(readAll(outcome.partialPath), "new bytes");
    struct stat st {};
    EXPECT_EQ(::lstat(VerifiedCopy::partialPath(finalPath).toUtf8().constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(VerifiedCopyTest, PartialThatCannotBeCreatedIsUnwritable)
{
    const QString source = dir.write("card/DCIM/100CANON/A.JPG", "photo");
    const QString locked = dir.mkdir("archive/locked");
    QProcess chattr;
    chattr.start("chattr", { "+i", locked });
    if (!chattr.waitForFinished() || chattr.exitCode() != 0)
        GTEST_SKIP() << "this filesystem cannot make a folder immutable";
    const QString finalPath = locked + "/A.JPG";
    std::exception_ptr caught;
    try {
        VerifiedCopy::writePartial(source, finalPath, {}, pinned);
    } catch (...) {
        caught = std::current_exception();
    }
    QProcess::execute("chattr", { "-i", locked });
    ASSERT_TRUE(caught);
    EXPECT_EQ(DescribedError::userMessage(caught), "Can't write: " + VerifiedCopy::partialPath(finalPath) + ".");
}

TEST_F(VerifiedCopyTest, FinalFolderThatCannotBeCreatedIsThePlatformError)
{
    const QString source = dir.write("card/DCIM/100CANON/A.JPG", "photo");
    const QString blocker = dir.write("archive/2024", "a file where a folder should be");
    try {
        VerifiedCopy::writePartial(source, blocker + "/05/A.JPG", {}, pinned);
        FAIL() << "no error";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.code(), ENOTDIR);
    }
}

// Left by a run that was killed, no writer holds its lock: a partial file nobody touched for the
// quiet time, whatever it holds, or one just left that holds only the start of the very file
// being copied. Either is replaced by the copy, under its own name.
TEST_F(VerifiedCopyTest, AKilledRunsPartialIsReplacedFromTheStart)
{
    const struct {
        const char* name;
        bool quiet;
        bool startOfTheSource;
    } cases[] = {
        { "B.JPG", true, false },
        { "K.JPG", false, true },
    };
    for (const auto& c : cases) {
        const QByteArray bytes = patternBytes(3 * MiB, 7);
        const QString source = dir.write(QStringLiteral("card/DCIM/100CANON/") + c.name, bytes);
        const QString finalPath = archive + "/" + c.name;
        const QString old = dir.write(QStringLiteral("archive/") + c.name + ".corvane-partial",
                                      c.startOfTheSource ? bytes.left(MiB + 17) : patternBytes(8 * MiB, 9));
        if (c.quiet) {
            const timespec times[2] = { { 0, UTIME_OMIT }, { ::time(nullptr) - VerifiedCopy::partialQuietSeconds - 60, 0 } };
            ASSERT_EQ(::utimensat(AT_FDCWD, old.toUtf8().constData(), times, 0), 0);
        }
        const auto outcome = VerifiedCopy::writePartial(source, finalPath, {}, pinned);
        EXPECT_EQ(outcome.partialPath, old) << c.name;
        EXPECT_EQ(readAll(outcome.partialPath), bytes) << c.name;
        verifyThenCommit(outcome, recordFor(source));
        EXPECT_EQ(readAll(finalPath), bytes) << c.name;
    }
}

TEST_F(VerifiedCopyTest, WhatAnotherWriterHoldsIsNeverTouchedAndTheNextNameIsTaken)
{
    // Another process writing the same name right now (it holds its partial file's lock), a
    // file at the partial name written a moment ago (a user's, or a writer on a disk without
    // locks), something that is no file, a final name that exists: each is left as it is.
    const struct {
        const char* name;
        const char* other;
        bool locked;
    } cases[] = {
        { "C.JPG", "C.JPG.corvane-partial", true },
        { "H.JPG", "H.JPG.corvane-partial", false },
        { "D.JPG", "D.JPG.corvane-partial/inside", false },
        { "E.JPG", "E.JPG", false },
    };
    for (const auto& c : cases) {
        const QByteArray bytes = patternBytes(MiB, 3);
        const QString source = dir.write(QStringLiteral("card/DCIM/100CANON/") + c.name, bytes);
        const QString finalPath = archive + "/" + c.name;
        const QString other = dir.write(QStringLiteral("archive/") + c.other, "another writer's bytes");
        QFile writer(other);
        if (c.locked) {
            ASSERT_TRUE(writer.open(QIODevice::ReadOnly));
            ASSERT_EQ(::flock(writer.handle(), LOCK_EX | LOCK_NB), 0);
        }
        const auto outcome = VerifiedCopy::writePartial(source, finalPath, {}, pinned);
        EXPECT_EQ(outcome.finalPath, appendingNameSuffix(finalPath, "-1")) << c.name;
        const FileRecord done = verifyThenCommit(outcome, recordFor(source));
        EXPECT_EQ(done.destinationPath, appendingNameSuffix(finalPath, "-1")) << c.name;
        EXPECT_EQ(readAll(*done.destinationPath), bytes) << c.name;
        EXPECT_EQ(readAll(other), "another writer's bytes") << c.name;
    }
}

TEST_F(VerifiedCopyTest, APartialReplacedByAnotherWriterIsNeverRecordedAsTheCopy)
{
    // Another writer removes the partial file and writes its own under the name: before the
    // verification, or between the verification and the rename.
    for (const bool afterVerification : { false, true }) {
        const QString name = afterVerification ? "G.JPG" : "F.JPG";
        const QString source = dir.write("card/DCIM/100CANON/" + name, patternBytes(2 * MiB, 5));
        const QString finalPath = archive + "/" + name;
        const auto outcome = VerifiedCopy::writePartial(source, finalPath, {}, pinned);
        if (afterVerification)
            VerifiedCopy::verifyPartial(outcome);
        ASSERT_EQ(::unlink(outcome.partialPath.toUtf8().constData()), 0);
        dir.write("archive/" + name + ".corvane-partial", "another writer's bytes");
        try {
            afterVerification ? VerifiedCopy::commitPartial(outcome, recordFor(source)) : verifyThenCommit(outcome, recordFor(source));
            ADD_FAILURE() << "recorded as the copy of " << name.toStdString();
        } catch (const VerificationError& error) {
            EXPECT_EQ(error, VerificationError::unreadable(outcome.partialPath));
        }
        EXPECT_FALSE(existsOnDisk(finalPath)) << name.toStdString();
        EXPECT_EQ(readAll(outcome.partialPath), "another writer's bytes") << name.toStdString();
    }
}

TEST_F(VerifiedCopyTest, ADiskUnmountedDuringTheCopyNeverSendsItToTheFolderLeftBehind)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString disk = dir.mkdir("disk");
    if (::mount("tmpfs", disk.toUtf8().constData(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    QDir(disk).mkdir("Photos");
    const std::shared_ptr<const DestinationRoot> root = DestinationRoot::open(disk + "/Photos/");
    const QString source = dir.write("card/DCIM/100CANON/H.JPG", patternBytes(MiB, 8));
    // The disk goes after the run pinned it; its mount folder stays on the system disk.
    ASSERT_EQ(::umount2(disk.toUtf8().constData(), MNT_DETACH), 0);
    const QString finalPath = disk + "/Photos/2024/05/H.JPG";
    const FileRecord done = verifyThenCommit(VerifiedCopy::writePartial(source, finalPath, {}, root), recordFor(source));
    EXPECT_EQ(done.destinationPath, finalPath);
    EXPECT_TRUE(QDir(disk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // It is on the disk that was pinned.
    const int landed = ::openat(root->fd(), "2024/05/H.JPG", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(landed, 0);
    if (landed >= 0)
        ::close(landed);
    root->syncFolder(disk + "/Photos/2024/05");
    EXPECT_THROW(root->openFolder(disk + "/Elsewhere", false), SystemError);
}

// A copy asked for with no pinned destination is refused: made by its path alone, it would
// follow the name into the empty mount folder a detached disk leaves on the system disk.
TEST_F(VerifiedCopyTest, ACopyWithNoPinnedDestinationIsNeverMadeByItsPath)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString source = dir.write("card/DCIM/100CANON/H.JPG", patternBytes(MiB, 9));
    for (const bool additional : { false, true }) {
        TempDir place;
        const QString disk = place.mkdir("disk");
        if (::mount("tmpfs", disk.toUtf8().constData(), "tmpfs", 0, "size=16m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        ASSERT_EQ(::umount2(disk.toUtf8().constData(), MNT_DETACH), 0);
        const QString finalPath = disk + "/Photos/2024/05/H.JPG";
        try {
            copyInto(source, finalPath, additional, nullptr);
            ADD_FAILURE() << "copied with no pinned destination (additional: " << additional << ")";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.code(), ENODEV) << additional;
        }
        EXPECT_TRUE(QDir(disk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty()) << additional;
    }
}

TEST_F(VerifiedCopyTest, CancellationStopsWithinOneChunkAndLeavesNoPartial)
{
    const QString source = dir.write("card/DCIM/100CANON/MVI_0005.MOV", patternBytes(40 * MiB));
    const QString finalPath = archive + "/MVI_0005.MOV";
    std::stop_source stop;
    int chunks = 0;
    IntegrityVerifier::WriteOptions options;
    options.isCancelled = IntegrityVerifier::stopTest(stop.get_token());
    options.onBytesCopied = [&](qint64) {
        ++chunks;
        stop.request_stop();
    };
    EXPECT_THROW(VerifiedCopy::writePartial(source, finalPath, options, pinned), CancellationError);
    EXPECT_EQ(chunks, 1);
    EXPECT_FALSE(existsOnDisk(VerifiedCopy::partialPath(finalPath)));
    EXPECT_FALSE(existsOnDisk(finalPath));
}

TEST_F(VerifiedCopyTest, WriteFaultMidFileIsOutOfSpaceAndLeavesNoPartial)
{
    const QString source = dir.write("card/DCIM/100CANON/MVI_0006.MOV", patternBytes(10 * MiB));
    const QString finalPath = archive + "/MVI_0006.MOV";
    IntegrityVerifier::WriteOptions options;
    options.writeFault = IntegrityVerifier::WriteFault { 6 * MiB, ENOSPC };
    std::exception_ptr caught;
    try {
        VerifiedCopy::writePartial(source, finalPath, options, pinned);
    } catch (...) {
        caught = std::current_exception();
    }
    ASSERT_TRUE(caught);
    EXPECT_TRUE(ImportError::isOutOfSpace(caught));
    EXPECT_EQ(DescribedError::userMessage(caught),
              "Couldn't write " + VerifiedCopy::partialPath(finalPath) + ": No space left on device.");
    EXPECT_FALSE(existsOnDisk(VerifiedCopy::partialPath(finalPath)));
}

TEST_F(VerifiedCopyTest, FullTmpfsIsOutOfSpaceAndLeavesNoPartial)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString small = dir.mkdir("small");
    if (::mount("tmpfs", small.toUtf8().constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const QString source = dir.write("card/DCIM/100CANON/MVI_0007.MOV", patternBytes(3 * MiB));
    const QString finalPath = small + "/clips/MVI_0007.MOV";
    std::exception_ptr caught;
    try {
        VerifiedCopy::writePartial(source, finalPath, {}, pinned);
    } catch (...) {
        caught = std::current_exception();
    }
    const bool partialLeft = existsOnDisk(VerifiedCopy::partialPath(finalPath));
    ::umount2(small.toUtf8().constData(), MNT_DETACH);
    ASSERT_TRUE(caught);
    EXPECT_TRUE(ImportError::isOutOfSpace(caught)) << DescribedError::debugText(caught).toStdString();
    EXPECT_FALSE(partialLeft);
}

TEST_F(VerifiedCopyTest, FinalNameThatAppearsBeforeTheRenameIsKeptAndTheCopyTakesTheNextName)
{
    const QByteArray bytes = patternBytes(MiB + 5);
    const QString source = dir.write("card/DCIM/100CANON/D.JPG", bytes);
    const QString finalPath = archive + "/D.JPG";
    const auto outcome = VerifiedCopy::writePartial(source, finalPath, {}, pinned);
    dir.write("archive/D.JPG", "someone else's file");
    dir.write("archive/D-1.JPG", "and another");
    const FileRecord done = verifyThenCommit(outcome, recordFor(source));
    EXPECT_EQ(done.destinationPath, archive + "/D-2.JPG");
    EXPECT_EQ(readAll(archive + "/D-2.JPG"), bytes);
    EXPECT_EQ(readAll(finalPath), "someone else's file");
    EXPECT_EQ(readAll(archive + "/D-1.JPG"), "and another");
    EXPECT_FALSE(existsOnDisk(outcome.partialPath));
}

// A disk that refuses a rename that must not replace (every one served by libfuse 2) gets the
// name by a hard link. Another writer takes the name between the look-up and the link: the link
// meets their file and leaves it, the copy keeps its partial file and takes the next free name,
// for the main copy and an additional destination alike.
TEST_F(VerifiedCopyTest, LinkFallbackNeverReplacesEither)
{
    for (const bool additional : { false, true }) {
        TempDir place;
        const QString backing = place.mkdir("backing");
        const QString mount = place.mkdir("fuse");
        FuseFolder folder(QStringLiteral("own-numbers-fs.py"), { QStringLiteral("--first-link-taken"), backing, mount }, mount);
        if (!folder.whyUnavailable().isEmpty())
            GTEST_SKIP() << folder.whyUnavailable().toStdString();
        const auto root = DestinationRoot::open(mount);
        const QByteArray bytes = patternBytes(MiB + 3, additional ? 12 : 11);
        const QString source = dir.write(QStringLiteral("card/DCIM/100CANON/G%1.JPG").arg(additional), bytes);
        const QString name = QFileInfo(source).fileName();
        EXPECT_NO_THROW(copyInto(source, mount + "/Photos/" + name, additional, root)) << additional;
        EXPECT_EQ(readAll(backing + "/Photos/" + name), "another writer's file") << additional;
        EXPECT_EQ(readAll(backing + "/Photos/" + appendingNameSuffix(name, "-1")), bytes) << additional;
        EXPECT_EQ(QDir(backing + "/Photos").entryList(QDir::Files).size(), 2) << additional;
    }
}

// Every step after the write works in the folder the write opened: an outcome that lost it is
// refused, never finished by its path.
TEST_F(VerifiedCopyTest, AnOutcomeWithoutItsFolderIsNeverFinishedByItsPath)
{
    const QString source = dir.write("card/DCIM/100CANON/J.JPG", patternBytes(MiB, 10));
    const QString finalPath = archive + "/J.JPG";
    const auto written = VerifiedCopy::writePartial(source, finalPath, {}, pinned);
    VerifiedCopy::WriteOutcome unpinned = written;
    unpinned.folder.reset();
    const struct {
        const char* step;
        std::function<void()> run;
    } steps[] = {
        { "verify", [&] { VerifiedCopy::verifyPartial(unpinned); } },
        { "commit", [&] { VerifiedCopy::commitPartial(unpinned, recordFor(source)); } },
        { "discard", [&] { VerifiedCopy::discardPartial(unpinned); } },
    };
    for (const auto& s : steps) {
        try {
            s.run();
            ADD_FAILURE() << s.step << ": no error";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.code(), ENODEV) << s.step;
        }
        EXPECT_TRUE(existsOnDisk(written.partialPath)) << s.step;
        EXPECT_FALSE(existsOnDisk(finalPath)) << s.step;
    }
    EXPECT_EQ(verifyThenCommit(written, recordFor(source)).destinationPath, finalPath);
}

TEST_F(VerifiedCopyTest, DigestMismatchIsDetectedAndThePartialRemoved)
{
    const QString source = dir.write("card/DCIM/100CANON/F.JPG", patternBytes(5 * MiB));
    const QString finalPath = archive + "/F.JPG";
    const auto outcome = VerifiedCopy::writePartial(source, finalPath, {}, pinned);
    {
        // One flipped bit on the disk, same size.
        QFile partial(outcome.partialPath);
        ASSERT_TRUE(partial.open(QIODevice::ReadWrite));
        partial.seek(4 * MiB + 17);
        char c = 0;
        partial.getChar(&c);
        partial.seek(4 * MiB + 17);
        partial.putChar(static_cast<char>(c ^ 0x01));
    }
    const QString corrupted = IntegrityVerifier::sha256(outcome.partialPath);
    try {
        verifyThenCommit(outcome, recordFor(source));
        FAIL() << "no error";
    } catch (const VerificationError& error) {
        EXPECT_EQ(error, VerificationError::checksumMismatch(outcome.result.hash, corrupted));
    }
    EXPECT_FALSE(existsOnDisk(outcome.partialPath));
    EXPECT_FALSE(existsOnDisk(finalPath));
}

TEST_F(VerifiedCopyTest, PartialWhoseSizeChangedIsASizeMismatch)
{
    const QString source = dir.write("card/DCIM/100CANON/G.JPG", patternBytes(MiB));
    const QString finalPath = archive + "/G.JPG";
    const auto outcome = VerifiedCopy::writePartial(source, finalPath, {}, pinned);
    {
        QFile partial(outcome.partialPath);
        ASSERT_TRUE(partial.open(QIODevice::Append));
        partial.write("!");
    }
    try {
        verifyThenCommit(outcome, recordFor(source));
        FAIL() << "no error";
    } catch (const VerificationError& error) {
        EXPECT_EQ(error, VerificationError::sizeMismatch(MiB, MiB + 1));
    }
    EXPECT_FALSE(existsOnDisk(outcome.partialPath));
}

TEST_F(VerifiedCopyTest, CopyToAdditionalDestinationNeedsTheRecordedChecksum)
{
    const QByteArray bytes = patternBytes(6 * MiB, 3);
    const QString primary = dir.write("archive/H.MOV", bytes);
    const QString recorded = IntegrityVerifier::sha256(primary);
    const QString target = dir.filePath("backup/2024/H.MOV");
    int verificationStarts = 0;
    VerifiedCopy::copyMatchingChecksum(primary, target, recorded, [&] { ++verificationStarts; }, {}, pinned);
    EXPECT_EQ(readAll(target), bytes);
    EXPECT_EQ(verificationStarts, 1);

    const QString second = dir.filePath("backup/2024/H2.MOV");
    const struct {
        std::optional<QString> recorded;
        QString expectedText;
    } rejected[] = { { std::nullopt, QString() }, { QString(64, u'0'), QString(64, u'0') } };
    for (const auto& c : rejected) {
        try {
            VerifiedCopy::copyMatchingChecksum(primary, second, c.recorded, {}, {}, pinned);
            ADD_FAILURE() << "no error";
        } catch (const VerificationError& error) {
            EXPECT_EQ(error, VerificationError::checksumMismatch(c.expectedText, recorded));
        }
        EXPECT_FALSE(existsOnDisk(second));
        EXPECT_FALSE(existsOnDisk(VerifiedCopy::partialPath(second)));
    }
}

TEST_F(VerifiedCopyTest, CopyToAdditionalDestinationStopsWhenCancelled)
{
    const QString primary = dir.write("archive/I.MOV", patternBytes(12 * MiB));
    const QString target = dir.filePath("backup/I.MOV");
    std::atomic<bool> cancelled = false;
    int asked = 0;
    EXPECT_THROW(VerifiedCopy::copyMatchingChecksum(primary, target, std::nullopt, [&] { cancelled = true; },
                                                    [&] { ++asked; return cancelled.load(); }, pinned),
                 CancellationError);
    EXPECT_GT(asked, 3); // the write finished; the re-read stopped at its first chunk
    EXPECT_FALSE(existsOnDisk(VerifiedCopy::partialPath(target)));
}

// A verified copy whose final name is taken and whose next name does not fit a folder entry
// fails to take a name; the partial it leaves is ours and goes at once, for the main copy and
// for an additional destination alike. What stands at the names stays.
TEST_F(VerifiedCopyTest, AVerifiedCopyThatCannotTakeItsNameLeavesNoPartial)
{
    const QString longName = QString(251, u'n') + ".JPG";
    ASSERT_EQ(longName.toUtf8().size(), 255);
    const QByteArray bytes = patternBytes(MiB, 4);
    const QString source = dir.write("card/DCIM/100CANON/" + longName, bytes);
    const struct {
        const char* name;
        bool additional;
    } cases[] = { { "main", false }, { "additional", true } };
    for (const auto& c : cases) {
        const QString folder = dir.mkdir(QStringLiteral("archive/") + c.name);
        const QString finalPath = folder + "/" + longName;
        dir.write(QStringLiteral("archive/") + c.name + "/" + longName, "the first card's file");
        try {
            copyInto(source, finalPath, c.additional, pinned);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.code(), ENAMETOOLONG) << c.name;
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).join(u'/').toStdString(), longName.toStdString())
            << c.name;
        EXPECT_EQ(readAll(finalPath), "the first card's file") << c.name;
    }
}

// A folder of the archive replaced by a link (to a folder elsewhere, or to nothing) after the
// run pinned the archive: the copy fails saying so, and nothing lands where the link points,
// for the main copy and an additional destination alike, and whichever folder is the link.
TEST_F(VerifiedCopyTest, ALinkWhereAFolderOfTheArchiveBelongsIsNeverFollowed)
{
    const QString source = dir.write("card/DCIM/100CANON/A.JPG", patternBytes(MiB, 6));
    const struct {
        const char* name;
        const char* link;       // below the archive
        bool dangling;
        bool additional;
    } cases[] = {
        { "a folder on the way", "2024", false, false },
        { "the file's own folder", "2024/05", false, false },
        { "a link to nothing", "2024", true, false },
        { "an additional destination", "2024", false, true },
    };
    for (const auto& c : cases) {
        TempDir place;
        const QString root = place.mkdir("archive");
        const QString elsewhere = place.mkdir("elsewhere");
        const std::shared_ptr<const DestinationRoot> pinned = DestinationRoot::open(root);
        const QString link = root + "/" + c.link;
        QDir().mkpath(VerifiedCopy::parentFolder(link));
        const QString target = c.dangling ? elsewhere + "/missing" : elsewhere;
        ASSERT_EQ(::symlink(target.toUtf8().constData(), link.toUtf8().constData()), 0) << c.name;
        const QString finalPath = root + "/2024/05/A.JPG";
        try {
            copyInto(source, finalPath, c.additional, pinned);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.errorDescription().toStdString(), ("Couldn't open the folder " + link + ": it is a link, not a folder.").toStdString())
                << c.name;
        }
        QDirIterator it(elsewhere, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        EXPECT_FALSE(it.hasNext()) << c.name << ": " << (it.hasNext() ? it.next().toStdString() : std::string());
        struct stat st {};
        EXPECT_EQ(::lstat(link.toUtf8().constData(), &st), 0) << c.name;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.name;
    }
}

// An archive disk served in user space whose inode numbers are its own, as many network and
// user-space disks have: a rename that must not replace is refused, and the new name of a hard
// link gets a number of its own. The copy that the link published is proved by its bytes.
TEST_F(VerifiedCopyTest, ALinkedNameOnADiskThatNumbersItsOwnFilesIsProvedByItsBytes)
{
    const QString backing = dir.mkdir("own-backing");
    const QString mount = dir.mkdir("own-fuse");
    FuseFolder folder(QStringLiteral("own-numbers-fs.py"), { backing, mount }, mount);
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();
    const auto root = DestinationRoot::open(mount);
    for (const bool additional : { false, true }) {
        const QString name = additional ? "B.JPG" : "A.JPG";
        const QByteArray bytes = patternBytes(5 * MiB + 3, additional ? 2 : 1);
        const QString source = dir.write("card/DCIM/100CANON/" + name, bytes);
        const QString finalPath = mount + "/Photos/" + name;
        // Another writer takes the wanted name before the move: the link meets it, and the copy
        // lands on the next free name.
        const auto takeName = [&] { dir.write("own-backing/Photos/" + name, "someone else's file"); };
        if (additional) {
            EXPECT_NO_THROW(VerifiedCopy::copyMatchingChecksum(source, finalPath, IntegrityVerifier::sha256(source), takeName, {}, root));
        } else {
            FileRecord done;
            EXPECT_NO_THROW({
                const auto outcome = VerifiedCopy::writePartial(source, finalPath, {}, root);
                takeName();
                done = verifyThenCommit(outcome, recordFor(source));
            });
            EXPECT_EQ(done.destinationPath, mount + "/Photos/A-1.JPG");
            EXPECT_EQ(done.status, TransferStatus::completed);
        }
        const QString landed = backing + "/Photos/" + (additional ? "B-1.JPG" : "A-1.JPG");
        EXPECT_EQ(readAll(landed), bytes) << name.toStdString();
        EXPECT_EQ(readAll(backing + "/Photos/" + name), "someone else's file");
        EXPECT_EQ(QDir(backing + "/Photos").entryList(QDir::Files).filter(".corvane-partial"), QStringList()) << name.toStdString();
    }
}

TEST_F(VerifiedCopyTest, ALinkedNameThatAnotherWriterTakesAtOnceIsNeverTheCopyAndStaysTheirs)
{
    const QString backing = dir.mkdir("taken-backing");
    const QString mount = dir.mkdir("taken-fuse");
    FuseFolder folder(QStringLiteral("own-numbers-fs.py"), { QStringLiteral("--link-taken"), backing, mount }, mount);
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();
    const auto root = DestinationRoot::open(mount);
    for (const bool additional : { false, true }) {
        const QString name = additional ? "D.JPG" : "C.JPG";
        const QString source = dir.write("card/DCIM/100CANON/" + name, patternBytes(MiB, 3));
        EXPECT_THROW(copyInto(source, mount + "/Photos/" + name, additional, root), VerificationError) << name.toStdString();
        EXPECT_EQ(readAll(backing + "/Photos/" + name), "another writer's file") << name.toStdString();
        EXPECT_EQ(QDir(backing + "/Photos").entryList(QDir::Files).filter(".corvane-partial"), QStringList()) << name.toStdString();
    }
}

// A disk that numbers a file anew at every look: no name there can be proved to hold the file
// written. The write says so at once, instead of trying name after name, and leaves nothing.
TEST_F(VerifiedCopyTest, ADiskThatRenumbersItsFilesAtEveryLookRefusesTheCopyAndLeavesNothing)
{
    const QString backing = dir.mkdir("renumbering-backing");
    const QString mount = dir.mkdir("renumbering-fuse");
    FuseFolder folder(QStringLiteral("own-numbers-fs.py"), { QStringLiteral("--renumber"), backing, mount }, mount);
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();
    const auto root = DestinationRoot::open(mount);
    const QString source = dir.write("card/DCIM/100CANON/F.JPG", patternBytes(MiB, 6));
    try {
        VerifiedCopy::writePartial(source, mount + "/Photos/F.JPG", {}, root);
        FAIL() << "a copy was made where no name can be proved";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.code(), ENOTSUP);
        EXPECT_EQ(error.errorDescription(), "Couldn't write " + mount + "/Photos/F.JPG.corvane-partial: the disk gives its files a new "
                                            "identity at every look, so no copy there can be verified.");
    }
    EXPECT_EQ(QDir(backing + "/Photos").entryList(QDir::Files), QStringList());

    // A stopped run tries no name at all.
    IntegrityVerifier::WriteOptions stopped;
    stopped.isCancelled = [] { return true; };
    EXPECT_THROW(VerifiedCopy::writePartial(source, mount + "/Photos/F.JPG", stopped, root), CancellationError);
    EXPECT_EQ(QDir(backing + "/Photos").entryList(QDir::Files), QStringList());
}

// Where a link keeps the inode (a user-space disk that passes its numbers through), the
// number proves the name: the copy is not read again under it.
TEST_F(VerifiedCopyTest, ALinkedNameThatKeepsItsInodeIsProvedWithoutReadingItAgain)
{
    const QString backing = dir.mkdir("kept-backing");
    const QString mount = dir.mkdir("kept-fuse");
    CallerRecordingFolder folder(backing, mount, dir.filePath("kept-calls.log"));
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();
    const auto root = DestinationRoot::open(mount);
    const QByteArray bytes = patternBytes(2 * MiB, 4);
    const QString source = dir.write("card/DCIM/100CANON/E.JPG", bytes);
    const auto outcome = VerifiedCopy::writePartial(source, mount + "/Photos/E.JPG", {}, root);
    VerifiedCopy::verifyPartial(outcome);
    folder.clear();
    EXPECT_EQ(VerifiedCopy::commitPartial(outcome, recordFor(source)).destinationPath, mount + "/Photos/E.JPG");
    QStringList calls;
    for (const CallerRecordingFolder::Call& call : folder.callsFrom(CallerRecordingFolder::mainThread()))
        calls << call.operation + u' ' + call.path;
    EXPECT_TRUE(calls.contains("link /Photos/E.JPG")) << calls.join(", ").toStdString();
    EXPECT_FALSE(calls.contains("open /Photos/E.JPG")) << calls.join(", ").toStdString();
    EXPECT_FALSE(calls.contains("read /Photos/E.JPG")) << calls.join(", ").toStdString();
    EXPECT_EQ(readAll(backing + "/Photos/E.JPG"), bytes);
}
