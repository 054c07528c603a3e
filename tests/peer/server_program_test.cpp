// The vyn_test_server program's command line as a person uses it: administrators and the owner named
// by --admin and --owner get those rights from their first login (in whatever order the options come),
// and options that name no account end the program with a line saying so.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shared/protocol/messages.hpp"
#include "shared/util/subprocess.hpp"
#include "tests/peer/peer_admin.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/server_program.hpp"

namespace zenth::peer {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t ADMINISTRATOR = 0x80000000ull;

// True when the program ended within 10 s (it is reaped then).
bool wait_exit(Subprocess& p) {
    for (int i = 0; i < 500; ++i) {
        if (!p.is_running()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(ServerProgram, AdminAndOwnerOptionsGiveTheirRightsAtLogin) {
    Subprocess server;
    std::string out;
    const uint16_t port = start_server_program(
        server, {"--admin", "bob", "--user", "alice:a", "--user", "bob:b", "--user", "carol:c", "--owner", "alice"}, &out);
    ASSERT_NE(port, 0) << out;
    EXPECT_NE(out.find("[Peer] User alice (owner, administrator)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[Peer] User bob (administrator)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[Peer] User carol\n"), std::string::npos) << out;

    struct Case {
        const char* name;
        const char* password;
        bool administrator, owner;
    };
    for (const Case& c : {Case{"alice", "a", true, true}, Case{"bob", "b", true, false}, Case{"carol", "c", false, false}}) {
        RawClient client;
        ASSERT_TRUE(connect_and_log_in(client, port, c.name, c.password)) << c.name;
        const auto perms = next_of<PermissionsBroadcast>(client, MSG(PermissionsBroadcast));
        EXPECT_EQ((perms.permissions & ADMINISTRATOR) != 0, c.administrator) << c.name;
        EXPECT_EQ(perms.is_owner, c.owner) << c.name;
        const bool admin_role =
            std::find(perms.role_ids.begin(), perms.role_ids.end(), ADMIN_ROLE_ID) != perms.role_ids.end();
        EXPECT_EQ(admin_role, c.administrator) << c.name;
    }
}

TEST(ServerProgram, RoleOptionsThatNameNoAccountEndTheProgram) {
    struct Case {
        std::vector<std::string> args;
        const char* line;
    };
    const std::vector<Case> cases = {
        {{"--user", "alice:a", "--admin", "dave"}, "[Peer] --admin names dave, which no --user gives"},
        {{"--user", "alice:a", "--owner", "dave"}, "[Peer] --owner names dave, which no --user gives"},
        {{"--user", "alice:a", "--user", "bob:b", "--owner", "alice", "--owner", "bob"},
         "[Peer] --owner names alice and bob: a server has one owner"},
        {{"--user", "alice:a", "--admin"}, "usage: vyn_test_server"},
    };
    for (const Case& c : cases) {
        Subprocess server;
        std::string out;
        EXPECT_EQ(start_server_program(server, c.args, &out), 0) << c.line;
        ASSERT_TRUE(wait_exit(server)) << c.line;
        EXPECT_EQ(server.exit_code(), 2) << c.line;
        std::string err;
        char buffer[512];
        for (int n; (n = server.read_stderr(buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<size_t>(n));
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace zenth::peer
