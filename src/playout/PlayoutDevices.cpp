// The playout core's output devices: the air engine's device and its loss, the cue engine
// the Edit Cart dialog previews through, and a changed device from the Preferences.
#include "Playout.h"

#include "AudioEngine.h"
#include "CommonUtils.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

#include <exception>

void TPlayout::OpenOutputDevice(TAudioEngine& engine, const QString& device) {
    if (engine.SetOutputDevice(device))
        return;
    mLog->LogError(engine.LastError());
    SetStatus(engine.LastError(), QStringLiteral("device"));
}

void TPlayout::BindDeviceNotices() {
    mEngine->OnDeviceLost = [this](TAudioEngine*, const QString& reason) {
        AirDeviceLostNotice(reason);
    };
    mEngine->OnDeviceBack = [this](TAudioEngine*) {
        AirDeviceBackNotice();
    };
}

void TPlayout::AirDeviceLostNotice(const QString& reason) {
    mLog->LogError(reason);
    if (IsIdle())
        return; // nothing was on air; the next file opens on whatever is there then
    mAirDeviceLost = true;
    // The engine holds the position and reopens the device every second by itself.
    ShowSkippedNotice(mEngine->FileName(), reason);
    mLostNotice = mSkippedNoticeText;
    ShowStatus(QStringLiteral("NO SOUND: ") + reason);
    emit Announcement(QStringLiteral("No sound on air. ") + reason, QStringLiteral("device"));
    emit CartChanged(mOnAirSlot);
    emit NowPlayingChanged();
}

void TPlayout::AirDeviceBackNotice() {
    if (!mAirDeviceLost)
        return;
    mAirDeviceLost = false;
    const QString device = mEngine->OutputDevice().isEmpty() ? QStringLiteral("System default")
                                                             : mEngine->OutputDevice();
    const QString back = QStringLiteral("at %1, output device \"%2\" is back")
                             .arg(FormatDuration(mEngine->Position(), true, false), device);
    // The fallback is no cart: its line is its own.
    if (mFallbackOn)
        mLog->Log(QStringLiteral("FALLBACK"), QStringLiteral("resumed ") + back);
    else
        LogOnAir(QStringLiteral("RESUME"), back);
    // The notice the loss showed goes; one that came after it stays.
    if (mSkippedNoticeText == mLostNotice)
        ClearSkippedNotice();
    mLostNotice.clear();
    const QString text = QStringLiteral("Output device \"%1\" is back: playing on").arg(device);
    SetPlayStatus(text, text);
    emit CartChanged(mOnAirSlot);
    emit NowPlayingChanged();
}

void TPlayout::CueDeviceLostNotice(const QString& reason) {
    // Only the preview holds; the air goes on untouched.
    mLog->LogError(reason);
    CueDeviceStatus(QStringLiteral("Preview: ") + reason);
}

void TPlayout::CueDeviceStatus(const QString& text) {
    // While the air has no sound, the status line says so whatever the preview does.
    if (mAirDeviceLost)
        emit Announcement(text, QStringLiteral("cue"));
    else
        SetStatus(text, QStringLiteral("cue"));
}

TAudioEngine* TPlayout::CueEngine() {
    if (!mEngine)
        return nullptr;
    if (!mCueEngineTried) {
        mCueEngineTried = true;
        try {
            mCueEngine = CreateAudioEngine();
        } catch (const std::exception& e) {
            mLog->LogError(QStringLiteral("Preview engine start-up failed: ") +
                           QString::fromUtf8(e.what()));
        } catch (...) {
            mLog->LogError(QStringLiteral("Preview engine start-up failed: Unknown error"));
        }
        if (mCueEngine) {
            OpenOutputDevice(*mCueEngine, mSettings->CueOutput);
            mCueEngine->OnDeviceLost = [this](TAudioEngine*, const QString& reason) {
                CueDeviceLostNotice(reason);
            };
            mCueEngine->OnDeviceBack = [this](TAudioEngine*) {
                CueDeviceStatus(QStringLiteral("Preview device is back"));
            };
        }
    } else if (mCueEngine && mCueEngine->OutputDevice() != mSettings->CueOutput &&
               mCueEngine->State() == esNoFile) {
        OpenOutputDevice(*mCueEngine, mSettings->CueOutput); // changed in the Preferences
    }
    return mCueEngine ? mCueEngine.get() : mEngine.get();
}

bool TPlayout::PreviewSharesAir() const {
    return !mEngine || !mCueEngine || mCueEngine->OutputDevice() == mEngine->OutputDevice();
}

bool TPlayout::CanPreview() const {
    return IsIdle() || !PreviewSharesAir();
}

bool TPlayout::CanTestDevice(const QString& device) {
    if (IsIdle() || !mEngine || device != mEngine->OutputDevice())
        return true;
    SetStatus(QStringLiteral("No test tone on the air device while on air"),
              QStringLiteral("device"));
    return false;
}

void TPlayout::ApplyAirDevice() {
    if (!mEngine || mSettings->AirOutput == mEngine->OutputDevice()) {
        mAirDevicePending = false;
        return;
    }
    if (!IsIdle()) {
        // Changing the device closes the open file: it waits until nothing is on air.
        mAirDevicePending = true;
        SetStatus(QStringLiteral("The new air output is used when the console is idle"),
                  QStringLiteral("device"));
        return;
    }
    mAirDevicePending = false;
    OpenOutputDevice(*mEngine, mSettings->AirOutput);
    ApplyStream(); // the stream hears the device the carts now play to
    ApplyGuardian();
}

void TPlayout::ApplyPendingAirDevice() {
    mAirDeviceLost = false;
    if (mAirDevicePending)
        ApplyAirDevice();
}
