// App: watched-stream players with their packet relay, and the own screen share.
//
// Minimal form: no stream can be watched or shared yet; stopping ends the (idle) streamers.
#include "client/app/app.hpp"

namespace zenth::client {

void App::update_streams() {}

void App::stop_all_streams() {
    video_streamer.stop();
    screen_audio_streamer.disable();
}

}  // namespace zenth::client
