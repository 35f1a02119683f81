// A photographer's ordinary day through the real window, on a virtual display, with real disks
// mounted where users' systems mount them: an archive disk straight under /media, a backup disk
// and the cards under /media/USER. Two projects; a card, then two at once, then the first card
// again; the other project; the window closed and opened again. At each step the status strip,
// the lane cards and the tiles are read from the window's models, and the archive, the backup and
// the history are compared with the cards by their bytes.
//
// The day runs in a child of the test binary in a mount namespace of its own: the monitor sees
// only the disks the day mounts, no other test sees them, and they go with the child however it
// ends. Needs root, loop devices, Xvfb and the shared camera files.

#include "WindowDriver.h"
#include "support/HelperProgram.h"
#include "support/MediaFolder.h"
#include "support/OwnMountNamespace.h"
#include "support/ProjectSaves.h"
#include "support/VirtualDisplay.h"

#include "platform/VolumeFacts.h"
#include "services/planning/FolderSizeScanner.h"
#include "services/planning/MetadataExtractor.h"
#include "utilities/UserText.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const QString kArchiveDiskVariable = QStringLiteral("CORVANE_DAY_ARCHIVE_DISK");
const QString kUserMediaVariable = QStringLiteral("CORVANE_DAY_USER_MEDIA");
const QString kImagesVariable = QStringLiteral("CORVANE_DAY_IMAGES");

// The real camera files of the day's cards: photos of eight cameras and a QuickTime clip.
const QStringList kCameraFiles {
    QStringLiteral("exif-samples/jpg/Canon_40D.jpg"),          QStringLiteral("exif-samples/jpg/Nikon_D70.jpg"),
    QStringLiteral("exiftool-samples/QuickTime.mov"),          QStringLiteral("exif-samples/jpg/Pentax_K10D.jpg"),
    QStringLiteral("exif-samples/jpg/Canon_PowerShot_S40.jpg"), QStringLiteral("exif-samples/jpg/Panasonic_DMC-FZ30.jpg"),
    QStringLiteral("exif-samples/jpg/Nikon_COOLPIX_P1.jpg"),   QStringLiteral("exif-samples/jpg/Kodak_CX7530.jpg"),
    QStringLiteral("exif-samples/jpg/Canon_DIGITAL_IXUS_400.jpg"),
};

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Every file under a folder, by its path below it.
QMap<QString, QByteArray> filesUnder(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), readAll(path));
    }
    return files;
}

// A disk of the day: a small ext4 image holding a folder's files, plugged in (loop-mounted) at
// the folder where the user's system mounts it.
class DayDisk {
public:
    DayDisk(const QString& image, const QString& label, const QString& mountPoint)
        : image_(image)
        , label_(label)
        , mountPoint_(mountPoint)
    {
    }

    // Empty when made; otherwise what failed.
    QString make(const QString& contents, int megabytes) const
    {
        QFile file(image_);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) * 1024 * 1024))
            return QStringLiteral("cannot make the image ") + image_;
        file.close();
        QStringList arguments { QStringLiteral("-q"), QStringLiteral("-L"), label_ };
        if (!contents.isEmpty())
            arguments << QStringLiteral("-d") << contents;
        if (runHelperProgram(QStringLiteral("mkfs.ext4"), arguments << image_) != 0)
            return QStringLiteral("mkfs.ext4 failed for ") + label_;
        return {};
    }
    bool plugIn() const
    {
        QDir().mkpath(mountPoint_);
        return runHelperProgram(QStringLiteral("mount"), { QStringLiteral("-o"), QStringLiteral("loop"), image_, mountPoint_ }) == 0;
    }
    bool isPlugged() const { return VolumeInfo::isMountPoint(mountPoint_); }
    void pullOut() const
    {
        if (isPlugged())
            runHelperProgram(QStringLiteral("umount"), { QStringLiteral("-d"), QStringLiteral("--"), mountPoint_ });
    }
    const QString& label() const { return label_; }
    const QString& mountPoint() const { return mountPoint_; }

private:
    QString image_;
    QString label_;
    QString mountPoint_;
};

// A disk that takes no write while held, as a slow backup disk keeps a copy waiting: its
// filesystem frozen, thawed when let go (at the latest when this goes).
class HeldWrites {
public:
    explicit HeldWrites(const QString& mountPoint)
        : fd_(::open(QFile::encodeName(mountPoint).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        held_ = fd_ >= 0 && ::ioctl(fd_, FIFREEZE, 0) == 0;
    }
    ~HeldWrites()
    {
        release();
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;
    bool held() const { return held_; }
    void release()
    {
        if (std::exchange(held_, false))
            ::ioctl(fd_, FITHAW, 0);
    }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Every state the window's status strip, lane cards and tiles showed, in order, each once per
// change: "strip: EYEBROW | headline | detail", "lane CARD: ...", "tile NAME: BADGE | subtitle".
class ShownTexts : public QObject {
public:
    explicit ShownTexts(RootViewModel& root)
        : root_(root)
    {
        StatusStripModel* strip = root.status()->strip();
        connect(strip, &StatusStripModel::changed, this, &ShownTexts::noteStrip);
        connect(root.status(), &StatusAreaModel::lanesChanged, this, &ShownTexts::followLanes);
        TileListModel* tiles = root.tiles();
        connect(tiles, &QAbstractItemModel::modelReset, this, &ShownTexts::noteTiles);
        connect(tiles, &QAbstractItemModel::layoutChanged, this, &ShownTexts::noteTiles);
        connect(tiles, &QAbstractItemModel::dataChanged, this, &ShownTexts::noteTiles);
        connect(tiles, &QAbstractItemModel::rowsInserted, this, &ShownTexts::noteTiles);
        noteStrip();
        followLanes();
        noteTiles();
    }

    const QStringList& seen() const { return seen_; }
    // What was seen since the last mark.
    QStringList sinceMark() const { return seen_.mid(mark_); }
    void mark() { mark_ = seen_.size(); }
    bool sawSinceMark(const QString& entry) const { return sinceMark().contains(entry); }
    // The entries since the mark that say an import failed or stopped: an error's eyebrow or
    // badge, or the texts of a card that left.
    QStringList failuresSinceMark() const
    {
        QStringList found;
        for (const QString& entry : sinceMark()) {
            const QString shown = entry.section(QStringLiteral(": "), 1);
            if (shown.section(QStringLiteral(" | "), 0, 0).compare(QStringLiteral("error"), Qt::CaseInsensitive) == 0
                || entry.contains(QStringLiteral("no longer connected")) || entry.contains(QStringLiteral("The import stopped")))
                found << entry;
        }
        return found;
    }

    static QString stripEntry(const QString& eyebrow, const QString& headline, const QString& detail)
    {
        return QStringLiteral("strip: ") + eyebrow + QStringLiteral(" | ") + headline + QStringLiteral(" | ") + detail;
    }

private:
    void note(const QString& source, const QString& shown)
    {
        if (last_.value(source) == shown && last_.contains(source))
            return;
        last_.insert(source, shown);
        seen_ << source + QStringLiteral(": ") + shown;
    }
    void noteStrip()
    {
        const StatusStripModel* strip = root_.status()->strip();
        note(QStringLiteral("strip"), strip->eyebrow() + QStringLiteral(" | ") + strip->headline() + QStringLiteral(" | ") + strip->detail());
    }
    void followLanes()
    {
        QList<QObject*> lanes = root_.status()->otherLanes();
        if (LaneCardModel* featured = root_.status()->featuredLane())
            lanes.prepend(featured);
        for (QObject* object : lanes) {
            auto* lane = qobject_cast<LaneCardModel*>(object);
            if (!lane || followed_.contains(lane))
                continue;
            followed_.insert(lane);
            const auto noteLane = [this, lane] {
                note(QStringLiteral("lane ") + lane->laneId(),
                     lane->eyebrow() + QStringLiteral(" | ") + lane->headline() + QStringLiteral(" | ") + lane->detail());
            };
            connect(lane, &LaneCardModel::changed, this, noteLane);
            noteLane();
        }
    }
    void noteTiles()
    {
        const TileListModel* tiles = root_.tiles();
        for (int row = 0; row < tiles->rowCount(); ++row) {
            const QModelIndex index = tiles->index(row);
            if (tiles->data(index, TileListModel::IsAddRole).toBool())
                continue;
            note(QStringLiteral("tile ") + tiles->data(index, TileListModel::NameRole).toString(),
                 tiles->data(index, TileListModel::BadgeRole).toString() + QStringLiteral(" | ")
                     + tiles->data(index, TileListModel::SubtitleRole).toString());
        }
    }

    RootViewModel& root_;
    QStringList seen_;
    qsizetype mark_ = 0;
    QHash<QString, QString> last_;
    QSet<LaneCardModel*> followed_;
};

// The child's side: the day itself, with the disks' places named in its environment.
class OrdinaryDayInAChild : public WindowFixture {
protected:
    std::optional<double> motionScale() const override { return 0; }
    std::unique_ptr<DeviceMonitor> makeMonitor() override { return std::make_unique<DeviceMonitor>(); }

    void SetUp() override
    {
        archiveDiskAt = qEnvironmentVariable(kArchiveDiskVariable.toUtf8().constData());
        userMedia = qEnvironmentVariable(kUserMediaVariable.toUtf8().constData());
        images = qEnvironmentVariable(kImagesVariable.toUtf8().constData());
        if (archiveDiskAt.isEmpty() || userMedia.isEmpty() || images.isEmpty())
            GTEST_SKIP() << "run by its parent test only";
        MetadataExtractor::initializeLibraries();
        WindowFixture::SetUp();
        started = true;
    }

    void TearDown() override
    {
        backupHeld.reset();
        if (!started)
            return;
        shown.reset();
        WindowFixture::TearDown();
        for (const auto& disk : disks)
            disk->pullOut();
    }

    void openWindow()
    {
        ASSERT_NE(showWindow(QSize(1100, 720)), nullptr);
        shown = std::make_unique<ShownTexts>(*root);
    }

    // The window, its controller and the store closed as the program ends, and opened again.
    void reopen()
    {
        shown.reset();
        window = nullptr;
        loaded = {};
        root.reset();
        manager.reset();
        waitForBackgroundWork();
        // The program ends: nothing it measured is known to the next.
        for (const QString& folder : archives)
            FolderSizeScanner::shared().invalidate(folder);
        const QString path = database->path();
        database.reset();
        database = std::make_unique<DatabaseService>(path);
        manager = makeManager();
        manager->start();
        root = std::make_unique<RootViewModel>(*manager, panels);
        openWindow();
    }

    // A card folder of camera files taken from the shared collection (`first` and on), named as
    // the camera names them; the files by name.
    QMap<QString, QByteArray> cardFiles(const QString& folder, qsizetype first, qsizetype count)
    {
        QMap<QString, QByteArray> files;
        for (qsizetype i = first; i < first + count; ++i) {
            const QString source = sharedMedia(kCameraFiles[i]);
            const bool clip = source.endsWith(QStringLiteral(".mov"));
            const QString name = QStringLiteral("%1_%2.%3").arg(clip ? "MVI" : "IMG").arg(i + 1, 4, 10, QChar(u'0')).arg(clip ? "MOV" : "JPG");
            const QByteArray bytes = readAll(source);
            EXPECT_FALSE(bytes.isEmpty()) << kCameraFiles[i].toStdString();
            QDir().mkpath(folder + QStringLiteral("/DCIM/100CANON"));
            QFile file(folder + QStringLiteral("/DCIM/100CANON/") + name);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) << name.toStdString();
            files.insert(name, bytes);
        }
        return files;
    }

    // A disk of the day holding the files of `contents` (none when empty), made and not yet
    // plugged in; pulled out at the end if still in.
    const DayDisk& makeDisk(const QString& label, const QString& mountPoint, const QString& contents, int megabytes)
    {
        disks.push_back(std::make_unique<DayDisk>(images + u'/' + label + QStringLiteral(".img"), label, mountPoint));
        const QString failed = disks.back()->make(contents, megabytes);
        EXPECT_TRUE(failed.isEmpty()) << failed.toStdString();
        return *disks.back();
    }

    // A card of the day under the user's media folder, with `count` camera files from `first`.
    const DayDisk& makeCard(const QString& label, qsizetype first, qsizetype count, QMap<QString, QByteArray>& files)
    {
        files = cardFiles(images + u'/' + label, first, count);
        return makeDisk(label, userMedia + u'/' + label, images + u'/' + label, 16);
    }

    bool listed(const DayDisk& disk) const
    {
        const QList<Device>& devices = manager->deviceMonitor().devices();
        return std::any_of(devices.cbegin(), devices.cend(), [&](const Device& device) { return device.mountPoint == disk.mountPoint(); });
    }

    // The tile of a project: its badge and subtitle.
    std::pair<QString, QString> tileTexts(const QString& projectId) const
    {
        const TileListModel* tiles = root->tiles();
        for (int row = 0; row < tiles->rowCount(); ++row) {
            const QModelIndex index = tiles->index(row);
            if (tiles->data(index, TileListModel::ProjectIdRole).toString() == projectId)
                return { tiles->data(index, TileListModel::BadgeRole).toString(), tiles->data(index, TileListModel::SubtitleRole).toString() };
        }
        return {};
    }

    StatusStripModel& strip() const { return *root->status()->strip(); }
    QString stripNow() const { return ShownTexts::stripEntry(strip().eyebrow(), strip().headline(), strip().detail()); }

    // Arms the project as a user does: a click on its tile.
    void arm(const Project& project)
    {
        QQuickItem* tile = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (tile = tileOf(project.id)) != nullptr; })) << "no tile for " << project.name.toStdString();
        WindowDriver::restsInPlace(window, tile);
        click(tile);
        ASSERT_TRUE(waitUntil([&] { return manager->copyEngine().isArmed(project); })) << "the click did not arm " << project.name.toStdString();
        EXPECT_TRUE(waitUntil([&] {
            return strip().eyebrow() == u"LISTENING" && strip().headline() == QStringLiteral("Listening — ") + UserText::isolated(project.name);
        })) << stripNow().toStdString();
        EXPECT_TRUE(waitUntil([&] { return tileTexts(project.id).first == u"LISTENING"; })) << tileTexts(project.id).first.toStdString();
    }

    // The archive holds each card file once, by its name and bytes; the backup holds the
    // archive's files at the same places; the project's history has one completed record per
    // archived file, of its bytes, stamped as backed up.
    void expectArchivedBackedUpAndRecorded(const Project& project, const QMap<QString, QByteArray>& cardFiles) const
    {
        SCOPED_TRACE("project " + project.name.toStdString());
        const QMap<QString, QByteArray> archive = filesUnder(project.destinationPath);
        QMap<QString, QByteArray> byName;
        for (auto it = archive.cbegin(); it != archive.cend(); ++it)
            byName.insert(QFileInfo(it.key()).fileName(), it.value());
        EXPECT_EQ(archive.size(), cardFiles.size()) << QStringList(archive.keys()).join(u' ').toStdString();
        EXPECT_TRUE(byName == cardFiles) << "archived: " << QStringList(byName.keys()).join(u' ').toStdString() << "; on the cards: "
                                         << QStringList(cardFiles.keys()).join(u' ').toStdString();
        const QMap<QString, QByteArray> backup = filesUnder(project.secondaryDestinationPaths.value(0));
        EXPECT_TRUE(backup == archive) << "backed up: " << QStringList(backup.keys()).join(u' ').toStdString() << "; archived: "
                                       << QStringList(archive.keys()).join(u' ').toStdString();

        const QList<FileRecord> records = DatabaseService(database->path()).completedFileRecords(project.id);
        EXPECT_EQ(records.size(), cardFiles.size());
        QSet<QString> recordedPaths;
        for (const FileRecord& record : records) {
            const QString path = record.destinationPath.value_or(QString());
            recordedPaths.insert(path);
            EXPECT_TRUE(path.startsWith(project.destinationPath + u'/')) << path.toStdString();
            EXPECT_EQ(record.checksum.value_or(QString()).toStdString(), sha256(readAll(path)).toStdString()) << path.toStdString();
            EXPECT_EQ(record.checksum.value_or(QString()).toStdString(), sha256(cardFiles.value(record.fileName)).toStdString())
                << record.fileName.toStdString();
            EXPECT_TRUE(record.secondaryCopiedAt.has_value()) << record.fileName.toStdString();
        }
        EXPECT_EQ(recordedPaths.size(), archive.size());
    }

    bool anyEngineWorks() const
    {
        const QList<ParallelImportLane*> lanes = manager->parallelLanes();
        return manager->copyEngine().isWorking()
            || std::any_of(lanes.cbegin(), lanes.cend(), [](ParallelImportLane* lane) { return lane->engine().isWorking(); });
    }

    // The window said that an import failed since the mark, and nothing works any more: what a
    // step waits for will not come.
    bool gaveUp() const { return !shown->failuresSinceMark().isEmpty() && !anyEngineWorks(); }

    // Waits until every engine rests and the project's history holds `files` completed records,
    // all backed up.
    bool settled(const Project& project, qsizetype files) const
    {
        const auto recorded = [&] {
            const QList<FileRecord> records = database->completedFileRecords(project.id);
            return records.size() == files
                && std::all_of(records.cbegin(), records.cend(), [](const FileRecord& r) { return r.secondaryCopiedAt.has_value(); });
        };
        waitUntil([&] { return !anyEngineWorks() && (recorded() || gaveUp()); }, 60000);
        return !anyEngineWorks() && recorded();
    }

    QString archiveDiskAt;
    QString userMedia;
    QString images;
    bool started = false;
    std::vector<std::unique_ptr<DayDisk>> disks;
    QStringList archives;
    std::unique_ptr<ShownTexts> shown;
    std::unique_ptr<HeldWrites> backupHeld;
};

} // namespace

TEST_F(OrdinaryDayInAChild, LiveTheDayOnTheDisksOfTheEnvironment)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    DeviceMonitor& monitor = manager->deviceMonitor();
    ASSERT_TRUE(waitUntil([&] { return monitor.isMonitoring() && !monitor.isListing(); })) << "the monitor never listed the mounted disks";
    // Cards of the machine's own, mounted before the day began, are not the day's.
    for (const Device& device : monitor.devices()) {
        if (device.looksLikeCameraMedia())
            manager->ignore(device);
    }

    // The archive disk at /media/NAME and the backup disk at /media/USER/NAME, plugged in.
    const DayDisk& archiveDisk = makeDisk(QStringLiteral("ARCHIVE"), archiveDiskAt, {}, 32);
    const DayDisk& backupDisk = makeDisk(QStringLiteral("BACKUP"), userMedia + QStringLiteral("/BACKUP"), {}, 32);
    ASSERT_FALSE(HasFailure());
    for (const DayDisk* disk : { &archiveDisk, &backupDisk })
        ASSERT_TRUE(disk->plugIn()) << "cannot loop-mount " << disk->label().toStdString();
    ASSERT_TRUE(waitUntil([&] { return listed(archiveDisk) && listed(backupDisk); })) << "the monitor did not list the archive and backup disks";

    // Two projects, their folders made on the disks as a user makes them in the file panel.
    QList<Project> projects;
    for (const QString& name : { QStringLiteral("A"), QStringLiteral("B") }) {
        Project project = Project::makeNew(name, archiveDiskAt + u'/' + name, QStringLiteral("{KIND}"));
        project.secondaryDestinationPaths = { backupDisk.mountPoint() + u'/' + name };
        ASSERT_TRUE(QDir().mkpath(project.destinationPath) && QDir().mkpath(project.secondaryDestinationPaths.first()));
        const std::optional<Project> saved = createProject(*manager, project);
        ASSERT_TRUE(saved);
        projects << *saved;
        archives << saved->destinationPath;
    }
    const Project a = projects[0];
    const Project b = projects[1];
    for (const Project& project : projects)
        EXPECT_TRUE(waitUntil([&] { return tileTexts(project.id) == std::pair(QString(), QStringLiteral("Empty")); }))
            << shown->seen().join(u'\n').toStdString();

    // Card 1 into A. Its backup waits for the backup disk while Corvane ejects the card: the
    // strip and the tile say the backup goes on, and the import ends well.
    arm(a);
    ASSERT_FALSE(HasFatalFailure());
    QMap<QString, QByteArray> onA;
    QMap<QString, QByteArray> card1Files;
    const DayDisk& card1 = makeCard(QStringLiteral("CARD1"), 0, 3, card1Files);
    onA.insert(card1Files);
    backupHeld = std::make_unique<HeldWrites>(backupDisk.mountPoint());
    ASSERT_TRUE(backupHeld->held()) << "cannot freeze the backup disk";
    shown->mark();
    ASSERT_TRUE(card1.plugIn());
    const auto ejectedIntoBackup = [&] { return !card1.isPlugged() && !listed(card1) && strip().eyebrow() == u"SECONDARY COPY"; };
    waitUntil([&] { return ejectedIntoBackup() || gaveUp(); }, 60000);
    ASSERT_TRUE(ejectedIntoBackup())
        << "the card was not ejected before its backup: " << stripNow().toStdString() << "\n" << shown->sinceMark().join(u'\n').toStdString();
    // The window has taken in the card's leaving: the strip and the tile still say the backup.
    EXPECT_EQ(stripNow().section(QStringLiteral(" | "), 0, 0).toStdString(), "strip: SECONDARY COPY") << stripNow().toStdString();
    EXPECT_TRUE(strip().hasEjectionChip() && strip().ejectionChip().value(QStringLiteral("text")).toString() == u"Ejected")
        << strip().ejectionChip().value(QStringLiteral("text")).toString().toStdString();
    EXPECT_EQ(tileTexts(a.id).first.toStdString(), "SECONDARY COPY");
    backupHeld->release();
    ASSERT_TRUE(settled(a, onA.size())) << shown->sinceMark().join(u'\n').toStdString();
    const QStringList sinceCard1 = shown->sinceMark();
    // A small file may be copied within a frame: the strip shows its copy or its check.
    EXPECT_TRUE(std::any_of(sinceCard1.cbegin(), sinceCard1.cend(), [&](const QString& entry) {
        return entry.startsWith(QStringLiteral("strip: COPYING AND VALIDATING | "))
            && (entry.endsWith(QStringLiteral(" | Copying from ") + UserText::isolated(QStringLiteral("CARD1")) + QStringLiteral(" to ")
                               + UserText::isolated(QStringLiteral("A")))
                || entry.endsWith(QStringLiteral(" | Comparing the SHA-256 checksum with the file on the card")));
    })) << sinceCard1.join(u'\n').toStdString();
    EXPECT_TRUE(std::any_of(sinceCard1.cbegin(), sinceCard1.cend(), [](const QString& entry) { return entry.startsWith(QStringLiteral("tile A: COPYING | ")); }))
        << sinceCard1.join(u'\n').toStdString();
    EXPECT_TRUE(shown->sawSinceMark(ShownTexts::stripEntry(QStringLiteral("DONE"),
                                                           QStringLiteral("Import finished — ") + UserText::isolated(QStringLiteral("CARD1")),
                                                           QStringLiteral("3 files checked"))))
        << shown->sinceMark().join(u'\n').toStdString();
    EXPECT_EQ(shown->failuresSinceMark().join(u'\n').toStdString(), "") << shown->sinceMark().join(u'\n').toStdString();
    expectArchivedBackedUpAndRecorded(a, onA);
    EXPECT_TRUE(waitUntil([&] { return tileTexts(a.id).second.endsWith(QStringLiteral(" · 3 files")); })) << tileTexts(a.id).second.toStdString();

    // Cards 2 and 3 at once: the second has a lane of its own while the first is copied. Both
    // are ejected before their backups, which wait for the backup disk meanwhile.
    QMap<QString, QByteArray> card2Files;
    QMap<QString, QByteArray> card3Files;
    const DayDisk& card2 = makeCard(QStringLiteral("CARD2"), 3, 2, card2Files);
    const DayDisk& card3 = makeCard(QStringLiteral("CARD3"), 5, 2, card3Files);
    onA.insert(card2Files);
    onA.insert(card3Files);
    auto laneMade = std::make_shared<std::atomic<bool>>(false);
    const QMetaObject::Connection lanes = QObject::connect(manager.get(), &ProjectManager::parallelLanesChanged, manager.get(), [&] {
        if (!manager->parallelLanes().isEmpty())
            *laneMade = true;
    });
    manager->copyEngine().adjustWriteOptions = [laneMade](IntegrityVerifier::WriteOptions& options) {
        const QDeadlineTimer bound(30000);
        while (!*laneMade && !options.isCancelled() && !bound.hasExpired())
            QThread::msleep(5);
    };
    backupHeld = std::make_unique<HeldWrites>(backupDisk.mountPoint());
    ASSERT_TRUE(backupHeld->held()) << "cannot freeze the backup disk";
    shown->mark();
    ASSERT_TRUE(card2.plugIn());
    ASSERT_TRUE(card3.plugIn());
    const auto bothEjectedIntoBackups = [&] { return !listed(card2) && !listed(card3) && strip().eyebrow() == u"SECONDARY COPY"; };
    waitUntil([&] { return bothEjectedIntoBackups() || gaveUp(); }, 60000);
    ASSERT_TRUE(bothEjectedIntoBackups())
        << "the cards were not ejected before their backups: " << stripNow().toStdString() << "\n"
        << shown->sinceMark().join(u'\n').toStdString();
    EXPECT_TRUE(*laneMade) << "the second card had no lane of its own:\n" << shown->sinceMark().join(u'\n').toStdString();
    EXPECT_EQ(stripNow().section(QStringLiteral(" | "), 0, 0).toStdString(), "strip: SECONDARY COPY") << stripNow().toStdString();
    backupHeld->release();
    ASSERT_TRUE(settled(a, onA.size())) << shown->sinceMark().join(u'\n').toStdString();
    QObject::disconnect(lanes);
    manager->copyEngine().adjustWriteOptions = {};
    EXPECT_EQ(shown->failuresSinceMark().join(u'\n').toStdString(), "") << shown->sinceMark().join(u'\n').toStdString();
    const QStringList sinceCards = shown->sinceMark();
    for (const QString& card : { QStringLiteral("CARD2"), QStringLiteral("CARD3") }) {
        const QString done = QStringLiteral("Import finished — ") + UserText::isolated(card);
        const bool stripDone = sinceCards.contains(ShownTexts::stripEntry(QStringLiteral("DONE"), done, QStringLiteral("2 files checked")));
        const bool laneDone = std::any_of(sinceCards.cbegin(), sinceCards.cend(), [&](const QString& entry) {
            return entry.startsWith(QStringLiteral("lane ")) && entry.contains(card) && entry.section(QStringLiteral(": "), 1).startsWith(u"DONE", Qt::CaseInsensitive);
        });
        EXPECT_TRUE(stripDone || laneDone) << card.toStdString() << " never showed as done:\n" << sinceCards.join(u'\n').toStdString();
    }
    expectArchivedBackedUpAndRecorded(a, onA);
    EXPECT_TRUE(waitUntil([&] { return tileTexts(a.id).second.endsWith(QStringLiteral(" · 7 files")); })) << tileTexts(a.id).second.toStdString();

    // Card 1 again: every file is already archived; nothing is copied or recorded twice.
    const QList<FileRecord> recordsBefore = database->completedFileRecords(a.id);
    const QMap<QString, QByteArray> archiveBefore = filesUnder(a.destinationPath);
    shown->mark();
    ASSERT_TRUE(card1.plugIn());
    const auto foundArchived = [&] {
        return !manager->copyEngine().isWorking()
            && shown->sawSinceMark(ShownTexts::stripEntry(QStringLiteral("DONE"),
                                                          QStringLiteral("Import finished — ") + UserText::isolated(QStringLiteral("CARD1")),
                                                          QStringLiteral("3 files checked · 3 duplicates skipped")));
    };
    waitUntil([&] { return foundArchived() || gaveUp(); }, 60000);
    ASSERT_TRUE(foundArchived()) << shown->sinceMark().join(u'\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return !card1.isPlugged(); })) << "the card imported again was not ejected";
    EXPECT_EQ(shown->failuresSinceMark().join(u'\n').toStdString(), "") << shown->sinceMark().join(u'\n').toStdString();
    EXPECT_EQ(database->completedFileRecords(a.id).size(), recordsBefore.size());
    EXPECT_TRUE(filesUnder(a.destinationPath) == archiveBefore);
    expectArchivedBackedUpAndRecorded(a, onA);

    // Project B, and a card of its own.
    arm(b);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(tileTexts(a.id).first.toStdString(), "");
    QMap<QString, QByteArray> onB;
    const DayDisk& card4 = makeCard(QStringLiteral("CARD4"), 7, 2, onB);
    shown->mark();
    ASSERT_TRUE(card4.plugIn());
    ASSERT_TRUE(settled(b, onB.size())) << shown->sinceMark().join(u'\n').toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return shown->sawSinceMark(ShownTexts::stripEntry(QStringLiteral("DONE"),
                                                          QStringLiteral("Import finished — ") + UserText::isolated(QStringLiteral("CARD4")),
                                                          QStringLiteral("2 files checked")));
    })) << shown->sinceMark().join(u'\n').toStdString();
    EXPECT_EQ(shown->failuresSinceMark().join(u'\n').toStdString(), "") << shown->sinceMark().join(u'\n').toStdString();
    expectArchivedBackedUpAndRecorded(b, onB);
    expectArchivedBackedUpAndRecorded(a, onA);
    const auto tilesCount = [&] {
        return tileTexts(a.id).second.endsWith(QStringLiteral(" · 7 files")) && tileTexts(b.id).second.endsWith(QStringLiteral(" · 2 files"));
    };
    EXPECT_TRUE(waitUntil(tilesCount)) << shown->sinceMark().join(u'\n').toStdString();

    // The window closed and opened again: the tiles count what each archive holds, the history
    // is whole.
    reopen();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitUntil(tilesCount)) << shown->seen().join(u'\n').toStdString();
    EXPECT_EQ(shown->failuresSinceMark().join(u'\n').toStdString(), "") << shown->seen().join(u'\n').toStdString();
    expectArchivedBackedUpAndRecorded(a, onA);
    expectArchivedBackedUpAndRecorded(b, onB);
}

namespace {

// A child that died while the backup disk was frozen leaves the disk's loop device held: mounted
// again, thawed and unmounted, it goes.
void thawLeftBehind(const QString& image, const QString& spareFolder)
{
    QProcess find;
    find.start(QStringLiteral("losetup"), { QStringLiteral("-n"), QStringLiteral("-O"), QStringLiteral("NAME"), QStringLiteral("-j"), image });
    if (!find.waitForFinished(30000))
        return;
    for (const QString& device : QString::fromUtf8(find.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        QDir().mkpath(spareFolder);
        if (runHelperProgram(QStringLiteral("mount"), { device.trimmed(), spareFolder }) != 0)
            continue;
        runHelperProgram(QStringLiteral("fsfreeze"), { QStringLiteral("-u"), spareFolder });
        runHelperProgram(QStringLiteral("umount"), { QStringLiteral("-d"), QStringLiteral("--"), spareFolder });
    }
}

} // namespace

TEST(OrdinaryDay, TheWindowSaysWhatIsTrueAndEachCardIsArchivedBackedUpAndRecordedOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the day's disks are loop-mounted under /media";
    for (const char* tool : { "unshare", "mount", "umount", "mkfs.ext4", "losetup", "fsfreeze" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    for (const QString& file : kCameraFiles) {
        if (sharedMedia(file).isEmpty())
            GTEST_SKIP() << "the shared camera file " << file.toStdString() << " is not here";
    }
    VirtualDisplay x;
    if (!x.missing().isEmpty())
        GTEST_SKIP() << x.missing().toStdString();
    ASSERT_FALSE(x.name().isEmpty()) << "Xvfb never answered: " << x.errors().toStdString();
    // The archive disk's place, /media/NAME, and a user's folder under /media for the others.
    const MediaFolder archiveDisk;
    const MediaFolder userMedia;
    if (archiveDisk.path().isEmpty() || userMedia.path().isEmpty())
        GTEST_SKIP() << (archiveDisk.unavailableReason() + userMedia.unavailableReason()).toStdString();
    const TempDir images;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kArchiveDiskVariable, archiveDisk.path());
    environment.insert(kUserMediaVariable, userMedia.path());
    environment.insert(kImagesVariable, images.path());
    environment.insert(QStringLiteral("DISPLAY"), x.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                inOwnMountNamespace({ QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=OrdinaryDayInAChild.*") }));
    ASSERT_TRUE(child.waitForStarted()) << "cannot start unshare";
    const bool ended = child.waitForFinished(240000);
    if (!ended) {
        child.kill();
        child.waitForFinished(30000);
    }
    const QString output = QString::fromUtf8(child.readAll());
    thawLeftBehind(images.filePath(QStringLiteral("backup.img")), images.filePath(QStringLiteral("thaw")));
    ASSERT_TRUE(ended) << "the day did not end within four minutes:\n" << output.toStdString();
    if (output.contains(QStringLiteral("[  SKIPPED ]")) && !output.contains(QStringLiteral("[  FAILED  ]")))
        GTEST_SKIP() << output.toStdString();
    EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && output.contains(QStringLiteral("[  PASSED  ] 1 test")))
        << "the day (status " << child.exitCode() << "):\n" << output.toStdString();
}
