#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

// Termination signals (SIGINT, SIGTERM, SIGHUP) delivered as a Qt signal on the thread that made
// the object: the handler only writes the signal's number into a pipe, which a socket notifier
// reads, so nothing but write(2) runs inside the handler. A signal ignored when the object is
// made stays ignored. One instance at a time; the previous handlers come back when it is destroyed.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QList<int> signalNumbers, QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or a handler could not be set up (the signals keep their old action).
    bool isActive() const { return active_; }

signals:
    // Once per signal delivered, in order.
    void received(int signalNumber);

private:
    void drain();

    QList<int> signalNumbers_;
    int pipe_[2] = { -1, -1 };
    QSocketNotifier* notifier_ = nullptr;
    bool active_ = false;
};
