#include "IntegrityCheckRunner.h"

#include "models/AppConfig.h"
#include "platform/Telemetry.h"
#include "services/copy/CancellationError.h"
#include "utilities/FileDescriptor.h"
#include "services/copy/SystemError.h"
#include "services/engine/AsyncSupport.h"
#include "utilities/OffMainThread.h"

#include <QFile>
#include <QMetaObject>
#include <QtConcurrent>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

// The worker posts to the runner only while `owner` is set; the runner clears it under the
// lock before it goes away or moves on, so nothing is ever posted to a dead object.
struct IntegrityCheckRunner::Run {
    std::stop_source stop;
    std::mutex mutex;
    IntegrityCheckRunner* owner = nullptr;

    // Runs `apply(owner, run)` on the main thread unless the run was stopped by then.
    template<typename Apply>
    static void post(const std::shared_ptr<Run>& run, Apply apply)
    {
        std::lock_guard lock(run->mutex);
        IntegrityCheckRunner* owner = run->owner;
        if (!owner || run->stop.stop_requested())
            return;
        QMetaObject::invokeMethod(
            owner, [owner, weak = std::weak_ptr<Run>(run), apply = std::move(apply)] {
                if (std::shared_ptr<Run> live = weak.lock())
                    apply(owner, live);
            },
            Qt::QueuedConnection);
    }
};

IntegrityCheckRunner::IntegrityCheckRunner(QObject* parent)
    : QObject(parent)
{
}

IntegrityCheckRunner::~IntegrityCheckRunner()
{
    stopRun();
    // A stopped check ends at its next chunk; one that a disk holds is left to end by itself (it
    // holds the store and values, nothing of the runner). Waited for a moment, never run here.
    const QDeadlineTimer deadline(std::chrono::seconds(1));
    for (const QFuture<void>& job : std::as_const(jobs_))
        waitForJobElsewhere(job, deadline);
}

void IntegrityCheckRunner::stopRun()
{
    if (!run_)
        return;
    std::lock_guard lock(run_->mutex);
    run_->stop.request_stop();
    run_->owner = nullptr;
}

void IntegrityCheckRunner::publish(IntegrityCheckState state)
{
    if (state == state_)
        return;
    state_ = std::move(state);
    emit stateChanged();
}

void IntegrityCheckRunner::start(DatabaseService& database, const Project& project)
{
    stopRun();
    run_.reset();
    publish(IntegrityCheckState::running(0, 0));
    auto run = std::make_shared<Run>();
    run->owner = this;
    run_ = run;
    jobs_.removeIf([](const QFuture<void>& job) { return job.isFinished(); });
    // The history is read on the worker too: it grows with every import.
    // The pool's threads run at the priority they were given; the job only reads.
    jobs_.append(QtConcurrent::run(&workerPool(), [run, store = &database, projectId = project.id,
                                                   archiveFolder = project.destinationPath] {
        if (run->stop.stop_requested())
            return;
        QList<FileRecord> records;
        try {
            records = store->completedFileRecords(projectId);
        } catch (const StoreError& error) {
            Run::post(run, [message = error.description()](IntegrityCheckRunner* owner, const std::shared_ptr<Run>& live) {
                owner->applyFailure(live, message);
            });
            return;
        }
        const std::optional<ProjectIntegrityChecker::Result> result = check(
            records, run->stop.get_token(),
            [&run](int done, int total) {
                Run::post(run, [done, total](IntegrityCheckRunner* owner, const std::shared_ptr<Run>& live) {
                    owner->applyProgress(live, done, total);
                });
            },
            archiveFolder);
        if (result) {
            Run::post(run, [result = *result](IntegrityCheckRunner* owner, const std::shared_ptr<Run>& live) {
                owner->applyOutcome(live, result);
            });
        }
    }));
}

void IntegrityCheckRunner::applyFailure(const std::shared_ptr<Run>& run, const QString& message)
{
    if (run != run_ || run->stop.stop_requested())
        return;
    publish(IntegrityCheckState::failed(message));
}

void IntegrityCheckRunner::applyProgress(const std::shared_ptr<Run>& run, int done, int total)
{
    if (run != run_ || run->stop.stop_requested())
        return;
    publish(IntegrityCheckState::running(done, total));
}

void IntegrityCheckRunner::applyOutcome(const std::shared_ptr<Run>& run, const ProjectIntegrityChecker::Result& result)
{
    if (run != run_ || run->stop.stop_requested())
        return;
    publish(IntegrityCheckState::finished(result));
    Telemetry::signal(QStringLiteral("Project.integrityCheckCompleted"),
                      { { QStringLiteral("checked"), QString::number(result.checked) },
                        { QStringLiteral("ok"), QString::number(result.ok) },
                        { QStringLiteral("missingCount"), QString::number(result.missing.size()) },
                        { QStringLiteral("corruptedCount"), QString::number(result.corrupted.size()) } },
                      AppConfig::isDemoMode());
}

void IntegrityCheckRunner::cancel()
{
    stopRun();
    run_.reset();
    publish(IntegrityCheckState::idle());
}

IntegrityCheckRunner::Category IntegrityCheckRunner::categorise(const FileRecord& record,
                                                                const IntegrityVerifier::CancellationTest& isCancelled,
                                                                const DestinationRoot* archive)
{
    if (!record.destinationPath)
        return Category::uncategorised;
    const QByteArray path = QFile::encodeName(*record.destinationPath);
    struct stat info {};
    FileDescriptor file;
    int error = EXDEV;
    // Opened without waiting, so a pipe or a device standing at the path cannot hang the check.
    if (archive)
        file = archive->openFile(*record.destinationPath, &error);
    if (file.isOpen()) {
        if (!record.checksum)
            return Category::ok;
    } else if (error != EXDEV) {
        // What a link leads to is not in the archive, however alike its bytes.
        return error == ENOENT || error == ENOTDIR || error == ELOOP ? Category::missing : Category::corrupted;
    } else {
        // Outside the project's folder (or with none open): read where the record says.
        if (::stat(path.constData(), &info) != 0)
            return errno == ENOENT || errno == ENOTDIR ? Category::missing : Category::corrupted;
        if (!record.checksum)
            return Category::ok;
        file = FileDescriptor(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!file.isOpen())
            return errno == ENOENT ? Category::missing : Category::corrupted;
    }
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Category::corrupted;
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    try {
        return IntegrityVerifier::sha256(file.get(), *record.destinationPath, isCancelled) == *record.checksum
            ? Category::ok
            : Category::corrupted;
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        return Category::corrupted;
    }
}

std::optional<ProjectIntegrityChecker::Result> IntegrityCheckRunner::check(const QList<FileRecord>& records, std::stop_token token,
                                                                           const std::function<void(int, int)>& onProgress,
                                                                           const QString& archiveFolder)
{
    std::shared_ptr<const DestinationRoot> archive;
    if (!archiveFolder.isEmpty()) {
        try {
            archive = DestinationRoot::open(archiveFolder);
        } catch (const SystemError&) {
            // Gone or unreadable: each record then says so by its own path.
        }
    }
    ProjectIntegrityChecker::Result result;
    const int total = int(records.size());
    result.checked = total;
    const IntegrityVerifier::CancellationTest isCancelled = IntegrityVerifier::stopTest(token);
    for (int i = 0; i < total; ++i) {
        if (token.stop_requested())
            return std::nullopt;
        const FileRecord& record = records[i];
        Category category;
        try {
            category = categorise(record, isCancelled, archive.get());
        } catch (const CancellationError&) {
            return std::nullopt;
        }
        switch (category) {
        case Category::ok: ++result.ok; break;
        case Category::missing: result.missing.append(record); break;
        case Category::corrupted: result.corrupted.append(record); break;
        case Category::uncategorised: break;
        }
        if (onProgress)
            onProgress(i + 1, total);
    }
    return result;
}
