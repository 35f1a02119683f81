/*
 * Carries out the detail screen's report export, project export and removal of imported files by
 * extension, returning an optional Failure instead of throwing. Both exports read or build their
 * bytes and hand them to a writer; only when the write succeeds do they log and send a telemetry
 * signal. Removal first refuses the whole request for a blank extension, a running import or a
 * project busy elsewhere. It then takes each matching record in turn: a missing destination counts
 * as removed, and a path outside the project folder is a failure. Every other path is unlinked
 * only through a descriptor walk that never follows a link.
 */
#include "ArchiveTools.h"

#include "models/AppConfig.h"
#include "platform/Log.h"
#include "platform/Telemetry.h"
#include "utilities/FileDescriptor.h"
#include "services/exchange/ImportReportWriter.h"
#include "services/exchange/ProjectTransfer.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ArchiveTools {

namespace {

Logger logger()
{
    return Logger(QStringLiteral("com.corvane.project-manager"));
}

QString errnoText(int code)
{
    // Gives the system text with a full stop, e.g. ENOENT becomes "No such file or directory.".
    return QString::fromLocal8Bit(std::strerror(code)) + QLatin1Char('.');
}

// The part of a file name after its last dot, lower-cased; empty without a dot.
QString extensionOf(const QString& fileName)
{
    // Only the last dot counts: "a.tar.gz" gives "gz", while "photo" and "name." both give an
    // empty string.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

// gone means nothing was there to delete, removed means unlinked here, and failed means left in
// place with a description.
enum class Removal { gone, removed, failed };

struct RemovalStep {
    Removal outcome;
    QString description;
};

// Whether anything at all stands at the path, without following a link at its end.
bool somethingAt(const QString& path)
{
    struct stat info {};
    // A failure other than ENOENT, such as a permission error, counts as something there, so a
    // path that cannot be examined is not taken as gone.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 || errno != ENOENT;
}

// Walks from the destination folder down to the file one component at a time, never through a
// link, and unlinks the last component only when it is a regular file.
RemovalStep removeInside(const QString& root, const QStringList& components)
{
    // The root is opened by path and may itself be reached through a link; only the components
    // below it use O_NOFOLLOW. A missing root means the file is gone.
    FileDescriptor directory(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.isOpen())
        return errno == ENOENT ? RemovalStep { Removal::gone, {} } : RemovalStep { Removal::failed, errnoText(errno) };
    // Every component but the last must be a directory. Each one is opened relative to the
    // previous descriptor, so a component swapped for a link between steps is refused, not
    // followed.
    for (qsizetype i = 0; i + 1 < components.size(); ++i) {
        const QByteArray name = QFile::encodeName(components[i]);
        FileDescriptor next(::openat(directory.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.isOpen()) {
            if (errno == ENOENT)
                return { Removal::gone, {} };
            if (errno == ELOOP || errno == ENOTDIR)
                return { Removal::failed, QStringLiteral("The file lies behind a link or a file named like a folder, so it is not deleted.") };
            return { Removal::failed, errnoText(errno) };
        }
        directory = std::move(next);
    }
    const QByteArray name = QFile::encodeName(components.last());
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW makes a link at the end be examined itself, not its target.
    if (::fstatat(directory.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? RemovalStep { Removal::gone, {} } : RemovalStep { Removal::failed, errnoText(errno) };
    if (S_ISDIR(info.st_mode))
        return { Removal::failed, QStringLiteral("It is a folder, not a file, so it is not deleted.") };
    if (S_ISLNK(info.st_mode))
        return { Removal::failed, QStringLiteral("It is a link, not a file, so it is not deleted.") };
    if (!S_ISREG(info.st_mode))
        return { Removal::failed, QStringLiteral("It is not a regular file, so it is not deleted.") };
    // ENOENT here means the file vanished after the fstatat, which still counts as removed.
    if (::unlinkat(directory.get(), name.constData(), 0) != 0 && errno != ENOENT)
        return { Removal::failed, errnoText(errno) };
    return { Removal::removed, {} };
}

// The path's components below the root, compared as whole components; none when the path is
// not strictly inside the root.
std::optional<QStringList> componentsBelow(const QString& root, const QString& path)
{
    if (root.isEmpty() || path.isEmpty() || !QDir::isAbsolutePath(root) || !QDir::isAbsolutePath(path))
        return std::nullopt;
    // Cleaning resolves "." and ".." and doubled slashes, so "/a/b/../c" is compared as "/a/c" and
    // cannot climb out of the root.
    const QString cleanRoot = QDir::cleanPath(root);
    const QString cleanPath = QDir::cleanPath(path);
    const QString prefix = cleanRoot.endsWith(QLatin1Char('/')) ? cleanRoot : cleanRoot + QLatin1Char('/');
    // Comparing with a trailing slash keeps matches to whole components: the root "/x/Arch" does
    // not contain "/x/Archive/f". The size check rejects the root itself.
    if (!cleanPath.startsWith(prefix) || cleanPath.size() <= prefix.size())
        return std::nullopt;
    // For example, root "/A" and path "/A/2024/img.jpg" give ["2024", "img.jpg"].
    return cleanPath.mid(prefix.size()).split(QLatin1Char('/'));
}

} // namespace

std::optional<Failure> writeImportReport(const Project& project, const QList<FileRecord>& records, const QString& path)
{
    const QString context = QStringLiteral("Exporting the import report");
    QString error;
    if (!ImportReportWriter::writeFile(ImportReportWriter::csv(records), path, &error))
        return Failure { context, error };
    // Logging and telemetry happen only once the file is written; the file count is sent as text.
    logger().info(QStringLiteral("Report d'importazione esportato"), { { QStringLiteral("name"), project.name } });
    Telemetry::signal(QStringLiteral("Project.reportExported"), { { QStringLiteral("fileCount"), QString::number(records.size()) } },
                      AppConfig::isDemoMode());
    return std::nullopt;
}

std::optional<Failure> exportImportReport(DatabaseService& database, const Project& project, const QString& path)
{
    QList<FileRecord> records;
    try {
        // Only StoreError becomes a Failure; any other exception leaves this function.
        records = database.completedFileRecords(project.id);
    } catch (const StoreError& error) {
        return Failure { QStringLiteral("Exporting the import report"), error.description() };
    }
    return writeImportReport(project, records, path);
}

std::optional<Failure> exportProject(const Project& project, const QString& path, const QDateTime& exportedAt)
{
    const QString context = QStringLiteral("Exporting the project");
    QByteArray bytes;
    try {
        // Any standard exception raised while building the bytes becomes a Failure carrying its
        // what() text.
        bytes = ProjectTransfer::exportData(project, exportedAt);
    } catch (const std::exception& error) {
        return Failure { context, QString::fromUtf8(error.what()) };
    }
    QString error;
    if (!ProjectTransfer::writeFile(bytes, path, &error))
        return Failure { context, error };
    logger().info(QStringLiteral("Progetto esportato"), { { QStringLiteral("name"), project.name } });
    Telemetry::signal(QStringLiteral("Project.exported"), {}, AppConfig::isDemoMode());
    return std::nullopt;
}

QList<FileRecord> recordsWithExtension(const QList<FileRecord>& records, const QString& extension)
{
    // Both sides are lower-cased, so "JPG" matches "a.jpg" and "a.Jpg".
    const QString wanted = extension.toLower();
    QList<FileRecord> matching;
    // A name without a dot has no extension; no extension at all matches nothing.
    if (wanted.isEmpty())
        return matching;
    for (const FileRecord& record : records) {
        if (extensionOf(record.fileName) == wanted)
            matching.append(record);
    }
    return matching;
}

QList<FileRecord> matchingCompletedRecords(DatabaseService& database, const QString& extension, const Project& project)
{
    try {
        // A store failure gives the same empty list as having no matches.
        return recordsWithExtension(database.completedFileRecords(project.id), extension);
    } catch (const StoreError&) {
        return {};
    }
}

FileRemoval removeImportedFiles(const QList<FileRecord>& records, const QString& extension, const Project& project,
                                bool projectLocked, const std::optional<QString>& busyElsewhere)
{
    FileRemoval removal;
    const QString context = QStringLiteral("Deleting imported files");
    // An empty extension would match every file name without one.
    if (extension.trimmed().isEmpty()) {
        removal.refusal = Failure { context, QStringLiteral("No file extension was given.") };
        return removal;
    }
    if (projectLocked) {
        removal.refusal = Failure { context, QStringLiteral("An import is running. Try again once it has finished.") };
        return removal;
    }
    if (busyElsewhere) {
        removal.refusal = Failure { context, *busyElsewhere };
        return removal;
    }
    for (const FileRecord& record : recordsWithExtension(records, extension)) {
        // With no recorded destination, or nothing at it, there is nothing to delete and the
        // record is only dropped from the history.
        if (!record.destinationPath || !somethingAt(*record.destinationPath)) {
            removal.removedRecordIds.append(record.id);
            continue;
        }
        const QString fileContext = QStringLiteral("Deleting ") + record.fileName;
        // The raw project path is checked here, and removeInside gets the same root cleaned, so
        // the components and the walk start from the same folder.
        const std::optional<QStringList> components = componentsBelow(project.destinationPath, *record.destinationPath);
        if (!components) {
            removal.failures.append({ fileContext, QStringLiteral("The file lies outside the project's destination folder, so it is not deleted.") });
            continue;
        }
        const RemovalStep step = removeInside(QDir::cleanPath(project.destinationPath), *components);
        // Both gone and removed let the caller delete the record; only failed keeps it.
        if (step.outcome == Removal::failed)
            removal.failures.append({ fileContext, step.description });
        else
            removal.removedRecordIds.append(record.id);
    }
    return removal;
}

} // namespace ArchiveTools
