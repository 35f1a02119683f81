#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

// A moving part's clock: beat() at every frame beat of the window (FramePace) while running.
// Where a Timer of its own would ask the window for frames between the beats of every other
// moving part, this one's changes share their frames.
// QML: FrameBeat { running: bool; onBeat: ... }
class FrameBeat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

public:
    explicit FrameBeat(QObject* parent = nullptr);

    bool running() const { return running_; }
    void setRunning(bool running);

signals:
    void runningChanged();
    void beat();

private:
    bool running_ = false;
};

// Follows `target` as a Behavior's NumberAnimation would (from where it stands to each new target,
// over `duration` ms of the motion clock, with `easing`), but moves only at the window's frame
// beat. A Behavior's animation makes the window draw at the display's full rate for as long as
// it runs, and a value told at every beat of an import restarts it at every beat. Without motion
// (scale 0) and at its first value it takes the target at once.
// QML: PacedEase { target: real; duration: int (ms); easing: Easing.OutCubic ...; value: real }
class PacedEase : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(double target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(int easing READ easing WRITE setEasing NOTIFY easingChanged)
    Q_PROPERTY(double value READ value NOTIFY valueChanged)

public:
    explicit PacedEase(QObject* parent = nullptr);

    double target() const { return target_; }
    void setTarget(double target);
    int duration() const { return duration_; }
    void setDuration(int duration);
    // A QEasingCurve::Type (QML's Easing.*).
    int easing() const { return curve_.type(); }
    void setEasing(int type);
    double value() const { return value_; }

    void classBegin() override { }
    void componentComplete() override;

signals:
    void targetChanged();
    void durationChanged();
    void easingChanged();
    void valueChanged();

private:
    void step();
    void settle(double value);
    void setValue(double value);

    double target_ = 0;
    double value_ = 0;
    double from_ = 0;
    double startedAt_ = 0;
    int duration_ = 250;
    QEasingCurve curve_ { QEasingCurve::OutQuad };
    bool complete_ = false;
    bool moving_ = false;
};
