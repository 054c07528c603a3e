// The login form: its rules, what it leaves for App to send, the settings it remembers, the age
// prompt, the second-factor code and invite links; drawn headless where the drawing decides.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/login_screen.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/protocol/frame.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/audio_unavailable.hpp"
#include "tests/support/client/drawn_text.hpp"

namespace zenth::client {
namespace {

using CS = ConnectionState;
using zenth::test::HeadlessImGui;

// Checks the login form by running a real LoginScreen against its own state, connection and
// settings, all owned by one fixture. Tests of plain rules call the screen's methods directly;
// tests that depend on drawing or clicking pass body() to a headless ImGui, which renders the same
// objects. An attempt leaves its request in AppState and its remembered values in ClientConfig,
// and both are read back afterwards. Since can_submit refuses while an attempt is running, tests
// put connection_state back to Disconnected before they start another one.
struct Form {
    AppState state;
    NetworkClient net;
    ClientConfig config;
    LoginScreen screen;
    bool settings_open = false;

    Form() {
        config.server_host = "127.0.0.1";
        config.server_port = 1;  // nothing listens there: a started connection fails quietly
        screen.fill_from_settings(config);
    }
    // start_auth may have begun a connection, so it is ended here while state, config and screen
    // still exist.
    ~Form() { net.disconnect(); }
    // Writes straight into the input buffers, as no widget is involved: whatever render does about
    // an edited field happens only at the next drawn frame. Both strings must fit their buffers,
    // including the 33-character name used to break the length rule.
    void type(const char* user, const char* password) {
        std::strcpy(screen.username, user);
        std::strcpy(screen.password, password);
    }
    // The callback holds a pointer to this Form and must not outlive it. Each call draws the form
    // once.
    std::function<void()> body() {
        return [this] { screen.render(state, net, config, &settings_open); };
    }
};

TEST(LoginForm, UserNameRule) {
    struct Case {
        std::string name;
        const char* problem;
        // Kept apart from the message because an empty name is invalid yet reports no problem, so
        // an untouched form shows no error.
        bool valid;
    };
    // Lengths 32 and 33 stand on either side of the limit. The 41-character name ending in "!"
    // breaks both rules and must report the character one, which fixes the order of the checks.
    // The name with accents is UTF-8, whose bytes above 127 are not accepted as letters.
    const Case cases[] = {
        {"", "", false},
        {"alice_B-9", "", true},
        {std::string(32, 'a'), "", true},
        {std::string(33, 'a'), "Username must be 1-32 characters", false},
        {"al ice", "Only letters, numbers, _ and - allowed", false},
        {std::string(40, 'a') + "!", "Only letters, numbers, _ and - allowed", false},
        {"\xC3\xA9t\xC3\xA9", "Only letters, numbers, _ and - allowed", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(username_problem(c.name.c_str()), c.problem) << c.name;
        EXPECT_EQ(username_valid(c.name.c_str()), c.valid) << c.name;
    }
}

TEST(LoginForm, SubmitOnlyWithAValidFormWhileDisconnected) {
    Form f;
    f.type("alice", "pw");
    EXPECT_TRUE(f.screen.can_submit(f.state));
    for (CS cs : {CS::Connecting, CS::LoggingIn, CS::Registering, CS::AwaitingTotp}) {
        f.state.connection_state = cs;
        EXPECT_FALSE(f.screen.can_submit(f.state));
    }
    f.state.connection_state = CS::Disconnected;
    f.type("alice", "");
    EXPECT_FALSE(f.screen.can_submit(f.state));
    // With a remembered password the field may be empty, because the hash comes from the settings.
    // The next check shows that this does not excuse a bad user name.
    f.screen.using_saved_password = true;
    EXPECT_TRUE(f.screen.can_submit(f.state));
    f.type(std::string(33, 'a').c_str(), "pw");
    EXPECT_FALSE(f.screen.can_submit(f.state));
}

TEST(LoginForm, LoginLeavesTheRequestForAppAndRemembersTheServer) {
    Form f;
    f.type("alice", "hunter22");
    // Leftovers of an earlier attempt are planted here, so the checks below prove that start_auth
    // clears them rather than that they were empty from the start.
    f.state.status_text = "old error";
    f.state.server_password_required = true;
    f.state.login_salt = "stale";
    ASSERT_TRUE(f.screen.start_auth(f.state, f.net, f.config, false));
    // Only the hash may reach auth_password and session_password; the typed text stays in the form
    // and is wiped from there too.
    const std::string hash = sha256_hex("hunter22");
    EXPECT_EQ(f.state.connection_state, CS::LoggingIn);
    EXPECT_EQ(f.state.status_text, "");
    EXPECT_FALSE(f.state.server_password_required);
    EXPECT_EQ(f.state.login_salt, "");  // a new connection brings its own
    EXPECT_EQ(f.state.pending_auth_mode, AuthMode::Login);
    EXPECT_EQ(f.state.auth_username, "alice");
    EXPECT_EQ(f.state.auth_password, hash);
    EXPECT_EQ(f.state.auth_server_password, "");
    EXPECT_EQ(f.state.session_password, hash);
    EXPECT_NE(f.state.auth_sent_at, 0);
    EXPECT_STREQ(f.screen.password, "");  // not remembered: cleared
    EXPECT_EQ(f.config.username, "alice");
    EXPECT_FALSE(f.config.remember_password);
    ASSERT_EQ(f.config.server_history.size(), 1u);
    EXPECT_EQ(f.config.server_history[0].address_text(), "127.0.0.1:1");
    EXPECT_GT(f.config.server_history[0].last_connected, 0);
}

TEST(LoginForm, ALoginForAnotherServerNeverGoesOverTheOpenConnection) {
    peer::ServerOptions options;
    options.plain = true;
    peer::TestServer first(options), second(options);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());

    // Declared after the servers, so it is destroyed first and disconnects while they still exist.
    Form f;
    // Both servers run with the plain option, so the client has to accept plaintext before it
    // connects.
    f.net.allow_plaintext = true;
    ASSERT_TRUE(f.net.connect("127.0.0.1", first.port(), ""));
    ASSERT_TRUE(f.net.wait_connected(5000));

    // Same server: the open connection is used as it is.
    std::snprintf(f.screen.host, sizeof f.screen.host, "%s", "127.0.0.1");
    f.screen.port = first.port();
    f.type("alice", "pw");
    ASSERT_TRUE(f.screen.start_auth(f.state, f.net, f.config, false));
    EXPECT_EQ(f.net.port(), first.port());
    EXPECT_TRUE(f.net.connected);

    // Another port in the form: the old connection is dropped and the new server is dialled.
    f.state.connection_state = CS::Disconnected;
    f.screen.port = second.port();
    f.type("alice", "pw");
    ASSERT_TRUE(f.screen.start_auth(f.state, f.net, f.config, false));
    EXPECT_EQ(f.net.port(), second.port());
    EXPECT_TRUE(f.net.wait_connected(5000));
    EXPECT_TRUE(second.wait_for_connection_count(1, std::chrono::seconds(5)));
    // Waiting for the first server to reach zero shows that the old connection was really closed,
    // not just left open beside the new one. The server notices this in its own time, hence the
    // timeout.
    EXPECT_TRUE(first.wait_for_connection_count(0, std::chrono::seconds(5)));
}

TEST(LoginForm, RememberedPasswordIsUsedUntilTheFieldChanges) {
    Form f;
    f.config.remember_password = true;
    f.config.saved_password = sha256_hex("stored secret");
    f.config.username = "bob";
    // The constructor filled the form before these settings were changed. Clearing the flag makes
    // the next frame read them again.
    f.screen.initialized = false;
    HeadlessImGui ui;
    ui.frame(f.body());
    EXPECT_TRUE(f.screen.initialized);
    EXPECT_STREQ(f.screen.username, "bob");
    // The asterisks only stand in for the stored password. The hash checked below is the stored
    // one as it is, not a hash of eight asterisks.
    EXPECT_STREQ(f.screen.password, "********");
    EXPECT_TRUE(f.screen.remember);
    EXPECT_EQ(f.screen.login_password_hash(f.config), sha256_hex("stored secret"));

    std::strcpy(f.screen.password, "typed");
    // This frame is where the screen notices that the field no longer holds the placeholder and
    // drops using_saved_password.
    ui.frame(f.body());
    EXPECT_FALSE(f.screen.using_saved_password);
    EXPECT_EQ(f.screen.login_password_hash(f.config), sha256_hex("typed"));

    // Logging in with the box still ticked keeps the typed password as the remembered one.
    ASSERT_TRUE(f.screen.start_auth(f.state, f.net, f.config, false));
    EXPECT_TRUE(f.config.remember_password);
    EXPECT_EQ(f.config.saved_password, sha256_hex("typed"));
    EXPECT_STREQ(f.screen.password, "typed");

    // Unticked: the remembered password is forgotten.
    f.state.connection_state = CS::Disconnected;
    f.screen.remember = false;
    ASSERT_TRUE(f.screen.start_auth(f.state, f.net, f.config, false));
    EXPECT_FALSE(f.config.remember_password);
    EXPECT_EQ(f.config.saved_password, "");
}

TEST(LoginForm, HistoryMovesTheServerToTheFrontAndKeepsTwenty) {
    Form f;
    for (int i = 0; i < 20; ++i) {
        ServerHistoryEntry e;
        e.host = "h" + std::to_string(i);
        e.port = 7770;
        f.config.server_history.push_back(e);
    }
    // A reference into the vector: remember_server reorders the entries, so it must not be used
    // after that call.
    auto& known = f.config.server_history[5];
    known.name = "Five";
    known.fingerprint = "AAAA";
    known.favorite = true;
    known.favorite_order = 3;
    std::strcpy(f.screen.host, "h5");
    f.screen.port = 7770;
    f.screen.remember_server(f.config, "hash");
    // Still twenty: a known server is moved, not added a second time. Its name, fingerprint and
    // favorite mark move with it, while favorite_order becomes 0 instead of keeping its 3.
    ASSERT_EQ(f.config.server_history.size(), 20u);
    EXPECT_EQ(f.config.server_history[0].host, "h5");
    EXPECT_EQ(f.config.server_history[0].name, "Five");
    EXPECT_EQ(f.config.server_history[0].fingerprint, "AAAA");
    EXPECT_TRUE(f.config.server_history[0].favorite);
    EXPECT_EQ(f.config.server_history[0].favorite_order, 0);
    EXPECT_EQ(f.config.server_history[1].host, "h0");

    std::strcpy(f.screen.host, "new-host");
    // The field holds 74536 here; taking away 65536 leaves 9000.
    f.screen.port = 0x10000 + 9000;  // the field's low 16 bits are the port
    f.screen.remember_server(f.config, "hash");
    // The order was h5, h0 to h4, h6 to h19. The new host makes 21 entries, so the last is dropped
    // and h18 ends at index 19.
    ASSERT_EQ(f.config.server_history.size(), 20u);
    EXPECT_EQ(f.config.server_history[0].address_text(), "new-host:9000");
    EXPECT_EQ(f.config.server_history[19].host, "h18");  // h19 fell off the end
    EXPECT_EQ(f.config.server_port, 9000);
}

TEST(LoginForm, RegisterChecksTheLengthThenAsksForTheAgeOnce) {
    Form f;
    HeadlessImGui ui;
    // Seven characters, one short of the minimum. The length is checked before the age prompt, so
    // a refused password never opens it.
    f.type("carol", "short12");
    EXPECT_FALSE(f.screen.press_register(f.state, f.net, f.config));
    EXPECT_EQ(f.state.status_text, "Password must be at least 8 characters");
    EXPECT_EQ(f.state.connection_state, CS::Disconnected);

    f.state.status_text.clear();
    f.type("carol", "long enough");
    std::strcpy(f.screen.server_password, "door");
    ui.frame(f.body());
    // The click only opens the prompt. The state must stay Disconnected until the age is
    // confirmed, or a request could go out before the answer.
    ASSERT_TRUE(zenth::test::click_widget(ui, "Login", "Register", f.body()));
    EXPECT_TRUE(ui.window_exists("Create Account##age_gate"));
    EXPECT_EQ(f.state.connection_state, CS::Disconnected);
    // "Create Account" does nothing until the box is ticked.
    ASSERT_TRUE(zenth::test::click_widget(ui, "Create Account##age_gate", "Create Account##age_ok", f.body()));
    EXPECT_TRUE(ui.window_exists("Create Account##age_gate"));
    EXPECT_EQ(f.state.connection_state, CS::Disconnected);
    ASSERT_TRUE(zenth::test::click_widget(ui, "Create Account##age_gate", "I am 13 or older##age_confirm", f.body()));
    EXPECT_TRUE(f.screen.age_confirmed);
    // The part after ## is not displayed but belongs to the ImGui id, which tells this button from
    // the dialog of the same title.
    ASSERT_TRUE(zenth::test::click_widget(ui, "Create Account##age_gate", "Create Account##age_ok", f.body()));
    ui.frame(f.body());
    EXPECT_FALSE(ui.window_exists("Create Account##age_gate"));
    EXPECT_EQ(f.state.connection_state, CS::Registering);
    EXPECT_EQ(f.state.pending_auth_mode, AuthMode::Register);
    EXPECT_EQ(f.state.auth_server_password, "door");
    EXPECT_EQ(f.state.auth_password, sha256_hex("long enough"));

    // Once confirmed, later registrations start at once; a remembered password has no length rule.
    f.state.connection_state = CS::Disconnected;
    // Only a hash is stored, so the length of the password behind it cannot be known: even the
    // hash of the single letter "x" is accepted.
    f.screen.using_saved_password = true;
    f.config.saved_password = sha256_hex("x");
    EXPECT_TRUE(f.screen.press_register(f.state, f.net, f.config));
    EXPECT_EQ(f.state.connection_state, CS::Registering);
    EXPECT_EQ(f.state.auth_password, sha256_hex("x"));
}

TEST(LoginForm, SecondFactorCodeAndCancel) {
    Form f;
    f.state.connection_state = CS::AwaitingTotp;
    // A recognisable pattern, so the check on the sent challenge proves it was copied from the
    // state.
    f.state.totp_challenge.fill(0x3C);
    f.screen.submit_totp(f.state, f.net);  // empty field: nothing sent
    EXPECT_TRUE(f.net.queued_frames().empty());

    // The code travels as a number, so the leading zero disappears: "012345" is sent as 12345.
    std::strcpy(f.screen.totp_code, "012345");
    f.screen.submit_totp(f.state, f.net);
    // Nothing was connected in this test, so the frame stays in the queue, where it can be read:
    // first the header, then the payload that starts FrameHeader::SIZE bytes in.
    const auto frames = f.net.queued_frames();
    ASSERT_EQ(frames.size(), 1u);
    const FrameHeader h = FrameHeader::read_from(frames[0].data());
    EXPECT_EQ(h.type, to_u16(MessageType::TwoFactorVerifyRequest));
    ByteReader r(frames[0].data() + FrameHeader::SIZE, frames[0].size() - FrameHeader::SIZE);
    TwoFactorVerifyRequest sent;
    ASSERT_TRUE(sent.decode(r));
    EXPECT_EQ(sent.code, 12345u);
    EXPECT_EQ(sent.challenge, f.state.totp_challenge);
    EXPECT_STREQ(f.screen.totp_code, "");
    EXPECT_EQ(f.state.connection_state, CS::AwaitingTotp);  // until the answer

    // A half-typed code, an error text and a pending login are set up so that cancel has something
    // to clear in each place.
    std::strcpy(f.screen.totp_code, "99");
    f.state.status_text = "Invalid code";
    f.state.pending_auth_mode = AuthMode::Login;
    f.screen.cancel(f.state, f.net);
    EXPECT_EQ(f.state.connection_state, CS::Disconnected);
    EXPECT_EQ(f.state.status_text, "");
    EXPECT_EQ(f.state.pending_auth_mode, AuthMode::None);  // nothing goes out on a later connection
    EXPECT_STREQ(f.screen.totp_code, "");
}

TEST(LoginForm, InviteLinksAreConfirmedBeforeTheyFillTheForm) {
    struct Case {
        std::string clipboard;
        const char* message;
        bool prompt;
    };
    const Case cases[] = {
        {"", "Clipboard is empty", false},
        {"zenth://", "Clipboard doesn't contain a valid invite", false},
        {"zenth://chat.example:7443/Home?fp=1111-2222", "", true},
    };
    for (const Case& c : cases) {
        Form f;
        // Replaces the clipboard source, so the result does not depend on the machine's own
        // clipboard. The lambda refers to the loop's case, which outlives this Form.
        f.screen.clipboard_text = [&] { return c.clipboard; };
        f.screen.paste_invite();
        EXPECT_EQ(f.screen.message, c.message) << c.clipboard;
        EXPECT_EQ(f.screen.show_connect_prompt, c.prompt) << c.clipboard;
        if (!c.prompt) continue;
        EXPECT_STREQ(f.screen.host, "127.0.0.1");  // nothing changes before "Connect"
        EXPECT_EQ(f.screen.pending_connect.server_name, "Home");
        // Only now do the pending values reach the form: chat.example and 7443 fill the fields,
        // and the link's fp value becomes the fingerprint expected from the server.
        f.screen.accept_connect(f.state);
        EXPECT_STREQ(f.screen.host, "chat.example");
        EXPECT_EQ(f.screen.port, 7443);
        EXPECT_EQ(f.state.expected_fingerprint, "1111-2222");
        EXPECT_EQ(f.screen.message, "Loaded: chat.example:7443");
    }

    // A link given at start-up arrives as a connect request and opens the same prompt.
    Form f;
    HeadlessImGui ui;
    f.state.connect_request = ConnectRequest{"other.example", 7000, "Other", ""};
    ui.frame(f.body());
    ui.frame(f.body());
    // The request is taken out of the state once, so later frames do not open the prompt again.
    EXPECT_FALSE(f.state.connect_request.has_value());
    EXPECT_TRUE(ui.window_exists("Connect to Server?"));
    ASSERT_TRUE(zenth::test::click_widget(ui, "Connect to Server?", "Connect", f.body()));
    EXPECT_STREQ(f.screen.host, "other.example");
    EXPECT_EQ(f.screen.port, 7000);
}

// Started without audio: the form says so below its buttons, which stay where they were.
TEST(LoginForm, WithoutAudioTheFormSaysSoBelowItsButtons) {
    Form f;
    HeadlessImGui ui;
    ui.frames(2, f.body());
    // Despite its name this holds the place of the "Register" button, the reference point for
    // whether the buttons move.
    const auto login_before = zenth::test::find_drawn("Login", "Register");
    ASSERT_TRUE(login_before.has_value());
    EXPECT_EQ(zenth::test::drawn_text("Login").find("Audio is unavailable"), std::string::npos);

    // Created only after the normal layout has been measured, because audio counts as unavailable
    // from here on.
    zenth::test::AudioUnavailable no_audio;
    ui.frames(2, f.body());
    const std::string text = zenth::test::AudioUnavailable::TEXT;
    const auto notice = zenth::test::find_drawn("Login", text);
    ASSERT_TRUE(notice.has_value()) << zenth::test::drawn_text("Login");
    const auto login_after = zenth::test::find_drawn("Login", "Register");
    ASSERT_TRUE(login_after.has_value());
    EXPECT_EQ(login_after->y, login_before->y) << "the buttons moved";
    const auto settings = zenth::test::find_drawn("Login", "Settings");
    ASSERT_TRUE(settings.has_value());
    // Screen coordinates grow downwards, so a larger y means the notice lies below "Settings".
    EXPECT_GT(notice->y, settings->y);
    EXPECT_NE(zenth::test::drawn_text("Login").find("Voice, calls and"), std::string::npos);
}

TEST(LoginForm, CancelButtonOfARunningAttempt) {
    Form f;
    HeadlessImGui ui;
    f.type("alice", "pw");
    ui.frame(f.body());
    // The first "Login" names the window, the second the button in it.
    ASSERT_TRUE(zenth::test::click_widget(ui, "Login", "Login", f.body()));
    EXPECT_EQ(f.state.connection_state, CS::LoggingIn);
    // App does not run in this fixture, so it is the button alone that ends the attempt and takes
    // back the pending login.
    ASSERT_TRUE(zenth::test::click_widget(ui, "Login", "Cancel", f.body()));
    EXPECT_EQ(f.state.connection_state, CS::Disconnected);
    EXPECT_EQ(f.state.pending_auth_mode, AuthMode::None);
    EXPECT_FALSE(f.net.connected);
}

}  // namespace
}  // namespace zenth::client
