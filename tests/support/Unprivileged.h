#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// A normal user's view of the machine, for the checks that root never meets: permission bits bind
// a normal user and not root, so such a test runs its work as the user "nobody" where it runs as
// root (as CI does), and as itself otherwise.

// Why this process can take no normal user's view here, or empty.
QString unprivilegedUnavailableReason();

// Runs `work` in this process as the user and group "nobody" (real and effective ids) with no
// supplementary groups, then takes root's back. Files that `work` makes belong to nobody: make its temporary
// folders inside it. A process that is not root runs `work` as it is.
void runAsNobody(const std::function<void()>& work);

// The program and arguments that start `program` as nobody in a child (through setpriv), or as
// it is where this process is not root.
struct Command {
    QString program;
    QStringList arguments;
};
Command asNobody(const QString& program, const QStringList& arguments);
