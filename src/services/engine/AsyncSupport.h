#pragma once

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTimer>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <chrono>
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

// A running engine task: cancelled through its stop source; `finished` once its coroutine ended.
struct EngineTask {
    std::stop_source stop;
    bool finished = false;
    bool isCancelled() const { return stop.stop_requested(); }
};

// The pool that runs scans, copies, hashes and verifications.
QThreadPool& workerPool();
// The one thread that writes history batches: they wait for the disk, never for a free worker
// of the copies' pool, so the endings that wait for them stay short while other cards copy.
QThreadPool& historyPool();
// Waits until the pool runs and holds no job, keeping its threads. Not waitForDone(): that ends
// the threads too, and a thread that ends while the process exits races Qt's own teardown of its
// thread data (a double free in the thread's exit, seen as a crash after a finished import).
void waitUntilIdle(QThreadPool& pool);

// Sleeps on the main loop; a stop request cuts the sleep short.
QCoro::Task<> cancellableSleep(std::chrono::milliseconds duration, std::stop_token token);

// Runs a job on the worker pool and waits for it without blocking the main loop. The job gets
// a stop token that follows the caller's token, so cancelling the caller stops the job at its
// next check. The job's exception is rethrown here, unwrapped.
template<typename Job>
auto offMainActor(Job job, std::stop_token callerToken) -> QCoro::Task<std::invoke_result_t<Job, std::stop_token>>
{
    using Result = std::invoke_result_t<Job, std::stop_token>;
    using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    auto source = std::make_shared<std::stop_source>();
    std::stop_callback forward(callerToken, [source] { source->request_stop(); });
    std::stop_token jobToken = source->get_token();
    QFuture<std::variant<Value, std::exception_ptr>> future =
        QtConcurrent::run(&workerPool(), [job = std::move(job), jobToken]() mutable -> std::variant<Value, std::exception_ptr> {
            try {
                if constexpr (std::is_void_v<Result>) {
                    job(jobToken);
                    return Value {};
                } else {
                    return job(jobToken);
                }
            } catch (...) {
                return std::current_exception();
            }
        });
    std::variant<Value, std::exception_ptr> outcome = co_await future;
    if (auto* error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(std::get<Value>(outcome));
}

class SerialLine;

// Starts a job on the worker pool that the caller's cancellation does not stop; the returned
// handle is awaited later (verifications and record builds run this way).
template<typename T>
class Detached {
    friend class SerialLine;

public:
    Detached() = default;
    template<typename Job>
    static Detached start(Job job)
    {
        Detached handle;
        handle.future_ = QtConcurrent::run(&workerPool(), [job = std::move(job)]() mutable -> std::variant<T, std::exception_ptr> {
            try {
                return job();
            } catch (...) {
                return std::current_exception();
            }
        });
        return handle;
    }

    bool isValid() const { return future_.isValid(); }
    bool isFinished() const { return future_.isFinished(); }

    // Blocks the calling thread until the job has ended; returns its value or rethrows its error.
    T waitForResult()
    {
        future_.waitForFinished();
        std::variant<T, std::exception_ptr> outcome = future_.result();
        if (auto* error = std::get_if<std::exception_ptr>(&outcome))
            std::rethrow_exception(*error);
        return std::move(std::get<T>(outcome));
    }

    // Waits for the job; returns its value or rethrows its error.
    QCoro::Task<T> result()
    {
        QFuture<std::variant<T, std::exception_ptr>> future = future_;
        std::variant<T, std::exception_ptr> outcome = co_await future;
        if (auto* error = std::get_if<std::exception_ptr>(&outcome))
            std::rethrow_exception(*error);
        co_return std::move(std::get<T>(outcome));
    }

private:
    explicit Detached(QFuture<std::variant<T, std::exception_ptr>> future) : future_(std::move(future)) {}
    QFuture<std::variant<T, std::exception_ptr>> future_;
};

// Runs jobs on the worker pool one at a time, in the order they were submitted, each on the
// heels of the one before it: a chain of jobs needs no trip through the main thread between
// them. Copies share one line.
class SerialLine {
public:
    explicit SerialLine(QThreadPool& pool = workerPool()) : pool_(&pool) {}

    template<typename T, typename Job>
    Detached<T> submit(Job job)
    {
        using Outcome = std::variant<T, std::exception_ptr>;
        auto promise = std::make_shared<QPromise<Outcome>>();
        QFuture<Outcome> future = promise->future();
        promise->start();
        enqueue([promise, job = std::move(job)]() mutable {
            try {
                promise->addResult(Outcome(job()));
            } catch (...) {
                promise->addResult(Outcome(std::current_exception()));
            }
            promise->finish();
        });
        return Detached<T>(std::move(future));
    }

private:
    struct State {
        std::mutex mutex;
        std::deque<std::function<void()>> queue;
        bool running = false;
    };
    void enqueue(std::function<void()> work);
    static void drain(const std::shared_ptr<State>& state);
    QThreadPool* pool_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A one-shot answer that a suspended coroutine waits for; set at most once. The waiter is
// resumed from the event loop, never inside the caller of set().
template<typename T>
class OneShot {
public:
    bool isSet() const { return state_->value.has_value(); }

    void set(T value)
    {
        if (state_->value.has_value())
            return;
        state_->value = std::move(value);
        if (std::coroutine_handle<> waiter = std::exchange(state_->waiter, nullptr))
            QTimer::singleShot(0, [waiter] { waiter.resume(); });
    }

    auto wait()
    {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->value.has_value(); }
            void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
            T await_resume() { return *state->value; }
        };
        return Awaiter { state_ };
    }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
