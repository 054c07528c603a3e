// What the voice step computes from the participant list and the per-user settings: each other
// participant's playback volume and, with spatial audio on, stereo position (both by voice token).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client/state/state_records.hpp"
#include "client/voice/voice_client.hpp"

namespace zenth::client {

struct VoiceMix {
    VoiceTokenMap<float> volumes;
    VoiceTokenMap<float> positions;  // pan -1 (left) .. 1 (right)
};

// Without spatial audio only participants with a `uservol` entry get a volume. With it everyone
// but the own user gets one: the user volume (1.0 without an entry) divided by 1 + 2 x the
// distance of the `userpos` entry (x and y clamped to [-1, 1]; (0, 0) without one), and x as pan.
VoiceMix voice_mix(const std::vector<VoiceParticipant>& participants, uint32_t own_user_id,
                   const std::map<std::string, float>& uservol,
                   const std::map<std::string, std::pair<float, float>>& userpos, bool spatial);

}  // namespace zenth::client
