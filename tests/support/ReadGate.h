#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// Holds length reads on worker threads until the test lets them go, and counts them.
// Pass() is called on the reading threads; everything else on the test's thread.
class TReadGate {
public:
    void Hold() {
        std::lock_guard lock(mMutex);
        mOpen = false;
    }
    void Release() {
        {
            std::lock_guard lock(mMutex);
            mOpen = true;
        }
        mChanged.notify_all();
    }
    // Waits while the gate is held; then the read goes on.
    void Pass(const QString& fileName) {
        std::unique_lock lock(mMutex);
        mWaiting << fileName;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mOpen; });
        mWaiting.removeOne(fileName);
        ++mPassed;
        mChanged.notify_all();
    }
    // Called by a wrapping reader once the read it let through has answered.
    void Finish(double length) {
        {
            std::lock_guard lock(mMutex);
            mAnswers.push_back(length);
        }
        mChanged.notify_all();
    }
    // Waits until count reads are held at the gate (or timeoutMs passed).
    bool WaitForWaiting(int count, int timeoutMs) {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return mWaiting.size() >= count; });
    }
    // Reads waiting at the gate now.
    int Waiting() const {
        std::lock_guard lock(mMutex);
        return static_cast<int>(mWaiting.size());
    }
    int Passed() const {
        std::lock_guard lock(mMutex);
        return mPassed;
    }
    // The answers Finish was given, in the order they came.
    std::vector<double> Answers() const {
        std::lock_guard lock(mMutex);
        return mAnswers;
    }

private:
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = true;
    QStringList mWaiting;
    int mPassed = 0;
    std::vector<double> mAnswers;
};
