// The session's threads while the user-interface thread changes everything it may change: keys,
// bitrate, gains, user maps, effects, handlers, mute and deafen, and stop/start. Meant for
// ThreadSanitizer (see ZENTH_TSAN), and a plain stress test otherwise.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "client/voice/voice_client.hpp"
#include "tests/client/voice/disk_audio.hpp"
#include "tests/client/voice/voice_session.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using namespace zenth::test::voice;

// Runs one voice session, restarted about every 40 rounds, under two sources of load. The feeder
// thread sends encrypted datagrams through the relay to the session's current port and drains what
// the session sends back, while the test's own thread rewrites settings, keys, effects and
// handlers. The two threads share only atomics (port, feeding, key_seed) and the relay. Order
// matters at the end: the feeder is joined, then the session stopped, and only then are the counts
// judged.
TEST(VoiceThreads, SettingsKeysAndRestartsWhileAudioFlows) {
    zenth::test::TempDir dir;
    write_s16(dir.file("mic.raw"), sine(300, 0.4, 48000 * 10));
    DiskAudio disk(dir.file("mic.raw"), dir.file("speaker.raw"));
    ASSERT_TRUE(disk.ok());
    FakeRelay relay;
    VoiceClient voice;
    const std::vector<uint8_t> k1(32, 1), k2(32, 2);
    {
        // key_mutex guards both current_key and previous_key, so each change of them is made under
        // it, even this one before start.
        std::lock_guard<std::mutex> lock(voice.key_mutex);
        voice.current_key = k1;
    }
    VoiceEffectChain* chain = voice.effect_chain();
    chain->enabled = true;
    ASSERT_TRUE(voice.start("127.0.0.1", relay.port(), 1, 2, 7, "", ""));
    // Atomic because a restart stores a new local port while the feeder is reading it.
    std::atomic<uint16_t> port{voice.local_port()};
    std::atomic<bool> feeding{true};
    std::atomic<int> key_seed{1};

    // Another speaker at its own pace, and the relay's socket drained of what the session sends.
    std::thread feeder([&] {
        RemoteSpeaker other(token_from(9, 9));
        uint32_t seq = 0;
        while (feeding) {
            const std::vector<uint8_t> key(32, static_cast<uint8_t>(key_seed.load()));
            relay.send(other.datagram(seq++, key), port);
            // The video datagram takes the number the next voice one will also use: after voice 6,
            // seq is 7, video goes out as 7, and so does the following voice datagram.
            if (seq % 7 == 0) relay.send(other.datagram(seq, key, 2), port);  // a video kind
            while (!relay.receive(1).empty()) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(18));
        }
    });

    std::atomic<int> handled{0};
    uint64_t flowed = 0;  // voice sent and received over every session of the test
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    int round = 0;
    while (std::chrono::steady_clock::now() < end) {
        ++round;
        {
            std::lock_guard<std::mutex> lock(voice.key_mutex);
            // Round 1 leaves previous k1 and current k2, round 2 the reverse, so both keys are
            // held from then on. A datagram the feeder sealed just before key_seed changes still
            // matches one of them.
            voice.previous_key = voice.current_key;
            voice.current_key = (round % 2) ? k2 : k1;
        }
        key_seed = (round % 2) ? 2 : 1;
        // The differing moduli keep the settings from changing in step: muted comes every 9th
        // round, deafened every 11th, both together first at round 99.
        voice.set_bitrate(round % 3 ? 24000 : 64000);
        voice.gate_threshold = (round % 5 == 0) ? 0.9f : 0.0f;
        voice.noise_suppression = round % 4 != 0;
        voice.vad_gate = round % 6 == 0;
        voice.transmit_gain = 1.0f + (round % 3) * 0.5f;
        voice.receive_gain = 0.5f + (round % 2);
        voice.muted = round % 9 == 0;
        voice.deafened = round % 11 == 0;
        voice.set_user_volumes({{token_from(9, 9), 0.8f}});
        voice.set_user_positions({{token_from(9, 9), (round % 3) - 1.0f}});
        chain->pitch_semitones = (round % 4) * 3.0f;
        chain->set_reverb(0.3f, 0.4f, (round % 2) * 0.5f);
        chain->set_telephone(round % 3 == 0);
        chain->set_robot(round % 5 == 0, 100.0f);
        chain->set_bitcrush(round % 2 ? 8 : 16, 1 + round % 3);
        // Replaces the handler while video may be arriving. It captures handled by reference, so
        // the session has to be stopped before that counter goes out of scope.
        voice.set_video_packet_handler([&](const uint8_t*, int) { ++handled; });
        (void)voice.speaking_users();
        (void)voice.active_users(300);
        (void)voice.level.load();
        (void)voice.transmitting.load();
        (void)voice.vad_probability.load();
        if (round % 40 == 0) {
            // Read before start, so that the ending session's counts are not lost to the next one.
            flowed += voice.counters.recv.load() + voice.counters.sent.load();
            // Called without a stop first, so the restart happens on a running session with the
            // feeder still sending.
            ASSERT_TRUE(voice.start("127.0.0.1", relay.port(), 1, 2, 7, "", ""));
            port = voice.local_port();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    feeding = false;
    feeder.join();
    voice.stop();
    flowed += voice.counters.recv.load() + voice.counters.sent.load();
    EXPECT_GT(flowed, 0u);
    EXPECT_GT(handled.load(), 0);
}

}  // namespace
}  // namespace zenth::client
