// What every benchmark does when it cannot measure: it ends with a non-zero status and one line on
// standard error saying why, and prints no figure. A figure from a run that could not have happened
// (a missing program, a failed start or login, no samples) reads like a result and is worse than none.
// Header-only: the benchmarks link neither GoogleTest nor the test support library.
#pragma once

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace zenth::bench {

// Prints "<why>" (printf-style) and a newline to standard error and exits with status 1.
[[noreturn]] __attribute__((format(printf, 1, 2))) inline void fail(const char* format, ...) {
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(1);
}

// Ends the benchmark unless each of `programs` is an executable file in `dir` (the benchmark's own
// folder, where the build puts every program). `hint` says how to build the missing one.
inline void require_programs(const std::string& dir, std::initializer_list<const char*> programs,
                             const char* hint = "build the whole project with -DZENTH_TESTS=ON") {
    for (const char* program : programs) {
        const std::string path = dir + "/" + program;
        if (access(path.c_str(), X_OK) != 0) fail("missing %s (%s)", path.c_str(), hint);
    }
}

// Ends the benchmark unless the shell finds `tool` (a program the benchmark runs, such as xdotool).
inline void require_tool(const char* tool, const char* what_for) {
    const std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) fail("%s is needed %s", tool, what_for);
}

}  // namespace zenth::bench
