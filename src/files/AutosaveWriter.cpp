/*
 * Runs saves on a worker thread and hands their outcomes back through a shared list guarded by a
 * mutex. A job saves the file, appends its result and queues a call on the receiver that empties
 * the list. Wait drains the worker and empties the list itself, so a queued call that comes later
 * finds nothing left.
 */
#include "AutosaveWriter.h"

#include "CommonUtils.h"
#include "SerialWorker.h"

#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <utility>
#include <vector>

struct TAutosaveWriter::TState {
    struct TResult {
        TDone Done;
        bool Ok = false;
        QString ErrorText;
    };

    QObject* Receiver = nullptr;
    std::mutex Mutex;
    std::vector<TResult> Finished; // done, not yet delivered
};

TAutosaveWriter::TAutosaveWriter(QObject* receiver)
    : mState(std::make_shared<TState>())
    , mWorker(std::make_unique<TSerialWorker>("tremlow-save")) {
    mState->Receiver = receiver;
}

TAutosaveWriter::~TAutosaveWriter() {
    mWorker.reset(); // the writes asked for finish first
}

void TAutosaveWriter::Write(const QString& fileName, const QStringList& lines, TDone done) {
    // One key: a write not yet begun is replaced by the newer state.
    mWorker->Post("autosave", [state = mState, fileName, lines, done = std::move(done)] {
        QString errorText;
        const bool ok = SaveStringsSafely(lines, fileName, errorText);
        {
            std::lock_guard lock(state->Mutex);
            // Stored before the call below is queued, so the delivery cannot run too early to find
            // it.
            state->Finished.push_back({done, ok, errorText});
        }
        QMetaObject::invokeMethod(
            state->Receiver, [state] { Deliver(state); }, Qt::QueuedConnection);
    });
}

void TAutosaveWriter::Wait() {
    mWorker->Drain();
    Deliver(mState);
}

void TAutosaveWriter::Deliver(const std::shared_ptr<TState>& state) {
    std::vector<TState::TResult> finished;
    {
        std::lock_guard lock(state->Mutex);
        // Swapped out so that done runs unlocked: it may call Wait, which locks this mutex again.
        finished.swap(state->Finished);
    }
    for (const TState::TResult& result : finished)
        result.Done(result.Ok, result.ErrorText);
}
