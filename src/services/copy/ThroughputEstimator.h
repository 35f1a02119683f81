#pragma once

#include <QDateTime>
#include <QtGlobal>
#include <optional>
#include <utility>

// The smoothed copy speed of one engine, fed with the cumulative bytes streamed.
struct ThroughputEstimator {
    static constexpr double smoothing = 0.18;
    static constexpr double minimumSampleInterval = 0.4;
    static constexpr int minimumSamples = 2;

    std::optional<std::pair<qint64, QDateTime>> lastSample;
    int sampleCount = 0;
    std::optional<double> bytesPerSecond;

    // Forgets every sample; done at the start of each import.
    void reset();
    // Takes the bytes streamed so far and the moment; true when the estimate changed.
    bool record(qint64 transferredBytes, const QDateTime& at);

    bool operator==(const ThroughputEstimator&) const = default;
};
