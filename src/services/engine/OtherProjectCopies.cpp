#include "OtherProjectCopies.h"

#include "ArchiveProbe.h"
#include "AsyncSupport.h"
#include "EngineSupport.h"

#include "platform/VolumeFacts.h"
#include "services/store/DatabaseService.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The child's command line: this program's own image, whatever stands at its path now.
constexpr char kLooksMode[] = "--answer-other-archive-looks";
constexpr char kSelf[] = "/proc/self/exe";
// More than any request or answer can need.
constexpr quint32 kLargestFrame = 64u << 20;

// Moves all of `size` bytes through the socket `fd`; false when the other end is gone or does not
// keep to the protocol, or once `giveUp` is requested (checked between short waits).
bool transfer(int fd, char* data, size_t size, bool sending, const std::stop_token& giveUp)
{
    size_t done = 0;
    while (done < size) {
        if (giveUp.stop_requested())
            return false;
        pollfd ready { fd, static_cast<short>(sending ? POLLOUT : POLLIN), 0 };
        const int polled = ::poll(&ready, 1, 50);
        if (polled < 0 && errno != EINTR)
            return false;
        if (polled <= 0)
            continue;
        // Never SIGPIPE: the window's process would end with a child that died.
        const ssize_t moved = sending ? ::send(fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT)
                                      : ::recv(fd, data + done, size - done, MSG_DONTWAIT);
        if (moved < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (moved <= 0)
            return false;
        done += static_cast<size_t>(moved);
    }
    return true;
}

bool sendFrame(int fd, const QByteArray& frame, const std::stop_token& giveUp)
{
    quint32 length = static_cast<quint32>(frame.size());
    return transfer(fd, reinterpret_cast<char*>(&length), sizeof length, true, giveUp)
           && transfer(fd, const_cast<char*>(frame.constData()), static_cast<size_t>(frame.size()), true, giveUp);
}

std::optional<QByteArray> receiveFrame(int fd, const std::stop_token& giveUp)
{
    quint32 length = 0;
    if (!transfer(fd, reinterpret_cast<char*>(&length), sizeof length, false, giveUp) || length > kLargestFrame)
        return std::nullopt;
    QByteArray frame(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (!transfer(fd, frame.data(), length, false, giveUp))
        return std::nullopt;
    return frame;
}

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

QDataStream& operator<<(QDataStream& out, const std::optional<QString>& value)
{
    return out << value.has_value() << value.value_or(QString());
}

QDataStream& operator>>(QDataStream& in, std::optional<QString>& value)
{
    bool has = false;
    QString text;
    in >> has >> text;
    value = has ? std::optional<QString>(text) : std::nullopt;
    return in;
}

template<typename... Fields>
QByteArray encoded(const Fields&... fields)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    (out << ... << fields);
    return bytes;
}

template<typename... Fields>
bool decode(const QByteArray& bytes, Fields&... fields)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    (in >> ... >> fields);
    return in.status() == QDataStream::Ok && in.atEnd();
}

} // namespace

// The child that makes one run's looks, started at its first. Killed when the run no longer needs
// it, never waited for: a thread of its own waits to reap it, and ends with the process if the
// disk never lets the child end.
class OtherArchiveLooker {
public:
    OtherArchiveLooker() = default;
    OtherArchiveLooker(const OtherArchiveLooker&) = delete;
    OtherArchiveLooker& operator=(const OtherArchiveLooker&) = delete;

    ~OtherArchiveLooker()
    {
        if (socket_ >= 0)
            ::close(socket_);
        if (child_ <= 0)
            return;
        ::kill(child_, SIGKILL);
        std::thread([child = child_] {
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }

    // The child's answer; none when it could not be started, is gone, does not keep to the
    // protocol, or `giveUp` came first (it is then asked nothing more).
    std::optional<LookAnswer> ask(const LookRequest& request, const std::stop_token& giveUp)
    {
        std::lock_guard lock(mutex_);
        if (broken_ || (child_ <= 0 && !start())) {
            broken_ = true;
            return std::nullopt;
        }
        const QByteArray frame = encoded(request.projectId, request.archive.projectName, request.archive.folder,
                                         request.archive.filesystem, request.copies, request.source, request.size);
        std::optional<QByteArray> reply;
        if (sendFrame(socket_, frame, giveUp))
            reply = receiveFrame(socket_, giveUp);
        LookAnswer answer;
        if (!reply || !decode(*reply, answer.reachable, answer.heldAt)) {
            broken_ = true;
            return std::nullopt;
        }
        return answer;
    }

private:
    bool start()
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return false;
        socket_ = ends[0];
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // Its only link to this process is the socket: an output it kept open would hold a
        // script reading this one's output until the disk answers.
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        // Default signal actions and a group of its own: a terminal's Ctrl-C is this process's
        // to handle, and it ends the child when it is done with it.
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigfillset(&defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        char name[] = "corvane";
        char mode[sizeof kLooksMode];
        std::memcpy(mode, kLooksMode, sizeof kLooksMode);
        char* arguments[] = { name, mode, nullptr };
        pid_t child = 0;
        const int failed = ::posix_spawn(&child, kSelf, &actions, &attributes, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(ends[1]);
        if (failed != 0)
            return false;
        child_ = child;
        return true;
    }

    std::mutex mutex_;
    pid_t child_ = 0;
    int socket_ = -1;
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
    if (argc != 2 || std::strcmp(argv[1], kLooksMode) != 0)
        return std::nullopt;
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
