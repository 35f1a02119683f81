// An archive or a backup on a real disk mounted where users mount disks: straight under /media,
// at /mnt itself, in a user's folder of /media or /run/media, anywhere else, and reached through a
// symbolic link. The folder is taken wherever its disk is mounted; while the disk is absent the
// import is refused before anything is made, naming the disk's mount folder. Each run mounts its
// disk in a mount namespace of its own, so that the machine's mounts stay as they are whatever
// happens to the test. Needs root and loop devices.

#include "CommandLineSupport.h"
#include "support/HelperProgram.h"
#include "support/MediaFolder.h"
#include "support/OwnMountNamespace.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include "models/Project.h"
#include "services/copy/ImportError.h"
#include "services/store/DatabaseService.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int kMountRefused = 97;

// Mounts the image (when one is given) at the folder, runs the command, and lists the disk's files
// with their SHA-256 before unmounting it. Run in a private mount namespace: its mounts end with it.
const char* const kInNamespace = R"(image="$1"; at="$2"; listing="$3"; shift 3
if [ -n "$image" ]; then mount -o loop "$image" "$at" || exit 97; fi
"$@"; status=$?
if [ -n "$image" ]; then (cd "$at" && find . -type f -exec sha256sum {} +) > "$listing"; umount "$at"; fi
exit $status)";

RunOutcome runWithDiskAt(const QString& image, const QString& at, const QString& listing, const QStringList& arguments,
                         const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("unshare"),
                  inOwnMountNamespace(QStringList { "sh", "-c", kInNamespace, "sh", image, at, listing, QStringLiteral(CORVANE_BINARY) } + arguments));
    return waitForRun(process);
}

// The listed files by their path on the disk, each with its SHA-256.
QMap<QString, QString> diskFiles(const QString& listing)
{
    QMap<QString, QString> files;
    for (const QString& line : QString::fromUtf8(readAll(listing)).split(u'\n', Qt::SkipEmptyParts))
        files.insert(line.mid(64 + 2 + 2), line.left(64));
    return files;
}

QString accountName()
{
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

} // namespace

TEST(DestinationOnAMountedDisk, IsTakenWhereverTheDiskIsMountedAndRefusedWhileTheDiskIsAbsent)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "loop devices need root";
    if (const QString tool = missingTool({ "unshare", "mkfs.ext4", "sha256sum" }); !tool.isEmpty())
        GTEST_SKIP() << tool.toStdString() << " is not installed";
    MediaFolder straight;
    MediaFolder users;
    MediaFolder runUsers("/run/media");
    MediaFolder bare;
    for (const MediaFolder* folder : { &straight, &users, &runUsers, &bare }) {
        if (folder->path().isEmpty())
            GTEST_SKIP() << folder->unavailableReason().toStdString();
    }
    TempDir scratch;
    TempDir card;
    QMap<QString, QString> cardFiles;
    for (int i = 1; i <= 2; ++i) {
        const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QChar(u'0'));
        const QByteArray bytes = randomBytes(64 * 1024, static_cast<quint32>(i));
        card.write("DCIM/100TEST/" + name, bytes);
        cardFiles.insert(name, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    }

    const QString userDisk = QDir(users.path()).filePath("ARCHIVE");
    const QString runUserDisk = QDir(runUsers.path()).filePath("ARCHIVE");
    ASSERT_TRUE(QDir().mkpath(userDisk) && QDir().mkpath(runUserDisk));
    const QString elsewhere = scratch.mkdir("srv/photo disk");
    const QString link = scratch.filePath("to-the-disk");
    ASSERT_TRUE(QFile::link(straight.path(), link));
    // A disk the desktop mounted in the user's folder, gone with its mount folder.
    const QString gone = QStringLiteral("/media/%1/corvane-gone-%2").arg(accountName()).arg(::getpid());
    const QString runGone = QStringLiteral("/run/media/%1/corvane-gone-%2").arg(accountName()).arg(::getpid());
    const QString linkToGone = scratch.filePath("to-the-gone-disk");
    ASSERT_TRUE(QFile::link(gone + "/Smith Wedding", linkToGone));
    ASSERT_FALSE(QFileInfo::exists(gone));
    ASSERT_FALSE(QFileInfo::exists(runGone));
    // Should a run make folders for a disk that is gone all the same, they go with the test; a
    // user's folder only while empty, as other tests may mount disks in it meanwhile.
    QStringList userFoldersMadeByRuns;
    for (const QString& folder : { gone, runGone }) {
        if (!QFileInfo::exists(QFileInfo(folder).path()))
            userFoldersMadeByRuns << QFileInfo(folder).path();
    }
    const std::shared_ptr<void> tidy(nullptr, [=](void*) {
        QDir(gone).removeRecursively();
        QDir(runGone).removeRecursively();
        for (const QString& folder : userFoldersMadeByRuns)
            QDir().rmdir(folder);
    });

    struct Case {
        const char* what;
        QString diskAt; // where the disk is mounted; empty: it is absent
        QString folder;
        bool backup;
        QString onDisk; // the folder's place on the disk when it is taken
        QString refusedAt; // the mount folder named when it is refused
    };
    const Case cases[] = {
        { "a disk straight under /media", straight.path(), straight.path() + "/Smith Wedding", false, "Smith Wedding", {} },
        { "a disk at /mnt", "/mnt", "/mnt/Photos", false, "Photos", {} },
        { "a disk in a user's folder of /media", userDisk, userDisk + "/Sub", false, "Sub", {} },
        { "a disk in a user's folder of /run/media", runUserDisk, runUserDisk + "/Sub", false, "Sub", {} },
        { "a disk mounted elsewhere", elsewhere, elsewhere + "/Sub", false, "Sub", {} },
        { "a link to a disk under /media", straight.path(), link + "/Sub", false, "Sub", {} },
        { "a backup on a disk straight under /media", straight.path(), straight.path() + "/Backup", true, "Backup", {} },
        { "a backup on a disk at /mnt", "/mnt", "/mnt/Backup", true, "Backup", {} },
        { "a mount folder of /media without its disk", {}, bare.path() + "/Sub", false, {}, bare.path() },
        { "a disk gone from a user's folder of /media", {}, gone + "/Sub", false, {}, gone },
        { "a disk gone from a user's folder of /run/media", {}, runGone + "/Sub", false, {}, runGone },
        { "a link to a disk gone", {}, linkToGone, false, {}, gone },
        { "a backup on a mount folder without its disk", {}, bare.path() + "/Backup", true, {}, bare.path() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        const QString database = home.filePath("data/corvane.sqlite");
        QString image;
        if (!c.diskAt.isEmpty()) {
            image = home.filePath("disk.img");
            ASSERT_EQ(runHelperProgram("truncate", { "-s", "16M", image }), 0);
            ASSERT_EQ(runHelperProgram("mkfs.ext4", { "-q", "-F", image }), 0);
        }
        QStringList arguments { "--ingest", card.path(), "--project", "Trip" };
        if (c.backup) {
            DatabaseService store(database);
            Project project = Project::makeNew("Trip", home.filePath("archive"), "{KIND}");
            project.secondaryDestinationPaths = { c.folder };
            store.save(project);
        } else {
            arguments << "--into" << c.folder << "--template" << "{KIND}";
        }

        const RunOutcome outcome = runWithDiskAt(image, c.diskAt, home.filePath("listing"), arguments, corvaneEnvironment(home.path()));
        if (outcome.status == kMountRefused)
            GTEST_SKIP() << "cannot loop-mount an ext4 image here";
        const QList<Row> records = fileRecords(database);
        if (c.refusedAt.isEmpty()) {
            EXPECT_EQ(outcome.status, 0) << outcome.out.toStdString();
            const QMap<QString, QString> onDisk = diskFiles(home.filePath("listing"));
            for (auto file = cardFiles.cbegin(); file != cardFiles.cend(); ++file)
                EXPECT_EQ(onDisk.value(c.onDisk + "/Photos/" + file.key()).toStdString(), file.value().toStdString()) << file.key().toStdString();
            EXPECT_EQ(records.size(), cardFiles.size());
            for (const Row& record : records)
                EXPECT_EQ(record.status.toStdString(), "completed") << record.destinationPath.toStdString();
        } else {
            EXPECT_EQ(outcome.status, 1) << outcome.out.toStdString();
            EXPECT_EQ(outcome.lines().value(outcome.lines().size() - 1).toStdString(),
                      ("Failed: " + ImportError::destinationUnreachable(c.refusedAt).errorDescription()).toStdString());
            EXPECT_FALSE(QFileInfo::exists(c.folder));
            EXPECT_TRUE(QDir(c.refusedAt).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
            EXPECT_TRUE(filesUnder(home.filePath("archive")).isEmpty());
            EXPECT_TRUE(records.isEmpty());
        }
    }
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_FALSE(QFileInfo::exists(runGone));
}
