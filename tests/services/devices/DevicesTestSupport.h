#pragma once

#include "platform/Log.h"
#include "services/devices/DeviceMonitor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QStringList>
#include <QThread>
#include <functional>
#include <mutex>

// Records the device monitor's log events (some are written from its worker thread).
class LogRecorder {
public:
    LogRecorder()
    {
        previous_ = Log::setHandler([this](const LogEvent& event) {
            if (event.label != u"com.corvane.device-monitor")
                return;
            std::lock_guard lock(mutex_);
            events_.append(event);
        });
    }
    ~LogRecorder() { Log::setHandler(previous_); }

    QList<LogEvent> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    QStringList messages() const
    {
        QStringList out;
        for (const LogEvent& event : events())
            out << event.message;
        return out;
    }
    // The events about one volume, in order.
    QList<LogEvent> about(const QString& volumeName) const
    {
        QList<LogEvent> out;
        for (const LogEvent& event : events()) {
            const auto found = event.metadata.find(QStringLiteral("volume"));
            if (found != event.metadata.end() && found->second == volumeName)
                out << event;
        }
        return out;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    QList<LogEvent> events_;
    Log::Handler previous_;
};

// Turns the event loop until the condition holds; false when it never did within the limit,
// which is a generous safety net, not a measure of speed.
inline bool waitUntil(const std::function<bool()>& condition, int limitMs = 20000)
{
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(5);
    }
    return true;
}

// A disk as a session reports it: a USB volume of 64 GB mounted at `path`.
inline DiskDescription reportedDisk(const QString& path, const QString& bsd, const QString& name, bool removable = true)
{
    DiskDescription d;
    d.volumePath = path;
    d.bsdName = bsd;
    d.devicePath = QStringLiteral("/dev/") + bsd;
    d.wholeDiskName = bsd;
    d.removable = removable;
    d.ejectable = true;
    d.deviceProtocol = QStringLiteral("USB");
    d.mediaSize = 64'000'000'000;
    d.volumeName = name;
    return d;
}

// Starts the monitor and waits until its first list has landed; false when it never did.
inline bool startListing(DeviceMonitor& monitor)
{
    monitor.start();
    return waitUntil([&] { return !monitor.isListing(); });
}

// What an ejection reported, and how often.
struct EjectReport {
    bool called = false;
    bool ejected = false;
    EjectionFailureReason reason = EjectionFailureReason::cancelledByUser;
    int calls = 0;
    bool onMainThread = false;
};

inline DeviceMonitor::EjectCompletion recordInto(EjectReport& outcome)
{
    return [&outcome](bool ejected, EjectionFailureReason reason) {
        outcome.called = true;
        outcome.ejected = ejected;
        outcome.reason = reason;
        ++outcome.calls;
        outcome.onMainThread = QThread::currentThread() == qApp->thread();
    };
}

inline std::optional<Device> listedDevice(const DeviceMonitor& monitor, const QString& id)
{
    for (const Device& d : monitor.devices())
        if (d.id == id)
            return d;
    return std::nullopt;
}
