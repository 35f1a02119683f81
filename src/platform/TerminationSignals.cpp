/*
 * Turns termination signals into Qt received signals on the event loop. The handler writes the
 * signal number as one byte into a nonblocking pipe, and a socket notifier on the read end drains
 * it in the owning thread. Only one instance at a time can own the pipe, because the write end is
 * a single process-wide value. The previous actions are saved and restored on destruction.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<int> writeEnd { -1 };
struct sigaction previous[NSIG] {};

void onSignal(int number)
{
    // write may change errno, and the interrupted code may be about to read it.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe drops the byte: a signal already waits to be read.
    const ssize_t written = ::write(writeEnd.load(), &byte, 1);
    (void)written;
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QList<int> signalNumbers, QObject* parent)
    : QObject(parent)
    , signalNumbers_(std::move(signalNumbers))
{
    // A second instance made while one is live installs no handlers.
    if (writeEnd.load() != -1 || ::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    writeEnd.store(pipe_[1]);
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    active_ = true;
    for (int number : signalNumbers_) {
        if (number <= 0 || number >= NSIG || ::sigaction(number, nullptr, &previous[number]) != 0) {
            active_ = false;
            continue;
        }
        // Ignored by whoever started us (nohup, `trap '' HUP`, a shell's background job): that
        // was asked for, so it stays ignored, as shells and coreutils leave it.
        if (previous[number].sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(number, &action, nullptr) != 0)
            active_ = false;
    }
}

TerminationSignals::~TerminationSignals()
{
    if (pipe_[1] == -1)
        return;
    for (int number : signalNumbers_) {
        if (number > 0 && number < NSIG)
            ::sigaction(number, &previous[number], nullptr);
    }
    delete notifier_;
    writeEnd.store(-1);
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void TerminationSignals::drain()
{
    unsigned char bytes[16];
    ssize_t count = 0;
    // The pipe is nonblocking, so once it is empty read returns -1 and the loop stops instead of
    // waiting.
    while ((count = ::read(pipe_[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit received(bytes[i]);
    }
}
