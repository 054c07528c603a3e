// ./run.sh as a new user meets it, on a private Xvfb with a temporary HOME: the demo starts the test
// server and a client, a demo account (the server's administrator) logs in through the login screen
// and sees the Admin tab, and closing the client (or Ctrl+C, or a killed script's leftovers found by
// the next run) leaves no process of the run behind; a plain run keeps its data in the XDG data
// folder and none in the checkout; without an X display the script and the client say why the
// client could not start. The script runs the programs of this build (VYN_BIN_DIR), so nothing is
// built here.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shared/util/subprocess.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/screen_regions.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int PASSWORD_X = 640, PASSWORD_Y = 254;  // login form, inside the 1280 x 720 window
// The demo's voice channel in the sidebar: three text channel rows (18 px each) below where the test
// server's usual two text channels put it.
constexpr int DEMO_VOICE_ROW_Y = ClientWindow::VOICE_ROW_Y + 3 * 18;
constexpr int CHANNELS_TAB_X = 45;  // the sidebar's "Channels" tab, left of the Admin tab

struct Process {
    int pid = 0;
    std::string name;
};

// Every process whose environment has HOME=<home>: what a run started with that HOME and left.
std::vector<Process> processes_with_home(const std::string& home) {
    const std::string needle = "HOME=" + home;
    std::vector<Process> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::string env = read_file(entry.path().string() + "/environ");  // empty for a zombie
        bool match = false;
        for (size_t at = 0; at < env.size() && !match;) {
            size_t end = env.find('\0', at);
            if (end == std::string::npos) end = env.size();
            match = env.compare(at, end - at, needle) == 0;
            at = end + 1;
        }
        if (!match) continue;
        std::string name = read_file(entry.path().string() + "/comm");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        out.push_back({std::stoi(pid), name});
    }
    return out;
}

size_t count_named(const std::vector<Process>& ps, const std::string& name) {
    return static_cast<size_t>(std::count_if(ps.begin(), ps.end(), [&](const Process& p) { return p.name == name; }));
}

std::string describe(const std::vector<Process>& ps) {
    std::string out;
    for (const Process& p : ps) out += " " + p.name + "(" + std::to_string(p.pid) + ")";
    return out.empty() ? " none" : out;
}

std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// Untracked and ignored entries of the checkout, as git lists them.
std::string checkout_status() {
    return command_output("git --no-optional-locks -C '" + std::string(VYN_SOURCE_DIR) + "' status --porcelain --ignored 2>&1");
}

bool is_git_checkout() {
    return command_output("git -C '" + std::string(VYN_SOURCE_DIR) + "' rev-parse --is-inside-work-tree 2>/dev/null")
               .rfind("true", 0) == 0;
}

// The word after `label` on the first line that holds it ("" when absent).
std::string word_after(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return "";
    size_t begin = at + label.size();
    size_t end = text.find_first_of(" ,\n", begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// One ./run.sh in a session of its own (its process group is what a terminal's Ctrl+C reaches),
// with a private HOME, the test's X server (none for an empty display: DISPLAY unset) and this
// build's programs; its output goes to a file.
class ScriptRun {
public:
    ScriptRun(const std::string& display, const std::string& home, const std::vector<std::string>& args,
              const std::string& caller_dir = "", const std::string& xdg_data_home = "")
        : home_(home), output_path_(home + "/../run-output-" + std::to_string(++runs_) + ".txt") {
        const std::string lsan = std::string("suppressions=") + VYN_SOURCE_DIR + "/tests/support/lsan.supp";
        std::vector<std::string> argv = {"-C", caller_dir.empty() ? home : caller_dir, "--default-signal=INT",
                                         "-u", "XDG_DATA_HOME", "-u", "APPIMAGE", "-u", "DISPLAY",
                                         "HOME=" + home, "SDL_VIDEODRIVER=x11",
                                         "SDL_AUDIODRIVER=dummy", "LSAN_OPTIONS=" + lsan,
                                         std::string("VYN_BIN_DIR=") + VYN_BINARY_DIR + "/bin"};
        if (!display.empty()) argv.push_back("DISPLAY=" + display);
        if (!xdg_data_home.empty()) argv.push_back("XDG_DATA_HOME=" + xdg_data_home);
        argv.insert(argv.end(), {"setsid", "sh", "-c", "out=$1; shift; exec \"$@\" >\"$out\" 2>&1", "sh",
                                 output_path_, std::string(VYN_SOURCE_DIR) + "/run.sh"});
        argv.insert(argv.end(), args.begin(), args.end());
        started_ = process_.spawn_detached("env", argv);
    }
    // A failed test must not leave the run behind: the whole session is ended.
    ~ScriptRun() {
        if (started_ && process_.is_running()) {
            ::kill(-process_.pid(), SIGTERM);
            wait_exit(15s);
        }
        if (process_.pid() > 0) ::kill(-process_.pid(), SIGKILL);
        process_.stop();
    }

    bool started() const { return started_; }
    std::string output() const { return read_file(output_path_); }
    // Ctrl+C in the terminal: SIGINT to the script's whole process group.
    void interrupt() { ::kill(-process_.pid(), SIGINT); }
    // The script alone dies at once, as under `kill -9`; what it started stays.
    void kill_script_only() {
        ::kill(process_.pid(), SIGKILL);
        wait_exit(5s);
    }
    bool wait_exit(std::chrono::milliseconds limit) {
        return wait_until([&] { return !process_.is_running(); }, limit);
    }
    int exit_code() const { return process_.exit_code(); }
    bool wait_for_output(const std::string& text, std::chrono::milliseconds limit = 20s) {
        return wait_until([&] { return output().find(text) != std::string::npos; }, limit);
    }

private:
    static inline int runs_ = 0;
    std::string home_;
    std::string output_path_;
    Subprocess process_;
    bool started_ = false;
};

class RunScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.ok()) << "Xvfb did not start";
        fs::create_directories(home_);
        if (is_git_checkout()) checkout_before_ = checkout_status();
    }
    void TearDown() override {
        // Safety net for a failed test: nothing of its runs may outlive it.
        for (const Process& p : processes_with_home(home_)) ::kill(p.pid, SIGKILL);
    }

    bool no_process_left() {
        return wait_until([&] { return processes_with_home(home_).empty(); }, 5s);
    }
    void expect_checkout_unchanged() {
        if (checkout_before_.empty() && !is_git_checkout()) return;  // not a git checkout: nothing to compare
        EXPECT_EQ(checkout_status(), checkout_before_) << "the run left files in the checkout";
    }

    XvfbServer xvfb_{1280, 800};
    TempDir tmp_;
    const std::string home_ = tmp_.file("home");
    const std::string demo_dir_ = home_ + "/.local/share/vyn-demo";
    std::string checkout_before_;
};

// The demo in one command: server and client start, the printed account logs in through the login
// screen, and closing the window ends the client and then the server.
TEST_F(RunScriptTest, DemoLogsInAndEndsWithTheClient) {
    ScriptRun run(xvfb_.display(), home_, {"--demo"});
    ASSERT_TRUE(run.started());
    ClientWindow client(ClientWindow::Attach{}, xvfb_.display(), demo_dir_ + "/alice");
    ASSERT_TRUE(client.wait_for_window()) << run.output() << "\n" << read_file(demo_dir_ + "/server.log");
    ASSERT_TRUE(run.wait_for_output("to end the demo")) << run.output();
    const std::string out = run.output();
    const std::string password = word_after(out, "alice  password ");
    ASSERT_FALSE(password.empty()) << out;
    EXPECT_FALSE(word_after(out, "bob    password ").empty()) << out;
    EXPECT_EQ(word_after(out, "one-time code of the TOTP secret ").size(), 16u) << out;
    EXPECT_EQ(out.find("Building"), std::string::npos) << "VYN_BIN_DIR must skip the build\n" << out;
    const auto running = processes_with_home(home_);
    EXPECT_EQ(count_named(running, "vyn_test_server"), 1u) << describe(running);
    EXPECT_EQ(count_named(running, "vyn_client"), 1u) << describe(running);

    // The user name is filled in; the password is typed from what the script printed.
    client.set_click_pauses(200ms, 350ms);
    client.click(PASSWORD_X, PASSWORD_Y);
    client.type(password);
    client.key("Return");
    ASSERT_TRUE(wait_until([&] { return client.log().find("Logged in as alice") != std::string::npos; }, 15s))
        << client.log();
    EXPECT_TRUE(wait_until([&] { return find_window(xvfb_.display(), "Vyn - Vyn Test Server") != 0; }, 10s));
    EXPECT_TRUE(client.wait_for_shot([](const Screenshot& s) { return vertical_lines(s) >= 6; }, 10s))
        << "the three-column window did not appear";
    // Alice administers the demo server: her sidebar offers the Admin tab.
    EXPECT_TRUE(client.wait_for_shot(admin_tab_shown, 10s)) << "no Admin tab for the demo's administrator";
    std::this_thread::sleep_for(1500ms);  // the saved picture is for people: after the welcome splash fades
    save_test_shot(client.shot(), "run_demo_logged_in.png");
    client.click(ADMIN_TAB.cx(), ADMIN_TAB.cy());
    std::this_thread::sleep_for(1500ms);
    save_test_shot(client.shot(), "run_demo_admin.png");

    // The demo's voice channel, below its five text channels, joins through the server's media
    // relay: the client sends its media to the port the script printed.
    const std::string relay = word_after(out, "through the server's media relay on UDP ");
    ASSERT_EQ(relay.rfind("127.0.0.1:", 0), 0u) << out;
    EXPECT_NE(read_file(demo_dir_ + "/server.log").find("[Peer] Media relay on UDP " + relay), std::string::npos);
    client.click(CHANNELS_TAB_X, ADMIN_TAB.cy());  // back from the Admin tab to the channel list
    std::this_thread::sleep_for(500ms);
    client.click(ClientWindow::VOICE_ROW_X, DEMO_VOICE_ROW_Y);
    EXPECT_TRUE(wait_until([&] { return client.log().find("[Voice] Started: channel=") != std::string::npos; }, 10s))
        << client.log();
    EXPECT_NE(client.log().find(" -> " + relay + "\n"), std::string::npos) << client.log();
    std::this_thread::sleep_for(1000ms);
    save_test_shot(client.shot(), "run_demo_voice.png");

    ASSERT_TRUE(client.close_and_wait());
    ASSERT_TRUE(run.wait_exit(20s)) << "run.sh did not end with its client\n" << run.output();
    EXPECT_EQ(run.exit_code(), 0) << run.output();
    EXPECT_TRUE(no_process_left()) << describe(processes_with_home(home_));
    EXPECT_NE(read_file(demo_dir_ + "/server.log").find("[Peer] Stopping (signal 15)"), std::string::npos)
        << read_file(demo_dir_ + "/server.log");
    EXPECT_NE(read_file(demo_dir_ + "/alice/vyn_settings.ini").find("username=alice"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(demo_dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    expect_checkout_unchanged();
}

// A demo whose script was killed leaves its server and client running: the next demo (here with a
// second client) stops them and starts its own, and Ctrl+C ends everything it started.
TEST_F(RunScriptTest, NextDemoStopsStaleOneAndCtrlCEndsIt) {
    std::set<int> stale;
    {
        ScriptRun first(xvfb_.display(), home_, {"--demo"});
        ASSERT_TRUE(first.wait_for_output("to end the demo")) << first.output();
        ClientWindow client(ClientWindow::Attach{}, xvfb_.display(), demo_dir_ + "/alice");
        ASSERT_TRUE(client.wait_for_window()) << first.output();
        first.kill_script_only();
        const auto left = processes_with_home(home_);
        ASSERT_EQ(count_named(left, "vyn_test_server"), 1u) << describe(left);
        ASSERT_EQ(count_named(left, "vyn_client"), 1u) << describe(left);
        for (const Process& p : left) stale.insert(p.pid);
    }

    ScriptRun second(xvfb_.display(), home_, {"--demo", "2"});
    ASSERT_TRUE(second.wait_for_output("to end the demo")) << second.output();
    std::vector<Process> now;
    const bool fresh = wait_until(
        [&] {
            now = processes_with_home(home_);
            const bool stale_gone = std::none_of(now.begin(), now.end(), [&](const Process& p) { return stale.count(p.pid) > 0; });
            return stale_gone && count_named(now, "vyn_test_server") == 1 && count_named(now, "vyn_client") == 2;
        },
        10s);
    EXPECT_TRUE(fresh) << "stale:" << stale.size() << " now:" << describe(now);
    EXPECT_NE(second.output().find("alice and bob"), std::string::npos) << second.output();
    // Both clients come up, each in its own folder with its own account's name.
    for (const std::string user : {"alice", "bob"}) {
        const std::string dir = demo_dir_ + "/" + user;
        EXPECT_TRUE(wait_until([&] { return read_file(dir + "/vyn_client.log").find("[App]") != std::string::npos; }, 20s))
            << user << ": " << read_file(dir + "/vyn_client.log");
        EXPECT_NE(read_file(dir + "/vyn_settings.ini").find("username=" + user), std::string::npos);
    }

    second.interrupt();
    ASSERT_TRUE(second.wait_exit(20s)) << "Ctrl+C did not end run.sh\n" << second.output();
    EXPECT_EQ(second.exit_code(), 130);
    EXPECT_TRUE(no_process_left()) << describe(processes_with_home(home_));
}

// Without an X display, the script says so before it starts the client (plain or in the demo), the
// client says why it cannot start and which argument it ignores, and the script then shows the error
// lines of that run's log (not an earlier run's) with the log's path and ends with the client's
// status; the demo's server is stopped. A display that is named but cannot be reached is told apart.
TEST_F(RunScriptTest, WithoutADisplayTheTerminalSaysWhy) {
    const std::string xdg = tmp_.file("xdg/data");
    fs::create_directories(xdg + "/vyn");
    write_file(xdg + "/vyn/vyn_client.log", "[09:00:00.000] [ERROR] [App] an earlier run's failure\n");
    struct Case {
        std::string display;
        std::vector<std::string> args;
        std::vector<std::string> lines;  // each somewhere in the output
    };
    const std::string plain_log = xdg + "/vyn/vyn_client.log";
    const std::vector<Case> cases = {
        {"", {"--port", "99999"},
         {"[run.sh] No X display: DISPLAY is not set",
          // The client's own lines (the script's copies from the log are indented).
          "\n[Config] Ignoring --port 99999: a port is a number from 1 to 65535\n", "\n[App] SDL_Init failed: ",
          "[run.sh] vyn_client exited with status 1; its log: " + plain_log,
          "[ERROR] [App] SDL_Init failed:"}},
        {":987", {}, {"[run.sh] No X display: DISPLAY=:987 cannot be reached", "\n[App] SDL_Init failed: ",
                      "[run.sh] vyn_client exited with status 1; its log: " + plain_log}},
        {"", {"--demo"},
         {"[run.sh] No X display: DISPLAY is not set",
          "[run.sh] vyn_client (alice) exited with status 1; its log: " + xdg + "/vyn-demo/alice/vyn_client.log",
          "[ERROR] [App] SDL_Init failed:", "[run.sh] Clients closed; stopping the demo server"}},
    };
    for (const Case& c : cases) {
        ScriptRun run(c.display, home_, c.args, "", xdg);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.wait_exit(60s)) << run.output();
        const std::string out = run.output();
        EXPECT_EQ(run.exit_code(), 1) << out;
        for (const std::string& line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
        EXPECT_LT(out.find("No X display"), out.find("SDL_Init failed")) << "said before the client started\n" << out;
        EXPECT_EQ(out.find("an earlier run's failure"), std::string::npos) << out;
        EXPECT_TRUE(no_process_left()) << describe(processes_with_home(home_));
    }
}

// Without --demo the client runs in $XDG_DATA_HOME/vyn (created private), a relative --connect file
// is found from the caller's folder, and neither the caller's folder, HOME nor the checkout gets a file.
TEST_F(RunScriptTest, PlainRunKeepsItsDataInTheXdgFolder) {
    const std::string caller = tmp_.file("caller");
    const std::string xdg = tmp_.file("xdg/data");
    fs::create_directories(caller + "/servers");
    write_file(caller + "/servers/home.vyn", "# Vyn Server Connection\nhost=127.0.0.1\nport=7771\n");

    ScriptRun run(xvfb_.display(), home_, {"--connect", "servers/home.vyn"}, caller, xdg);
    ClientWindow client(ClientWindow::Attach{}, xvfb_.display(), xdg + "/vyn");
    ASSERT_TRUE(client.wait_for_window()) << run.output();
    EXPECT_TRUE(wait_until([&] { return client.log().find("Loaded connection file: 127.0.0.1:7771") != std::string::npos; },
                           5s))
        << client.log();
    struct stat st {};
    ASSERT_EQ(::stat((xdg + "/vyn").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_TRUE(client.close_and_wait());
    ASSERT_TRUE(run.wait_exit(15s)) << run.output();
    EXPECT_EQ(run.exit_code(), 0) << run.output();
    EXPECT_NE(read_file(xdg + "/vyn/vyn_settings.ini").find("server_port=7771"), std::string::npos)
        << read_file(xdg + "/vyn/vyn_settings.ini");
    std::vector<std::string> in_caller;
    for (const auto& e : fs::recursive_directory_iterator(caller)) in_caller.push_back(e.path().string());
    EXPECT_EQ(in_caller.size(), 2u) << "the client wrote into the caller's folder";
    EXPECT_FALSE(fs::exists(home_ + "/.local/share/vyn")) << "HOME was used although XDG_DATA_HOME is set";
    EXPECT_TRUE(no_process_left()) << describe(processes_with_home(home_));
    expect_checkout_unchanged();
}

// The build step's line, with the script in a copy of the tree whose `cmake` is a stand-in (first on
// PATH) that makes the programs: only a build with no programs yet is called a first build, with
// its time; a later one says it compiles only what changed. Both build.
TEST(RunScriptBuild, OnlyAFirstBuildIsAnnouncedAsOne) {
    TempDir tmp;
    const std::string src = tmp.file("src"), fake = tmp.file("fake-bin"), build = src + "/build";
    fs::create_directories(src + "/scripts");
    fs::create_directories(fake);
    fs::copy_file(std::string(VYN_SOURCE_DIR) + "/run.sh", src + "/run.sh");
    write_file(src + "/scripts/install-deps", "#!/bin/sh\nexit 0\n");
    // A build writes each named program (one that exits at once) and counts itself in build/builds.
    write_file(fake + "/cmake", R"(#!/bin/sh
[ "$1" = --build ] || exit 0
echo built >>"$2/builds"; mkdir -p "$2/bin"
for t in vyn_client vyn_stream_preview; do printf '#!/bin/sh\nexit 0\n' >"$2/bin/$t"; chmod +x "$2/bin/$t"; done
)");
    for (const std::string& f : {src + "/scripts/install-deps", fake + "/cmake"})
        fs::permissions(f, fs::perms::owner_all, fs::perm_options::add);

    const char* first = "[run.sh] Building vyn_client vyn_stream_preview (a first build takes about ten minutes on a few cores)\n";
    const char* later = "[run.sh] Updating vyn_client vyn_stream_preview (only what changed is compiled)\n";
    struct Case {
        bool remove_a_program;  // before the run
        const char* line;       // the build step's line
        const char* not_line;
        size_t builds;  // builds run so far
    };
    const Case cases[] = {
        {false, first, later, 1},
        {false, later, first, 2},
        {true, first, later, 3},  // a program that is gone makes it a first build again
    };
    for (const Case& c : cases) {
        if (c.remove_a_program) fs::remove(build + "/bin/vyn_stream_preview");
        const std::string out = command_output("cd '" + tmp.path().string() + "' && env -u DISPLAY -u VYN_BIN_DIR HOME='" +
                                               tmp.file("home") + "' XDG_DATA_HOME='" + tmp.file("data") + "' PATH='" +
                                               fake + ":" + std::getenv("PATH") + "' bash '" + src + "/run.sh' 2>&1; echo \"[exit $?]\"");
        EXPECT_NE(out.find("[exit 0]"), std::string::npos) << c.builds << "\n" << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << c.builds << "\n" << out;
        EXPECT_EQ(out.find(c.not_line), std::string::npos) << c.builds << "\n" << out;
        EXPECT_EQ(count_of(read_file(build + "/builds"), "built"), c.builds) << out;
    }
}

}  // namespace
}  // namespace zenth::test
