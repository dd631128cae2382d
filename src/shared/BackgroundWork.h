#pragma once

#include <functional>
#include <memory>

class QObject;

// Runs work on threads of its own and hands the results back to the receiver's thread
// (the GUI thread), so slow file and folder access never holds up the GUI.
//
// A read that waits on an unreachable network share cannot be interrupted, so a run may
// outlive its runner: everything a run needs is copied into it, and once the runner has
// stopped, the run's results are dropped instead of delivered.
class TBackgroundWork {
public:
    // Queues fn to run on the receiver's thread. Any thread. False once the runner has
    // stopped: the work should then end without posting more.
    using TPost = std::function<bool(std::function<void()> fn)>;
    using TWork = std::function<void(const TPost& post)>;

    explicit TBackgroundWork(QObject* receiver);
    ~TBackgroundWork();
    TBackgroundWork(const TBackgroundWork&) = delete;
    TBackgroundWork& operator=(const TBackgroundWork&) = delete;

    // Starts work on a new thread named threadName (at most 15 characters; see
    // docs/threads.md) and, with lowPriority, at background priority. GUI thread only.
    // Work that throws ends quietly.
    void Start(TWork work, const char* threadName = "tremlow-work", bool lowPriority = false);
    // Nothing is delivered after this returns. GUI thread only; the receiver calls it
    // first thing in its destructor.
    void Stop();

private:
    struct TLink;
    std::shared_ptr<TLink> mLink;
};
