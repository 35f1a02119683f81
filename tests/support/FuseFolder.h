#pragma once

#include "support/TestWait.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <optional>

// A FUSE folder served by one of the python3-fusepy scripts beside this file, mounted for the
// life of the object. The test that includes it defines CORVANE_TEST_SUPPORT_DIR.
class FuseFolder {
public:
    // Runs `script` (a file name beside this header) with `arguments`, the last of which is
    // `mountPoint`, and waits until the folder is mounted.
    FuseFolder(const QString& script, const QStringList& arguments, const QString& mountPoint)
        : mountPoint_(mountPoint)
    {
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
            why_ = QStringLiteral("/dev/fuse is missing");
            return;
        }
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), QStringLiteral("import fusepy") }) != 0) {
            why_ = QStringLiteral("python3-fusepy is missing");
            return;
        }
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QStringLiteral("/usr/bin/python3"), QStringList { QStringLiteral(CORVANE_TEST_SUPPORT_DIR "/") + script } + arguments);
        if (!waitUntil([this] { return isMounted() || process_.state() == QProcess::NotRunning; }) || !isMounted())
            why_ = QStringLiteral("the FUSE folder could not be mounted");
    }

    ~FuseFolder()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        QProcess::execute(QStringLiteral("fusermount"), { QStringLiteral("-u"), QStringLiteral("-z"), mountPoint_ });
        if (!process_.waitForFinished(30000))
            process_.kill();
        process_.waitForFinished(30000);
    }

    FuseFolder(const FuseFolder&) = delete;
    FuseFolder& operator=(const FuseFolder&) = delete;

    // Empty when the folder is mounted; otherwise why it is not.
    const QString& whyUnavailable() const { return why_; }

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
    QString why_;
    QProcess process_;
};

// A folder served from `backing` by held-fs.py, which answers while the file `release` exists and
// holds every call once it is gone (`extra`: its further arguments, such as how many copies it
// serves before it holds), or by another script of its kind (held-write-fs.py holds the writes
// into one file name only). Made answering or not; it answers again before it is unmounted, so
// nothing the test started waits on it past the test.
class HeldFolder {
public:
    HeldFolder(const QString& backing, const QString& mountPoint, const QString& release, bool answering, const QStringList& extra = {},
               const QString& script = QStringLiteral("held-fs.py"))
        : release_(release)
    {
        if (answering)
            answer();
        folder_.emplace(script, QStringList { backing, mountPoint, release } + extra, mountPoint);
    }
    ~HeldFolder() { answer(); }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    const QString& whyUnavailable() const { return folder_->whyUnavailable(); }
    void answer() const
    {
        QFile file(release_);
        file.open(QIODevice::WriteOnly);
    }
    bool stopAnswering() const { return QFile::remove(release_); }

private:
    QString release_;
    std::optional<FuseFolder> folder_;
};
