// The system-tray interface of the client: minimise to it, an unread badge, message notices, and
// the user's requests to show the window or quit.
//
// No tray is available on the desktops this client targets: init() reports that and every other
// operation does nothing, so `active` stays false and the rest of the client behaves as without a
// tray (the window minimises normally, no badge, no notices).
#pragma once

#include <string>

struct SDL_Window;

namespace zenth::client {

class Tray {
public:
    bool active = false;          // the tray icon exists
    bool show_requested = false;  // the user asked the tray to show the window
    bool quit_requested = false;  // the user asked the tray to quit

    Tray() = default;
    ~Tray() = default;
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // Creates the tray icon for the window; false when no tray is available (always, here).
    bool init(SDL_Window* window);
    void shutdown();
    void set_unread_count(int count);
    void notify(const std::string& title, const std::string& message);
    // Collects the user's requests from the tray into show_requested and quit_requested.
    void poll();
};

}  // namespace zenth::client
