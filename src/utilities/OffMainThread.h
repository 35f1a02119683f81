#pragma once

#include <QDeadlineTimer>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QThread>
#include <QtConcurrent>

#include <type_traits>
#include <utility>

// Runs `job` on `pool` and hands its result to `apply` on the receiver's thread, and only while
// the receiver lives: the watcher is the receiver's child, so a receiver that goes takes the
// delivery with it and `apply` never runs on a dead object. Called on the receiver's thread.
// The future is returned for a receiver that must let the job end before it goes (the job may
// use what the receiver holds by pointer).
template<typename Job, typename Apply>
auto runOffMainThread(QThreadPool& pool, QObject* receiver, Job job, Apply apply) -> QFuture<std::invoke_result_t<Job>>
{
    using Result = std::invoke_result_t<Job>;
    QFuture<Result> future = QtConcurrent::run(&pool, std::move(job));
    auto* watcher = new QFutureWatcher<Result>(receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, receiver, [watcher, apply = std::move(apply)]() mutable {
        watcher->deleteLater();
        if constexpr (std::is_void_v<Result>)
            apply();
        else
            apply(watcher->result());
    });
    watcher->setFuture(future);
    return future;
}

// Waits until the job has ended without ever running it here: QFuture::waitForFinished() runs a
// job its pool has not started yet on the calling thread, which would put a worker's reads on the
// window's thread.
template<typename T>
void waitForJobElsewhere(const QFuture<T>& job)
{
    while (!job.isFinished())
        QThread::msleep(1);
}

// The same until the deadline at most; returns whether the job has ended.
template<typename T>
bool waitForJobElsewhere(const QFuture<T>& job, const QDeadlineTimer& deadline)
{
    while (!job.isFinished()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}
