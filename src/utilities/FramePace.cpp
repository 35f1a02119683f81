#include "FramePace.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace {

// How many intervals a beat waits for a frame at most.
constexpr int kMostDeferred = 3;
// How long the windows rest after a frame drawn in software, for each moment it took.
constexpr int kSoftwareRestPerDrawing = 3;

} // namespace

FramePace& FramePace::instance()
{
    // A child of the application, so that its timer goes with the event loop it runs on.
    static QPointer<FramePace> pace;
    Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!pace) {
        pace = new FramePace;
        pace->setParent(QCoreApplication::instance());
    }
    return *pace;
}

FramePace::FramePace()
{
    timer_.setInterval(intervalMs);
    timer_.setTimerType(Qt::PreciseTimer);
    clock_.start();
    connect(&timer_, &QTimer::timeout, this, &FramePace::onTimeout);
}

void FramePace::hold(const QObject* part)
{
    if (!part || holders_.contains(part))
        return;
    holders_.insert(part);
    // A holder that goes without a word releases the beat all the same.
    connect(part, &QObject::destroyed, this, [this, part] { holders_.remove(part); });
    if (!timer_.isActive())
        timer_.start(intervalMs);
}

void FramePace::release(const QObject* part)
{
    if (holders_.remove(part))
        disconnect(part, &QObject::destroyed, this, nullptr);
}

void FramePace::atNextBeat(QObject* context, std::function<void()> step)
{
    ++waiting_;
    connect(this, &FramePace::beat, context, std::move(step), Qt::SingleShotConnection);
    if (!timer_.isActive())
        timer_.start(intervalMs);
}

void FramePace::frameStarted(const QObject* window)
{
    if (!window || drawing_.contains(window))
        return;
    if (drawing_.isEmpty())
        drawingFor_.start();
    drawing_.insert(window);
    connect(window, &QObject::destroyed, this, [this, window] { forget(window); });
}

void FramePace::frameEnded(const QObject* window)
{
    forget(window);
}

void FramePace::forget(const QObject* window)
{
    if (!drawing_.remove(window))
        return;
    disconnect(window, &QObject::destroyed, this, nullptr);
    if (!drawing_.isEmpty())
        return;
    // The windows rest as long as they drew, thrice that in software: drawn on a few cores,
    // frames would otherwise follow each other and take a whole core and more from an import.
    const qint64 rest = drawingFor_.elapsed() * (drawnInSoftware_ ? kSoftwareRestPerDrawing : 1);
    restsUntil_ = clock_.elapsed() + std::min<qint64>(rest, kMostDeferred * intervalMs);
    if (deferred_)
        beatAfterRest();
}

void FramePace::beatAfterRest()
{
    const qint64 rest = restsUntil_ - clock_.elapsed();
    if (rest <= 0) {
        emitBeat();
        return;
    }
    deferred_ = true;
    timer_.start(int(rest));
}

void FramePace::onTimeout()
{
    // A frame that is never shown (a window hidden while drawing, a frame with nothing new to
    // draw) holds the beat a few intervals at most.
    if (!drawing_.isEmpty() && deferredFor_ < kMostDeferred) {
        deferred_ = true;
        ++deferredFor_;
        return;
    }
    if (drawing_.isEmpty()) {
        beatAfterRest();
        return;
    }
    // Frames that were never shown are not waited for again.
    for (const QObject* window : std::as_const(drawing_))
        disconnect(window, &QObject::destroyed, this, nullptr);
    drawing_.clear();
    emitBeat();
}

void FramePace::emitBeat()
{
    deferred_ = false;
    deferredFor_ = 0;
    waiting_ = 0;
    // The next beat is an interval after this one, whether it came on time or after a frame.
    if (timer_.isActive())
        timer_.start(intervalMs);
    beating_ = true;
    emit beat();
    beating_ = false;
    if (holders_.isEmpty() && waiting_ == 0)
        timer_.stop();
}
