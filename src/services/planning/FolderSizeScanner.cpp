#include "FolderSizeScanner.h"

#include "TreeWalk.h"

FolderSizeScanner::FolderSizeScanner(Clock clock) : clock_(std::move(clock))
{
    if (!clock_)
        clock_ = [] { return QDateTime::currentDateTimeUtc(); };
}

FolderSizeScanner& FolderSizeScanner::shared()
{
    static FolderSizeScanner scanner;
    return scanner;
}

FolderSizeScanner::Measurement FolderSizeScanner::measure(const QString& folder, double maxAgeSeconds)
{
    QMutexLocker lock(&mutex_);
    const auto found = cache_.constFind(folder);
    if (found != cache_.constEnd()) {
        const double age = static_cast<double>(found->at.msecsTo(clock_())) / 1000.0;
        if (age < maxAgeSeconds)
            return found->value;
    }
    const Measurement value = scan(folder);
    cache_.insert(folder, Entry { value, clock_() });
    return value;
}

void FolderSizeScanner::invalidate(const QString& folder)
{
    QMutexLocker lock(&mutex_);
    cache_.remove(folder);
}

FolderSizeScanner::Measurement FolderSizeScanner::scan(const QString& folder)
{
    Measurement total;
    // A size that leaves folders out is named in the log; links are simply not counted.
    TreeWalk::Options options;
    options.skipped = [log = TreeWalk::loggingSkips(QStringLiteral("com.corvane.project-manager"))](const TreeWalk::Skipped& skipped) {
        if (skipped.reason != TreeWalk::Skipped::Reason::notRegular)
            log(skipped);
    };
    TreeWalk::regularFiles(folder, [&](const TreeWalk::Entry& entry) {
        total.bytes += entry.allocatedSize;
        total.files += 1;
        return true;
    }, options);
    return total;
}
