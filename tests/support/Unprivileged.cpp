/*
 * Lets root-run tests see files as a normal user would, through the account "nobody".
 * unprivilegedUnavailableReason says whether that is possible here, runAsNobody switches this
 * process's ids around a callback and then restores them, and asNobody wraps a child's command
 * line in setpriv. Each first checks the effective uid: a process that is not root gets its work
 * run, or its command returned, as it is.
 */
#include "Unprivileged.h"

#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

struct Nobody {
    uid_t uid = 0;
    gid_t gid = 0;
    bool found = false;
};

Nobody nobody()
{
    Nobody result;
    if (const passwd* user = ::getpwnam("nobody")) {
        result.uid = user->pw_uid;
        result.gid = user->pw_gid;
        // A "nobody" with uid 0 counts as not found, since running as it would still be root.
        result.found = user->pw_uid != 0;
    }
    return result;
}

} // namespace

QString unprivilegedUnavailableReason()
{
    if (::geteuid() != 0)
        return {};
    if (!nobody().found)
        return QStringLiteral("this machine has no user \"nobody\"");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return QStringLiteral("setpriv is not installed (Debian package util-linux)");
    return {};
}

void runAsNobody(const std::function<void()>& work)
{
    if (::geteuid() != 0) {
        work();
        return;
    }
    const Nobody user = nobody();
    uid_t realUser, effectiveUser, savedUser;
    gid_t realGroup, effectiveGroup, savedGroup;
    ::getresuid(&realUser, &effectiveUser, &savedUser);
    ::getresgid(&realGroup, &effectiveGroup, &savedGroup);
    // getgroups(0, nullptr) gives the count, and a failing -1 becomes 0; the second call then
    // trims the vector to the number of groups really filled in.
    std::vector<gid_t> groups(std::max(::getgroups(0, nullptr), 0));
    groups.resize(std::max(::getgroups(int(groups.size()), groups.data()), 0));
    // The real ids change too, since access(2) asks them; root's saved id stays, so that it can
    // take its identity back afterwards. A half-changed identity would let the next test run
    // with the wrong one: stop instead.
    if (!user.found || ::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, savedGroup) != 0
        || ::setresuid(user.uid, user.uid, savedUser) != 0) {
        std::perror("becoming nobody");
        std::abort();
    }
    work();
    // The uid comes back first: only with root's effective id can the group ids and supplementary
    // groups be set again, which is also why they were dropped before the uid.
    if (::setresuid(realUser, effectiveUser, savedUser) != 0 || ::setresgid(realGroup, effectiveGroup, savedGroup) != 0
        || ::setgroups(groups.size(), groups.data()) != 0) {
        std::perror("becoming root again");
        std::abort();
    }
}

Command asNobody(const QString& program, const QStringList& arguments)
{
    if (::geteuid() != 0)
        return { program, arguments };
    const Nobody user = nobody();
    return { QStringLiteral("setpriv"),
             QStringList { QStringLiteral("--reuid=%1").arg(user.uid), QStringLiteral("--regid=%1").arg(user.gid),
                           QStringLiteral("--clear-groups"), QStringLiteral("--"), program }
                 + arguments };
}
