#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QtGlobal>
#include <functional>

// Measures how much a folder tree occupies and how many regular files it holds, keeping each
// result so that a view asking again soon gets the stored figure. Requests are served one at a
// time: a second request for a folder being walked waits and then finds the fresh result.
class FolderSizeScanner {
public:
    struct Measurement {
        qint64 bytes = 0; // allocated sizes of the regular files
        qint64 files = 0;
        bool operator==(const Measurement&) const = default;
    };

    using Clock = std::function<QDateTime()>;

    // Tests give their own clock; the default one is the system's.
    explicit FolderSizeScanner(Clock clock = {});

    static FolderSizeScanner& shared();

    // The stored result when younger than maxAge seconds, else a fresh walk. Never fails:
    // a missing or unreadable folder measures 0 bytes and 0 files.
    Measurement measure(const QString& folder, double maxAgeSeconds);
    void invalidate(const QString& folder);

    // The walk itself, uncached.
    static Measurement scan(const QString& folder);

private:
    struct Entry {
        Measurement value;
        QDateTime at;
    };

    Clock clock_;
    QMutex mutex_;
    QHash<QString, Entry> cache_;
};
