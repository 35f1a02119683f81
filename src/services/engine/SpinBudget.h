#pragma once

#include <atomic>
#include <chrono>
#include <limits>

// How many lines may keep a thread spinning at once, process-wide. A spinning line holds a core:
// past the cores the main thread and the lines' own work need, the spinning slows the very jobs
// it waits for (an import on two cores took twice as long).
//
// Nor does any line spin for a while after one lost its core to other work: on a machine busy
// with another program, a spinning thread is the one the scheduler holds back, and a job handed
// to it waits a whole time slice, where a sleeping line's thread would be woken at once (an
// import beside a program busy on every core took twice as long). A quiet machine too takes a
// line's core now and then, so the pause starts short and doubles, up to the longest, while the
// losses follow each other.
//
// The window's own drawing is no other program: drawn in software, each frame takes every core for
// a moment, 25 times a second, and pausing the lines for it would leave a window's import without
// them for good. A loss within such a burst of the process's own work pauses nothing.
class SpinBudget {
public:
    using Clock = std::chrono::steady_clock;
    // A burst of own work never told to end ends by then.
    static constexpr std::chrono::milliseconds ownBurstLimit { 150 };

    explicit SpinBudget(int slotCount, std::chrono::milliseconds pause = std::chrono::milliseconds(20),
                        std::chrono::milliseconds longestPause = std::chrono::seconds(1))
        : slots_(slotCount), shortestPause_(pause), longestPause_(longestPause), pause_(pause.count()) {}

    bool take();
    void giveBack();
    // Whether take() would give a slot now.
    bool hasRoom() const;
    // A spinning line was kept off its core from `lostAt`: no line spins for a pause. Returns
    // whether the line stops spinning too (not with a budget whose pauses are none, nor for a loss
    // within a burst of own work).
    bool reportContention(Clock::time_point lostAt = Clock::now());
    // The process's own work that takes every core for a moment (the window drawing a frame) began,
    // or ended. Any thread.
    void ownBurstBegan();
    void ownBurstEnded();
    // Whether a line kept off its core from `lostAt` to `foundAt` lost it to own work.
    bool lostToOwnBurst(Clock::time_point lostAt, Clock::time_point foundAt) const;

    // Every core the process may use but two (the main thread, and the work of the lines).
    static SpinBudget& shared();
    static int slotsForCores(int cores) { return cores > 2 ? cores - 2 : 0; }

private:
    bool isPaused() const;

    const int slots_;
    const std::chrono::milliseconds shortestPause_;
    const std::chrono::milliseconds longestPause_;
    std::atomic<int> taken_ { 0 };
    std::atomic<std::chrono::milliseconds::rep> pause_;
    std::atomic<std::chrono::steady_clock::rep> pausedUntil_ { 0 };
    // The last burst of own work, on the steady clock; the end is a bound until it is told.
    std::atomic<Clock::rep> ownSince_ { 0 };
    std::atomic<Clock::rep> ownUntil_ { std::numeric_limits<Clock::rep>::min() };
};
