#pragma once

#include "HistoryBatches.h"

#include "models/FileRecord.h"
#include "services/copy/ImportProgress.h"

#include <QSet>
#include <QString>
#include <exception>

// Why it is safe: the run's counts and bytes (copied, skipped, failed, copied bytes, bytes to
// copy) change here and nowhere else, from what became of each file and from what the history
// made of each batch. Every file is counted once when its fate is known; a copy counted as copied
// whose record the history then loses is moved to failed here, once, because it is remembered
// until its batch is written. Used by one thread at a time: whichever runs the run's steps.
class RunTally {
public:
    // What became of one file of the card, as far as the counts go.
    enum class Count {
        // Not to be copied: a duplicate of the project's or another project's shot.
        duplicate,
        // Planned for a copy, then found archived already (a standing copy, another card's copy
        // of the same bytes): its bytes leave the bytes to copy.
        foundInPlace,
        // Verified and handed to the history; stays "copied" only once recorded.
        copied,
        failed,
    };

    explicit RunTally(ImportProgress& progress) : progress_(progress) { }

    // A new run: no history failure, nothing waiting for its record.
    void beginRun();
    // The file is about to be copied.
    void plan(qint64 bytes) { progress_.bytesToCopy += bytes; }
    void count(Count count, const FileRecord& record);

    // Takes in a written batch: a record turned into failed, or a whole batch the history lost,
    // moves its file from copied (or skipped) to failed. Returns whether a count changed.
    bool applyBatch(const HistoryBatches::Outcome& outcome);
    // The first batch of this run that the history lost; the run ends with it.
    const std::exception_ptr& historyFailure() const { return historyFailure_; }
    // Records stored as failed because their names could not be made durable.
    bool isNotDurable(const QString& recordId) const { return notDurableIds_.contains(recordId); }
    void forgetNotDurable() { notDurableIds_.clear(); }

private:
    ImportProgress& progress_;
    // Counted as copied, record not yet written. Invariant: a record id is in at most one of
    // these two sets, and leaves it when its batch is written.
    QSet<QString> copiedNotRecorded_;
    QSet<QString> notDurableIds_;
    std::exception_ptr historyFailure_;
};
