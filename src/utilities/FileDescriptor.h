#pragma once

#include <utility>

// Owns one open file descriptor and closes it on every way out; a close error there is
// ignored (callers that care close explicitly with closeChecked()).
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void reset();
    // Gives the descriptor up to the caller, open.
    int release() { return std::exchange(fd_, -1); }
    // Closes now; returns the errno of a failed close, 0 on success. EINTR counts as closed.
    int closeChecked();

private:
    int fd_ = -1;
};
