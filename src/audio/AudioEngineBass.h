#pragma once

#include "AudioEngine.h"

#include <QString>

#include <cstdint>
#include <memory>

class QObject;

// The engine on the BASS-call layer: one stream for the open file (and one for a queued
// file), the layer's results and error codes turned into the engine's results and texts,
// and the layer's end notice carried to the GUI thread as a queued call: the layer's sync
// thread posts it to an object living on the thread that made the engine, so nothing
// polls while nothing ends.
// Every operation is called on the GUI thread, except the reader LengthReader() gives.
class TBassAudioEngine : public TAudioEngine {
public:
    // Starts the output on device (-1: the default output; 0: none, the mixer then runs
    // only when stepped). Plug-ins "bass?*.so" are loaded from pluginFolder (the
    // program's folder when empty). Throws std::runtime_error("Audio initialisation
    // failed: <reason>") when the output cannot start.
    explicit TBassAudioEngine(int device, const QString& pluginFolder = QString());
    ~TBassAudioEngine() override;

    float Volume() const override { return CurrentVolume; }
    void SetVolume(float value) override;
    bool Open(const QString& fileName) override;
    void Close() override;
    bool Play() override;
    void Pause() override;
    void Stop() override;
    bool Seek(double seconds) override;
    double Position() override;
    double Length() override { return StreamLength; }
    TEngineState State() override;
    double ReadFileLength(const QString& fileName) override;
    void GetLevels(float& left, float& right) override;
    QString SupportedFileMask() override;
    QString Description() override;
    // The queued file gets its own stream at once, so its decoder fills ahead; the layer
    // starts it at the open stream's end (BASS_ChannelSetNext).
    bool Queue(const QString& fileName) override;
    void Dequeue() override;
    QString QueuedFileName() const override { return QueuedName; }
    // Any thread, several at once; it shares the layer's length cache with Open, so a
    // file measured on a worker thread opens without a second scan. It answers "Audio
    // system not initialised" once no engine is left.
    TLengthReader LengthReader() const override;

    // The reason text of a layer error code.
    static QString ErrorText(int code);

private:
    void LoadPlugins(const QString& folder);
    // Opens a playing stream of fileName with the volume and the end notice armed; 0 with
    // LastError set as Open sets it.
    std::uint32_t OpenStream(const QString& fileName, double& length);
    // GUI thread, posted by EndCallback: raises OnEnd for an end notice of the open stream.
    void HandleEnd(std::uint32_t channel, std::uint32_t error);
    // Sync thread.
    static void EndCallback(std::uint32_t sync, std::uint32_t channel, std::uint32_t data,
                            void* user);

    std::uint32_t Stream = 0;
    double StreamLength = 0.0;
    float CurrentVolume = 1.0f;
    const bool Prescan = true;
    QString PluginExtensions;
    QString PluginNames;
    std::uint32_t QueuedStream = 0;
    double QueuedLength = 0.0;
    QString QueuedName;
    // Lives on the engine's thread; end notices are queued calls on it. It goes after
    // every stream of the engine, so no notice is posted to it once it is gone.
    std::unique_ptr<QObject> Waker;
};

// The factory function of both programs: an engine on the default output device.
std::unique_ptr<TAudioEngine> CreateBassEngine();
