// The simulated import of demo mode: the phases, counters and question of a real import with
// fixed figures and waits; no file, card or store is touched.
#include "CopyEngine.h"

#include "EngineSupport.h"

#include "utilities/DemoData.h"

using namespace EngineSupport;

namespace {

const QStringList& demoFileNames()
{
    static const QStringList names = { "IMG_4021.CR3", "IMG_4022.CR3", "MVI_0180.MOV", "IMG_4023.ARW", "IMG_4024.JPG" };
    return names;
}

constexpr int kScanSteps = 8;
constexpr int kFilesPerScanStep = 31;
constexpr qint64 kBytesPerScanStep = 7'750'000'000;
constexpr int kTotalFiles = 248;
constexpr qint64 kTotalBytes = 62'000'000'000;
constexpr qint64 kBytesToCopy = 58'000'000'000;
const QString kQuestionCard = QStringLiteral("demo-sd");
const QString kElsewhereProject = QStringLiteral("Wedding Marchetti");

} // namespace

void CopyEngine::startDemoImport(const Device& device, const Project& project)
{
    // Only one import runs at a time; a second start changes nothing.
    if (currentTask_)
        return;
    // A pending reset or auto-disarm from an earlier run would otherwise act on this one.
    cancelTask(resetTask_);
    cancelTask(autoDisarmTask_);
    setArmExpiresAt(std::nullopt);
    throughput_.reset();
    setProgress(ImportProgress::fresh(ImportPhase::scanning(device.volumeName), device.volumeName));
    auto task = std::make_shared<EngineTask>();
    currentDeviceId_ = device.id;
    readsCard_ = true;
    setCurrentTask(task);
    // The coroutine is started without being awaited. It keeps itself alive and ends the task on
    // its own.
    demoImportTask(device, project, task);
}

QCoro::Task<> CopyEngine::demoImportTask(Device device, Project project, std::shared_ptr<EngineTask> task)
{
    // The engine may be destroyed during any wait, so every resume checks this guard before
    // touching members.
    QPointer<CopyEngine> self(this);
    // This lets startDemoImport return, with its task already set, before any progress changes.
    co_await nextTurnOfTheLoop();
    if (!self)
        co_return;
    const std::stop_token token = task->stop.get_token();
    const double scale = timing.demoScale;

    // 8 steps of 31 files and 7.75 GB each end at exactly 248 files and 62 GB, the totals set
    // below.
    for (int step = 1; step <= kScanSteps && !token.stop_requested(); ++step) {
        co_await cancellableSleep(millisecondsOf(0.11 * scale), token);
        if (!self)
            co_return;
        if (token.stop_requested())
            break;
        progress_.scannedFiles = kFilesPerScanStep * step;
        progress_.scannedBytes = kBytesPerScanStep * step;
        emit progressChanged();
    }

    if (!token.stop_requested()) {
        progress_.totalFiles = kTotalFiles;
        progress_.totalBytes = kTotalBytes;
        progress_.bytesToCopy = kBytesToCopy;
        emit progressChanged();

        bool asked = false;
        const bool cleanCopy = DemoData::cleanCopyDeviceIDs().contains(device.id);
        while (self && progress_.processedFiles < progress_.totalFiles && !token.stop_requested()) {
            QString name = demoFileNames().at(progress_.processedFiles % demoFileNames().size());
            // The question is asked once, before the seventh file (processedFiles is 6), and only
            // for the card whose id matches kQuestionCard.
            if (!asked && progress_.processedFiles == 6 && device.id == kQuestionCard) {
                asked = true;
                bool handled = false;
                handled = co_await simulateDuplicateElsewhereIfNeeded(device, project, name, task);
                if (!self)
                    co_return;
                if (handled) {
                    // A skip has already counted the file, and a cancel has stopped the token. The
                    // next file's name is then taken from the advanced counter.
                    if (progress_.processedFiles >= progress_.totalFiles || token.stop_requested())
                        break;
                    name = demoFileNames().at(progress_.processedFiles % demoFileNames().size());
                }
            }
            setPhase(ImportPhase::copying(name));
            co_await cancellableSleep(millisecondsOf(0.07 * scale), token);
            if (!self)
                co_return;
            setPhase(ImportPhase::verifying(name));
            co_await cancellableSleep(millisecondsOf(0.025 * scale), token);
            if (!self)
                co_return;

            // A file stopped half-way (Stop, a disarm) is not counted.
            if (token.stop_requested())
                break;
            // Counting by position: positions 0, 17, 34 and so on are skipped. Positions 7, 24 and
            // so on fail, unless the card is a clean-copy demo card. Every other file is copied.
            const int position = progress_.processedFiles;
            if (position % 17 == 0)
                progress_.skippedFiles += 1;
            else if (position % 17 == 7 && !cleanCopy)
                progress_.failedFiles += 1;
            else
                progress_.copiedFiles += 1;
            progress_.processedFiles += 1;
            emit progressChanged();
            // With 62 GB over 248 files, each file adds 250 MB. Multiplying before dividing keeps
            // the last file exactly on the totals (58 GB copied).
            progress_.completedBytes = progress_.processedFiles * kTotalBytes / kTotalFiles;
            progress_.copiedBytes = progress_.processedFiles * kBytesToCopy / kTotalFiles;
            progress_.streamedBytes = progress_.copiedBytes;
            emit progressChanged();
            sampleThroughput(QDateTime::currentDateTimeUtc());
        }
    }
    if (!self)
        co_return;

    // A stopped run reports a cancelled outcome and schedules an auto-disarm instead of finishing.
    if (!token.stop_requested()) {
        finish(device, project);
    } else {
        setPhase(listeningOrIdle());
        if (onImportFinished)
            onImportFinished(project, progress_, ImportOutcome::cancelled);
        scheduleAutoDisarm();
    }
    // Another import may have replaced this task meanwhile; only its own task is cleared.
    if (currentTask_ == task)
        setCurrentTask(nullptr);
    settleProgressAfterDisarm();
}

// Returns true when the answer was handled here, meaning the file was skipped and counted, or the
// run was stopped. Returns false when the caller should copy the file as usual.
QCoro::Task<bool> CopyEngine::simulateDuplicateElsewhereIfNeeded(Device device, Project project, QString name,
                                                                 std::shared_ptr<EngineTask> task)
{
    QPointer<CopyEngine> self(this);
    setPhase(ImportPhase::awaitingDuplicateElsewhere(device.volumeName, name));
    Handover<DuplicateDecision> waiter;
    // The stored waiter is what an answer given elsewhere settles; until then this coroutine stays
    // suspended.
    duplicateDecisionWaiter_ = waiter;
    pendingDuplicateElsewhere_ = PendingDuplicateElsewhere { QUuid::createUuid(), device, project, name, kElsewhereProject };
    emit pendingDuplicateElsewhereChanged();
    DuplicateDecision decision = DuplicateDecision::skip;
    Detached<DuplicateDecision> answer = waiter.handle();
    decision = co_await answer.result();
    // If the engine is gone, true is returned; the caller checks its own guard next.
    if (!self)
        co_return true;
    switch (decision) {
    case DuplicateDecision::skip:
        progress_.skippedFiles += 1;
        progress_.processedFiles += 1;
        emit progressChanged();
        co_return true;
    case DuplicateDecision::cancel:
        task->stop.request_stop();
        co_return true;
    case DuplicateDecision::importAnyway:
        co_return false;
    }
    co_return false;
}
