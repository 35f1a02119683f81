#include "FrameGate.h"

#include "platform/ThreadPriority.h"
#include "utilities/FramePace.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QThread>

FrameGate::FrameGate(QQuickWindow* window)
    : QObject(window)
{
    // On the window's thread, right before its changes are handed to the frame.
    connect(window, &QQuickWindow::afterAnimating, this, [this] { FramePace::instance().frameStarted(this); });
    // Emitted on the render thread.
    connect(window, &QQuickWindow::frameSwapped, this, &FrameGate::ended, Qt::QueuedConnection);
    // Drawn on the window's own thread (no render thread), a frame is taken and drawn at once.
    connect(window, &QQuickWindow::afterSynchronizing, this, [this] {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ended();
    }, Qt::DirectConnection);
    connect(window, &QQuickWindow::sceneGraphInitialized, window, [] { ThreadPriority::lowerSoftwareDrawing(); },
            Qt::DirectConnection);
}

void FrameGate::ended()
{
    FramePace::instance().frameEnded(this);
}
