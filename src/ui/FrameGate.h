#pragma once

#include <QObject>

class QQuickWindow;

// Tells the frame beat (FramePace) when the window draws: from the moment its changes are taken
// for a frame to the moment that frame is on screen. On a render thread of its own, the window's
// thread would otherwise wait there for the frame before, at each beat that comes during it.
// Lowers the window's software drawing below an import's work too (ThreadPriority).
class FrameGate : public QObject {
    Q_OBJECT

public:
    explicit FrameGate(QQuickWindow* window);

private:
    void ended();
};
