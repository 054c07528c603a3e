// What the benchmarks of the client's window share: the frame counters a program shares through a
// file (client/app/frame_counters.hpp), CPU and frame rates of one or more programs measured over the
// same windows of time, the client's login form driven by pointer and keyboard through xdotool, and
// the places in the client's 1280 x 720 window that those benchmarks click.
// Header-only: the benchmarks link neither GoogleTest nor the test support library.
#pragma once

#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_checks.hpp"
#include "bench/x_session.hpp"
#include "client/app/frame_counters.hpp"

namespace zenth::bench {

// Places inside the client's 1280 x 720 window: the login form, the composer, the first voice channel's
// row (below the test server's two text channels), and an empty spot of the member list where the
// pointer rests while measuring (nothing there reacts to hovering).
constexpr int USERNAME_X = 640, USERNAME_Y = 212, PASSWORD_Y = 254, LOGIN_X = 540, LOGIN_Y = 317;
constexpr int COMPOSER_X = 640, COMPOSER_Y = 690;
constexpr int VOICE_ROW_X = 57, VOICE_ROW_Y = 181;
constexpr int REST_X = 1180, REST_Y = 450;

// Windows come and go between a listing and a question about one of them (xdotool makes its own): such
// an error is no reason to end the benchmark.
inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }

inline std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

inline bool file_contains(const std::string& path, const std::string& text) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str().find(text) != std::string::npos;
}

// xdotool on one display, and what a person does with the pointer there.
class Pointer {
public:
    explicit Pointer(std::string display) : display_(std::move(display)) {}

    int xdotool(const std::string& args) const {
        return std::system(("DISPLAY=" + display_ + " xdotool " + args + " >/dev/null 2>&1").c_str());
    }
    void move(unsigned long window, int x, int y) const {
        xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " " + std::to_string(y));
    }
    void click(unsigned long window, int x, int y) const {
        using namespace std::chrono_literals;
        move(window, x, y);
        std::this_thread::sleep_for(200ms);
        xdotool("click 1");
        std::this_thread::sleep_for(300ms);
    }
    void type(const std::string& text) const { xdotool("type --delay 40 '" + text + "'"); }
    void rest(unsigned long window) const { move(window, REST_X, REST_Y); }

private:
    std::string display_;
};

// Types the name and password into the client's login form and clicks "Log In"; false when the log
// in `dir` does not show the login within `limit`.
inline bool log_in(const Pointer& pointer, unsigned long window, const std::string& dir, const std::string& name,
                   const std::string& password, std::chrono::seconds limit = std::chrono::seconds(30)) {
    using namespace std::chrono_literals;
    pointer.click(window, USERNAME_X, USERNAME_Y);
    pointer.type(name);
    pointer.click(window, USERNAME_X, PASSWORD_Y);
    pointer.type(password);
    pointer.click(window, LOGIN_X, LOGIN_Y);
    const std::string log = dir + "/vyn_client.log", line = "[State] Logged in as " + name;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!file_contains(log, line)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// A counter file the program maps (see FrameCounters::share_from_environment).
class CounterFile {
public:
    explicit CounterFile(const std::string& path) : path_(path) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return;
        if (ftruncate(fd, sizeof(client::FrameCounterBlock)) == 0) {
            void* p = mmap(nullptr, sizeof(client::FrameCounterBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED) block_ = static_cast<client::FrameCounterBlock*>(p);
        }
        close(fd);
    }
    ~CounterFile() {
        if (block_) munmap(block_, sizeof(client::FrameCounterBlock));
    }
    CounterFile(const CounterFile&) = delete;
    CounterFile& operator=(const CounterFile&) = delete;
    bool ok() const { return block_ != nullptr; }
    const std::string& path() const { return path_; }
    const client::FrameCounterBlock& block() const { return *block_; }

private:
    std::string path_;
    client::FrameCounterBlock* block_ = nullptr;
};

// A running program to measure: its process and the counters it shares.
struct Measured {
    int pid = 0;
    const CounterFile* counters = nullptr;
    const char* label = "";
};

struct Sample {
    double cpu_percent = 0, ui_percent = 0, turns = 0, built = 0, presented = 0;  // per second
};

inline bool process_alive(int pid) { return pid > 0 && kill(pid, 0) == 0; }

// One window of `length` over all the programs at once: each one's CPU (all threads, and the
// user-interface thread alone, in % of one core) and its loop's rates. Ends the benchmark when a
// program is gone before the window ends (its threads' times would be lost, not zero).
inline std::vector<Sample> measure(const std::vector<Measured>& programs, std::chrono::milliseconds length) {
    struct Start {
        double cpu, ui;
        uint64_t turns, built, presented;
    };
    std::vector<Start> starts;
    for (const Measured& m : programs) {
        const auto& b = m.counters->block();
        starts.push_back({cpu_seconds(m.pid), cpu_seconds(m.pid, m.pid), b.turns.load(), b.built.load(),
                          b.presented.load()});
    }
    const auto w0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(length);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    std::vector<Sample> out;
    for (size_t i = 0; i < programs.size(); ++i) {
        const Measured& m = programs[i];
        const auto& b = m.counters->block();
        Sample s;
        s.cpu_percent = (cpu_seconds(m.pid) - starts[i].cpu) / seconds * 100.0;
        s.ui_percent = (cpu_seconds(m.pid, m.pid) - starts[i].ui) / seconds * 100.0;
        s.turns = static_cast<double>(b.turns.load() - starts[i].turns) / seconds;
        s.built = static_cast<double>(b.built.load() - starts[i].built) / seconds;
        s.presented = static_cast<double>(b.presented.load() - starts[i].presented) / seconds;
        if (!process_alive(m.pid)) fail("%s ended during the measurement", m.label);
        // A program that is there but never turned its loop was not measured doing anything.
        if (s.turns <= 0) fail("%s turned its loop no time in %.1f s: nothing was measured", m.label, seconds);
        out.push_back(s);
    }
    return out;
}

// CPU seconds of each living thread of a process, by thread id, with the thread's name.
struct ThreadTime {
    std::string name;
    double seconds = 0;
};
inline std::map<int, ThreadTime> thread_times(int pid) {
    std::map<int, ThreadTime> out;
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(base.c_str())) {
        while (const dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            const std::string task = base + "/" + e->d_name;
            ThreadTime t;
            std::ifstream(task + "/comm") >> t.name;
            t.seconds = task_cpu_seconds(task);
            out[std::atoi(e->d_name)] = t;
        }
        closedir(dir);
    }
    return out;
}

// Prints to standard error where a program's CPU went between two snapshots, in % of one core over
// `seconds`, by thread name (threads of one name together), largest first.
inline void print_thread_shares(const char* label, const std::map<int, ThreadTime>& before,
                                const std::map<int, ThreadTime>& after, double seconds) {
    std::map<std::string, double> by_name;
    for (const auto& [tid, t] : after) {
        const auto was = before.find(tid);
        by_name[t.name] += t.seconds - (was == before.end() ? 0.0 : was->second.seconds);
    }
    std::vector<std::pair<double, std::string>> sorted;
    for (const auto& [name, s] : by_name) sorted.push_back({s / seconds * 100.0, name});
    std::sort(sorted.rbegin(), sorted.rend());
    std::fprintf(stderr, "  %s, by thread:", label);
    for (const auto& [percent, name] : sorted) {
        if (percent >= 0.05) std::fprintf(stderr, " %s %.2f%%", name.c_str(), percent);
    }
    std::fprintf(stderr, "\n");
}

inline double median(std::vector<double> v) {
    if (v.empty()) fail("no samples to take a median of");
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Medians of each figure per program over `windows` windows of `length` (each window's figures are
// printed to standard error as they come).
inline std::vector<Sample> measure_median(const std::vector<Measured>& programs, int windows,
                                          std::chrono::milliseconds length = std::chrono::seconds(10)) {
    std::vector<std::vector<Sample>> all(programs.size());
    for (int w = 0; w < windows; ++w) {
        const std::vector<Sample> samples = measure(programs, length);
        for (size_t i = 0; i < programs.size(); ++i) {
            const Sample& s = samples[i];
            std::fprintf(stderr,
                         "  %-28s window %d: %.2f%% cpu (%.2f%% ui thread), %.1f turns/s, %.2f built/s, "
                         "%.2f presented/s\n",
                         programs[i].label, w + 1, s.cpu_percent, s.ui_percent, s.turns, s.built, s.presented);
            all[i].push_back(s);
        }
    }
    std::vector<Sample> out;
    for (const std::vector<Sample>& samples : all) {
        auto pick = [&](double Sample::*field) {
            std::vector<double> v;
            for (const Sample& s : samples) v.push_back(s.*field);
            return median(v);
        };
        out.push_back(Sample{pick(&Sample::cpu_percent), pick(&Sample::ui_percent), pick(&Sample::turns),
                             pick(&Sample::built), pick(&Sample::presented)});
    }
    return out;
}

inline Sample measure_median(const Measured& program, int windows,
                             std::chrono::milliseconds length = std::chrono::seconds(10)) {
    return measure_median(std::vector<Measured>{program}, windows, length).front();
}

inline void print_header() {
    std::printf("  %-34s %8s %9s %9s %9s %11s\n", "state", "CPU", "UI thread", "turns", "built", "presented");
}

inline void print_row(const char* name, const Sample& s) {
    std::printf("  %-34s %7.2f%% %8.2f%% %9.1f %9.2f %11.2f\n", name, s.cpu_percent, s.ui_percent, s.turns, s.built,
                s.presented);
}

}  // namespace zenth::bench
