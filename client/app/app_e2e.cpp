// App: end-to-end direct-message sessions.
//
// Minimal form: no direct messages arrive yet, so there is nothing to open or key.
#include "client/app/app.hpp"

namespace zenth::client {

void App::update_e2e_sessions() {}

}  // namespace zenth::client
