#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// The duplicate keys one run has met and what became of each of its files. A later file of a key
// is a duplicate only when a copy that the run made or found still holds its bytes: a key whose
// files all failed, were stopped or were skipped proves nothing.
//
// Why it is safe: a file's state changes only by the events below, each from the one place that
// decides that file's fate; a copy of a key is listed only once it was verified or proved by its
// bytes. On the thread the run works on; the bytes are compared by the caller, on a worker.
class RunKeys {
public:
    // Whether a file of the key is still being verified: it is settled before another file of
    // the key is compared with the copies (those of a key whose files all failed, were stopped or
    // skipped are none: the history and the other engines decide, as for a key never met).
    bool isInFlight(const QString& key) const;

    // A file of the key is being copied.
    void begin(const QString& recordId, const QString& key);
    // The file's bytes stand at `path`: its verified copy, or a copy proved to hold them.
    void archivedAt(const QString& recordId, const QString& key, const QString& path);
    // The file was not archived: failed, stopped, skipped or removed as another's duplicate
    // (the other copy is listed on its own).
    void ended(const QString& recordId, const QString& key);

    // The copies of the key that the run made or proved, in order.
    QStringList copies(const QString& key) const { return entries_.value(key).copies; }

private:
    struct Entry {
        QSet<QString> inFlight;
        QStringList copies;
    };
    QHash<QString, Entry> entries_;
};
