/*
 * These tests drive the voice part of an AppState by handing it server messages, mostly through
 * deliver and once as hand-written bytes through handle_message, and then read its public fields.
 * The small builders make tokens, keys and participants from a single fill byte, so a wrong value
 * is easy to spot in a failure. Each test starts with a fresh AppState and delivers several
 * messages to it in a row, so later expectations depend on what earlier messages left behind. The
 * cases cover sealed channel keys, the join answer, participant lists with whisper targets,
 * whisper states and invitations.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/state/app_state.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/labels.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "tests/client/state/deliver.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/support/hex.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using test::deliver;

SessionToken token_of(uint8_t b) {
    SessionToken t;
    t.fill(b);
    return t;
}

// The size parameter exists for the case of a key with the wrong length; other callers get 32
// bytes.
std::vector<uint8_t> key_of(uint8_t b, size_t size = 32) { return std::vector<uint8_t>(size, b); }

// A key sealed as the server seals it for one session.
VoiceKeyBroadcast sealed_key(const SessionToken& token, uint32_t channel, uint32_t epoch,
                             const std::vector<uint8_t>& key) {
    VoiceKeyBroadcast m;
    m.channel_id = channel;
    m.key_epoch = epoch;
    m.voice_token = token;
    // The channel and epoch go in as associated data and the transport key comes from the token.
    // Changing any of the three after sealing therefore makes the box fail to open.
    m.sealed_key = aead_seal(derive_voice_transport_key(token.data()), key, voice_key_aad(channel, epoch));
    return m;
}

// The state's own channel is fixed at 5, even when a test puts the member into the list of another
// channel.
VoiceState member(uint32_t id, const std::string& name, uint8_t token = 0) {
    VoiceState v;
    v.user_id = id;
    v.channel_id = 5;
    v.username = name;
    v.voice_token = token_of(token);
    return v;
}

TEST(VoiceHandlers, KeysAreOpenedWithTheSessionTokenAndKeptPerEpoch) {
    const SessionToken own = token_of(0x11);
    struct Step {
        const char* what;
        VoiceKeyBroadcast message;
        uint32_t epoch;          // expected entry afterwards
        uint8_t key, previous;   // fill bytes, 0 = empty
    };
    SessionToken other = own;
    // One bit of the last byte differs, 0x11 becoming 0x10. The message is consistent in itself,
    // since sealed_key both seals under this token and names it, so the mismatch with the
    // session's token is what must get it refused.
    other[15] ^= 0x01;
    VoiceKeyBroadcast garbled = sealed_key(own, 5, 9, key_of(0x99));
    // With the 12-byte nonce in front, index 14 is the third byte of the ciphertext, so the
    // authentication tag no longer matches.
    garbled.sealed_key[14] ^= 0x40;
    VoiceKeyBroadcast moved = sealed_key(own, 5, 9, key_of(0x99));
    moved.channel_id = 6;  // the associated data names channel 5
    // The rows run in order on one AppState, so each expects what the rows before it left. The
    // refused messages with epochs 7, 8 and 9 are newer than the stored 3, so their age cannot be
    // the reason for refusal. Epoch 4 being accepted afterwards shows that none of them moved the
    // stored epoch forward.
    const std::vector<Step> steps = {
        {"epoch 0 is never taken", sealed_key(own, 5, 0, key_of(0xA0)), 0, 0, 0},
        {"epoch 1", sealed_key(own, 5, 1, key_of(0xA1)), 1, 0xA1, 0},
        {"epoch 3 replaces 1", sealed_key(own, 5, 3, key_of(0xA3)), 3, 0xA3, 0xA1},
        {"epoch 2 is older", sealed_key(own, 5, 2, key_of(0xA2)), 3, 0xA3, 0xA1},
        {"epoch 3 again", sealed_key(own, 5, 3, key_of(0xB3)), 3, 0xA3, 0xA1},
        {"a token one byte off", sealed_key(other, 5, 7, key_of(0xA7)), 3, 0xA3, 0xA1},
        {"a 16-byte key", sealed_key(own, 5, 8, key_of(0xA8, 16)), 3, 0xA3, 0xA1},
        {"a box that does not open", garbled, 3, 0xA3, 0xA1},
        {"sealed for another channel", moved, 3, 0xA3, 0xA1},
        {"epoch 4", sealed_key(own, 5, 4, key_of(0xA4)), 4, 0xA4, 0xA3},
    };
    AppState s;
    s.voice_token = own;
    for (const Step& step : steps) {
        deliver(s, MessageType::VoiceKeyBroadcast, step.message);
        const auto it = s.voice_keys.find(5);
        if (step.epoch == 0) {
            // Either no entry or an entry without a key is fine here. The end check must come
            // first, because the right side dereferences the iterator.
            EXPECT_TRUE(it == s.voice_keys.end() || it->second.key.empty()) << step.what;
            continue;
        }
        // This has to stop the test on failure, since the checks below dereference the iterator.
        ASSERT_NE(it, s.voice_keys.end()) << step.what;
        EXPECT_EQ(it->second.key_epoch, step.epoch) << step.what;
        EXPECT_EQ(it->second.key, step.key ? key_of(step.key) : std::vector<uint8_t>{}) << step.what;
        // The replaced key moves here when a newer epoch is taken: epoch 3 shifts 0xA1 in, and
        // epoch 4 shifts 0xA3 in and drops 0xA1.
        EXPECT_EQ(it->second.previous_key, step.previous ? key_of(step.previous) : std::vector<uint8_t>{})
            << step.what;
    }
    // The moved message named channel 6, and a box that fails to open must not leave an empty
    // entry behind.
    EXPECT_EQ(s.voice_keys.count(6), 0u);

    // Keys of another channel that come with the own token are kept as well.
    deliver(s, MessageType::VoiceKeyBroadcast, sealed_key(own, 8, 1, key_of(0xC1)));
    EXPECT_EQ(s.voice_keys.at(8).key, key_of(0xC1));
}

TEST(VoiceHandlers, KeySealedByPythonCryptographyOpens) {
    using namespace zenth::test::voice;
    if (!have_tool(python3() + " -c 'import cryptography.hazmat.primitives.kdf.hkdf'")) {
        GTEST_SKIP() << "python3-cryptography is not installed";
    }
    zenth::test::TempDir dir;
    const std::string script = dir.file("seal.py");
    // The script takes salt, info, associated data, token and key in that order, the last two as
    // hex. It prints nonce, ciphertext and tag as one hex line: 12 + 32 + 16 = 60 bytes, or 120
    // digits.
    zenth::test::write_file(script,
                     "import os, sys\n"
                     "from cryptography.hazmat.primitives import hashes\n"
                     "from cryptography.hazmat.primitives.kdf.hkdf import HKDF\n"
                     "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
                     "salt, info, aad = (a.encode() for a in sys.argv[1:4])\n"
                     "token, key = bytes.fromhex(sys.argv[4]), bytes.fromhex(sys.argv[5])\n"
                     "t = HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=info).derive(token)\n"
                     "nonce = os.urandom(12)\n"
                     "print((nonce + AESGCM(t).encrypt(nonce, key, aad)).hex())\n");
    const SessionToken own = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<uint8_t> key(32);
    // The bytes run from 200 down to 169, all different, so swapped or shifted bytes would show up
    // in the comparison.
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(200 - i);
    const std::string salt = std::string(labels::kHkdfSaltStem) + labels::kHkdfSaltTail;
    // The associated data is spelled out instead of coming from voice_key_aad, so a change to that
    // format fails here, while sealed_key would simply follow it. Its 42 and 7 must match the
    // channel and epoch set on the message below.
    const auto r = run_command(python3() + " " + script + " '" + salt + "' '" + std::string(labels::kVoiceTransportInfo) +
                               "' 'zenth-vkey1|42|7' '" + zenth::test::to_hex(std::vector<uint8_t>(own.begin(), own.end())) + "'" +
                               " '" + zenth::test::to_hex(key) + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    VoiceKeyBroadcast m;
    m.channel_id = 42;
    m.key_epoch = 7;
    m.voice_token = own;
    // Cutting at the first newline leaves just the hex digits for from_hex.
    m.sealed_key = zenth::test::from_hex(r.output.substr(0, r.output.find('\n')));
    AppState s;
    s.voice_token = own;
    deliver(s, MessageType::VoiceKeyBroadcast, m);
    ASSERT_EQ(s.voice_keys.count(42), 1u) << r.output;
    EXPECT_EQ(s.voice_keys.at(42).key, key);
    EXPECT_EQ(s.voice_keys.at(42).key_epoch, 7u);
}

TEST(VoiceHandlers, JoinAnswerStoresTheSessionOrLeaves) {
    AppState s;
    s.voice_channel_id = 5;
    VoiceJoinResponse ok;
    ok.accepted = true;
    ok.udp_port = 40000;
    ok.voice_token = token_of(7);
    ok.max_bitrate_kbps = 48;
    deliver(s, MessageType::VoiceJoinResponse, ok);
    EXPECT_EQ(s.voice_udp_port, 40000);
    EXPECT_EQ(s.voice_token, token_of(7));
    EXPECT_EQ(s.voice_max_bitrate_kbps, 48u);
    EXPECT_EQ(s.voice_channel_id, 5u) << "the channel is the client's own choice";

    // Without the optional cap: 128. The bytes stop after the error text.
    ByteWriter w;
    // The write order is the wire order of the response: accepted, port, 16 token bytes, error
    // text.
    w.write_bool(true);
    w.write_u16(40001);
    w.write_raw(token_of(8).data(), 16);
    w.write_string("");
    s.handle_message(to_u16(MessageType::VoiceJoinResponse), w.buffer.data(), w.buffer.size());
    // The earlier answer left 48 here, so 128 shows that a missing cap resets the value and does
    // not keep the old one.
    EXPECT_EQ(s.voice_max_bitrate_kbps, 128u);
    EXPECT_EQ(s.voice_token, token_of(8));

    VoiceJoinResponse refused;
    // The accepted flag is left at its default, which has to mean refusal for the checks below to
    // hold.
    refused.error = "Channel is full";
    deliver(s, MessageType::VoiceJoinResponse, refused);
    EXPECT_EQ(s.voice_channel_id, 0u);
    EXPECT_EQ(s.voice_udp_port, 0);
    EXPECT_EQ(s.voice_token, SessionToken{});

    // A state echoed by the server changes nothing.
    s.voice_participants[5] = {};
    VoiceStateRequest echo;
    echo.state = member(9, "me");
    deliver(s, MessageType::VoiceStateRequest, echo);
    EXPECT_TRUE(s.voice_participants[5].empty());
}

TEST(VoiceHandlers, ParticipantListsReplaceAndPruneWhisperTargets) {
    AppState s;
    s.voice_channel_id = 5;
    s.whisper_targets = {2, 3};
    VoiceChannelStateBroadcast list;
    list.channel_id = 5;
    list.participants = {member(1, "me", 0x01), member(2, "bob", 0x02), member(3, "cat", 0x03)};
    list.participants[1].muted = true;
    list.participants[2].deafened = true;
    list.participants[2].speaking = true;
    deliver(s, MessageType::VoiceChannelStateBroadcast, list);
    ASSERT_EQ(s.voice_participants[5].size(), 3u);
    // This refers into the stored list, which the next delivery for channel 5 replaces, so it must
    // not be used after that.
    const VoiceParticipant& cat = s.voice_participants[5][2];
    EXPECT_EQ(cat.username, "cat");
    EXPECT_TRUE(cat.deafened);
    EXPECT_TRUE(cat.speaking);
    EXPECT_EQ(cat.voice_token, token_of(0x03));
    EXPECT_TRUE(s.voice_participants[5][1].muted);
    EXPECT_EQ(s.whisper_targets.size(), 2u);

    // Another channel never touches the targets; the own channel without cat drops cat.
    VoiceChannelStateBroadcast other{6, {member(4, "dan")}};
    deliver(s, MessageType::VoiceChannelStateBroadcast, other);
    EXPECT_EQ(s.whisper_targets.size(), 2u);
    // This removes cat, id 3, so targets {2, 3} checked against members {1, 2} leave {2}.
    list.participants.pop_back();
    s.voice_participants[5][0].level = 0.7f;
    deliver(s, MessageType::VoiceChannelStateBroadcast, list);
    EXPECT_EQ(s.whisper_targets, (std::unordered_set<uint32_t>{2}));
    EXPECT_EQ(s.voice_participants[5].size(), 2u);
    EXPECT_EQ(s.voice_participants[5][0].level, 0.0f) << "a new list starts at level 0";

    // An empty list removes the channel and, for the own channel, every target.
    list.participants.clear();
    deliver(s, MessageType::VoiceChannelStateBroadcast, list);
    EXPECT_EQ(s.voice_participants.count(5), 0u);
    EXPECT_TRUE(s.whisper_targets.empty());
    EXPECT_EQ(s.voice_participants.count(6), 1u);
}

TEST(VoiceHandlers, WhisperStatesAndInvitations) {
    AppState s;
    deliver(s, MessageType::WhisperStateBroadcast, WhisperStateBroadcast{4, {1, 2}});
    deliver(s, MessageType::WhisperStateBroadcast, WhisperStateBroadcast{4, {3}});
    // The second message replaces the list for key 4; merging would have given 1, 2 and 3.
    EXPECT_EQ(s.whisper_states.at(4), (std::vector<uint32_t>{3}));
    deliver(s, MessageType::WhisperStateBroadcast, WhisperStateBroadcast{4, {}});
    // Key 9 was never stored, and an empty list must not create an entry for it.
    deliver(s, MessageType::WhisperStateBroadcast, WhisperStateBroadcast{9, {}});
    EXPECT_TRUE(s.whisper_states.empty());

    // Invitations: a repeat to the same channel replaces the older one; the list is capped.
    const VoiceInviteBroadcast invite{7, "eve", 5, "Lounge"};
    deliver(s, MessageType::VoiceInviteBroadcast, invite);
    deliver(s, MessageType::VoiceInviteBroadcast, invite);
    EXPECT_EQ(s.voice_invites.size(), 1u);
    // Channels 100 to 149 add 50 distinct invitations to the one for channel 5, which makes 51 and
    // exceeds the cap. The newest must survive at the back.
    for (uint32_t c = 100; c < 150; ++c) deliver(s, MessageType::VoiceInviteBroadcast, VoiceInviteBroadcast{7, "eve", c, "x"});
    EXPECT_EQ(s.voice_invites.size(), MAX_VOICE_INVITES);
    EXPECT_EQ(s.voice_invites.back().channel_id, 149u);
}

}  // namespace
}  // namespace zenth::client
