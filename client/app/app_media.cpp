// App: the media and upload pump.
#include "client/app/app.hpp"
#include "client/media/sound_uploads.hpp"
#include "client/media/uploads.hpp"

namespace zenth::client {

void App::update_media_and_uploads() {
    state.media_cache.update();
    state.media_cache.update_video();
    state.media_cache.check_download_timeouts();
    if (net) send_upload_chunks(state, *net);
    if (net) register_finished_sound_uploads(state, *net);
}

}  // namespace zenth::client
