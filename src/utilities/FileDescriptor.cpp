/*
 * Closes or hands over the owned descriptor, with -1 as the empty state that each of these paths
 * leaves behind.
 */
#include "utilities/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // Moving into itself would otherwise close the descriptor and then keep its stale number.
    if (this != &other) {
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void FileDescriptor::reset()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

int FileDescriptor::closeChecked()
{
    if (fd_ < 0)
        return 0;
    const int result = ::close(fd_);
    const int error = errno;
    fd_ = -1;
    return (result == 0 || error == EINTR) ? 0 : error;
}
