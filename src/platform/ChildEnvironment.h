#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>

// The programs this process starts get the user's environment, never a variable set here for
// this process's own libraries alone (one naming its own descriptors means another file in
// a child).
namespace ChildEnvironment {

// Sets `name` to `value` for this process alone. Call before other threads read the
// environment.
void setForThisProcess(const char* name, const QByteArray& value);
bool isSetHere(const char* name);
// Gives `name` back the user's value in this process too, once its libraries have read it.
void restoreUsers(const char* name);
// The user's environment as "NAME=value" entries, for posix_spawn.
QList<QByteArray> users();
QProcessEnvironment usersProcessEnvironment();

} // namespace ChildEnvironment
