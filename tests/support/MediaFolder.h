#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

// A folder of the test's own under /media, where desktops mount removable disks; removed at the
// end with whatever the test mounted on it. Its path is empty when it could not be made.
class MediaFolder {
public:
    MediaFolder()
    {
        if (::geteuid() != 0) {
            reason_ = QStringLiteral("making a folder under /media needs root");
            return;
        }
        QByteArray name = "/media/corvane-test-XXXXXX";
        if (!::mkdtemp(name.data())) {
            reason_ = QStringLiteral("cannot make a folder under /media: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        path_ = QString::fromUtf8(name);
    }
    ~MediaFolder()
    {
        if (path_.isEmpty())
            return;
        if (mounted_)
            ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
        QDir(path_).removeRecursively();
    }
    MediaFolder(const MediaFolder&) = delete;
    MediaFolder& operator=(const MediaFolder&) = delete;

    QString path() const { return path_; }
    QString unavailableReason() const { return reason_; }

    // Mounts a small tmpfs on the folder, as a card would be; false (with the reason) when refused.
    bool mountVolume()
    {
        mounted_ = ::mount("corvane-test", QFile::encodeName(path_).constData(), "tmpfs", 0, "size=8m") == 0;
        if (!mounted_)
            reason_ = QStringLiteral("mounting a tmpfs is not allowed here: ") + QString::fromLocal8Bit(std::strerror(errno));
        return mounted_;
    }

private:
    QString path_;
    QString reason_;
    bool mounted_ = false;
};
