// App: avatars, custom emoji and other images of the state.
//
// Minimal form: the state receives no images yet, so there is nothing to decode.
#include "client/app/app.hpp"

namespace zenth::client {

void App::update_images() {}

}  // namespace zenth::client
