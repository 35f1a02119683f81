#pragma once

#include <QString>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

// A card file held under a write lease: the program's first open of it waits until release()
// (or the kernel's lease-break time), so what a test does meanwhile (a signal, a closed output)
// finds the import under way however fast the machine copies the files before it.
class HeldFile {
public:
    explicit HeldFile(const QString& path)
    {
        // The lease's break is announced with SIGIO, whose default ends this process.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGIO, &ignore, &previous_);
        fd_ = ::open(path.toUtf8().constData(), O_RDONLY | O_CLOEXEC);
        if (fd_ >= 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) != 0)
            release();
    }
    ~HeldFile()
    {
        release();
        ::sigaction(SIGIO, &previous_, nullptr);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool holds() const { return fd_ >= 0; }
    // Another process waits to open the file: the lease is being broken.
    bool isWaitedFor() const { return fd_ >= 0 && ::fcntl(fd_, F_GETLEASE) != F_WRLCK; }
    void release()
    {
        if (fd_ < 0)
            return;
        ::fcntl(fd_, F_SETLEASE, F_UNLCK);
        ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    struct sigaction previous_ {};
};
