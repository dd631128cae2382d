#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;

// Writes the autosave file on a thread of its own ("tremlow-save", a serial worker), so the wait
// for the disk never holds up the GUI thread, where the end of one file leads to the next.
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

    // Each write's done runs on the receiver's thread: from a queued call on receiver,
    // or within Wait, whichever comes first.
    explicit TAutosaveWriter(QObject* receiver);
    // Finishes the writes asked for, then stops. GUI thread.
    ~TAutosaveWriter();
    TAutosaveWriter(const TAutosaveWriter&) = delete;
    TAutosaveWriter& operator=(const TAutosaveWriter&) = delete;

    // Writes lines safely to fileName (SaveStringsSafely). GUI thread only.
    void Write(const QString& fileName, const QStringList& lines, TDone done);
    // Blocks until every write asked for is done, then runs their done. GUI thread only.
    void Wait();

private:
    // Shared with the writer thread and the queued calls, which may come after the
    // writer is gone.
    struct TState;

    // Runs the done of the writes finished so far. GUI thread.
    static void Deliver(const std::shared_ptr<TState>& state);

    std::shared_ptr<TState> mState;
    std::unique_ptr<class TSerialWorker> mWorker;
};
