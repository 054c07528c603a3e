// A few worker threads with a bounded backlog. Each job is a work function run on a worker and a
// completion run later on the owner's thread, inside drain_completions(). The owner is the
// user-interface thread, so completions may touch single-threaded state; work functions must not.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zenth {

class WorkPool {
public:
    struct Job {
        std::function<void()> work;
        std::function<void()> done;
    };

    // Starts max(1, threads) workers at once. A job counts against max_pending from submit() until
    // its completion has been taken by drain_completions().
    WorkPool(int threads, unsigned long max_pending);
    // Stops the workers and joins them. A work function already running finishes first; queued
    // jobs and undrained completions are destroyed without being run.
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // False (both functions stay with the caller) when the backlog is full. Either may be empty.
    bool submit(std::function<void()> work, std::function<void()> done);
    // Owner's thread only: runs the completions of finished jobs in the order the jobs finished.
    // A completion may submit to this pool.
    void drain_completions();
    // Queued + running + undrained completions.
    size_t pending();
    // Blocks until no job is queued or running; completions may still be undrained.
    void wait_idle();

private:
    void worker_loop();

    size_t max_pending_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable work_cv_;
    std::condition_variable idle_cv_;
    std::deque<Job> queue_;
    std::vector<std::function<void()>> completions_;
    size_t running_ = 0;
    std::vector<std::thread> workers_;
};

}  // namespace zenth
