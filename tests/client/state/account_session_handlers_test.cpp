// Login, registration, second factor, session notices and posting rules: the handlers as tables
// over the state they start from, fed through the dispatcher as encoded messages.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/state/deliver.hpp"

namespace zenth::client {
namespace {

using CS = ConnectionState;

using test::deliver;

// A complete accepted answer. The server's spelling "Alice" differs from the "alice" that
// sent_login records as typed, so a test can tell which of the two ends up in own_username and
// mention_token.
LoginResponse login_ok() {
    LoginResponse r;
    r.success = true;
    r.session_token.fill(0xAB);
    r.user_id = 42;
    r.username = "Alice";
    r.server_name = "Home";
    r.server_fingerprint = "AAAA-BBBB";
    r.edit_window_seconds = 300;
    return r;
}

// A refusal: success keeps its default, and the error text is the same with or without the flag.
// Whether the client retries therefore depends on password_hash_required and on what sent_login
// recorded, not on the text.
LoginResponse login_refused(bool hash_required) {
    LoginResponse r;
    r.error = "Invalid username or password";
    r.password_hash_required = hash_required;
    return r;
}

// What App leaves behind after sending a login.
void sent_login(AppState& s, AuthMode mode, bool with_hash) {
    // The state comes first because the reply handlers look at it: an answer is taken only while
    // the matching request is outstanding. A test that needs another state overwrites this after
    // the call.
    s.connection_state = mode == AuthMode::Login ? CS::LoggingIn : CS::Registering;
    // The last_auth_ fields are the record a retry is built from. The pending_auth_mode field and
    // the auth_ fields, which ask App to send something, stay untouched here, so anything found in
    // them later was put there by a handler.
    s.last_auth_mode = mode;
    s.last_auth_username = "alice";
    s.last_auth_password = "hash-of-password";
    s.last_auth_server_password = "door";
    s.last_auth_send_password_hash = with_hash;
}

// Works in two halves: the state is first filled by hand with leftovers of an earlier session,
// then a single LoginResponse must both take over the server's values and clear the leftovers. A
// new per-session field in AppState needs a line in each half, or data of one account could show
// up under the next one unnoticed.
TEST(AccountHandlers, SuccessfulLoginStartsAFreshSession) {
    ManualClock clock;
    AppState s;
    sent_login(s, AuthMode::Login, false);
    // Left over from a previous session on this state object.
    s.status_text = "Invalid username or password";
    s.own_presence = 2;
    s.custom_status = "away";
    // Set to false so that the check for true below proves the login asks for the list again and
    // does not just see an initial value.
    s.need_channel_list = false;
    s.history_loaded_channels = {1, 2};
    s.channel_messages[1].push_back(TextMessageBroadcast{});
    s.streams[7] = StreamInfo{};
    s.auto_rewatch_users = {7};
    s.dm_keys[3] = {1, 2, 3};
    s.user_keys[9] = {4};
    s.dm_read_positions[3][9] = 11;
    s.dm_read_reported[3] = 11;
    // This mark has no field to compare, so it is written through note_dm_shown and read back
    // through dm_shown_through(3), which must give 0 after the login. A mark that survived would
    // make the new session treat messages up to 11 as already shown.
    s.note_dm_shown(3, 11);
    s.user_settings["k"] = "v";
    s.user_settings_loaded = true;
    s.voice_udp_port = 5000;
    s.voice_channel_id = 4;
    s.voice_token.fill(1);
    s.voice_participants[4].push_back(VoiceParticipant{});
    s.whisper_targets = {5};
    s.whisper_states[5] = {6};
    s.dm_call.call_id = 8;
    s.dm_call.state = 2;
    s.channels.push_back(ChannelInfo{});  // kept until the new session's list replaces it

    deliver(s, MessageType::LoginResponse, login_ok());

    EXPECT_EQ(s.connection_state, CS::LoggedIn);
    EXPECT_EQ(s.own_user_id, 42u);
    EXPECT_EQ(s.session_token[0], 0xAB);
    EXPECT_EQ(s.own_username, "Alice");
    // Derived from the name in the response: "@" and "Alice", not the typed "alice".
    EXPECT_EQ(s.mention_token, "@Alice");
    EXPECT_EQ(s.server_name, "Home");
    EXPECT_EQ(s.server_fingerprint, "AAAA-BBBB");
    EXPECT_EQ(s.edit_window_seconds, 300u);
    EXPECT_EQ(s.status_text, "");
    EXPECT_EQ(s.own_presence, 0);
    EXPECT_EQ(s.custom_status, "");
    EXPECT_TRUE(s.need_channel_list);
    EXPECT_TRUE(s.history_loaded_channels.empty());
    EXPECT_TRUE(s.channel_messages.empty());
    EXPECT_TRUE(s.streams.empty());
    EXPECT_TRUE(s.auto_rewatch_users.empty());
    EXPECT_TRUE(s.dm_keys.empty());
    EXPECT_TRUE(s.user_keys.empty());
    EXPECT_TRUE(s.dm_read_positions.empty());
    EXPECT_TRUE(s.dm_read_reported.empty());
    EXPECT_EQ(s.dm_shown_through(3), 0u);
    EXPECT_TRUE(s.user_settings.empty());
    EXPECT_FALSE(s.user_settings_loaded);
    EXPECT_EQ(s.voice_udp_port, 0);
    EXPECT_EQ(s.voice_channel_id, 0u);
    // The token was filled with ones, so comparing with a value-initialized array shows that all
    // 16 bytes were wiped, not only the first.
    EXPECT_EQ(s.voice_token, (std::array<uint8_t, 16>{}));
    EXPECT_TRUE(s.voice_participants.empty());
    EXPECT_TRUE(s.whisper_targets.empty());
    EXPECT_TRUE(s.whisper_states.empty());
    EXPECT_EQ(s.dm_call.call_id, 0u);
    EXPECT_EQ(s.dm_call.state, 0);
    EXPECT_TRUE(s.window_title_dirty);
    EXPECT_EQ(s.channels.size(), 1u);
}

// The refusal that asks for the password hash is retried once, and only for a login that went out
// without it; every other refusal ends the attempt with the server's text.
TEST(AccountHandlers, RefusedLoginAndTheOneHashRetry) {
    // The three middle fields are the inputs of the decision and retried is its result. Only one
    // combination retries: last mode Login, sent without the hash, and the server asking for it.
    // Each of the other rows changes one or more of these.
    struct Case {
        const char* name;
        AuthMode last_mode;
        bool sent_with_hash;
        bool hash_required;
        bool retried;
    };
    const Case cases[] = {
        {"hash asked, first login", AuthMode::Login, false, true, true},
        {"hash asked, login already carried it", AuthMode::Login, true, true, false},
        {"hash asked after a registration", AuthMode::Register, false, true, false},
        {"plain refusal", AuthMode::Login, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState s;
        sent_login(s, c.last_mode, c.sent_with_hash);
        // Overrides what sent_login chose, which for the registration row is Registering. All rows
        // now wait for a login answer, so that row is refused a retry because of last_auth_mode
        // and not because of the connection state.
        s.connection_state = CS::LoggingIn;
        // A marker: a retry has to stay invisible to the user and leave it alone, while a final
        // refusal replaces it with the server's text.
        s.status_text = "before";
        deliver(s, MessageType::LoginResponse, login_refused(c.hash_required));
        // The handler sends nothing itself. It copies the recorded credentials into the auth_
        // fields and sets pending_auth_mode, which is the request for App to send the login again,
        // this time with the hash. The state stays LoggingIn, so the answer to the second login is
        // still expected.
        if (c.retried) {
            EXPECT_EQ(s.connection_state, CS::LoggingIn);
            EXPECT_EQ(s.status_text, "before");
            EXPECT_EQ(s.pending_auth_mode, AuthMode::Login);
            EXPECT_EQ(s.auth_username, "alice");
            EXPECT_EQ(s.auth_password, "hash-of-password");
            EXPECT_EQ(s.auth_server_password, "door");
            EXPECT_TRUE(s.auth_send_password_hash);
        } else {
            // A final refusal must leave pending_auth_mode at None, otherwise App would send
            // another login although the user has already been shown the error.
            EXPECT_EQ(s.connection_state, CS::Disconnected);
            EXPECT_EQ(s.status_text, "Invalid username or password");
            EXPECT_EQ(s.pending_auth_mode, AuthMode::None);
        }
    }
}

// Plays both rounds by hand, with the test in App's role between them. A server that keeps asking
// for the hash must not draw the client into an endless loop of logins.
TEST(AccountHandlers, HashRetryHappensAtMostOncePerAttempt) {
    AppState s;
    sent_login(s, AuthMode::Login, false);
    deliver(s, MessageType::LoginResponse, login_refused(true));
    ASSERT_TRUE(s.auth_send_password_hash);
    // App sends the retry: it records what it sent and clears the pending fields.
    s.last_auth_send_password_hash = true;
    // The connection state is not touched here: the first refusal left it at LoggingIn, so the
    // second one is still handled as an answer. What ends the loop is
    // last_auth_send_password_hash, now true.
    s.pending_auth_mode = AuthMode::None;
    s.auth_send_password_hash = false;
    deliver(s, MessageType::LoginResponse, login_refused(true));
    EXPECT_EQ(s.connection_state, CS::Disconnected);
    EXPECT_EQ(s.pending_auth_mode, AuthMode::None);
    EXPECT_EQ(s.status_text, "Invalid username or password");
}

// A user who cancelled went back to Disconnected: a late answer to that attempt changes nothing.
TEST(AccountHandlers, RepliesWithoutAnOutstandingRequestAreIgnored) {
    // The replies are of different message types, so each row carries a function that delivers its
    // own one.
    struct Case {
        const char* name;
        CS state;
        std::function<void(AppState&)> reply;
    };
    // Both replies report success, so a handler that skipped the state check would leave a trace:
    // user id 42 from the one, server_password_required from the other. The rows capture them by
    // reference, so they have to be declared before the table and outlive the loop.
    TwoFactorVerifyResponse verified;
    verified.success = true;
    verified.user_id = 42;
    RegisterResponse registered;
    registered.success = true;
    registered.server_password_required = true;
    const Case cases[] = {
        {"login answer after cancel", CS::Disconnected,
         [](AppState& s) { deliver(s, MessageType::LoginResponse, login_ok()); }},
        {"hash retry after cancel", CS::Disconnected,
         [](AppState& s) { deliver(s, MessageType::LoginResponse, login_refused(true)); }},
        {"challenge after cancel", CS::Disconnected,
         [](AppState& s) { deliver(s, MessageType::TwoFactorRequiredResponse, TwoFactorRequiredResponse{}); }},
        {"code result after cancel", CS::Disconnected,
         [&](AppState& s) { deliver(s, MessageType::TwoFactorVerifyResponse, verified); }},
        {"code result while logging in", CS::LoggingIn,
         [&](AppState& s) { deliver(s, MessageType::TwoFactorVerifyResponse, verified); }},
        {"registration answer after cancel", CS::Disconnected,
         [&](AppState& s) { deliver(s, MessageType::RegisterResponse, registered); }},
        {"registration answer to a login", CS::LoggingIn,
         [&](AppState& s) { deliver(s, MessageType::RegisterResponse, registered); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState s;
        // Records a first login without the hash, so the row with the hash retry has everything a
        // retry needs except the state. Only the Disconnected set on the next line may stop it.
        sent_login(s, AuthMode::Login, false);
        s.connection_state = c.state;
        s.status_text = "shown";
        c.reply(s);
        EXPECT_EQ(s.connection_state, c.state);
        EXPECT_EQ(s.status_text, "shown");
        EXPECT_EQ(s.own_user_id, 0u);
        EXPECT_EQ(s.pending_auth_mode, AuthMode::None);
        EXPECT_FALSE(s.server_password_required);
    }
}

TEST(AccountHandlers, RegistrationNeverLogsIn) {
    struct Case {
        bool success;
        bool with_flag;  // the optional last field present
        bool flag;
        const char* status;
        bool required;
    };
    // In the success row the server sends an empty string, so the sentence expected there is the
    // client's own. In the other rows the status is the server's error, passed on unchanged.
    const Case cases[] = {
        {true, true, false, "Registration successful! Please log in.", false},
        {false, true, true, "Server password required", true},
        {false, false, false, "Name taken", false},
    };
    for (const Case& c : cases) {
        AppState s;
        s.connection_state = CS::Registering;
        // Starts as true so that the first and third rows show it being cleared, by a flag of 0
        // and by a missing flag alike.
        s.server_password_required = true;
        // Written field by field instead of through the message's encoder, so that the third row
        // can end right after the error string. A message without the last field must still be
        // accepted and count as "not required".
        ByteWriter w;
        w.write_u8(c.success ? 1 : 0);
        w.write_string(c.success ? "" : c.status);
        if (c.with_flag) w.write_u8(c.flag ? 1 : 0);
        s.handle_message(to_u16(MessageType::RegisterResponse), w.buffer.data(), w.buffer.size());
        EXPECT_EQ(s.connection_state, CS::Disconnected);
        EXPECT_EQ(s.status_text, c.status);
        EXPECT_EQ(s.server_password_required, c.required);
    }
}

// One state goes through the whole exchange, and the order matters: the challenge moves LoggingIn
// to AwaitingTotp, the wrong code must leave it there, and only because of that is the right code
// still accepted.
TEST(AccountHandlers, SecondFactorChallengeAndVerification) {
    AppState s;
    sent_login(s, AuthMode::Login, false);
    s.status_text = "old";
    TwoFactorRequiredResponse challenge;
    challenge.challenge.fill(0x5A);
    deliver(s, MessageType::TwoFactorRequiredResponse, challenge);
    EXPECT_EQ(s.connection_state, CS::AwaitingTotp);
    EXPECT_EQ(s.totp_challenge, challenge.challenge);
    EXPECT_EQ(s.status_text, "");

    TwoFactorVerifyResponse wrong;
    wrong.error = "Invalid code";
    deliver(s, MessageType::TwoFactorVerifyResponse, wrong);
    EXPECT_EQ(s.connection_state, CS::AwaitingTotp);  // another code may follow for the same challenge
    EXPECT_EQ(s.totp_challenge, challenge.challenge);
    EXPECT_EQ(s.status_text, "Invalid code");
    // A wrong code is no reason to send the login again; the user only types another code.
    EXPECT_EQ(s.pending_auth_mode, AuthMode::None);

    TwoFactorVerifyResponse right;
    right.success = true;
    right.user_id = 7;
    right.username = "bob";
    right.server_name = "Home";
    // Ends in the same place as a direct login: LoggedIn, with the user id and mention token taken
    // from this response and the "Invalid code" text gone.
    deliver(s, MessageType::TwoFactorVerifyResponse, right);
    EXPECT_EQ(s.connection_state, CS::LoggedIn);
    EXPECT_EQ(s.own_user_id, 7u);
    EXPECT_EQ(s.mention_token, "@bob");
    EXPECT_EQ(s.status_text, "");
}

// The steps share one state and build on each other, and the toasts pile up until the table at the
// end. Nine messages give five toasts: a refused enable, disable or password change goes to its
// error field instead, and the setup data shows none.
TEST(AccountHandlers, SecondFactorEnrolmentAndPasswordChange) {
    // The clock is not handed to the state, yet the toasts below carry its time: it takes effect
    // by existing, so it has to be constructed before the first message and live to the end of the
    // test.
    ManualClock clock(1'700'000'000'000);
    AppState s;
    deliver(s, MessageType::TwoFactorSetupResponse, TwoFactorSetupResponse{"SECRET", "otpauth://x"});
    EXPECT_EQ(s.totp_secret, "SECRET");
    EXPECT_EQ(s.totp_uri, "otpauth://x");
    EXPECT_TRUE(s.totp_setup_pending);

    // A wrong code keeps the secret and the pending flag, so the user can try again with the entry
    // already made in the authenticator. Only success wipes the secret and the URI from memory.
    deliver(s, MessageType::TwoFactorEnableResponse, TwoFactorEnableResponse{false, "Wrong code"});
    EXPECT_EQ(s.totp_error, "Wrong code");
    EXPECT_TRUE(s.totp_setup_pending);
    EXPECT_EQ(s.totp_secret, "SECRET");

    deliver(s, MessageType::TwoFactorEnableResponse, TwoFactorEnableResponse{true, ""});
    EXPECT_TRUE(s.totp_enabled);
    EXPECT_FALSE(s.totp_setup_pending);
    EXPECT_EQ(s.totp_secret, "");
    EXPECT_EQ(s.totp_uri, "");
    EXPECT_EQ(s.totp_error, "");

    deliver(s, MessageType::TwoFactorDisableResponse, TwoFactorDisableResponse{false, "Bad password"});
    EXPECT_TRUE(s.totp_enabled);
    EXPECT_EQ(s.totp_error, "Bad password");
    deliver(s, MessageType::TwoFactorDisableResponse, TwoFactorDisableResponse{true, ""});
    EXPECT_FALSE(s.totp_enabled);

    // Unlike the other replies here, both outcomes of a reset are reported by a toast, the failure
    // with the server's own text.
    deliver(s, MessageType::TwoFactorResetResponse, TwoFactorResetResponse{true, ""});
    deliver(s, MessageType::TwoFactorResetResponse, TwoFactorResetResponse{false, "No such user"});

    // A refusal must drop the new password, since it never became valid. Success keeps it in
    // place, which is why it is set again before the second reply.
    s.pending_new_password = "new";
    deliver(s, MessageType::ChangePasswordResponse, ChangePasswordResponse{false, "Wrong current password"});
    EXPECT_FALSE(s.password_changed);
    EXPECT_EQ(s.password_change_error, "Wrong current password");
    EXPECT_EQ(s.pending_new_password, "");
    s.pending_new_password = "new";
    deliver(s, MessageType::ChangePasswordResponse, ChangePasswordResponse{true, ""});
    EXPECT_TRUE(s.password_changed);
    EXPECT_EQ(s.pending_new_password, "new");

    struct Expected {
        const char* text;
        float r, g, b;
    };
    const Expected toasts[] = {{"2FA enabled successfully", 0.2f, 0.8f, 0.3f},
                               {"2FA disabled", 0.8f, 0.6f, 0.2f},
                               {"2FA reset for user", 0.2f, 0.8f, 0.3f},
                               {"No such user", 1.0f, 0.4f, 0.4f},
                               {"Password changed successfully", 0.2f, 0.8f, 0.3f}};
    // Must be an ASSERT: the loop runs over s.toasts and indexes the expected table with the same
    // number, so a surplus toast would read past the table's end.
    ASSERT_EQ(s.toasts.size(), std::size(toasts));
    for (size_t i = 0; i < s.toasts.size(); ++i) {
        EXPECT_EQ(s.toasts[i].text, toasts[i].text);
        EXPECT_FLOAT_EQ(s.toasts[i].g, toasts[i].g);
        EXPECT_FLOAT_EQ(s.toasts[i].r, toasts[i].r);
        EXPECT_EQ(s.toasts[i].created_ms, 1'700'000'000'000);
    }
}

TEST(AccountHandlers, SaltReleasesTheLoginAndShortInputChangesNothing) {
    AppState s;
    deliver(s, MessageType::LoginSaltBroadcast, LoginSaltBroadcast{0, "pepper"});
    EXPECT_EQ(s.login_salt, "pepper");

    sent_login(s, AuthMode::Login, false);
    // The buffer holds a complete valid login and only the length passed on is short. Nothing of a
    // message may be applied before all of it has been decoded, or the client would be left half
    // logged in.
    ByteWriter w;
    login_ok().encode(w);
    s.handle_message(to_u16(MessageType::LoginResponse), w.buffer.data(), 10);  // cut inside the token
    EXPECT_EQ(s.connection_state, CS::LoggingIn);
    EXPECT_EQ(s.own_user_id, 0u);
}

// ---- session notices ----

TEST(SessionHandlers, ProtocolRefusalEndsEvenALoggedInSession) {
    // Unlike the account replies, this message is not tied to an outstanding request: it ends a
    // running session as well as a login attempt.
    for (CS start : {CS::LoggingIn, CS::LoggedIn}) {
        AppState s;
        s.connection_state = start;
        deliver(s, MessageType::ProtocolMismatchBroadcast, ProtocolMismatchBroadcast{5, 4, "Please update"});
        EXPECT_EQ(s.connection_state, CS::Disconnected);
        EXPECT_EQ(s.status_text, "Please update");
    }
}

TEST(SessionHandlers, ServerNoticeToastIsCutAt200BytesOnACharacterStart) {
    ManualClock clock;
    AppState s;
    deliver(s, MessageType::ServerNoticeBroadcast, ServerNoticeBroadcast{std::string(300, 'n')});
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, std::string(200, 'n'));
    EXPECT_FLOAT_EQ(s.toasts[0].g, 0.65f);

    // A two-byte character across the cut is left out whole, not halved.
    AppState t;
    // The character takes bytes 199 and 200 counted from 0, so a plain cut at 200 bytes would keep
    // its first half and leave invalid UTF-8. The cut moves back to 199.
    deliver(t, MessageType::ServerNoticeBroadcast, ServerNoticeBroadcast{std::string(199, 'a') + "\xC3\xA9" + "tail"});
    ASSERT_EQ(t.toasts.size(), 1u);
    EXPECT_EQ(t.toasts[0].text, std::string(199, 'a'));

    AppState e;
    deliver(e, MessageType::ServerNoticeBroadcast, ServerNoticeBroadcast{""});
    EXPECT_TRUE(e.toasts.empty());
}

TEST(SessionHandlers, MotdReplacedSessionAndWarnings) {
    AppState s;
    deliver(s, MessageType::MotdBroadcast, MotdBroadcast{"first"});
    // Cleared by hand so that the second message has to raise it again. An empty text is a real
    // change, not a message to skip: it must reach the editor to empty it.
    s.motd_pending = false;  // the editor took the first one
    deliver(s, MessageType::MotdBroadcast, MotdBroadcast{""});
    EXPECT_EQ(s.motd_text, "");
    EXPECT_TRUE(s.motd_pending);

    deliver(s, MessageType::SessionReplacedBroadcast, SessionReplacedBroadcast{1234, "10.0.0.9"});
    EXPECT_TRUE(s.session_replaced);
    EXPECT_EQ(s.session_replaced_at, 1234);
    EXPECT_EQ(s.session_replaced_address, "10.0.0.9");

    // Warnings queue up in order of arrival; a later one must not replace one the user has not
    // seen yet.
    for (int i = 0; i < 3; ++i) {
        deliver(s, MessageType::UserWarningBroadcast, UserWarningBroadcast{"warning " + std::to_string(i), 100 + i});
    }
    ASSERT_EQ(s.user_warnings.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.user_warnings[i].text, "warning " + std::to_string(i));
}

// ---- posting rules ----

TEST(PostingRules, BlockTextByTimeLeft) {
    struct Case {
        int64_t left_ms;
        const char* text;
    };
    // The time left is rounded up to whole minutes, so the text never promises too early a moment:
    // 60000 ms is 1 min, 60001 ms already 2. Hours appear from 60 minutes on: 3540001 ms is just
    // over 59 min, rounds up to 60 and reads "1h 0m", and 90 min plus 1 ms becomes 91, "1h 31m".
    // Zero or a moment already past gives an empty text, meaning no block.
    const Case cases[] = {
        {0, ""},
        {-5000, ""},
        {1, "New accounts cannot post yet. You can post in 1 min."},
        {60000, "New accounts cannot post yet. You can post in 1 min."},
        {60001, "New accounts cannot post yet. You can post in 2 min."},
        {3540000, "New accounts cannot post yet. You can post in 59 min."},
        {3540001, "New accounts cannot post yet. You can post in 1h 0m."},
        {90 * 60000 + 1, "New accounts cannot post yet. You can post in 1h 31m."},
    };
    ManualClock clock(1'700'000'000'000);
    for (const Case& c : cases) {
        AppState s;
        // can_post_at is a point in time in milliseconds, not a duration, so the row's time left
        // is added to the fixed clock's now.
        s.can_post_at = 1'700'000'000'000 + c.left_ms;
        EXPECT_EQ(s.posting_block_text(), c.text) << c.left_ms;
    }
}

TEST(PostingRules, RulesSentenceWinsOnlyWithRulesText) {
    ManualClock clock(1'700'000'000'000);
    AppState s;
    s.can_post_at = 1'700'000'000'000 + 60000;
    s.rules_accepted = false;
    s.rules_text = "Be kind";
    EXPECT_EQ(s.posting_block_text(), "Accept the server rules before you post.");
    // rules_accepted is still false here. Without a text there is nothing the user could accept,
    // so the rules must not block and the waiting time shows through.
    s.rules_text.clear();
    EXPECT_EQ(s.posting_block_text(), "New accounts cannot post yet. You can post in 1 min.");
    s.posting_lockdown = true;
    // Zero lies in the past, which removes the last other reason to block and leaves the lockdown
    // on its own.
    s.can_post_at = 0;
    EXPECT_EQ(s.posting_block_text(), "");  // lockdown alone does not block here
}

// The same broadcast is delivered four times with small changes. rules_dismissed_version remembers
// which version the user closed, 0 standing for none, and a broadcast resets it only when its
// version differs from the one already known.
TEST(PostingRules, BroadcastReopensTheWindowOnlyForANewVersion) {
    AppState s;
    PostingRulesBroadcast b;
    b.lockdown = true;
    b.lockdown_slowmode_seconds = 30;
    b.can_post_at = 99;
    b.rules_text = "Be kind";
    b.rules_version = 3;
    b.rules_accepted = false;
    deliver(s, MessageType::PostingRulesBroadcast, b);
    EXPECT_TRUE(s.posting_lockdown);
    EXPECT_EQ(s.lockdown_slowmode_seconds, 30u);
    EXPECT_EQ(s.can_post_at, 99);
    EXPECT_EQ(s.rules_text, "Be kind");
    EXPECT_EQ(s.rules_version, 3u);
    EXPECT_FALSE(s.rules_accepted);
    EXPECT_EQ(s.rules_dismissed_version, 0u);

    s.rules_dismissed_version = 3;  // the user closed the window without accepting
    deliver(s, MessageType::PostingRulesBroadcast, b);
    EXPECT_EQ(s.rules_dismissed_version, 3u);  // same version: stays closed
    b.rules_version = 4;
    deliver(s, MessageType::PostingRulesBroadcast, b);
    EXPECT_EQ(s.rules_dismissed_version, 0u);  // new version: opens again

    s.rules_window_open = true;
    b.rules_accepted = true;
    // The version is still 4, so what closes the window here is the acceptance alone.
    deliver(s, MessageType::PostingRulesBroadcast, b);
    EXPECT_FALSE(s.rules_window_open);
    EXPECT_TRUE(s.rules_accepted);
}

}  // namespace
}  // namespace zenth::client
