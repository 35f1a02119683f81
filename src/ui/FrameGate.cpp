#include "FrameGate.h"

#include "platform/ThreadPriority.h"
#include "services/engine/SpinBudget.h"
#include "utilities/FramePace.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThread>

#include <utility>

FrameGate::FrameGate(QQuickWindow* window)
    : QObject(window)
{
    // On the window's thread, right before its changes are handed to the frame.
    connect(window, &QQuickWindow::afterAnimating, this, &FrameGate::taken);
    // Both on the thread that draws: a render thread, or the window's own.
    connect(window, &QQuickWindow::afterSynchronizing, this, &FrameGate::synced, Qt::DirectConnection);
    connect(window, &QQuickWindow::beforeFrameBegin, this, &FrameGate::frameBegan, Qt::DirectConnection);
    connect(window, &QQuickWindow::afterFrameEnd, this, &FrameGate::frameEnded, Qt::DirectConnection);
    connect(window, &QQuickWindow::frameSwapped, this, &FrameGate::shown, Qt::DirectConnection);
    connect(window, &QQuickWindow::sceneGraphInitialized, window, [this, window] {
        // On the drawing thread, once the graphics exist: the rasteriser's threads are there now.
        const bool rasterised = ThreadPriority::lowerSoftwareDrawing();
        const QSGRendererInterface* renderer = window->rendererInterface();
        const bool software = rasterised || (renderer && renderer->graphicsApi() == QSGRendererInterface::Software);
        QMetaObject::invokeMethod(this, [software] { FramePace::instance().setDrawnInSoftware(software); },
                                  Qt::QueuedConnection);
    }, Qt::DirectConnection);
    connect(window, &QQuickWindow::sceneGraphInvalidated, this, [this] { drawingElsewhere_.store(false); },
            Qt::DirectConnection);
    holdLimit_.setSingleShot(true);
    holdLimit_.setInterval(holdLimitMs);
    connect(&holdLimit_, &QTimer::timeout, this, [this] {
        drawingElsewhere_.store(false);
        releaseUpdate();
    });
    window->installEventFilter(this);
}

void FrameGate::taken()
{
    latest_.store(++taken_);
    // Drawn in software, the frame takes every core for a moment: the import's lines lose theirs
    // to it, and must not take that for another program's work.
    SpinBudget::shared().ownBurstBegan();
    FramePace::instance().frameStarted(this);
}

void FrameGate::synced()
{
    // The window's thread waits while a render thread syncs: the frame taken last is this one.
    const quint64 frame = latest_.load();
    drawn_.store(frame);
    // Drawn on the window's own thread, a frame is taken and drawn at once.
    if (QThread::currentThread() == thread())
        landed(frame);
}

void FrameGate::frameBegan()
{
    if (QThread::currentThread() != thread())
        drawingElsewhere_.store(true);
}

void FrameGate::frameEnded()
{
    drawingElsewhere_.store(false);
    if (QThread::currentThread() != thread())
        QMetaObject::invokeMethod(this, &FrameGate::releaseUpdate, Qt::QueuedConnection);
}

void FrameGate::shown()
{
    const quint64 frame = drawn_.load();
    // Told here, on the drawing thread: the window's thread may be slow to hear of it.
    if (frame == latest_.load())
        SpinBudget::shared().ownBurstEnded();
    if (QThread::currentThread() == thread())
        return;
    QMetaObject::invokeMethod(this, [this, frame] { landed(frame); }, Qt::QueuedConnection);
}

bool FrameGate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::UpdateRequest || watched != parent())
        return false;
    if (!drawingElsewhere_.load()) {
        // This one serves the update held, if any.
        updateHeld_ = false;
        holdLimit_.stop();
        return false;
    }
    // Handled now, the window's thread would wait in the handover of this frame's changes until
    // the render thread has drawn the frame before.
    updateHeld_ = true;
    if (!holdLimit_.isActive())
        holdLimit_.start();
    return true;
}

void FrameGate::releaseUpdate()
{
    holdLimit_.stop();
    if (!std::exchange(updateHeld_, false))
        return;
    // At once, not through the window's own throttle: the frame before is already on screen.
    QCoreApplication::postEvent(parent(), new QEvent(QEvent::UpdateRequest));
}

void FrameGate::landed(quint64 frame)
{
    // The end of a frame taken before the last one: the last one is still to be drawn.
    if (frame == taken_)
        FramePace::instance().frameEnded(this);
}
