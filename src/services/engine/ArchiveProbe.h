#pragma once

#include "services/copy/DestinationRoot.h"
#include "services/copy/IntegrityVerifier.h"

#include <QString>
#include <QtGlobal>
#include <optional>

// Whether the archive holds a card file's bytes. A file is skipped as already archived only on
// this answer: a name, a size or a key only choose which standing copy to compare, and never
// prove anything alone.
//
// Why it is safe: a copy is read through the folder the run pinned (never through a link at its
// name, never a file of another disk mounted inside the archive or left beneath a vanished
// mount), compared with the card file byte for byte, whole for a small file and, for a large
// one, in blocks spread from its first to its last byte: a re-import stays far cheaper than a
// copy, and two different shots that share a name, a size, a second and a camera differ all
// over. The reads are bounded (a few MiB whatever the size), so a stopped run still gets its
// answer instead of taking a half-read for "other bytes". Reads the disks: workers only.
namespace ArchiveProbe {

enum class Holds {
    // A regular file of the size with the card file's bytes.
    same,
    // Something else: another file, a link, a folder, or bytes that differ. Also when the card
    // file cannot be read: nothing is proved.
    other,
    // Nothing stands there (or nothing that can be read).
    none,
};

// What stands at `copy` compared with the card file at `source`, both `size` bytes. A copy
// inside `root` is reached through it and must lie on the root's disk; one outside (an archive
// folder since moved) or without a root is read by its path, never through a link at its name.
Holds holdsBytesOf(const QString& source, const QString& copy, qint64 size, const DestinationRoot* root);

// The same between two copies standing in the archive.
Holds sameBytes(const QString& first, const QString& second, qint64 size, const DestinationRoot* root);

// The SHA-256 of the regular file of `size` bytes standing at `copy`, reached as holdsBytesOf
// reaches a copy; nothing when none can be read there. Reads it whole: only where a copy must be
// known by its full checksum (a copy found standing is recorded with it). Throws
// CancellationError.
std::optional<QString> digestOf(const QString& copy, qint64 size, const DestinationRoot* root,
                                const IntegrityVerifier::CancellationTest& isCancelled);

} // namespace ArchiveProbe
