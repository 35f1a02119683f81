#include "ImportPlanner.h"

#include "MetadataExtractor.h"
#include "TreeWalk.h"
#include "services/copy/DestinationRoot.h"
#include "services/copy/NameFamilies.h"
#include "services/copy/SystemError.h"
#include "models/FileKind.h"
#include "models/TokenSubstitution.h"
#include "platform/VolumeFacts.h"
#include "utilities/DateText.h"
#include "utilities/FileHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ImportPlanner {

namespace {

bool entryExists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// One backup folder, opened once for a look at the history: its name families are listed
// once per folder. Not open when the folder cannot be reached: nothing stands there then.
struct BackupFolder {
    std::shared_ptr<const DestinationRoot> root;
    std::unique_ptr<NameFamilies> families;

    explicit BackupFolder(const QString& path)
    {
        try {
            root = DestinationRoot::open(path);
            families = std::make_unique<NameFamilies>(root);
        } catch (const SystemError&) {
        }
    }
};

// Whether a regular file of `size` bytes stands at `path` or at any counter name beside it,
// whatever gaps lie between them: where a verified backup was placed when another file held its
// name. A link at a name is not a backup, whatever it points at, and neither is the archived
// copy's own file under the backup's name (a hard link on the archive's disk): the backup's copy
// passes both by as well.
bool standsWithSize(BackupFolder& folder, const QString& path, qint64 size, const struct stat& archived)
{
    if (!folder.families)
        return false;
    for (const QString& name : folder.families->of(path)) {
        struct stat st {};
        if (folder.root->describe(name, st) && S_ISREG(st.st_mode) && st.st_size == size && !sameFile(st, archived))
            return true;
    }
    return false;
}

bool isFolder(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

bool takes(const QString& name, const Project& project)
{
    if (name.startsWith(u'.') || name == QStringLiteral("Thumbs.db"))
        return false;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (project.excludedExtensions.contains(extension))
        return false;
    if (project.includedExtensions.contains(extension))
        return true;
    return project.includedKinds.contains(FileKinds::fromExtension(extension));
}

} // namespace

QStringList scan(const Device& device, const Project& project, std::stop_token stop, QList<TreeWalk::Skipped>* leftBehind,
                 QList<TreeWalk::Entry>* undecodable)
{
    if (project.includedKinds.isEmpty() && project.includedExtensions.isEmpty())
        return {};
    QList<QByteArray> taken;
    // fsck's folder of an ext4 card is closed to users and holds nothing a camera wrote.
    const QString fsckFolder = withoutTrailingSlash(device.mountPoint) + QStringLiteral("/lost+found");
    const TreeWalk::Options options { stop, [log = TreeWalk::loggingSkips(QStringLiteral("com.corvane.copy-engine")), leftBehind,
                                             fsckFolder](const TreeWalk::Skipped& skipped) {
        log(skipped);
        if (leftBehind && skipped.reason != TreeWalk::Skipped::Reason::notRegular && skipped.path != fsckFolder)
            leftBehind->append(skipped);
    } };
    TreeWalk::regularFiles(device.mountPoint, [&](const TreeWalk::Entry& entry) {
        if (!takes(entry.name, project))
            return true;
        if (entry.undecodablePath.isEmpty())
            taken.append(entry.path.toUtf8());
        else if (undecodable)
            undecodable->append(entry);
        return true;
    }, options);
    if (stop.stop_requested())
        throw CancellationError();
    // UTF-8 byte order is Unicode scalar order and needs no locale.
    std::stable_sort(taken.begin(), taken.end(), [](const QByteArray& a, const QByteArray& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return static_cast<quint8>(x) < static_cast<quint8>(y); });
    });
    QStringList paths;
    paths.reserve(taken.size());
    for (const QByteArray& path : taken)
        paths.append(QString::fromUtf8(path));
    return paths;
}

FileRecord makeRecord(const QString& sourcePath, const Project& project, const std::optional<QString>& card)
{
    const CaptureMetadata metadata = MetadataExtractor::extract(sourcePath);
    FileRecord record;
    record.id = newUuidText();
    record.projectId = project.id;
    record.sourcePath = sourcePath;
    record.fileName = lastPathComponent(sourcePath);
    record.fileSize = fileSizeBytes(sourcePath);
    record.kind = FileKinds::fromExtension(pathExtension(sourcePath));
    record.captureDate = metadata.captureDate;
    record.cameraMake = metadata.cameraMake;
    record.cameraModel = metadata.cameraModel;
    record.lensModel = metadata.lensModel;
    record.dedupKey = FileRecord::makeDedupKey(record.fileName, record.fileSize, record.captureDate, record.cameraModel);
    record.status = TransferStatus::pending;
    record.createdAt = nowUtc();
    record.sourceVolume = card;
    return record;
}

namespace {

// A failed record of a card entry whose contents could not be read.
FileRecord unreadRecord(const Project& project, const QString& path, const QString& name, qint64 size, FileKind kind,
                        const QString& keyName, QString errorMessage, const std::optional<QString>& card)
{
    FileRecord record;
    record.id = newUuidText();
    record.projectId = project.id;
    record.sourcePath = path;
    record.fileName = name;
    record.fileSize = size;
    record.kind = kind;
    record.dedupKey = FileRecord::makeDedupKey(keyName, size, std::nullopt, std::nullopt);
    record.status = TransferStatus::failed;
    record.errorMessage = std::move(errorMessage);
    record.createdAt = nowUtc();
    record.sourceVolume = card;
    return record;
}

} // namespace

FileRecord leftBehindRecord(const TreeWalk::Skipped& skipped, const Project& project, const std::optional<QString>& card)
{
    // Nothing of it could be read: the key is the one of a file whose size and metadata are
    // unknown, which no completed record has.
    const QString name = lastPathComponent(skipped.path);
    QString message;
    if (skipped.reason == TreeWalk::Skipped::Reason::tooDeep)
        message = QStringLiteral("Folder nested too deeply to be read: ") + skipped.path + u'.';
    else
        message = QStringLiteral("Not readable: ") + skipped.path + QStringLiteral(" (")
            + QString::fromLocal8Bit(std::strerror(skipped.error)) + QStringLiteral(").");
    return unreadRecord(project, skipped.path, name, 0, FileKind::other, name, message, card);
}

FileRecord undecodableRecord(const TreeWalk::Entry& entry, const Project& project, const std::optional<QString>& card)
{
    // The key is made of the path's own bytes; the message names the name as the reason, since
    // the file's text (U+FFFD in place of the bad bytes) names no file that could be opened.
    return unreadRecord(project, entry.path, entry.name, entry.size, FileKinds::fromExtension(pathExtension(entry.name)),
                        QString::fromLatin1(entry.undecodablePath.toPercentEncoding("/")),
                        QStringLiteral("File not readable because its name is not valid UTF-8: ") + entry.path + u'.', card);
}

namespace {

// The set holds only the copies in flight: a few names per engine.
bool isReservedIn(const QSet<QString>& reserved, const QString& path)
{
    const QString folded = path.toCaseFolded();
    return std::any_of(reserved.cbegin(), reserved.cend(), [&](const QString& taken) { return taken.toCaseFolded() == folded; });
}

} // namespace

QSet<QString> takenNames(const QString& wanted, const QSet<QString>& reserved)
{
    QSet<QString> taken;
    QString candidate = wanted;
    for (quint64 counter = 1;; ++counter) {
        if (entryExists(candidate))
            taken.insert(candidate);
        else if (!isReservedIn(reserved, candidate))
            break;
        candidate = counterName(wanted, counter);
    }
    return taken;
}

QString reserveDestination(const QString& wanted, QSet<QString>& reserved, const QSet<QString>& taken)
{
    QString candidate = wanted;
    for (quint64 counter = 1; isReservedIn(reserved, candidate) || taken.contains(candidate); ++counter)
        candidate = counterName(wanted, counter);
    reserved.insert(candidate);
    return candidate;
}

QString reserveDestination(const QString& wanted, QSet<QString>& reserved)
{
    return reserveDestination(wanted, reserved, takenNames(wanted, reserved));
}

QString uniqueDestination(const QString& wanted)
{
    QString candidate = wanted;
    for (quint64 counter = 1; entryExists(candidate); ++counter)
        candidate = counterName(wanted, counter);
    return candidate;
}

std::optional<qint64> availableBytes(const QString& path)
{
    return VolumeInfo::availableBytes(path);
}

QList<FileRecord> recordsMissingFromSecondary(const QList<FileRecord>& records, const QString& primaryRoot,
                                              const QStringList& secondaryRoots, std::stop_token stop)
{
    QList<FileRecord> missing;
    if (secondaryRoots.isEmpty())
        return missing;
    const QString root = QDir::cleanPath(primaryRoot);
    // A sibling such as /d/Archive2 shares the text but not the folder of /d/Archive.
    const QString rootPrefix = root.endsWith(u'/') ? root : root + u'/';
    std::vector<BackupFolder> backups;
    for (const FileRecord& record : records) {
        if (stop.stop_requested())
            throw CancellationError();
        struct stat archived {};
        if (!record.destinationPath || ::stat(QFile::encodeName(*record.destinationPath).constData(), &archived) != 0)
            continue;
        const QString destination = QDir::cleanPath(*record.destinationPath);
        if (!destination.startsWith(rootPrefix))
            continue;
        QString relative = destination.mid(rootPrefix.size());
        while (relative.startsWith(u'/'))
            relative.remove(0, 1);
        while (relative.endsWith(u'/'))
            relative.chop(1);
        if (relative.isEmpty())
            continue;
        // A backup never proved by its bytes is due, whatever stands at its name: the copy
        // compares what stands there with the recorded checksum, and stamps or copies.
        if (!record.secondaryCopiedAt) {
            missing.append(record);
            continue;
        }
        if (backups.empty()) {
            for (const QString& secondary : secondaryRoots)
                backups.emplace_back(withoutTrailingSlash(secondary));
        }
        for (qsizetype i = 0; i < secondaryRoots.size(); ++i) {
            if (!standsWithSize(backups[static_cast<size_t>(i)], withoutTrailingSlash(secondaryRoots[i]) + u'/' + relative,
                                record.fileSize, archived)) {
                missing.append(record);
                break;
            }
        }
    }
    return missing;
}

bool isLeftoverMountFolder(const QString& path)
{
    return VolumeInfo::absentRemovableDisk(path).has_value();
}

std::optional<QString> absentMountPoint(const QString& path)
{
    if (const auto disk = VolumeInfo::absentRemovableDisk(path))
        return disk;
    const QString cleaned = QDir::cleanPath(path);
    const QString resolved = VolumeInfo::resolvedPath(cleaned);
    const auto within = [](const QString& p, const QString& folder) { return p == folder || p.startsWith(folder + u'/'); };
    QString deepest;
    for (const QString& target : VolumeInfo::configuredMountPoints()) {
        if ((within(cleaned, target) || within(resolved, target)) && target.size() > deepest.size())
            deepest = target;
    }
    if (!deepest.isEmpty() && !VolumeInfo::isMountPoint(deepest))
        return deepest;
    return std::nullopt;
}

void prepareDestination(const QString& destination, const std::optional<QString>& recordedFilesystem)
{
    const QString path = withoutTrailingSlash(destination);
    // A relative path would land wherever the process happens to run.
    if (path.isEmpty() || !path.startsWith(u'/'))
        throw ImportError::destinationUnreachable(path);

    // Its disk absent, a mount folder is a folder of the disk beneath: nothing is made there.
    if (const auto mountPoint = absentMountPoint(path))
        throw ImportError::destinationUnreachable(*mountPoint);
    if (recordedFilesystem) {
        const QString present = VolumeInfo::filesystemIdentity(path);
        if (!VolumeInfo::sameFilesystem(*recordedFilesystem, present)) {
            // The disk that holds the folder's place now is mounted above the recorded one's
            // place: that disk is not mounted. Otherwise another disk stands where it stood.
            const QString recordedAt = VolumeInfo::identityTarget(*recordedFilesystem);
            const QString presentAt = VolumeInfo::identityTarget(present);
            const bool recordedAbsent = !presentAt.isEmpty() && presentAt != recordedAt
                && (presentAt == u"/" ? recordedAt.startsWith(u'/') : recordedAt.startsWith(presentAt + u'/'));
            if (recordedAbsent || present.isEmpty())
                throw ImportError::destinationUnreachable(path);
            throw ImportError::destinationDiskChanged(path);
        }
    }

    if (!isFolder(path)) {
        // Made one level at a time, so that a full disk says so.
        QString made;
        for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
            made += u'/' + part;
            if (::mkdir(QFile::encodeName(made).constData(), 0777) == 0 || errno == EEXIST)
                continue;
            if (errno == ENOSPC || errno == EDQUOT)
                throw ImportError::destinationFull(availableBytes(QFileInfo(made).path()).value_or(0));
            throw ImportError::destinationUnreachable(path);
        }
        if (!isFolder(path))
            throw ImportError::destinationUnreachable(path);
    }

    if (::access(QFile::encodeName(path).constData(), W_OK) != 0)
        throw ImportError::destinationNotWritable(path);
}

} // namespace ImportPlanner
