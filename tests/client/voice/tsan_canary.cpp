// Data races of our own, for the ThreadSanitizer step to find. test.sh runs this program once per
// race with the suppressions of the ThreadSanitizer tests and expects each race to be reported (exit
// status 66 and a report naming this file): suppressions wide enough to hide a race of our own code
// fail the run.
//
// Both races are made where the suppressions act: a desktop-audio capture runs on its own thread,
// with PulseAudio's client library loaded and its mainloop thread busy.
//   tsan_canary counter   the capture thread counts the blocks it read into a plain integer that the
//                         main thread reads without a lock.
//   tsan_canary buffer    PulseAudio's read (pa_simple_read, its memcpy inside libpulse-simple) fills
//                         a block that the main thread reads at the same time: the write is made by
//                         the library, so only a suppression that spares the library's own calls and
//                         no more leaves it visible.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "client/voice/screen_audio_capture.hpp"
#include "tests/support/pulse_session.hpp"

namespace {

constexpr int kBlocks = 10;
constexpr int kFrames = 960;  // 20 ms at 48 kHz
constexpr int kChannels = 2;

// Plain on purpose: written by the capture thread, read by the main thread.
int g_blocks_read = 0;
// Plain on purpose: filled by PulseAudio's read on the capture thread, read by the main thread.
int16_t g_block[kFrames * kChannels];

int counter_race(zenth::client::ScreenAudioCapture& capture) {
    std::thread reader([&] {
        int16_t pcm[kFrames * kChannels];
        for (int i = 0; i < kBlocks; ++i) {
            if (capture.read(pcm, kFrames) != kFrames) break;
            ++g_blocks_read;
        }
    });
    int seen = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (seen < kBlocks && std::chrono::steady_clock::now() < until) {
        seen = g_blocks_read;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    return seen;
}

// Sums the block as it stands: the reads that race with PulseAudio's writes.
long peek_block() {
    long sum = 0;
    for (const int16_t sample : g_block) sum += sample;
    return sum;
}

int buffer_race(zenth::client::ScreenAudioCapture& capture) {
    // Relaxed: the count and the end tell the main thread nothing about the block (no ordering, so
    // ThreadSanitizer sees no synchronisation between the two threads before the join).
    std::atomic<int> blocks{0};
    std::atomic<bool> finished{false};
    std::thread reader([&] {
        for (int i = 0; i < kBlocks; ++i) {
            if (capture.read(g_block, kFrames) != kFrames) break;
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
        finished.store(true, std::memory_order_relaxed);
    });
    long sum = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!finished.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until) {
        sum += peek_block();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Once more after the last block was written, so that a read follows a write even on a machine
    // where the loop above did not run while the reader was busy.
    sum += peek_block();
    reader.join();
    std::printf("[tsan_canary] block sum %ld\n", sum);
    return blocks.load(std::memory_order_relaxed);
}

}  // namespace

int main(int argc, char** argv) {
    const char* which = argc > 1 ? argv[1] : "";
    const bool counter = std::strcmp(which, "counter") == 0;
    if (!counter && std::strcmp(which, "buffer") != 0) {
        std::fprintf(stderr, "usage: tsan_canary counter|buffer\n");
        return 2;
    }
    zenth::test::PulseSession pulse;
    if (!pulse.ok()) {
        std::fprintf(stderr, "[tsan_canary] no PulseAudio server started\n");
        return 1;
    }
    auto capture = zenth::client::ScreenAudioCapture::create();
    if (!capture || !capture->init(0, 48000, kChannels)) {
        std::fprintf(stderr, "[tsan_canary] the desktop-audio capture did not start\n");
        return 1;
    }
    const int blocks = counter ? counter_race(*capture) : buffer_race(*capture);
    capture->stop();
    std::printf("[tsan_canary] %s: %d blocks read\n", which, blocks);
    return 0;
}
