/*
 * Tracks environment variables changed for this process only, so child processes can still get the
 * user's values. setForThisProcess records each name's original value the first time it is set.
 * restoreUsers puts that value back and forgets the name. users rebuilds the user's environment
 * from the live environment plus those recorded values. One mutex guards the recorded map in every
 * function.
 */
#include "ChildEnvironment.h"

#include <QMap>
#include <QMutex>
#include <cstdlib>
#include <optional>

extern char** environ;

namespace {

// The user's values of the variables set for this process alone (none: the user had none).
QMutex overridesLock;
QMap<QByteArray, std::optional<QByteArray>>& overrides()
{
    static QMap<QByteArray, std::optional<QByteArray>> map;
    return map;
}

} // namespace

namespace ChildEnvironment {

void setForThisProcess(const char* name, const QByteArray& value)
{
    const QMutexLocker locker(&overridesLock);
    // Only the first set records the user's value; otherwise a second set would record the first
    // set's value as the user's.
    if (!overrides().contains(name)) {
        const char* users = std::getenv(name);
        overrides().insert(name, users ? std::optional<QByteArray>(users) : std::nullopt);
    }
    ::setenv(name, value.constData(), 1);
}

bool isSetHere(const char* name)
{
    const QMutexLocker locker(&overridesLock);
    return overrides().contains(name);
}

void restoreUsers(const char* name)
{
    const QMutexLocker locker(&overridesLock);
    const auto found = overrides().constFind(name);
    if (found == overrides().cend())
        return;
    // A name the user never had is removed, not set to empty.
    if (*found)
        ::setenv(name, (*found)->constData(), 1);
    else
        ::unsetenv(name);
    overrides().erase(found);
}

QList<QByteArray> users()
{
    const QMutexLocker locker(&overridesLock);
    QList<QByteArray> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray line(*entry);
        if (!overrides().contains(line.left(line.indexOf('='))))
            entries << line;
    }
    // Example: if the user's FOO=1 was replaced by FOO=2, the loop above skips FOO=2 and this loop
    // adds FOO=1. If the user had no FOO, no FOO is listed.
    for (auto it = overrides().cbegin(); it != overrides().cend(); ++it) {
        if (it.value())
            entries << it.key() + '=' + *it.value();
    }
    return entries;
}

QProcessEnvironment usersProcessEnvironment()
{
    QProcessEnvironment environment;
    for (const QByteArray& entry : users()) {
        const qsizetype equals = entry.indexOf('=');
        // Entries with no "=" or with an empty name are skipped.
        if (equals > 0)
            environment.insert(QString::fromLocal8Bit(entry.left(equals)), QString::fromLocal8Bit(entry.mid(equals + 1)));
    }
    return environment;
}

} // namespace ChildEnvironment
