// The application's side of the connection against the test server on loopback: login and
// registration once the salt has come, the second factor, the login time-out, the password-hash
// repeat, reconnecting with back-off after the server went away, giving up, a login replaced
// elsewhere, a changed server key, why a reconnect stops at the code prompt (a kick, a ban), and the
// session reset of a disconnect or server switch.
//
// The application's clocks are the test's (TestApp); only the network runs in real time, and the
// test waits for it with bounded polls, never for a back-off or a time-out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <exception>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "client/app/app.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/crypto/totp.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/app/app_test_support.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using namespace std::chrono_literals;
using peer::ServerOptions;
using peer::TestServer;
using peer::TestUser;
using test::TestApp;
using CS = ConnectionState;

// The test server's log is queried by this number, so counting it tells how many login requests
// really reached the server, whatever the application believes it sent.
constexpr uint16_t LOGIN_REQUEST = to_u16(MessageType::LoginRequest);

// One frame's connection duties in the order of App::update; false when a step ended the frame.
bool frame(App& app) {
    // After a false return the state has just been replaced, so the rest of the frame is skipped
    // and no message is handled and no login sent on behalf of the ended session.
    if (!app.check_session_requests()) return false;
    // The queue is drained completely in one frame. A message whose handler throws is dropped and
    // the loop goes on with the next one, so one bad message neither ends the test nor holds up
    // those behind it.
    while (auto m = app.net->poll()) {
        try {
            app.state.handle_message(m->type, m->payload.data(), m->payload.size());
        } catch (const std::exception&) {
        }
    }
    // This comes after the messages: a salt handled in the loop above can release the waiting
    // login request in the same frame instead of the next one.
    app.send_pending_auth();
    return app.update_connection();
}

// Runs frames (in real time, the network needs it) until `done` or the limit.
bool run_until(App& app, const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    // The limit is measured on the real clock. The application's own clocks stand still during the
    // wait, so neither a back-off nor the login time-out can run out here unless the test advanced
    // them beforehand.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        frame(app);
        // The condition is looked at after each frame, so a caller that needs a state to be new
        // must make sure it does not already hold when the wait starts.
        if (done()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return done();
}

// Finds a port with no listener: the zeroed port in the address lets the system choose a free one
// at bind, getsockname reads the choice back, and closing the socket leaves the port without a
// listener, so that connecting to it fails.
uint16_t unused_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // getsockname reads this as the size of the buffer and overwrites it with the size of the
    // address, so it has to be set before the call.
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Members are destroyed in reverse order of declaration: first the server, then the application,
// and last the directory that holds the application's voice log.
class ConnectionTest : public ::testing::Test {
protected:
    void start(ServerOptions options) {
        server = std::make_unique<TestServer>(std::move(options));
        ASSERT_TRUE(server->start());
        t.app.config.server_host = "127.0.0.1";
        // The port is read only once the server has started, and every later press connects to
        // whatever the configuration holds at that moment.
        t.app.config.server_port = server->port();
    }
    // What the login screen does when its button is pressed.
    void press(AuthMode mode, const std::string& user, const std::string& password, const std::string& server_password = "") {
        AppState& s = t.app.state;
        t.app.config.username = user;
        s.pending_auth_mode = mode;
        s.auth_username = user;
        // The state gets the hash of the password, not its text. The same hash is later the input
        // of the login proof and, where a server asks for it, the value sent as password_hash.
        s.auth_password = sha256_hex(password);
        s.auth_server_password = server_password;
        // Each press starts with the proof alone; a permission to send the hash left over from an
        // earlier login must not carry over to this one.
        s.auth_send_password_hash = false;
        if (mode == AuthMode::Login) s.session_password = sha256_hex(password);
        // The state changes at once, before any network traffic. A test may therefore wait for
        // Disconnected right after a press without meeting the Disconnected of the previous
        // attempt.
        s.connection_state = mode == AuthMode::Login ? CS::LoggingIn : CS::Registering;
        // The test's clock counts milliseconds and auth_sent_at nanoseconds: a reading of 1,500 is
        // stored as 1,500,000,000.
        s.auth_sent_at = t.steady() * 1'000'000;
        s.login_salt.clear();  // the salt belongs to the connection it came on
        // The fingerprint is looked up for the same host and port that are connected to, so a test
        // that wants a pinned key has to add its history entry before pressing. A true result only
        // means that the attempt has begun; the outcome shows in later frames.
        ASSERT_TRUE(t.app.net->connect(t.app.config.server_host, t.app.config.server_port,
                                       t.app.config.pinned_fingerprint(t.app.config.server_host,
                                                                       t.app.config.server_port, "")));
    }
    // Suits accounts without a second factor only. With one, the state stops at AwaitingTotp and
    // this wait would run to its five-second limit and fail.
    void log_in(const std::string& user, const std::string& password) {
        press(AuthMode::Login, user, password);
        ASSERT_TRUE(run_until(t.app, [&] { return t.app.state.connection_state == CS::LoggedIn; }))
            << "state " << static_cast<int>(t.app.state.connection_state) << ": " << t.app.state.status_text;
    }
    CS state() const { return t.app.state.connection_state; }
    // A voice session open for a minute, whose line (if any) goes to the test's own log file.
    void open_voice_record() {
        t.app.voice_log_path = dir.file("voice_sessions.log");
        // The session began 60,000 ms before the test's present wall time, so a line written
        // without advancing the clock gives its length as 60 seconds, which is the "|60|bob"
        // looked for after a lost connection.
        t.app.state.voice_session_start = std::chrono::system_clock::time_point(std::chrono::milliseconds(t.wall() - 60000));
        t.app.state.voice_participant_names = {"bob"};
    }
    std::string voice_log() const { return zenth::test::read_file(dir.file("voice_sessions.log")); }

    zenth::test::TempDir dir;
    TestApp t;
    std::unique_ptr<TestServer> server;
};

TEST_F(ConnectionTest, LoginWaitsForTheSaltThenSendsOnce) {
    start({.users = {{"alice", "secret"}}});
    server->set_withhold_salt(true);
    press(AuthMode::Login, "alice", "secret");
    ASSERT_TRUE(run_until(t.app, [&] { return t.app.net->connected.load(); }));
    // The connection is up but has no salt. Twenty further frames give a premature request the
    // chance to go out before the log is counted.
    for (int i = 0; i < 20; ++i) frame(t.app);
    EXPECT_EQ(server->log().count_of_type(LOGIN_REQUEST), 0u) << "no login request before the salt";
    EXPECT_EQ(t.app.state.pending_auth_mode, AuthMode::Login);

    t.advance(5000);  // the time-out counts from the request once it is sent
    // Both, in this order: the server may not have finished its side of the handshake yet.
    server->set_withhold_salt(false);
    server->release_salt();
    ASSERT_TRUE(run_until(t.app, [&] { return state() == CS::LoggedIn; })) << t.app.state.status_text;
    const AppState& s = t.app.state;
    EXPECT_EQ(s.own_username, "alice");
    EXPECT_EQ(s.pending_auth_mode, AuthMode::None);
    EXPECT_TRUE(s.auth_username.empty());
    EXPECT_TRUE(s.auth_password.empty());
    EXPECT_EQ(s.last_auth_mode, AuthMode::Login);
    EXPECT_EQ(s.last_auth_username, "alice");
    EXPECT_EQ(s.last_auth_password, sha256_hex("secret"));
    // press stored a time 5,000 ms earlier than this one. Equality with the present clock shows
    // that sending the request stamped the time again, so waiting for the salt does not use up the
    // time allowed for the answer.
    EXPECT_EQ(s.auth_sent_at, t.steady() * 1'000'000);

    auto sent = server->log().frames_of_type(LOGIN_REQUEST);
    ASSERT_EQ(sent.size(), 1u);
    LoginRequest request;
    ByteReader r(sent[0].payload);
    ASSERT_TRUE(request.decode(r));
    EXPECT_EQ(request.username, "alice");
    // The proof is recomputed from the password hash, the salt still held in the state and the
    // user name; a match shows that the request was built with the salt of this very connection.
    EXPECT_EQ(request.password_proof, derive_login_proof(sha256_hex("secret"), s.login_salt, "alice"));
    EXPECT_TRUE(request.password_hash.empty());
}

TEST_F(ConnectionTest, LoginTimesOutOnlyAfterThirtySecondsWithoutAnAnswer) {
    start({.users = {{"alice", "secret"}}});
    server->set_withhold_salt(true);
    press(AuthMode::Login, "alice", "secret");
    ASSERT_TRUE(run_until(t.app, [&] { return t.app.net->connected.load(); }));
    // The limit is strict: at 30,000 ms after the press the login still waits, and at 30,001 ms it
    // has ended. Since the salt is withheld, no request was sent and the time still counts from
    // the press.
    t.advance(30000);
    frame(t.app);
    EXPECT_EQ(state(), CS::LoggingIn) << "exactly 30 s is not yet past";
    t.advance(1);
    frame(t.app);
    EXPECT_EQ(state(), CS::Disconnected);
    EXPECT_EQ(t.app.state.status_text, "Login timed out. Server may be unreachable.");
    EXPECT_FALSE(t.app.net->connected);
    EXPECT_FALSE(t.app.net->attempt_in_progress());
}

TEST_F(ConnectionTest, WrongPasswordAndRegistrationEndDisconnectedWithTheServersText) {
    start({.users = {{"alice", "secret"}}});
    press(AuthMode::Login, "alice", "wrong");
    ASSERT_TRUE(run_until(t.app, [&] { return state() == CS::Disconnected; }));
    EXPECT_EQ(t.app.state.status_text, "Invalid username or password");

    press(AuthMode::Register, "bob", "hunter2");
    ASSERT_TRUE(run_until(t.app, [&] { return state() == CS::Disconnected; }));
    EXPECT_EQ(t.app.state.status_text, "Registration successful! Please log in.");
    EXPECT_TRUE(server->user_id("bob").has_value());
    ASSERT_EQ(server->log().count_of_type(to_u16(MessageType::RegisterRequest)), 1u);

    // Logging in with the new account shows that the password hash sent at registration is the one
    // the server later checks the proof against.
    log_in("bob", "hunter2");
}

TEST_F(ConnectionTest, SecondFactorHasNoTimeOutAndALostConnectionIsNoticed) {
    const std::vector<uint8_t> secret = generate_totp_secret();
    TestUser carol{"carol", "pw"};
    // The server takes the secret as base32 text, while the test keeps the raw bytes to compute
    // codes from.
    carol.totp_secret_base32 = base32_encode(secret);
    start({.users = {carol}});
    press(AuthMode::Login, "carol", "pw");
    ASSERT_TRUE(run_until(t.app, [&] { return state() == CS::AwaitingTotp; }));
    // Ten minutes is twenty times the limit for an unanswered login, so a time-out that still ran
    // at the code prompt would show in the next frame.
    t.advance(10 * 60 * 1000);
    frame(t.app);
    EXPECT_EQ(state(), CS::AwaitingTotp);

    // The connection ends while the code is awaited: the window must not wait forever.
    server->close_all(peer::CloseMode::Abrupt);
    ASSERT_TRUE(run_until(t.app, [&] { return state() == CS::Disconnected; }));
    EXPECT_EQ(t.app.state.status_text, "Connection lost. Please try again.");

    // Once more, and this time the code is entered.
    press(AuthMode::Login, "carol", "pw");
    ASSERT_TRUE(run_until(t.app, [&] { return state() == CS::AwaitingTotp; }));
    TwoFactorVerifyRequest verify;
    // The challenge is taken from the prompt now open. The one from the first prompt belonged to
    // the connection that was cut.
    verify.challenge = t.app.state.totp_challenge;
    // The code comes from the real clock, because the application's clock has been moved ten
    // minutes ahead by this test.
    verify.code = static_cast<uint32_t>(totp_code(secret, std::time(nullptr), 30, 6));
    t.app.net->send(MessageType::TwoFactorVerifyRequest, verify);
    ASSERT_TRUE(run_until(t.app, [&] { return state() == CS::LoggedIn; })) << t.app.state.status_text;
    EXPECT_EQ(t.app.state.own_username, "carol");
}

TEST_F(ConnectionTest, PasswordHashRepeatGoesOutOnlyOverTls) {
    TestUser dave{"dave", "pw"};
    dave.require_password_hash = true;
    start({.users = {dave}});
    log_in("dave", "pw");
    auto requests = server->log().frames_of_type(LOGIN_REQUEST);
    // The first request carries the proof and the server asks for the hash; the second, on the
    // same login, brings it. The user presses the button only once.
    ASSERT_EQ(requests.size(), 2u);
    LoginRequest second;
    ByteReader r(requests[1].payload);
    ASSERT_TRUE(second.decode(r));
    EXPECT_EQ(second.password_hash, sha256_hex("pw"));

    // The same account behind a plaintext server: the hash is never sent.
    ServerOptions plain{.plain = true, .users = {dave}};
    TestServer plain_server(plain);
    ASSERT_TRUE(plain_server.start());
    // The order matters: the encrypted connection is dropped first, then plaintext is allowed and
    // the state replaced, so that nothing of the finished login, such as its salt or stored
    // password, reaches the second one.
    t.app.net->disconnect();
    t.app.net->allow_plaintext = true;
    t.app.state = AppState();
    t.app.config.server_port = plain_server.port();
    press(AuthMode::Login, "dave", "pw");
    ASSERT_TRUE(run_until(t.app, [&] { return state() == CS::Disconnected; }));
    // Extra frames after the refusal let a late repeat show up in the server's log before the
    // requests are counted.
    for (int i = 0; i < 10; ++i) frame(t.app);
    auto plain_requests = plain_server.log().frames_of_type(LOGIN_REQUEST);
    ASSERT_EQ(plain_requests.size(), 1u);
    LoginRequest first;
    ByteReader pr(plain_requests[0].payload);
    ASSERT_TRUE(first.decode(pr));
    EXPECT_TRUE(first.password_hash.empty());
    EXPECT_EQ(t.app.state.pending_auth_mode, AuthMode::None);
    EXPECT_NE(t.app.state.status_text.find("unencrypted"), std::string::npos) << t.app.state.status_text;
}

TEST_F(ConnectionTest, ServerRestartedMidSessionLogsInAgainWithAFreshSalt) {
    start({.users = {{"alice", "secret"}}});
    // The port is kept because the restarted server must listen on the same one; the application
    // reconnects to the address it already has.
    const uint16_t port = server->port();
    log_in("alice", "secret");
    const std::string first_salt = t.app.state.login_salt;
    ASSERT_FALSE(first_salt.empty());

    open_voice_record();
    server->stop();
    // Lost: attempt 1 starts in the same frame and fails at once (nobody listens).
    ASSERT_TRUE(run_until(t.app, [&] {
        return state() == CS::ReconnectWait && t.app.state.reconnect_attempts == 1 &&
               !t.app.net->attempt_in_progress();
    }));
    EXPECT_EQ(t.app.state.reconnect_status_text, "Connection to server lost");
    EXPECT_NE(voice_log().find("|60|bob\n"), std::string::npos) << "a lost connection ends the session with its line";
    // The first delay is 1,000 ms give or take a quarter, hence 750 to 1,250.
    EXPECT_GE(t.app.reconnect_delay_ms, 750);
    EXPECT_LE(t.app.reconnect_delay_ms, 1250);

    ServerOptions again{.port = port, .users = {{"alice", "secret"}}};
    server = std::make_unique<TestServer>(again);
    ASSERT_TRUE(server->start());
    frame(t.app);
    EXPECT_EQ(state(), CS::ReconnectWait) << "no attempt before the delay has passed";
    t.advance(t.app.reconnect_delay_ms);
    ASSERT_TRUE(run_until(t.app, [&] { return state() == CS::LoggedIn; })) << t.app.state.status_text;
    // One failed attempt plus the one that succeeded. The login does not set the counter back to
    // zero.
    EXPECT_EQ(t.app.state.reconnect_attempts, 2);
    EXPECT_FALSE(t.app.reconnecting);
    EXPECT_FALSE(t.app.state.login_salt.empty());
    EXPECT_NE(t.app.state.login_salt, first_salt);
    EXPECT_EQ(server->logged_in_count(), 1u);
    // This is the log of the new server, so the count covers only the login after the restart.
    EXPECT_EQ(server->log().count_of_type(LOGIN_REQUEST), 1u);
}

TEST_F(ConnectionTest, BackOffGrowsAndTwentyFailedAttemptsGiveUp) {
    t.app.config.server_host = "127.0.0.1";
    t.app.config.server_port = unused_port();
    // There is no connection behind this state. The first frame finds a logged-in session without
    // one and treats it as lost, which starts the reconnecting without any server.
    t.app.state.connection_state = CS::LoggedIn;  // a session whose server has gone
    t.app.state.own_username = "alice";

    std::set<int64_t> delays;
    for (int attempt = 1; attempt <= 20; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(run_until(t.app, [&] {
            return state() == CS::ReconnectWait && t.app.state.reconnect_attempts == attempt &&
                   !t.app.net->attempt_in_progress();
        }));
        // The base doubles and stops growing at the fifth attempt: 1,000, 2,000, 4,000, 8,000,
        // then 16,000 ms for all later ones. With a quarter either way, attempt 3 gives 3,000 to
        // 5,000 and attempt 20 gives 12,000 to 20,000.
        const int64_t base = int64_t{1000} << std::min(attempt - 1, 4);
        const int64_t delay = t.app.reconnect_delay_ms;
        EXPECT_GE(delay, base - base / 4);
        EXPECT_LE(delay, base + base / 4);
        delays.insert(delay);
        // No time has passed on the test's clock since the delay was set, so the countdown still
        // shows all of it.
        EXPECT_EQ(t.app.state.reconnect_countdown_ms, delay);

        if (attempt == 3) {
            // "Retry Now" starts the next attempt at once, and it counts.
            t.app.state.reconnect_retry_now = true;
            // The clock is left alone in this round, so only the retry flag can have started
            // attempt 4.
            continue;
        }
        t.advance(delay - 1);
        frame(t.app);
        EXPECT_EQ(t.app.state.reconnect_attempts, attempt) << "one millisecond early";
        EXPECT_EQ(t.app.state.reconnect_countdown_ms, 1);
        // This completes the delay; the attempt itself starts in the frames of the next round's
        // wait or, after attempt 20, the frames below give up instead.
        t.advance(1);
    }
    // Without jitter there would be just five different values, one for each base, so more than
    // ten among twenty can only come from the random part.
    EXPECT_GT(delays.size(), 10u) << "delays are jittered";
    ASSERT_TRUE(run_until(t.app, [&] { return state() == CS::Disconnected; }));
    EXPECT_EQ(t.app.state.status_text, "Server unreachable after multiple attempts");
    EXPECT_EQ(t.app.state.reconnect_attempts, 0);
    EXPECT_TRUE(t.app.state.own_username.empty()) << "the session state was replaced";
    EXPECT_FALSE(t.app.reconnecting);
    // Longer than the longest possible delay of 20,000 ms, so a reconnect still scheduled would
    // have to start in the next frame.
    t.advance(60000);
    frame(t.app);
    EXPECT_EQ(state(), CS::Disconnected) << "no more attempts after giving up";
    EXPECT_FALSE(t.app.net->attempt_in_progress());
}

TEST_F(ConnectionTest, ReplacedLoginEndsTheSessionWithoutReconnecting) {
    for (bool alerts : {true, false}) {
        SCOPED_TRACE(alerts);
        start({.users = {{"alice", "secret"}}});
        log_in("alice", "secret");
        // The setting decides whether the text names the address of the other login; the rest of
        // the message and the end of the session are the same in both rounds.
        t.app.state.adv_login_alerts = alerts;
        open_voice_record();
        server->send_session_replaced("203.0.113.9");
        ASSERT_TRUE(run_until(t.app, [&] { return state() == CS::Disconnected; }));
        const std::string text = t.app.state.status_text;
        EXPECT_EQ(text, alerts ? "You were logged out because your account logged in from another place "
                                 "(203.0.113.9). If this was not you, change your password."
                               : "You were logged out because your account logged in from another place. If this "
                                 "was not you, change your password.");
        EXPECT_EQ(voice_log(), "") << "no voice-session line when the login was replaced";
        // A start time of zero means that no voice session is open: the session was closed without
        // a line, unlike after a lost connection.
        EXPECT_EQ(t.app.state.voice_session_start.time_since_epoch().count(), 0);
        t.advance(60000);
        for (int i = 0; i < 20; ++i) frame(t.app);
        EXPECT_EQ(state(), CS::Disconnected);
        EXPECT_FALSE(t.app.net->attempt_in_progress());
        EXPECT_EQ(server->log().count_of_type(LOGIN_REQUEST), 1u);
        // The application lives on through both rounds while the server does not, so the single
        // login request counted above belongs to one round only.
        server.reset();
    }
}

TEST_F(ConnectionTest, ChangedServerKeyDuringReconnectStopsWithBothFingerprints) {
    start({.users = {{"alice", "secret"}}});
    ServerHistoryEntry entry;
    entry.host = "127.0.0.1";
    entry.port = server->port();
    entry.fingerprint = server->first_fingerprint();
    // The entry has to be in the history before log_in, because press reads the pinned fingerprint
    // from the configuration when it connects.
    t.app.config.server_history.push_back(entry);
    log_in("alice", "secret");

    // The login above was made with the first key. The change shows only at a new handshake, which
    // closing the connections brings about through the automatic reconnect.
    ASSERT_TRUE(server->use_second_key(true));
    server->close_all(peer::CloseMode::Clean);
    ASSERT_TRUE(run_until(t.app, [&] { return state() == CS::Disconnected; }));
    EXPECT_EQ(t.app.state.status_text, "Server identity changed. Connection refused for your safety.");
    EXPECT_EQ(t.app.state.fingerprint_previous, server->first_fingerprint());
    EXPECT_EQ(t.app.state.fingerprint_seen, server->second_fingerprint());
    // A changed key ends the reconnecting at once rather than counting as one more failed attempt,
    // since repeating it would meet the same key.
    EXPECT_EQ(t.app.state.reconnect_attempts, 0);
    EXPECT_FALSE(t.app.reconnecting);
}

// A member with a second factor whose session the server ends: the automatic reconnect stops at the
// code prompt, which says why (the kick's notice, with or without a reason; a lost connection when
// the server said nothing just before), and the code logs in with no error left on the form. Banned
// while the code is awaited, the code is refused with the ban's reason.
TEST_F(ConnectionTest, AKickedOrBannedAccountSeesWhyAtTheCodePrompt) {
    const std::vector<uint8_t> secret = generate_totp_secret();
    TestUser carol{"carol", "pw"};
    carol.totp_secret_base32 = base32_encode(secret);
    TestUser alice{"alice", "a"};
    alice.admin = true;
    start({.users = {alice, carol}});
    peer::RawClient admin;
    ASSERT_TRUE(peer::connect_and_log_in(admin, server->port(), "alice", "a"));
    const uint32_t carol_id = *server->user_id("carol");
    auto enter_code = [&] {
        TwoFactorVerifyRequest verify;
        verify.challenge = t.app.state.totp_challenge;
        verify.code = static_cast<uint32_t>(totp_code(secret, std::time(nullptr), 30, 6));
        t.app.net->send(MessageType::TwoFactorVerifyRequest, verify);
    };
    auto kick = [&](const std::string& reason) {
        admin.send(MSG(KickUserRequest), peer::payload_of(KickUserRequest{carol_id, reason}));
        // Waiting for the server's answer makes sure that the kick has been carried out before the
        // test looks for its effect on the application.
        EXPECT_TRUE(peer::next_of<KickUserResponse>(admin, MSG(KickUserResponse)).success);
    };
    // Every connection ends, the administrator's too, who then logs in again.
    auto close_all = [&] {
        server->close_all(peer::CloseMode::Clean);
        // The old connection must be seen to end before the administrator logs in again, so that
        // the new login is not caught by the same closing.
        EXPECT_TRUE(admin.wait_closed(5s));
        admin.close();
        EXPECT_TRUE(peer::connect_and_log_in(admin, server->port(), "alice", "a"));
    };
    press(AuthMode::Login, "carol", "pw");
    ASSERT_TRUE(run_until(t.app, [&] { return state() == CS::AwaitingTotp; }));
    enter_code();
    ASSERT_TRUE(run_until(t.app, [&] { return state() == CS::LoggedIn; })) << t.app.state.status_text;

    struct Case {
        const char* what;
        std::function<void()> end_session;
        const char* prompt_says;
    };
    const Case cases[] = {
        {"kicked with a reason", [&] { kick("Kicked by admin"); }, "You were kicked from the server: Kicked by admin"},
        {"kicked from a user menu", [&] { kick(""); }, "You were kicked from the server"},
        {"closed by the server", close_all, "Connection to server lost"},
        {"closed well after a notice",
         [&] {
             admin.send(MSG(ServerBroadcastRequest), peer::payload_of(ServerBroadcastRequest{"Maintenance tonight", 0}));
             ASSERT_TRUE(run_until(t.app, [&] { return t.app.state.last_server_notice == "Maintenance tonight"; }));
             // The notice is a minute old by the time the connection ends, so it no longer counts
             // as the reason and the prompt speaks of a lost connection instead of the
             // maintenance.
             t.advance(60000);
             close_all();
         },
         "Connection to server lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.end_session();
        // The session was logged in until now, so this prompt can only come from the automatic
        // reconnect. Its first attempt starts without a delay, which is why the clock need not be
        // advanced.
        ASSERT_TRUE(run_until(t.app, [&] { return state() == CS::AwaitingTotp; }, 20000ms)) << t.app.state.status_text;
        EXPECT_EQ(t.app.state.status_text, c.prompt_says);
        for (int i = 0; i < 5; ++i) frame(t.app);
        EXPECT_EQ(t.app.state.status_text, c.prompt_says) << "it stays while the code is awaited";
        enter_code();
        ASSERT_TRUE(run_until(t.app, [&] { return state() == CS::LoggedIn; })) << t.app.state.status_text;
        // Both the visible text and the stored reason must be empty again, or the next case could
        // pass on what this one left behind.
        EXPECT_EQ(t.app.state.status_text, "") << "nothing stale after the login";
        EXPECT_EQ(t.app.state.session_end_reason, "");
    }

    // Banned while the code is awaited: the right code is refused with the ban's reason.
    kick("");
    ASSERT_TRUE(run_until(t.app, [&] { return state() == CS::AwaitingTotp; }, 20000ms));
    admin.send(MSG(BanUserRequest), peer::payload_of(BanUserRequest{carol_id, "spam", 0, false}));
    EXPECT_TRUE(peer::next_of<BanUserResponse>(admin, MSG(BanUserResponse)).success);
    enter_code();
    // The wait is for the text and not for a state, as the refusal is recognised by the ban's
    // reason.
    ASSERT_TRUE(run_until(t.app, [&] { return t.app.state.status_text == "You are banned from this server: spam"; }))
        << t.app.state.status_text;
    for (int i = 0; i < 5; ++i) frame(t.app);
    EXPECT_NE(state(), CS::LoggedIn);
    EXPECT_EQ(server->logged_in_count(), 1u) << "only the administrator";
}

TEST_F(ConnectionTest, DisconnectRequestWinsOverASwitchInTheSameFrame) {
    zenth::test::TempDir dir;
    t.app.config.settings_path = dir.file("vyn_settings.ini");
    start({.users = {{"alice", "secret"}}});
    log_in("alice", "secret");
    // The name is emptied so that finding it again below shows that the disconnect restored it
    // from the session.
    t.app.config.username.clear();

    t.app.state.disconnect_requested = true;
    t.app.state.server_switch_request = ServerSwitchRequest{"10.0.0.5", 7771};
    EXPECT_FALSE(t.app.check_session_requests());
    EXPECT_EQ(state(), CS::Disconnected);
    EXPECT_FALSE(t.app.net->connected);
    EXPECT_FALSE(t.app.net->poll()) << "replies of the ended session are dropped";
    EXPECT_EQ(t.app.config.username, "alice");
    EXPECT_TRUE(t.app.state.own_username.empty());
    EXPECT_FALSE(t.app.state.server_switch_request.has_value()) << "the switch went with the old state";
    EXPECT_EQ(t.app.config.server_host, "127.0.0.1");
    // With neither request pending the check lets the frame go on, which also shows that the first
    // disconnect has been used up.
    EXPECT_TRUE(t.app.check_session_requests());

    t.app.state.server_switch_request = ServerSwitchRequest{"10.0.0.5", 7771};
    EXPECT_FALSE(t.app.check_session_requests());
    EXPECT_EQ(t.app.config.server_host, "10.0.0.5");
    EXPECT_EQ(t.app.config.server_port, 7771);
    EXPECT_TRUE(t.app.state.window_title_dirty);
    // A second configuration reads the same file, so the new host and port are shown to be on disk
    // and not just in memory.
    ClientConfig saved;
    saved.settings_path = t.app.config.settings_path;
    ASSERT_TRUE(saved.load());
    EXPECT_EQ(saved.server_host, "10.0.0.5");
    EXPECT_EQ(saved.server_port, 7771);
    EXPECT_FALSE(t.app.net->attempt_in_progress()) << "a switch starts no connection";
}

}  // namespace
}  // namespace zenth::client
