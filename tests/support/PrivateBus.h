#pragma once

#include <QString>

// D-Bus buses of a test's own. Their configuration lets every user own and call any name and
// names no service folder, so nothing installed on the machine (a notification daemon, a disk
// service) is activated in a fake's place, and a call to a name nobody owns fails at once.

// Writes such a configuration into `folder`; `type` is "session" or "system", `listen` the
// address the daemon listens on. Returns the file's path.
QString writePrivateBusConfig(const QString& folder, const QString& type, const QString& listen);

// Why a test cannot start a bus here, or empty.
QString privateBusUnavailableReason();

struct ChildRun {
    int status = -1;
    QString output;
};

// Runs this test program again, limited to `gtestFilter`, under dbus-run-session with a session
// bus of its own; `onPrivateSessionBus()` is true in that child.
ChildRun runOnPrivateSessionBus(const QString& gtestFilter);
bool onPrivateSessionBus();
