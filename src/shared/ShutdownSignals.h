#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a shutdown, a logout, Ctrl+C in a terminal, a closed
// terminal) into a call on the thread that made the watcher, so a program can end the way
// it ends when its window is closed.
//
// The handler does nothing but write() the signal's number into a pipe (the self-pipe);
// a socket notifier reads the pipe in the event loop. While the watcher lives the
// signals no longer end the process; its destructor puts the previous handlers back.
// One watcher at a time. POSIX only; elsewhere it watches nothing.
class TShutdownSignals {
public:
    TShutdownSignals();
    ~TShutdownSignals();
    TShutdownSignals(const TShutdownSignals&) = delete;
    TShutdownSignals& operator=(const TShutdownSignals&) = delete;

    // The signals are caught (false when the pipe could not be made).
    bool Watching() const { return mNotifier != nullptr; }

    // A signal came; the signal's number. On the watcher's thread, from its event loop.
    std::function<void(int signal)> OnSignal;

private:
    void ReadPipe();

    std::unique_ptr<QSocketNotifier> mNotifier;
    struct TPrevious;
    std::unique_ptr<TPrevious> mPrevious;
};

// A write to a pipe or socket whose reader has gone (a sound or stream server that was
// restarted, a start of the console that gave up waiting) fails with EPIPE instead of
// ending the process. For the first line of main, before any thread starts: a handler
// that does nothing, not SIG_IGN, so the programs a program starts get SIGPIPE's default
// back when they exec. POSIX only; elsewhere it does nothing.
void IgnoreBrokenPipes();
