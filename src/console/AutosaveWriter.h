#pragma once

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class QObject;

// Writes the autosave file on a thread of its own, so the wait for the disk never holds
// up the GUI thread, where the end of one file leads to the next.
//
// Writes run one at a time, in the order asked for. A write asked for while another is
// under way replaces any earlier one still waiting: only the newest state matters.
//
//   GUI thread:  Write(A) Write(B) Write(C)            Wait()
//   writer:          [---- A ----][---- C ----]         returns once C is on the disk
//                                  (B replaced by C)
class TAutosaveWriter {
public:
    // ok, and why not.
    using TDone = std::function<void(bool ok, const QString& errorText)>;

    // Each write's done runs on the receiver's thread, as a queued call on receiver.
    explicit TAutosaveWriter(QObject* receiver);
    // Finishes the writes asked for, then stops. GUI thread; before the receiver goes.
    ~TAutosaveWriter();
    TAutosaveWriter(const TAutosaveWriter&) = delete;
    TAutosaveWriter& operator=(const TAutosaveWriter&) = delete;

    // Writes lines safely to fileName (SaveStringsSafely). GUI thread only.
    void Write(const QString& fileName, const QStringList& lines, TDone done);
    // Blocks until every write asked for is done; their done calls are queued by then.
    // GUI thread only.
    void Wait();

private:
    struct TJob {
        QString FileName;
        QStringList Lines;
        TDone Done;
    };

    // The writer thread.
    void Run();

    QObject* mReceiver;
    std::mutex mMutex;
    std::condition_variable mWake; // a job waits, or stopping
    std::condition_variable mIdle; // no job waits and none is under way
    std::optional<TJob> mPending;
    bool mBusy = false;
    bool mStopping = false;
    std::thread mThread;
};
