/*
 * Children are started through posix_spawn and followed by pid, and short commands are run to
 * completion for one line of output. The spawn variants of Subprocess all go through start(),
 * which makes the pipes, records the child's descriptor actions and signal attributes, spawns, and
 * keeps only the parent's pipe ends. From then on pid_ marks an unreaped child: is_running() or
 * stop() clears it, and start() refuses to run while it is set. The command runner uses the same
 * pipe, action and attribute helpers but holds its child in local variables, and the zenity
 * dialogs are argument vectors handed to it.
 */
#include "shared/util/subprocess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

extern char** environ;

namespace zenth {
namespace {

// Bits for start()'s `pipes` argument. Output capture passes 2 | 4 = 6, a detached child passes 0,
// and a stream whose bit is missing is inherited.
constexpr int kPipeStdin = 1;
constexpr int kPipeStdout = 2;
constexpr int kPipeStderr = 4;

// Resetting to -1 makes a second call harmless, so cleanup code can run over pipes that were never
// made or are already closed.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A close-on-exec pipe whose ends are both above the standard descriptors, so that the dup2
// actions that place the child's ends on 0, 1 and 2 can never overwrite one another even when
// this process runs with a standard stream closed.
bool make_pipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        if (fds[i] > 2) continue;
        // Duplicates to the lowest free descriptor from 3 upwards. With stdin closed, pipe2 may
        // return 0 and 3; the 0 is then moved to, say, 4 and the original closed.
        const int moved = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
        if (moved < 0) {
            // close() may change errno, and start() prints errno after this function fails.
            const int saved = errno;
            ::close(fds[0]);
            ::close(fds[1]);
            errno = saved;
            return false;
        }
        ::close(fds[i]);
        fds[i] = moved;
    }
    return true;
}

// argv[0] is the program text, then the arguments, then the terminating null. The strings stay
// owned by the caller's vectors, which outlive the spawn call.
std::vector<char*> build_argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // Two extra slots: the program name in front and the null at the end.
    argv.reserve(args.size() + 2);
    // posix_spawn takes pointers to non-const char but does not modify the strings, so the cast
    // only satisfies its signature.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Spawn attributes every child gets: an empty signal mask (threads of this process may block
// signals) and default dispositions for the signals this process may ignore, above all SIGPIPE.
class SpawnAttr {
public:
    // A blocked mask and ignored signals both survive exec. A child that inherited a blocked
    // SIGTERM would never react to stop() and would always have to wait for SIGKILL.
    SpawnAttr() {
        ok_ = ::posix_spawnattr_init(&attr_) == 0;
        if (!ok_) return;
        sigset_t empty;
        sigemptyset(&empty);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
            sigaddset(&defaults, sig);
        // The mask and the default set take effect only when their flags are set too, so all three
        // calls must succeed for ok() to be true.
        ok_ = ::posix_spawnattr_setsigmask(&attr_, &empty) == 0 &&
              ::posix_spawnattr_setsigdefault(&attr_, &defaults) == 0 &&
              ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    ~SpawnAttr() { ::posix_spawnattr_destroy(&attr_); }
    // The attribute object may own memory that the destructor releases, so a copy could release it
    // twice.
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
    bool ok() const { return ok_; }
    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
    bool ok_ = false;
};

// Ordered list of descriptor operations that the child performs before exec, in the order they
// were added. The first failed add clears ok_ and later adds are skipped, so callers check ok()
// once, after the last add.
class FileActions {
public:
    FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    void dup2(int from, int to) {
        if (ok_) ok_ = ::posix_spawn_file_actions_adddup2(&actions_, from, to) == 0;
    }
    void open(int fd, const char* path, int flags) {
        if (ok_) ok_ = ::posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0) == 0;
    }
    // Runs last: the child keeps only 0, 1 and 2, also when another thread created a descriptor
    // without close-on-exec (a library's socket, the server connection) at the wrong moment.
    void close_above_standard() {
        // Has to follow the dup2 actions: their source ends are all above 2 and would already be
        // closed if this ran first.
        if (ok_) ok_ = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
    }
    bool ok() const { return ok_; }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

// posix_spawn reports a failed exec in the child as its own error code (glibc waits for the
// exec). Returns 0 or that error.
int spawn_child(pid_t* pid, const std::string& program, char* const* argv, const FileActions& actions,
                const SpawnAttr& attr, bool path_first, char* const* envp) {
    // A name with a slash is a path and is tried exactly once. With path_first, a bare name such
    // as "viewer" is tried in the current directory and, if that fails for whatever reason, in
    // PATH; the second error is the one returned. Without path_first a bare name goes straight to
    // PATH.
    const bool has_slash = program.find('/') != std::string::npos;
    int err = ENOENT;
    if (path_first || has_slash) {
        err = ::posix_spawn(pid, program.c_str(), actions.get(), attr.get(), argv, envp);
        if (err == 0 || has_slash) return err;
    }
    return ::posix_spawnp(pid, program.c_str(), actions.get(), attr.get(), argv, envp);
}

// This process's environment without the names that `extra` sets, then `extra` ("NAME=value"
// each). The pointers refer to `environ`'s strings and to `extra`, which outlive the spawn call.
std::vector<char*> build_envp(const std::vector<std::string>& extra) {
    // The part before the first '='; an entry without '=' counts as a name as a whole.
    auto name_of = [](const char* entry) {
        const char* eq = std::strchr(entry, '=');
        return eq ? std::string(entry, static_cast<size_t>(eq - entry)) : std::string(entry);
    };
    std::vector<std::string> names;
    for (const std::string& e : extra) names.push_back(name_of(e.c_str()));
    std::vector<char*> envp;
    for (char** e = environ; e && *e; ++e) {
        const std::string name = name_of(*e);
        bool replaced = false;
        // With "A=0" and "B=2" inherited and "A=1" in `extra`, the result is "B=2", "A=1", null.
        // Leaving the old entry in would give the child two values for A, and getenv usually finds
        // the first.
        for (const std::string& n : names) replaced = replaced || n == name;
        if (!replaced) envp.push_back(*e);
    }
    for (const std::string& e : extra) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    return envp;
}

// 5 ms becomes 0 s and 5,000,000 ns. When a signal interrupts the sleep, nanosleep stores the
// remaining time in `ts`, so the loop continues with the rest instead of starting over.
void sleep_ms(int ms) {
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

Subprocess::~Subprocess() { stop(); }

// Exchanging in 0 and -1 keeps the source's destructor from ending the child or closing the pipes
// that now belong here. The exit code is copied, so the source still reports its own.
Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      stderr_fd_(std::exchange(other.stderr_fd_, -1)),
      exit_code_(other.exit_code_) {}

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
    // Self-assignment must be skipped, because stop() would end the very child that is to be kept.
    if (this != &other) {
        stop();
        pid_ = std::exchange(other.pid_, 0);
        stdin_fd_ = std::exchange(other.stdin_fd_, -1);
        stdout_fd_ = std::exchange(other.stdout_fd_, -1);
        stderr_fd_ = std::exchange(other.stderr_fd_, -1);
        exit_code_ = other.exit_code_;
    }
    return *this;
}

bool Subprocess::start(const std::string& program, const std::vector<std::string>& args, int pipes,
                       bool path_first, const std::vector<std::string>* extra_environment) {
    // Only an unreaped child blocks a new start. One that has exited still counts until
    // is_running() or stop() has collected it.
    if (pid_ > 0) {
        std::fprintf(stderr, "[Subprocess] Already spawned\n");
        return false;
    }
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // Covers pipes that were not requested or not reached yet, since their ends are still -1.
    auto close_all = [&] {
        for (int* p : {in, out, err}) {
            close_fd(p[0]);
            close_fd(p[1]);
        }
    };
    // Changes only the wording of the stdout pipe's error message.
    const bool capture_only = pipes == (kPipeStdout | kPipeStderr);
    if ((pipes & kPipeStdin) && !make_pipe(in)) {
        std::fprintf(stderr, "[Subprocess] pipe() (stdin) failed: %s\n", std::strerror(errno));
        return false;
    }
    if ((pipes & kPipeStdout) && !make_pipe(out)) {
        std::fprintf(stderr, capture_only ? "[Subprocess] pipe() failed: %s\n"
                                          : "[Subprocess] pipe() (stdout) failed: %s\n",
                     std::strerror(errno));
        close_all();
        return false;
    }
    if ((pipes & kPipeStderr) && !make_pipe(err)) {
        std::fprintf(stderr, "[Subprocess] pipe() (stderr) failed: %s\n", std::strerror(errno));
        close_all();
        return false;
    }

    // Everything the child needs is prepared here, before the process exists.
    std::vector<char*> argv = build_argv(program, args);
    // The child reads from the read end of `in` and writes to the write ends of `out` and `err`.
    // dup2 clears close-on-exec on the copies, so 0, 1 and 2 survive exec while the originals do
    // not.
    FileActions actions;
    if (pipes & kPipeStdin) actions.dup2(in[0], 0);
    if (pipes & kPipeStdout) actions.dup2(out[1], 1);
    if (pipes & kPipeStderr) actions.dup2(err[1], 2);
    actions.close_above_standard();
    SpawnAttr attr;
    // The two wrappers keep a bool and no error code, so the message uses ENOMEM.
    if (!actions.ok() || !attr.ok()) {
        std::fprintf(stderr, "[Subprocess] fork() failed: %s\n", std::strerror(ENOMEM));
        close_all();
        return false;
    }

    std::vector<char*> envp;
    // Without extra entries `envp` stays empty and the child gets `environ` itself.
    if (extra_environment) envp = build_envp(*extra_environment);
    pid_t child = 0;
    const int rc = spawn_child(&child, program, argv.data(), actions, attr, path_first,
                               extra_environment ? envp.data() : environ);
    if (rc != 0) {
        // A child that could not be created at all and a program that could not be executed
        // both come back here, as posix_spawn's error code.
        if (rc == EAGAIN || rc == ENOMEM)
            std::fprintf(stderr, "[Subprocess] fork() failed: %s\n", std::strerror(rc));
        else
            std::fprintf(stderr, "[Subprocess] exec() failed: %s\n", std::strerror(rc));
        close_all();
        return false;
    }
    pid_ = child;
    // Forgets the previous child's result, so -1 again means that no status has been collected.
    exit_code_ = -1;
    // The parent must drop the child's ends. If it kept a write end of `out` or `err`, reads would
    // never reach end of file after the child exits; if it kept the read end of `in`, writes to a
    // dead child would not fail.
    close_fd(in[0]);
    close_fd(out[1]);
    close_fd(err[1]);
    // A stream that was not piped leaves -1 here, which the read and write methods answer with -1.
    stdin_fd_ = in[1];
    stdout_fd_ = out[0];
    stderr_fd_ = err[0];
    return true;
}

bool Subprocess::spawn(const std::string& program, const std::vector<std::string>& args) {
    return start(program, args, kPipeStdin | kPipeStdout | kPipeStderr, false);
}

bool Subprocess::spawn_capture_output(const std::string& program, const std::vector<std::string>& args) {
    return start(program, args, kPipeStdout | kPipeStderr, true);
}

bool Subprocess::spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    return start(program, args, 0, true);
}

bool Subprocess::spawn_detached(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& extra_environment) {
    return start(program, args, 0, true, &extra_environment);
}

// Does a single write(), repeated only when a signal interrupts it before any byte is written. The
// result can be less than `len`, so a caller with more data has to send the rest, and the call can
// block while the pipe is full.
int Subprocess::write_stdin(const void* data, int len) {
    if (stdin_fd_ < 0 || len < 0) return -1;
    ssize_t n;
    do {
        n = ::write(stdin_fd_, data, static_cast<size_t>(len));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

void Subprocess::close_stdin() { close_fd(stdin_fd_); }

// Shared by both output streams. It blocks until some data or end of file arrives, so a caller
// draining one stream can stall while the child waits on the other's full pipe.
static int read_pipe(int fd, void* buffer, int size) {
    if (fd < 0 || size < 0) return -1;
    ssize_t n;
    do {
        n = ::read(fd, buffer, static_cast<size_t>(size));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int Subprocess::read_stdout(void* buffer, int size) { return read_pipe(stdout_fd_, buffer, size); }

int Subprocess::read_stderr(void* buffer, int size) { return read_pipe(stderr_fd_, buffer, size); }

void Subprocess::close_pipes() {
    close_fd(stdin_fd_);
    close_fd(stdout_fd_);
    close_fd(stderr_fd_);
}

// Exit code 3 gives 3, and a child ended by SIGKILL (9) gives 137. Other kinds of status leave the
// old value.
void Subprocess::note_status(int status) {
    if (WIFEXITED(status))
        exit_code_ = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exit_code_ = 128 + WTERMSIG(status);
}

bool Subprocess::is_running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // WNOHANG returns 0 at once while the child runs. The pipes are left open after reaping, so
    // output still buffered in them can be read.
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    if (r == pid_) {
        note_status(status);
        // Once reaped, the pid may be given to another process, so it must not be signalled again.
        pid_ = 0;
        return false;
    }
    // ECHILD means the child was collected elsewhere; its status is lost and exit_code_ stays as
    // it was.
    if (r < 0 && errno == ECHILD) pid_ = 0;
    return false;
}

void Subprocess::terminate() {
    // The check matters: kill() with pid 0 would signal this process's whole group.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
}

void Subprocess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // Poll for the exit; a child that ignores SIGTERM (or hangs) is killed after the grace
        // period so that it neither keeps running nor stays behind as a zombie.
        constexpr int kStepMs = 5;
        bool reaped = false;
        // Polls at 0, 5, 10 and so on up to 250 ms, which is at most 50 sleeps. The exit is tested
        // before the limit, so a child that ends during the last sleep is still reaped without
        // SIGKILL.
        for (int waited = 0; !reaped; waited += kStepMs) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                note_status(status);
                reaped = true;
            } else if (r < 0 && errno != EINTR) {
                reaped = true;  // Not our child any more (ECHILD): nothing to reap.
            } else if (waited >= kTerminateGraceMs) {
                break;
            } else {
                sleep_ms(kStepMs);
            }
        }
        if (!reaped) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            pid_t r;
            do {
                // This wait has no time limit, as SIGKILL cannot be caught or ignored. Only an
                // interrupting signal repeats it.
                r = ::waitpid(pid_, &status, 0);
            } while (r < 0 && errno == EINTR);
            if (r == pid_) note_status(status);
        }
    }
    // Also reached without a child, so stop() after is_running() has reaped still closes the
    // pipes.
    pid_ = 0;
    close_pipes();
}

std::string executable_dir_of(const std::string& program_path) {
    const size_t slash = program_path.rfind('/');
    if (slash == std::string::npos) return ".";
    return program_path.substr(0, slash);
}

std::string executable_dir() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, 4095);
    if (n <= 0) return ".";
    // readlink does not add a terminating null, so the string is built from the returned length.
    return executable_dir_of(std::string(buffer, static_cast<size_t>(n)));
}

std::string get_executable_dir() { return executable_dir(); }

std::string run_command_first_line(const std::vector<std::string>& argv) {
    // The exit status is dropped: a caller of this variant cannot tell a failed command from one
    // that printed an empty line.
    int status = -1;
    return run_command_status_line(argv, status);
}

std::string run_command_status_line(const std::vector<std::string>& argv, int& exit_status) {
    // Set before the first return, so each early failure reports -1.
    exit_status = -1;
    if (argv.empty() || argv[0].empty()) return "";
    int fds[2];
    if (!make_pipe(fds)) return "";

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    FileActions actions;
    actions.dup2(fds[1], 1);
    actions.open(2, "/dev/null", O_WRONLY);
    actions.close_above_standard();
    SpawnAttr attr;
    pid_t child = 0;
    // Stays in place when the actions or attributes could not be prepared, so that case leaves
    // through the same branch as a failed spawn.
    int rc = EINVAL;
    if (actions.ok() && attr.ok())
        rc = ::posix_spawnp(&child, argv[0].c_str(), actions.get(), attr.get(), args.data(), environ);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return "";
    }

    std::string output;
    char chunk[4096];
    // Reads until the first newline, end of file or an error. This process has closed its own
    // write end by now; otherwise a command that prints no newline would never produce end of
    // file.
    while (output.find('\n') == std::string::npos) {
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(chunk, static_cast<size_t>(n));
    }
    // Closing first lets a child that is still writing end on SIGPIPE (it has the default
    // disposition), so the wait below cannot hang on a full pipe.
    ::close(fds[0]);
    int status = 0;
    pid_t waited = -1;
    while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    // A child that ends on SIGPIPE after its first line leaves exit_status at -1, although that
    // line is still returned.
    if (waited == child && WIFEXITED(status)) exit_status = WEXITSTATUS(status);

    // Output "a\r\nb\n" is cut at the newline to "a\r", and the loop then removes the "\r",
    // leaving "a".
    const size_t newline = output.find('\n');
    if (newline != std::string::npos) output.resize(newline);
    while (!output.empty() && (output.back() == '\r' || output.back() == '\n')) output.pop_back();
    return output;
}

namespace {

// zenity expects a name, '|' and patterns separated by spaces: "Fonts" with "*.ttf;*.otf" becomes
// "--file-filter=Fonts|*.ttf *.otf". Null counts as empty for both parameters.
std::string filter_argument(const char* filter_name, const char* patterns) {
    std::string arg = "--file-filter=";
    arg += filter_name ? filter_name : "";
    arg += '|';
    for (const char* p = patterns ? patterns : ""; *p; ++p) arg += (*p == ';') ? ' ' : *p;
    return arg;
}

}  // namespace

std::vector<std::string> open_file_dialog_argv(const char* filter_name, const char* patterns) {
    // Each element reaches zenity as one argument with no shell in between, so spaces and quotes
    // in the names need no escaping.
    return {"zenity", "--file-selection", filter_argument(filter_name, patterns)};
}

std::vector<std::string> save_file_dialog_argv(const char* filter_name, const char* patterns,
                                               const char* default_name) {
    std::vector<std::string> argv = {"zenity", "--file-selection", "--save", "--confirm-overwrite"};
    // A null or empty default name leaves the option out altogether.
    if (default_name && *default_name) argv.push_back(std::string("--filename=") + default_name);
    argv.push_back(filter_argument(filter_name, patterns));
    return argv;
}

std::string open_file_dialog(const char* filter_name, const char* patterns) {
    return run_command_first_line(open_file_dialog_argv(filter_name, patterns));
}

std::string save_file_dialog(const char* filter_name, const char* patterns, const char* default_name) {
    return run_command_first_line(save_file_dialog_argv(filter_name, patterns, default_name));
}

}  // namespace zenth
