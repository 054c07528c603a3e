// A private desktop keyring for tests: a session D-Bus of its own with gnome-keyring answering the
// Secret Service (secrets component only, unlocked, keyring files in a temporary folder), and a way to
// run test code in a child process that sees it.
//
// The test process itself never talks to the private bus. GLib keeps one session-bus connection per
// process and ends the process when that bus goes away, and libsecret caches its service object, so
// code that uses the keyring runs in a forked child (run_in_child) with the session's environment.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace zenth::test {

// Environment changes for a child: a value sets the variable, nullopt removes it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

class KeyringSession {
public:
    // with_keyring false starts only the bus: the Secret Service is then missing, and calls for it fail
    // at once (the bus activates nothing).
    explicit KeyringSession(bool with_keyring = true);
    ~KeyringSession();
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    // True when the bus runs and, with the keyring, the Secret Service answers on it.
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& bus_address() const { return bus_address_; }
    // DBUS_SESSION_BUS_ADDRESS and private XDG folders for a child.
    EnvChanges environment() const;

private:
    void stop();

    TempDir dir_;
    std::string bus_address_;
    std::string error_;
    int bus_pid_ = -1;
    int keyring_pid_ = -1;
    bool ok_ = false;
};

// The environment of a process that has no session bus at all: the bus address names a socket that
// does not exist and there is no display to start one from.
EnvChanges no_session_bus_environment(const TempDir& scratch);

// Runs body in a forked child after applying env. GoogleTest assertions inside body count: the child
// exits 0 when body recorded no failure and 1 otherwise (its failure lines appear in the test output).
// A child still running after timeout_ms is killed. Returns the exit code, 128 + signal number when
// the child was killed by a signal, or -1 when no child could be started.
int run_in_child(const std::function<void()>& body, const EnvChanges& env = {}, int timeout_ms = 20000);

}  // namespace zenth::test
