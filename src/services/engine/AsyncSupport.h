#pragma once

#include "SpinBudget.h"

#include <QAbstractEventDispatcher>
#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <variant>
#include <vector>

// A running engine task: cancelled through its stop source.
struct EngineTask {
    std::stop_source stop;
    bool isCancelled() const { return stop.stop_requested(); }
};

// The pool that runs scans, hashes, checks and the other background jobs.
QThreadPool& workerPool();
// The one thread that writes history batches: they wait for the disk, never for a free worker
// of the copies' pool, so the endings that wait for them stay short while other cards copy.
QThreadPool& historyPool();
// The threads of the copy pipeline's lines (record builds, writes, verifications): apart from
// the worker pool, since a line keeps its thread for a moment after each job (see SerialLine).
QThreadPool& linePool();
// Waits until the pool runs and holds no job, keeping its threads, or until the deadline;
// returns whether it is idle. Not waitForDone(): that ends the threads too, and a thread that
// ends while the process exits races Qt's own teardown of its thread data (a double free in the
// thread's exit, seen as a crash after a finished import).
bool waitUntilIdle(QThreadPool& pool, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
// Waits until no run left by its engine is still being closed (RunClosing) and no job of the
// program's pools runs, or until the deadline; returns whether none is. Called before a process
// exits: the objects and statics their jobs use are destroyed then (a folder size scan crashed a
// finished test).
bool waitForBackgroundWork(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

// Sleeps on the main loop; a stop request cuts the sleep short.
QCoro::Task<> cancellableSleep(std::chrono::milliseconds duration, std::stop_token token);

class SerialLine;
template<typename T>
class Handover;

// The handle of a job handed to a SerialLine: awaited later (verifications, record builds,
// history batches), or waited for on the calling thread. The job's end resumes a waiting
// coroutine with one posted call, on the thread it waits on: a finished file costs the line
// that ran it one wake-up of the waiting thread, not one per notification of a future.
template<typename T>
class Detached {
    friend class SerialLine;
    friend class Handover<T>;

public:
    Detached() = default;

    bool isFinished() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->outcome.has_value();
    }

    // Blocks the calling thread until the job has ended; returns its value or rethrows its error.
    T waitForResult() const
    {
        waitForEnd();
        std::lock_guard lock(state_->mutex);
        return valueOf(*state_->outcome);
    }

    // Blocks the calling thread until the job has ended, whatever its outcome.
    void waitForEnd() const
    {
        std::unique_lock lock(state_->mutex);
        state_->ended.wait(lock, [this] { return state_->outcome.has_value(); });
    }

    // Waits for the job; returns its value or rethrows its error.
    QCoro::Task<T> result()
    {
        std::shared_ptr<State> state = state_;
        co_await Ending { state.get() };
        std::lock_guard lock(state->mutex);
        co_return valueOf(*state->outcome);
    }

private:
    using Outcome = std::variant<T, std::exception_ptr>;
    struct Waiter {
        std::coroutine_handle<> handle;
        QPointer<QObject> thread; // the waiting thread's event dispatcher
    };
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        std::optional<Outcome> outcome;
        std::vector<Waiter> waiters;
    };
    // Trivially destructible on purpose: this compiler may destroy a co_await operand's
    // temporary twice, which a shared_ptr member would turn into a double release.
    struct Ending {
        State* state;
        bool await_ready() const
        {
            std::lock_guard lock(state->mutex);
            return state->outcome.has_value();
        }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            std::lock_guard lock(state->mutex);
            if (state->outcome)
                return false;
            // Resuming this handle later by a post is safe: the outcome is set under the same
            // mutex, so finish() either came first (no suspension) or sees this waiter; the post
            // runs on the waiting thread's loop, which cannot turn before this suspension has
            // returned to it; and nothing destroys a suspended frame (a QCoro task dropped
            // meanwhile leaves its frame to end itself), so the handle is still good then. A
            // waiting thread that ended takes its dispatcher along, and the post is skipped.
            state->waiters.push_back({ handle, QAbstractEventDispatcher::instance() });
            return true;
        }
        void await_resume() const {}
    };

    template<typename Job>
    static Outcome outcomeOf(Job& job)
    {
        try {
            return Outcome(std::in_place_index<0>, job());
        } catch (...) {
            return Outcome(std::in_place_index<1>, std::current_exception());
        }
    }

    static T valueOf(const Outcome& outcome)
    {
        if (const auto* error = std::get_if<std::exception_ptr>(&outcome))
            std::rethrow_exception(*error);
        return std::get<T>(outcome);
    }

    // Called once, on the line's thread.
    void finish(Outcome outcome)
    {
        std::vector<Waiter> waiters;
        {
            std::lock_guard lock(state_->mutex);
            state_->outcome = std::move(outcome);
            waiters.swap(state_->waiters);
        }
        state_->ended.notify_all();
        for (const Waiter& waiter : waiters) {
            if (waiter.thread)
                QMetaObject::invokeMethod(waiter.thread, [handle = waiter.handle] { handle.resume(); }, Qt::QueuedConnection);
        }
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The end of work that one line starts and hands on to another: the waiting side holds
// handle() from the start, and whichever job ends the work settles it, once.
template<typename T>
class Handover {
public:
    Detached<T> handle() const { return handle_; }
    // Ends the handle with the step's value, or with its error.
    template<typename Step>
    void settle(Step step)
    {
        handle_.finish(Detached<T>::outcomeOf(step));
    }
    void fail(std::exception_ptr error) { handle_.finish(typename Detached<T>::Outcome(std::in_place_index<1>, std::move(error))); }

private:
    Detached<T> handle_;
};

// Runs jobs on a pool (the worker pool unless told) one at a time, in the order they were
// submitted, each on the heels of the one before it: a chain of jobs needs no trip through the
// thread that waits for them between them.
//
// A line given a linger keeps its thread awake that long after running dry, watching for the
// next job: a pipeline stage that gets one job per file would otherwise put its thread to sleep
// after every file and pay for waking an idle core (tens to hundreds of microseconds, more than
// the work itself for a small file) on the next. It lingers only with a slot of its spin budget;
// without one it gives its thread back at once.
class SerialLine {
public:
    explicit SerialLine(QThreadPool& pool = workerPool(), std::chrono::microseconds linger = {},
                        SpinBudget& budget = SpinBudget::shared())
        : pool_(&pool), linger_(linger), budget_(&budget) {}

    template<typename T, typename Job>
    Detached<T> submit(Job job)
    {
        Detached<T> handle;
        enqueue([handle, job = std::move(job)]() mutable { handle.finish(Detached<T>::outcomeOf(job)); });
        return handle;
    }

    // A job whose end is told another way (a Handover); it must not throw.
    void post(std::function<void()> job) { enqueue(std::move(job)); }

    // Posts a short job where a thread is on this line or may linger there, and runs it on the
    // calling thread otherwise: waking a sleeping thread would cost more than the job. Jobs keep
    // their order as long as one thread feeds the line (a line that would sleep has run dry).
    void postOrRunHere(std::function<void()> job)
    {
        if (staysAwake())
            post(std::move(job));
        else
            job();
    }

    // Whether a job handed over now would find a thread on this line, or leave one lingering
    // for the next: a line that would sleep between jobs costs a thread woken for each.
    bool staysAwake() const
    {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->running)
                return true;
        }
        return linger_.count() > 0 && budget_->hasRoom();
    }

    // Runs the job on this line and waits for it without blocking the main loop, as
    // onWorker() does on the worker pool.
    template<typename Job>
    auto run(Job job, std::stop_token callerToken) -> QCoro::Task<std::invoke_result_t<Job, std::stop_token>>;

private:
    struct State {
        std::mutex mutex;
        std::deque<std::function<void()>> queue;
        std::atomic<std::size_t> submitted { 0 };
        bool running = false;
    };
    void enqueue(std::function<void()> work);
    static void drain(const std::shared_ptr<State>& state, std::chrono::microseconds linger, SpinBudget* budget);
    QThreadPool* pool_;
    std::chrono::microseconds linger_;
    SpinBudget* budget_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

namespace AsyncDetail {

// Runs the job on the line and waits for it; the line is held by the coroutine, not borrowed.
template<typename Job>
auto runOn(SerialLine line, Job job, std::stop_token callerToken) -> QCoro::Task<std::invoke_result_t<Job, std::stop_token>>
{
    using Result = std::invoke_result_t<Job, std::stop_token>;
    using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    auto source = std::make_shared<std::stop_source>();
    std::stop_callback forward(callerToken, [source] { source->request_stop(); });
    Detached<Value> handle = line.submit<Value>([job = std::move(job), token = source->get_token()]() mutable -> Value {
        if constexpr (std::is_void_v<Result>) {
            job(token);
            return Value {};
        } else {
            return job(token);
        }
    });
    Value value = co_await handle.result();
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(value);
}

} // namespace AsyncDetail

template<typename Job>
auto SerialLine::run(Job job, std::stop_token callerToken) -> QCoro::Task<std::invoke_result_t<Job, std::stop_token>>
{
    return AsyncDetail::runOn(*this, std::move(job), callerToken);
}

// Runs a job on the worker pool and waits for it without blocking the main loop. The job gets
// a stop token that follows the caller's token, so cancelling the caller stops the job at its
// next check. The job's exception is rethrown here.
template<typename Job>
auto onWorker(Job job, std::stop_token callerToken) -> QCoro::Task<std::invoke_result_t<Job, std::stop_token>>
{
    return AsyncDetail::runOn(SerialLine(workerPool()), std::move(job), callerToken);
}

// Moves the awaiting coroutine to the thread of `context` with one posted call. A context
// destroyed first drops the call, and the coroutine stays suspended for good.
struct ResumeOn {
    QObject* context;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(context, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

