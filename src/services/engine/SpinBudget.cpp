/*
 * Hands out a fixed number of spinning slots through a lock-free counter, and refuses every take
 * for a pause after a reported contention. All shared state is atomics holding raw steady-clock
 * ticks: pausedUntil_ is written by reportContention() and read by isPaused(), take() and
 * hasRoom(), while ownSince_ and ownUntil_ are written by ownBurstBegan() and ownBurstEnded() and
 * read by lostToOwnBurst(). Each take() that returns true is meant to be matched by one
 * giveBack().
 */
#include "SpinBudget.h"

#include "UsableCores.h"

#include <algorithm>

bool SpinBudget::isPaused() const
{
    // pausedUntil_ starts at 0, so nothing is paused until a contention report stores a later
    // tick.
    return std::chrono::steady_clock::now().time_since_epoch().count() < pausedUntil_.load(std::memory_order_relaxed);
}

bool SpinBudget::hasRoom() const
{
    return taken_.load(std::memory_order_relaxed) < slots_ && !isPaused();
}

bool SpinBudget::take()
{
    if (isPaused())
        return false;
    int taken = taken_.load(std::memory_order_relaxed);
    while (taken < slots_) {
        // On failure compare_exchange_weak reloads `taken`, so the loop checks the limit again;
        // with slots_ 0 it never runs.
        if (taken_.compare_exchange_weak(taken, taken + 1, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void SpinBudget::giveBack()
{
    taken_.fetch_sub(1, std::memory_order_acq_rel);
}

bool SpinBudget::reportContention(Clock::time_point lostAt)
{
    // A longest pause of zero or less turns pausing off, and the reporting line keeps spinning.
    if (longestPause_.count() <= 0)
        return false;
    const Clock::time_point now = Clock::now();
    if (lostToOwnBurst(lostAt, now))
        return false;
    const Clock::time_point lastUntil { Clock::duration(pausedUntil_.load(std::memory_order_relaxed)) };
    // Other lines reporting the same burst of other work: the pause already covers it.
    if (now < lastUntil)
        return true;
    std::chrono::milliseconds pause(pause_.load(std::memory_order_relaxed));
    // Lost again within a pause's length of the last one's end: the machine is still busy.
    pause = now < lastUntil + pause ? std::min(pause * 2, longestPause_) : shortestPause_;
    pause_.store(pause.count(), std::memory_order_relaxed);
    pausedUntil_.store((now + pause).time_since_epoch().count(), std::memory_order_relaxed);
    return true;
}

bool SpinBudget::lostToOwnBurst(Clock::time_point lostAt, Clock::time_point foundAt) const
{
    // The loss overlaps the burst when it began before the burst's end and was found after its
    // start; ownUntil_ starts at the clock's minimum, so no loss counts before a first burst.
    return lostAt.time_since_epoch().count() <= ownUntil_.load(std::memory_order_relaxed)
        && foundAt.time_since_epoch().count() >= ownSince_.load(std::memory_order_relaxed);
}

void SpinBudget::ownBurstBegan()
{
    const Clock::time_point now = Clock::now();
    // The end is set ownBurstLimit ahead, so a burst never told to end stops covering losses 150
    // ms later.
    ownUntil_.store((now + ownBurstLimit).time_since_epoch().count(), std::memory_order_relaxed);
    ownSince_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
}

void SpinBudget::ownBurstEnded()
{
    ownUntil_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

SpinBudget& SpinBudget::shared()
{
    // Never deleted, so it stays usable by threads still running while statics are destroyed; the
    // local static is initialised once, even when several threads call it at once.
    static SpinBudget* budget = new SpinBudget(slotsForCores(usableCores()));
    return *budget;
}
