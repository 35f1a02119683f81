/*
 * Writes an import's history batches on a background line, in the order they were handed over.
 * syncWithin builds the folder sync a batch uses, bound to a pinned destination root. write syncs
 * each folder, turns completed records in a folder that failed to sync into failed ones, then
 * upserts the batch, trying once more on failure. launch submits write to `line_` under `mutex_`
 * and queues its pending result at the back of `inFlight_`. takeFinished and takeWaiting pop
 * results from the front; waitForOldest only waits on the front.
 */
#include "HistoryBatches.h"

#include "services/copy/DescribedError.h"
#include "services/copy/DestinationRoot.h"
#include "services/copy/SystemError.h"
#include "services/copy/VerifiedCopy.h"
#include "services/store/DatabaseService.h"

#include <cerrno>

HistoryBatches::HistoryBatches(DatabaseService& database) : database_(database), line_(historyPool()) {}

HistoryBatches::FolderSync HistoryBatches::syncWithin(std::shared_ptr<const DestinationRoot> root, PinnedSync sync)
{
    return [root = std::move(root), sync = std::move(sync)](const QString& folder) {
        // With no root every sync throws, so write turns every completed record in each folder
        // into a failed one.
        if (!root)
            throw SystemError(ENODEV, QStringLiteral("Couldn't sync the folder"), folder);
        if (sync)
            sync(*root, folder);
        else
            root->syncFolder(folder);
    };
}

HistoryBatches::Outcome HistoryBatches::write(DatabaseService& database, QList<FileRecord> batch, const QSet<QString>& folders,
                                              const FolderSync& syncFolder, const QList<FileRecord>& heldInArchive,
                                              const QList<LostRecord>& lost)
{
    Outcome outcome;
    for (const QString& folder : folders) {
        try {
            syncFolder(folder);
        } catch (...) {
            // The names may not survive a power cut: what the history says must not claim otherwise.
            const std::exception_ptr error = std::current_exception();
            // Only completed records with a destination whose parent folder is the one that failed
            // are touched; records in other folders keep their status.
            for (FileRecord& record : batch) {
                if (record.status != TransferStatus::completed || !record.destinationPath
                    || VerifiedCopy::parentFolder(*record.destinationPath) != folder)
                    continue;
                // Appended before the fields below change, so notDurable keeps the record as it
                // was before it was turned into failed.
                outcome.notDurable.append({ record, error });
                record.status = TransferStatus::failed;
                record.errorMessage = DescribedError::userMessage(error);
                // Clearing the destination, checksum and copy time leaves the stored record
                // claiming no copy of the file.
                record.destinationPath.reset();
                record.checksum.reset();
                record.checksumAlgorithm.reset();
                record.copiedAt.reset();
            }
        }
    }
    try {
        database.upsert(batch, heldInArchive, lost);
    } catch (...) {
        // firstError is set whenever the first attempt fails, while error is set only when the
        // retry fails too.
        outcome.firstError = std::current_exception();
        // Verified copies whose history is lost would be copied again and missed by every tool.
        try {
            // The retry writes the same batch, with the same demotions already applied.
            database.upsert(batch, heldInArchive, lost);
        } catch (...) {
            outcome.error = std::current_exception();
        }
    }
    outcome.batch = std::move(batch);
    return outcome;
}

void HistoryBatches::launch(QList<FileRecord> batch, QSet<QString> folders, FolderSync syncFolder, QList<FileRecord> heldInArchive,
                            QList<LostRecord> lost)
{
    DatabaseService* database = &database_;
    // Submitted under the lock: two threads handing batches over keep one order on the line.
    const std::lock_guard lock(mutex_);
    inFlight_.push_back(line_.submit<Outcome>([database, batch = std::move(batch), folders = std::move(folders),
                                              syncFolder = std::move(syncFolder), heldInArchive = std::move(heldInArchive),
                                              lost = std::move(lost)]() mutable {
        return write(*database, std::move(batch), folders, syncFolder, heldInArchive, lost);
    }));
}

bool HistoryBatches::isIdle() const
{
    const std::lock_guard lock(mutex_);
    return inFlight_.empty();
}

std::optional<HistoryBatches::Outcome> HistoryBatches::takeFinished()
{
    return takeOldest(true);
}

std::optional<HistoryBatches::Outcome> HistoryBatches::takeWaiting()
{
    return takeOldest(false);
}

std::optional<HistoryBatches::Outcome> HistoryBatches::takeOldest(bool onlyFinished)
{
    std::optional<Detached<Outcome>> oldest;
    {
        const std::lock_guard lock(mutex_);
        // An unfinished oldest batch returns nothing even when later ones are done, so outcomes
        // are always taken in order.
        if (inFlight_.empty() || (onlyFinished && !inFlight_.front().isFinished()))
            return std::nullopt;
        oldest = std::move(inFlight_.front());
        inFlight_.pop_front();
    }
    return oldest->waitForResult();
}

QCoro::Task<> HistoryBatches::waitForOldest()
{
    Detached<Outcome> oldest;
    {
        const std::lock_guard lock(mutex_);
        if (inFlight_.empty())
            co_return;
        // Copied, not popped: the outcome stays queued for takeFinished or takeWaiting to take.
        oldest = inFlight_.front();
    }
    try {
        // Any exception is ignored here because the stored result still carries it.
        co_await oldest.result();
    } catch (...) {
        // Taken with the outcome.
    }
}
