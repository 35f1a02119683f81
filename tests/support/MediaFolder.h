#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/mount.h>
#include <unistd.h>

// A folder of the test's own under /media (or another root where desktops mount removable disks,
// such as /run/media, made when missing); removed at the end with whatever the test mounted on it,
// and the root too when the test made it. Its path is empty when it could not be made.
class MediaFolder {
public:
    explicit MediaFolder(const QByteArray& root = "/media")
        : root_(root)
    {
        if (::geteuid() != 0) {
            reason_ = QStringLiteral("making a folder under %1 needs root").arg(QString::fromUtf8(root));
            return;
        }
        madeRoot_ = ::mkdir(root.constData(), 0755) == 0;
        QByteArray name = root + "/corvane-test-XXXXXX";
        if (!::mkdtemp(name.data())) {
            reason_ = QStringLiteral("cannot make a folder under %1: ").arg(QString::fromUtf8(root)) + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        path_ = QString::fromUtf8(name);
    }
    ~MediaFolder()
    {
        if (!path_.isEmpty()) {
            if (mounted_)
                ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
            QDir(path_).removeRecursively();
        }
        if (madeRoot_)
            ::rmdir(root_.constData());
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
    QByteArray root_;
    bool madeRoot_ = false;
    QString path_;
    QString reason_;
    bool mounted_ = false;
};
