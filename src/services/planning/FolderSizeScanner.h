#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QtGlobal>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

// Measures how much a folder tree occupies and how many regular files it holds (an import's
// partial files are none of them), keeping each result so that a view asking again soon gets the
// stored figure. One walk per folder runs at a time: a second request for a folder being walked
// waits for that walk and takes its figure. No lock is held across a walk, so dropping a figure
// never waits for the disk.
class FolderSizeScanner {
public:
    struct Measurement {
        qint64 bytes = 0; // allocated sizes of the regular files
        qint64 files = 0;
        bool operator==(const Measurement&) const = default;
    };

    using Clock = std::function<QDateTime()>;
    using Walk = std::function<Measurement(const QString& folder)>;

    // Tests give their own clock and walk; the defaults are the system's clock and scan().
    explicit FolderSizeScanner(Clock clock = {}, Walk walk = {});

    static FolderSizeScanner& shared();

    // The stored result when younger than maxAge seconds and not invalidated, else a fresh walk
    // (or the one already running). Never fails: a missing or unreadable folder measures 0 bytes
    // and 0 files.
    Measurement measure(const QString& folder, double maxAgeSeconds);
    // Returns at once. A folder being walked keeps its walk, whose figure is then stored as
    // outdated: the next request walks again.
    void invalidate(const QString& folder);

    // The walk itself, uncached.
    static Measurement scan(const QString& folder);

private:
    struct Entry {
        std::optional<Measurement> value;
        QDateTime at;
        bool outdated = false;
        bool walking = false;
        bool changedDuringWalk = false;
        quint64 walks = 0;
    };

    Clock clock_;
    Walk walk_;
    std::mutex mutex_;
    std::condition_variable walked_;
    QHash<QString, Entry> entries_;
};
