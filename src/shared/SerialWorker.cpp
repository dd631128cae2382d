/*
 * Runs queued jobs one at a time on a thread that the first Post starts, and sets a thread's name
 * and priority on Linux. Post, Drain and the destructor change the queue and its flags under one
 * mutex and wake Loop, which releases that mutex while a job runs, so posters need not wait for
 * the job to end.
 */
#include "SerialWorker.h"

#include <algorithm>
#include <system_error>
#include <utility>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

void NameThisThread(const char* name) {
#ifdef __linux__
    // Room for 15 characters and the terminating zero: pthread_setname_np fails on a longer name
    // instead of cutting it.
    char shortName[16] = {};
    std::copy_n(name, std::min<size_t>(15, std::char_traits<char>::length(name)), shortName);
    ::pthread_setname_np(::pthread_self(), shortName);
#else
    static_cast<void>(name);
#endif
}

void LowerThisThreadsPriority(TThreadPriority priority) {
#ifdef __linux__
    // Linux keeps the nice value per thread, so the thread's id lowers this thread alone, not the
    // whole process.
    const pid_t tid = ::gettid();
    if (priority == tpBackground) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 10);
        return;
    }
    sched_param param{};
    param.sched_priority = 0;
    ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param);
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);
    // The idle I/O class (3) of ioprio_set, for this thread (IOPRIO_WHO_PROCESS = 1).
    constexpr int IoprioWhoProcess = 1;
    constexpr int IoprioClassIdle = 3;
    constexpr int IoprioClassShift = 13;
    ::syscall(SYS_ioprio_set, IoprioWhoProcess, tid, IoprioClassIdle << IoprioClassShift);
#else
    static_cast<void>(priority);
#endif
}

TSerialWorker::TSerialWorker(std::string threadName)
    : mName(std::move(threadName)) {}

TSerialWorker::~TSerialWorker() {
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
        mHurry = true;
    }
    mWake.notify_all();
    if (mThread.joinable())
        mThread.join();
}

void TSerialWorker::Post(const std::string& key, std::function<void()> job,
                         std::chrono::milliseconds delay) {
    {
        std::unique_lock lock(mMutex);
        if (!mThread.joinable()) {
            try {
                mThread = std::thread([this] { Loop(); });
            } catch (const std::system_error&) {
                // No thread to spare: the work is done here rather than lost.
                lock.unlock();
                job();
                return;
            }
        }
        const auto waiting =
            std::find_if(mJobs.begin(), mJobs.end(), [&](const TJob& j) { return j.Key == key; });
        if (waiting != mJobs.end())
            waiting->Run = std::move(job);
        else
            mJobs.push_back({key, std::move(job), std::chrono::steady_clock::now() + delay});
    }
    mWake.notify_all();
}

void TSerialWorker::Drain() {
    std::unique_lock lock(mMutex);
    mHurry = true;
    mWake.notify_all();
    mIdle.wait(lock, [this] { return mJobs.empty() && !mBusy; });
    // Delays count again, except once mStopping is set: the jobs left then still run at once.
    mHurry = mStopping;
}

void TSerialWorker::Loop() {
    NameThisThread(mName.c_str());
    std::unique_lock lock(mMutex);
    for (;;) {
        mWake.wait(lock, [this] { return mStopping || !mJobs.empty(); });
        if (mJobs.empty())
            return; // stopping, and every job ran
        // Looking at the front job alone keeps the posting order: a job due now waits behind one
        // due in 500 ms.
        const auto due = mJobs.front().Due;
        if (!mHurry && std::chrono::steady_clock::now() < due) {
            mWake.wait_until(lock, due, [this] { return mHurry; });
            continue;
        }
        TJob job = std::move(mJobs.front());
        mJobs.pop_front();
        // Set under the same lock as the pop; otherwise Drain could find the queue empty and
        // return while this job still runs.
        mBusy = true;
        lock.unlock();
        job.Run();
        lock.lock();
        mBusy = false;
        if (mJobs.empty())
            mIdle.notify_all();
    }
}
