/*
 * Reads the shared clock as an anchor plus scale times the real time elapsed since it; setScale
 * and setSeconds re-anchor before changing either, so a speed change never makes the reading jump.
 */
#include "MotionClock.h"

#include <QDateTime>
#include <QQmlEngine>

namespace {
// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
constexpr double referenceOffset = 978307200.0;
} // namespace

MotionClock* MotionClock::instance()
{
    static MotionClock* clock = new MotionClock();
    return clock;
}

MotionClock* MotionClock::create(QQmlEngine*, QJSEngine*)
{
    MotionClock* clock = instance();
    QQmlEngine::setObjectOwnership(clock, QQmlEngine::CppOwnership);
    return clock;
}

MotionClock::MotionClock()
{
    bool ok = false;
    const double envScale = qEnvironmentVariable("CORVANE_MOTION_SCALE").toDouble(&ok);
    if (ok && envScale >= 0)
        scale_ = envScale;
    // A clock that starts stopped reads 0, whatever the wall time.
    anchorSeconds_ = scale_ > 0 ? QDateTime::currentMSecsSinceEpoch() / 1000.0 - referenceOffset : 0.0;
    sinceAnchor_.start();
}

double MotionClock::now() const
{
    return anchorSeconds_ + scale_ * (sinceAnchor_.nsecsElapsed() / 1e9);
}

void MotionClock::setScale(double scale)
{
    if (scale < 0 || scale == scale_)
        return;
    // Freezes the reading at the old speed; otherwise the time already elapsed would be rescaled
    // and the clock would jump.
    anchorSeconds_ = now();
    sinceAnchor_.restart();
    scale_ = scale;
    emit scaleChanged();
}

void MotionClock::setSeconds(double seconds)
{
    anchorSeconds_ = seconds;
    sinceAnchor_.restart();
    emit jumped();
}

// Example: at scale 0.5, 300 ms becomes int(300 / 0.5) = 600 ms.
int MotionClock::duration(int milliseconds) const
{
    // A stopped clock makes every transition instant.
    return scale_ > 0 ? int(milliseconds / scale_) : 0;
}
