#include "client/state/app_state.hpp"

namespace zenth::client {

void AppState::handle_message(uint16_t /*type*/, const uint8_t* /*data*/, size_t /*size*/) {}

}  // namespace zenth::client
