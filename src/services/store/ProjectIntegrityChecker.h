#pragma once

#include "models/FileRecord.h"

#include <QList>

namespace ProjectIntegrityChecker {

// The outcome of an archive re-check.
struct Result {
    int checked = 0;
    int ok = 0;
    QList<FileRecord> missing;
    QList<FileRecord> corrupted;

    bool operator==(const Result&) const = default;
};

} // namespace ProjectIntegrityChecker
