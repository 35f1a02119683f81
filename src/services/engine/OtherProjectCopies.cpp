#include "OtherProjectCopies.h"

#include "ArchiveProbe.h"
#include "AsyncSupport.h"
#include "EngineSupport.h"

#include "platform/VolumeFacts.h"
#include "services/store/DatabaseService.h"

#include <QThreadPool>
#include <QTimer>
#include <atomic>

namespace {

// Apart from the copies' workers, and not waited for before the process exits: a look that a
// disk holds keeps its thread until the disk answers.
QThreadPool& lookPool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(8);
        // Kept, as the program's other pools are (see waitUntilIdle()).
        made->setExpiryTimeout(-1);
        return made;
    }();
    return *pool;
}

// The job's answer, run on the look pool; none when it has none, threw, or `limit` passed or
// `stop` was requested first. A job given up is asked to stop and left to end on its own.
template<typename T, typename Job>
QCoro::Task<std::optional<T>> withinLimit(Job job, std::chrono::milliseconds limit, std::stop_token stop)
{
    struct Race {
        Handover<std::optional<T>> answer;
        std::atomic<bool> ended { false };
        std::stop_source giveUp;
        void end(std::optional<T> value)
        {
            if (!ended.exchange(true))
                answer.settle([&] { return std::move(value); });
        }
    };
    auto race = std::make_shared<Race>();
    lookPool().start([race, job]() mutable {
        std::optional<T> value;
        try {
            value = job(race->giveUp.get_token());
        } catch (...) {
            // No answer: nothing is proved.
        }
        race->end(std::move(value));
    });
    auto giveUp = [race] {
        race->giveUp.request_stop();
        race->end(std::nullopt);
    };
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, giveUp);
    timer.start(limit);
    std::stop_callback cut(stop, giveUp);
    Detached<std::optional<T>> handle = race->answer.handle();
    std::optional<T> value;
    value = co_await handle.result();
    co_return value;
}

} // namespace

OtherProjectCopies::OtherProjectCopies(const DedupSources& sources, std::chrono::milliseconds lookLimit)
    : copies_(sources.completedElsewhere)
    , lookLimit_(lookLimit)
{
    for (auto it = sources.otherArchives.cbegin(); it != sources.otherArchives.cend(); ++it)
        archives_.insert(it.key(), Archive { it.value(), nullptr, false });
}

DedupSources OtherProjectCopies::readSources(DatabaseService& database, const QString& projectId, const QList<QPair<QString, qint64>>& files)
{
    DedupSources sources;
    const QHash<QString, QList<DatabaseService::CopyElsewhere>> recorded = database.completedElsewhere(projectId, files);
    for (auto it = recorded.cbegin(); it != recorded.cend(); ++it) {
        for (const DatabaseService::CopyElsewhere& copy : it.value()) {
            sources.completedElsewhere[it.key()].append({ copy.projectId, copy.path });
            if (sources.otherArchives.contains(copy.projectId))
                continue;
            OtherArchive archive { copy.projectName, copy.archiveFolder, std::nullopt };
            const QHash<QString, QString> filesystems = database.destinationFilesystems(copy.projectId);
            if (const auto found = filesystems.constFind(EngineSupport::standardizedPath(copy.archiveFolder)); found != filesystems.constEnd())
                archive.filesystem = *found;
            sources.otherArchives.insert(copy.projectId, archive);
        }
    }
    return sources;
}

bool OtherProjectCopies::mayHold(const FileRecord& record) const
{
    return copies_.contains(fileAndSizeKey(record.fileName, record.fileSize));
}

QCoro::Task<std::optional<QString>> OtherProjectCopies::holderOf(FileRecord record, std::stop_token stop)
{
    // Each project's copies are compared in one look, the projects in the history's order.
    QStringList projects;
    QHash<QString, QStringList> copiesOf;
    for (const OtherProjectCopy& copy : copies_.value(fileAndSizeKey(record.fileName, record.fileSize))) {
        if (!copiesOf.contains(copy.projectId))
            projects.append(copy.projectId);
        copiesOf[copy.projectId].append(copy.path);
    }
    for (const QString& projectId : std::as_const(projects)) {
        if (stop.stop_requested())
            co_return std::nullopt;
        if (!archives_.contains(projectId) || archives_.value(projectId).unreachable)
            continue;
        auto lookJob = [archive = archives_.value(projectId), copies = copiesOf.value(projectId), source = record.sourcePath,
                        size = record.fileSize](std::stop_token giveUp) {
            return look(archive.known, archive.root, copies, source, size, giveUp);
        };
        std::optional<Look> looked;
        looked = co_await withinLimit<Look>(lookJob, lookLimit_, stop);
        if (stop.stop_requested())
            co_return std::nullopt;
        Archive& archive = archives_[projectId];
        if (!looked) {
            archive.unreachable = true;
            continue;
        }
        archive.root = looked->root;
        if (looked->heldAt)
            co_return archive.known.projectName;
    }
    co_return std::nullopt;
}

std::optional<OtherProjectCopies::Look> OtherProjectCopies::look(const OtherArchive& archive, std::shared_ptr<const DestinationRoot> root,
                                                                 const QStringList& copies, const QString& source, qint64 size,
                                                                 std::stop_token stop)
{
    if (!root) {
        try {
            root = DestinationRoot::open(archive.folder);
        } catch (...) {
            return std::nullopt;
        }
        // Another disk in the archive's place (or the folder beneath an unmounted one) is not it.
        if (archive.filesystem
            && (!VolumeInfo::sameFilesystem(*archive.filesystem, VolumeInfo::filesystemIdentity(archive.folder))
                || !EngineSupport::isStillOn(archive.folder, root->device())))
            return std::nullopt;
    }
    Look result { root, std::nullopt };
    for (const QString& copy : copies) {
        if (stop.stop_requested())
            break;
        if (ArchiveProbe::holdsBytesOf(source, copy, size, root.get()) == ArchiveProbe::Holds::same) {
            result.heldAt = copy;
            break;
        }
    }
    return result;
}
