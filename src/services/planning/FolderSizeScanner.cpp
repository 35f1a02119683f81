/*
 * Caches per-folder size measurements behind one mutex, so that at most one walk per folder runs.
 * Other callers for that folder wait on a condition variable until it ends. Each entry's walk
 * counter moves on when a walk finishes or fails, and waiters watch that counter. The default walk
 * counts regular files through TreeWalk, leaving out partial copies.
 */
#include "FolderSizeScanner.h"

#include "TreeWalk.h"

#include "services/copy/VerifiedCopy.h"

FolderSizeScanner::FolderSizeScanner(Clock clock, Walk walk)
    : clock_(std::move(clock))
    , walk_(std::move(walk))
{
    // A default-constructed std::function would throw bad_function_call when called, so empty
    // arguments get the real clock and scan().
    if (!clock_)
        clock_ = [] { return QDateTime::currentDateTimeUtc(); };
    if (!walk_)
        walk_ = &FolderSizeScanner::scan;
}

FolderSizeScanner& FolderSizeScanner::shared()
{
    static FolderSizeScanner scanner;
    return scanner;
}

FolderSizeScanner::Measurement FolderSizeScanner::measure(const QString& folder, double maxAgeSeconds)
{
    std::unique_lock lock(mutex_);
    {
        Entry& entry = entries_[folder];
        // A stored figure is only reused when not invalidated and no walk is running, aged by the
        // injected clock.
        if (entry.value && !entry.outdated && !entry.walking) {
            const double age = static_cast<double>(entry.at.msecsTo(clock_())) / 1000.0;
            if (age < maxAgeSeconds)
                return *entry.value;
        }
        if (entry.walking) {
            const quint64 running = entry.walks;
            // Waiting for the counter to change ignores spurious wakeups. The entry is looked up
            // again because inserts while unlocked may move QHash elements.
            walked_.wait(lock, [&] { return entries_[folder].walks != running; });
            // After a failed walk the value may be an older figure, or none, which gives zero
            // bytes and files.
            return entries_[folder].value.value_or(Measurement {});
        }
        entry.walking = true;
        // Invalidations before this walk began are already covered by it, so the flag restarts
        // clear.
        entry.changedDuringWalk = false;
    }
    lock.unlock();
    Measurement value;
    try {
        value = walk_(folder);
    } catch (...) {
        // Waiters are released and the entry marked outdated before rethrowing; otherwise they
        // would wait forever.
        lock.lock();
        Entry& entry = entries_[folder];
        entry.walking = false;
        entry.outdated = true;
        ++entry.walks;
        walked_.notify_all();
        throw;
    }
    lock.lock();
    Entry& entry = entries_[folder];
    entry.value = value;
    entry.at = clock_();
    // An invalidate during the walk stores this figure as outdated, so the next request walks
    // again.
    entry.outdated = entry.changedDuringWalk;
    entry.walking = false;
    ++entry.walks;
    walked_.notify_all();
    return value;
}

void FolderSizeScanner::invalidate(const QString& folder)
{
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(folder);
    if (found == entries_.end())
        return;
    if (found->walking)
        found->changedDuringWalk = true;
    else
        found->outdated = true;
}

FolderSizeScanner::Measurement FolderSizeScanner::scan(const QString& folder)
{
    Measurement total;
    // A size that leaves folders out is named in the log; links are simply not counted.
    TreeWalk::Options options;
    options.skipped = [log = TreeWalk::loggingSkips(QStringLiteral("com.corvane.project-manager"))](const TreeWalk::Skipped& skipped) {
        // Skips of entries that are not regular files, such as links, go unlogged; unreadable or
        // too-deep folders are logged.
        if (skipped.reason != TreeWalk::Skipped::Reason::notRegular)
            log(skipped);
    };
    TreeWalk::regularFiles(folder, [&](const TreeWalk::Entry& entry) {
        // A copy still in flight is no archived file (an import a card holds keeps one for long).
        if (entry.name.endsWith(VerifiedCopy::partialSuffix))
            return true;
        // Allocated size counts the disk space taken, not the files' logical length.
        total.bytes += entry.allocatedSize;
        total.files += 1;
        return true;
    }, options);
    return total;
}
