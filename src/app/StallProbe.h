#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QAbstractItemModel;
class QQuickWindow;

// For measuring the window, asked for with CORVANE_STALL_LOG=1: a 10 ms timer on the main thread
// whose worst lateness is written to standard error once a second, and the wall-clock time of the
// first frame and of the first frame whose tiles all show a name and a state.
//   corvane-stall wall=<ms since the epoch> worst=<ms>
//   corvane-frame wall=<ms> tiles=<n> named=<n> told=<n> [first] [complete]
class StallProbe : public QObject {
    Q_OBJECT
public:
    StallProbe(QQuickWindow& window, QAbstractItemModel& tiles, QObject* parent = nullptr);

    static bool isWanted();

private:
    void tick();
    void frameShown();

    QTimer timer_;
    QElapsedTimer sinceTick_;
    QElapsedTimer sinceReport_;
    qint64 worstMs_ = 0;
    QPointer<QQuickWindow> window_;
    QPointer<QAbstractItemModel> tiles_;
    bool firstShown_ = false;
    bool completeShown_ = false;
};
