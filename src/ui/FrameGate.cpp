#include "FrameGate.h"

#include "platform/ThreadPriority.h"
#include "services/engine/SpinBudget.h"
#include "utilities/FramePace.h"

#include <QQuickWindow>
#include <QThread>

FrameGate::FrameGate(QQuickWindow* window)
    : QObject(window)
{
    // On the window's thread, right before its changes are handed to the frame.
    connect(window, &QQuickWindow::afterAnimating, this, &FrameGate::taken);
    // Both on the thread that draws: a render thread, or the window's own.
    connect(window, &QQuickWindow::afterSynchronizing, this, &FrameGate::synced, Qt::DirectConnection);
    connect(window, &QQuickWindow::frameSwapped, this, &FrameGate::shown, Qt::DirectConnection);
    connect(window, &QQuickWindow::sceneGraphInitialized, window, [] { ThreadPriority::lowerSoftwareDrawing(); },
            Qt::DirectConnection);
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

void FrameGate::landed(quint64 frame)
{
    // The end of a frame taken before the last one: the last one is still to be drawn.
    if (frame == taken_)
        FramePace::instance().frameEnded(this);
}
