/*
 * Derives the figures and labels the views show from counters the engine fills in. fraction feeds
 * percentLabel, and remainingBytes extrapolates from the part of the card already scanned.
 * sampleThroughput hands the streamed bytes to the estimator and, when it takes the sample,
 * applyEstimate copies the speed and works out the remaining seconds from it, so speed and time
 * change together.
 */
#include "ImportProgress.h"

#include "utilities/ByteCount.h"

#include <algorithm>
#include <cmath>
#include <limits>

ImportProgress ImportProgress::fresh(const ImportPhase& phase, const std::optional<QString>& deviceName,
                                     const std::optional<QDateTime>& startedAt)
{
    ImportProgress progress;
    progress.phase = phase;
    progress.deviceName = deviceName;
    progress.startedAt = startedAt;
    return progress;
}

bool ImportProgress::onlyFiguresDifferFrom(const ImportProgress& shown) const
{
    const auto isFileStep = [](ImportPhase::Kind kind) { return kind == ImportPhase::Kind::copying || kind == ImportPhase::Kind::verifying; };
    // Copying and verifying count as one phase, so moving to the next file or from copying to
    // verifying a file is only a change of figures.
    const bool samePhase = phase == shown.phase || (isFileStep(phase.kind) && isFileStep(shown.phase.kind));
    return samePhase && deviceName == shown.deviceName && startedAt == shown.startedAt && totalFiles == shown.totalFiles
        && totalBytes == shown.totalBytes && ejection == shown.ejection && isCascading == shown.isCascading;
}

double ImportProgress::fraction() const
{
    // The file in flight counts too, and the share is capped at 1: 600 done plus 500 current of
    // 1000 gives 1.1, shown as 1.0. Without byte totals, 3 of 4 files gives 0.75.
    if (totalBytes >= 1)
        return std::min(1.0, static_cast<double>(completedBytes + currentFileBytes) / static_cast<double>(totalBytes));
    if (totalFiles >= 1)
        return static_cast<double>(processedFiles) / static_cast<double>(totalFiles);
    return 0;
}

QString ImportProgress::percentLabel() const
{
    // Rounded half away from zero: 0.375 gives 37.5, shown as "38%".
    return QString::number(static_cast<long long>(std::round(fraction() * 100))) + u'%';
}

std::optional<QString> ImportProgress::byteLabel() const
{
    if (totalBytes < 1)
        return std::nullopt;
    return formattedByteCount(std::min(completedBytes + currentFileBytes, totalBytes)) + QStringLiteral(" of ")
        + formattedByteCount(totalBytes);
}

std::optional<QString> ImportProgress::scanningLabel() const
{
    if (scannedFiles < 1)
        return std::nullopt;
    return QString::number(scannedFiles) + QStringLiteral(" files found \u00B7 ") + formattedByteCount(scannedBytes);
}

std::optional<QString> ImportProgress::speedLabel() const
{
    if (!bytesPerSecond || !(*bytesPerSecond > 0))
        return std::nullopt;
    // Half the largest qint64 keeps the cast in range; the largest value itself, as a double,
    // rounds to one past it.
    const double capped = std::min(*bytesPerSecond, static_cast<double>(std::numeric_limits<qint64>::max() / 2));
    return formattedByteCount(static_cast<qint64>(capped)) + QStringLiteral("/s");
}

qint64 ImportProgress::remainingBytes() const
{
    qint64 estimate = bytesToCopy;
    // Example: 200 bytes to copy found in 400 scanned of 1000 gives 200 + 200/400 × 600 = 500,
    // less 100 streamed leaves 400.
    if (scannedBytes > 0 && scannedBytes < totalBytes) {
        const double unseen = static_cast<double>(totalBytes - scannedBytes);
        estimate = bytesToCopy
            + static_cast<qint64>(std::trunc(static_cast<double>(bytesToCopy) / static_cast<double>(scannedBytes) * unseen));
    }
    return std::max<qint64>(0, estimate - streamedBytes);
}

bool ImportProgress::sampleThroughput(ThroughputEstimator& estimator, const QDateTime& at)
{
    if (!estimator.record(streamedBytes, at))
        return false;
    applyEstimate(estimator);
    return true;
}

void ImportProgress::applyEstimate(const ThroughputEstimator& estimator)
{
    bytesPerSecond = estimator.bytesPerSecond;
    // With too few samples the speed is still shown but no time left is given.
    if (estimator.sampleCount < ThroughputEstimator::minimumSamples) {
        remainingSeconds.reset();
        return;
    }
    if (estimator.bytesPerSecond && *estimator.bytesPerSecond > 0) {
        const qint64 remaining = remainingBytes();
        // Nothing left to copy reads as zero seconds rather than an empty estimate.
        remainingSeconds = remaining < 1 ? 0.0 : static_cast<double>(remaining) / *estimator.bytesPerSecond;
        return;
    }
    remainingSeconds.reset();
}
