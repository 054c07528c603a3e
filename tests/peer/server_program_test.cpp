// The vyn_test_server program's command line as a person uses it: administrators and the owner named
// by --admin and --owner get those rights from their first login (in whatever order the options come),
// options that name no account end the program with a line saying so, and a standard input that ends
// leaves it serving at rest.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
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

// Reads the program's standard output into `out` until it holds `text` (up to 10 s).
bool wait_until_output(Subprocess& p, std::string& out, const std::string& text) {
    for (int i = 0; i < 500 && out.find(text) == std::string::npos; ++i) {
        char buffer[512];
        const int n = p.read_stdout(buffer, sizeof buffer);
        if (n > 0) out.append(buffer, static_cast<size_t>(n));
        else std::this_thread::sleep_for(20ms);
    }
    return out.find(text) != std::string::npos;
}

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

// The process's processor time so far (user and system, all threads) in seconds, from
// /proc/<pid>/stat; -1 when it cannot be read.
double cpu_seconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(name_end + 1));
    // Fields 3 (state) to 15 (stime) of proc(5); utime and stime are the last two read.
    std::string skip;
    for (int field = 3; field <= 13; ++field) fields >> skip;
    long long utime = 0, stime = 0;
    if (!(fields >> utime >> stime)) return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Started by a script that closes its end of the server's standard input: the commands typed
// before the end are run, then the server waits without using the processor, and keeps serving.
TEST(ServerProgram, RestsOnceItsStandardInputEndsAndKeepsServing) {
    Subprocess server;
    std::string out;
    const uint16_t port = start_server_program(server, {"--user", "alice:a"}, &out, true);
    ASSERT_NE(port, 0) << out;
    ASSERT_EQ(server.write_stdin("help\n", 5), 5);
    ASSERT_TRUE(wait_until_output(server, out, "tls-fault none")) << out;
    server.close_stdin();

    std::this_thread::sleep_for(300ms);  // it has seen the end by now
    const double before = cpu_seconds(server.pid());
    ASSERT_GE(before, 0.0);
    std::this_thread::sleep_for(1500ms);
    const double used = cpu_seconds(server.pid()) - before;
    // Polling a hung-up pipe in a loop takes the whole 1.5 s of a core.
    EXPECT_LT(used, 0.3) << "seconds of processor time while idle";

    ASSERT_TRUE(server.is_running());
    RawClient client;
    EXPECT_TRUE(connect_and_log_in(client, port, "alice", "a")) << "it still serves";
}

}  // namespace
}  // namespace zenth::peer
