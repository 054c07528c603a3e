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

#include "shared/util/subprocess.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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

// Top-level windows other than those in `before`.
Window new_window(Display* d, const std::vector<Window>& before) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i) {
            if (std::find(before.begin(), before.end(), children[i]) == before.end()) {
                XWindowAttributes a;
                if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) found = children[i];
            }
        }
        if (children) XFree(children);
    }
    return found;
}

std::vector<Window> top_windows(Display* d) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    std::vector<Window> out;
    if (XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &n)) {
        out.assign(children, children + n);
        if (children) XFree(children);
    }
    return out;
}

// utime + stime of a process, in seconds.
double cpu_seconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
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

Idle measure_idle(Display* d, const Program& prog, const std::string& dir) {
    Idle r;
    const std::vector<Window> before = top_windows(d);
    zenth::Subprocess p;
    if (!start(p, prog, dir)) return r;
    Window w = 0;
    for (int i = 0; i < 300 && !w; ++i) {
        std::this_thread::sleep_for(20ms);
        w = new_window(d, before);
    }
    std::this_thread::sleep_for(3s);
    r.rss_kib = rss_kib(p.pid());

    XSetInputFocus(d, None, RevertToNone, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(500ms);
    double c0 = cpu_seconds(p.pid());
    std::this_thread::sleep_for(10s);
    r.cpu_unfocused = (cpu_seconds(p.pid()) - c0) / 10.0;

    if (w) XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(500ms);
    c0 = cpu_seconds(p.pid());
    std::this_thread::sleep_for(10s);
    r.cpu_focused = (cpu_seconds(p.pid()) - c0) / 10.0;
    p.stop();
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string bin = zenth::get_executable_dir();
    const Program client{"vyn_client", bin + "/vyn_client"};
    const Program minimal{"minimal", bin + "/vyn_minimal_window"};

    zenth::Subprocess xvfb;
    if (!xvfb.spawn_capture_output("/bin/sh",
                                   {"-c", "exec Xvfb -displayfd 1 -br -screen 0 1280x800x24 -nolisten tcp -noreset 2>/dev/null"})) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    std::string number;
    char c = 0;
    while (xvfb.read_stdout(&c, 1) == 1 && c != '\n') number.push_back(c);
    const std::string display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("APPIMAGE");
    Display* d = XOpenDisplay(display.c_str());
    if (!d) {
        std::fprintf(stderr, "cannot open %s\n", display.c_str());
        return 1;
    }
    const int cx = DisplayWidth(d, DefaultScreen(d)) / 2, cy = DisplayHeight(d, DefaultScreen(d)) / 2;

    char tmpl[] = "/tmp/vyn_bench_XXXXXX";
    const std::string dir = mkdtemp(tmpl);

    // One unmeasured start of each warms the file cache and Mesa's shader cache alike.
    measure_startup(d, client, dir, cx, cy);
    measure_startup(d, minimal, dir, cx, cy);
    std::vector<double> client_ms, minimal_ms;
    for (int i = 0; i < runs; ++i) {
        client_ms.push_back(measure_startup(d, client, dir, cx, cy));
        minimal_ms.push_back(measure_startup(d, minimal, dir, cx, cy));
    }
    const double cs = median(client_ms), ms = median(minimal_ms);
    std::printf("start-up to first frame (median of %d): client %.1f ms, minimal %.1f ms, ratio %.2f\n", runs, cs, ms,
                cs / ms);

    const Idle ci = measure_idle(d, client, dir);
    const Idle mi = measure_idle(d, minimal, dir);
    std::printf("resident memory at idle: client %ld KiB, minimal %ld KiB, ratio %.2f\n", ci.rss_kib, mi.rss_kib,
                static_cast<double>(ci.rss_kib) / static_cast<double>(mi.rss_kib));
    std::printf("CPU unfocused (10 s): client %.2f%%, minimal %.2f%% of a core, ratio %.2f\n", ci.cpu_unfocused * 100,
                mi.cpu_unfocused * 100, mi.cpu_unfocused > 0 ? ci.cpu_unfocused / mi.cpu_unfocused : 0.0);
    std::printf("CPU focused idle (10 s): client %.2f%%, minimal %.2f%% of a core, ratio %.2f\n", ci.cpu_focused * 100,
                mi.cpu_focused * 100, mi.cpu_focused > 0 ? ci.cpu_focused / mi.cpu_focused : 0.0);

    XCloseDisplay(d);
    std::filesystem::remove_all(dir);
    xvfb.stop();
    return 0;
}
