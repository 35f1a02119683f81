/*
 * Writes timing lines to standard error. A 10 ms precise timer measures how late each tick arrives
 * and reports the worst lateness once a second. Each swapped frame, queued to the probe's thread,
 * counts the tiles that are not the add tile and how many of them have a name and a subtitle.
 * Frame lines stop after the first frame in which every counted tile has both.
 */
#include "StallProbe.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QQuickWindow>
#include <cstdio>

namespace {

constexpr int kIntervalMs = 10;

void writeLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    // Flushed after every line, so each line appears as soon as it is written.
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

int roleNamed(const QAbstractItemModel& model, const QByteArray& name)
{
    const QHash<int, QByteArray> roles = model.roleNames();
    for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
        if (it.value() == name)
            return it.key();
    }
    return -1;
}

} // namespace

bool StallProbe::isWanted() { return qEnvironmentVariable("CORVANE_STALL_LOG") == QStringLiteral("1"); }

StallProbe::StallProbe(QQuickWindow& window, QAbstractItemModel& tiles, QObject* parent)
    : QObject(parent)
    , window_(&window)
    , tiles_(&tiles)
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &StallProbe::tick);
    sinceTick_.start();
    sinceReport_.start();
    timer_.start();
    // Read on the main thread, after the frame was handed over.
    connect(&window, &QQuickWindow::frameSwapped, this, &StallProbe::frameShown, Qt::QueuedConnection);
}

void StallProbe::tick()
{
    // Lateness is the time since the last tick beyond the 10 ms interval: a tick 37 ms after the
    // previous one is 27 ms late. An early tick gives a negative value, which never beats the
    // reset value 0.
    worstMs_ = std::max(worstMs_, sinceTick_.restart() - kIntervalMs);
    if (sinceReport_.elapsed() < 1000)
        return;
    sinceReport_.restart();
    writeLine("corvane-stall wall=" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + " worst=" + QByteArray::number(worstMs_));
    worstMs_ = 0;
}

void StallProbe::frameShown()
{
    if (completeShown_ || !tiles_)
        return;
    const int isAdd = roleNamed(*tiles_, "isAdd");
    const int name = roleNamed(*tiles_, "name");
    const int subtitle = roleNamed(*tiles_, "subtitle");
    int count = 0, named = 0, told = 0;
    for (int row = 0; row < tiles_->rowCount(); ++row) {
        const QModelIndex index = tiles_->index(row, 0);
        if (tiles_->data(index, isAdd).toBool())
            continue;
        ++count;
        named += tiles_->data(index, name).toString().isEmpty() ? 0 : 1;
        told += tiles_->data(index, subtitle).toString().isEmpty() ? 0 : 1;
    }
    // Complete needs at least one tile. With 3 tiles, 3 names and 2 subtitles the frame stays
    // incomplete, so the next frame is logged again.
    const bool complete = count > 0 && named == count && told == count;
    QByteArray line = "corvane-frame wall=" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + " tiles=" + QByteArray::number(count)
        + " named=" + QByteArray::number(named) + " told=" + QByteArray::number(told);
    if (!firstShown_)
        line += " first";
    if (complete)
        line += " complete";
    firstShown_ = true;
    completeShown_ = complete;
    writeLine(line);
}
