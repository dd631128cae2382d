#pragma once

#include "AudioEngine.h"
#include "Loudness.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// A TAudioEngine test double whose files, lengths, failures and end notices the test
// controls. Nothing plays: the position moves only when the test says so, and the end
// of a file is raised by FinishFile(), as the real engine's end notice would raise it.
// A queued file takes over at FinishFile as in the real engine; one taken out of Files
// (or given an OpenError) after Queue has vanished and does not.
class TScriptedEngine : public TAudioEngine {
public:
    struct TFileScript {
        double Length = 10.0;    // what Open and ReadFileLength report
        double Plays = -1.0;     // how long it plays to its end; below zero: Length
        QString OpenError;       // non-empty: Open fails with this reason
        bool Unreadable = false; // ReadFileLength answers -1 with LastError set
        bool PlayFails = false;  // Play answers false with "Play: <reason>"
    };

    // Files not listed here are missing: Open and ReadFileLength fail as for a missing file.
    std::map<QString, TFileScript> Files;
    // Every file named by Open, in order.
    QStringList Opened;
    // Every file named by Queue, in order.
    QStringList Queued;
    // Every ReadFileLength call, in order.
    QStringList Measured;
    // Called by the reader LengthReader() gives, on the reading thread, before it answers
    // for a file; a test can hold reads up with it. Must be thread-safe.
    std::function<void(const QString& fileName)> ReaderHook;
    // The output devices there besides the system default; SetOutputDevice to another
    // falls back to the default as the real engine does.
    QStringList Devices;
    // The devices PlayTestTone was asked to sound, in order.
    QStringList TestTones;
    // The levels reported while playing.
    float LevelLeft = 0.5f;
    float LevelRight = 0.25f;

    // Every SetLevelGain call, in order (what was asked, before the clamp).
    std::vector<float> LevelGains;

    // Convenience: a playable file of the given length.
    void AddFile(const QString& fileName, double length = 10.0);
    // What the loudness measurer answers for fileName from now on (any thread may ask);
    // a file without an answer fails to measure.
    void SetLoudness(const QString& fileName, const TFileLoudness& loudness);
    // The files the loudness measurer was asked for, in order.
    QStringList LoudnessAsked() const;

    // Test controls.
    // The output device stops taking audio (OnDeviceLost with reason), and comes back
    // (OnDeviceBack); the open file holds its position and state meanwhile.
    void LoseDevice(const QString& reason);
    void DeviceBack();
    // The position moves as far as the open file plays (its Plays), also past its Length.
    void SetPosition(double seconds);
    // The open file reaches its end, having played its Plays: state stopped, then OnEnd
    // (when a file is open).
    // With a file queued while playing, that file takes over first: it is the open file,
    // playing from 0, when OnEnd is raised with QueueTookOver().
    void FinishFile();
    // The open file stops early with error as its EndError (as the real engine's stall
    // watchdog ends it): the queue dropped, state stopped, LastError set, then OnEnd.
    void FailFile(const QString& error);

    float Volume() const override { return mVolume; }
    void SetVolume(float value) override;
    bool Open(const QString& fileName) override;
    void Close() override;
    bool Play() override;
    void Pause() override;
    void Stop() override;
    bool Seek(double seconds) override;
    double Position() override { return mState == esNoFile ? 0.0 : mPosition; }
    double Length() override { return mState == esNoFile ? 0.0 : mLength; }
    TEngineState State() override { return mState; }
    double ReadFileLength(const QString& fileName) override;
    void GetLevels(float& left, float& right) override;
    QString SupportedFileMask() override;
    QString Description() override { return QStringLiteral("Scripted test engine"); }
    bool Queue(const QString& fileName, float levelGain = 1.0f) override;
    void Dequeue() override { mQueuedName.clear(); }
    QString QueuedFileName() const override { return mQueuedName; }
    // The level gain the queued file was given.
    float QueuedLevelGain() const { return mQueuedGain; }
    QStringList OutputDevices() override { return Devices; }
    bool SetOutputDevice(const QString& name) override;
    QString OutputDevice() const override { return mDevice; }
    bool PlayTestTone(const QString& device) override;
    // A thread-safe reader over a copy of Files as they are when it is asked for.
    TLengthReader LengthReader() const override;
    // A thread-safe measurer that answers as SetLoudness says, at the time it is asked.
    TLoudnessMeasure LoudnessMeasurer() const override;
    void SetLevelGain(float linear) override;

    // The volume applied to the open file (what the listener would hear).
    float AppliedVolume() const { return mAppliedVolume; }

private:
    struct TLoudnessScript {
        mutable std::mutex Lock;
        std::map<QString, TFileLoudness> Answers;
        QStringList Asked;
    };
    std::shared_ptr<TLoudnessScript> mLoudness = std::make_shared<TLoudnessScript>();
    float mVolume = 1.0f;
    float mAppliedVolume = 1.0f;
    TEngineState mState = esNoFile;
    double mPosition = 0.0;
    double mLength = 0.0;
    double mPlays = 0.0; // of the open file
    QString mQueuedName;
    float mQueuedGain = 1.0f;
    QString mDevice;
};
