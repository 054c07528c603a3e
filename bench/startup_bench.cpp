// Start-up and idle cost of vyn_client against the minimal SDL + OpenGL + Dear ImGui program
// (vyn_minimal_window), both run here on one private Xvfb in the same way:
//   - start-up: from spawning the program to the first presented frame, seen as the pixel at the
//     screen centre (where both centre their window) turning from the black root to a drawn colour;
//     median of several runs, alternating the programs;
//   - resident memory once the window has idled for 3 s;
//   - CPU time over 10 s with the window unfocused, then 10 s focused and idle (no input).
// Prints the figures and the ratios client / minimal. Build it without sanitizers for real figures.
//
//   startup_bench [runs]      (default 7)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_checks.hpp"
#include "bench/x_session.hpp"
#include "shared/util/subprocess.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zenth::bench::cpu_seconds;
using zenth::bench::fail;

namespace {

struct Program {
    const char* name;
    std::string path;
};

bool center_drawn(Display* d, int cx, int cy) {
    XImage* img = XGetImage(d, DefaultRootWindow(d), cx, cy, 1, 1, AllPlanes, ZPixmap);
    if (!img) return false;
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return (p & 0xFFFFFF) != 0;
}

long rss_kib(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

bool start(zenth::Subprocess& p, const Program& prog, const std::string& dir) {
    return p.spawn_detached("env", {"-C", dir, prog.path});
}

// Milliseconds from spawn to the first drawn centre pixel; -1 on failure.
double measure_startup(Display* d, const Program& prog, const std::string& dir, int cx, int cy) {
    for (int i = 0; i < 200 && center_drawn(d, cx, cy); ++i) std::this_thread::sleep_for(10ms);
    zenth::Subprocess p;
    const auto t0 = Clock::now();
    if (!start(p, prog, dir)) return -1;
    double ms = -1;
    while (Clock::now() - t0 < 30s) {
        if (center_drawn(d, cx, cy)) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            break;
        }
        if (!p.is_running()) break;
        std::this_thread::sleep_for(200us);
    }
    p.stop();
    return ms;
}

struct Idle {
    long rss_kib = 0;
    double cpu_unfocused = 0;  // fraction of one core
    double cpu_focused = 0;
};

// Ends the benchmark when the program cannot be started, shows no window or is gone before the end.
Idle measure_idle(const zenth::bench::XSession& x, const Program& prog, const std::string& dir) {
    Idle r;
    const std::vector<Window> before = x.top_windows();
    zenth::Subprocess p;
    if (!start(p, prog, dir)) fail("cannot start %s", prog.path.c_str());
    const Window w = x.wait_new_window(before, 6s);
    if (!w) fail("%s showed no window within 6 s", prog.name);
    std::this_thread::sleep_for(3s);
    r.rss_kib = rss_kib(p.pid());
    if (r.rss_kib <= 0) fail("%s ended before its memory was read", prog.name);

    x.unfocus();
    std::this_thread::sleep_for(500ms);
    double c0 = cpu_seconds(p.pid());
    std::this_thread::sleep_for(10s);
    r.cpu_unfocused = (cpu_seconds(p.pid()) - c0) / 10.0;

    x.focus(w);
    std::this_thread::sleep_for(500ms);
    c0 = cpu_seconds(p.pid());
    std::this_thread::sleep_for(10s);
    r.cpu_focused = (cpu_seconds(p.pid()) - c0) / 10.0;
    if (!p.is_running()) fail("%s ended during the measurement", prog.name);
    // A loop that turns every 30 ms or more often uses some CPU time: none means nothing was measured.
    if (r.cpu_unfocused <= 0 || r.cpu_focused <= 0) fail("no CPU time measured for %s", prog.name);
    p.stop();
    return r;
}

double median(std::vector<double> v) {
    if (v.empty()) fail("no start-up was measured");
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string bin = zenth::get_executable_dir();
    const Program client{"vyn_client", bin + "/vyn_client"};
    const Program minimal{"minimal", bin + "/vyn_minimal_window"};
    zenth::bench::require_programs(bin, {"vyn_client", "vyn_minimal_window"});

    zenth::bench::XSession x;
    if (!x.start()) fail("no X server to measure on");
    Display* d = x.display();
    const int cx = DisplayWidth(d, DefaultScreen(d)) / 2, cy = DisplayHeight(d, DefaultScreen(d)) / 2;

    char tmpl[] = "/tmp/vyn_bench_XXXXXX";
    if (!mkdtemp(tmpl)) fail("cannot make a folder in /tmp");
    const std::string dir = tmpl;

    // One unmeasured start of each warms the file cache and Mesa's shader cache alike.
    measure_startup(d, client, dir, cx, cy);
    measure_startup(d, minimal, dir, cx, cy);
    std::vector<double> client_ms, minimal_ms;
    for (int i = 0; i < runs; ++i) {
        for (const Program* prog : {&client, &minimal}) {
            const double ms = measure_startup(d, *prog, dir, cx, cy);
            if (ms < 0) fail("%s did not draw a first frame within 30 s (start %d)", prog->name, i + 1);
            (prog == &client ? client_ms : minimal_ms).push_back(ms);
        }
    }
    const double cs = median(client_ms), ms = median(minimal_ms);
    std::printf("start-up to first frame (median of %d): client %.1f ms, minimal %.1f ms, ratio %.2f\n", runs, cs, ms,
                cs / ms);

    const Idle ci = measure_idle(x, client, dir);
    const Idle mi = measure_idle(x, minimal, dir);
    std::printf("resident memory at idle: client %ld KiB, minimal %ld KiB, ratio %.2f\n", ci.rss_kib, mi.rss_kib,
                static_cast<double>(ci.rss_kib) / static_cast<double>(mi.rss_kib));
    std::printf("CPU unfocused (10 s): client %.2f%%, minimal %.2f%% of a core, ratio %.2f\n", ci.cpu_unfocused * 100,
                mi.cpu_unfocused * 100, ci.cpu_unfocused / mi.cpu_unfocused);
    std::printf("CPU focused idle (10 s): client %.2f%%, minimal %.2f%% of a core, ratio %.2f\n", ci.cpu_focused * 100,
                mi.cpu_focused * 100, ci.cpu_focused / mi.cpu_focused);

    std::filesystem::remove_all(dir);
    return 0;
}
