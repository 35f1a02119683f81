#pragma once

#include "ImportPhase.h"
#include "ThroughputEstimator.h"
#include "models/Ejection.h"

#include <QDateTime>
#include <QString>
#include <optional>

// The live state of an engine's import (or of the last one that ended), with the figures
// and labels the views show.
struct ImportProgress {
    ImportPhase phase;
    std::optional<QString> deviceName;
    std::optional<QDateTime> startedAt;
    int scannedFiles = 0;
    qint64 scannedBytes = 0;
    int totalFiles = 0;
    int processedFiles = 0;
    int copiedFiles = 0;
    int skippedFiles = 0;
    int failedFiles = 0;
    qint64 totalBytes = 0;
    qint64 bytesToCopy = 0;
    qint64 copiedBytes = 0;
    qint64 completedBytes = 0;
    qint64 currentFileBytes = 0;
    qint64 streamedBytes = 0;
    std::optional<double> bytesPerSecond;
    std::optional<double> remainingSeconds;
    std::optional<EjectionStatus> ejection;
    bool isCascading = false;

    bool operator==(const ImportProgress&) const = default;

    // Whether this differs from `shown` only as files stream by: in the counts, the bytes (the
    // bytes still to copy grow as each file is planned), the estimates and the file a copying or
    // verifying phase names. A view may show such a change a frame late; any other change it
    // shows at once.
    bool onlyFiguresDifferFrom(const ImportProgress& shown) const;

    // Every count 0, no estimate, no ejection, not cascading.
    static ImportProgress fresh(const ImportPhase& phase, const std::optional<QString>& deviceName = std::nullopt,
                                const std::optional<QDateTime>& startedAt = std::nullopt);

    // Share of the import done, 0 to 1 (by bytes when the total is known, else by files).
    double fraction() const;
    // fraction as a whole percentage with "%": "37%".
    QString percentLabel() const;
    // "<done> of <total>" in worded bytes; nullopt when the total is below 1.
    std::optional<QString> byteLabel() const;
    // "<n> files found · <worded bytes>"; nullopt before the first file.
    std::optional<QString> scanningLabel() const;
    // "<worded bytes>/s"; nullopt without a positive speed.
    std::optional<QString> speedLabel() const;
    // Bytes still to copy, extrapolated to the part of the card not yet looked at; never negative.
    qint64 remainingBytes() const;

    // Takes the estimator's speed and derives the remaining seconds; call after record()
    // returned true.
    void applyEstimate(const ThroughputEstimator& estimator);
    // Takes the bytes streamed so far as a sample; returns whether the estimate changed.
    bool sampleThroughput(ThroughputEstimator& estimator, const QDateTime& at);
};
