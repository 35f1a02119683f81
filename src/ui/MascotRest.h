#pragma once

#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

class MascotView;
class UncoveredPlaces;
class QQuickWindow;

// Moves the mascots of one window. A scene-graph window redraws all of itself for any change,
// which on a software rasteriser costs a whole core for a small picture's motion. So, while
// nothing else in the window changes, each mascot's frames go to a small native surface over
// its place, painted over a copy of what the window drew there, and the window itself rests.
// Any other frame of the window brings the mascots back into it until it is still again.
// Without native child windows (other platforms than X11), on the software renderer, which
// redraws only what changed, or on a renderer other than OpenGL, whose frames it cannot read
// back, the mascots always move in the window.
class MascotRest : public QObject {
    Q_OBJECT

public:
    // The window's coordinator, made on first use; it lives as long as the window.
    static MascotRest* of(QQuickWindow* window);
    // Takes the view off every window's coordinator (it stopped moving or goes away).
    static void leaveAll(MascotView* view);
    // Brings the window's mascots back into the window at once (before the window is grabbed).
    static void wake(QQuickWindow* window);

    void join(MascotView* view);
    void leave(MascotView* view);
    // Whether the mascots' frames are shown in their own surfaces now.
    bool isResting() const { return mode_ == Mode::resting; }

    ~MascotRest() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Mode { moving, probing, resting };
    struct Hosted;
    struct BackdropRead;

    explicit MascotRest(QQuickWindow* window);
    bool canRest() const;
    void tick();
    void stopBeat();
    void startProbe();
    void onWindowFrame();
    void enterRest();
    void leaveRest();
    void grabMissed();
    void takeRead();
    void readBackdrops();
    void backdropsRead(const std::shared_ptr<BackdropRead>& read);
    void backToMoving(int probeAfterMs);

    QPointer<QQuickWindow> window_;
    QList<QPointer<MascotView>> views_;
    std::vector<std::unique_ptr<Hosted>> hosted_;
    Mode mode_ = Mode::moving;
    bool beating_ = false;
    QTimer probeDelay_;
    QTimer quiet_;
    int framesWhileProbing_ = 0;
    bool ignoreFrames_ = false;
    QTimer ignoreEnd_;
    // The window's grab for the mascots' backdrops: its number, the wait for it, and whether one
    // is on its way. Only the mascots' places are read, from a frame the window draws anyway, into
    // buffers kept from rest to rest: a grab of the whole window draws it once more into new
    // window-sized buffers at every rest, and the C library's heap keeps what they leave.
    quint64 grabAttempt_ = 0;
    bool grabbing_ = false;
    QTimer grabWait_;
    std::vector<QImage> backdrops_;
    int backdropsMade_ = 0;
    // Handed to the render thread: the read asked for, taken at the next frame's sync; and the
    // one that frame reads (the render thread's own).
    QMutex readLock_;
    std::shared_ptr<BackdropRead> asked_;
    std::shared_ptr<BackdropRead> reading_;
    UncoveredPlaces* uncovered_;
};
