#pragma once

#include "AudioEngine.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

class QObject;

// The engine on the BASS-call layer: one stream for the open file (and one for a queued
// file), the layer's results and error codes turned into the engine's results and texts,
// and the layer's end notice carried to the GUI thread as a queued call: the layer's sync
// thread posts it to an object living on the thread that made the engine, so nothing
// polls while nothing ends. Each engine plays to one output device; engines on the same
// device share it.
// Every operation is called on the GUI thread, except the reader LengthReader() gives.
class TBassAudioEngine : public TAudioEngine {
public:
    // Starts the output on device (-1: the default output; 0: none, the mixer then runs
    // only when stepped). Plug-ins "bass?*.so" are loaded from pluginFolder (the
    // program's folder when empty). Throws std::runtime_error("Audio initialisation
    // failed: <reason>") when the output cannot start.
    explicit TBassAudioEngine(int device, const QString& pluginFolder = QString());
    // Starts the output on the device SDL2 names deviceName (empty: the system default).
    // When it is not there, or cannot be opened, the engine plays to the system default
    // instead: FellBack() then answers true and DeviceError() says why.
    explicit TBassAudioEngine(const QString& deviceName, const QString& pluginFolder = QString());
    ~TBassAudioEngine() override;
    TBassAudioEngine(const TBassAudioEngine&) = delete;
    TBassAudioEngine& operator=(const TBassAudioEngine&) = delete;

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
    // The queued file gets its own stream at once, so its decoder fills ahead; the layer
    // starts it at the open stream's end (BASS_ChannelSetNext).
    bool Queue(const QString& fileName, float levelGain = 1.0f) override;
    void Dequeue() override;
    QString QueuedFileName() const override { return QueuedName; }
    // Any thread, several at once; it shares the layer's length cache with Open, so a
    // file measured on a worker thread opens without a second scan. It answers "Audio
    // system not initialised" once no engine is left.
    TLengthReader LengthReader() const override;
    TLoudnessMeasure LoudnessMeasurer() const override;

    QStringList OutputDevices() override { return ListOutputDevices(); }
    bool SetOutputDevice(const QString& name) override;
    QString OutputDevice() const override { return DeviceName; }
    int LayerDevice() const override { return Device; }
    // The tone is made and played on a thread of its own; the device is opened for it
    // (or shared, when something has it open already) and freed after it.
    bool PlayTestTone(const QString& device) override;
    // Whether the engine plays to the system default because the asked device was not
    // there; the reason, as the LastError of SetOutputDevice words it.
    bool FellBack() const { return mFellBack; }
    const QString& DeviceError() const { return mDeviceError; }

    // The output devices SDL2 sees now, by name. Any thread; needs no engine.
    static QStringList ListOutputDevices();
    // The reason text of a layer error code.
    static QString ErrorText(int code);

private:
    TBassAudioEngine(int device, const QString& deviceName, const QString& pluginFolder);
    // Opens the output: the named device when a name is given, else device; when the
    // named one cannot be opened, the default. Throws when that cannot start either.
    void StartOutput(int device, const QString& deviceName);
    // Takes the device just initialised on this thread as the engine's.
    void UseDevice(const QString& name);
    void DropDeviceSync();
    void FreeDevice();
    // GUI thread: a device notice of the layer.
    void DeviceNotice(std::uint32_t type, const QString& reason);
    static void DeviceCallback(std::uint32_t sync, int device, std::uint32_t type,
                               const char* reason, void* user);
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
    int Device = -1;    // the layer's device number
    QString DeviceName; // empty: the system default
    bool mFellBack = false;
    QString mDeviceError;
    std::uint32_t DeviceSync = 0;
    std::unique_ptr<QObject> Notices; // device notices reach the GUI thread through it
    std::thread ToneThread;
    std::shared_ptr<std::atomic<bool>> ToneBusy = std::make_shared<std::atomic<bool>>(false);
    std::uint32_t QueuedStream = 0;
    double QueuedLength = 0.0;
    float QueuedGain = 1.0f;
    QString QueuedName;
    // Lives on the engine's thread; end notices are queued calls on it. It goes after
    // every stream of the engine, so no notice is posted to it once it is gone.
    std::unique_ptr<QObject> Waker;
};

// The factory function of both programs: an engine on the default output device.
std::unique_ptr<TAudioEngine> CreateBassEngine();
// The "--list-devices" option of both programs, answered before any window: prints the
// output devices SDL2 sees, one name a line. True when argv[1] was it; exitCode is then
// 0, or 1 when the list could not be written.
bool AnswerDeviceListOption(int argc, char* argv[], int& exitCode);

// An engine on the named output device (empty: the system default), falling back to the
// default as TBassAudioEngine(deviceName) does.
std::unique_ptr<TAudioEngine> CreateBassEngineOn(const QString& deviceName);
