/*
 * Passes saves to a background thread through a single slot, mPending, guarded by mMutex. Write
 * fills the slot and wakes Run, which empties it, saves with the lock released and queues the
 * result to the receiver.
 */
#include "AutosaveWriter.h"

#include "CommonUtils.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

TAutosaveWriter::TAutosaveWriter(QObject* receiver)
    : mReceiver(receiver) {}

TAutosaveWriter::~TAutosaveWriter() {
    {
        std::lock_guard lock(mMutex);
        // Set under the lock, so Run cannot miss the wake between its check and its sleep.
        mStopping = true;
    }
    mWake.notify_one();
    if (mThread.joinable())
        mThread.join();
}

void TAutosaveWriter::Write(const QString& fileName, const QStringList& lines, TDone done) {
    {
        std::lock_guard lock(mMutex);
        if (!mThread.joinable())
            mThread = std::thread([this] { Run(); });
        // A job still waiting is dropped here, and its done never runs.
        mPending = TJob{fileName, lines, std::move(done)};
    }
    mWake.notify_one();
}

void TAutosaveWriter::Wait() {
    std::unique_lock lock(mMutex);
    mIdle.wait(lock, [this] { return !mPending && !mBusy; });
}

void TAutosaveWriter::Run() {
    std::unique_lock lock(mMutex);
    for (;;) {
        mWake.wait(lock, [this] { return mStopping || mPending; });
        if (!mPending)
            return; // stopping, and every write is done
        TJob job = std::move(*mPending);
        mPending.reset();
        // Set before the lock is released, so Wait never takes the emptied slot for idle.
        mBusy = true;
        lock.unlock();

        QString errorText;
        const bool ok = SaveStringsSafely(job.Lines, job.FileName, errorText);
        QMetaObject::invokeMethod(
            mReceiver, [done = std::move(job.Done), ok, errorText] { done(ok, errorText); },
            Qt::QueuedConnection);

        lock.lock();
        mBusy = false;
        if (!mPending)
            mIdle.notify_all();
    }
}
