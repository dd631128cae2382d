/*
 * Holds the state and defaults that engines share: the end notice is stored and events go on to
 * whatever handlers are set, while new engines come from the program's factory.
 */
#include "AudioEngine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

TAudioEngineFactory AudioEngineFactory;

QString TAudioEngine::Description() {
    return QStringLiteral("TAudioEngine");
}

void TAudioEngine::SetLevelGain(float linear) {
    if (mFileName.isEmpty())
        return;
    // The finite test comes first because clamp would pass a NaN through; an infinity also gives
    // 1, not 16.
    mLevelGain = std::isfinite(linear) ? std::clamp(linear, 0.0f, MaxLevelGain) : 1.0f;
}

bool TAudioEngine::Queue(const QString& fileName, float levelGain) {
    Q_UNUSED(levelGain);
    SetLastError(QStringLiteral("Queue \"") + fileName +
                 QStringLiteral("\": this engine plays one file at a time"));
    return false;
}

void TAudioEngine::DoEnd(const QString& error) {
    TEndNotice notice;
    notice.Error = error;
    // Length and position are read here, so the ended file must still be the open one; a takeover
    // needs the notice overload.
    notice.EndedLength = Length();
    notice.EndedPosition = Position();
    DoEnd(notice);
}

void TAudioEngine::DoEnd(const TEndNotice& notice) {
    // Stored before the handler runs, which reads it through EndError and the other getters.
    mEnd = notice;
    if (OnEnd)
        OnEnd(this);
}

void TAudioEngine::DoDeviceLost(const QString& reason) {
    if (OnDeviceLost)
        OnDeviceLost(this, reason);
}

void TAudioEngine::DoDeviceBack() {
    if (OnDeviceBack)
        OnDeviceBack(this);
}

std::unique_ptr<TAudioEngine> CreateAudioEngine() {
    if (!AudioEngineFactory)
        throw std::runtime_error("No audio engine has been set up.");
    return AudioEngineFactory();
}
