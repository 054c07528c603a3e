// The server-identity step of a logged-in session: a server whose key differs from the remembered
// one raises the key-changed dialog, and the remembered key stays until the user trusts the new one.
#include <gtest/gtest.h>

#include "shared/crypto/hashes.hpp"
#include "tests/client/app/app_test_support.hpp"

namespace zenth::client::test {
namespace {

const std::string OLD_KEY = "1111-2222-3333-4444-5555-6666-7777-8888";
const std::string NEW_KEY = "AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-0000-9999";

TEST(ServerIdentity, RememberedKeyStaysUntilTheNewOneIsTrusted) {
    ASSERT_TRUE(is_valid_fingerprint(OLD_KEY));
    ASSERT_TRUE(is_valid_fingerprint(NEW_KEY));
    TestApp t;
    App& app = t.app;
    app.config.seen_welcome_toast = true;  // no settings file written by this step
    app.config.server_host = "chat.example";
    app.config.server_port = 7770;
    ServerHistoryEntry entry;
    entry.host = "chat.example";
    entry.port = 7770;
    entry.name = "Home";
    entry.fingerprint = OLD_KEY;
    app.config.server_history.push_back(entry);
    app.state.connection_state = ConnectionState::LoggedIn;
    app.state.server_name = "Home";
    app.state.server_fingerprint = NEW_KEY;

    app.update_periodic();
    EXPECT_EQ(app.state.fingerprint_previous, OLD_KEY);
    EXPECT_EQ(app.state.fingerprint_seen, NEW_KEY);
    for (int frame = 0; frame < 3; ++frame) {
        t.advance(16);
        app.update_periodic();
        EXPECT_EQ(app.config.server_history[0].fingerprint, OLD_KEY) << "frame " << frame;
    }

    // "Trust new fingerprint": the dialog stores the key and closes; nothing is raised again.
    app.config.server_history[0].fingerprint = app.state.fingerprint_seen;
    app.state.fingerprint_previous.clear();
    app.state.fingerprint_seen.clear();
    app.update_periodic();
    EXPECT_TRUE(app.state.fingerprint_previous.empty());
    EXPECT_EQ(app.config.server_history[0].fingerprint, NEW_KEY);
}

}  // namespace
}  // namespace zenth::client::test
