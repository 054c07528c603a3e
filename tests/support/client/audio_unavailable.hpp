// Audio marked unavailable for a test's lifetime, as start-up marks it when SDL's audio part cannot
// start; available again afterwards, as every other test expects.
#pragma once

#include <string>

#include "client/voice/audio_device.hpp"

namespace zenth::test {

struct AudioUnavailable {
    static constexpr const char* REASON = "no sound server";
    static constexpr const char* TEXT = "Audio is unavailable: no sound server";
    AudioUnavailable() { client::set_audio_unavailable(REASON); }
    ~AudioUnavailable() { client::set_audio_unavailable(""); }
    AudioUnavailable(const AudioUnavailable&) = delete;
    AudioUnavailable& operator=(const AudioUnavailable&) = delete;
};

}  // namespace zenth::test
