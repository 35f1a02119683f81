#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>

// The main thread's frame beat. A window redraws all of itself for each change it is told of
// apart, which on a software rasteriser costs most of a core at any frame rate it can reach. So
// everything the window shows that moves or counts changes at the beat: the published progress
// of every engine, the liquid, the bars and the mascots. One beat's changes make one frame.
// The beat runs only while something holds it or waits for it, and waits for the frames still
// being drawn (up to three more intervals): a window whose drawing is slower than the beat gets
// its next changes when it can take them, not while a frame is drawn. After a frame the windows
// rest as long as they drew (three intervals at most), so drawing takes half the time at most;
// drawn in software, three times as long: a quarter. A software rasteriser draws each frame on
// several cores at once, so half the time on them is more than a core taken from an import's
// threads, which then wait for one (a window's import took a tenth longer). A graphics processor
// keeps the rest short: its frame's time is mostly the wait for the screen's refresh, no core's work.
// Main thread only.
class FramePace : public QObject {
    Q_OBJECT

public:
    // 25 frames a second.
    static constexpr int intervalMs = 40;

    static FramePace& instance();

    // Keeps the beat going for a moving part, until released or gone (a part that goes needs no
    // word, nor does a window that goes while drawing).
    void hold(const QObject* part);
    void release(const QObject* part);
    bool isHeld() const { return !holders_.isEmpty(); }
    // Whether a beat is due or held (the timer runs).
    bool isRunning() const { return timer_.isActive(); }
    // Whether a beat came while a frame was being drawn and waits for its end and the rest after it.
    bool waitsForFrame() const { return deferred_; }
    // Whether the beat is being told now (what changes is part of the beat's frame).
    bool isBeating() const { return beating_; }
    // Calls `step` once, at the next beat, if `context` still lives then.
    void atNextBeat(QObject* context, std::function<void()> step);
    // A window took its changes for a frame; it showed every frame it took (a window on a render
    // thread takes the next frame while the one before is drawn: it tells the end of the last).
    void frameStarted(const QObject* window);
    void frameEnded(const QObject* window);
    // Whether the window is drawn in software; its gate tells (the program has one window).
    void setDrawnInSoftware(bool software) { drawnInSoftware_ = software; }

signals:
    void beat();

private:
    FramePace();
    void onTimeout();
    void emitBeat();
    void forget(const QObject* window);
    void beatAfterRest();

    QTimer timer_;
    QSet<const QObject*> holders_;
    int waiting_ = 0;
    // Windows with a frame taken and not yet shown.
    QSet<const QObject*> drawing_;
    // A beat came while a frame was being drawn: it comes when the frame ends.
    bool deferred_ = false;
    int deferredFor_ = 0;
    bool beating_ = false;
    QElapsedTimer clock_;
    // Since the windows began drawing; when their rest after it ends (on clock_).
    QElapsedTimer drawingFor_;
    qint64 restsUntil_ = 0;
    bool drawnInSoftware_ = false;
};
