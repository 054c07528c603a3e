#include "client/voice/sound_players.hpp"

namespace zenth::client {

void NotificationSounds::play(int kind, float /*volume*/) {
    requested_kinds.push_back(kind);
    ++playing;
}

void NotificationSounds::stop_all() { playing = 0; }

void NotificationSounds::update() {}

}  // namespace zenth::client
