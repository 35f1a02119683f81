#include "SelfChild.h"

#include "ChildEnvironment.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

SelfChild::~SelfChild()
{
    if (socket_ >= 0)
        ::close(socket_);
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    std::thread([pid = pid_] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool SelfChild::startedAs(int argc, char** argv, const char* mode, std::optional<int>& status)
{
    status.reset();
    if (argc < 2 || std::strcmp(argv[1], mode) != 0)
        return false;
    if (argc == 2)
        return true;
    std::fprintf(stderr, "%s is how Corvane starts a process of its own, and takes no other option: run corvane --help for "
                         "the command line.\n",
                 mode);
    status = 2;
    return false;
}

bool SelfChild::start(const char* mode, int* error)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    socket_ = ends[0];
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // An output it kept open would hold a script reading this one's output until the disk answers.
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // Default signal actions and a group of its own: a terminal's Ctrl-C is this process's
    // to handle, and it ends the child when it is done with it.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    char name[] = "corvane";
    QByteArray modeArgument(mode);
    char* arguments[] = { name, modeArgument.data(), nullptr };
    QList<QByteArray> environment = ChildEnvironment::users();
    std::vector<char*> entries;
    for (QByteArray& entry : environment)
        entries.push_back(entry.data());
    entries.push_back(nullptr);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, arguments, entries.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (failed != 0) {
        if (error)
            *error = failed;
        return false;
    }
    pid_ = pid;
    return true;
}

namespace {

// More than any request or answer can need.
constexpr quint32 kLargestFrame = 64u << 20;

// Moves all of `size` bytes through the socket `fd`; false when the other end is gone or does not
// keep to the protocol, or once `giveUp` is requested (checked between short waits).
bool transfer(int fd, char* data, size_t size, bool sending, const std::stop_token& giveUp)
{
    size_t done = 0;
    while (done < size) {
        if (giveUp.stop_requested())
            return false;
        pollfd ready { fd, static_cast<short>(sending ? POLLOUT : POLLIN), 0 };
        const int polled = ::poll(&ready, 1, 50);
        if (polled < 0 && errno != EINTR)
            return false;
        if (polled <= 0)
            continue;
        // Never SIGPIPE: the window's process would end with a child that died.
        const ssize_t moved = sending ? ::send(fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT)
                                      : ::recv(fd, data + done, size - done, MSG_DONTWAIT);
        if (moved < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (moved <= 0)
            return false;
        done += static_cast<size_t>(moved);
    }
    return true;
}

} // namespace

bool sendFrame(int fd, const QByteArray& frame, const std::stop_token& giveUp)
{
    quint32 length = static_cast<quint32>(frame.size());
    return transfer(fd, reinterpret_cast<char*>(&length), sizeof length, true, giveUp)
           && transfer(fd, const_cast<char*>(frame.constData()), static_cast<size_t>(frame.size()), true, giveUp);
}

std::optional<QByteArray> receiveFrame(int fd, const std::stop_token& giveUp)
{
    quint32 length = 0;
    if (!transfer(fd, reinterpret_cast<char*>(&length), sizeof length, false, giveUp) || length > kLargestFrame)
        return std::nullopt;
    QByteArray frame(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (!transfer(fd, frame.data(), length, false, giveUp))
        return std::nullopt;
    return frame;
}
