#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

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

// What a program may be given as the name of its playlist that is there but no file it can
// read, each with the reason the readers give for it. Make puts it into folder and answers
// the name as the program receives it (empty when it could not be made).
struct TUnreadableName {
    const char* Kind;
    std::function<QString(const QString& folder)> Make;
    QString Reason;
};

inline const std::vector<TUnreadableName>& UnreadableNames() {
    static const std::vector<TUnreadableName> names = {
        {"FIFO",
         [](const QString& folder) {
             const QString path = folder + QStringLiteral("/fifo.rpl");
             return MakeFifo(path) ? path : QString();
         },
         QStringLiteral("it is not a regular file")},
        {"device", [](const QString&) { return QStringLiteral("/dev/null"); },
         QStringLiteral("it is not a regular file")},
        {"folder",
         [](const QString& folder) {
             const QString path = folder + QStringLiteral("/folder.rpl");
             return QDir().mkdir(path) ? path : QString();
         },
         QStringLiteral("it is not a regular file")},
        // A whole playlist under a name in Latin-1; the name reaches the program as Qt
        // decodes a command line or a folder listing, with U+FFFD for the byte.
        {"name not UTF-8",
         [](const QString& folder) {
             const QByteArray raw = QFile::encodeName(folder) + "/caf\xE9.rpl";
             const QByteArray bytes = "[Tremlow Rotaplay File]\r\n[Group 1]\r\n[End]\r\n";
             const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
             const bool written =
                 fd >= 0 && ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) ==
                                static_cast<ssize_t>(bytes.size());
             if (fd >= 0)
                 ::close(fd);
             const QString name = QFile::decodeName(raw);
             return written && name.contains(QChar::ReplacementCharacter) ? name : QString();
         },
         QStringLiteral("its name holds bytes that are not UTF-8 text")},
    };
    return names;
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
