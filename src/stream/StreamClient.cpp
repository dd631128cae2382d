// The stream client: the tap on the device's mix, the ring, and the encode-and-send
// thread with its reconnect backoff.
#include "StreamClient.h"

#include "SerialWorker.h"

#include "Bass.h"
#include "FrameRing.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

namespace {

// About three seconds of the mix: room for the thread to be late, not a backlog.
constexpr std::size_t RingFrames = 131072;
// The thread takes the mix in blocks of this many frames, and waits for at least
// MinBlock frames before it encodes.
constexpr std::size_t ReadBlock = 4096;
constexpr std::size_t MinBlock = 1024;
constexpr auto IdleWait = std::chrono::milliseconds(10);

QString WithSeconds(std::chrono::milliseconds wait) {
    return QString::number(static_cast<double>(wait.count()) / 1000.0) + QStringLiteral(" s");
}

} // namespace

TStreamClient::TStreamClient(int device, int outputRate, QObject* parent)
    : QObject(parent)
    , mDevice(device)
    , mOutputRate(outputRate)
    , mStatus(QStringLiteral("Stream off"))
    , mRing(std::make_unique<BassLayer::TFrameRing>(RingFrames, 2)) {}

TStreamClient::~TStreamClient() {
    // No signal from a dying object: its receivers may be gone already.
    Halt();
}

bool TStreamClient::Start(const TStreamTarget& target) {
    Halt();
    mLastError.clear();
    TStreamTarget checked = target;
    checked.Host = checked.Host.trimmed();
    checked.Mount = checked.Mount.trimmed();
    if (!checked.Mount.isEmpty() && !checked.Mount.startsWith(u'/'))
        checked.Mount.prepend(u'/');
    if (checked.Host.isEmpty())
        mLastError = QStringLiteral("Start the stream: no server is set");
    else if (checked.Port < 1 || checked.Port > 65535)
        mLastError = QStringLiteral("Start the stream: the port %1 is not valid").arg(checked.Port);
    else if (checked.Mount.size() < 2)
        mLastError = QStringLiteral("Start the stream: no mount point is set");
    if (!mLastError.isEmpty()) {
        SetStatus(QStringLiteral("Stream off: ") + mLastError.section(QStringLiteral(": "), 1));
        return false;
    }
    mTarget = checked;
    mQuit.store(false);
    mConnections.store(0);
    mDropped.store(0);
    SetStatus(QStringLiteral("Connecting to ") + mTarget.Where());
    mWorker = std::thread([this, first = mFirstBackoff] { Run(first); });
    BASS_SetOutputTap(mDevice, &TStreamClient::Tap, this);
    return true;
}

void TStreamClient::Stop() {
    Halt();
    SetStatus(QStringLiteral("Stream off"));
}

void TStreamClient::Halt() {
    if (!mWorker.joinable())
        return;
    // After this no device block reaches the ring any more.
    BASS_SetOutputTap(mDevice, nullptr, nullptr);
    {
        std::lock_guard guard(mLock);
        mQuit.store(true);
    }
    mWake.notify_all();
    mWorker.join();
    mRing->Reset();
}

void TStreamClient::StopWith(const QString& reason) {
    Stop();
    SetStatus(QStringLiteral("Stream off: ") + reason);
}

void TStreamClient::SetTitle(const QString& title) {
    if (title.isEmpty())
        return;
    std::lock_guard guard(mLock);
    if (title == mTitle)
        return;
    mTitle = title;
    ++mTitleSerial;
}

QString TStreamClient::TakeTitle(std::uint64_t& seen) {
    std::lock_guard guard(mLock);
    seen = mTitleSerial;
    return mTitle;
}

void TStreamClient::Tap(const float* buffer, std::uint32_t frames, void* user) {
    auto* client = static_cast<TStreamClient*>(user);
    const std::size_t written = client->mRing->Write(buffer, frames);
    if (written < frames)
        client->mDropped.fetch_add(frames - written, std::memory_order_relaxed);
}

void TStreamClient::SetStatus(const QString& status) {
    if (status == mStatus)
        return;
    mStatus = status;
    emit StatusChanged(mStatus);
}

void TStreamClient::Report(const QString& status, const QString& error) {
    QMetaObject::invokeMethod(
        this,
        [this, status, error] {
            if (!error.isEmpty())
                emit ErrorOccurred(error);
            SetStatus(status);
        },
        Qt::QueuedConnection);
}

bool TStreamClient::Pause(std::chrono::milliseconds wait) {
    std::unique_lock lock(mLock);
    return !mWake.wait_for(lock, wait, [this] { return mQuit.load(); });
}

void TStreamClient::Run(std::chrono::milliseconds first) {
    // So that top -H and the benchmarks can tell it apart.
    NameThisThread("tremlow-stream");
#ifndef _WIN32
    // libshout writes to its socket without MSG_NOSIGNAL: a send to a server that went
    // away raises SIGPIPE at this thread, where it stays pending, harmless, until the
    // thread ends; the send fails with EPIPE and the connection counts as lost.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
#endif
    const QString where = mTarget.Where();
    std::chrono::milliseconds backoff = first;
    while (!mQuit.load()) {
        TStreamSender sender;
        TStreamEncoder encoder;
        if (sender.Open(mTarget, mQuit)) {
            ++mConnections;
            backoff = first;
            Report(QStringLiteral("Streaming to ") + where);
            if (Stream(sender, encoder) || mQuit.load())
                return;
        } else if (mQuit.load()) {
            return;
        }
        const QString reason =
            encoder.LastError().isEmpty() ? sender.LastError() : encoder.LastError();
        if (sender.Failure() == sfrLogin) {
            // Trying again cannot help until the operator changes the settings.
            Report(QStringLiteral("Stream stopped: ") + reason,
                   QStringLiteral("Stream to ") + where + QStringLiteral(": ") + reason +
                       QStringLiteral("; not retrying"));
            return;
        }
        Report(QStringLiteral("Reconnecting in ") + WithSeconds(backoff) + QStringLiteral(": ") +
                   reason,
               QStringLiteral("Stream to ") + where + QStringLiteral(": ") + reason +
                   QStringLiteral("; reconnecting in ") + WithSeconds(backoff));
        if (!Pause(backoff))
            return;
        backoff =
            std::min<std::chrono::milliseconds>(backoff * 2, std::chrono::seconds(MaxBackoff));
    }
}

bool TStreamClient::Stream(TStreamSender& sender, TStreamEncoder& encoder) {
    std::uint64_t titleSeen = 0;
    QString title = TakeTitle(titleSeen);
    if (!encoder.Open(mTarget.Format, mTarget.Bitrate, mOutputRate, title))
        return false;
    if (!title.isEmpty())
        sender.SetTitle(title);
    // What piled up while there was no connection is old: the stream starts live.
    mRing->Consume(mRing->ReadAvailable());
    std::vector<float> block(ReadBlock * 2);
    QByteArray bytes;
    // The mix arrives at the device's pace, which paces the stream: shout_sync would add
    // a second clock that drifts against the device's until the ring overflows.
    while (!mQuit.load()) {
        std::uint64_t serial = 0;
        {
            std::lock_guard guard(mLock);
            serial = mTitleSerial;
        }
        if (serial != titleSeen) {
            title = TakeTitle(titleSeen);
            if (!encoder.SetTitle(title, bytes))
                return false;
            sender.SetTitle(title);
        }
        const std::size_t available = mRing->ReadAvailable();
        if (available < MinBlock) {
            std::this_thread::sleep_for(IdleWait);
            continue;
        }
        const std::size_t frames = mRing->Peek(block.data(), std::min(available, ReadBlock));
        mRing->Consume(frames);
        if (!encoder.Encode(block.data(), static_cast<int>(frames), bytes))
            return false;
        if (!sender.Send(bytes))
            return false;
        bytes.clear();
    }
    encoder.Finish(bytes);
    sender.Send(bytes);
    return true;
}
