// App: post-login set-up, per-account files and the per-frame list and history requests.
//
// Minimal form: no login can complete yet, so there is no account to set up and nothing to request.
#include "client/app/app.hpp"

namespace zenth::client {

void App::update_account() {}

void App::update_server_data() {}

}  // namespace zenth::client
