/*
 * Two clients of FramePace's beat. FrameBeat relays the beat while running. PacedEase connects
 * only while it moves toward a target. Each one holds the pace while connected and releases it
 * when it disconnects. PacedEase's moving_ flag keeps the connect and hold paired with exactly one
 * disconnect and release in settle. That pairing holds whether the motion ends at its duration,
 * when the clock stops, or when a target lands before completion.
 */
#include "FrameBeat.h"

#include "ui/adapters/MotionClock.h"
#include "utilities/FramePace.h"

#include <algorithm>

FrameBeat::FrameBeat(QObject* parent)
    : QObject(parent)
{
}

void FrameBeat::setRunning(bool running)
{
    // The guard keeps hold and release paired one to one.
    if (running == running_)
        return;
    running_ = running;
    FramePace& pace = FramePace::instance();
    if (running) {
        connect(&pace, &FramePace::beat, this, &FrameBeat::beat);
        pace.hold(this);
    } else {
        disconnect(&pace, &FramePace::beat, this, &FrameBeat::beat);
        pace.release(this);
    }
    emit runningChanged();
}

PacedEase::PacedEase(QObject* parent)
    : QObject(parent)
{
}

void PacedEase::componentComplete()
{
    complete_ = true;
    // Targets set while QML still builds the object are taken at once, so the first value never
    // animates.
    settle(target_);
}

void PacedEase::setTarget(double target)
{
    if (target == target_)
        return;
    target_ = target;
    emit targetChanged();
    const MotionClock* clock = MotionClock::instance();
    if (!complete_ || !clock->running() || duration_ <= 0) {
        settle(target);
        return;
    }
    // A new target mid-motion starts from the current value, not from the old start.
    from_ = value_;
    startedAt_ = clock->now();
    // Connected only once per motion; later targets just restart the timing.
    if (!moving_) {
        moving_ = true;
        FramePace& pace = FramePace::instance();
        connect(&pace, &FramePace::beat, this, &PacedEase::step);
        pace.hold(this);
    }
}

void PacedEase::setDuration(int duration)
{
    if (duration == duration_)
        return;
    duration_ = duration;
    emit durationChanged();
}

void PacedEase::setEasing(int type)
{
    // Types outside QEasingCurve's range are ignored.
    if (type == curve_.type() || type < QEasingCurve::Linear || type >= QEasingCurve::NCurveTypes)
        return;
    curve_.setType(static_cast<QEasingCurve::Type>(type));
    emit easingChanged();
}

void PacedEase::step()
{
    const MotionClock* clock = MotionClock::instance();
    // now() is scaled by 1000 to compare with duration_, which is in milliseconds.
    const double elapsed = (clock->now() - startedAt_) * 1000;
    if (!clock->running() || duration_ <= 0 || elapsed >= duration_) {
        settle(target_);
        return;
    }
    // E.g. duration 250 ms and 125 ms elapsed give 0.5, which OutQuad turns into 0.75; from 0 to
    // 100 that sets the value to 75.
    const double progress = curve_.valueForProgress(std::clamp(elapsed / duration_, 0.0, 1.0));
    setValue(from_ + (target_ - from_) * progress);
}

void PacedEase::settle(double value)
{
    // Disconnects before the final value is set, so no later beat moves it again.
    if (moving_) {
        moving_ = false;
        FramePace& pace = FramePace::instance();
        disconnect(&pace, &FramePace::beat, this, &PacedEase::step);
        pace.release(this);
    }
    setValue(value);
}

void PacedEase::setValue(double value)
{
    if (value == value_)
        return;
    value_ = value;
    emit valueChanged();
}
