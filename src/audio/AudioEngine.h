#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The state of the open file, as State() reports it.
enum TEngineState : int { esNoFile = 0, esStopped = 1, esPlaying = 2, esPaused = 3 };

class TAudioEngine;
struct TFileLoudness;

// Measures one file's length in seconds (-1.0 when it cannot be read, with errorText
// set as ReadFileLength would set LastError). Safe to call from any thread, also from
// several at once, and never touches the engine's open file.
using TLengthReader = std::function<double(const QString& fileName, QString& errorText)>;

// Measures one file's loudness (as MeasureLoudness of Loudness.h: true with loudness set,
// false with errorText), asking stop between blocks. Any thread, several at once.
using TLoudnessMeasure = std::function<bool(const QString& fileName, TFileLoudness& loudness,
                                            QString& errorText, const std::function<bool()>& stop)>;

// Raised when the open file has played to its end; the engine is the sender.
using TEngineEndEvent = std::function<void(TAudioEngine* sender)>;

// Raised when the engine's output device stopped taking audio, with the reason for the
// operator (what was tried, a colon, a blank and the reason); the engine is the sender.
using TEngineDeviceLostEvent = std::function<void(TAudioEngine* sender, const QString& reason)>;
// Raised when the output device plays again after a loss.
using TEngineDeviceBackEvent = std::function<void(TAudioEngine* sender)>;
// What the last OnEnd was about.
struct TEndNotice {
    // Why the file stopped before its end, for the operator (what was tried, a colon, a
    // blank and the reason); empty when it played to its end.
    QString Error;
    // The queued file started at the frame after the ended file's last and is now the
    // open file, already playing.
    bool QueueTookOver = false;
    // Why a queued file did not take over, worded as Open words a failure (for example
    // when its file was deleted after Queue); empty when it took over or none was queued.
    QString QueueError;
    // The length of the file that ended, fixed when it was opened (Length() is the new
    // file's after a takeover).
    double EndedLength = 0.0;
    // Where the file that ended had played to, as Position() told it at the end: what of
    // it went to air, whatever its length said.
    double EndedPosition = 0.0;
};

// Plays one file at a time and measures the length of others.
// Every operation is called on the GUI thread; OnEnd is raised there too, never from
// inside another engine operation, so a handler may open the next file.
//
// Gapless changes: Queue(next) while a file is open makes next start at the very sample
// after the open file's last. OnEnd is still raised once for the file that ended; with
// QueueTookOver() the engine's open file is then the queued one (FileName, Length,
// Position, State, Pause, Seek and SetVolume refer to it) and it is already playing.
// Without a takeover the queue is gone by the time OnEnd is raised and the caller goes
// on as it does without queueing. Callers that never queue see no difference.
class TAudioEngine {
public:
    TAudioEngine() = default;
    virtual ~TAudioEngine() = default;
    TAudioEngine(const TAudioEngine&) = delete;
    TAudioEngine& operator=(const TAudioEngine&) = delete;

    virtual float Volume() const = 0;
    virtual void SetVolume(float value) = 0;
    virtual bool Open(const QString& fileName) = 0;
    virtual void Close() = 0;
    virtual bool Play() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    virtual bool Seek(double seconds) = 0;
    virtual double Position() = 0;
    virtual double Length() = 0;
    virtual TEngineState State() = 0;
    virtual double ReadFileLength(const QString& fileName) = 0;
    virtual void GetLevels(float& left, float& right) = 0;
    virtual QString SupportedFileMask() = 0;
    virtual QString Description();

    // The level gain of the open file: a linear factor that multiplies the volume, above 1
    // for a quiet file, below 1 for a loud one, clamped to 0..MaxLevelGain (a value that is
    // not a number counts as 1). Every file opens at 1, its own level; set it after Open
    // and before Play so it applies from the first sample. A change while the file plays
    // glides there within a few milliseconds. Without an open file it changes nothing.
    virtual void SetLevelGain(float linear);
    float LevelGain() const { return mLevelGain; }
    static constexpr float MaxLevelGain = 16.0f; // about +24 dB
    // Opens fileName as the file that follows the open one, replacing an earlier queued
    // file. False with LastError set as Open sets it, and false when no file is open or
    // the engine cannot queue (this default). The queue keeps through Pause (the queued
    // file cannot start while the open one is paused) and Play, and is dropped by
    // Dequeue, Stop, Seek, Open and Close of the open file: each of those changes when,
    // or whether, the open file reaches its end, so the caller decides afresh (and queues
    // again) rather than have a file start at a moment it did not plan for.
    // levelGain: the queued file's level gain (see SetLevelGain), which it has from its
    // first sample.
    virtual bool Queue(const QString& fileName, float levelGain = 1.0f);
    // Drops the queued file, if any; the open file plays on untouched.
    virtual void Dequeue() {}
    // The queued file; empty when none is queued.
    virtual QString QueuedFileName() const { return {}; }

    // A reader for worker threads, so long lists can be measured off the GUI thread.
    // Empty when the engine has none: then only ReadFileLength, on the GUI thread.
    virtual TLengthReader LengthReader() const { return {}; }
    // A loudness measurer for worker threads; empty when the engine has none: then no
    // file is measured, and every file plays at its own level.
    virtual TLoudnessMeasure LoudnessMeasurer() const { return {}; }

    // The output devices the engine can play to, by name; empty when it cannot tell.
    virtual QStringList OutputDevices() { return {}; }
    // Closes the open file and plays from then on to the output device named name (empty:
    // the system default). When that device is not there, plays to the system default
    // and answers false with LastError saying so.
    virtual bool SetOutputDevice(const QString& name) { return name.isEmpty(); }
    // The device the engine plays to; empty for the system default.
    virtual QString OutputDevice() const { return {}; }
    // The layer's number of the device the engine plays to, whose mix an output tap hears
    // (-1: the default output; 0: the stepped mixer).
    virtual int LayerDevice() const { return -1; }
    // Starts a short test tone (about a second) on the named output device (empty: the
    // system default) and returns at once; false with LastError when it cannot start.
    virtual bool PlayTestTone(const QString& device) {
        Q_UNUSED(device);
        return false;
    }

    const QString& FileName() const { return mFileName; }
    const QString& LastError() const { return mLastError; }
    // About the file that raised the last OnEnd; valid in OnEnd and until the next one.
    const QString& EndError() const { return mEnd.Error; }
    bool QueueTookOver() const { return mEnd.QueueTookOver; }
    const QString& QueueError() const { return mEnd.QueueError; }
    double EndedLength() const { return mEnd.EndedLength; }
    double EndedPosition() const { return mEnd.EndedPosition; }

    // Whoever set it last receives the notice.
    TEngineEndEvent OnEnd;
    // Raised on the GUI thread like OnEnd. While the device is lost the open file holds
    // its position (State stays playing, Position does not run on); when it is back the
    // file goes on from where the sound stopped.
    TEngineDeviceLostEvent OnDeviceLost;
    TEngineDeviceBackEvent OnDeviceBack;

protected:
    // A new file (or none) starts at the level gain 1.
    void SetFileName(const QString& value) {
        mFileName = value;
        mLevelGain = 1.0f;
    }
    void SetLastError(const QString& value) { mLastError = value; }
    void ClearLastError() { mLastError.clear(); }
    // Raises OnEnd; error: why the file stopped early, empty at its real end.
    void DoEnd(const QString& error = QString());
    void DoDeviceLost(const QString& reason);
    void DoDeviceBack();
    void DoEnd(const TEndNotice& notice);

private:
    QString mFileName;
    QString mLastError;
    float mLevelGain = 1.0f;
    TEndNotice mEnd;
};

// Makes a new engine owned by the caller; may throw when audio cannot start.
using TAudioEngineFactory = std::function<std::unique_ptr<TAudioEngine>()>;

// Set once by each program's start-up code, before the main window is created.
extern TAudioEngineFactory AudioEngineFactory;

// Calls AudioEngineFactory; throws std::runtime_error("No audio engine has been set up.")
// when it is unset. Exceptions from the factory pass through.
std::unique_ptr<TAudioEngine> CreateAudioEngine();
