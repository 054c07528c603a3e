// A data race of our own, for the ThreadSanitizer step to find. test.sh runs this program with the
// suppressions of the ThreadSanitizer tests and expects the race to be reported (exit status 66 and
// a report naming this file): suppressions wide enough to hide a race of our own code fail the run.
//
// The race is made where the suppressions act: a desktop-audio capture runs on its own thread, with
// PulseAudio's client library loaded and its mainloop thread busy, and that thread counts the blocks
// it read into a plain integer that the main thread reads without a lock.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "client/voice/screen_audio_capture.hpp"
#include "tests/support/pulse_session.hpp"

namespace {

// Plain on purpose: written by the capture thread, read by the main thread.
int g_blocks_read = 0;

}  // namespace

int main() {
    zenth::test::PulseSession pulse;
    if (!pulse.ok()) {
        std::fprintf(stderr, "[tsan_canary] no PulseAudio server started\n");
        return 1;
    }
    auto capture = zenth::client::ScreenAudioCapture::create();
    if (!capture || !capture->init(0, 48000, 2)) {
        std::fprintf(stderr, "[tsan_canary] the desktop-audio capture did not start\n");
        return 1;
    }
    std::thread reader([&] {
        int16_t pcm[960 * 2];
        for (int i = 0; i < 10; ++i) {
            if (capture->read(pcm, 960) != 960) break;
            ++g_blocks_read;
        }
    });
    int seen = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (seen < 10 && std::chrono::steady_clock::now() < until) {
        seen = g_blocks_read;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    capture->stop();
    std::printf("[tsan_canary] %d blocks read\n", seen);
    return 0;
}
