#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>

class QQuickWindow;

// Tells the frame beat (FramePace) when the window draws: from the moment its changes are taken
// for a frame to the moment the last frame taken is on screen. On a render thread of its own, the
// window's thread would otherwise wait there for the frame before, at each beat that comes during
// it. For the same reason an update the window asks for while a render thread draws (Qt's own
// transitions ask at every frame) waits for that frame's end, or for holdLimitMs at most. Lowers
// the window's software drawing below an import's work too (ThreadPriority), tells the beat that
// the window is drawn in software, and tells the import's lines that the cores a frame takes are
// the process's own (SpinBudget).
class FrameGate : public QObject {
    Q_OBJECT

public:
    explicit FrameGate(QQuickWindow* window);

    // A frame whose end is not told by then (a window hidden while it drew) is taken as ended.
    static constexpr int holdLimitMs = 200;

    // What the window's signals tell, in their order; public for the tests.
    // The window's thread took the scene's changes for a frame.
    void taken();
    // The drawing thread took the changes taken last: that frame is the one it draws now.
    void synced();
    // The drawing thread began a frame, and ended it (drawn and shown, or given up on for want of
    // a change). Grabs of the window are not frames.
    void frameBegan();
    void frameEnded();
    // On the drawing thread: the frame it synced last is on screen.
    void shown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void landed(quint64 frame);
    void releaseUpdate();

    // Frames are numbered: a render thread shows one frame while the next one is taken, so an
    // end is the window's only when it is the end of the frame taken last.
    quint64 taken_ = 0;
    std::atomic<quint64> latest_ { 0 };
    std::atomic<quint64> drawn_ { 0 };
    // A render thread is in a frame now.
    std::atomic<bool> drawingElsewhere_ { false };
    // An update came while a frame was drawn and waits for its end.
    bool updateHeld_ = false;
    QTimer holdLimit_;
};
