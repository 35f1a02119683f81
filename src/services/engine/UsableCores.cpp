/*
 * Counts the cores this process may use: the CPU affinity, lowered by the tightest control-group
 * quota found. It first walks the cgroup v2 "cpu.max" files from the process's own group up to the
 * root, then falls back to the v1 quota and period files. Every file is read through firstLine(),
 * so a missing or unreadable file gives an empty line, which coresOfQuota() turns into 0, meaning
 * no limit.
 */
#include "UsableCores.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <sched.h>

namespace {

QByteArray firstLine(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed() : QByteArray();
}

} // namespace

int coresOfQuota(const QByteArray& line)
{
    // "max 100000" gives 0, since "max" is no number; "150000 100000" gives 1 (the division
    // floors), and "50000 100000" is raised from 0 to 1.
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() != 2)
        return 0;
    bool quotaOk = false;
    bool periodOk = false;
    const qint64 quota = parts[0].toLongLong(&quotaOk);
    const qint64 period = parts[1].toLongLong(&periodOk);
    if (!quotaOk || !periodOk || quota <= 0 || period <= 0)
        return 0;
    return static_cast<int>(std::max<qint64>(1, quota / period));
}

int coresOfGroup(const QString& root, QString group)
{
    int cores = 0;
    for (;;) {
        // The root group maps to the root folder itself, not to root + "/".
        const QString folder = group == u"/" ? root : root + group;
        if (const int allowed = coresOfQuota(firstLine(folder + QStringLiteral("/cpu.max"))); allowed > 0)
            cores = cores > 0 ? std::min(cores, allowed) : allowed;
        const qsizetype slash = group.lastIndexOf(u'/');
        if (slash < 0 || group == u"/")
            return cores;
        // "/a/b" is followed by "/a", then "/", whose root folder is read before the loop returns.
        group = slash == 0 ? QStringLiteral("/") : group.left(slash);
    }
}

int usableCores()
{
    // Used as is when the affinity cannot be read.
    int cores = QThread::idealThreadCount();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        cores = CPU_COUNT(&set);
    // The process's own group: outside a container, the hierarchy's root has no quota of its own.
    QString group = QStringLiteral("/");
    QFile membership(QStringLiteral("/proc/self/cgroup"));
    if (membership.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : membership.readAll().split('\n')) {
            // A cgroup v2 line reads "0::/path"; mid(3) keeps the leading slash.
            if (line.startsWith("0::/"))
                group = QString::fromUtf8(line.mid(3).trimmed());
        }
    }
    int allowed = coresOfGroup(QStringLiteral("/sys/fs/cgroup"), group);
    if (allowed == 0) // the first version of control groups keeps the two numbers apart
        allowed = coresOfQuota(firstLine(QStringLiteral("/sys/fs/cgroup/cpu/cpu.cfs_quota_us")) + ' '
                               + firstLine(QStringLiteral("/sys/fs/cgroup/cpu/cpu.cfs_period_us")));
    if (allowed > 0)
        cores = std::min(cores, allowed);
    // Never fewer than one core.
    return std::max(1, cores);
}
