#include "shared/util/work_pool.hpp"

#include <cstdio>
#include <exception>
#include <utility>

namespace zenth {

WorkPool::WorkPool(int threads, unsigned long max_pending) : max_pending_(max_pending) {
    const int count = threads < 1 ? 1 : threads;
    workers_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) workers_.emplace_back([this] { worker_loop(); });
}

WorkPool::~WorkPool() {
    {
        // Written under the lock so that a worker between its stop check and its wait cannot
        // miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
    }
    work_cv_.notify_all();
    for (std::thread& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
    // queue_ and completions_ are destroyed with the object, unrun.
}

bool WorkPool::submit(std::function<void()> work, std::function<void()> done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.size() + running_ + completions_.size() >= max_pending_) return false;
        queue_.push_back(Job{std::move(work), std::move(done)});
    }
    work_cv_.notify_one();
    return true;
}

void WorkPool::drain_completions() {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready.swap(completions_);
    }
    for (std::function<void()>& done : ready) {
        if (!done) continue;
        // A throwing completion must not take the completions behind it down with it: their
        // owners would wait for results that never come.
        try {
            done();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[WorkPool] Completion threw: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "[WorkPool] Completion threw an unknown exception\n");
        }
    }
}

size_t WorkPool::pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size() + running_ + completions_.size();
}

void WorkPool::wait_idle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_cv_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void WorkPool::worker_loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_cv_.wait(lock, [this] { return stop_.load() || !queue_.empty(); });
            if (stop_.load()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
        }
        if (job.work) {
            try {
                job.work();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "[WorkPool] Job threw: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "[WorkPool] Job threw an unknown exception\n");
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --running_;
            completions_.push_back(std::move(job.done));
        }
        idle_cv_.notify_all();
        // job.work is destroyed here, outside the lock.
    }
}

}  // namespace zenth
