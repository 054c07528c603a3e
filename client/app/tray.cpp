#include "client/app/tray.hpp"

namespace zenth::client {

bool Tray::init(SDL_Window* /*window*/) { return false; }
void Tray::shutdown() {}
void Tray::set_unread_count(int /*count*/) {}
void Tray::notify(const std::string& /*title*/, const std::string& /*message*/) {}
void Tray::poll() {}

}  // namespace zenth::client
