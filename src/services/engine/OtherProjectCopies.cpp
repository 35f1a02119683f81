#include "OtherProjectCopies.h"

#include "ArchiveProbe.h"
#include "AsyncSupport.h"
#include "EngineSupport.h"

#include "platform/SelfChild.h"
#include "platform/VolumeFacts.h"
#include "services/store/DatabaseService.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The child's mode.
constexpr char kLooksMode[] = "--answer-other-archive-looks";
struct LookRequest {
    QString projectId;
    OtherArchive archive;
    QStringList copies;
    QString source;
    qint64 size = 0;
};

struct LookAnswer {
    bool reachable = false;
    std::optional<QString> heldAt;
};

} // namespace

// At file scope, where the message helpers find them by their argument.
static QDataStream& operator<<(QDataStream& out, const std::optional<QString>& value)
{
    return out << value.has_value() << value.value_or(QString());
}

static QDataStream& operator>>(QDataStream& in, std::optional<QString>& value)
{
    bool has = false;
    QString text;
    in >> has >> text;
    value = has ? std::optional<QString>(text) : std::nullopt;
    return in;
}

// The child that makes one run's looks, started at its first and killed when the run no longer
// needs it.
class OtherArchiveLooker {
public:
    // The child's answer; none when it could not be started, is gone, does not keep to the
    // protocol, or `giveUp` came first (it is then asked nothing more).
    std::optional<LookAnswer> ask(const LookRequest& request, const std::stop_token& giveUp)
    {
        std::lock_guard lock(mutex_);
        if (broken_ || (!child_.started() && !child_.start(kLooksMode))) {
            broken_ = true;
            return std::nullopt;
        }
        const QByteArray frame = encoded(request.projectId, request.archive.projectName, request.archive.folder,
                                         request.archive.filesystem, request.copies, request.source, request.size);
        std::optional<QByteArray> reply;
        if (sendFrame(child_.socket(), frame, giveUp))
            reply = receiveFrame(child_.socket(), giveUp);
        LookAnswer answer;
        if (!reply || !decode(*reply, answer.reachable, answer.heldAt)) {
            broken_ = true;
            return std::nullopt;
        }
        return answer;
    }

private:
    std::mutex mutex_;
    SelfChild child_;
    bool broken_ = false;
};

namespace {

// Apart from the copies' workers, and not waited for before the process exits. Its jobs only
// wait for the child's answers: a hung disk holds none of its threads.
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
        archives_.insert(it.key(), Archive { it.value(), false });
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
        if (stop.stop_requested() || givenUp_)
            co_return std::nullopt;
        if (!archives_.contains(projectId) || archives_.value(projectId).unreachable)
            continue;
        if (!looker_)
            looker_ = std::make_shared<OtherArchiveLooker>();
        LookRequest request { projectId, archives_.value(projectId).known, copiesOf.value(projectId), record.sourcePath, record.fileSize };
        auto lookJob = [looker = looker_, request = std::move(request)](std::stop_token giveUp) { return looker->ask(request, giveUp); };
        std::optional<LookAnswer> looked;
        looked = co_await withinLimit<LookAnswer>(lookJob, lookLimit_, stop);
        if (stop.stop_requested())
            co_return std::nullopt;
        if (!looked) {
            // One bound for the run: the disk that holds this look may hold every other
            // project's archive too.
            givenUp_ = true;
            looker_.reset();
            co_return std::nullopt;
        }
        Archive& archive = archives_[projectId];
        if (!looked->reachable) {
            archive.unreachable = true;
            continue;
        }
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

std::optional<int> answerOtherArchiveLooks(int& argc, char** argv)
{
    std::optional<int> status;
    if (!SelfChild::startedAs(argc, argv, kLooksMode, status))
        return status;
    std::optional<QCoreApplication> application;
    if (!QCoreApplication::instance())
        application.emplace(argc, argv);
    // Each archive is pinned at its first look, for the parent's run.
    QHash<QString, std::shared_ptr<const DestinationRoot>> roots;
    const std::stop_token never;
    while (const std::optional<QByteArray> frame = receiveFrame(STDIN_FILENO, never)) {
        LookRequest request;
        if (!decode(*frame, request.projectId, request.archive.projectName, request.archive.folder, request.archive.filesystem,
                    request.copies, request.source, request.size))
            return 1;
        LookAnswer answer;
        try {
            const std::optional<OtherProjectCopies::Look> looked = OtherProjectCopies::look(
                request.archive, roots.value(request.projectId), request.copies, request.source, request.size, never);
            if (looked) {
                roots.insert(request.projectId, looked->root);
                answer = { true, looked->heldAt };
            }
        } catch (...) {
            // Nothing proved.
        }
        if (!sendFrame(STDIN_FILENO, encoded(answer.reachable, answer.heldAt), never))
            return 0;
    }
    return 0;
}
