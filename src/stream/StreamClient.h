#pragma once

#include "StreamSender.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace BassLayer {
class TFrameRing;
}

// The stream of the air output to an Icecast server, as a whole: the output tap on the
// device's mix, the ring it fills, and the thread that encodes and sends, reconnecting
// after 1, 2, 4, ... up to 30 s when the server cannot be reached or the connection is
// lost. A refused user name or password ends the stream with one status and one error.
// A server that goes away never ends the process: the thread's sends cannot raise
// SIGPIPE (the thread blocks it, whatever the program does with it).
//
// The device thread only copies each block into the ring; when the ring is full (a slow
// server, a stalled encoder) the stream loses audio, the air output never waits.
//
// Start, Stop, SetTitle and the getters are for the thread the client lives on (the GUI
// thread); the signals are raised there too. No text ever holds the password.
class TStreamClient : public QObject {
    Q_OBJECT
public:
    // device: the layer's device whose mix is sent (-1: the output device; 0: the
    // stepped mixer); outputRate: the rate the layer was started with.
    explicit TStreamClient(int device = -1, int outputRate = 44100, QObject* parent = nullptr);
    ~TStreamClient() override;

    // Starts streaming to target (stopping a stream that runs). False with LastError
    // set when the target cannot be used (no server, no mount point, a bad port).
    bool Start(const TStreamTarget& target);
    // Stops the stream and waits for its thread; the status becomes "Stream off".
    void Stop();
    // Stops it with "Stream off: " + reason as the status.
    void StopWith(const QString& reason);
    // Started and not stopped (also while it waits to reconnect or after a refused login).
    bool IsRunning() const { return mWorker.joinable(); }

    // The now-playing title: Ogg streams get it as a new logical stream, MP3 streams as
    // the server's metadata. Empty leaves the last title.
    void SetTitle(const QString& title);

    // "Streaming to <host>:<port><mount>", "Reconnecting in <n> s: <reason>", ...
    const QString& Status() const { return mStatus; }
    const QString& LastError() const { return mLastError; }
    // The layer's device whose mix is sent.
    int Device() const { return mDevice; }
    // The target of the last Start.
    const TStreamTarget& Target() const { return mTarget; }

    // Frames the stream lost because its ring was full; any thread.
    std::uint64_t DroppedFrames() const { return mDropped.load(std::memory_order_relaxed); }
    // Connections made since Start; any thread.
    int Connections() const { return mConnections.load(); }

    // The longest wait between two attempts, in seconds.
    static constexpr int MaxBackoff = 30;
    // The first wait after a failed attempt (1 s unless set), doubled at each further
    // failure up to MaxBackoff. Takes effect at the next Start.
    void SetFirstBackoff(std::chrono::milliseconds wait) { mFirstBackoff = wait; }

signals:
    void StatusChanged(const QString& status);
    // One line for the error log, for each failed attempt and each lost connection.
    void ErrorOccurred(const QString& text);

private:
    static void Tap(const float* buffer, std::uint32_t frames, void* user);
    // Ends the thread and removes the tap; the status stays as it is.
    void Halt();
    // Worker thread: connects, streams and reconnects, waiting first after a failure.
    void Run(std::chrono::milliseconds first);
    // Streams until the connection fails or the client stops; false on a failure.
    bool Stream(TStreamSender& sender, TStreamEncoder& encoder);
    // Worker thread: hands a status (and an error line) to the client's thread.
    void Report(const QString& status, const QString& error = QString());
    // Worker thread: waits up to wait or until Stop; false when stopping.
    bool Pause(std::chrono::milliseconds wait);
    void SetStatus(const QString& status);
    QString TakeTitle(std::uint64_t& seen);

    const int mDevice;
    const int mOutputRate;
    std::chrono::milliseconds mFirstBackoff{1000};
    TStreamTarget mTarget;
    QString mStatus;
    QString mLastError;
    std::unique_ptr<BassLayer::TFrameRing> mRing;
    std::atomic<std::uint64_t> mDropped{0};
    std::atomic<int> mConnections{0};

    std::thread mWorker;
    std::atomic<bool> mQuit{false};
    std::mutex mLock; // mTitle, mTitleSerial and the waits
    std::condition_variable mWake;
    QString mTitle;
    std::uint64_t mTitleSerial = 0;
};
