#pragma once

#include <QDir>
#include <QStringList>
#include <cerrno>
#include <sched.h>

// Every thread of this process, and every thread it starts meanwhile, on one core until the end
// of the scope: a worker woken by the test's thread then runs before it, where on many cores the
// two run side by side. Each thread gets the process's cores back at the end.
class OneCore {
public:
    OneCore()
    {
        if (::sched_getaffinity(0, sizeof(all_), &all_) != 0)
            return;
        int first = 0;
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &all_))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        pinned_ = setAll(one);
    }
    ~OneCore() { setAll(all_); }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

    // Whether every thread went to the one core.
    bool pinned() const { return pinned_; }

private:
    static bool setAll(const cpu_set_t& cores)
    {
        bool all = true;
        // A thread that ended since the list was read needs no core.
        for (const QString& thread : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            all = (::sched_setaffinity(thread.toInt(), sizeof(cores), &cores) == 0 || errno == ESRCH) && all;
        return all;
    }

    cpu_set_t all_ {};
    bool pinned_ = false;
};
