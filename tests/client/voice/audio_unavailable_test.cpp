// Every user of an audio device when start-up found audio unavailable: each fails at once with
// the one text that says so, none asks SDL to start its audio part again (which would only repeat
// the failure), and the sounds that are played unasked (notification tones, the soundboard) are
// dropped quietly.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <string>

#include "client/voice/audio_device.hpp"
#include "client/voice/sound_players.hpp"
#include "client/voice/voice_client.hpp"
#include "client/voice/voice_effects_tuner.hpp"
#include "client/voice/voice_message_recorder.hpp"
#include "tests/client/sounds/sound_fixtures.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/support/client/audio_unavailable.hpp"

namespace zenth::client {
namespace {

using zenth::test::AudioUnavailable;

TEST(AudioUnavailable, EveryDeviceUserFailsAtOnceWithTheReason) {
    // SDL_AUDIODRIVER=dummy (as in every test): a device would open if anything asked SDL.
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    AudioUnavailable no_audio;

    struct Case {
        const char* what;
        std::function<std::string()> try_to_start;  // the error text, "started" when it started
    };
    const Case cases[] = {
        {"playback device",
         [] {
             AudioDevice d;
             return d.open(true, 48000, 2, 960, nullptr) ? std::string("started") : d.open_error();
         }},
        {"named capture device",
         [] {
             AudioDevice d;
             return d.open(false, 48000, 1, 960, "USB Microphone") ? std::string("started") : d.open_error();
         }},
        {"voice session",
         [] {
             VoiceClient v;
             const bool started = v.start("127.0.0.1", 9, 1, 2, 7, "", "");
             const bool running = v.running;
             v.stop();
             return started || running ? std::string("started") : v.start_error();
         }},
        {"voice message recording",
         [] {
             VoiceMessageRecorder r;
             return r.start() ? std::string("started") : r.device.open_error();
         }},
        {"voice effects preview",
         [] {
             VoiceEffectChain session;
             VoiceEffectsTuner t;
             const bool started = t.start(&session, "", "");
             t.stop();
             return started ? std::string("started") : t.capture_device.open_error();
         }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.try_to_start(), AudioUnavailable::TEXT) << c.what;

    // Sounds nobody asked for by hand: the choice of tone is still told, nothing is kept to play.
    NotificationSounds tones;
    int told = 0;
    tones.on_play = [&](int, float) { ++told; };
    tones.play(0, 1.0f);
    tones.update();
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(tones.device_open);
    EXPECT_TRUE(tones.plays.empty());

    SoundboardPlayer board;
    using namespace zenth::test::sounds;
    const std::vector<int16_t> tone = zenth::test::voice::sine(440, 0.3, 4800);
    ASSERT_TRUE(board.load(5, riff({{"fmt ", fmt_body(1, 48000, 16)}, {"data", s16_bytes(tone)}})));
    board.play(5, 1.0f);
    board.update();
    EXPECT_FALSE(board.device_open);
    EXPECT_TRUE(board.plays.empty());

    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "something asked SDL to start audio again";
}

}  // namespace
}  // namespace zenth::client
