/*
 * Tests the two-stage life of a WorkPool job with real threads. submit() takes work and a
 * completion; a worker runs the work, and the completion is then held until the owner calls
 * drain_completions(), which runs it on the calling thread. wait_idle() waits for the work only,
 * so tests call it first and drain afterwards. Gates and condition variables fix the order of
 * events where a result depends on which job is running.
 */
#include "shared/util/work_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zenth {
namespace {

using namespace std::chrono_literals;

// A one-shot gate work functions wait on; open() lets every waiter through. Waits are bounded
// so that a broken pool fails the test instead of hanging it.
class Gate {
public:
    // The gate never closes again, so a waiter that arrives late passes at once.
    void open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        // Notified after the lock is released, so that woken waiters do not run straight into a
        // held mutex.
        cv_.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate handles both spurious wakeups and a gate opened before the wait began. The
        // result is false only if it is still closed after 5 s.
        return cv_.wait_for(lock, 5s, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

TEST(WorkPool, BacklogCountsJobsUntilTheirCompletionIsDrained) {
    WorkPool pool(1, 2);
    Gate gate;
    int completions = 0;
    // Holds the only worker until the gate opens, so the next job is certain to stay queued.
    ASSERT_TRUE(pool.submit([&] { gate.wait(); }, [&] { ++completions; }));
    // Work may be empty; the job still takes a place in the backlog and still gets its completion.
    ASSERT_TRUE(pool.submit({}, [&] { ++completions; }));
    EXPECT_EQ(pool.pending(), 2u);
    EXPECT_FALSE(pool.submit({}, [&] { ++completions; })) << "third job over a backlog of 2";

    gate.open();
    pool.wait_idle();
    // A plain int is enough for the count, because completions run on this thread.
    EXPECT_EQ(completions, 0) << "completions run only when the owner drains";
    EXPECT_EQ(pool.pending(), 2u);
    EXPECT_FALSE(pool.submit({}, {})) << "finished but undrained jobs still count";

    pool.drain_completions();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(pool.pending(), 0u);
    EXPECT_TRUE(pool.submit({}, [&] { ++completions; }));
    pool.wait_idle();
    pool.drain_completions();
    EXPECT_EQ(completions, 3);
}

TEST(WorkPool, WorkRunsOnWorkersAndCompletionsOnTheDrainingThread) {
    WorkPool pool(2, 64);
    const std::thread::id owner = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<std::thread::id> work_threads;
    std::vector<std::thread::id> done_threads;
    std::vector<int> done_values;
    for (int i = 0; i < 20; ++i) {
        // Both functions hold the pointer, so the value lives until the completion has read it. It
        // needs no lock, as the work is finished before its completion runs.
        auto result = std::make_shared<int>(0);
        ASSERT_TRUE(pool.submit(
            [&, result, i] {
                *result = i * i;
                // Two workers may append at the same moment; the completion below needs no lock
                // because one thread drains them all.
                std::lock_guard<std::mutex> lock(mutex);
                work_threads.push_back(std::this_thread::get_id());
            },
            [&, result] {
                done_threads.push_back(std::this_thread::get_id());
                done_values.push_back(*result);
            }));
    }
    pool.wait_idle();
    pool.drain_completions();
    ASSERT_EQ(done_values.size(), 20u);
    for (const auto& id : work_threads) EXPECT_NE(id, owner);
    for (const auto& id : done_threads) EXPECT_EQ(id, owner);
    // Each completion sees the result its own work produced (order may differ from submission).
    std::sort(done_values.begin(), done_values.end());
    // Squares grow with i, so after sorting position 3 must hold 9, whatever order the jobs
    // finished in.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(done_values[static_cast<size_t>(i)], i * i);
}

TEST(WorkPool, TwoWorkersRunJobsAtTheSameTime) {
    WorkPool pool(2, 8);
    // Each job waits for the other to have started: only possible with two concurrent workers.
    std::mutex mutex;
    std::condition_variable cv;
    int started = 0;
    std::atomic<int> met{0};
    auto job = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        ++started;
        cv.notify_all();
        // Waiting releases the mutex, which lets the second job in. With a single worker the first
        // job would time out, the second would then find started == 2, and `met` would end at 1
        // instead of 2.
        if (cv.wait_for(lock, 5s, [&] { return started == 2; })) ++met;
    };
    ASSERT_TRUE(pool.submit(job, {}));
    ASSERT_TRUE(pool.submit(job, {}));
    pool.wait_idle();
    EXPECT_EQ(met.load(), 2);
}

TEST(WorkPool, ZeroOrNegativeThreadCountsStartOneWorker) {
    for (int threads : {0, -3, 1}) {
        SCOPED_TRACE(threads);
        WorkPool pool(threads, 8);
        std::mutex mutex;
        std::vector<std::thread::id> ids;
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(pool.submit(
                [&] {
                    std::lock_guard<std::mutex> lock(mutex);
                    ids.push_back(std::this_thread::get_id());
                },
                {}));
        }
        pool.wait_idle();
        ASSERT_EQ(ids.size(), 4u);
        // Four jobs on one thread id show that 0 and -3 were raised to a single worker.
        for (const auto& id : ids) EXPECT_EQ(id, ids[0]);
    }
}

TEST(WorkPool, ThrowingWorkIsLoggedAndItsCompletionStillRuns) {
    WorkPool pool(1, 8);
    int completions = 0;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(pool.submit([] { throw std::runtime_error("disk on fire"); }, [&] { ++completions; }));
    // An int has no what() text, so it takes the path with the general message.
    ASSERT_TRUE(pool.submit([] { throw 42; }, [&] { ++completions; }));
    ASSERT_TRUE(pool.submit([] {}, {}));  // empty completion: drained without a call
    pool.wait_idle();
    // Capture must last until wait_idle() returns, since the messages are written while the
    // workers run.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[WorkPool] Job threw: disk on fire\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[WorkPool] Job threw an unknown exception\n"), std::string::npos) << err;
    // A job that threw keeps its place in the backlog until it is drained, just like one that
    // succeeded.
    EXPECT_EQ(pool.pending(), 3u);
    pool.drain_completions();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(pool.pending(), 0u);
}

TEST(WorkPool, ThrowingCompletionDoesNotLoseTheOthers) {
    WorkPool pool(1, 8);
    int completions = 0;
    ASSERT_TRUE(pool.submit({}, [] { throw std::runtime_error("bad completion"); }));
    ASSERT_TRUE(pool.submit({}, [&] { ++completions; }));
    pool.wait_idle();
    // Capturing starts just before the drain, because a completion throws there and not on a
    // worker.
    testing::internal::CaptureStderr();
    pool.drain_completions();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(completions, 1);
    EXPECT_NE(err.find("[WorkPool] Completion threw: bad completion"), std::string::npos) << err;
}

TEST(WorkPool, CompletionMaySubmitToTheSamePool) {
    WorkPool pool(2, 4);
    int chain = 0;
    // The function captures itself by reference to submit the next link, so it must outlive the
    // drains below.
    std::function<void()> next = [&] {
        ++chain;
        if (chain < 5) {
            EXPECT_TRUE(pool.submit({}, next));
        }
    };
    ASSERT_TRUE(pool.submit({}, next));
    // The limit of 10 rounds makes a pool that loses a job fail the check instead of looping
    // forever.
    for (int round = 0; round < 10 && chain < 5; ++round) {
        pool.wait_idle();
        pool.drain_completions();
    }
    EXPECT_EQ(chain, 5);
}

TEST(WorkPool, DestructionWaitsForRunningWorkAndDropsQueuedJobs) {
    // Held by pointer so that another thread can destroy it while this one watches.
    auto pool = std::make_unique<WorkPool>(1, 64);
    Gate started;
    Gate release;
    std::atomic<bool> running_finished{false};
    std::atomic<int> queued_ran{0};
    std::atomic<int> completions_ran{0};
    ASSERT_TRUE(pool->submit(
        [&] {
            started.open();
            release.wait();
            running_finished = true;
        },
        [&] { ++completions_ran; }));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(pool->submit([&] { ++queued_ran; }, [&] { ++completions_ran; }));
    // From here the worker is known to be inside the first job, so the ten others are still
    // queued.
    ASSERT_TRUE(started.wait());

    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        pool.reset();
        destroyed = true;
    });
    // Give the destructor time to raise its stop flag before the running job may finish; the
    // job then must not pick up any queued one.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(destroyed.load()) << "the destructor must wait for the running job";
    release.open();
    destroyer.join();
    EXPECT_TRUE(running_finished.load());
    EXPECT_EQ(queued_ran.load(), 0);
    // Nothing drains after the reset, so even the job that finished must not have its completion
    // run by the destructor.
    EXPECT_EQ(completions_ran.load(), 0);
}

}  // namespace
}  // namespace zenth
