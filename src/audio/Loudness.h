#pragma once

// Loudness of files (EBU R 128 integrated loudness and true peak, with libebur128), the
// level gain that brings a file to a target loudness, and a queue that measures lists of
// files on low-priority worker threads.

#include "FileLoudness.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Measured and loud enough to be levelled.
bool HasLoudness(const TFileLoudness& loudness);

// Asked between blocks of a measurement; true stops it.
using TStopCheck = std::function<bool()>;

// Measures fileName as the engine plays it: its first two channels (a mono file as the two
// equal sides it plays on), at its own rate. Decodes through the audio layer's
// decoding-only stream, so an engine must exist. True with loudness set (Measured); false
// with errorText set ("Measure loudness of "<file>": <reason>") when the file cannot be
// decoded or stop said so. Any thread, several at once; takes about as long as decoding.
bool MeasureLoudness(const QString& fileName, TFileLoudness& loudness, QString& errorText,
                     const TStopCheck& stop = {});

// The gain in dB that brings a file to targetLufs: at most maxGainDb up (a negative limit
// counts as 0), never so much that the true peak goes above ceilingDbtp, and down as far
// as the file needs (a loud file is turned down; a file whose true peak is above the
// ceiling is turned down to it). 0 for a file without loudness or with values that are
// not numbers.
double LevelGainDb(const TFileLoudness& measured, double targetLufs, double maxGainDb,
                   double ceilingDbtp = -1.0);

// dB as the linear factor of TAudioEngine::SetLevelGain; 0 dB gives exactly 1.
float LevelGainFactor(double gainDb);

// A loudness for lists: "-19.4 LUFS" (one decimal, ASCII minus, "." whatever the locale);
// empty when there is no loudness to show (not measured, silent, too short).
QString FormatLoudness(const TFileLoudness& loudness);

// Measures lists of files on a small pool of worker threads that run at the lowest CPU
// and disk priority (SCHED_IDLE, nice 19, idle I/O class), so they take only time no one
// else wants: never the GUI thread's, a length read's or the playing streams'.
//
// The GUI thread (or any one owner thread) calls Measure, Cancel and the destructor. The
// callbacks run on the worker threads; they must be thread-safe and quick.
class TLoudnessWorker {
public:
    // Measures one file; MeasureLoudness unless a test gives another.
    using TMeasure = std::function<bool(const QString& fileName, TFileLoudness& loudness,
                                        QString& errorText, const TStopCheck& stop)>;
    // Whether a file's loudness is known already (the cache), asked just before measuring.
    using TIsKnown = std::function<bool(const QString& fileName)>;
    // One answer: loudness.Measured, or not with errorText saying why.
    using TResult = std::function<void(const QString& fileName, const TFileLoudness& loudness,
                                       const QString& errorText)>;

    static constexpr int DefaultThreads = 2;

    explicit TLoudnessWorker(TResult onResult, TIsKnown isKnown = {}, TMeasure measure = {},
                             int threads = DefaultThreads);
    // Cancels and waits for the threads.
    ~TLoudnessWorker();
    TLoudnessWorker(const TLoudnessWorker&) = delete;
    TLoudnessWorker& operator=(const TLoudnessWorker&) = delete;

    // Puts files first in the queue, in their order, ahead of what waits from earlier
    // lists (each file once); starts the threads on first use. Does not wait.
    void Measure(const QStringList& files);
    // Empties the queue and stops the measurements under way. Once it returns, nothing
    // measured before it is reported. Waits at most for a running callback, so a callback
    // must not call it.
    void Cancel();
    // Files waiting, not counting those being measured.
    int Pending() const;
    // Waits until the queue is empty and no file is being measured; for tests and tools.
    void WaitIdle() const;

private:
    void Run();

    const TResult mOnResult;
    const TIsKnown mIsKnown;
    const TMeasure mMeasure;
    const int mThreadCount;

    mutable std::mutex mLock;
    mutable std::condition_variable mWake; // work or quit, for the threads
    mutable std::condition_variable mIdle; // a file done, for WaitIdle
    std::deque<QString> mQueue;            // under mLock
    // Files being measured, with the generation they were taken in; under mLock.
    std::vector<std::pair<QString, std::uint64_t>> mInFlight;
    // Written under mLock; read without it by the stop checks of running measurements.
    std::atomic<bool> mQuit{false};
    std::atomic<std::uint64_t> mGeneration{0}; // Cancel moves it on
    std::mutex mResultLock;                    // held while a result is reported
    std::vector<std::thread> mThreads;         // owner thread only
};
