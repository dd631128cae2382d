// The playout core: what it owns, the status it reports, the on-air interlock, the
// settings it acts on and the close.
#include "Playout.h"

#include "AudioEngine.h"
#include "AutosaveWriter.h"
#include "Loudness.h"
#include "OnAirFlag.h"
#include "PlayoutSchedule.h"
#include "RplFile.h"
#include "StreamClient.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

#include <QTimer>

#include <algorithm>
#include <exception>

TPlayout::TPlayout(TPlayoutHost& host, const QString& settingsFileName)
    : mHost(host)
    , mSettingsFileName(settingsFileName.isEmpty() ? DefaultSettingsFileName() : settingsFileName) {
    // Settings, then the log with its first line.
    mSettings = std::make_unique<TTremlowSettings>();
    // Loaded before the log is made, because the log's folder comes from the settings.
    mSettings->LoadFromFile(mSettingsFileName);
    mLog = std::make_unique<TTremlowLog>(mSettings->LogPath);
    mLog->Log(QStringLiteral("START"), QStringLiteral("Tremlow " TREMLOW_VERSION " started"));

    mPlaylist = std::make_unique<TRplFile>();
    for (auto& list : mCartLists)
        list = std::make_unique<TCartList>();

    mAutosaveTimer = new QTimer(this);
    // The setting is in seconds; 0 or a negative value becomes 1, so the timer fires at most once
    // a second: 30 gives 30000 ms, 0 gives 1000 ms.
    mAutosaveTimer->setInterval(std::max(1, mSettings->SaveInterval) * 1000);
    connect(mAutosaveTimer, &QTimer::timeout, this, [this] { AutosaveTimerTick(); });
    mFileWatchTimer = new QTimer(this);
    mFileWatchTimer->setInterval(2000);
    connect(mFileWatchTimer, &QTimer::timeout, this, [this] {
        CheckPlaylistChanged();
        // mSchedule is set further down. Timeouts are delivered by the event loop, so the runner
        // has to exist before that loop runs.
        mSchedule->CheckClock();
    });
    mFileWatchTimer->start();
    mLengthWatch = new QTimer(this);
    mLengthWatch->setInterval(1000);
    connect(mLengthWatch, &QTimer::timeout, this, [this] { CheckPlayedLength(); });
    SetUpQueue();
    mSchedule = new TScheduleRunner(*this);
    // The thread that writes the autosave file.
    mAutosaveWriter = std::make_unique<TAutosaveWriter>(this);
}

TPlayout::~TPlayout() {
    // The teardown order is written out because the members' own order, the reverse of their
    // declaration, would destroy the log and the settings before the engines, and the air engine
    // before the loudness worker.
    CancelPlaylistLoad();
    mAutosaveTimer->stop();
    mFileWatchTimer->stop();
    mAutosaveWriter.reset(); // finishes the autosave under way
    mStream.reset();         // its tap goes before the engine's device
    mLoudnessWorker.reset(); // its measurements decode through the engine's layer
    mCueEngine.reset();
    mEngine.reset();
    for (auto& list : mCartLists)
        list.reset();
    mPlaylist.reset();
    mLog.reset();
    mSettings.reset();
    SetOnAir(false);
}

// Called at start-up and again by the retry timer. Once an engine exists it does nothing, so a
// late retry is harmless.
void TPlayout::StartEngine() {
    if (mEngine)
        return;
    // This is final: the retry timer is not started, since another attempt would find no factory
    // either.
    if (!AudioEngineFactory) {
        // A program built without an engine: nothing to wait for.
        const QString failure = QStringLiteral("No audio engine has been set up.");
        mLog->LogError(QStringLiteral("Audio start-up failed: ") + failure);
        mHost.ShowError(QStringLiteral("Tremlow could not start the audio system:\r\n") + failure);
        return;
    }
    QString failure;
    try {
        mEngine = CreateAudioEngine();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    // Covers a null engine returned without an exception, and also an exception whose text is
    // empty; either way failure is filled in and the retry follows.
    if (!mEngine && failure.isEmpty())
        failure = QStringLiteral("No audio engine could be made");
    if (!failure.isEmpty()) {
        mEngine.reset();
        NoSoundAtStart(failure);
        return;
    }
    // Both bindings come before the device is opened, so the engine's callbacks are in place from
    // its first moment on a device.
    BindEngineEnd();
    BindDeviceNotices();
    OpenOutputDevice(*mEngine, mSettings->AirOutput);
    // An empty reason means no earlier attempt failed, and the caller's own start-up steps follow.
    // After a failure those steps may have run without an engine, so the rest of this method makes
    // up for them: the stream, the refreshes and the postponed resume decision.
    if (mNoSoundReason.isEmpty())
        return;
    // The first device to appear after a start without sound.
    mNoSoundReason.clear();
    mEngineRetryTimer->stop();
    const QString device = mEngine->OutputDevice().isEmpty() ? QStringLiteral("System default")
                                                             : mEngine->OutputDevice();
    const QString text = QStringLiteral("Sound found: playing to output device \"%1\"").arg(device);
    mLog->LogError(text);
    ApplyStream(); // the stream hears the new device
    SetStatus(text, QStringLiteral("device"));
    RefreshAll();
    emit NowPlayingChanged();
    ResumeWhenSoundFound();
}

void TPlayout::NoSoundAtStart(const QString& reason) {
    if (!mEngineRetryTimer) {
        mEngineRetryTimer = new QTimer(this);
        // Single shot: each failed attempt starts it again for the next one, so attempts do not
        // pile up when one takes longer than the interval.
        mEngineRetryTimer->setSingleShot(true);
        mEngineRetryTimer->setInterval(EngineRetryMs);
        connect(mEngineRetryTimer, &QTimer::timeout, this, [this] { StartEngine(); });
    }
    mEngineRetryTimer->start();
    // The same reason is told once, though the attempts go on each second; a different reason is
    // logged and spoken anew.
    if (reason == mNoSoundReason)
        return;
    mNoSoundReason = reason;
    mLog->LogError(QStringLiteral("NO SOUND: Audio start-up failed: ") + reason +
                   QStringLiteral("; looking for a sound device every second"));
    ShowStatus(QStringLiteral("NO SOUND: ") + reason);
    emit Announcement(QStringLiteral("No sound. ") + reason, QStringLiteral("device"));
    emit NowPlayingChanged();
}

void TPlayout::BindEngineEnd() {
    mEngine->OnEnd = [this](TAudioEngine* sender) {
        EngineEnded(sender);
    };
}

bool TPlayout::ShowsGroup() const {
    return mPlaylistLoaded && mGroupIndex >= 0 && mGroupIndex < mPlaylist->GroupCount();
}

double TPlayout::Position() const {
    return mEngine ? mEngine->Position() : 0.0;
}

double TPlayout::Length() const {
    if (!mEngine)
        return 0.0;
    if (mPlayState == psIdle)
        return mEngine->Length();
    // Once the file has outplayed its stated length, the position takes over: a stated 180.0 s at
    // position 185.3 gives 185.3, so the time left does not go negative.
    return mAirLengthFollows ? std::max(mAirLength, mEngine->Position()) : mAirLength;
}

void TPlayout::GetLevels(float& left, float& right) const {
    // Cleared first, so the caller gets silence instead of leftover values when there is no
    // engine.
    left = 0.0f;
    right = 0.0f;
    if (mEngine)
        mEngine->GetLevels(left, right);
}

void TPlayout::TakePlaylist(std::unique_ptr<TRplFile> playlist, const TFileAge& age) {
    mPlaylist = std::move(playlist);
    mPlaylistLoaded = true;
    // The stamp and the cleared changed flag belong with the new playlist; a stamp left from the
    // previous file would describe the wrong one.
    mPlaylistFileAge = age;
    mPlaylistChanged = false;
}

void TPlayout::ShowStatus(const QString& text) {
    mStatusText = text;
    emit StatusChanged(text);
}

void TPlayout::SetStatus(const QString& text, const QString& key) {
    ShowStatus(text);
    emit Announcement(text, key);
}

// Spoken text differs from shown text here, and the fixed key "playing" lets a newer word on the
// playing state replace an older one not yet said.
void TPlayout::SetPlayStatus(const QString& text, const QString& spoken) {
    ShowStatus(text);
    emit Announcement(spoken, QStringLiteral("playing"));
}

void TPlayout::SetAutosaveState(const QString& text) {
    mAutosaveState = text;
    emit AutosaveStateChanged(text);
}

void TPlayout::RefreshAll() {
    for (int32_t slot = 0; slot < CartSlotCount; ++slot)
        emit CartChanged(slot);
    emit GroupsChanged();
    emit NowPlayingChanged();
    // Comes last and also sets the interlock again, so a full refresh brings that in line with the
    // playing state too.
    UpdateCommandStates();
}

void TPlayout::UpdateCommandStates() {
    // The one place the interlock follows the playing state: set while a file plays or is
    // paused, and while the cart moves from file to file.
    SetOnAir(IsOnAir());
    emit CommandStatesChanged();
}

void TPlayout::ApplySettings() {
    mLog->SetFolder(mSettings->LogPath);
    mLog->Enabled = mSettings->Logging;
    mLog->ErrorLogEnabled = mSettings->ErrorLog;
    mAutoSequence = mSettings->AutoSequence;
    emit AutoSequenceSet(mAutoSequence);
    mAutosaveTimer->setInterval(std::max(1, mSettings->SaveInterval) * 1000);
    // Starting a timer that already runs restarts its countdown, so applying settings puts the
    // next autosave a full interval away.
    if (mSettings->AutoResume)
        mAutosaveTimer->start();
    else
        mAutosaveTimer->stop();
    // These follow the log settings above, so whatever they log already goes to the chosen folder.
    ApplyStream();
    ApplyGuardian();
    ApplySchedule();
    emit SettingsApplied();
}

bool TPlayout::CloseQuery() {
    if (mPlayState == psIdle)
        return true;
    // THeadlessHost answers No to this, so a console without a window could not close on air
    // through here; it calls BeginClose directly.
    return mHost.Confirm(QStringLiteral("Audio is on air. Stop it and exit Tremlow?"), true);
}

void TPlayout::BeginClose() {
    // Set before playback stops, so code that runs during the stop can already tell from Closing()
    // that the console is going down.
    mClosing = true;
    if (mPlayState != psIdle)
        StopPlayback();
    // Told as not playing, since playback has just been stopped. The file is written by another
    // thread, and the destructor lets that thread finish.
    Autosave(false);
}

void TPlayout::FinishClose() {
    StopStream();
    // A failed save is logged and the close goes on; EXIT stays the last line written here.
    if (!mSettings->SaveToFile(mSettingsFileName))
        mLog->LogError(QStringLiteral("Could not save settings: ") + mSettings->LastError());
    mLog->Log(QStringLiteral("EXIT"), QStringLiteral("Tremlow closed"));
}
