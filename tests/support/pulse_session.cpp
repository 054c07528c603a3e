/*
 * Starts a PulseAudio daemon in a temporary folder, points this process's environment at it and
 * polls until it answers. A daemon that cannot be spawned or exits early leaves ok_ false, so
 * check ok() before calling play().
 */
#include "tests/support/pulse_session.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "shared/util/subprocess.hpp"

namespace zenth::test {

PulseSession::PulseSession() : daemon_(std::make_unique<Subprocess>()) {
    const std::string runtime = dir_.file("run");
    const std::string home = dir_.file("home");
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(home);
    ::chmod(runtime.c_str(), 0700);
    server_ = "unix:" + runtime + "/pulse/native";
    // The daemon and the clients of this process find their files and the socket here.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("PULSE_SERVER", server_.c_str(), 1);
    if (!daemon_->spawn_detached("pulseaudio",
                                 {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--log-target=stderr",
                                  "--log-level=error", "-L", "module-native-protocol-unix auth-anonymous=1",
                                  "-L", "module-null-sink sink_name=null rate=48000 channels=2", "-L",
                                  "module-always-sink"})) {
        return;
    }
    // Up to 200 tries with 50 ms between them give 10 s of sleep, plus the time pactl itself
    // takes.
    for (int i = 0; i < 200 && !ok_; ++i) {
        if (!daemon_->is_running()) return;
        ok_ = std::system("pactl info >/dev/null 2>&1") == 0;
        if (!ok_) usleep(50000);
    }
}

PulseSession::~PulseSession() {
    // Members are destroyed after this body, so the daemon stops before dir_ removes the folder
    // with its socket.
    daemon_->stop();
    unsetenv("PULSE_SERVER");
}

int PulseSession::play(const std::string& file) const {
    const std::string command = "paplay --device=null '" + file + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // Exit code 1 comes back as 1; a shell killed by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zenth::test
