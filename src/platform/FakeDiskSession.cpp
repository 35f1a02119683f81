/*
 * Runs posted work through the Qt event queue of a private context object, which lives either on
 * the constructing thread or on a thread the session starts. Disk lookups answer from the fields
 * the test fills in. Unmounts, ejects, program runs and delays are appended to the recorded lists.
 * Reports go through the same queue as other work, so they run in post order.
 */
#include "FakeDiskSession.h"

#include <QTimer>

FakeDiskSession::FakeDiskSession(bool ownThread)
    : context_(std::make_unique<QObject>())
{
    // Without its own thread, the context stays on the constructing thread, and queued work runs
    // only when that thread's event loop processes events.
    if (!ownThread)
        return;
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("fake-disk-session"));
    context_->moveToThread(thread_.get());
    thread_->start();
}

FakeDiskSession::~FakeDiskSession()
{
    // The queue's thread ends before its context goes; work that never ran goes with it.
    if (thread_) {
        thread_->quit();
        thread_->wait();
    }
}

void FakeDiskSession::reportAppeared(const DiskDescription& description)
{
    // The callback is read when the task runs, so a callback set after the report but before the
    // queue runs still receives it. If no callback is set, the report is dropped.
    post([this, description] { if (appeared_) appeared_(description); });
}

void FakeDiskSession::reportDisappeared(const DiskDescription& description)
{
    post([this, description] { if (disappeared_) disappeared_(description); });
}

void FakeDiskSession::reportChanged(const DiskDescription& description)
{
    post([this, description] { if (changed_) changed_(description); });
}

void FakeDiskSession::setCallbacks(DiskCallback appeared, DiskCallback disappeared, DiskCallback changed)
{
    appeared_ = std::move(appeared);
    disappeared_ = std::move(disappeared);
    changed_ = std::move(changed);
}

void FakeDiskSession::schedule()
{
    scheduled = true;
}

void FakeDiskSession::post(Task task)
{
    // A queued connection defers the task even when post is called from the context's own thread,
    // so the task never runs inside post.
    QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
}

void FakeDiskSession::postAfter(std::chrono::milliseconds delay, Task task)
{
    delays.append(delay);
    QTimer::singleShot(delay, context_.get(), std::move(task));
}

QStringList FakeDiskSession::mountedVolumePaths() const
{
    return volumePaths;
}

std::optional<DiskDescription> FakeDiskSession::diskForVolumePath(const QString& path,
                                                                  const std::optional<QString>& expectedBsdName) const
{
    const auto found = disks.constFind(path);
    if (found == disks.constEnd())
        return std::nullopt;
    // A disk with no kernel name fails any expected name.
    if (expectedBsdName && found->bsdName != expectedBsdName)
        return std::nullopt;
    return *found;
}

bool FakeDiskSession::isMountTarget(const QString& path) const
{
    return mountTargets.contains(path);
}

DiskSession::UnmountResult FakeDiskSession::unmountWholeDisk(const DiskDescription& disk, bool)
{
    unmountCalls.append(disk);
    // Example: with answers busy then refused, the calls get busy, then refused, then unmounted
    // from then on. The force flag is ignored.
    return unmountAnswers.isEmpty() ? UnmountResult::unmounted : unmountAnswers.takeFirst();
}

bool FakeDiskSession::ejectDisk(const DiskDescription& disk)
{
    ejectCalls.append(disk);
    return ejectAnswer;
}

int FakeDiskSession::runProgram(const QString& program, const QStringList& arguments)
{
    programCalls.append({ program, arguments });
    return programExitStatus;
}
