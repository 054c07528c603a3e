// Counters of the main loop that a benchmark reads from outside the process: turns of the loop,
// frames built (a Dear ImGui frame run) and frames presented (rasterised and swapped).
//
// The program keeps the counts in its own memory. Only when the environment variable
// VYN_FRAME_COUNTERS names an existing file of exactly sizeof(FrameCounterBlock) bytes, made by the
// benchmark, are they mapped onto that file (shared), so the benchmark reads them with no help of the
// program: no signal, no extra turn, nothing written by the program but the counts. Nothing is
// created, and a file of any other size is left alone.
//
// Header-only, so the baseline program of the benchmarks (bench/minimal_window.cpp) counts alike.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace zenth::client {

struct FrameCounterBlock {
    std::atomic<uint64_t> turns{0};
    std::atomic<uint64_t> built{0};
    std::atomic<uint64_t> presented{0};
    std::atomic<uint64_t> reserved{0};
};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "counters are shared between processes");

inline constexpr const char* FRAME_COUNTERS_ENV = "VYN_FRAME_COUNTERS";

class FrameCounters {
public:
    FrameCounters() = default;
    ~FrameCounters() {
        if (mapped_) munmap(mapped_, sizeof(FrameCounterBlock));
    }
    FrameCounters(const FrameCounters&) = delete;
    FrameCounters& operator=(const FrameCounters&) = delete;

    // Maps the counters onto the file named by VYN_FRAME_COUNTERS when there is one of the right size;
    // true when they are shared from now on. Counts made before are carried over.
    bool share_from_environment() {
        const char* path = std::getenv(FRAME_COUNTERS_ENV);
        if (!path || !*path || mapped_) return false;
        const int fd = open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return false;
        struct stat st{};
        void* p = MAP_FAILED;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(sizeof(FrameCounterBlock))) {
            p = mmap(nullptr, sizeof(FrameCounterBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        }
        close(fd);
        if (p == MAP_FAILED) return false;
        auto* shared = static_cast<FrameCounterBlock*>(p);
        shared->turns.store(local_.turns.load(std::memory_order_relaxed), std::memory_order_relaxed);
        shared->built.store(local_.built.load(std::memory_order_relaxed), std::memory_order_relaxed);
        shared->presented.store(local_.presented.load(std::memory_order_relaxed), std::memory_order_relaxed);
        mapped_ = shared;
        return true;
    }

    void count_turn() { bump(block().turns); }
    void count_built() { bump(block().built); }
    void count_presented() { bump(block().presented); }

    uint64_t turns() const { return block().turns.load(std::memory_order_relaxed); }
    uint64_t built() const { return block().built.load(std::memory_order_relaxed); }
    uint64_t presented() const { return block().presented.load(std::memory_order_relaxed); }

private:
    // Only the user-interface thread counts: a relaxed load and store, no locked instruction.
    static void bump(std::atomic<uint64_t>& c) {
        c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    FrameCounterBlock& block() { return mapped_ ? *mapped_ : local_; }
    const FrameCounterBlock& block() const { return mapped_ ? *mapped_ : local_; }

    FrameCounterBlock local_;
    FrameCounterBlock* mapped_ = nullptr;
};

}  // namespace zenth::client
