// The post-login set-up and the per-frame list and history requests: the order of the requests after
// a login as the test server receives them, their pacing over many frames, the key files through
// first and later logins (created, loaded, migrated, set aside, wrong password), the password change
// that re-protects the key files only once the server confirmed it, and the request rules of the
// per-frame step.
//
// The per-account files are written to the working directory, so each test runs in a temporary
// folder of its own. The application's clocks are the test's; only the network runs in real time.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/app/app.hpp"
#include "client/security/account_files.hpp"
#include "client/security/key_file.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/app/app_test_support.hpp"
#include "tests/client/app/server_login.hpp"
#include "tests/client/state/deliver.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/audio_unavailable.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace post_login_test {
namespace {

using namespace std::chrono_literals;
using test::TestApp;
using test::log_in;
namespace fs = std::filesystem;

constexpr uint16_t T(MessageType t) { return to_u16(t); }

ChannelInfo channel(uint32_t id, bool encrypted) {
    ChannelInfo c;
    c.id = id;
    c.is_encrypted = encrypted;
    return c;
}

// Runs the set-up in a temporary working directory with the settings file inside it.
class PostLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        t.app.config.settings_path = dir_.file("vyn_settings.ini");
        t.app.config.server_host = "h1";
        t.app.config.server_port = 7770;
    }
    void TearDown() override { fs::current_path(old_cwd_); }

    // The state a successful login leaves (without the network).
    void logged_in_as(const std::string& user, const std::string& password) {
        AppState& s = t.app.state;
        s.connection_state = ConnectionState::LoggedIn;
        s.own_username = user;
        s.session_password = sha256_hex(password);
    }
    // The next login after the session ended.
    void new_session() {
        t.app.reset_session();
        t.take_sent();
    }
    void frame() {
        t.app.update_account();
        t.app.update_server_data();
    }
    static std::vector<uint16_t> types(const std::vector<TestApp::Sent>& sent) {
        std::vector<uint16_t> out;
        for (const auto& s : sent) out.push_back(s.type);
        return out;
    }
    std::vector<TestApp::Sent> sent_of(uint16_t type) {
        std::vector<TestApp::Sent> out;
        for (auto& s : t.take_sent())
            if (s.type == type) out.push_back(s);
        return out;
    }
    std::string base() const { return account_file_base(t.app.state.own_username, "h1", 7770); }
    std::vector<std::string> files_starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_.path()))
            if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().filename().string());
        return out;
    }

    zenth::test::TempDir dir_;
    fs::path old_cwd_;
    TestApp t;
};

// ---- against the test server ----

// Frames are written in order: once a ping sent now has arrived, everything sent before it has too.
std::vector<uint16_t> types_received_after(peer::TestServer& server, NetworkClient& net, uint64_t after_seq) {
    const uint64_t mark = server.log().last_seq();
    net.send(MessageType::PingRequest, PingRequest{42});
    EXPECT_TRUE(server.log().wait_for(T(MessageType::PingRequest), 3s, mark).has_value());
    std::vector<uint16_t> out;
    for (const auto& f : server.log().frames())
        if (f.seq > after_seq && f.type != T(MessageType::PingRequest)) out.push_back(f.type);
    return out;
}

TEST_F(PostLoginTest, AfterLoginTheServerReceivesKeyAndListsInOrderAndNothingRepeatsWhileUnanswered) {
    peer::TestServer server({.users = {{"alice", "secret"}}});
    ASSERT_TRUE(server.start());
    t.app.config.server_host = "127.0.0.1";
    t.app.config.server_port = server.port();
    t.app.config.advanced_security = true;
    ServerHistoryEntry entry;
    entry.host = "127.0.0.1";
    entry.port = server.port();
    t.app.config.server_history.push_back(entry);
    log_in(t, server, "alice", "secret");
    const uint64_t after_login = server.log().last_seq();

    frame();
    const std::vector<uint16_t> expected = {
        T(MessageType::PublicKeyUploadRequest), T(MessageType::AccountSecurityRequest),
        T(MessageType::FriendListRequest),      T(MessageType::DmListRequest),
        T(MessageType::RoleListRequest),        T(MessageType::ChannelListRequest),
        T(MessageType::UserSettingListRequest), T(MessageType::ScheduledMessageListRequest),
        T(MessageType::MessageHistoryRequest),  T(MessageType::ThreadListRequest),
    };
    EXPECT_EQ(types_received_after(server, *t.app.net, after_login), expected);

    // What the set-up recorded: the published key is the one in the key file, the server's key and
    // name are kept, and the media of this server are filed under its key.
    AppState& s = t.app.state;
    ASSERT_EQ(s.identity_keys.public_key.size(), 32u);
    EXPECT_EQ(server.user("alice")->public_key, s.identity_keys.public_key);
    EXPECT_EQ(fs::file_size(dir_.file(account_file_base("alice", "127.0.0.1", server.port()) + ".key")), 112u);
    EXPECT_EQ(s.server_fingerprint, server.fingerprint());
    EXPECT_EQ(s.media_cache.server_key(), server.fingerprint());
    ASSERT_EQ(s.server_keys.records.size(), 1u);
    EXPECT_EQ(s.server_keys.records[0].fingerprint, server.fingerprint());
    EXPECT_EQ(s.server_host, "127.0.0.1");
    EXPECT_EQ(s.server_port, server.port());
    EXPECT_EQ(t.app.config.server_history[0].name, "Vyn Test Server");
    EXPECT_TRUE(t.app.dm_history.is_open());
    EXPECT_TRUE(s.toasts.empty());

    // Sixty seconds of frames with no answer taken in: the set-up does not run again, the history
    // page stays pending, and the thread list is asked again only after 2, 4, 8, 16 and 30 s.
    uint64_t mark = server.log().last_seq();
    for (int i = 0; i < 60000 / 16; ++i) {
        t.advance(16);
        frame();
    }
    const std::vector<uint16_t> retries(5, T(MessageType::ThreadListRequest));
    EXPECT_EQ(types_received_after(server, *t.app.net, mark), retries);

    // The answer arrives (its handler files the channel's thread list): no further request, also
    // long after. Another channel is asked at once, and its history page with it.
    s.threads_by_channel[1] = {};
    mark = server.log().last_seq();
    for (int i = 0; i < 100; ++i) {
        t.advance(1000);
        frame();
    }
    EXPECT_TRUE(types_received_after(server, *t.app.net, mark).empty());
    s.current_channel_id = 2;
    mark = server.log().last_seq();
    frame();
    frame();
    EXPECT_EQ(types_received_after(server, *t.app.net, mark),
              (std::vector<uint16_t>{T(MessageType::MessageHistoryRequest), T(MessageType::ThreadListRequest)}));

    // A new login (after a lost connection) runs the set-up again: the key is published again, and
    // the unanswered thread list of channel 2 is asked at once instead of waiting out its pause.
    t.app.post_login_done = false;
    mark = server.log().last_seq();
    frame();
    const auto again = types_received_after(server, *t.app.net, mark);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.front(), T(MessageType::PublicKeyUploadRequest));
    EXPECT_EQ(again.back(), T(MessageType::ThreadListRequest));
    server.stop();
}

// A login after a lost connection keeps much of the state, but nothing of what the last session
// remembered about its failures: the direct messages kept sealed (and the read positions worked out
// around them), when each sender's key was last asked for, and the call whose audio did not start.
TEST_F(PostLoginTest, ANewLoginStartsWithoutTheLastSessionsSealedMessagesKeyRequestsAndFailedCall) {
    AppState& s = t.app.state;
    s.session_password = sha256_hex("pw");
    s.connection_state = ConnectionState::LoggingIn;
    DmMessageBroadcast kept;
    kept.message_id = 40;
    kept.conversation_id = 10;
    s.sealed_dm_messages.push_back(SealedDmMessage{kept, std::vector<uint8_t>(32, 1)});
    s.dm_read_checked[10] = 40;
    t.app.sender_key_requests_ms[2] = t.wall();
    t.app.voice_failed_call_id = 7;

    LoginResponse accepted;
    accepted.success = true;
    accepted.user_id = 1;
    accepted.username = "alice";
    test::deliver(s, MessageType::LoginResponse, accepted);
    ASSERT_EQ(s.connection_state, ConnectionState::LoggedIn);
    EXPECT_TRUE(s.sealed_dm_messages.empty());
    EXPECT_TRUE(s.dm_read_checked.empty());
    frame();
    ASSERT_TRUE(t.app.post_login_done);
    EXPECT_TRUE(t.app.sender_key_requests_ms.empty());
    EXPECT_EQ(t.app.voice_failed_call_id, 0u);
}

TEST(RetryBackoff, DoublesFromTwoSecondsToThirtyAndStartsOverAfterAnAnswer) {
    RetryBackoff b;
    int64_t now = 5000;
    std::vector<int64_t> gaps;
    int64_t last = now;
    b.note_sent(7, now);
    for (; now < 5000 + 200000; now += 100) {
        if (!b.due(7, now)) continue;
        gaps.push_back(now - last);
        last = now;
        b.note_sent(7, now);
    }
    ASSERT_GE(gaps.size(), 6u);
    EXPECT_EQ(std::vector<int64_t>(gaps.begin(), gaps.begin() + 6),
              (std::vector<int64_t>{2000, 4000, 8000, 16000, 30000, 30000}));
    EXPECT_TRUE(b.due(8, now)) << "other keys have their own timer";
    b.forget(7);
    EXPECT_TRUE(b.due(7, now));
    b.note_sent(7, now);
    EXPECT_FALSE(b.due(7, now + 1999));
    EXPECT_TRUE(b.due(7, now + 2000));
}

// ---- key files through the set-up ----

TEST_F(PostLoginTest, FirstLoginCreatesTheKeyFileAndLaterLoginsLoadIt) {
    logged_in_as("alice", "pw");
    frame();
    const KeyPair first = t.app.state.identity_keys;
    ASSERT_EQ(first.public_key.size(), 32u);
    EXPECT_EQ(fs::file_size(dir_.file("alice@h1_7770.key")), 112u);
    EXPECT_TRUE(KeyStore::opens_with("alice@h1_7770", sha256_hex("pw")));
    EXPECT_TRUE(t.app.state.toasts.empty());
    auto uploads = sent_of(T(MessageType::PublicKeyUploadRequest));
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(TestApp::decode<PublicKeyUploadRequest>(uploads[0]).public_key, first.public_key);

    new_session();
    logged_in_as("alice", "pw");
    frame();
    EXPECT_EQ(t.app.state.identity_keys, first);
    EXPECT_TRUE(t.app.state.toasts.empty());
    uploads = sent_of(T(MessageType::PublicKeyUploadRequest));
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(TestApp::decode<PublicKeyUploadRequest>(uploads[0]).public_key, first.public_key);

    // Another user on the same server, and the same user on another port, use files of their own.
    new_session();
    logged_in_as("bob", "pw");
    frame();
    EXPECT_NE(t.app.state.identity_keys, first);
    new_session();
    t.app.config.server_port = 7771;
    logged_in_as("alice", "pw");
    frame();
    EXPECT_NE(t.app.state.identity_keys, first);
    EXPECT_TRUE(fs::exists(dir_.file("bob@h1_7770.key")));
    EXPECT_TRUE(fs::exists(dir_.file("alice@h1_7771.key")));
}

TEST_F(PostLoginTest, AnOldKeyFileNamedAfterTheUserIsMovedBeforeItIsRead) {
    const KeyPair old = generate_x25519_key_pair();
    ASSERT_TRUE(KeyStore::save("alice", old, sha256_hex("pw")));
    logged_in_as("alice", "pw");
    frame();
    EXPECT_EQ(t.app.state.identity_keys, old);
    EXPECT_FALSE(fs::exists(dir_.file("alice.key")));
    EXPECT_TRUE(fs::exists(dir_.file("alice@h1_7770.key")));
}

TEST_F(PostLoginTest, AnUnusableKeyFileIsSetAsideWithAToastAndReplaced) {
    logged_in_as("alice", "pw");
    frame();
    const KeyPair first = t.app.state.identity_keys;
    zenth::test::write_file(dir_.file("alice@h1_7770.key"), std::string(50, 'x'));

    new_session();
    logged_in_as("alice", "pw");
    frame();
    const AppState& s = t.app.state;
    ASSERT_EQ(s.identity_keys.public_key.size(), 32u);
    EXPECT_NE(s.identity_keys, first);
    const auto aside = files_starting("alice@h1_7770.key.bad-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(zenth::test::read_file(dir_.file(aside[0])), std::string(50, 'x'));
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_NE(s.toasts[0].text.find(aside[0]), std::string::npos) << s.toasts[0].text;
    EXPECT_FLOAT_EQ(s.toasts[0].g, 0.8f) << "a warning";
    EXPECT_EQ(s.toasts[0].created_ms, t.wall());
    // The new key is the one published.
    auto uploads = sent_of(T(MessageType::PublicKeyUploadRequest));
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(TestApp::decode<PublicKeyUploadRequest>(uploads[0]).public_key, s.identity_keys.public_key);
}

TEST_F(PostLoginTest, AKeyFileUnderAnotherPasswordIsLeftAloneAndNothingIsPublished) {
    logged_in_as("alice", "pw");
    frame();
    const std::string sealed = zenth::test::read_file(dir_.file("alice@h1_7770.key"));

    new_session();
    logged_in_as("alice", "other");
    frame();
    EXPECT_TRUE(t.app.state.identity_keys.empty());
    EXPECT_TRUE(sent_of(T(MessageType::PublicKeyUploadRequest)).empty());
    EXPECT_EQ(zenth::test::read_file(dir_.file("alice@h1_7770.key")), sealed);
    ASSERT_EQ(t.app.state.toasts.size(), 1u);
    EXPECT_FLOAT_EQ(t.app.state.toasts[0].g, 0.4f) << "an error";
}

TEST_F(PostLoginTest, SigningKeysAreMadeOnlyOnceSigningIsOnAndKeptForTheState) {
    logged_in_as("alice", "pw");
    frame();
    EXPECT_FALSE(fs::exists(dir_.file("alice@h1_7770.sign.key")));
    EXPECT_TRUE(t.app.state.signing_keys.empty());

    t.app.config.sign_messages = true;
    frame();
    const KeyPair signing = t.app.state.signing_keys;
    ASSERT_EQ(signing.private_key.size(), 32u);
    EXPECT_TRUE(KeyStore::opens_with("alice@h1_7770.sign", sha256_hex("pw")));
    EXPECT_TRUE(t.app.state.sign_messages);

    // Read once per state: removing the file does not bring a new pair in this state.
    fs::remove(dir_.file("alice@h1_7770.sign.key"));
    frame();
    EXPECT_EQ(t.app.state.signing_keys, signing);
    EXPECT_FALSE(fs::exists(dir_.file("alice@h1_7770.sign.key")));
}

// The key files follow the password only once the server has confirmed the change, and a confirmed
// change is acted on once: a later request must not re-protect the files before its own answer.
TEST_F(PostLoginTest, KeyFilesAreResealedOnlyAfterTheServerConfirmedThePasswordChange) {
    t.app.config.sign_messages = true;
    logged_in_as("alice", "pw");
    frame();
    AppState& s = t.app.state;
    const std::string old_pw = sha256_hex("pw"), new_pw = sha256_hex("new"), newer_pw = sha256_hex("newer");

    s.pending_new_password = new_pw;  // the settings page sent the change request
    frame();
    EXPECT_TRUE(KeyStore::opens_with("alice@h1_7770", old_pw)) << "not before the server's answer";
    EXPECT_EQ(s.session_password, old_pw);

    s.password_changed = true;  // the success reply
    frame();
    EXPECT_TRUE(KeyStore::opens_with("alice@h1_7770", new_pw));
    EXPECT_TRUE(KeyStore::opens_with("alice@h1_7770.sign", new_pw));
    EXPECT_EQ(s.session_password, new_pw);
    EXPECT_TRUE(s.pending_new_password.empty());
    EXPECT_FALSE(s.password_changed);
    EXPECT_FALSE(fs::exists(dir_.file("vyn_settings.ini"))) << "a password that is not remembered is not saved";

    s.pending_new_password = newer_pw;  // a second request, not answered yet
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(KeyStore::opens_with("alice@h1_7770", new_pw));
    EXPECT_EQ(s.session_password, new_pw);

    // The reloaded key is the same pair under the new password.
    const KeyPair identity = s.identity_keys;
    new_session();
    logged_in_as("alice", "new");
    frame();
    EXPECT_EQ(t.app.state.identity_keys, identity);
}

// ---- the rest of the set-up and the per-frame requests ----

TEST_F(PostLoginTest, FingerprintNoticeAfterLogin) {
    const std::string a = "ABCD-EF01-2345-6789-ABCD-EF01-2345-6789";
    const std::string b = "1111-2222-3333-4444-5555-6666-7777-8888";
    struct Case {
        std::string expected, server, toast;
        float g;
    };
    const std::vector<Case> cases = {
        {a, a, "Server fingerprint verified", 1.0f},
        {a, b, "Fingerprint mismatch! Expected " + a + " but got " + b, 0.4f},
        {"abcd", b, "Old connection file: server key " + b + " is now trusted", 0.8f},
        {"", b, "", 0},
    };
    for (const Case& c : cases) {
        new_session();
        logged_in_as("alice", "pw");
        t.app.state.expected_fingerprint = c.expected;
        t.app.state.server_fingerprint = c.server;
        frame();
        std::string toast;
        float g = 0;
        for (const Toast& x : t.app.state.toasts) {
            toast = x.text;
            g = x.g;
        }
        EXPECT_EQ(toast, c.toast) << c.expected;
        if (!c.toast.empty()) {
            EXPECT_FLOAT_EQ(g, c.g) << c.expected;
        }
        EXPECT_TRUE(t.app.state.expected_fingerprint.empty());
        // Without TLS no server key is recorded, and the media are filed under the address.
        EXPECT_TRUE(t.app.state.server_keys.records.empty());
        EXPECT_EQ(t.app.state.media_cache.server_key(), "h1:7770");
    }
}

// Started without audio: the first session's window says so once in a toast; later logins of the
// same run do not repeat it (the login screen keeps saying it).
TEST_F(PostLoginTest, AStartWithoutAudioIsToldOnceAfterTheFirstLogin) {
    zenth::test::AudioUnavailable no_audio;
    t.app.audio_notice_pending = true;
    const std::string text = std::string(zenth::test::AudioUnavailable::TEXT) + ". Voice, calls and sounds are off.";
    auto notices = [&] {
        int n = 0;
        for (const Toast& x : t.app.state.toasts) n += x.text == text;
        return n;
    };
    for (int login = 0; login < 2; ++login) {
        new_session();
        logged_in_as("alice", "pw");
        frame();
        frame();
        EXPECT_EQ(notices(), login == 0 ? 1 : 0) << "login " << login;
    }
}

TEST_F(PostLoginTest, SettingsListsAndMirrorsReachTheState) {
    ClientConfig& c = t.app.config;
    c.muted_channels = {3, 4};
    c.mention_only_channels = {5};
    c.muted_dms = {0x100000000ull};
    c.recent_emojis = {"smile", "fire"};
    c.advanced_security = false;
    c.adv_warn_unsigned = c.adv_lookalike_names = c.adv_login_alerts = true;
    c.image_autoload = 2;
    c.show_signature_badges = true;
    AppState& s = t.app.state;
    s.muted_channels = {99};
    t.app.auto_idle_active = true;
    t.app.presence_before_idle = 2;
    logged_in_as("alice", "pw");
    frame();
    EXPECT_EQ(s.muted_channels, (std::unordered_set<uint32_t>{3, 4}));
    EXPECT_EQ(s.mention_only_channels, (std::unordered_set<uint32_t>{5}));
    EXPECT_EQ(s.muted_dms, (std::unordered_set<uint64_t>{0x100000000ull}));
    EXPECT_EQ(s.recent_emojis, (std::deque<std::string>{"smile", "fire"}));
    EXPECT_FALSE(t.app.auto_idle_active);
    EXPECT_EQ(t.app.presence_before_idle, 0);
    EXPECT_FALSE(s.adv_warn_unsigned || s.adv_lookalike_names || s.adv_login_alerts);
    EXPECT_EQ(s.media_autoload_mode, 2);
    EXPECT_TRUE(s.media_cache.hash_received_files);
    EXPECT_FALSE(s.connection_plaintext) << "not connected";
    c.advanced_security = true;
    frame();
    EXPECT_TRUE(s.adv_warn_unsigned && s.adv_lookalike_names && s.adv_login_alerts);
}

TEST_F(PostLoginTest, ExpiredCustomStatusIsClearedOnce) {
    logged_in_as("alice", "pw");
    frame();
    t.take_sent();
    AppState& s = t.app.state;
    s.own_presence = 2;
    s.custom_status = "lunch";
    s.custom_status_expires_at = (t.steady() + 1000) * 1'000'000;
    frame();
    EXPECT_TRUE(sent_of(T(MessageType::SetStatusRequest)).empty());
    t.advance(1000);
    frame();
    frame();
    const auto sent = sent_of(T(MessageType::SetStatusRequest));
    ASSERT_EQ(sent.size(), 1u);
    const auto status = TestApp::decode<SetStatusRequest>(sent[0]);
    EXPECT_EQ(status.presence, 2);
    EXPECT_EQ(status.custom_status, "");
    EXPECT_TRUE(s.custom_status.empty());
    EXPECT_EQ(s.custom_status_expires_at, 0);
}

TEST_F(PostLoginTest, KeyHoldersAreAskedOnceForEncryptedChannelsWithAKey) {
    t.app.config.advanced_security = true;
    logged_in_as("alice", "pw");
    AppState& s = t.app.state;
    frame();
    t.take_sent();
    s.channels = {channel(1, false), channel(2, true), channel(3, true)};
    s.channel_keys[3] = std::vector<uint8_t>(32, 1);
    frame();
    frame();
    const auto sent = sent_of(T(MessageType::KeyHolderListRequest));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(TestApp::decode<KeyHolderListRequest>(sent[0]).channel_id, 3u);

    // Channel keys are unwrapped frames after the list: a key that arrives later is asked for then,
    // once; a key of a channel that is not an encrypted one in the list is never asked for.
    t.take_sent();
    s.channel_keys[2] = std::vector<uint8_t>(32, 2);
    s.channel_keys[9] = std::vector<uint8_t>(32, 9);
    frame();
    frame();
    const auto later = sent_of(T(MessageType::KeyHolderListRequest));
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(TestApp::decode<KeyHolderListRequest>(later[0]).channel_id, 2u);
}

class FrameRequestsTest : public PostLoginTest {
protected:
    void SetUp() override {
        PostLoginTest::SetUp();
        logged_in_as("alice", "pw");
        frame();
        t.take_sent();
    }
};

TEST_F(FrameRequestsTest, ReadPositionsAndCatchUpRequests) {
    AppState& s = t.app.state;
    s.pending_read_markers = {{1, 10}, {2, 20}, {3, 30}};
    s.channels = {channel(5, true), channel(6, false)};
    for (uint64_t id : {70, 77}) {
        TextMessageBroadcast m;
        m.message_id = id;
        m.channel_id = 6;
        s.channel_messages[6].push_back(m);
    }
    s.channel_read_positions[8] = 40;
    s.catch_up_channels = {5, 6, 8, 9};
    frame();
    const auto sent = t.take_sent();
    std::map<uint32_t, uint64_t> markers, since;
    for (const auto& m : sent) {
        if (m.type == T(MessageType::ReadMarkerRequest)) {
            const auto r = TestApp::decode<ReadMarkerRequest>(m);
            EXPECT_FALSE(r.mark_unread);
            markers[r.channel_id] = r.last_read_id;
        } else if (m.type == T(MessageType::MessagesSinceRequest)) {
            const auto r = TestApp::decode<MessagesSinceRequest>(m);
            EXPECT_EQ(r.limit, 100);
            since[r.channel_id] = r.after_id;
        }
    }
    EXPECT_EQ(markers, (std::map<uint32_t, uint64_t>{{1, 10}, {2, 20}, {3, 30}}));
    EXPECT_EQ(since, (std::map<uint32_t, uint64_t>{{6, 77}, {8, 40}, {9, 0}})) << "encrypted channel 5 skipped";
    EXPECT_TRUE(s.pending_read_markers.empty());
    EXPECT_TRUE(s.catch_up_channels.empty());
    frame();
    EXPECT_TRUE(sent_of(T(MessageType::MessagesSinceRequest)).empty());
}

TEST_F(FrameRequestsTest, HistoryPagesOfChannelAndThreadGoOutOnceUntilAnswered) {
    AppState& s = t.app.state;
    const uint32_t ch = s.current_channel_id;
    ASSERT_TRUE(s.history_requests_pending.contains(ch));  // the set-up frame asked for the first page

    // The first page arrives; an older page is wanted but the cursor is not known: flag cleared, nothing sent.
    s.history_requests_pending.erase(ch);
    s.history_loaded_channels.insert(ch);
    s.load_older_requested = true;
    frame();
    EXPECT_FALSE(s.load_older_requested);
    EXPECT_TRUE(sent_of(T(MessageType::MessageHistoryRequest)).empty());

    s.history_cursors[ch] = 5000;
    s.load_older_requested = true;
    frame();
    frame();
    auto pages = sent_of(T(MessageType::MessageHistoryRequest));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(TestApp::decode<MessageHistoryRequest>(pages[0]), (MessageHistoryRequest{ch, 5000, 50}));

    // A complete channel: the wish stays and nothing is sent.
    s.history_requests_pending.erase(ch);
    s.history_complete_channels.insert(ch);
    s.load_older_requested = true;
    frame();
    EXPECT_TRUE(s.load_older_requested);
    EXPECT_TRUE(sent_of(T(MessageType::MessageHistoryRequest)).empty());

    // An open thread: its newest page once, an older one on request with its cursor.
    s.open_thread_id = 900;
    frame();
    frame();
    s.thread_history_pending.erase(900);
    s.thread_history_cursors[900] = 777;
    s.thread_load_older_requested = true;
    frame();
    frame();
    pages = sent_of(T(MessageType::ThreadHistoryRequest));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(TestApp::decode<ThreadHistoryRequest>(pages[0]), (ThreadHistoryRequest{900, 0, 50}));
    EXPECT_EQ(TestApp::decode<ThreadHistoryRequest>(pages[1]), (ThreadHistoryRequest{900, 777, 50}));
}

TEST_F(FrameRequestsTest, OlderDirectMessagesComeFromTheLocalHistoryAlsoOffline) {
    AppState& s = t.app.state;
    s.connection_state = ConnectionState::ReconnectWait;
    s.open_dm_id = 44;
    s.dm_load_older_requested = true;
    frame();
    EXPECT_FALSE(s.dm_load_older_requested);
    EXPECT_TRUE(s.dm_history_complete.contains(44)) << "no cursor: nothing older";
    s.dm_load_older_requested = true;
    frame();
    EXPECT_TRUE(s.dm_load_older_requested) << "an exhausted conversation does nothing";

    s.open_dm_id = 45;
    s.dm_history_cursors[45] = 1000;
    frame();
    EXPECT_FALSE(s.dm_load_older_requested);
    EXPECT_TRUE(s.dm_history_complete.contains(45)) << "the database had fewer than a page";
    EXPECT_TRUE(t.take_sent().empty()) << "nothing goes to the server";
}

}  // namespace
}  // namespace post_login_test
}  // namespace zenth::client
