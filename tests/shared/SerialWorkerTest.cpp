// The serial worker: jobs run one at a time in order on one named thread, the latest job
// of a key replaces one that has not started, a delay holds a job back until a drain, and
// the destructor runs what is still waiting.
#include "SerialWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <pthread.h>

namespace {

using namespace std::chrono_literals;

// What the jobs did, in order, from the worker's thread.
struct TRecord {
    std::mutex Mutex;
    std::vector<std::string> Ran;
    void Add(const std::string& what) {
        std::lock_guard lock(Mutex);
        Ran.push_back(what);
    }
};

} // namespace

TEST(SerialWorkerTest, TheLatestJobOfAKeyWinsAndTheRestRunInOrder) {
    TRecord record;
    TSerialWorker worker("tremlow-test");
    // The first job holds the worker until the others are posted.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    worker.Post("hold", [&, released] {
        released.wait();
        record.Add("hold");
    });
    worker.Post("save", [&] { record.Add("save 1"); });
    worker.Post("sync a", [&] { record.Add("sync a"); });
    worker.Post("save", [&] { record.Add("save 2"); });   // replaces save 1, in its place
    worker.Post("sync b", [&] { record.Add("sync b"); }); // another key: runs too
    release.set_value();
    worker.Drain();
    EXPECT_EQ(record.Ran, (std::vector<std::string>{"hold", "save 2", "sync a", "sync b"}));

    // A job posted while its key's job runs is a new job: it runs after.
    std::promise<void> started;
    std::promise<void> go;
    std::shared_future<void> goes = go.get_future().share();
    worker.Post("save", [&, goes] {
        started.set_value();
        goes.wait();
        record.Add("save 3");
    });
    started.get_future().wait();
    worker.Post("save", [&] { record.Add("save 4"); });
    go.set_value();
    worker.Drain();
    EXPECT_EQ(record.Ran.back(), "save 4");
    EXPECT_EQ(record.Ran.at(record.Ran.size() - 2), "save 3");
}

TEST(SerialWorkerTest, JobsRunOnOneThreadOfTheGivenName) {
    TSerialWorker worker("tremlow-test");
    std::vector<std::string> names;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 3; ++i)
        worker.Post(std::to_string(i), [&] {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            names.emplace_back(name);
            threads.push_back(std::this_thread::get_id());
        });
    worker.Drain();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "tremlow-test");
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_EQ(threads[1], threads[2]);
    EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST(SerialWorkerTest, ADelayedJobWaitsUntilItsTimeOrADrainAndTheDestructorRunsWhatWaits) {
    std::atomic<int> ran{0};
    {
        TSerialWorker worker("tremlow-test");
        worker.Post(
            "later", [&] { ++ran; }, 10s);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(ran.load(), 0) << "ran before its time";
        worker.Drain();
        EXPECT_EQ(ran.load(), 1) << "a drain runs it at once";

        worker.Post(
            "later", [&] { ++ran; }, 10s);
        worker.Post(
            "later", [&] { ran += 10; }, 10s); // replaces the one before
    } // the destructor does not wait ten seconds, and loses nothing
    EXPECT_EQ(ran.load(), 11);

    TSerialWorker worker("tremlow-test");
    const auto posted = std::chrono::steady_clock::now();
    std::promise<std::chrono::steady_clock::duration> when;
    worker.Post(
        "soon", [&] { when.set_value(std::chrono::steady_clock::now() - posted); }, 100ms);
    EXPECT_GE(when.get_future().get(), 100ms);
}
