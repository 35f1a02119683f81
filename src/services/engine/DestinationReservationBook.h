#pragma once

#include "models/FileRecord.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <ctime>
#include <sys/types.h>

// Destination paths claimed by copies in flight. One book is shared by every engine of a
// window, so two cards never choose the same name. Main thread only.
class DestinationReservationBook {
public:
    QSet<QString> reserved;

    // What the engines of this window archived, by project and duplicate key: two cards
    // imported side by side (a camera writing both slots) hold the same shots, and the
    // history keeps one record per key.
    struct Archived {
        QString path;
        QString checksum;
    };
    QHash<QString, Archived> archived;
    // Copies in flight: the archive key of the shot each reserved final path is for.
    QHash<QString, QString> copying;
    // A shot's copy verified under a counter name while another engine's copy of the same shot
    // was still in flight under the plain name, by archive key. It waits unrecorded: when the
    // plain-named copy is verified with the same bytes, that one is kept and recorded and this
    // one removed; otherwise this one is recorded. The history never holds a removed copy.
    struct Parked {
        FileRecord record;
        QString awaitedPath;
        // The file as it was verified: a file put under its name since is someone else's.
        dev_t device = 0;
        ino_t inode = 0;
        timespec changed {};
    };
    QHash<QString, Parked> parked;
    // Imports running in this window; when none is, the history holds all of the above.
    int runningImports = 0;

    void importStarted() { ++runningImports; }
    void importEnded()
    {
        if (--runningImports <= 0) {
            runningImports = 0;
            archived.clear();
        }
    }

    static QString archiveKey(const QString& projectId, const QString& dedupKey) { return projectId + u'|' + dedupKey; }
};
