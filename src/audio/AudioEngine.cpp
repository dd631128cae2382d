#include "AudioEngine.h"

#include <stdexcept>

TAudioEngineFactory AudioEngineFactory;

QString TAudioEngine::Description() {
    return QStringLiteral("TAudioEngine");
}

bool TAudioEngine::Queue(const QString& fileName) {
    SetLastError(QStringLiteral("Queue \"") + fileName +
                 QStringLiteral("\": this engine plays one file at a time"));
    return false;
}

void TAudioEngine::DoEnd(const QString& error) {
    TEndNotice notice;
    notice.Error = error;
    notice.EndedLength = Length();
    DoEnd(notice);
}

void TAudioEngine::DoEnd(const TEndNotice& notice) {
    mEnd = notice;
    if (OnEnd)
        OnEnd(this);
}

std::unique_ptr<TAudioEngine> CreateAudioEngine() {
    if (!AudioEngineFactory)
        throw std::runtime_error("No audio engine has been set up.");
    return AudioEngineFactory();
}
