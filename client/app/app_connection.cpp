// App: the connection state machine, login sending and reconnection.
//
// Minimal form: the network client cannot connect yet, so there is no login to send and nothing to
// watch; the step never ends the frame's update early.
#include "client/app/app.hpp"

namespace zenth::client {

void App::send_pending_auth() {}

bool App::update_connection() { return true; }

void App::schedule_reconnect() {}

}  // namespace zenth::client
