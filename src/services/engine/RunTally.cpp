#include "RunTally.h"

void RunTally::beginRun()
{
    historyFailure_ = nullptr;
    copiedNotRecorded_.clear();
}

void RunTally::count(Count count, const FileRecord& record)
{
    switch (count) {
    case Count::duplicate:
        progress_.skippedFiles += 1;
        return;
    case Count::foundInPlace:
        progress_.bytesToCopy -= record.fileSize;
        progress_.skippedFiles += 1;
        return;
    case Count::copied:
        copiedNotRecorded_.insert(record.id);
        progress_.copiedFiles += 1;
        progress_.copiedBytes += record.fileSize;
        return;
    case Count::failed:
        progress_.failedFiles += 1;
        return;
    }
}

bool RunTally::applyBatch(const HistoryBatches::Outcome& outcome)
{
    bool changed = !outcome.notDurable.isEmpty();
    for (const auto& entry : outcome.notDurable) {
        const FileRecord& record = entry.first;
        // Counted as copied (or, found already in place, as skipped) until now.
        if (copiedNotRecorded_.remove(record.id)) {
            progress_.copiedFiles -= 1;
            progress_.copiedBytes -= record.fileSize;
        } else {
            progress_.skippedFiles -= 1;
        }
        progress_.failedFiles += 1;
        notDurableIds_.insert(record.id);
    }
    if (outcome.error) {
        // The run ends with the store's error. What the history does not hold was not copied as
        // far as anyone can tell; the next import records the file it finds at its place.
        if (!historyFailure_)
            historyFailure_ = outcome.error;
        for (const FileRecord& record : outcome.batch) {
            if (!copiedNotRecorded_.remove(record.id))
                continue;
            progress_.copiedFiles -= 1;
            progress_.copiedBytes -= record.fileSize;
            progress_.failedFiles += 1;
        }
        return true;
    }
    for (const FileRecord& record : outcome.batch)
        copiedNotRecorded_.remove(record.id);
    return changed;
}
