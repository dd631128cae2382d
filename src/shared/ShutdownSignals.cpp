/*
 * Carries a caught signal from its handler to the event loop: the handler writes the signal's
 * number to a pipe, a notifier calls ReadPipe when bytes arrive, and that passes the last number
 * to OnSignal. The pipe's ends are file-wide because a signal handler is given no object. The pipe
 * is made before the handlers are installed, and the previous handlers are back before it is
 * closed.
 */
#include "ShutdownSignals.h"

#include <QSocketNotifier>

#ifndef _WIN32

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> Watched{SIGTERM, SIGINT, SIGHUP};

// The pipe's ends; the handler reads only the write end.
volatile sig_atomic_t WriteEnd = -1;
int ReadEnd = -1;

extern "C" void OnShutdownSignal(int signal) {
    // write() may change errno while the interrupted code is about to read its own.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal that is still to be read.
    [[maybe_unused]] const ssize_t written = ::write(WriteEnd, &byte, 1);
    errno = savedErrno;
}

extern "C" void OnBrokenPipe(int) {}

} // namespace

void IgnoreBrokenPipes() {
    struct sigaction action {};
    action.sa_handler = OnBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
}

struct TShutdownSignals::TPrevious {
    std::array<struct sigaction, Watched.size()> Actions{};
};

TShutdownSignals::TShutdownSignals() {
    int ends[2];
    // With a watcher already alive this one gets no notifier, and its destructor then leaves the
    // handlers and pipe alone. O_NONBLOCK keeps the handler from hanging on a full pipe and lets
    // ReadPipe stop at an empty one.
    if (ReadEnd >= 0 || ::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    ReadEnd = ends[0];
    WriteEnd = ends[1];
    mPrevious = std::make_unique<TPrevious>();
    struct sigaction action {};
    action.sa_handler = OnShutdownSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < Watched.size(); ++i)
        ::sigaction(Watched[i], &action, &mPrevious->Actions[i]);
    mNotifier = std::make_unique<QSocketNotifier>(ReadEnd, QSocketNotifier::Read);
    QObject::connect(mNotifier.get(), &QSocketNotifier::activated, mNotifier.get(),
                     [this] { ReadPipe(); });
}

TShutdownSignals::~TShutdownSignals() {
    if (!mNotifier)
        return;
    for (size_t i = 0; i < Watched.size(); ++i)
        ::sigaction(Watched[i], &mPrevious->Actions[i], nullptr);
    mNotifier.reset();
    const int writeEnd = WriteEnd;
    WriteEnd = -1;
    ::close(writeEnd);
    ::close(ReadEnd);
    ReadEnd = -1;
}

void TShutdownSignals::ReadPipe() {
    // Several signals before one read give one call, with the last of them.
    int last = 0;
    unsigned char bytes[16];
    for (;;) {
        const ssize_t got = ::read(ReadEnd, bytes, sizeof bytes);
        if (got > 0) {
            last = bytes[got - 1];
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    if (last != 0 && OnSignal)
        OnSignal(last);
}

#else

void IgnoreBrokenPipes() {}

struct TShutdownSignals::TPrevious {};

// mNotifier stays null here, so Watching() answers false.
TShutdownSignals::TShutdownSignals() = default;
TShutdownSignals::~TShutdownSignals() = default;
void TShutdownSignals::ReadPipe() {}

#endif
