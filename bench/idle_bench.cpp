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
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/x_session.hpp"
#include "client/app/frame_counters.hpp"
#include "shared/util/subprocess.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zenth::bench::cpu_seconds;
using zenth::client::FrameCounterBlock;

namespace {

// Places inside the client's 1280 x 720 window: the login form, the composer, and an empty spot of the
// member list where the pointer rests while measuring (nothing there reacts to hovering).
constexpr int USERNAME_X = 640, USERNAME_Y = 212, PASSWORD_Y = 254, LOGIN_X = 540, LOGIN_Y = 317;
constexpr int COMPOSER_X = 640, COMPOSER_Y = 690;
constexpr int REST_X = 1180, REST_Y = 450;
constexpr auto WINDOW = 10s;

// The private display, for xdotool.
std::string g_display;

// Windows come and go between a listing and a question about one of them (xdotool makes its own): such
// an error is no reason to end the benchmark.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

int xdotool(const std::string& args) {
    return std::system(("DISPLAY=" + g_display + " xdotool " + args + " >/dev/null 2>&1").c_str());
}

void click(unsigned long window, int x, int y) {
    xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " " + std::to_string(y));
    std::this_thread::sleep_for(200ms);
    xdotool("click 1");
    std::this_thread::sleep_for(300ms);
}

void rest_pointer(unsigned long window) {
    xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(REST_X) + " " +
            std::to_string(REST_Y));
}

// A counter file the program maps (see FrameCounters::share_from_environment).
class CounterFile {
public:
    explicit CounterFile(const std::string& path) : path_(path) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return;
        if (ftruncate(fd, sizeof(FrameCounterBlock)) == 0) {
            void* p = mmap(nullptr, sizeof(FrameCounterBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED) block_ = static_cast<FrameCounterBlock*>(p);
        }
        close(fd);
    }
    ~CounterFile() {
        if (block_) munmap(block_, sizeof(FrameCounterBlock));
    }
    bool ok() const { return block_ != nullptr; }
    const std::string& path() const { return path_; }
    const FrameCounterBlock& block() const { return *block_; }

private:
    std::string path_;
    FrameCounterBlock* block_ = nullptr;
};

struct Sample {
    double cpu_percent = 0, ui_percent = 0, turns = 0, built = 0, presented = 0;  // per second
};

Sample measure(int pid, const CounterFile& counters) {
    const auto& b = counters.block();
    const double c0 = cpu_seconds(pid), u0 = cpu_seconds(pid, pid);
    const uint64_t t0 = b.turns.load(), f0 = b.built.load(), p0 = b.presented.load();
    const auto w0 = Clock::now();
    std::this_thread::sleep_for(WINDOW);
    const double seconds = std::chrono::duration<double>(Clock::now() - w0).count();
    Sample s;
    s.cpu_percent = (cpu_seconds(pid) - c0) / seconds * 100.0;
    s.ui_percent = (cpu_seconds(pid, pid) - u0) / seconds * 100.0;
    s.turns = static_cast<double>(b.turns.load() - t0) / seconds;
    s.built = static_cast<double>(b.built.load() - f0) / seconds;
    s.presented = static_cast<double>(b.presented.load() - p0) / seconds;
    return s;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Medians of each figure over `windows` measurements.
Sample measure_median(int pid, const CounterFile& counters, int windows, const char* label) {
    std::vector<double> cpu, ui, turns, built, presented;
    for (int i = 0; i < windows; ++i) {
        const Sample s = measure(pid, counters);
        std::fprintf(stderr, "  %-28s window %d: %.2f%% cpu (%.2f%% ui thread), %.1f turns/s, %.2f built/s, %.2f presented/s\n",
                     label, i + 1, s.cpu_percent, s.ui_percent, s.turns, s.built, s.presented);
        cpu.push_back(s.cpu_percent);
        ui.push_back(s.ui_percent);
        turns.push_back(s.turns);
        built.push_back(s.built);
        presented.push_back(s.presented);
    }
    return Sample{median(cpu), median(ui), median(turns), median(built), median(presented)};
}

bool file_contains(const std::string& path, const std::string& text) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str().find(text) != std::string::npos;
}

void print_row(const char* name, const Sample& s) {
    std::printf("  %-34s %7.2f%% %8.2f%% %9.1f %9.2f %11.2f\n", name, s.cpu_percent, s.ui_percent, s.turns, s.built,
                s.presented);
}

}  // namespace

int main(int argc, char** argv) {
    const int windows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string bin = zenth::get_executable_dir();
    for (const char* program : {"/vyn_client", "/vyn_minimal_window", "/vyn_test_server"}) {
        if (access((bin + program).c_str(), X_OK) != 0) {
            std::fprintf(stderr, "missing %s%s (build with -DZENTH_TESTS=ON)\n", bin.c_str(), program);
            return 1;
        }
    }
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "xdotool is needed to log the client in\n");
        return 1;
    }

    zenth::bench::XSession x;
    if (!x.start()) return 1;
    g_display = x.name();
    XSetErrorHandler(ignore_x_error);

    // The test server on an ephemeral port, read from its first line.
    zenth::Subprocess server;
    if (!server.spawn(bin + "/vyn_test_server",
                      {"--port", "0", "--user", "alice:alicepass1", "--seed-messages", "500"})) {
        std::fprintf(stderr, "cannot start vyn_test_server\n");
        return 1;
    }
    std::string first;
    char c = 0;
    while (server.read_stdout(&c, 1) == 1 && c != '\n') first.push_back(c);
    const size_t colon = first.rfind(':');
    const std::string port = colon == std::string::npos ? "" : first.substr(colon + 1, first.find(' ', colon) - colon - 1);
    if (port.empty() || std::atoi(port.c_str()) <= 0) {
        std::fprintf(stderr, "no port from the test server: %s\n", first.c_str());
        return 1;
    }

    char tmpl[] = "/tmp/vyn_idle_bench_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    CounterFile client_counters(dir + "/client.counters"), minimal_counters(dir + "/minimal.counters");
    if (!client_counters.ok() || !minimal_counters.ok()) {
        std::fprintf(stderr, "cannot make the counter files in %s\n", dir.c_str());
        return 1;
    }
    std::printf("load average before: %s (%u cores)\n", load_average().c_str(), std::thread::hardware_concurrency());
    std::fflush(stdout);

    // ---- the client ----
    Sample login, no_box, composer, client_unfocused;
    {
        const std::vector<Window> before = x.top_windows();
        zenth::Subprocess client;
        if (!client.spawn_detached("env", {"-C", dir, "VYN_FRAME_COUNTERS=" + client_counters.path(),
                                           bin + "/vyn_client", "--host", "127.0.0.1", "--port", port})) {
            return 1;
        }
        const Window w = x.wait_new_window(before);
        if (!w) {
            std::fprintf(stderr, "the client's window did not appear\n");
            return 1;
        }
        std::this_thread::sleep_for(2s);
        x.focus(w);
        rest_pointer(w);
        std::this_thread::sleep_for(1s);
        login = measure_median(client.pid(), client_counters, windows, "login screen");

        click(w, USERNAME_X, USERNAME_Y);
        xdotool("type --delay 40 alice");
        click(w, USERNAME_X, PASSWORD_Y);
        xdotool("type --delay 40 alicepass1");
        click(w, LOGIN_X, LOGIN_Y);
        const std::string log = dir + "/vyn_client.log";
        const auto deadline = Clock::now() + 20s;
        while (!file_contains(log, "[State] Logged in as alice") && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
        if (!file_contains(log, "[State] Logged in as alice")) {
            std::fprintf(stderr, "the client did not log in (see %s)\n", log.c_str());
            return 1;
        }
        // History loaded and the welcome notice gone (it lasts 3 s; a second toast would last 6 s).
        std::this_thread::sleep_for(8s);
        // A click on the member list's empty part: focused, no text box active.
        click(w, REST_X, REST_Y);
        std::this_thread::sleep_for(1s);
        no_box = measure_median(client.pid(), client_counters, windows, "focused, no text box");

        click(w, COMPOSER_X, COMPOSER_Y);
        rest_pointer(w);
        std::this_thread::sleep_for(1s);
        composer = measure_median(client.pid(), client_counters, windows, "focused, composer active");

        x.unfocus();
        std::this_thread::sleep_for(1s);
        client_unfocused = measure_median(client.pid(), client_counters, windows, "unfocused");
        if (!client.is_running()) {
            std::fprintf(stderr, "the client ended during the measurement (see %s)\n", log.c_str());
            return 1;
        }
        client.stop();
    }

    // ---- the minimal window ----
    Sample minimal_focused, minimal_unfocused;
    {
        const std::vector<Window> before = x.top_windows();
        zenth::Subprocess minimal;
        if (!minimal.spawn_detached("env", {"-C", dir, "VYN_FRAME_COUNTERS=" + minimal_counters.path(),
                                            bin + "/vyn_minimal_window"})) {
            return 1;
        }
        const Window w = x.wait_new_window(before);
        if (!w) {
            std::fprintf(stderr, "the minimal window did not appear\n");
            return 1;
        }
        std::this_thread::sleep_for(2s);
        x.focus(w);
        rest_pointer(w);
        std::this_thread::sleep_for(1s);
        minimal_focused = measure_median(minimal.pid(), minimal_counters, windows, "minimal focused");
        x.unfocus();
        std::this_thread::sleep_for(1s);
        minimal_unfocused = measure_median(minimal.pid(), minimal_counters, windows, "minimal unfocused");
        minimal.stop();
    }

    std::printf("load average after: %s\n", load_average().c_str());
    std::printf("medians of %d windows of 10 s (500-message channel; CPU in %% of one core; rates per second)\n",
                windows);
    std::printf("  %-34s %8s %9s %9s %9s %11s\n", "state", "CPU", "UI thread", "turns", "built", "presented");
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
