// The playout core's stream: the air engine's mix sent to an Icecast server as the
// settings say, the title of each file put on air, and what the stream reports.
#include "Playout.h"

#include "AudioEngine.h"
#include "StreamClient.h"
#include "StreamSettings.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

namespace {

// The rate the engine's output runs at.
constexpr int OutputRate = 44100;

const QString StreamOff = QStringLiteral("Stream off");

// The stream's title while nothing plays: the station's name (the program's, when the
// station has none), so that no finished file's title stays up.
QString IdleTitle(const TTremlowSettings& settings) {
    const QString name = settings.StationName.trimmed();
    return name.isEmpty() ? QStringLiteral("Tremlow") : name;
}

} // namespace

QString TPlayout::StreamStatus() const {
    if (!mStream || mStream->Status() == StreamOff)
        return QString();
    return mStream->Status();
}

void TPlayout::ApplyStream() {
    if (!mEngine)
        return;
    const int device = mEngine->LayerDevice();
    if (!mStream || mStream->Device() != device) {
        // The client hears one device; a new output device needs a new client.
        StopStream();
        mStream = std::make_unique<TStreamClient>(device, OutputRate);
        // Tests that restart the server many times wait less than a station would.
        bool set = false;
        const int firstWait = qEnvironmentVariableIntValue("TREMLOW_STREAM_FIRST_RETRY_MS", &set);
        if (set && firstWait > 0)
            mStream->SetFirstBackoff(std::chrono::milliseconds(firstWait));
        connect(mStream.get(), &TStreamClient::ErrorOccurred, this,
                [this](const QString& text) { mLog->LogError(text); });
        connect(mStream.get(), &TStreamClient::StatusChanged, this,
                &TPlayout::StreamStatusReported);
        TStreamClient* client = mStream.get();
        connect(this, &TPlayout::FileOnAir, client,
                [client](int32_t, int32_t, const QString&, const QString& title, double) {
                    client->SetTitle(title);
                });
        connect(this, &TPlayout::PlayStateChanged, client, [this, client](TPlayState state) {
            if (state == psIdle)
                client->SetTitle(IdleTitle(*mSettings));
        });
        if (mAiredSlot >= 0 && mAiredIndex >= 0 && mAiredIndex < mCartLists[mAiredSlot]->Count())
            client->SetTitle(FileTitle(mCartLists[mAiredSlot]->Item(mAiredIndex)->FileName));
    }
    if (IsIdle())
        mStream->SetTitle(IdleTitle(*mSettings)); // also a name changed in Preferences
    ApplyStreamSettings(*mStream, *mSettings);
    if (mSettings->StreamOn && !mStream->IsRunning())
        mLog->LogError(mStream->LastError().isEmpty() ? mStream->Status() : mStream->LastError());
}

void TPlayout::StreamStatusReported(const QString& status) {
    // Said are the changes the operator must know of: the stream stopped by itself, the
    // first of a run of reconnects, and the return after them.
    QString spoken;
    if (status.startsWith(QStringLiteral("Reconnecting in "))) {
        if (!mStreamReconnecting)
            spoken = status;
        mStreamReconnecting = true;
    } else if (status.startsWith(QStringLiteral("Streaming to "))) {
        if (mStreamReconnecting)
            spoken = status;
        mStreamReconnecting = false;
    } else {
        if (status.startsWith(QStringLiteral("Stream stopped")) ||
            status.startsWith(StreamOff + QStringLiteral(": ")))
            spoken = status;
        mStreamReconnecting = false;
    }
    emit StreamStatusChanged(StreamStatus());
    if (!spoken.isEmpty())
        emit Announcement(spoken, QStringLiteral("stream"));
}

void TPlayout::StopStream() {
    if (mStream)
        mStream->Stop();
}

void TPlayout::SetRemoteStatus(const QString& text) {
    if (text == mRemoteStatus)
        return;
    mRemoteStatus = text;
    emit RemoteStatusChanged(text);
}
