#include "AutosaveWriter.h"

#include "CommonUtils.h"

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

struct TAutosaveWriter::TState {
    struct TJob {
        QString FileName;
        QStringList Lines;
        TDone Done;
    };
    struct TResult {
        TDone Done;
        bool Ok = false;
        QString ErrorText;
    };

    QObject* Receiver = nullptr;
    std::mutex Mutex;
    std::condition_variable Wake; // a job waits, or stopping
    std::condition_variable Idle; // no job waits and none is under way
    std::optional<TJob> Pending;
    bool Busy = false;
    bool Stopping = false;
    std::vector<TResult> Finished; // done, not yet delivered
};

TAutosaveWriter::TAutosaveWriter(QObject* receiver)
    : mState(std::make_shared<TState>()) {
    mState->Receiver = receiver;
}

TAutosaveWriter::~TAutosaveWriter() {
    {
        std::lock_guard lock(mState->Mutex);
        mState->Stopping = true;
    }
    mState->Wake.notify_one();
    if (mThread.joinable())
        mThread.join();
}

void TAutosaveWriter::Write(const QString& fileName, const QStringList& lines, TDone done) {
    {
        std::lock_guard lock(mState->Mutex);
        if (!mThread.joinable())
            mThread = std::thread([state = mState] { Run(state); });
        mState->Pending = TState::TJob{fileName, lines, std::move(done)};
    }
    mState->Wake.notify_one();
}

void TAutosaveWriter::Wait() {
    {
        std::unique_lock lock(mState->Mutex);
        mState->Idle.wait(lock, [this] { return !mState->Pending && !mState->Busy; });
    }
    Deliver(mState);
}

void TAutosaveWriter::Run(const std::shared_ptr<TState>& state) {
    std::unique_lock lock(state->Mutex);
    for (;;) {
        state->Wake.wait(lock, [&state] { return state->Stopping || state->Pending; });
        if (!state->Pending)
            return; // stopping, and every write is done
        TState::TJob job = std::move(*state->Pending);
        state->Pending.reset();
        state->Busy = true;
        lock.unlock();

        QString errorText;
        const bool ok = SaveStringsSafely(job.Lines, job.FileName, errorText);

        lock.lock();
        state->Finished.push_back({std::move(job.Done), ok, errorText});
        state->Busy = false;
        if (!state->Pending)
            state->Idle.notify_all();
        lock.unlock();
        QMetaObject::invokeMethod(
            state->Receiver, [state] { Deliver(state); }, Qt::QueuedConnection);
        lock.lock();
    }
}

void TAutosaveWriter::Deliver(const std::shared_ptr<TState>& state) {
    std::vector<TState::TResult> finished;
    {
        std::lock_guard lock(state->Mutex);
        finished.swap(state->Finished);
    }
    for (const TState::TResult& result : finished)
        result.Done(result.Ok, result.ErrorText);
}
