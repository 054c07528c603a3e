// The test server against a raw client made from the codec: login, a message round trip, the
// account flows a client relies on, and the fault modes.

#include <gtest/gtest.h>

#include <chrono>

#include "shared/crypto/hashes.hpp"
#include "shared/crypto/totp.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {
namespace {

using namespace std::chrono_literals;

// Uses the salt the client already holds and does not wait for one, so the greeting must have
// arrived. Each call below follows a login on the same client.
std::string proof(const std::string& password, const RawClient& c, const std::string& name) {
    return derive_login_proof(sha256_hex(password), c.salt(), name);
}

TEST(TestServer, LogsInOverTlsAndBroadcastsAPostedMessageToEveryoneIncludingTheSender) {
    ServerOptions options;
    options.users = {TestUser("alice", "wonderland"), TestUser("bob", "builder")};
    // The counts further down rest on this number: the new message's id lies above 3, the page
    // before it holds 3 messages, and the channel ends with 3 + 1 = 4.
    options.seed_messages = 3;
    TestServer server(options);
    ASSERT_TRUE(server.start());
    // The two keys have to differ, or a fingerprint could not tell which of them a connection was
    // given.
    ASSERT_NE(server.first_fingerprint(), server.second_fingerprint());

    RawClient alice, bob, intruder;
    ASSERT_TRUE(alice.connect(server.port()));
    EXPECT_EQ(alice.server_fingerprint(), server.fingerprint());
    EXPECT_TRUE(is_valid_fingerprint(alice.server_fingerprint()));

    auto alice_login = alice.login("alice", "wonderland");
    ASSERT_TRUE(alice_login);
    auto ok = decoded<LoginResponse>(*alice_login);
    EXPECT_TRUE(ok.success);
    EXPECT_EQ(ok.username, "alice");
    // The login answer repeats the fingerprint already seen in the TLS handshake, so a client can
    // compare the two.
    EXPECT_EQ(ok.server_fingerprint, server.fingerprint());
    EXPECT_EQ(ok.user_id, *server.user_id("alice"));

    ASSERT_TRUE(intruder.connect(server.port()));
    // A wrong password is still answered with a LoginResponse, so the reply itself is asserted and
    // the refusal is read from its success field.
    auto refused = intruder.login("bob", "not his password");
    ASSERT_TRUE(refused);
    EXPECT_FALSE(decoded<LoginResponse>(*refused).success);

    ASSERT_TRUE(bob.connect(server.port()));
    ASSERT_TRUE(bob.login("bob", "builder"));
    // The intruder's connection stays open but does not count, so 2 means alice and bob. Waiting
    // here makes sure both are logged in before the post that each must receive.
    ASSERT_TRUE(server.wait_for_logged_in_count(2, 2s));

    // After login the client is told its read positions: three seeded messages unread for bob.
    auto states = bob.wait_for(MSG(ReadStatesBroadcast), 2s);
    ASSERT_TRUE(states);
    auto read = decoded<ReadStatesBroadcast>(*states);
    ASSERT_EQ(read.states.size(), 2u);
    // The first read state supplies the channel for the rest of the test; the size check above
    // makes the index valid.
    uint32_t general = read.states[0].channel_id;

    SendMessageRequest post;
    post.channel_id = general;
    post.text = "hello from alice";
    ASSERT_TRUE(alice.send(MSG(SendMessageRequest), payload_of(post)));

    auto to_bob = bob.wait_for(MSG(TextMessageBroadcast), 2s);
    auto to_alice = alice.wait_for(MSG(TextMessageBroadcast), 2s);
    ASSERT_TRUE(to_bob && to_alice);
    // Comparing the encoded payloads covers every field at once: sender and receiver get the same
    // bytes.
    EXPECT_EQ(to_bob->payload, to_alice->payload);
    auto m = decoded<TextMessageBroadcast>(*to_bob);
    EXPECT_EQ(m.text, "hello from alice");
    EXPECT_EQ(m.author_name, "alice");
    EXPECT_EQ(m.channel_id, general);
    EXPECT_GT(m.message_id, 3u);  // after the seeded ones
    EXPECT_GT(m.timestamp, 0);

    // The history holds it as the newest of four; a page "before" it has the three older ones.
    MessageHistoryRequest history{general, m.timestamp, 50};
    // The new message's own timestamp is the bound and is exclusive. With 4 messages stored and a
    // limit of 50, the 3 that come back are cut by the bound and not by the limit.
    ASSERT_TRUE(bob.send(MSG(MessageHistoryRequest), payload_of(history)));
    auto page = bob.wait_for(MSG(MessageHistoryResponse), 2s);
    ASSERT_TRUE(page);
    auto older = decoded<MessageHistoryResponse>(*page);
    ASSERT_EQ(older.messages.size(), 3u);
    // A page runs from oldest to newest, although it is asked for backwards from a point in time.
    EXPECT_LT(older.messages[0].timestamp, older.messages[2].timestamp);
    EXPECT_EQ(server.channel_messages(general).size(), 4u);

    // The frame log saw the requests in the order they were sent.
    auto logged = server.log().frames_of_type(MSG(SendMessageRequest));
    ASSERT_EQ(logged.size(), 1u);
    // The logged payload is compared with a fresh encoding of the same struct, so the server must
    // have logged the bytes as they were sent.
    EXPECT_EQ(logged[0].payload, payload_of(post));
    EXPECT_EQ(logged[0].version, PROTOCOL_VERSION);
    auto types = server.log().types();
    auto first_login = std::find(types.begin(), types.end(), MSG(LoginRequest));
    auto send = std::find(types.begin(), types.end(), MSG(SendMessageRequest));
    // Both iterators point into the same vector, which makes the comparison valid. The size check
    // on the logged posts rules out that the second one is the end iterator, which would let this
    // pass without a post.
    EXPECT_LT(first_login, send);
    // One each from alice, the intruder and bob: a refused login is logged like the others.
    EXPECT_EQ(server.log().count_of_type(MSG(LoginRequest)), 3u);
}

TEST(TestServer, AnswersTheServerBrowserProbeWithNameKeyAndOnlineCount) {
    ServerOptions options;
    options.users = {TestUser("alice", "wonderland")};
    TestServer server(options);
    ASSERT_TRUE(server.start());

    RawClient alice, prober;
    ASSERT_TRUE(alice.connect(server.port()));
    ASSERT_TRUE(alice.login("alice", "wonderland"));
    // The login must be counted before the probe goes out, otherwise the online count in the
    // answer could still be 0.
    ASSERT_TRUE(server.wait_for_logged_in_count(1, 5s));

    ASSERT_TRUE(prober.connect(server.port()));
    // The probe has an empty payload and is sent without logging in. The prober is therefore not
    // part of the online count, which stays at 1 for alice.
    ASSERT_TRUE(prober.send(MSG(ServerInfoRequest), {}));
    auto reply = prober.wait_for(MSG(ServerInfoResponse), 5s);
    ASSERT_TRUE(reply);
    auto info = decoded<ServerInfoResponse>(*reply);
    EXPECT_EQ(info.server_name, options.server_name);
    EXPECT_EQ(info.fingerprint, server.fingerprint());
    EXPECT_EQ(info.online_count, 1u);
}

TEST(TestServer, AccountFlowsRegistrationHashRetryPasswordChangeAndOneTimeCodes) {
    const std::string secret_text = "JBFHX9CSUMMI2IFV";
    ServerOptions options;
    options.users = {TestUser("carol", "c4rol")};
    // With a secret set, a correct password leads carol to a challenge and not to a login result.
    // The codes at the end of the test are computed from this same text.
    options.users[0].totp_secret_base32 = secret_text;
    TestServer server(options);
    ASSERT_TRUE(server.start());

    RawClient c;
    ASSERT_TRUE(c.connect(server.port()));
    // The registration proof is derived as a login proof is, with this connection's salt mixed in.
    // Nothing has waited for the greeting yet, hence wait_salt. A proof made with another salt
    // cannot simply be compared with this one.
    RegisterRequest reg{"dave", derive_login_proof(sha256_hex("d4ve"), c.wait_salt(), "dave"), ""};
    ASSERT_TRUE(c.send(MSG(RegisterRequest), payload_of(reg)));
    auto registered = c.wait_for(MSG(RegisterResponse), 2s);
    ASSERT_TRUE(registered);
    EXPECT_TRUE(decoded<RegisterResponse>(*registered).success);
    // The identical request is sent again: the name now exists, so even the same proof is refused.
    ASSERT_TRUE(c.send(MSG(RegisterRequest), payload_of(reg)));
    auto taken = c.wait_for(MSG(RegisterResponse), 2s);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(decoded<RegisterResponse>(*taken).success);

    // The server holds only the registration proof, so the first login asks for the hash once; a
    // wrong hash is refused, the right one accepted, and from then on the proof alone is enough.
    RawClient d;
    ASSERT_TRUE(d.connect(server.port()));
    // The password is right, yet the result is not a success: the flag for the hash is what
    // separates this answer from a plain refusal.
    auto first = d.login("dave", "d4ve");
    ASSERT_TRUE(first);
    auto need_hash = decoded<LoginResponse>(*first);
    EXPECT_FALSE(need_hash.success);
    EXPECT_TRUE(need_hash.password_hash_required);
    // Proof and hash are both made from "guess" and so agree with each other. Only a comparison
    // with what was stored at registration can refuse them.
    LoginRequest wrong_hash{"dave", proof("guess", d, "dave"), sha256_hex("guess")};
    ASSERT_TRUE(d.send(MSG(LoginRequest), payload_of(wrong_hash)));
    auto refused = d.wait_for(MSG(LoginResponse), 2s);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(decoded<LoginResponse>(*refused).success);
    // The retry runs on the same connection and salt: neither the request for the hash nor the
    // wrong hash has ended the session.
    LoginRequest retry{"dave", proof("d4ve", d, "dave"), sha256_hex("d4ve")};
    ASSERT_TRUE(d.send(MSG(LoginRequest), payload_of(retry)));
    auto accepted = d.wait_for(MSG(LoginResponse), 2s);
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(decoded<LoginResponse>(*accepted).success);
    auto stored = server.user("dave");
    ASSERT_TRUE(stored);
    // After the accepted retry the stored text is the SHA-256 hex of the password, not the
    // password itself, and the flag that asks for the hash is cleared.
    EXPECT_EQ(stored->password_text, sha256_hex("d4ve"));
    EXPECT_FALSE(stored->hash_required);

    // A password change needs the current password's proof; afterwards the server again knows the
    // password only by its proof and will ask for the hash at the next login.
    ChangePasswordRequest wrong_change{"not a proof", proof("n3w", d, "dave"), 0};
    // Only the current proof is bad here; the new one is well formed. The second attempt reuses
    // that new proof, so the current proof alone decides between refusal and success.
    ASSERT_TRUE(d.send(MSG(ChangePasswordRequest), payload_of(wrong_change)));
    auto change_refused = d.wait_for(MSG(ChangePasswordResponse), 2s);
    ASSERT_TRUE(change_refused);
    EXPECT_FALSE(decoded<ChangePasswordResponse>(*change_refused).success);
    ChangePasswordRequest change{proof("d4ve", d, "dave"), wrong_change.new_proof, 0};
    ASSERT_TRUE(d.send(MSG(ChangePasswordRequest), payload_of(change)));
    auto changed = d.wait_for(MSG(ChangePasswordResponse), 2s);
    ASSERT_TRUE(changed);
    EXPECT_TRUE(decoded<ChangePasswordResponse>(*changed).success);
    // The account is fetched again, as the checks are about its state after the change.
    stored = server.user("dave");
    EXPECT_TRUE(stored->password_text.empty());
    EXPECT_TRUE(stored->hash_required);

    // The second factor: a challenge instead of a login result, a wrong code refused with the
    // challenge still open, the current code accepted.
    RawClient e;
    ASSERT_TRUE(e.connect(server.port()));
    // This only sends the login, because the frame to wait for next is a challenge and not a
    // LoginResponse.
    ASSERT_TRUE(e.send_login("carol", "c4rol"));
    auto challenge_frame = e.wait_for(MSG(TwoFactorRequiredResponse), 2s);
    ASSERT_TRUE(challenge_frame);
    auto challenge = decoded<TwoFactorRequiredResponse>(*challenge_frame).challenge;
    const auto secret = base32_decode(secret_text);
    // TOTP counts in seconds, so the milliseconds are divided by 1000. The same moment serves the
    // search for a wrong code and the calculation of the right one.
    const int64_t now = wall_ms() / 1000;
    // A fixed number could by chance be a valid code, so the search starts at 1 and moves up while
    // the code verifies: if 1 were accepted, 2 would be tried next. The arguments 30 and 6 are the
    // time step in seconds and the number of digits.
    uint32_t wrong = 1;
    while (totp_verify(secret, static_cast<int>(wrong), now, 30, 6)) ++wrong;
    ASSERT_TRUE(e.send(MSG(TwoFactorVerifyRequest), payload_of(TwoFactorVerifyRequest{challenge, wrong})));
    auto bad = e.wait_for(MSG(TwoFactorVerifyResponse), 2s);
    ASSERT_TRUE(bad);
    EXPECT_FALSE(decoded<TwoFactorVerifyResponse>(*bad).success);
    uint32_t code = static_cast<uint32_t>(totp_code(secret, now, 30, 6));
    // The same challenge is sent again, so a wrong code must not use it up.
    ASSERT_TRUE(e.send(MSG(TwoFactorVerifyRequest), payload_of(TwoFactorVerifyRequest{challenge, code})));
    auto good = e.wait_for(MSG(TwoFactorVerifyResponse), 2s);
    ASSERT_TRUE(good);
    auto verified = decoded<TwoFactorVerifyResponse>(*good);
    EXPECT_TRUE(verified.success);
    EXPECT_EQ(verified.user_id, *server.user_id("carol"));
}

TEST(TestServer, CatchUpPagesAndMessageChangesAreServedAndRemembered) {
    ServerOptions options;
    options.users = {TestUser("fay", "pw")};
    TestServer server(options);
    ASSERT_TRUE(server.start());
    const uint32_t general = server.channels().at(0).id;

    RawClient c;
    ASSERT_TRUE(c.connect(server.port()));
    auto login = c.login("fay", "pw");
    // The pointer-like check comes first, so that a missing reply fails the assertion and is never
    // decoded.
    ASSERT_TRUE(login && decoded<LoginResponse>(*login).success);
    ASSERT_TRUE(c.wait_for(MSG(PermissionsBroadcast), 2s));

    std::vector<uint64_t> ids;
    for (const char* text : {"one", "two", "three"}) {
        SendMessageRequest post;
        post.channel_id = general;
        post.text = text;
        ASSERT_TRUE(c.send(MSG(SendMessageRequest), payload_of(post)));
        // The server assigns the id, so the echo is the way to learn it. Waiting for each echo
        // before the next post also keeps ids in posting order, which the cases below index by.
        auto echo = c.wait_for(MSG(TextMessageBroadcast), 2s);
        ASSERT_TRUE(echo);
        ids.push_back(decoded<TextMessageBroadcast>(*echo).message_id);
    }

    // Catch-up: a batch cut by its limit says more remain; the rest then comes without the flag.
    struct Case {
        uint64_t after;
        uint16_t limit;
        std::vector<uint64_t> expected;
        bool more;
    };
    // The starting id is exclusive. After "one" with limit 1 only "two" fits and "three" remains,
    // so the flag is set; with limit 100 both come and it is clear. After "three" the batch is
    // empty and the flag is clear too.
    for (const Case& k : {Case{ids[0], 1, {ids[1]}, true}, Case{ids[0], 100, {ids[1], ids[2]}, false},
                          Case{ids[2], 100, {}, false}}) {
        ASSERT_TRUE(c.send(MSG(MessagesSinceRequest), payload_of(MessagesSinceRequest{general, k.after, k.limit})));
        auto frame = c.wait_for(MSG(MessagesSinceResponse), 2s);
        ASSERT_TRUE(frame);
        auto res = decoded<MessagesSinceResponse>(*frame);
        std::vector<uint64_t> got;
        // Collecting the ids lets one comparison check the number, the identity and the order of
        // the messages.
        for (const auto& m : res.messages) got.push_back(m.message_id);
        EXPECT_EQ(got, k.expected) << "after " << k.after << " limit " << k.limit;
        EXPECT_EQ(res.has_unread, k.more) << "after " << k.after << " limit " << k.limit;
    }

    // A reaction (the repeat changes nothing), an edit, a deletion, the reaction withdrawn.
    AddReactionRequest like;
    like.message_id = ids[1];
    like.emoji = "\xF0\x9F\x91\x8D";
    // These five requests go out without waiting for answers; their broadcasts are picked out by
    // type afterwards.
    ASSERT_TRUE(c.send(MSG(AddReactionRequest), payload_of(like)));
    ASSERT_TRUE(c.send(MSG(AddReactionRequest), payload_of(like)));
    EditMessageRequest edit;
    edit.channel_id = general;
    edit.message_id = ids[1];
    edit.text = "two, edited";
    ASSERT_TRUE(c.send(MSG(EditMessageRequest), payload_of(edit)));
    DeleteMessageRequest del;
    del.channel_id = general;
    del.message_id = ids[2];
    ASSERT_TRUE(c.send(MSG(DeleteMessageRequest), payload_of(del)));
    RemoveReactionRequest unlike;
    unlike.message_id = ids[1];
    // A withdrawal names the message and the same emoji bytes as the reaction it undoes.
    unlike.emoji = like.emoji;
    ASSERT_TRUE(c.send(MSG(RemoveReactionRequest), payload_of(unlike)));

    auto added = c.wait_for(MSG(ReactionBroadcast), 2s);
    ASSERT_TRUE(added);
    EXPECT_TRUE(decoded<ReactionBroadcast>(*added).added);
    auto edited = c.wait_for(MSG(MessageEditedBroadcast), 2s);
    ASSERT_TRUE(edited);
    EXPECT_EQ(decoded<MessageEditedBroadcast>(*edited).text, "two, edited");
    auto removed = c.wait_for(MSG(ReactionBroadcast), 2s);  // not the repeated add: that sent nothing
    ASSERT_TRUE(removed);
    EXPECT_FALSE(decoded<ReactionBroadcast>(*removed).added);
    // The deletion was requested before the reaction was withdrawn but is awaited after it, so
    // this relies on wait_for keeping frames of other types that it passes over.
    ASSERT_TRUE(c.wait_for(MSG(MessageDeletedBroadcast), 2s));

    // The same changes, as a client that was away would ask for them.
    ASSERT_TRUE(c.send(MSG(ChannelChangesRequest), payload_of(ChannelChangesRequest{general, 0})));
    auto changes_frame = c.wait_for(MSG(ChannelChangesBroadcast), 2s);
    ASSERT_TRUE(changes_frame);
    auto changes = decoded<ChannelChangesBroadcast>(*changes_frame);
    // The cursor counts changes and not requests: add, edit, delete and withdraw make 4, while the
    // repeated add leaves it alone.
    EXPECT_EQ(changes.change_cursor, 4);
    ASSERT_EQ(changes.edits.size(), 1u);
    EXPECT_EQ(changes.edits[0].text, "two, edited");
    ASSERT_EQ(changes.deletions.size(), 1u);
    EXPECT_EQ(changes.deletions[0].message_id, ids[2]);
    EXPECT_EQ(changes.reactions_added.size(), 1u);
    // The added and the withdrawn reaction are both reported; they do not cancel each other out.
    EXPECT_EQ(changes.reactions_removed.size(), 1u);

    auto stored = server.channel_messages(general);
    // Three were posted and one deleted. The order of posting is kept, so index 1 is "two", the
    // edited one.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_TRUE(stored[1].edited);
    EXPECT_EQ(stored[1].text, "two, edited");
    EXPECT_TRUE(stored[1].reactions.empty());
}

// The blocks share one server, apart from the plain one, and a fault stays set until changed. Each
// block therefore puts its settings back, or the connections of the next block would meet them
// too.
TEST(TestServer, FaultModesShowOnTheWireAsAClientWouldMeetThem) {
    ServerOptions options;
    options.users = {TestUser("erin", "pw")};
    TestServer server(options);
    ASSERT_TRUE(server.start());
    const auto since = [](auto start) {
        // The steady clock is immune to changes of the system time. The cast drops fractions, so
        // 249.9 ms becomes 249 and would fail a check for at least 250.
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    };

    {  // A withheld salt arrives only when released; a delayed one not before its delay.
        // Set before connecting, because the greeting belongs to the start of a connection.
        server.set_withhold_salt(true);
        RawClient c;
        ASSERT_TRUE(c.connect(server.port()));
        // An empty string is the result when no salt arrives within the timeout.
        EXPECT_EQ(c.wait_salt(300ms), "");
        server.release_salt();
        EXPECT_NE(c.wait_salt(2s), "");
        server.set_withhold_salt(false);

        server.set_salt_delay(250ms);
        RawClient d;
        // The clock starts before the connection is made, so handshake time is included. Only a
        // lower bound is checked, which a slow machine cannot break.
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(d.connect(server.port()));
        EXPECT_NE(d.wait_salt(2s), "");
        EXPECT_GE(since(start), 250ms);
        server.set_salt_delay(0ms);
    }
    {  // Refused and failed handshakes; the second key on the next connection.
        RawClient c;
        server.set_tls_fault(TlsFault::CloseOnAccept);
        // The failed handshake shows as a false result from connect, and the same client object
        // can then try again.
        EXPECT_FALSE(c.connect(server.port()));
        server.set_tls_fault(TlsFault::Garbage);
        EXPECT_FALSE(c.connect(server.port()));
        server.set_tls_fault(TlsFault::None);
        ASSERT_TRUE(server.use_second_key(true));
        // The key switch applies to connections made after it, so the client has to connect anew
        // to see the second fingerprint.
        ASSERT_TRUE(c.connect(server.port()));
        EXPECT_EQ(c.server_fingerprint(), server.second_fingerprint());
        EXPECT_NE(c.server_fingerprint(), server.first_fingerprint());
        server.use_second_key(false);
    }
    {  // Plain TCP: the same greeting without TLS, and no key to pin.
        ServerOptions plain_options;
        plain_options.plain = true;
        TestServer plain(plain_options);
        ASSERT_TRUE(plain.start());
        EXPECT_EQ(plain.fingerprint(), "");
        RawClient c;
        // Both ends must be told to go without TLS: the server by its options, the client by this
        // argument.
        ASSERT_TRUE(c.connect(plain.port(), /*plain=*/true));
        EXPECT_NE(c.wait_salt(2s), "");
        EXPECT_EQ(c.server_fingerprint(), "");
    }
    {  // Broken streams: a frame cut in the middle, an oversized length, a plain close.
        RawClient c;
        ASSERT_TRUE(c.connect(server.port()));
        // The greeting is awaited first, so that the header peeked at below belongs to the broken
        // frame and not to the salt.
        ASSERT_NE(c.wait_salt(2s), "");
        server.close_all_mid_frame();
        uint32_t length = 0;
        ASSERT_TRUE(c.peek_header(2s, &length));
        EXPECT_TRUE(c.wait_closed(2s));
        // The header arrives whole and announces the payload length, but the connection ends
        // before that many bytes follow. With a length of 100, for instance, fewer than the header
        // size plus 100 are buffered.
        EXPECT_LT(c.buffered_bytes(), FrameHeader::SIZE + length);

        ASSERT_TRUE(c.connect(server.port()));
        ASSERT_NE(c.wait_salt(2s), "");
        server.send_oversized_frame();
        ASSERT_TRUE(c.peek_header(2s, &length));
        // One above the limit is the smallest length that is too large. Peeking reads it from the
        // header without waiting for a payload.
        EXPECT_EQ(length, MAX_FRAME_PAYLOAD + 1);

        ASSERT_TRUE(c.connect(server.port()));
        ASSERT_NE(c.wait_salt(2s), "");
        server.close_all(CloseMode::Clean);
        EXPECT_TRUE(c.wait_closed(2s));
    }
    {  // Slow answers, then the session-replaced notice followed by the close.
        RawClient c;
        ASSERT_TRUE(c.connect(server.port()));
        auto login = c.login("erin", "pw");
        ASSERT_TRUE(login);
        ASSERT_TRUE(decoded<LoginResponse>(*login).success);
        // Set only after the login, so the delay falls on the ping alone.
        server.set_reply_delay(200ms);
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(c.send(MSG(PingRequest), payload_of(PingRequest{1234})));
        auto pong = c.wait_for(MSG(PongResponse), 2s);
        ASSERT_TRUE(pong);
        // The number sent in the ping comes back in the answer, which ties the two together.
        EXPECT_EQ(decoded<PongResponse>(*pong).first_time, 1234);
        EXPECT_GE(since(start), 200ms);
        server.set_reply_delay(0ms);

        server.send_session_replaced("203.0.113.9");
        // The notice must still be readable before the end of the stream, so it is awaited ahead
        // of the close.
        auto notice = c.wait_for(MSG(SessionReplacedBroadcast), 2s);
        ASSERT_TRUE(notice);
        EXPECT_EQ(decoded<SessionReplacedBroadcast>(*notice).address, "203.0.113.9");
        EXPECT_TRUE(c.wait_closed(2s));
        // The server may need a moment to drop the session after the close, so the count is waited
        // for before it is read directly.
        EXPECT_TRUE(server.wait_for_logged_in_count(0, 1s));
        EXPECT_EQ(server.logged_in_count(), 0u);
    }
}

}  // namespace
}  // namespace zenth::peer
