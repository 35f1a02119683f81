#pragma once

#include "AsyncSupport.h"

#include "models/FileRecord.h"

#include <QList>
#include <QSet>
#include <QString>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class DatabaseService;
class DestinationRoot;

// Writes an engine's history batches on a background line, one after another in the order they
// were handed over, so that neither the folder syncs nor SQLite's commits stall the copies.
// Each batch first makes the names of its copied files durable, then commits. A batch may be
// handed over from any thread (a Stop on the window's thread while the run's steps are away);
// the order is the order of the calls.
class HistoryBatches {
public:
    using FolderSync = std::function<void(const QString&)>;
    // Syncs a folder of the destination, reached from the pinned root.
    using PinnedSync = std::function<void(const DestinationRoot& root, const QString& folder)>;

    struct Outcome {
        // The batch as written: a record whose folder could not be synced was turned into failed.
        QList<FileRecord> batch;
        // The records turned into failed, each with the error of its folder's sync.
        QList<std::pair<FileRecord, std::exception_ptr>> notDurable;
        // The first attempt's error when the batch needed a second one.
        std::exception_ptr firstError;
        // Set when the second attempt failed too: the batch is not in the history.
        std::exception_ptr error;
    };

    explicit HistoryBatches(DatabaseService& database);

    // The folder sync of a run: through the destination it pinned (by `sync` when given, else
    // by DestinationRoot::syncFolder), never by the path alone, where an unmounted disk leaves
    // another disk's folder. With nothing pinned every sync fails, so no record there is
    // claimed durable.
    static FolderSync syncWithin(std::shared_ptr<const DestinationRoot> root, PinnedSync sync = {});

    // Syncs the folders, then writes the batch (once more when the first attempt fails), on the
    // calling thread. `heldInArchive`: card files proved archived as another copy (their card's
    // failures end); `lost`: records proved lost, for copies of their bytes to replace
    // (DatabaseService::upsert).
    static Outcome write(DatabaseService& database, QList<FileRecord> batch, const QSet<QString>& folders, const FolderSync& syncFolder,
                         const QList<FileRecord>& heldInArchive = {}, const QList<LostRecord>& lost = {});

    // Hands a batch to the background line.
    void launch(QList<FileRecord> batch, QSet<QString> folders, FolderSync syncFolder, QList<FileRecord> heldInArchive = {},
                QList<LostRecord> lost = {});
    bool isIdle() const;
    // The oldest batch's outcome once it has been written; none while it is still being written.
    std::optional<Outcome> takeFinished();
    // The oldest batch's outcome, waiting for it on the calling thread.
    std::optional<Outcome> takeWaiting();
    // Waits without blocking the main loop until the oldest batch has been written.
    QCoro::Task<> waitForOldest();

private:
    std::optional<Outcome> takeOldest(bool onlyFinished);

    DatabaseService& database_;
    SerialLine line_;
    mutable std::mutex mutex_;
    std::deque<Detached<Outcome>> inFlight_;
};
