#include "BackgroundWork.h"

#include "SerialWorker.h"

#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <system_error>
#include <thread>

// The runner's side that runs may hold on to: the receiver, cleared when it stops.
// Posting happens under the mutex, so Stop() cannot overtake a post in progress.
struct TBackgroundWork::TLink {
    std::mutex Mutex;
    QObject* Receiver = nullptr;
};

TBackgroundWork::TBackgroundWork(QObject* receiver)
    : mLink(std::make_shared<TLink>()) {
    mLink->Receiver = receiver;
}

TBackgroundWork::~TBackgroundWork() {
    Stop();
}

void TBackgroundWork::Stop() {
    std::lock_guard lock(mLink->Mutex);
    mLink->Receiver = nullptr;
}

void TBackgroundWork::Start(TWork work, const char* threadName, bool lowPriority) {
    std::shared_ptr<TLink> link = mLink;
    TPost post = [link](std::function<void()> fn) {
        std::lock_guard lock(link->Mutex);
        if (link->Receiver == nullptr)
            return false;
        QMetaObject::invokeMethod(link->Receiver, std::move(fn), Qt::QueuedConnection);
        return true;
    };
    auto run = [work, post] {
        try {
            work(post);
        } catch (...) {
            // A failed read must not end the program on air; its results simply stay out.
        }
    };
    try {
        // Named and lowered on its own thread only: the fallback below runs on the caller's.
        std::thread([run, threadName, lowPriority] {
            NameThisThread(threadName);
            if (lowPriority)
                LowerThisThreadsPriority();
            run();
        }).detach();
    } catch (const std::system_error&) {
        run(); // no thread to be had: do it here, the results still arrive queued
    }
}
