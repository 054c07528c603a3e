// A private PulseAudio server for tests: one daemon in user mode with a 48 kHz null sink as the
// only (so default) output, its files and socket in a temporary folder. While it lives, this
// process's PULSE_SERVER points at it, so pa_simple, paplay and pactl of this test use it and no
// other test's server.
#pragma once

#include <memory>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace zenth {
class Subprocess;
}

namespace zenth::test {

class PulseSession {
public:
    PulseSession();
    ~PulseSession();
    PulseSession(const PulseSession&) = delete;
    PulseSession& operator=(const PulseSession&) = delete;

    // True when the server answers (pactl info) within 10 s.
    bool ok() const { return ok_; }
    // "unix:<folder>/pulse/native".
    const std::string& server() const { return server_; }
    // Plays a sound file on the null sink and waits for paplay to finish; its exit status.
    int play(const std::string& file) const;

private:
    TempDir dir_;
    std::unique_ptr<Subprocess> daemon_;
    std::string server_;
    bool ok_ = false;
};

}  // namespace zenth::test
