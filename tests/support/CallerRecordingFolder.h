#pragma once

#include "support/TestWait.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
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
        : mountPoint_(mountPoint), log_(log)
    {
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
            why_ = QStringLiteral("/dev/fuse is missing");
            return;
        }
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), QStringLiteral("import fusepy") }) != 0) {
            why_ = QStringLiteral("python3-fusepy is missing");
            return;
        }
        const QString script = QStringLiteral(CORVANE_TEST_SUPPORT_DIR "/caller-fs.py");
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QStringLiteral("/usr/bin/python3"), { script, backing, mountPoint, log });
        if (!waitUntil([this] { return isMounted() || process_.state() == QProcess::NotRunning; }) || !isMounted()) {
            why_ = QStringLiteral("the FUSE folder could not be mounted");
            return;
        }
        clear();
    }

    ~CallerRecordingFolder()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        QProcess::execute(QStringLiteral("fusermount"), { QStringLiteral("-u"), QStringLiteral("-z"), mountPoint_ });
        if (!process_.waitForFinished(30000))
            process_.kill();
        process_.waitForFinished(30000);
    }

    // Empty when the folder is mounted; otherwise why it is not.
    const QString& whyUnavailable() const { return why_; }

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
    bool isMounted() const
    {
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        const QByteArray needle = ' ' + QFile::encodeName(mountPoint_) + ' ';
        return table.readAll().contains(needle);
    }

    QString mountPoint_;
    QString log_;
    QString why_;
    QProcess process_;
};
