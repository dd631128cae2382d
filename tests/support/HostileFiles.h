#pragma once

#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Things that are not regular files, put where a program expects one of its text files.
namespace HostileFiles {

inline bool MakeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

// A listening Unix socket at path; the descriptor stays open for the test's lifetime.
inline bool MakeSocket(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return false;
    address.sun_family = AF_UNIX;
    std::copy(name.begin(), name.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// A program that wrongly waits in a FIFO is let go after a few seconds: the FIFO is
// opened at both ends, so that a reader waiting for a writer sees the end at once and a
// writer waiting for a reader can write (what it writes is read and dropped). A test of
// code that must refuse the FIFO then fails on what that code answered instead of
// hanging for good.
class TFifoRelease {
public:
    explicit TFifoRelease(const QString& fifo,
                          std::chrono::milliseconds after = std::chrono::seconds(3))
        : mPath(QFile::encodeName(fifo)) {
        mThread = std::thread([this, after] {
            const auto deadline = std::chrono::steady_clock::now() + after;
            while (!mStop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (std::chrono::steady_clock::now() >= deadline)
                    ReleaseOnce();
            }
        });
    }
    ~TFifoRelease() {
        mStop = true;
        mThread.join();
    }
    TFifoRelease(const TFifoRelease&) = delete;
    TFifoRelease& operator=(const TFifoRelease&) = delete;

    // The grace period ran out while the test was still at work: whatever it called was
    // (or might have been) waiting in the FIFO.
    std::atomic<bool> Fired{false};
    // A writer was let go and wrote into the FIFO.
    std::atomic<bool> Released{false};

private:
    void ReleaseOnce() {
        Fired = true;
        const int reader = ::open(mPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader < 0)
            return;
        const int writer = ::open(mPath.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        // Whatever a released writer sends, until it closes its end (or 2 s have passed).
        char buffer[4096];
        for (int i = 0; i < 100; ++i) {
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0) {
                Released = true;
                continue;
            }
            if (n == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::close(reader);
    }

    QByteArray mPath;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

} // namespace HostileFiles
