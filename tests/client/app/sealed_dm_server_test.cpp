// A direct message that did not open, against the in-process test server: alice's client (the whole
// per-frame loop of App) and bob, a scripted user who moves to a new laptop (a new identity key) and
// writes from it. The message is acknowledged, so the server drops it; it is still there, sealed,
// after a lost connection and after a restart of alice's client, and opens once a key that opens it
// arrives: after "Accept new key" with pinning on, or when the server hands out bob's new key with
// pinning off.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "client/app/app.hpp"
#include "shared/crypto/keys.hpp"
#include "tests/client/app/media_session.hpp"
#include "tests/peer/dm_script.hpp"

namespace zenth::client::test {
namespace {

using namespace std::chrono_literals;

class SealedDmServerTest : public MediaSessionTest {
protected:
    void SetUp() override {
        MediaSessionTest::SetUp();
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(bob_laptop.login(server.port(), "bob", "bobpass123"));
        ASSERT_TRUE(server.make_friends("alice", "bob"));
        bob_id = bob_laptop.user_id();
    }

    // Alice's client starts (again) in the same folder and logs in.
    void start_alice(bool pinning) {
        start_app();
        t->app.config.adv_pin_dm_keys = pinning;
        t->app.config.notification_sounds = false;
        t->app.config.username = "alice";  // as the login form leaves it, for the automatic logins
        ASSERT_NO_FATAL_FAILURE(log_in_to(server));
        alice_id = t->app.state.own_user_id;
        ASSERT_TRUE(turns_until([&] { return t->app.post_login_done; }));
    }
    // Turns of the application's whole loop until `done` or the limit.
    bool turns_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        return zenth::test::wait_until(
            [&] {
                t->app.update();
                return done();
            },
            limit);
    }
    // Bob opens the conversation from his old laptop and says hello; alice's client opens it.
    void conversation_with_a_hello() {
        std::vector<uint8_t> alice_key;
        ASSERT_TRUE(turns_until([&] {
            auto u = server.user("alice");
            if (u && u->public_key.size() == 32) alice_key = u->public_key;
            return !alice_key.empty();
        }));
        alice_public = alice_key;
        auto opened = bob_laptop.open({alice_id});
        ASSERT_TRUE(opened.has_value());
        conversation = *opened;
        ASSERT_TRUE(bob_laptop.send(conversation, key_of(bob_laptop), "hello from the old laptop", 1000));
        ASSERT_TRUE(turns_until([&] {
            const DmMessage* m = newest();
            return m != nullptr && m->content == "hello from the old laptop";
        }));
    }
    // Bob logs in from his new laptop, which publishes its own identity key, and writes from it.
    uint64_t bob_writes_from_the_new_laptop(const std::string& text, int64_t at) {
        if (bob_new_laptop.user_id() == 0) {
            EXPECT_TRUE(bob_new_laptop.login(server.port(), "bob", "bobpass123"));
        }
        EXPECT_TRUE(bob_new_laptop.send(conversation, key_of(bob_new_laptop), text, at));
        auto echo = bob_new_laptop.next_message(5s);
        EXPECT_TRUE(echo.has_value());
        return echo ? echo->message_id : 0;
    }
    std::vector<uint8_t> key_of(peer::DmScriptUser& bob) {
        return derive_direct_message_key(bob.identity().private_key, alice_public);
    }
    const DmMessage* find(uint64_t id) {
        for (const DmMessage& m : t->app.state.dm_messages[conversation])
            if (m.message_id == id) return &m;
        return nullptr;
    }
    const DmMessage* newest() {
        auto& list = t->app.state.dm_messages[conversation];
        return list.empty() ? nullptr : &list.back();
    }
    bool shown_unopened(uint64_t id) {
        const DmMessage* m = find(id);
        return m != nullptr && m->unopened && m->content == "[decryption failed]";
    }
    bool kept_sealed(uint64_t id) {
        for (const SealedDmMessage& k : t->app.state.sealed_dm_messages)
            if (k.message.message_id == id) return true;
        return false;
    }
    // The connection drops; the client notices and logs in again by itself (its first attempt goes
    // out at once).
    void connection_lost_and_back() {
        server.close_all(peer::CloseMode::Abrupt);
        ASSERT_TRUE(turns_until([&] { return !t->app.post_login_done; }));
        ASSERT_TRUE(turns_until([&] {
            return t->app.state.connection_state == ConnectionState::LoggedIn && t->app.post_login_done;
        })) << t->app.state.status_text;
    }
    // The stored row of the message, as the next start reads it.
    DmMessage stored(uint64_t id) {
        for (const DmMessage& m : t->app.dm_history.load_recent_messages(conversation, 50))
            if (m.message_id == id) return m;
        return {};
    }

    peer::TestServer server{peer::ServerOptions{.users = {{"alice", "secret"}, {"bob", "bobpass123"}}}};
    peer::DmScriptUser bob_laptop, bob_new_laptop;
    uint32_t alice_id = 0, bob_id = 0;
    uint64_t conversation = 0;
    std::vector<uint8_t> alice_public;
};

TEST_F(SealedDmServerTest, WithPinningItOpensAfterAReconnectAndARestartOnceTheNewKeyIsAccepted) {
    ASSERT_NO_FATAL_FAILURE(start_alice(true));
    ASSERT_NO_FATAL_FAILURE(conversation_with_a_hello());

    const uint64_t sealed = bob_writes_from_the_new_laptop("new laptop, same bob", 2000);
    ASSERT_TRUE(turns_until([&] {
        const DmKeyPin* pin = t->app.state.dm_key_pins.find(bob_id);
        return shown_unopened(sealed) && server.dm_acknowledged(alice_id, sealed) && pin != nullptr &&
               pin->new_key == bob_new_laptop.identity().public_key;
    })) << "shown, acknowledged, and bob's new key waits for alice";

    ASSERT_NO_FATAL_FAILURE(connection_lost_and_back());
    EXPECT_TRUE(shown_unopened(sealed));
    EXPECT_TRUE(kept_sealed(sealed)) << "the login after the reconnect took it back";

    // A running client saves its trust stores within ten seconds; then it is closed and started again.
    t->advance(11000);
    t->app.update();
    ASSERT_NO_FATAL_FAILURE(start_alice(true));
    ASSERT_TRUE(turns_until([&] { return shown_unopened(sealed) && kept_sealed(sealed); }));
    const DmKeyPin* pin = t->app.state.dm_key_pins.find(bob_id);
    ASSERT_NE(pin, nullptr);
    ASSERT_EQ(pin->new_key, bob_new_laptop.identity().public_key) << "still waiting for alice";

    t->app.state.accept_changed_key(bob_id);
    ASSERT_TRUE(turns_until([&] {
        const DmMessage* m = find(sealed);
        return m != nullptr && m->content == "new laptop, same bob";
    }));
    EXPECT_FALSE(find(sealed)->unopened);
    EXPECT_TRUE(t->app.state.sealed_dm_messages.empty());
    const DmMessage row = stored(sealed);
    EXPECT_EQ(row.content, "new laptop, same bob");
    EXPECT_FALSE(row.unopened);
    EXPECT_TRUE(t->app.dm_history.load_sealed_messages().empty()) << "no box is kept once it opened";
}

// Without pinning the new key is used as soon as it comes. Here the server still hands out bob's old
// key when he first writes from the new laptop, and only his next message brings the new one.
TEST_F(SealedDmServerTest, WithoutPinningItOpensAfterARestartOnceTheNewKeyArrives) {
    ASSERT_NO_FATAL_FAILURE(start_alice(false));
    ASSERT_NO_FATAL_FAILURE(conversation_with_a_hello());
    ASSERT_TRUE(server.set_handed_out_key("bob", bob_laptop.identity().public_key));

    const uint64_t first = bob_writes_from_the_new_laptop("are you there?", 2000);
    ASSERT_TRUE(turns_until([&] {
        return shown_unopened(first) && server.dm_acknowledged(alice_id, first) &&
               server.log().count_of_type(to_u16(MessageType::PublicKeyRequest)) > 0;
    }));

    ASSERT_NO_FATAL_FAILURE(start_alice(false));
    ASSERT_TRUE(turns_until([&] { return shown_unopened(first); })) << "restored as it was stored";

    ASSERT_TRUE(server.set_handed_out_key("bob", {}));
    t->advance(10000);  // past the pause between two key requests for one sender
    const uint64_t second = bob_writes_from_the_new_laptop("it is me, on the new laptop", 3000);
    ASSERT_TRUE(turns_until([&] {
        const DmMessage* a = find(first);
        const DmMessage* b = find(second);
        return a != nullptr && b != nullptr && a->content == "are you there?" &&
               b->content == "it is me, on the new laptop";
    }));
    EXPECT_FALSE(find(first)->unopened);
    EXPECT_EQ(stored(first).content, "are you there?");
    EXPECT_FALSE(stored(first).unopened);
}

}  // namespace
}  // namespace zenth::client::test
