#pragma once

#include <QByteArray>
#include <QString>

// The cores this process may run on: its CPU affinity, capped by the CPU quotas of its control
// group and the groups above it (as containers and service managers set them).
int usableCores();
// The cores a "cpu.max" quota line allows ("<quota> <period>", or "max ..." for none); 0 for none
// or an unreadable line.
int coresOfQuota(const QByteArray& line);
// The cores the tightest "cpu.max" allows along a control group's path (as /proc/self/cgroup gives
// it, "/a/b") and up to the hierarchy's root folder; 0 where no quota is set.
int coresOfGroup(const QString& root, QString group);
