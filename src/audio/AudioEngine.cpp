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
    mLevelGain = std::isfinite(linear) ? std::clamp(linear, 0.0f, MaxLevelGain) : 1.0f;
}

void TAudioEngine::DoEnd(const QString& error) {
    mEndError = error;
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
