#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Motion (QML singleton): the one clock every animation of the window reads, in seconds since
// 2001-01-01 UTC, running at `scale` times real speed. Scale 0 stops it (deterministic
// screenshots); setSeconds() puts it at a chosen instant (tests, screenshots).
// CORVANE_MOTION_SCALE sets the starting scale; a clock that starts stopped reads 0.
// QML: Motion.scale (read/write), Motion.running, Motion.stretch, Motion.now(),
// Motion.duration(ms), Motion.setSeconds(s). A transition's duration is `ms * Motion.stretch`
// (a binding that follows the scale), never `ms * Motion.scale`: a slower clock lasts longer.
class MotionClock : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Motion)
    QML_SINGLETON
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY scaleChanged)
    Q_PROPERTY(bool running READ running NOTIFY scaleChanged)
    Q_PROPERTY(double stretch READ stretch NOTIFY scaleChanged)

public:
    static MotionClock* instance();
    static MotionClock* create(QQmlEngine*, QJSEngine*);

    double scale() const { return scale_; }
    void setScale(double scale);
    bool running() const { return scale_ > 0; }
    // How many times longer a transition lasts than at real speed; 0 while stopped.
    double stretch() const { return scale_ > 0 ? 1 / scale_ : 0; }

    Q_INVOKABLE double now() const;
    Q_INVOKABLE void setSeconds(double seconds);
    // Duration of a transition of `milliseconds` at this speed; 0 while stopped.
    Q_INVOKABLE int duration(int milliseconds) const;

signals:
    void scaleChanged();
    // The clock jumped (setSeconds); still animations should redraw once.
    void jumped();

private:
    MotionClock();

    double scale_ = 1;
    double anchorSeconds_ = 0;
    QElapsedTimer sinceAnchor_;
};
