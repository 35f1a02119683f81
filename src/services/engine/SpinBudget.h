#pragma once

#include <atomic>
#include <chrono>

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
class SpinBudget {
public:
    explicit SpinBudget(int slotCount, std::chrono::milliseconds pause = std::chrono::milliseconds(20),
                        std::chrono::milliseconds longestPause = std::chrono::seconds(1))
        : slots_(slotCount), shortestPause_(pause), longestPause_(longestPause), pause_(pause.count()) {}

    bool take();
    void giveBack();
    // Whether take() would give a slot now.
    bool hasRoom() const;
    // A spinning line was kept off its core: no line spins for a pause. Returns whether the line
    // stops spinning too (not with a budget whose pauses are none).
    bool reportContention();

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
};
