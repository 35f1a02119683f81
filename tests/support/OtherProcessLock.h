#pragma once

// A second process holding a lock file with flock(1), as another Corvane process would.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <sys/stat.h>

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

    // True while a process holds the file's lock, as the kernel lists it: unlike the probe above,
    // asking takes nothing, so that asking over and over never keeps an import from the lock.
    static bool heldByAProcess(const QString& path)
    {
        struct stat file {};
        QFile locks(QStringLiteral("/proc/locks"));
        if (::stat(QFile::encodeName(path).constData(), &file) != 0 || !locks.open(QIODevice::ReadOnly))
            return false;
        // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"; a waiter's line has "->" before FLOCK.
        const QByteArray inode = ':' + QByteArray::number(static_cast<qulonglong>(file.st_ino));
        for (const QByteArray& line : locks.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 5 && fields[1] == "FLOCK" && fields[5].endsWith(inode))
                return true;
        }
        return false;
    }

    // The holding process's id.
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
};
