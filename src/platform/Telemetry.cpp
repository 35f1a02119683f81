/*
 * Keeps the send rule's flags and the two callbacks that signal hands each signal to. signal
 * copies both callbacks under the mutex and calls them outside it, so a callback may replace them.
 * The observer sees every signal, and the sink only those the rule lets through.
 */
#include "Telemetry.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> configured { false };
std::atomic<bool> underTest { false };

struct Sinks {
    std::mutex mutex;
    Telemetry::Sink sink;
    Telemetry::Sink observer;
};

Sinks& sinks()
{
    static Sinks s;
    return s;
}

} // namespace

namespace Telemetry {

bool isConfigured() { return configured; }
void setConfigured(bool value) { configured = value; }
void setUnderTestFramework(bool value) { underTest = value; }

void setSink(Sink sink)
{
    std::lock_guard lock(sinks().mutex);
    sinks().sink = std::move(sink);
}

void setObserverForTesting(Sink observer)
{
    std::lock_guard lock(sinks().mutex);
    sinks().observer = std::move(observer);
}

void signal(const QString& name, const Parameters& parameters, bool demoMode)
{
    Sink sink;
    Sink observer;
    {
        std::lock_guard lock(sinks().mutex);
        sink = sinks().sink;
        observer = sinks().observer;
    }
    if (observer)
        observer(name, parameters);
    // A sink left unset drops the signal as well.
    if (!configured || demoMode || underTest || !sink)
        return;
    sink(name, parameters);
}

} // namespace Telemetry
