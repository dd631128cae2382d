#pragma once

#include "AudioEngine.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class QTimer;

// The engine on the BASS-call layer: one stream for the open file, the layer's results
// and error codes turned into the engine's results and texts, and the layer's end
// notice carried to the GUI thread by a 20 ms timer.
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
    void SetLevelGain(float linear) override;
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
    // Any thread, several at once; it shares the layer's length cache with Open, so a
    // file measured on a worker thread opens without a second scan. It answers "Audio
    // system not initialised" once no engine is left.
    TLengthReader LengthReader() const override;

    // The reason text of a layer error code.
    static QString ErrorText(int code);

private:
    void LoadPlugins(const QString& folder);
    // The timer's tick: raises OnEnd for an end notice of the open stream.
    void CheckEnded();
    static void EndCallback(std::uint32_t sync, std::uint32_t channel, std::uint32_t data,
                            void* user);

    std::uint32_t Stream = 0;
    double StreamLength = 0.0;
    float CurrentVolume = 1.0f;
    const bool Prescan = true;
    QString PluginExtensions;
    QString PluginNames;
    std::atomic<std::uint32_t> EndedChannel{0};
    // The layer's reason with the last end notice: 0 for a real end. Stored before
    // EndedChannel, so the tick that takes the channel finds it.
    std::atomic<std::uint32_t> EndedError{0};
    std::unique_ptr<QTimer> PollTimer;
};

// The factory function of both programs: an engine on the default output device.
std::unique_ptr<TAudioEngine> CreateBassEngine();
