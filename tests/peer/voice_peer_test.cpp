// Voice channels on the test server, driven by raw clients: joins with the relay's port, fresh
// tokens and the bitrate cap, keys sealed per member and rotated on every join and leave, lists
// with each member's token, the relay admitting only handed-out tokens, states and whispers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "shared/protocol/messages.hpp"
#include "shared/util/udp_socket.hpp"
#include "tests/peer/media_relay.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {
namespace voice_peer_test {
namespace {

using namespace std::chrono_literals;

// Derives the transport key from the member's token and opens the sealed channel key with it.
// Channel and epoch are bound in as associated data, so a key cannot pass for one of another
// channel or epoch. The result is empty when the token is not the one it was sealed for.
std::vector<uint8_t> open_key(const VoiceKeyBroadcast& k, const std::array<uint8_t, 16>& own_token) {
    return aead_open(derive_voice_transport_key(own_token.data()), k.sealed_key, voice_key_aad(k.channel_id, k.key_epoch));
}

// A media header alone (registration) or with a payload, from a UDP socket of its own.
std::vector<uint8_t> media_header(const std::array<uint8_t, 16>& token, uint32_t channel, size_t payload) {
    // Token in bytes 0 to 15, channel in 16 to 19, then eight zeroed bytes of which 24 and 25 take
    // the payload length, in host byte order. The payload keeps the filler 0x5A. A payload of 40
    // gives 68 bytes in all.
    std::vector<uint8_t> d(28 + payload, 0x5A);
    std::memcpy(d.data(), token.data(), 16);
    std::memcpy(d.data() + 16, &channel, 4);
    std::memset(d.data() + 20, 0, 8);
    const uint16_t length = static_cast<uint16_t>(payload);
    std::memcpy(d.data() + 24, &length, 2);
    return d;
}

// Registration over UDP has no reply to wait for, so the relay's count is polled, 200 times at 10
// ms or about two seconds.
bool wait_members(MediaRelay& relay, uint32_t channel, size_t n) {
    for (int i = 0; i < 200; ++i) {
        if (relay.member_count(channel) == n) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

struct VoicePeer : ::testing::Test {
    TestServer server{[] {
        ServerOptions o;
        o.users = {TestUser("alice", "a"), TestUser("bob", "b")};
        o.voice_channels = 1;
        o.voice_relay = true;
        o.voice_max_bitrate_kbps = 96;
        return o;
    }()};
    RawClient alice, bob;
    uint32_t alice_id = 0, bob_id = 0, voice_id = 0, text_id = 0;
    void SetUp() override {
        ASSERT_TRUE(start_with_alice_and_bob(server, alice, bob, &alice_id, &bob_id));
        // An id of 0 stands for not found. The first text channel is kept, and it serves as the
        // wrong channel for a join and for a token.
        for (const ChannelInfo& c : server.channels()) {
            if (c.kind == 1) voice_id = c.id;
            if (c.kind == 0 && text_id == 0) text_id = c.id;
        }
        ASSERT_NE(voice_id, 0u);
    }
};

// Follows one channel through three key epochs: 1 when alice joins, 2 when bob joins and 3 when he
// leaves. Messages of one type are read in the order they came, so a read added or removed shifts
// the later ones.
TEST_F(VoicePeer, JoinsKeysListsRelayAndLeaves) {
    // A text channel is no voice channel.
    auto refused = answer<VoiceJoinResponse>(alice, MSG(VoiceJoinRequest), payload_of(VoiceJoinRequest{text_id}),
                                             MSG(VoiceJoinResponse));
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.error, "Not a voice channel");

    const auto a = answer<VoiceJoinResponse>(alice, MSG(VoiceJoinRequest), payload_of(VoiceJoinRequest{voice_id}),
                                             MSG(VoiceJoinResponse));
    ASSERT_TRUE(a.accepted);
    EXPECT_EQ(a.udp_port, server.media_relay()->port());
    EXPECT_EQ(a.max_bitrate_kbps, 96u);
    EXPECT_NE(a.voice_token, (std::array<uint8_t, 16>{}));
    const auto k1 = next_of<VoiceKeyBroadcast>(alice, MSG(VoiceKeyBroadcast));
    EXPECT_EQ(k1.key_epoch, 1u);
    EXPECT_EQ(k1.voice_token, a.voice_token);
    EXPECT_EQ(open_key(k1, a.voice_token).size(), 32u);
    // Bob has not joined yet; the list reaches users outside the channel as well.
    auto list = next_of<VoiceChannelStateBroadcast>(bob, MSG(VoiceChannelStateBroadcast));
    ASSERT_EQ(list.participants.size(), 1u);
    EXPECT_EQ(list.participants[0].username, "alice");
    EXPECT_EQ(list.participants[0].voice_token, a.voice_token);

    const auto b = answer<VoiceJoinResponse>(bob, MSG(VoiceJoinRequest), payload_of(VoiceJoinRequest{voice_id}),
                                             MSG(VoiceJoinResponse));
    ASSERT_TRUE(b.accepted);
    EXPECT_NE(b.voice_token, a.voice_token) << "a fresh token per session";
    const auto ka = next_of<VoiceKeyBroadcast>(alice, MSG(VoiceKeyBroadcast));
    const auto kb = next_of<VoiceKeyBroadcast>(bob, MSG(VoiceKeyBroadcast));
    EXPECT_EQ(ka.key_epoch, 2u);
    EXPECT_EQ(kb.key_epoch, 2u);
    const auto key_a = open_key(ka, a.voice_token), key_b = open_key(kb, b.voice_token);
    ASSERT_EQ(key_a.size(), 32u);
    EXPECT_EQ(key_a, key_b) << "one channel key, sealed for each member";
    EXPECT_NE(key_a, open_key(k1, a.voice_token)) << "rotated on join";
    EXPECT_TRUE(open_key(kb, a.voice_token).empty()) << "sealed for bob's token only";
    // Read twice on purpose: the first list is from alice's own join, the second from bob's.
    list = next_of<VoiceChannelStateBroadcast>(alice, MSG(VoiceChannelStateBroadcast));
    list = next_of<VoiceChannelStateBroadcast>(alice, MSG(VoiceChannelStateBroadcast));
    ASSERT_EQ(list.participants.size(), 2u);
    EXPECT_EQ(list.participants[1].voice_token, b.voice_token);

    // The relay admits the handed-out tokens in their channel only, and forwards between them.
    MediaRelay& relay = *server.media_relay();
    UDPSocket ua, ub, stranger;
    ASSERT_TRUE(ua.bind(0) && ub.bind(0) && stranger.bind(0));
    auto reg = [&](UDPSocket& s, const std::array<uint8_t, 16>& t, uint32_t ch) {
        const auto d = media_header(t, ch, 0);
        s.send_to(d.data(), d.size(), "127.0.0.1", relay.port());
    };
    reg(ua, a.voice_token, voice_id);
    reg(ub, b.voice_token, voice_id);
    // Both members must be registered before the stranger tries and before media is sent, or the
    // counts and the forwarding below would depend on timing.
    ASSERT_TRUE(wait_members(relay, voice_id, 2));
    std::array<uint8_t, 16> made_up{};
    made_up.fill(7);
    reg(stranger, made_up, voice_id);
    reg(stranger, a.voice_token, text_id);  // a token in another channel than its own
    // A refused datagram gets no answer, so the relay is given time to handle both before the
    // counts are read.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(relay.member_count(voice_id), 2u);
    EXPECT_EQ(relay.member_count(text_id), 0u) << "a token counts only in the channel it was given for";
    const auto voice = media_header(b.voice_token, voice_id, 40);
    ub.send_to(voice.data(), voice.size(), "127.0.0.1", relay.port());
    uint8_t got[256];
    // 28 bytes of header and 40 of payload: the datagram is passed on at its full length.
    EXPECT_EQ(ua.receive(got, sizeof got, 2000), 68);

    // States and whispers reach the others.
    VoiceStateRequest mute;
    mute.state.user_id = bob_id;
    mute.state.channel_id = voice_id;
    mute.state.muted = true;
    ASSERT_TRUE(bob.send(MSG(VoiceStateRequest), payload_of(mute)));
    list = next_of<VoiceChannelStateBroadcast>(alice, MSG(VoiceChannelStateBroadcast));
    ASSERT_EQ(list.participants.size(), 2u);
    // Index 1 is bob, who joined second.
    EXPECT_TRUE(list.participants[1].muted);
    ASSERT_TRUE(alice.send(MSG(WhisperTargetsRequest), payload_of(WhisperTargetsRequest{{bob_id}})));
    const auto whisper = next_of<WhisperStateBroadcast>(bob, MSG(WhisperStateBroadcast));
    EXPECT_EQ(whisper.user_id, alice_id);
    EXPECT_EQ(whisper.target_ids, std::vector<uint32_t>{bob_id});

    // Bob leaves: a new key for alice alone, a list without him, his token forgotten by the relay.
    ASSERT_TRUE(bob.send(MSG(VoiceLeaveRequest), payload_of(VoiceLeaveRequest{voice_id})));
    const auto k3 = next_of<VoiceKeyBroadcast>(alice, MSG(VoiceKeyBroadcast));
    EXPECT_EQ(k3.key_epoch, 3u);
    EXPECT_EQ(open_key(k3, a.voice_token).size(), 32u);
    list = next_of<VoiceChannelStateBroadcast>(alice, MSG(VoiceChannelStateBroadcast));
    ASSERT_EQ(list.participants.size(), 1u);
    EXPECT_EQ(list.participants[0].user_id, alice_id);
    // Checked without polling: by the time alice has the new list, the relay has already dropped
    // bob's token.
    EXPECT_EQ(relay.member_count(voice_id), 1u);
    EXPECT_FALSE(bob.wait_for(MSG(VoiceKeyBroadcast), 200ms)) << "no key after leaving";

    // Alice's connection ends: the channel is empty for bob.
    alice.close();
    // Bob may still have older lists unread, so they are skipped until the empty one for this
    // channel. A list with no participants and channel 0 is what counts as nothing received, and
    // it ends the loop with a failure.
    for (;;) {
        auto l = next_of<VoiceChannelStateBroadcast>(bob, MSG(VoiceChannelStateBroadcast));
        if (l.channel_id == voice_id && l.participants.empty()) break;
        ASSERT_FALSE(l.participants.empty() && l.channel_id == 0) << "no empty list came";
    }
    // `at` also requires the channel's entry to remain, with no members in it.
    EXPECT_TRUE(server.voice_state().channels.at(voice_id).members.empty());
}

}  // namespace
}  // namespace voice_peer_test
}  // namespace zenth::peer
