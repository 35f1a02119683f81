#pragma once

// A second process holding a lock file with flock(1), as another Corvane process would.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

class OtherProcessLock {
public:
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty(); }

    // True once the other process holds the file (made, with its folder, when missing).
    bool hold(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        process_.start(QStringLiteral("flock"), { path, QStringLiteral("-c"), QStringLiteral("echo held; read line") });
        return process_.waitForReadyRead(10000);
    }

    // The holder reads the end of its input and leaves; returns once it has.
    bool release()
    {
        if (process_.state() == QProcess::NotRunning)
            return true;
        process_.closeWriteChannel();
        return process_.waitForFinished(10000);
    }

    ~OtherProcessLock()
    {
        if (!release()) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // True when another process finds the file locked.
    static bool lockedForOthers(const QString& path)
    {
        QProcess probe;
        probe.start(QStringLiteral("flock"), { QStringLiteral("--nonblock"), path, QStringLiteral("true") });
        return probe.waitForFinished(10000) && probe.exitCode() != 0;
    }

private:
    QProcess process_;
};
