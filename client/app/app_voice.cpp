// App: voice participation and the voice sessions log.
//
// Minimal form: no voice session can start yet; there is no state to announce and no session record
// to close.
#include "client/app/app.hpp"

namespace zenth::client {

void App::update_voice() {}

void App::send_voice_state() {}

void App::log_voice_session() {}

}  // namespace zenth::client
