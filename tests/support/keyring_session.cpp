/*
 * Starts a private session bus and, if asked, a keyring daemon on it, and runs test code in forked
 * children. The constructor goes in a fixed order: bus, address, keyring, then polling until the
 * service name is owned, because each step needs the one before. Programs are launched through one
 * spawn helper and reaped through one polling wait with a deadline. The environment changes carry
 * the bus address and private folders to the keyring, the probes and the test children.
 */
#include "tests/support/keyring_session.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace zenth::test {

namespace {

using Clock = std::chrono::steady_clock;

// The current environment with changes applied, as "NAME=value" strings.
std::vector<std::string> environment_with(const EnvChanges& changes) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // An inherited entry is dropped for each name in the changes, so a replaced variable never
        // appears twice and a nullopt one vanishes.
        for (const auto& [n, v] : changes) replaced = replaced || n == name;
        if (!replaced) out.push_back(entry);
    }
    for (const auto& [n, v] : changes)
        if (v) out.push_back(n + "=" + *v);
    return out;
}

// The caller owns both descriptors and must close them; pid stays -1 when nothing was started.
struct Spawned {
    pid_t pid = -1;
    int out_fd = -1;  // read end of the pipe on the child's fd out_child_fd, or -1
    int in_fd = -1;   // write end of the pipe on the child's standard input, or -1
};

// Starts argv[0] (looked up on PATH) with the environment changes. out_child_fd >= 0 connects a pipe
// to that descriptor of the child; with_stdin gives the child a pipe as standard input. Everything
// else the child writes goes to /dev/null.
Spawned spawn(const std::vector<std::string>& args, const EnvChanges& env, int out_child_fd, bool with_stdin) {
    Spawned s;
    int out_pipe[2] = {-1, -1}, in_pipe[2] = {-1, -1};
    // O_CLOEXEC keeps the original pipe ends out of the started program. A surviving copy of a
    // write end there would hold off end of file for the reader.
    if (out_child_fd >= 0 && ::pipe2(out_pipe, O_CLOEXEC) != 0) return s;
    if (with_stdin && ::pipe2(in_pipe, O_CLOEXEC) != 0) return s;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (with_stdin) posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Comes after the /dev/null opens because actions run in order: with out_child_fd 1, the pipe
    // must replace /dev/null, not the reverse.
    if (out_child_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_pipe[1], out_child_fd);

    std::vector<std::string> env_strings = environment_with(env);
    std::vector<char*> envp, argv;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawnp takes non-const char pointers, so they point into local copies that must
    // outlive the call.
    std::vector<std::string> arg_copy = args;
    for (auto& a : arg_copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends whether or not the start worked. If it kept the write
    // end, reading until end of file would never finish.
    if (out_child_fd >= 0) ::close(out_pipe[1]);
    if (with_stdin) ::close(in_pipe[0]);
    if (rc != 0) {
        if (out_child_fd >= 0) ::close(out_pipe[0]);
        if (with_stdin) ::close(in_pipe[1]);
        return s;
    }
    s.pid = pid;
    s.out_fd = out_child_fd >= 0 ? out_pipe[0] : -1;
    s.in_fd = with_stdin ? in_pipe[1] : -1;
    return s;
}

// Waits for pid until the deadline; kills it (SIGKILL) when it is still running then. Returns the exit
// code, 128 + signal, or -1.
int wait_for(pid_t pid, Clock::time_point deadline) {
    int status = 0;
    while (true) {
        // Polled before the deadline is checked, so a child that has already ended reports its
        // real status even when the deadline has passed.
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0) return -1;
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed at the deadline by SIGKILL, signal 9, gives 128 + 9 = 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Resets the caller's pid to -1, which makes a second call do nothing. The guard also matters
// because kill() with 0 or -1 would signal a whole group or nearly every process.
void terminate(int& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (wait_for(pid, Clock::now() + std::chrono::seconds(3)) < 0) ::waitpid(pid, nullptr, WNOHANG);
    pid = -1;
}

// Reads one line from fd, giving up at the deadline.
std::string read_line(int fd, Clock::time_point deadline) {
    // Reads byte by byte so nothing after the newline is consumed. The descriptor is non-blocking,
    // as a blocking read could outlast the deadline. End of file or timeout returns what has
    // arrived, possibly nothing.
    std::string line;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    while (Clock::now() < deadline) {
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n == 1) {
            if (c == '\n') return line;
            line += c;
        } else if (n == 0) {
            return line;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return line;
}

}  // namespace

KeyringSession::KeyringSession(bool with_keyring) {
    // One ten-second budget covers both the bus address and the wait for the keyring.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    const std::string root = dir_.path().string();
    ::mkdir((root + "/run").c_str(), 0700);
    ::mkdir((root + "/data").c_str(), 0700);

    // No service directories: the bus activates nothing, so a missing Secret Service fails at once.
    write_file(root + "/bus.conf",
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir=" + root + "</listen>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n");
    // --nofork keeps the daemon under the spawned pid, so stop() can end it. The address goes to
    // descriptor 3 because standard output is /dev/null.
    Spawned bus = spawn({"dbus-daemon", "--config-file=" + root + "/bus.conf", "--nofork", "--nopidfile",
                         "--print-address=3"},
                        {}, 3, false);
    if (bus.pid < 0) {
        error_ = "dbus-daemon could not be started";
        return;
    }
    bus_pid_ = bus.pid;
    bus_address_ = read_line(bus.out_fd, deadline);
    ::close(bus.out_fd);
    if (bus_address_.empty()) {
        error_ = "dbus-daemon printed no address";
        stop();
        return;
    }
    if (!with_keyring) {
        ok_ = true;
        return;
    }

    // environment() already contains bus_address_ here, which is why the keyring can start only
    // after the address was read.
    Spawned keyring = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                            environment(), -1, true);
    if (keyring.pid < 0) {
        error_ = "gnome-keyring-daemon could not be started";
        stop();
        return;
    }
    keyring_pid_ = keyring.pid;
    // The unlock password of the fresh login keyring, read from standard input.
    const char password[] = "vyn-test";
    // The size minus one leaves out the terminating NUL, so 8 bytes are sent; closing the pipe
    // then marks the end of the password.
    if (::write(keyring.in_fd, password, sizeof password - 1) < 0) error_ = "writing the keyring password failed";
    ::close(keyring.in_fd);

    // Ready once the Secret Service name has an owner on the bus.
    while (Clock::now() < deadline) {
        // NameHasOwner only asks the bus about the name, so the probe gets an answer while the
        // keyring is still starting. The reply is read to end of file before the probe is reaped.
        Spawned ask = spawn({"dbus-send", "--session", "--dest=org.freedesktop.DBus", "--type=method_call",
                             "--print-reply", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                             "string:org.freedesktop.secrets"},
                            environment(), 1, false);
        if (ask.pid < 0) break;
        std::string reply;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(ask.out_fd, buffer, sizeof buffer)) > 0) reply.append(buffer, static_cast<size_t>(n));
        ::close(ask.out_fd);
        wait_for(ask.pid, deadline);
        if (reply.find("boolean true") != std::string::npos) {
            ok_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error_ = "the Secret Service did not appear on the private bus";
    stop();
}

KeyringSession::~KeyringSession() {
    stop();
}

void KeyringSession::stop() {
    // The keyring goes first, while the bus it is connected to still runs. Both pids may be -1, so
    // this works after a partial start and again in the destructor.
    terminate(keyring_pid_);
    terminate(bus_pid_);
    ok_ = false;
}

EnvChanges KeyringSession::environment() const {
    const std::string root = dir_.path().string();
    return {
        {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
        {"XDG_RUNTIME_DIR", root + "/run"},
        {"XDG_DATA_HOME", root + "/data"},
        {"HOME", root + "/data"},
        {"DISPLAY", std::nullopt},
    };
}

EnvChanges no_session_bus_environment(const TempDir& scratch) {
    // With XDG_RUNTIME_DIR moved to the scratch folder, the user's own bus socket in the real
    // runtime folder is not found either.
    return {
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + scratch.file("no-such-bus")},
        {"XDG_RUNTIME_DIR", scratch.path().string()},
        {"DISPLAY", std::nullopt},
    };
}

int run_in_child(const std::function<void()>& body, const EnvChanges& env, int timeout_ms) {
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Applied after the fork, so the parent's environment stays unchanged.
        for (const auto& [name, value] : env) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        body();
        // Failures recorded in the child stay in its own memory, so the exit code is what carries
        // them to the parent.
        const bool failed = ::testing::Test::HasFailure();
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit: the child must not run the parent's exit handlers or GoogleTest's end of run.
        ::_exit(failed ? 1 : 0);
    }
    return wait_for(pid, Clock::now() + std::chrono::milliseconds(timeout_ms));
}

}  // namespace zenth::test
