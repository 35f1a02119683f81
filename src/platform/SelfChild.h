#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <optional>
#include <stop_token>
#include <sys/types.h>

// A child of this program's own image, whatever stands at its path now, started in a mode of its
// own to do what may hang on a disk. Its only link to this process is a socket on its standard
// input. It is killed when this goes and never waited for: a thread of its own reaps it, and ends
// with the process if the disk never lets the child end.
class SelfChild {
public:
    SelfChild() = default;
    ~SelfChild();
    SelfChild(const SelfChild&) = delete;
    SelfChild& operator=(const SelfChild&) = delete;

    // Starts the child with `mode` as its one argument; false, with the error in `error`, when it
    // could not be started.
    bool start(const char* mode, int* error = nullptr);

    // Whether this process was started as the child of `mode` (the mode its one argument). When
    // not, `status` is empty for another mode, or 2 for the mode given with other options, as a
    // user may type it: refused, said on standard error.
    static bool startedAs(int argc, char** argv, const char* mode, std::optional<int>& status);
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // This process's end of the socket.
    int socket() const { return socket_; }

private:
    pid_t pid_ = 0;
    int socket_ = -1;
};

// A message between the two on the socket `fd`: its length, then its bytes. Either end gives up
// (false, none) when the other end is gone or does not keep to the protocol, or once `giveUp` is
// requested: it is looked at between short waits, so a child that a disk holds keeps the caller
// no longer than the caller wants.
bool sendFrame(int fd, const QByteArray& frame, const std::stop_token& giveUp = {});
std::optional<QByteArray> receiveFrame(int fd, const std::stop_token& giveUp = {});

// The fields of a message between the two, in Qt's stream format.
template<typename... Fields>
QByteArray encoded(const Fields&... fields)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    (out << ... << fields);
    return bytes;
}

// Reads the fields of a message; false unless it held exactly them.
template<typename... Fields>
bool decode(const QByteArray& bytes, Fields&... fields)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    (in >> ... >> fields);
    return in.status() == QDataStream::Ok && in.atEnd();
}
