/*
 * Keeps an exponential moving average of bytes per second, fed with cumulative byte counts.
 */
#include "ThroughputEstimator.h"

void ThroughputEstimator::reset()
{
    lastSample.reset();
    sampleCount = 0;
    bytesPerSecond.reset();
}

bool ThroughputEstimator::record(qint64 transferredBytes, const QDateTime& at)
{
    if (!lastSample) {
        // The first sample only sets the baseline.
        lastSample = std::make_pair(transferredBytes, at);
        return false;
    }
    const auto [lastBytes, lastAt] = *lastSample;
    const double dt = static_cast<double>(lastAt.msecsTo(at)) / 1000.0;
    // A too-early sample is dropped without moving lastSample, so the interval grows until it is
    // long enough.
    if (!(dt > 0) || dt < minimumSampleInterval)
        return false;
    lastSample = std::make_pair(transferredBytes, at);
    // A falling count restarts the estimate.
    if (transferredBytes < lastBytes) {
        sampleCount = 0;
        bytesPerSecond.reset();
        return false;
    }
    ++sampleCount;
    double rate = static_cast<double>(transferredBytes - lastBytes) / dt;
    if (bytesPerSecond)
        rate = *bytesPerSecond + smoothing * (rate - *bytesPerSecond);
    bytesPerSecond = rate;
    return true;
}
