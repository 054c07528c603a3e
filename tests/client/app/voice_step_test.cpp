// The voice step on a real VoiceClient (SDL's dummy audio driver) against a local UDP endpoint,
// and the voice-sessions log with a set clock and time zone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <ctime>
#include <fstream>
#include <sstream>

#include "client/app/app.hpp"
#include "client/app/voice_sessions_log.hpp"
#include "shared/protocol/messages.hpp"
#include "shared/util/udp_socket.hpp"
#include "client/ui/channel_list.hpp"
#include "tests/client/app/app_test_support.hpp"
#include "tests/client/app/server_login.hpp"
#include "tests/client/state/deliver.hpp"
#include "tests/client/voice/disk_audio.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/audio_unavailable.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

std::array<uint8_t, 16> token_of(uint8_t b) {
    std::array<uint8_t, 16> t;
    t.fill(b);
    return t;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

VoiceParticipant participant(uint32_t id, const std::string& name, uint8_t token) {
    VoiceParticipant p;
    p.user_id = id;
    p.username = name;
    p.voice_token = token_of(token);
    return p;
}

// A logged-in App with a relay endpoint to send voice to; the session log in a temporary folder.
struct VoiceApp {
    zenth::test::TempDir dir;
    TestApp t;
    UDPSocket relay;
    VoiceApp() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        relay.bind(0);
        t.app.voice_log_path = dir.file("voice_sessions.log");
        t.app.config.server_host = "127.0.0.1";
        t.app.config.voice_mode = 0;
        t.app.state.own_user_id = 1;
        t.app.state.own_username = "me";
    }
    ~VoiceApp() { t.app.voice.stop(); }
    // A join as the server answers it: the channel chosen, port and token stored.
    void joined(uint32_t channel, uint8_t token, uint32_t cap = 128) {
        t.app.state.voice_channel_id = channel;
        t.app.state.voice_udp_port = relay.local_port();
        t.app.state.voice_token = token_of(token);
        t.app.state.voice_max_bitrate_kbps = cap;
    }
    // Call 7 of conversation 900 as the server connects it, in place of any call before it.
    void call_connected() {
        DmCallState& call = t.app.state.dm_call;
        call = DmCallState{};
        call.call_id = 7;
        call.conversation_id = 900;
        call.state = 2;
        call.voice_token = token_of(0x77);
        call.udp_port = relay.local_port();
    }
    std::vector<VoiceStateRequest> sent_states() {
        std::vector<VoiceStateRequest> out;
        for (const auto& s : t.take_sent()) {
            if (s.type == to_u16(MessageType::VoiceStateRequest)) out.push_back(TestApp::decode<VoiceStateRequest>(s));
        }
        return out;
    }
    std::vector<uint8_t> voice_key() {
        std::lock_guard<std::mutex> lock(t.app.voice.key_mutex);
        return t.app.voice.current_key;
    }
};

TEST(VoiceStep, JoinStartsOnceWithTheCappedBitrateAndTheChannelKey) {
    struct Case {
        int setting;
        uint32_t cap;
        int bitrate;
    };
    for (const Case c : {Case{512, 128, 128000}, Case{64, 0, 0}, Case{32, 128, 32000}}) {
        VoiceApp v;
        v.t.app.config.voice_bitrate = c.setting;
        v.joined(5, 0x21, c.cap);
        v.t.app.update_voice();
        ASSERT_TRUE(v.t.app.voice.running);
        EXPECT_EQ(v.t.app.voice.requested_bitrate(), c.bitrate) << c.setting << " kbit/s, cap " << c.cap;
        EXPECT_EQ(v.t.app.voice.channel_id, 5u);
    }

    VoiceApp v;
    v.joined(5, 0x21);
    v.t.app.state.voice_keys[5] = VoiceKeyEntry{2, std::vector<uint8_t>(32, 0xA2), std::vector<uint8_t>(32, 0xA1)};
    v.t.app.state.voice_keys[6] = VoiceKeyEntry{1, std::vector<uint8_t>(32, 0xB1), {}};
    v.t.app.update_voice();
    EXPECT_EQ(v.voice_key(), std::vector<uint8_t>(32, 0xA2)) << "copied in the frame the session starts";
    {
        std::lock_guard<std::mutex> lock(v.t.app.stream_key_mutex);
        EXPECT_EQ(v.t.app.previous_stream_key, std::vector<uint8_t>(32, 0xA1));
    }
    EXPECT_NE(std::chrono::system_clock::to_time_t(v.t.app.state.voice_session_start), 0);
    const uint16_t port = v.t.app.voice.local_port();

    // The same answer again, and a frame later: the session stays as it is.
    v.t.app.update_voice();
    EXPECT_EQ(v.t.app.voice.local_port(), port);

    // A zero token or port starts nothing.
    VoiceApp z;
    z.joined(5, 0);
    z.t.app.update_voice();
    EXPECT_FALSE(z.t.app.voice.running);
    z.joined(5, 0x22);
    z.t.app.state.voice_udp_port = 0;
    z.t.app.update_voice();
    EXPECT_FALSE(z.t.app.voice.running);
}

TEST(VoiceStep, FailedStartClearsTheJoinAndOpensNoSession) {
    VoiceApp v;
    v.t.app.config.server_host = "no-such-host.invalid";
    v.joined(5, 0x21);
    v.t.app.update_voice();
    EXPECT_FALSE(v.t.app.voice.running);
    EXPECT_EQ(v.t.app.state.voice_channel_id, 0u);
    EXPECT_EQ(v.t.app.state.voice_udp_port, 0);
    EXPECT_EQ(v.t.app.state.voice_token, token_of(0));
    EXPECT_EQ(v.t.app.state.voice_session_start.time_since_epoch().count(), 0);
    v.t.advance(60000);
    v.t.app.log_voice_session();
    EXPECT_EQ(read_text(v.t.app.voice_log_path), "") << "no line for a session that never ran";
}

// A microphone that will not open (the disk driver's input file is missing): the server accepted
// the join and lists the user, so the failed start tells the user why and leaves the channel, and
// the participant list the server sends back is empty again.
TEST(VoiceStep, AMicrophoneThatWillNotOpenIsToldAndTheChannelIsLeft) {
    zenth::test::TempDir dir;
    zenth::test::voice::DiskAudio disk(dir.file("no-such-folder/mic.raw"), dir.file("speaker.raw"));
    ASSERT_TRUE(disk.ok());
    peer::TestServer server(peer::voice_server(peer::alice_and_bob().users, 1));
    ASSERT_TRUE(server.start());
    TestApp t;
    t.app.config.server_host = "127.0.0.1";
    t.app.voice_log_path = dir.file("voice_sessions.log");
    ASSERT_NO_FATAL_FAILURE(log_in(t, server, "alice", "alicepass1"));
    const auto frame = [&] {
        while (auto m = t.app.net->poll()) t.app.state.handle_message(m->type, m->payload.data(), m->payload.size());
        t.app.update_voice();
    };
    ChannelInfo voice_channel;
    for (const ChannelInfo& c : server.channels())
        if (c.kind == 1) voice_channel = c;
    ASSERT_NE(voice_channel.id, 0u);
    const auto members = [&] {
        const auto voice = server.voice_state();
        auto it = voice.channels.find(voice_channel.id);
        return it == voice.channels.end() ? size_t{0} : it->second.members.size();
    };

    const auto failure_toast = [&] {
        for (const Toast& toast : t.app.state.toasts)
            if (toast.text.rfind("Could not join voice", 0) == 0) return toast.text;
        return std::string();
    };
    click_voice_channel(t.app.state, *t.app.net, voice_channel);
    ASSERT_TRUE(zenth::test::wait_until([&] {
        frame();
        return !failure_toast().empty();
    })) << "no word of the failure";
    EXPECT_FALSE(t.app.voice.running);
    EXPECT_EQ(t.app.state.voice_channel_id, 0u);
    const std::string toast = failure_toast();
    EXPECT_NE(toast.find("Could not join voice: the microphone could not be opened"), std::string::npos) << toast;
    EXPECT_NE(toast.find(t.app.voice.capture_device.open_error()), std::string::npos) << "the audio system's reason";
    EXPECT_FALSE(t.app.voice.capture_device.open_error().empty());

    // The server drops the user, and the list it sends back no longer holds anyone.
    ASSERT_TRUE(zenth::test::wait_until([&] {
        frame();
        return members() == 0 && t.app.state.voice_participants[voice_channel.id].empty();
    })) << members() << " still listed";
    size_t leaves = 0;
    for (const auto& f : server.log().frames()) leaves += f.type == to_u16(MessageType::VoiceLeaveRequest);
    EXPECT_EQ(leaves, 1u);
}

// Started without audio (with a driver that would open now): a channel the server let the user join
// says why it cannot start and is left; a call that connects says why and is hung up once.
TEST(VoiceStep, WithoutAudioAJoinAndACallSayWhyAndEnd) {
    zenth::test::AudioUnavailable no_audio;
    VoiceApp v;
    const auto toasts_starting = [&](const std::string& start) {
        std::vector<std::string> out;
        for (const Toast& toast : v.t.app.state.toasts)
            if (toast.text.rfind(start, 0) == 0) out.push_back(toast.text);
        return out;
    };
    const auto sent_of = [](const std::vector<TestApp::Sent>& sent, MessageType type) {
        size_t n = 0;
        for (const auto& f : sent) n += f.type == to_u16(type);
        return n;
    };
    const std::string reason = zenth::test::AudioUnavailable::TEXT;

    v.joined(5, 0x21);
    v.t.app.update_voice();
    EXPECT_FALSE(v.t.app.voice.running);
    EXPECT_EQ(v.t.app.state.voice_channel_id, 0u);
    EXPECT_EQ(toasts_starting("Could not join voice: "), std::vector<std::string>{"Could not join voice: " + reason});
    EXPECT_EQ(sent_of(v.t.take_sent(), MessageType::VoiceLeaveRequest), 1u);

    v.call_connected();
    for (int frame = 0; frame < 4; ++frame) v.t.app.update_voice();
    EXPECT_FALSE(v.t.app.voice.running);
    EXPECT_EQ(toasts_starting("Could not start the call's audio: "),
              std::vector<std::string>{"Could not start the call's audio: " + reason});
    EXPECT_EQ(sent_of(v.t.take_sent(), MessageType::DmCallHangUpRequest), 1u);
}

TEST(VoiceStep, SwitchingToPushToTalkMutesAndSendsOneState) {
    VoiceApp v;
    v.joined(5, 0x21);
    v.t.app.update_voice();
    ASSERT_TRUE(v.t.app.voice.running);
    v.sent_states();
    EXPECT_FALSE(v.t.app.voice.muted);

    v.t.app.config.voice_mode = 1;
    v.t.app.ptt_held = true;
    v.t.app.update_voice();
    EXPECT_TRUE(v.t.app.voice.muted);
    EXPECT_FALSE(v.t.app.ptt_held);
    auto states = v.sent_states();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_FALSE(states[0].state.muted);
    EXPECT_EQ(states[0].state.channel_id, 5u);
    EXPECT_EQ(states[0].state.user_id, 1u);
    v.t.app.update_voice();
    EXPECT_TRUE(v.sent_states().empty()) << "once per change";

    // Back to voice activity: unmuted, one more state (muted false in that mode as well).
    v.t.app.config.voice_mode = 2;
    v.t.app.update_voice();
    EXPECT_FALSE(v.t.app.voice.muted);
    states = v.sent_states();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_FALSE(states[0].state.muted);
    EXPECT_TRUE(v.t.app.voice.vad_gate);
}

TEST(VoiceStep, SpeakingFlagsNamesVolumesAndPositions) {
    VoiceApp v;
    v.joined(5, 0x21);
    v.t.app.state.voice_participants[5] = {participant(1, "me", 0x21), participant(2, "bob", 0x02),
                                           participant(3, "cat", 0x03)};
    v.t.app.config.spatial_enabled = true;
    v.t.app.config.uservol["bob"] = 0.9f;
    v.t.app.config.userpos["bob"] = {3.0f, 0.0f};
    v.t.app.update_voice();
    ASSERT_TRUE(v.t.app.voice.running);

    // The own row speaks by the voice client's own transmission flag.
    v.t.app.voice.transmitting = true;
    v.t.app.voice.level = 0.6f;
    v.t.app.update_voice();
    const auto& list = v.t.app.state.voice_participants[5];
    EXPECT_TRUE(list[0].speaking);
    EXPECT_FLOAT_EQ(list[0].level, 0.6f);
    EXPECT_FALSE(list[1].speaking);
    EXPECT_EQ(v.t.app.state.voice_participant_names, (std::vector<std::string>{"bob", "cat"}));
    {
        std::lock_guard<std::mutex> lock(v.t.app.voice.user_mutex);
        EXPECT_FLOAT_EQ(v.t.app.voice.user_volumes.at(token_of(0x02)), 0.3f) << "(3, 0) is (1, 0): a third";
        EXPECT_FLOAT_EQ(v.t.app.voice.user_positions.at(token_of(0x02)), 1.0f);
        EXPECT_FLOAT_EQ(v.t.app.voice.user_volumes.at(token_of(0x03)), 1.0f);
        EXPECT_FLOAT_EQ(v.t.app.voice.user_positions.at(token_of(0x03)), 0.0f);
        EXPECT_EQ(v.t.app.voice.user_volumes.count(token_of(0x21)), 0u);
    }

    // Without spatial audio only a user volume counts; positions are emptied.
    v.t.app.config.spatial_enabled = false;
    v.t.app.update_voice();
    {
        std::lock_guard<std::mutex> lock(v.t.app.voice.user_mutex);
        EXPECT_EQ(v.t.app.voice.user_volumes.size(), 1u);
        EXPECT_FLOAT_EQ(v.t.app.voice.user_volumes.at(token_of(0x02)), 0.9f);
        EXPECT_TRUE(v.t.app.voice.user_positions.empty());
    }
}

TEST(VoiceStep, VoiceMixAsATable) {
    const std::vector<VoiceParticipant> list = {participant(1, "me", 1), participant(2, "a", 2)};
    struct Case {
        const char* what;
        bool spatial;
        std::map<std::string, float> vol;
        std::map<std::string, std::pair<float, float>> pos;
        float volume;  // -1 = no entry
        float pan;     // -2 = no entry
    };
    const Case cases[] = {
        {"no entries, spatial off", false, {}, {}, -1, -2},
        {"no entries, spatial on", true, {}, {}, 1.0f, 0.0f},
        {"a volume, spatial off", false, {{"a", 1.5f}}, {{"a", {1, 0}}}, 1.5f, -2},
        {"right edge", true, {}, {{"a", {1, 0}}}, 1.0f / 3, 1.0f},
        {"clamped corner", true, {{"a", 2.0f}}, {{"a", {-5, 5}}}, 2.0f / (1 + 2 * std::sqrt(2.0f)), -1.0f},
    };
    for (const Case& c : cases) {
        const VoiceMix m = voice_mix(list, 1, c.vol, c.pos, c.spatial);
        const auto v = m.volumes.find(token_of(2));
        const auto p = m.positions.find(token_of(2));
        if (c.volume < 0) {
            EXPECT_EQ(v, m.volumes.end()) << c.what;
        } else {
            ASSERT_NE(v, m.volumes.end()) << c.what;
            EXPECT_NEAR(v->second, c.volume, 1e-5) << c.what;
        }
        if (c.pan < -1.5f) {
            EXPECT_EQ(p, m.positions.end()) << c.what;
        } else {
            ASSERT_NE(p, m.positions.end()) << c.what;
            EXPECT_FLOAT_EQ(p->second, c.pan) << c.what;
        }
        EXPECT_EQ(m.volumes.count(token_of(1)), 0u) << "never the own user";
    }
}

TEST(VoiceStep, LeavingEndsTheSessionWithItsLineWithinOneFrame) {
    VoiceApp v;
    v.joined(5, 0x21);
    v.t.app.state.voice_participants[5] = {participant(1, "me", 0x21), participant(2, "bob", 0x02)};
    v.t.app.state.voice_keys[5] = VoiceKeyEntry{1, std::vector<uint8_t>(32, 0xA1), {}};
    v.t.app.update_voice();
    ASSERT_TRUE(v.t.app.voice.running);
    const int64_t start_s = v.t.wall() / 1000;
    v.t.advance(12000);
    v.t.app.update_voice();

    // What the panel's leave button does: the request and the join data, nothing else.
    v.t.app.state.voice_channel_id = 0;
    v.t.app.state.voice_udp_port = 0;
    v.t.app.state.voice_token = {};
    v.t.app.update_voice();
    EXPECT_FALSE(v.t.app.voice.running);
    EXPECT_TRUE(v.voice_key().empty());
    EXPECT_EQ(read_text(v.t.app.voice_log_path),
              std::to_string(start_s) + "|" + std::to_string(start_s + 12) + "|12|bob\n");
}

TEST(VoiceStep, ANewJoinAnswerMovesTheSessionToTheNewChannel) {
    VoiceApp v;
    v.joined(5, 0x21);
    v.t.app.state.voice_participants[5] = {participant(1, "me", 0x21), participant(2, "bob", 0x02)};
    v.t.app.state.voice_keys[5] = VoiceKeyEntry{1, std::vector<uint8_t>(32, 0xA1), {}};
    v.t.app.state.voice_keys[6] = VoiceKeyEntry{3, std::vector<uint8_t>(32, 0xC3), {}};
    v.t.app.update_voice();
    ASSERT_TRUE(v.t.app.voice.running);
    const int64_t start_s = v.t.wall() / 1000;
    v.t.advance(30000);

    // Clicked another channel: until its answer comes the old session keeps its own key.
    v.t.app.state.voice_channel_id = 6;
    v.t.app.update_voice();
    EXPECT_EQ(v.t.app.voice.channel_id, 5u);
    EXPECT_EQ(v.voice_key(), std::vector<uint8_t>(32, 0xA1));

    // The answer with the new token: the old session's line, a session on channel 6.
    v.joined(6, 0x66);
    v.t.app.update_voice();
    ASSERT_TRUE(v.t.app.voice.running);
    EXPECT_EQ(v.t.app.voice.channel_id, 6u);
    EXPECT_EQ(v.t.app.voice.voice_token, token_of(0x66));
    EXPECT_EQ(v.voice_key(), std::vector<uint8_t>(32, 0xC3));
    EXPECT_EQ(read_text(v.t.app.voice_log_path),
              std::to_string(start_s) + "|" + std::to_string(start_s + 30) + "|30|bob\n");
    EXPECT_TRUE(v.t.app.state.voice_participant_names.empty()) << "a new record";
}

TEST(VoiceStep, ACallTakesItsKeyAndBitrateWhenTheyComeDuringTheCall) {
    VoiceApp v;
    v.t.app.config.voice_bitrate = 64;
    v.call_connected();
    // No key for the conversation yet: the call starts all the same.
    v.t.app.update_voice();
    ASSERT_TRUE(v.t.app.voice.running);
    EXPECT_EQ(v.t.app.voice.channel_id, 7u | 0x80000000u);
    EXPECT_TRUE(v.voice_key().empty());
    EXPECT_EQ(v.t.app.voice.requested_bitrate(), 64000);

    // The key arrives a few frames later (the peer's public key was on its way): the next frame
    // hands it to the voice client and the stream keys, with no previous key.
    v.t.app.update_voice();
    v.t.app.state.dm_keys[900] = std::vector<uint8_t>(32, 0xD9);
    v.t.app.update_voice();
    EXPECT_EQ(v.voice_key(), std::vector<uint8_t>(32, 0xD9));
    {
        std::lock_guard<std::mutex> lock(v.t.app.stream_key_mutex);
        EXPECT_EQ(v.t.app.stream_key, std::vector<uint8_t>(32, 0xD9));
        EXPECT_TRUE(v.t.app.previous_stream_key.empty());
    }
    // A bitrate changed in the settings during the call reaches the encoder in the next frame.
    v.t.app.config.voice_bitrate = 32;
    v.t.app.update_voice();
    EXPECT_EQ(v.t.app.voice.requested_bitrate(), 32000);
}

// A call whose audio cannot start (no address to send to) is hung up once with one toast, and left
// alone on the frames after. That holds for that call only: once it ends, or another call takes its
// place, a later call with the same id starts its audio.
TEST(VoiceStep, ACallWhoseAudioCannotStartIsHungUpOnceAndALaterCallWithItsIdStarts) {
    const struct {
        const char* what;
        DmCallState between;
    } cases[] = {
        {"after the call ended", DmCallState{}},
        {"after another call rang", [] {
             DmCallState ringing;
             ringing.call_id = 9;
             ringing.conversation_id = 901;
             ringing.state = 1;
             return ringing;
         }()},
    };
    for (const auto& c : cases) {
        VoiceApp v;
        DmCallState& call = v.t.app.state.dm_call;
        const auto count = [&](const std::vector<TestApp::Sent>& sent) {
            size_t hang_ups = 0;
            for (const auto& f : sent) {
                if (f.type != to_u16(MessageType::DmCallHangUpRequest)) continue;
                ++hang_ups;
                EXPECT_EQ(TestApp::decode<DmCallHangUpRequest>(f).call_id, 7u) << c.what;
            }
            return hang_ups;
        };
        v.t.app.config.server_host = "no-such-host.invalid";
        v.call_connected();
        for (int frame = 0; frame < 4; ++frame) v.t.app.update_voice();
        EXPECT_FALSE(v.t.app.voice.running) << c.what;
        EXPECT_EQ(count(v.t.take_sent()), 1u) << c.what;
        size_t toasts = 0;
        for (const Toast& toast : v.t.app.state.toasts)
            toasts += toast.text.rfind("Could not start the call's audio: ", 0) == 0;
        EXPECT_EQ(toasts, 1u) << c.what;
        EXPECT_EQ(v.t.app.state.toasts.size(), 1u) << c.what;

        call = c.between;
        v.t.app.update_voice();
        v.t.app.config.server_host = "127.0.0.1";
        v.call_connected();
        v.t.app.update_voice();
        EXPECT_TRUE(v.t.app.voice.running) << c.what;
        EXPECT_EQ(count(v.t.take_sent()), 0u) << c.what;
    }
}

TEST(VoiceStep, SoundPlaysOlderThanTwoSecondsOrMutedAreDropped) {
    TestApp t;
    t.app.state.queue_sound_play(1, 2);
    t.advance(1500);
    t.app.state.queue_sound_play(3, 2);
    t.advance(600);
    t.app.update_sound_plays();
    ASSERT_EQ(t.app.state.sound_play_queue.size(), 1u);
    EXPECT_EQ(t.app.state.sound_play_queue[0].sound_id, 3u);
    t.app.state.soundboard_mute_all = true;
    t.app.update_sound_plays();
    EXPECT_TRUE(t.app.state.sound_play_queue.empty());
}

TEST(VoiceStep, SoundVolumesByUserId) {
    TestApp t;
    UserInfo bob, cat;
    bob.user_id = 7;
    bob.username = "bob";
    cat.user_id = 8;
    cat.username = "cat";
    t.app.state.users = {bob, cat};
    t.app.config.usersndvol = {{"bob", 0.5f}, {"ghost", 0.2f}};
    t.app.state.user_sound_volumes[99] = 1.0f;
    t.app.update_voice();
    EXPECT_EQ(t.app.state.user_sound_volumes, (std::unordered_map<uint32_t, float>{{7, 0.5f}}));
}

// ---- the voice sessions log ----

class VoiceLog : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        old_tz_ = tz ? tz : "";
        had_tz_ = tz != nullptr;
        setenv("TZ", "EST5", 1);  // local midnight is 05:00 UTC
        tzset();
    }
    void TearDown() override {
        if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    zenth::test::TempDir dir;
    std::string old_tz_;
    bool had_tz_ = false;
};

TEST_F(VoiceLog, LinesAndTodaysFigures) {
    const std::string path = dir.file("voice_sessions.log");
    // 2023-11-14 22:13:20 UTC = 17:13:20 local; local midnight was 2023-11-14 05:00:00 UTC.
    const int64_t now = 1700000000;
    const int64_t midnight = 1699938000;
    const int64_t s = 1000000000LL;
    EXPECT_FALSE(append_voice_session(path, (now - 100) * s, (now - 100) * s + 9'900'000'000LL, {"x"}));
    EXPECT_EQ(read_text(path), "");
    EXPECT_TRUE(append_voice_session(path, (now - 100) * s, (now - 90) * s, {}));
    EXPECT_EQ(read_text(path), std::to_string(now - 100) + "|" + std::to_string(now - 90) + "|10|\n");

    EXPECT_TRUE(append_voice_session(path, (midnight - 30) * s, (midnight + 60) * s, {"a", "b"}));  // before midnight
    EXPECT_TRUE(append_voice_session(path, (now - 500) * s, (now - 410) * s, {"a"}));                // 90 s
    EXPECT_TRUE(append_voice_session(path, (now - 400) * s, (now - 310) * s, {"a"}));                // 90 s
    {
        std::ofstream junk(path, std::ios::app);
        junk << "1700000000|1700000100|100\n"   // three fields
             << "garbage\n"
             << "abc|def|xyz|\n";  // numbers read as 0: a start of 0 is never today
    }
    const VoiceDayStats today = read_voice_day_stats(path, now);
    EXPECT_EQ(today.sessions, 3);
    EXPECT_EQ(today.minutes, 2) << "10 s and 90 s sessions: 0 + 1 + 1 minutes";
    EXPECT_EQ(read_voice_day_stats(dir.file("missing.log"), now).sessions, 0);
    EXPECT_EQ(read_voice_day_stats(path, midnight - 1).sessions, 4) << "seen the day before: from its midnight on";
}

// The participants' names come from the server: a name holding a line break must not add a session.
TEST_F(VoiceLog, ANameWithALineBreakAddsNoSession) {
    const std::string path = dir.file("voice_sessions.log");
    const int64_t now = 1700000000;
    const int64_t s = 1000000000LL;
    const std::string forged = "1699999000|1700000000|36000|";
    EXPECT_TRUE(append_voice_session(path, (now - 100) * s, (now - 30) * s,
                                     {"a", "b\n" + forged + "\r", std::string("c\0\n", 3) + forged}));
    EXPECT_EQ(read_text(path), std::to_string(now - 100) + "|" + std::to_string(now - 30) + "|70|a,b" + forged + ",c" +
                                   forged + "\n");
    const VoiceDayStats today = read_voice_day_stats(path, now);
    EXPECT_EQ(today.sessions, 1);
    EXPECT_EQ(today.minutes, 1);
}

TEST_F(VoiceLog, AppWritesOnceAndReadsTheStatisticsAtTheNextStart) {
    VoiceApp v;
    v.joined(5, 0x21);
    v.t.app.update_voice();
    ASSERT_TRUE(v.t.app.voice.running);
    v.t.advance(9900);
    v.t.app.log_voice_session();
    EXPECT_EQ(read_text(v.t.app.voice_log_path), "");
    EXPECT_EQ(v.t.app.state.voice_session_start.time_since_epoch().count(), 0);
    v.t.app.log_voice_session();
    EXPECT_EQ(read_text(v.t.app.voice_log_path), "") << "a closed record writes nothing";

    v.t.app.voice.stop();
    v.joined(5, 0x22);
    v.t.app.update_voice();  // a new session; its start reads today's figures
    v.t.advance(90000);
    v.t.app.state.voice_channel_id = 0;
    v.t.app.update_voice();
    v.joined(5, 0x23);
    v.t.app.update_voice();
    EXPECT_EQ(v.t.app.state.voice_today_sessions, 1);
    EXPECT_EQ(v.t.app.state.voice_today_minutes, 1);
}



// A 48 kHz mono 16-bit WAV of these samples.
std::vector<uint8_t> tiny_wav(const std::vector<int16_t>& samples) {
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                              1, 0, 1, 0, 0x80, 0xBB, 0, 0, 0, 0x77, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        b[4 + i] = static_cast<uint8_t>((36 + data) >> (8 * i));
        b[40 + i] = static_cast<uint8_t>(data >> (8 * i));
    }
    const auto* p = reinterpret_cast<const uint8_t*>(samples.data());
    b.insert(b.end(), p, p + data);
    return b;
}

TEST(VoiceStep, SoundPlaysAskForTheListAndTheFileThenPlayAtTheirGain) {
    TestApp t;
    t.app.state.connection_state = ConnectionState::LoggedIn;
    t.app.state.voice_channel_id = 9;
    t.app.update_sound_plays();
    auto sent = t.take_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, to_u16(MessageType::SoundListRequest));
    // Stale again within the second: asked once more only after it.
    t.app.state.sounds_stale = true;
    t.app.update_sound_plays();
    EXPECT_TRUE(t.take_sent().empty());
    t.advance(1000);
    t.app.update_sound_plays();
    ASSERT_EQ(t.take_sent().size(), 1u);

    t.app.state.sounds = {SoundInfo{4, "horn", 40, 0.5f, ""}};
    t.app.state.soundboard_volume = 0.5f;
    t.app.state.user_sound_volumes[7] = 0.5f;
    t.app.state.queue_sound_play(4, 7);
    t.app.update_sound_plays();
    sent = t.take_sent();
    ASSERT_EQ(sent.size(), 1u) << "the file is asked for; the play waits";
    EXPECT_EQ(sent[0].type, to_u16(MessageType::MediaDownloadRequest));
    EXPECT_EQ(t.app.state.sound_play_queue.size(), 1u);

    t.app.state.media_cache.inject_upload(40, "audio/wav", "horn.wav", tiny_wav(std::vector<int16_t>(4800, 1000)));
    for (int i = 0; i < 500 && !t.app.state.media_cache.is_ready(40); ++i) {
        t.app.state.media_cache.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(t.app.state.media_cache.is_ready(40));
    t.app.state.queue_sound_play(4, 0);
    t.app.update_sound_plays();
    EXPECT_TRUE(t.app.state.sound_play_queue.empty());
    EXPECT_TRUE(t.app.soundboard.has_sound(4));
    // An undecodable file drops its play instead of retrying every frame.
    t.app.state.sounds.push_back(SoundInfo{5, "bad", 50, 0, ""});
    t.app.state.media_cache.inject_upload(50, "audio/wav", "bad.wav", std::vector<uint8_t>(100, 7));
    for (int i = 0; i < 500 && !t.app.state.media_cache.is_ready(50); ++i) {
        t.app.state.media_cache.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    t.app.state.queue_sound_play(5, 0);
    t.app.update_sound_plays();
    EXPECT_TRUE(t.app.state.sound_play_queue.empty());
    EXPECT_FALSE(t.app.soundboard.has_sound(5));
}

// Each list that arrives has its uncached sound files asked for once, so that a first play finds its
// file rather than waiting for it (and being dropped when that took over 2 s); a list that arrives
// outside a voice channel has them asked for on joining.
TEST(VoiceStep, EachArrivedSoundListHasItsFilesAskedForOnce) {
    TestApp t;
    t.app.state.connection_state = ConnectionState::LoggedIn;
    t.app.state.voice_channel_id = 9;
    const auto ready = [&](uint64_t media_id) {
        for (int i = 0; i < 500 && !t.app.state.media_cache.is_ready(media_id); ++i) {
            t.app.state.media_cache.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return t.app.state.media_cache.is_ready(media_id);
    };
    const auto asked_files = [&] {
        std::vector<uint64_t> ids;
        for (const auto& sent : t.take_sent()) {
            EXPECT_EQ(sent.type, to_u16(MessageType::MediaDownloadRequest));
            if (sent.type == to_u16(MessageType::MediaDownloadRequest))
                ids.push_back(TestApp::decode<MediaDownloadRequest>(sent).media_id);
        }
        return ids;
    };
    t.app.update_sound_plays();
    ASSERT_EQ(t.take_sent().size(), 1u) << "the list is asked for";
    t.app.state.media_cache.inject_upload(42, "audio/wav", "ding.wav", tiny_wav(std::vector<int16_t>(4800, 500)));
    ASSERT_TRUE(ready(42));

    // horn's file is missing, bell has none, ding's is cached.
    deliver(t.app.state, MessageType::SoundListResponse,
            SoundListResponse{{SoundInfo{4, "horn", 40, 0.5f, ""}, SoundInfo{5, "bell", 0, 0, ""},
                               SoundInfo{6, "ding", 42, 0.1f, ""}}});
    t.app.update_sound_plays();
    EXPECT_EQ(asked_files(), (std::vector<uint64_t>{40}));
    t.app.update_sound_plays();
    EXPECT_TRUE(asked_files().empty()) << "once per list";

    // The file came before anyone played the sound: the first play is heard at once.
    t.app.state.media_cache.inject_upload(40, "audio/wav", "horn.wav", tiny_wav(std::vector<int16_t>(48000 * 5, 1000)));
    ASSERT_TRUE(ready(40));
    t.app.state.queue_sound_play(4, 7);
    t.app.update_sound_plays();
    EXPECT_TRUE(t.app.state.sound_play_queue.empty());
    EXPECT_EQ(t.app.soundboard.plays.size(), 1u);
    EXPECT_TRUE(asked_files().empty());

    // A list that arrives outside a voice channel waits for the next join.
    t.app.state.voice_channel_id = 0;
    deliver(t.app.state, MessageType::SoundListResponse, SoundListResponse{{SoundInfo{7, "gong", 70, 1.0f, ""}}});
    t.app.update_sound_plays();
    EXPECT_TRUE(asked_files().empty());
    t.app.state.voice_channel_id = 9;
    t.app.update_sound_plays();
    EXPECT_EQ(asked_files(), (std::vector<uint64_t>{70}));
}

TEST(VoiceStep, PlayGainIsVolumeTimesThePlayersGain) {
    TestApp t;
    t.app.state.sounds = {SoundInfo{4, "horn", 40, 0.5f, ""}};
    ASSERT_TRUE(t.app.soundboard.load(4, tiny_wav(std::vector<int16_t>(48000 * 5, 1000))));
    t.app.state.soundboard_volume = 1.5f;
    t.app.state.user_sound_volumes[7] = 0.5f;
    t.app.state.queue_sound_play(4, 7);
    t.app.state.queue_sound_play(4, 8);  // no gain of his own
    t.app.state.queue_sound_play(4, 7);  // his second click: heard as well, over the first
    t.app.update_sound_plays();
    ASSERT_EQ(t.app.soundboard.plays.size(), 3u);
    EXPECT_FLOAT_EQ(t.app.soundboard.plays[0].gain, 0.75f);
    EXPECT_FLOAT_EQ(t.app.soundboard.plays[1].gain, 1.5f);
    EXPECT_FLOAT_EQ(t.app.soundboard.plays[2].gain, 0.75f);
}

}  // namespace
}  // namespace zenth::client::test
