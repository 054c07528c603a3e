// What a logged-in client costs while nothing happens, against the minimal SDL + OpenGL + Dear ImGui
// program (vyn_minimal_window), both on one private Xvfb (Mesa llvmpipe) in the same run.
//
// The client logs in to the test server (vyn_test_server beside this program, a first channel of 500
// messages) by pointer and keyboard through xdotool, as a person would, and is then left alone. Each
// state is measured over 10 s windows (repeated; medians printed):
//   - login screen: focused, before logging in;
//   - focused, no text box active;
//   - focused, the composer active (its cursor blinking);
//   - unfocused.
// The minimal window has no text box: its focused figure stands against both focused client states.
// For each: CPU of the whole process (all threads, the scheduler's run time from /proc) and of its
// user-interface thread alone, in % of one core, and the loop's turns,
// frames built and frames presented per second, read from counters the programs share through a file
// named by VYN_FRAME_COUNTERS (client/app/frame_counters.hpp). The load average is printed before and
// after: other work on the machine slows llvmpipe and inflates the figures.
//
//   idle_bench [windows]      (10 s windows per state, default 3)
//
// Build it without sanitizers (a Release build with the tests, for vyn_test_server) for real figures.
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/window_bench.hpp"
#include "shared/util/subprocess.hpp"

using namespace std::chrono_literals;
using namespace zenth::bench;

int main(int argc, char** argv) {
    const int windows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string bin = zenth::get_executable_dir();
    require_programs(bin, {"vyn_client", "vyn_minimal_window", "vyn_test_server"});
    require_tool("xdotool", "to log the client in");

    XSession x;
    if (!x.start()) fail("no X server to measure on");
    const Pointer pointer(x.name());
    XSetErrorHandler(ignore_x_error);

    // The test server on an ephemeral port, read from its first line.
    zenth::Subprocess server;
    if (!server.spawn(bin + "/vyn_test_server",
                      {"--port", "0", "--user", "alice:alicepass1", "--seed-messages", "500"})) {
        fail("cannot start vyn_test_server");
    }
    std::string first;
    char c = 0;
    while (server.read_stdout(&c, 1) == 1 && c != '\n') first.push_back(c);
    const size_t colon = first.rfind(':');
    const std::string port = colon == std::string::npos ? "" : first.substr(colon + 1, first.find(' ', colon) - colon - 1);
    if (port.empty() || std::atoi(port.c_str()) <= 0) fail("no port from the test server: %s", first.c_str());

    char tmpl[] = "/tmp/vyn_idle_bench_XXXXXX";
    if (!mkdtemp(tmpl)) fail("cannot make a folder in /tmp");
    const std::string dir = tmpl;
    CounterFile client_counters(dir + "/client.counters"), minimal_counters(dir + "/minimal.counters");
    if (!client_counters.ok() || !minimal_counters.ok()) fail("cannot make the counter files in %s", dir.c_str());
    std::printf("load average before: %s (%u cores)\n", load_average().c_str(), std::thread::hardware_concurrency());
    std::fflush(stdout);

    // ---- the client ----
    Sample login, no_box, composer, client_unfocused;
    {
        const std::vector<Window> before = x.top_windows();
        zenth::Subprocess client;
        if (!client.spawn_detached("env", {"-C", dir, "VYN_FRAME_COUNTERS=" + client_counters.path(),
                                           bin + "/vyn_client", "--host", "127.0.0.1", "--port", port})) {
            fail("cannot start vyn_client");
        }
        const Window w = x.wait_new_window(before);
        if (!w) fail("the client's window did not appear");
        std::this_thread::sleep_for(2s);
        x.focus(w);
        pointer.rest(w);
        std::this_thread::sleep_for(1s);
        auto client_in = [&](const char* state) { return Measured{client.pid(), &client_counters, state}; };
        login = measure_median(client_in("client, login screen"), windows);

        if (!log_in(pointer, w, dir, "alice", "alicepass1")) {
            fail("the client did not log in (see %s/vyn_client.log)", dir.c_str());
        }
        // History loaded and the welcome notice gone (it lasts 3 s; a second toast would last 6 s).
        std::this_thread::sleep_for(8s);
        // A click on the member list's empty part: focused, no text box active.
        pointer.click(w, REST_X, REST_Y);
        std::this_thread::sleep_for(1s);
        no_box = measure_median(client_in("client, no text box"), windows);

        pointer.click(w, COMPOSER_X, COMPOSER_Y);
        pointer.rest(w);
        std::this_thread::sleep_for(1s);
        composer = measure_median(client_in("client, composer active"), windows);

        x.unfocus();
        std::this_thread::sleep_for(1s);
        client_unfocused = measure_median(client_in("client, unfocused"), windows);
        client.stop();
    }

    // ---- the minimal window ----
    Sample minimal_focused, minimal_unfocused;
    {
        const std::vector<Window> before = x.top_windows();
        zenth::Subprocess minimal;
        if (!minimal.spawn_detached("env", {"-C", dir, "VYN_FRAME_COUNTERS=" + minimal_counters.path(),
                                            bin + "/vyn_minimal_window"})) {
            fail("cannot start vyn_minimal_window");
        }
        const Window w = x.wait_new_window(before);
        if (!w) fail("the minimal window did not appear");
        std::this_thread::sleep_for(2s);
        x.focus(w);
        pointer.rest(w);
        std::this_thread::sleep_for(1s);
        minimal_focused = measure_median(Measured{minimal.pid(), &minimal_counters, "minimal focused"}, windows);
        x.unfocus();
        std::this_thread::sleep_for(1s);
        minimal_unfocused = measure_median(Measured{minimal.pid(), &minimal_counters, "minimal unfocused"}, windows);
        minimal.stop();
    }

    std::printf("load average after: %s\n", load_average().c_str());
    std::printf("medians of %d windows of 10 s (500-message channel; CPU in %% of one core; rates per second)\n",
                windows);
    print_header();
    print_row("client, login screen", login);
    print_row("client, focused, no text box", no_box);
    print_row("client, focused, composer active", composer);
    print_row("client, unfocused", client_unfocused);
    print_row("minimal window, focused", minimal_focused);
    print_row("minimal window, unfocused", minimal_unfocused);

    server.stop();
    std::filesystem::remove_all(dir);
    return 0;
}
