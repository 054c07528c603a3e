// Local sound output of the application core: the soundboard player and the synthesised
// notification tones.
//
// Minimal form: both are idle objects. NotificationSounds records what it was asked to play so the
// callers' decisions can be observed; no audio device is opened yet.
#pragma once

#include <vector>

namespace zenth::client {

class SoundboardPlayer {};

class NotificationSounds {
public:
    // Starts the tone of that kind at that volume and returns at once.
    void play(int kind, float volume);
    // Drops every playing tone.
    void stop_all();
    // Feeds the playing tones to the device once per frame.
    void update();

    // Kinds asked for, oldest first (cleared by stop_all only as far as playing tones go).
    std::vector<int> requested_kinds;
    int playing = 0;
};

}  // namespace zenth::client
