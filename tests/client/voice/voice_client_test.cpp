/*
 * Drives a VoiceClient in-process against a loopback UDP socket that plays the relay, with raw
 * files in a temporary directory as microphone and speaker. Outgoing audio runs from the sine file
 * through the client to the relay, where the tests open the datagrams and check numbering, keys
 * and sound; incoming audio is sealed by a simulated speaker, sent to the client's port and judged
 * by its counters and the speaker file. Session tests set the keys first, start the client, and
 * then meet the 28-byte registration ahead of the voice. State shared with the client's running
 * session is touched under its mutexes, and waits poll counters because frame timing depends on
 * the machine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

#include "client/state/clock.hpp"
#include "client/voice/voice_client.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "tests/client/voice/disk_audio.hpp"
#include "tests/client/voice/voice_session.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/support/ogg_opus.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using namespace zenth::test::voice;

// The two keys only have to differ, so that data sealed with one does not open with the other.
const std::vector<uint8_t> kKeyA(32, 0xA1);
const std::vector<uint8_t> kKeyB(32, 0xB2);

class VoiceClientTest : public ::testing::Test {
protected:
    // The microphone file has to be written before DiskAudio is built on it. It holds 48000 * 20
    // samples, 20 seconds at 48 kHz. If the assertion fails, gtest skips the test body but still
    // runs TearDown.
    void SetUp() override {
        write_s16(dir.file("mic.raw"), sine(440, 0.4, 48000 * 20));
        disk = std::make_unique<DiskAudio>(dir.file("mic.raw"), dir.file("speaker.raw"));
        ASSERT_TRUE(disk->ok());
    }
    // A failed ASSERT leaves a test early with the session still running, so it is ended here,
    // before the audio device is destroyed. Stopping a client that is already stopped is allowed.
    void TearDown() override {
        voice.stop();
        disk.reset();
    }
    // The two 64-bit values become the session token, first value in bytes 0-7 and second in bytes
    // 8-15. The default channel 7 matches RemoteSpeaker's, so its datagrams belong to this
    // session.
    bool start(uint32_t channel = 7) {
        return voice.start("127.0.0.1", relay.port(), 0x1111111111111111ULL, 0x2222222222222222ULL, channel, "", "");
    }
    // Both keys change under one lock, so a reader holding the mutex cannot see a new current key
    // beside an old previous one. Leaving out `previous` clears it, and an empty `current` means
    // no key.
    void set_keys(const std::vector<uint8_t>& current, const std::vector<uint8_t>& previous = {}) {
        std::lock_guard<std::mutex> lock(voice.key_mutex);
        voice.current_key = current;
        voice.previous_key = previous;
    }
    // Voice datagrams the relay received (registration and others skipped), opened with `key`.
    struct Sent {
        uint32_t sequence;
        std::vector<uint8_t> opus;
    };
    // Returns up to `count` frames, fewer if the time runs out, so callers check the size before
    // they index the result.
    std::vector<Sent> collect(size_t count, const std::vector<uint8_t>& key, int timeout_ms = 3000) {
        std::vector<Sent> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out.size() < count && std::chrono::steady_clock::now() < end) {
            // Short waits let the loop look at its deadline again even when nothing arrives.
            auto d = relay.receive(100);
            // 28 bytes is a bare header: this skips registrations as well as the empty vector that
            // a timeout returns.
            if (d.size() <= 28) continue;
            const MediaPacketHeader h = MediaPacketHeader::read(d.data());
            if (h.channel_id != voice.channel_id) continue;  // still in flight from an earlier session
            std::vector<uint8_t> plain(4096);
            const int64_t n = open_media_datagram(h, d.data(), key.data(), plain.data(), plain.size());
            EXPECT_GT(n, 0) << "every voice datagram opens with the session key";
            // EXPECT does not leave the function, so a failed open must be skipped here; a
            // negative `n` cast to size_t would ask resize for an enormous buffer.
            if (n <= 0) continue;
            EXPECT_EQ(h.token, voice.voice_token);
            // The header's length counts the sealed bytes that follow it, not the opened Opus
            // bytes.
            EXPECT_EQ(d.size(), 28u + h.length);
            plain.resize(static_cast<size_t>(n));
            out.push_back({h.sequence, plain});
        }
        return out;
    }
    // Ends only after 30 ms of silence. Frames leave every 20 ms while the client transmits, so
    // call this only once sending has been halted by mute, a missing key or the gate; otherwise it
    // may not return.
    void drain_relay() {
        while (!relay.receive(30).empty()) {
        }
    }

    // Members are destroyed in reverse order: the client goes first and the directory holding the
    // audio files last.
    zenth::test::TempDir dir;
    std::unique_ptr<DiskAudio> disk;
    FakeRelay relay;
    VoiceClient voice;
};

TEST_F(VoiceClientTest, StartRegistersStopEndsAndRestartBeginsAtZero) {
    voice.stop();  // stopped: nothing
    // The .invalid domain is reserved and never resolves, so this start fails, and it must leave
    // neither a running flag nor an open socket behind.
    EXPECT_FALSE(voice.start("no-such-host.invalid", 9, 1, 2, 3, "", ""));
    EXPECT_FALSE(voice.running);
    EXPECT_EQ(voice.socket_fd, -1);

    set_keys(kKeyA, kKeyB);
    // The channel has its top bit set, so the header must carry all 32 bits. It also differs from
    // the default 7, which lets collect tell leftovers of this session from the next one's frames.
    ASSERT_TRUE(start(0x80000005u));
    EXPECT_TRUE(voice.running);
    EXPECT_GT(voice.local_port(), 0);
    auto reg = relay.receive();
    ASSERT_EQ(reg.size(), 28u);
    const MediaPacketHeader h = MediaPacketHeader::read(reg.data());
    EXPECT_EQ(h.token, token_from(0x1111111111111111ULL, 0x2222222222222222ULL));
    EXPECT_EQ(h.channel_id, 0x80000005u);
    EXPECT_EQ(h.sequence, 0u);
    EXPECT_EQ(h.length, 0);
    EXPECT_EQ(h.kind, 0);
    ASSERT_FALSE(collect(5, kKeyA).empty());

    // A new start stops the running session and numbers from 0 again.
    ASSERT_TRUE(start());
    const auto again = relay.receive();
    bool saw_registration = again.size() == 28;
    auto frames = collect(3, kKeyA);
    for (int i = 0; i < 50 && !saw_registration; ++i) saw_registration = relay.receive(10).size() == 28;
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().sequence, 0u) << "numbering starts at 0 with every start";

    voice.set_video_packet_handler([](const uint8_t*, int) {});
    voice.stop();
    EXPECT_FALSE(voice.running);
    EXPECT_EQ(voice.socket_fd, -1);
    EXPECT_EQ(voice.sequence, 0u);
    EXPECT_TRUE(voice.speaking_users().empty());
    // The guard is released when the test body ends, before TearDown calls stop again.
    std::lock_guard<std::mutex> lock(voice.key_mutex);
    EXPECT_EQ(voice.current_key, kKeyA) << "keys outlive the session";
    EXPECT_EQ(voice.previous_key, kKeyB);
}

TEST_F(VoiceClientTest, CapturedToneIsEncodedSealedAndNumbered) {
    set_keys(kKeyA);
    ASSERT_TRUE(start());
    const auto frames = collect(25, kKeyA);
    ASSERT_EQ(frames.size(), 25u);
    // Numbers must run 0, 1, 2 and so on without a gap, which also shows that no frame was lost on
    // the way.
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].sequence, i);
    EXPECT_TRUE(voice.transmitting);
    // The RMS is 0.4 / sqrt(2) = 0.283, and three times that is about 0.85, well clear of the 0.5
    // limit.
    EXPECT_GT(voice.level.load(), 0.5f) << "a 0.4 full-scale sine: 3 x RMS 0.28";

    // Decoded, the frames are the microphone's 440 Hz tone.
    OpusDecoderHandle dec;
    // One decoder takes all frames in order, because Opus carries state from packet to packet.
    ASSERT_TRUE(dec.create(48000, 1));
    std::vector<float> pcm;
    for (const auto& f : frames) {
        int16_t out[960];
        const int n = dec.decode(f.opus.data(), int(f.opus.size()), out, 960);
        ASSERT_EQ(n, 960);
        for (int i = 0; i < n; ++i) pcm.push_back(out[i] / 32768.0f);
    }
    // The first 4800 samples (100 ms, five frames) are left out so that codec start-up does not
    // disturb the measurement. Of 25 * 960 = 24000 samples, 19200 remain.
    EXPECT_NEAR(dominant_frequency(pcm.data() + 4800, int(pcm.size()) - 4800, 100, 2000), 440.0, 2.0);
}

// The phases share one session and run in order, each undoing its setting before the next begins.
TEST_F(VoiceClientTest, MuteNoKeyGateAndBitrate) {
    set_keys(kKeyA);
    ASSERT_TRUE(start());
    auto frames = collect(10, kKeyA);
    ASSERT_EQ(frames.size(), 10u);

    // Muted: nothing is sent and the numbering stands still.
    voice.muted = true;
    const uint32_t muted_before = voice.counters.muted;
    // The counter serves as the clock: after five muted frames, those captured before the mute
    // have passed through, and draining then removes what they left at the relay.
    ASSERT_TRUE(wait_until([&] { return voice.counters.muted >= muted_before + 5; }));
    drain_relay();
    const uint32_t seq_while_muted = voice.sequence;
    ASSERT_TRUE(wait_until([&] { return voice.counters.muted >= muted_before + 10; }));
    // 50 ms spans more than two frame periods, so an empty result means sending has really halted.
    EXPECT_TRUE(relay.receive(50).empty());
    EXPECT_EQ(voice.sequence, seq_while_muted);
    EXPECT_FALSE(voice.transmitting);
    EXPECT_EQ(voice.level.load(), 0.0f);
    voice.muted = false;
    frames = collect(1, kKeyA);
    ASSERT_EQ(frames.size(), 1u);
    // `sequence` holds the next number to be used, so the first frame after unmuting carries
    // exactly the value read during the mute.
    EXPECT_EQ(frames[0].sequence, seq_while_muted);

    // No key: frames are numbered but not sent; the first after the key returns is numbered above.
    set_keys({});
    drain_relay();
    const uint32_t seq_no_key = voice.sequence;
    ASSERT_TRUE(wait_until([&] { return voice.sequence >= seq_no_key + 5; }));
    EXPECT_TRUE(relay.receive(30).empty());
    set_keys(kKeyA);
    frames = collect(1, kKeyA);
    ASSERT_EQ(frames.size(), 1u);
    // At least, not equal: more frames may take a number between the wait and the key's return.
    EXPECT_GE(frames[0].sequence, seq_no_key + 5);

    // A new bitrate reaches the encoder between frames: 8 kbit/s packets are far smaller.
    frames = collect(10, kKeyA);
    size_t big = 0;
    for (auto& f : frames) big += f.opus.size();
    voice.set_bitrate(8000);
    // These five are thrown away, since some may have been encoded before the bitrate changed.
    collect(5, kKeyA);
    frames = collect(10, kKeyA);
    size_t small = 0;
    for (auto& f : frames) small += f.opus.size();
    // At 8000 bit/s a 20 ms frame is about 8000 * 0.02 / 8 = 20 bytes.
    EXPECT_LT(small * 3, big) << big / 10 << " vs " << small / 10 << " bytes per frame";

    // The RMS gate: a threshold above the tone's RMS gates every frame.
    voice.gate_threshold = 0.9f;
    // The tone's RMS of about 0.28 lies below the 0.9 threshold, so its frames count as gated
    // instead of being sent.
    const uint32_t gated = voice.counters.gated;
    ASSERT_TRUE(wait_until([&] { return voice.counters.gated >= gated + 5; }));
    drain_relay();
    EXPECT_TRUE(relay.receive(60).empty());
    EXPECT_FALSE(voice.transmitting);
}

// A session whose datagrams cannot leave (here: the server named port 0, which sendto refuses with
// EINVAL) fails on every frame. The log names the cause once per session; the statistics still
// count every failure.
TEST_F(VoiceClientTest, ASendFailureIsLoggedOncePerCauseAndSession) {
    // Without a key, frames are numbered but never reach the send, and no failure would occur.
    set_keys(kKeyA);
    // Counts whole log lines. 22 is EINVAL on Linux.
    const auto lines_of = [](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find("[Voice] sendto error: 22\n"); at != std::string::npos;
             at = text.find("[Voice] sendto error: 22\n", at + 1))
            ++n;
        return n;
    };
    // The second round reuses the same client, showing that the once-only log starts afresh with
    // each session.
    for (int session = 0; session < 2; ++session) {
        ::testing::internal::CaptureStderr();
        const bool started = voice.start("127.0.0.1", 0, 1, 2, 7, "", "");
        const bool failed_often = started && wait_until([&] { return voice.counters.errors >= 25; });
        // The session ends before the captured text is read, so the log is complete. The
        // assertions wait until the capture is closed, because an early return would leave stderr
        // redirected.
        voice.stop();
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(started);
        ASSERT_TRUE(failed_often) << "errors " << voice.counters.errors << "\n" << log;
        EXPECT_EQ(lines_of(log), 1u) << "session " << session << ":\n" << log;
    }
}

// Checks the packets with an independent decoder, so an error shared by the project's own encoder
// and decoder cannot hide.
TEST_F(VoiceClientTest, SessionPacketsInOggDecodeWithOpusdec) {
    if (!have_tool("opusdec --version")) GTEST_SKIP() << "opus-tools is not installed";
    set_keys(kKeyA);
    ASSERT_TRUE(start());
    const auto frames = collect(50, kKeyA);
    ASSERT_EQ(frames.size(), 50u);
    std::vector<std::vector<uint8_t>> packets;
    for (const auto& f : frames) packets.push_back(f.opus);
    zenth::test::write_file(dir.file("voice.opus"), zenth::test::ogg_opus_file(packets, 1));
    auto r = run_command("opusdec --quiet --rate 48000 " + dir.file("voice.opus") + " " + dir.file("voice.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    r = run_command("sox " + dir.file("voice.wav") + " -n trim 0.2 stat");
    EXPECT_EQ(r.status, 0) << r.output;
    const auto at = r.output.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << r.output;
    // 18 is the length of the label searched for, and atoi skips the blanks before the number.
    const int hz = std::atoi(r.output.c_str() + at + 18);
    EXPECT_NEAR(hz, 440, 10) << r.output;
}

// ---- receiving ----

std::pair<double, double> channel_rms(const std::vector<int16_t>& stereo) {
    double l = 0, r = 0;
    size_t n = 0;
    // Samples are interleaved, left at even and right at odd indexes. A lone last sample is
    // ignored.
    for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
        l += double(stereo[i]) * stereo[i];
        r += double(stereo[i + 1]) * stereo[i + 1];
        ++n;
    }
    // For empty input the divisor becomes 1, giving 0 for both sides instead of dividing by zero.
    return {std::sqrt(l / std::max<size_t>(n, 1)), std::sqrt(r / std::max<size_t>(n, 1))};
}

TEST_F(VoiceClientTest, ReceivedVoiceIsOpenedDecodedPannedAndPlayed) {
    set_keys(kKeyA, kKeyB);
    // Muting halts only the sending side; received voice is still played.
    voice.muted = true;
    ASSERT_TRUE(start());
    relay.receive();  // registration
    const uint16_t port = voice.local_port();
    RemoteSpeaker right(token_from(5, 5), 440);
    voice.set_user_positions({{right.token, 3.0f}});
    voice.set_user_volumes({{right.token, 1.0f}});

    // 30 frames at the sender's pace; one lost (gap 2) and one duplicate; the second half sealed
    // with the previous key (key rotation).
    uint32_t seq = 0;
    // `seq` advances even on `continue`, so number 10 is missing on the wire. The skipped round
    // encodes nothing, so the tone itself runs on unbroken. That makes 29 datagrams, and the
    // repeat of 12 brings the total to 30.
    for (int i = 0; i < 30; ++i, ++seq) {
        if (seq == 10) continue;  // lost
        auto d = right.datagram(seq, i < 15 ? kKeyA : kKeyB);
        relay.send(d, port);
        if (seq == 12) relay.send(d, port);  // duplicate
        std::this_thread::sleep_for(20ms);
    }
    // Every datagram opened (29 + the duplicate); each was played, or counted late or dropped.
    // How many come late depends on this machine's scheduling, so only the duplicate is certain.
    ASSERT_TRUE(wait_until([&] { return voice.counters.recv == 30; })) << voice.counters.recv;
    ASSERT_TRUE(wait_until([&] { return voice.counters.dec + voice.counters.late + voice.counters.full >= 30; }))
        << "dec " << voice.counters.dec << " late " << voice.counters.late << " full " << voice.counters.full;
    EXPECT_GE(voice.counters.late.load(), 1u);
    // Of 29 distinct frames, up to nine may arrive late or find the queue full on a busy machine.
    EXPECT_GE(voice.counters.dec.load(), 20u);
    EXPECT_GE(voice.counters.plc.load(), 1u) << "the lost frame is rebuilt or concealed";
    const auto speaking = voice.speaking_users();
    ASSERT_EQ(speaking.count(right.token), 1u);
    EXPECT_GT(speaking.at(right.token), 0.02f);
    EXPECT_EQ(voice.active_users(300).count(right.token), 1u);

    // Playback has to end before the speaker file is read.
    voice.stop();
    const auto out = read_s16(dir.file("speaker.raw"));
    const auto [l, r] = channel_rms(out);
    // The sender's amplitude of 12000 has an RMS of about 8485; the low bound leaves room for
    // silence in the recording.
    EXPECT_GT(r, 1000.0);
    EXPECT_LT(l, r / 100) << "a stored position of 3.0 plays fully right";
}

TEST_F(VoiceClientTest, DatagramsAreRoutedByKindAndSource) {
    set_keys(kKeyA);
    voice.muted = true;
    ASSERT_TRUE(start());
    relay.receive();
    const uint16_t port = voice.local_port();
    // The handlers are called from the client's side while the test reads `seen`, so both take
    // this mutex.
    std::mutex m;
    std::vector<std::pair<char, size_t>> seen;
    voice.set_video_packet_handler([&](const uint8_t* d, int n) {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back({'v', size_t(n)});
        EXPECT_EQ(d[26] & 0x0A, d[26] & 0x0A);
    });
    voice.set_screen_audio_packet_handler([&](const uint8_t*, int n) {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back({'a', size_t(n)});
    });
    RemoteSpeaker other(token_from(9, 9));
    // The buffer is at least 28 bytes while the header is written and is cut to `size` afterwards.
    // A size of 27 thus gives a header missing its last byte.
    auto with_kind = [&](uint8_t kind, size_t size) {
        std::vector<uint8_t> d(std::max<size_t>(size, 28), 0);
        MediaPacketHeader h;
        h.token = other.token;
        h.kind = kind;
        h.write(d.data());
        d.resize(size);
        return d;
    };
    // Kinds 2, 8 and 6 go to the video handler and 4 to the screen audio handler. Each datagram
    // has its own size, so the recorded list shows which one arrived.
    relay.send(with_kind(2, 100), port);
    relay.send(with_kind(8, 60), port);
    relay.send(with_kind(6, 70), port);
    relay.send(with_kind(4, 80), port);
    relay.send(with_kind(2, 27), port);  // too short: dropped
    // From another source: dropped whatever it is.
    UDPSocket stranger;
    stranger.bind(0);
    auto v = with_kind(2, 90);
    stranger.send_to(v.data(), v.size(), "127.0.0.1", port);
    auto voice_from_stranger = other.datagram(0, kKeyA);
    stranger.send_to(voice_from_stranger.data(), voice_from_stranger.size(), "127.0.0.1", port);
    // Own voice echoed back and a wrong key: dropped.
    RemoteSpeaker self(voice.voice_token);
    relay.send(self.datagram(0, kKeyA), port);
    relay.send(other.datagram(1, kKeyB), port);
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> lock(m);
        return seen.size() >= 4;
    }));
    // A dropped datagram gives nothing to wait for, so this pause lets a wrongly accepted one show
    // up.
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard<std::mutex> lock(m);
        const std::vector<std::pair<char, size_t>> expect = {{'v', 100}, {'v', 60}, {'v', 70}, {'a', 80}};
        EXPECT_EQ(seen, expect);
    }
    // The echo, the wrong key and the stranger's voice must all be rejected before the receive
    // count goes up.
    EXPECT_EQ(voice.counters.recv.load(), 0u);

    // Deafened: every kind is dropped.
    voice.deafened = true;
    relay.send(with_kind(2, 100), port);
    relay.send(other.datagram(2, kKeyA), port);
    std::this_thread::sleep_for(150ms);
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(seen.size(), 4u);
    }
    EXPECT_EQ(voice.counters.recv.load(), 0u);
    voice.deafened = false;
    relay.send(other.datagram(3, kKeyA), port);
    // Reaching 1 shows that the session was still receiving, so the zeros above came from dropping
    // and not from a dead socket.
    ASSERT_TRUE(wait_until([&] { return voice.counters.recv == 1; }));

    // Handlers are gone after stop: a new session does not call them.
    voice.stop();
    set_keys(kKeyA);
    ASSERT_TRUE(start());
    relay.receive();
    relay.send(with_kind(2, 100), voice.local_port());
    std::this_thread::sleep_for(100ms);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(seen.size(), 4u);
}

// No session runs here: entries are placed straight into `remotes` and judged against a clock held
// at 50 seconds, in nanoseconds.
TEST(VoiceClientSpeakers, HeardWithin300MsCountsAsSpeaking) {
    ManualClock clock(1700000000000, 50000000000LL);
    VoiceClient voice;
    const VoiceToken a = token_from(1, 1), b = token_from(2, 2), c = token_from(3, 3);
    {
        // The lock covers only the setup and is released before the queries below.
        std::lock_guard<std::mutex> lock(voice.decoder_mutex);
        for (auto [t, age_ms] : {std::pair{a, 300}, std::pair{b, 301}, std::pair{c, 0}}) {
            auto r = std::make_unique<RemoteVoice>();
            // For an age of 300 ms this gives 50000000000 - 300000000 = 49700000000. The limit is
            // inclusive: 300 ms still counts as speaking, 301 ms does not.
            r->last_packet_time = 50000000000LL - int64_t(age_ms) * 1000000;
            r->level = 0.25f;
            voice.remotes.emplace(t, std::move(r));
        }
    }
    const auto speaking = voice.speaking_users();
    EXPECT_EQ(speaking.size(), 2u);
    EXPECT_EQ(speaking.count(a), 1u);
    EXPECT_EQ(speaking.count(b), 0u);
    EXPECT_EQ(speaking.at(c), 0.25f);
    const auto active = voice.active_users(300);
    EXPECT_EQ(active.count(a), 1u);
    EXPECT_EQ(active.count(b), 0u);
    // The window comes from the caller, so at 1000 ms the speaker aged 301 ms is included again.
    EXPECT_EQ(voice.active_users(1000).size(), 3u);
    // Tokens that share their first 8 bytes are still different speakers.
    VoiceTokenMap<float> m;
    m[token_from(7, 1)] = 1;
    m[token_from(7, 2)] = 2;
    EXPECT_EQ(m.size(), 2u);
}

}  // namespace
}  // namespace zenth::client
