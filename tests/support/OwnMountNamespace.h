#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// The arguments of `unshare` that run `command` in a mount namespace of its own.
//
// A new namespace starts as a copy of every mount of the moment, the disks other tests have
// mounted in their temporary folders among them, and a copy keeps a disk's filesystem open: the
// other test's unmount then neither writes out what it wrote nor closes the disk, and its next
// mount of the same image reads a stale disk or writes beside a live one. So the copies of the
// mounts below the temporary folder go first, but those below `keep`: this test's own, which
// `command` uses.
inline QStringList inOwnMountNamespace(const QStringList& command, const QStringList& keep = {})
{
    static const char* const kDropOthers = R"(root="$1"; shift; keep=""
while [ "$1" != "--" ]; do keep="$keep $1"; shift; done; shift
awk '{ print $5 }' /proc/self/mountinfo | sort -r | while read -r at; do
  case "$at" in "$root"/*) ;; *) continue ;; esac
  for own in $keep; do case "$at" in "$own" | "$own"/*) continue 2 ;; esac; done
  umount -l "$at" 2>/dev/null
done
exec "$@")";
    const auto canonical = [](const QString& path) {
        const QString resolved = QFileInfo(path).canonicalFilePath();
        return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
    };
    QStringList arguments { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("--"),
                            QStringLiteral("sh"), QStringLiteral("-c"), QString::fromUtf8(kDropOthers), QStringLiteral("sh"),
                            canonical(QDir::tempPath()) };
    for (const QString& folder : keep)
        arguments << canonical(folder);
    return arguments << QStringLiteral("--") << command;
}
