#pragma once

#include "support/FuseFolder.h"

#include <QFile>
#include <QStringList>
#include <sys/types.h>
#include <unistd.h>

// A FUSE folder that passes every call through to a backing folder and notes which thread made
// it (caller-fs.py beside this file): what a slow or hung archive disk would make that thread
// wait for. The test that includes it defines CORVANE_TEST_SUPPORT_DIR. Tests set up and read back through the backing folder, never through the mount.
class CallerRecordingFolder {
public:
    // One call that reached the folder.
    struct Call {
        pid_t thread = 0;
        QString operation;
        QString path;
    };

    CallerRecordingFolder(const QString& backing, const QString& mountPoint, const QString& log)
        : folder_(QStringLiteral("caller-fs.py"), { backing, mountPoint, log }, mountPoint), log_(log)
    {
        if (folder_.whyUnavailable().isEmpty())
            clear();
    }

    // Empty when the folder is mounted; otherwise why it is not.
    const QString& whyUnavailable() const { return folder_.whyUnavailable(); }

    // Forgets the calls noted so far.
    void clear() const { QFile(log_).open(QIODevice::WriteOnly | QIODevice::Truncate); }

    // The calls made by a thread, leaving out the closing of a file handle: the kernel sends
    // that on its own and the closing thread does not wait for it.
    QList<Call> callsFrom(pid_t thread) const
    {
        QList<Call> calls;
        QFile file(log_);
        if (!file.open(QIODevice::ReadOnly))
            return calls;
        while (!file.atEnd()) {
            const QStringList fields = QString::fromUtf8(file.readLine()).trimmed().split(u' ');
            if (fields.size() < 3)
                continue;
            const Call call { static_cast<pid_t>(fields[0].toInt()), fields[1], fields.mid(2).join(u' ') };
            if (call.thread == thread && call.operation != QStringLiteral("release") && call.operation != QStringLiteral("releasedir"))
                calls.append(call);
        }
        return calls;
    }

    // All calls noted so far, by any thread.
    qsizetype callCount() const
    {
        QFile file(log_);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    }

    // The main thread of this process, whose id is the process's.
    static pid_t mainThread() { return ::getpid(); }

private:
    FuseFolder folder_;
    QString log_;
};
