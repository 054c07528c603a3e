#include "shared/util/logger.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>

namespace zenth {
namespace {

// The log file usually is also where standard output and standard error were redirected at start.
// The logger is then the one writer of each line: it writes the line once (through standard error,
// which lands in the file), counts the file's real size for rotation, and after a rotation points
// the redirected streams at the new file so that nothing keeps appending to the renamed one.
class Logger {
public:
    std::mutex mutex;
    std::atomic<int> level{static_cast<int>(LogLevel::Info)};
    std::string path;
    int fd = -1;
    uint64_t bytes_written = 0;

    ~Logger() {
        if (fd >= 0) ::close(fd);
    }

    // True when the descriptor refers to the same file as our own descriptor.
    bool same_file(int other) const {
        if (fd < 0) return false;
        struct stat a {}, b {};
        if (::fstat(fd, &a) != 0 || ::fstat(other, &b) != 0) return false;
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    void open_file(bool truncate) {
        int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0);
        fd = ::open(path.c_str(), flags, 0644);
        bytes_written = 0;
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0) bytes_written = static_cast<uint64_t>(st.st_size);
        }
    }

    void close_file() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // Current size of the file when other writers (redirected streams) share it; else our count.
    uint64_t current_size() const {
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0) return static_cast<uint64_t>(st.st_size);
        return bytes_written;
    }

    void rotate() {
        bool out_redirected = same_file(STDOUT_FILENO);
        bool err_redirected = same_file(STDERR_FILENO);
        std::fflush(stdout);
        std::fflush(stderr);
        close_file();
        std::string one = path + ".1", two = path + ".2";
        ::unlink(two.c_str());
        if (::access(one.c_str(), F_OK) == 0) ::rename(one.c_str(), two.c_str());
        if (::access(path.c_str(), F_OK) == 0) ::rename(path.c_str(), one.c_str());
        open_file(true);
        if (fd >= 0) {
            if (out_redirected) ::dup2(fd, STDOUT_FILENO);
            if (err_redirected) ::dup2(fd, STDERR_FILENO);
        }
    }
};

Logger& logger() {
    static Logger instance;
    return instance;
}

void write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t k = ::write(fd, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += k;
        n -= static_cast<size_t>(k);
    }
}

}  // namespace

const char* log_level_name(int level) {
    switch (level) {
        case 0: return "ERROR";
        case 1: return "WARN ";
        case 2: return "INFO ";
        case 3: return "DEBUG";
        default: return "?????";
    }
}

void log_timestamp(char buffer[16]) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    struct tm tm {};
    localtime_r(&secs, &tm);
    std::snprintf(buffer, 16, "%02d:%02d:%02d.%03d", tm.tm_hour % 100, tm.tm_min % 100, tm.tm_sec % 100,
                  static_cast<int>(ts.tv_nsec / 1000000));
}

void init_logging(const std::string& path, int level) {
    Logger& l = logger();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.level.store(level);
    l.path = path;
    l.close_file();
    l.open_file(false);
    if (l.fd >= 0) {
        char ts[16];
        log_timestamp(ts);
        char line[128];
        int n = std::snprintf(line, sizeof line, "[%s] [INFO ] [Log] Logging initialized (level=%s)\n", ts,
                              log_level_name(level));
        write_all(l.fd, line, static_cast<size_t>(n));
        l.bytes_written += static_cast<uint64_t>(n);
    }
}

void set_log_level(int level) {
    Logger& l = logger();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.level.store(level);
}

void shutdown_logging() {
    Logger& l = logger();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (l.fd < 0) return;
    char ts[16];
    log_timestamp(ts);
    char line[64];
    int n = std::snprintf(line, sizeof line, "[%s] [INFO ] [Log] Shutdown\n", ts);
    // When standard error shares the file, flush what is buffered there first so lines stay in order.
    std::fflush(stderr);
    write_all(l.fd, line, static_cast<size_t>(n));
    l.close_file();
}

void log_message(int level, const char* tag, const char* format, ...) {
    Logger& l = logger();
    if (level > l.level.load()) return;

    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    char ts[16];
    log_timestamp(ts);
    char line[1280];
    int n = std::snprintf(line, sizeof line, "[%s] [%s] [%s] %s\n", ts, log_level_name(level), tag ? tag : "",
                          message);
    size_t len = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof line - 1);

    std::lock_guard<std::mutex> lock(l.mutex);
    bool stderr_is_file = l.same_file(STDERR_FILENO);
    if (l.fd >= 0 && !l.path.empty()) {
        uint64_t size = stderr_is_file ? l.current_size() : l.bytes_written;
        if (size + len > LOG_ROTATE_BYTES) {
            l.rotate();
            stderr_is_file = l.same_file(STDERR_FILENO);
        }
    }
    std::fflush(stderr);
    write_all(STDERR_FILENO, line, len);
    if (l.fd >= 0) {
        // One line reaches the file once: standard error already put it there when it is the file.
        if (!stderr_is_file) write_all(l.fd, line, len);
        l.bytes_written += len;
    }
}

}  // namespace zenth
