#include "client/app/start_terminal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "shared/util/control_bytes.hpp"
#include "shared/util/logger.hpp"

namespace zenth::client {

namespace {

// The duplicate of the start-up standard error; -1 when none is kept.
std::atomic<int> start_fd{-1};

bool same_file(int a, int b) {
    struct stat sa {}, sb {};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The line with its line end, to the kept standard error when that is not where standard error
// already writes. Short writes are continued; a failing terminal is left alone.
void to_start_terminal(std::string line) {
    const int fd = start_fd.load();
    if (fd < 0 || same_file(fd, STDERR_FILENO)) return;
    line += '\n';
    const char* p = line.data();
    size_t n = line.size();
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += k;
        n -= static_cast<size_t>(k);
    }
}

// The line as the caller formatted it, with its control bytes escaped: the arguments come from the
// command line, a connection file or a link, and ESC or BEL in them would otherwise reach the
// person's terminal as commands. The log keeps the same escaped form.
std::string formatted(const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    return escaped_control_bytes(text);
}

// A line of the logger at that level with this tag, and "[tag] text" on the kept standard error.
void log_start_line(LogLevel level, const char* tag, const char* format, va_list args) {
    const std::string text = formatted(format, args);
    log_message(level, tag, text.c_str());
    to_start_terminal("[" + std::string(tag) + "] " + text);
}

}  // namespace

void keep_start_terminal() {
    const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int old = start_fd.exchange(fd);
    if (old >= 0) ::close(old);
}

void release_start_terminal() {
    const int fd = start_fd.exchange(-1);
    if (fd >= 0) ::close(fd);
}

void report_start_problem(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatted(format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    to_start_terminal(text);
}

void log_start_failure(const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_start_line(LogLevel::Error, tag, format, args);
    va_end(args);
}

void log_start_warning(const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_start_line(LogLevel::Warn, tag, format, args);
    va_end(args);
}

}  // namespace zenth::client
