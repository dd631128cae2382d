#pragma once

// Threads of the programs: one worker type for the work handed off the GUI thread (or
// off a measuring thread) one job at a time, and the two things every thread the
// programs start does to itself. Plain C++: the audio layer below Qt uses it too. The
// programs' threads and their hand-off contracts are listed in docs/threads.md.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Names the calling thread (ps -L, top -H, gdb show it); at most 15 characters are kept.
void NameThisThread(const char* name);

// How far a background thread steps back.
enum TThreadPriority {
    tpBackground, // nice 10: work the operator waits for (the lengths of a playlist)
    tpIdle,       // the idle CPU and I/O classes: work no one waits for (loudness)
};

// Lowers the calling thread's scheduling priority, so background work never takes the
// processor (or, at tpIdle, the disk) from the device callbacks or the GUI thread.
void LowerThisThreadsPriority(TThreadPriority priority = tpBackground);

// One thread of its own, started at the first job, that runs jobs one at a time in the
// order they were posted. The latest job wins: a job posted under the key of one that has
// not started yet replaces it (in its place, keeping its start time), so a burst of
// requests costs one run. The destructor drains: every job still waiting runs (without
// its delay) before the thread ends.
//
//   poster:  Post(k, A) Post(k, B) Post(j, C)           Drain()
//   worker:      [--- A ---][--- B ---][--- C ---]       returns once C is done
//   (a Post(k, B2) before B starts would replace B)
class TSerialWorker {
public:
    explicit TSerialWorker(std::string threadName);
    // Runs what is waiting, then stops the thread. Not on the worker's own thread.
    ~TSerialWorker();
    TSerialWorker(const TSerialWorker&) = delete;
    TSerialWorker& operator=(const TSerialWorker&) = delete;

    // Queues job under key, to start no earlier than delay from now. When no thread can be
    // made, the job runs at once on the caller's thread instead. Any thread but the
    // worker's own.
    void Post(const std::string& key, std::function<void()> job,
              std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Starts the waiting jobs now (their delays dropped) and blocks until none waits or
    // runs. Any thread but the worker's own.
    void Drain();

private:
    struct TJob {
        std::string Key;
        std::function<void()> Run;
        std::chrono::steady_clock::time_point Due;
    };

    void Loop();

    const std::string mName;
    std::mutex mMutex;
    std::condition_variable mWake; // a job waits, its time came, or stopping/draining
    std::condition_variable mIdle; // nothing waits and nothing runs
    std::deque<TJob> mJobs;
    bool mBusy = false;
    bool mHurry = false; // draining: delays no longer count
    bool mStopping = false;
    std::thread mThread;
};
