// What the window benchmarks share: a private Xvfb (Mesa llvmpipe) with the environment the programs
// under test need, the top-level windows on it, focus, and the CPU time of another process.
// Header-only: the benchmarks link neither GoogleTest nor the test support library.
#pragma once

#include <X11/Xlib.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/util/subprocess.hpp"

namespace zenth::bench {

// Keeps this process (and the threads and children it starts later) on two cores, as a small
// machine has.
inline void pin_to_two_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    CPU_SET(1, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// A private Xvfb picked by -displayfd (no display-number races), with DISPLAY pointing at it, SDL on
// X11 and the dummy audio driver for every program started afterwards, and a connection of our own.
class XSession {
public:
    // False (with a line on standard error) when Xvfb cannot be started or opened.
    bool start(int width = 1280, int height = 800) {
        const std::string command = "exec Xvfb -displayfd 1 -br -screen 0 " + std::to_string(width) + "x" +
                                    std::to_string(height) + "x24 -nolisten tcp -noreset 2>/dev/null";
        if (!xvfb_.spawn_capture_output("/bin/sh", {"-c", command})) {
            std::fprintf(stderr, "cannot start Xvfb\n");
            return false;
        }
        std::string number;
        char c = 0;
        while (xvfb_.read_stdout(&c, 1) == 1 && c != '\n') number.push_back(c);
        name_ = ":" + number;
        setenv("DISPLAY", name_.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("APPIMAGE");
        display_ = XOpenDisplay(name_.c_str());
        if (!display_) std::fprintf(stderr, "cannot open %s\n", name_.c_str());
        return display_ != nullptr;
    }
    ~XSession() {
        if (display_) XCloseDisplay(display_);
        xvfb_.stop();
    }

    Display* display() const { return display_; }
    const std::string& name() const { return name_; }

    std::vector<Window> top_windows() const {
        Window root_return = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        std::vector<Window> out;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &n)) {
            out.assign(children, children + n);
            if (children) XFree(children);
        }
        return out;
    }

    // A mapped top-level window that is not in `before`; 0 when none appears within `limit`.
    Window wait_new_window(const std::vector<Window>& before,
                           std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            for (Window w : top_windows()) {
                if (std::find(before.begin(), before.end(), w) != before.end()) continue;
                XWindowAttributes a;
                if (XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable) return w;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return 0;
    }

    void focus(Window w) const {
        XSetInputFocus(display_, w, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    void unfocus() const {
        XSetInputFocus(display_, None, RevertToNone, CurrentTime);
        XSync(display_, False);
    }

private:
    Subprocess xvfb_;
    std::string name_;
    Display* display_ = nullptr;
};

// Seconds a task has run: the scheduler's nanosecond count when the kernel keeps it, else the
// clock-tick utime + stime (10 ms steps, coarse for figures of a tenth of a percent).
inline double task_cpu_seconds(const std::string& task_dir) {
    {
        std::ifstream in(task_dir + "/schedstat");
        unsigned long long ns = 0;
        if (in >> ns && ns > 0) return static_cast<double>(ns) / 1e9;
    }
    std::ifstream in(task_dir + "/stat");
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

// CPU seconds of a process, all its living threads together, or with `thread` of that one thread.
// Threads that ended are not counted: measure windows in which the program keeps its threads.
inline double cpu_seconds(int pid, int thread = 0) {
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    if (thread) return task_cpu_seconds(base + "/" + std::to_string(thread));
    double total = 0;
    if (DIR* dir = opendir(base.c_str())) {
        while (const dirent* e = readdir(dir)) {
            if (e->d_name[0] != '.') total += task_cpu_seconds(base + "/" + e->d_name);
        }
        closedir(dir);
    }
    return total;
}

}  // namespace zenth::bench
