// The list of remembered servers (ClientConfig::server_history): favourites first in the user's own
// order, then the others by last use, each with its probe status, online count, last login and
// description. Drawn beside the login form ("Servers##side_panel") and, during a session, in the modal
// "Server Browser##modal". The browser edits only ClientConfig (saving it after every change) and sets
// request flags in AppState (probe_refresh_requested, server_switch_request, server_browser_open);
// App carries out probes and switches.
//
// The decisions the panel makes (order, texts, reordering, adding and removing rows) are the free
// functions below; render keeps to drawing and input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zenth::client {

class AppState;
class ClientConfig;
struct ServerHistoryEntry;

// Values of ServerHistoryEntry::probe_status.
enum class ProbeState : uint8_t { NotProbed = 0, Online = 1, NoAnswer = 2, Probing = 3 };

// True when a is listed before b: favourites first, by ascending favorite_order, ties by newer
// last_connected; then the others by newer last_connected.
bool server_list_before(const ServerHistoryEntry& a, const ServerHistoryEntry& b);
// The row indices in display order (rows equal in every key keep their list order).
std::vector<int> server_list_order(const std::vector<ServerHistoryEntry>& rows);

// "Name (host:port)", or the address alone when the server has no name.
std::string server_display_name(const ServerHistoryEntry& e);
// "zenth://host:port", followed by "/" and the name when there is one (format_connect_url).
std::string server_invite_link(const ServerHistoryEntry& e);
// "Never" (0 or less), "Just now" (in the future), else "<n>s ago", "<n>m ago", "<n>h ago", "<n>d ago".
std::string server_age_text(int64_t last_connected, int64_t now_seconds);
// The row's second line: "Last: " and the age, then "  |  " and the description when there is one;
// cut to 57 characters and "..." when longer than 60 characters. Control characters of the
// description (it comes from the server) are shown as spaces.
std::string server_second_line(const ServerHistoryEntry& e, int64_t now_seconds);
// "  3/50 online", "  3 online" (no limit), "  probing..." or "" by probe state.
std::string server_status_text(const ServerHistoryEntry& e);
// Text of the tooltip on a server's name: the key the server stated when probed, which no
// connection has verified; "" when the probe learned none.
std::string server_probe_key_text(const ServerHistoryEntry& e);

// Host and port a form may save: a host that is not empty and a port from 1 to 65535.
bool server_form_valid(const std::string& host, int port);
// Appends an unused, non-favourite entry; false (nothing added) when the address is listed already.
bool add_server(std::vector<ServerHistoryEntry>& rows, const std::string& host, uint16_t port);
// The favourite mark: becoming a favourite takes the next order after every favourite's (the row's
// own included); leaving sets the order to 0.
void toggle_favorite_mark(std::vector<ServerHistoryEntry>& rows, int index);
// Drops favourite row `from` onto favourite row `to`: `from` takes `to`'s order and the rows in
// between move by one. False (nothing changed) unless both are valid, different favourite rows.
bool reorder_favorites(std::vector<ServerHistoryEntry>& rows, int from, int to);
// Erases a row and corrects indices that point into the list: the removed row becomes -1 (and stops
// an edit of it), rows behind it move up by one.
void remove_server(std::vector<ServerHistoryEntry>& rows, int index, int& selected_index, int& edit_index,
                   bool& editing);

class ServerBrowser {
public:
    int selected_index = -1;
    int applied_index = -2;  // row last applied to the login form (MainWindow keeps it)
    char add_host[256] = {};
    int add_port = 7770;
    bool show_add_form = false;
    int context_index = -1;
    bool editing = false;
    int edit_index = -1;
    char edit_host[256] = {};
    int edit_port = 7770;
    char edit_name[128] = {};

    // The modal popup (MainWindow opens it every frame while server_browser_open is set).
    void render_modal(AppState& state, ClientConfig& config, bool open);
    // The side panel beside the login form; nothing when no server is remembered and the add form is
    // closed.
    void render_side_panel(AppState& state, ClientConfig& config, float x, float y, float height);
    // Buttons, forms and the list, inside the window the caller has begun.
    void render_list(AppState& state, ClientConfig& config, bool in_modal);
    void render_add_form(ClientConfig& config);
    void render_edit_form(ClientConfig& config);

    // Drag-and-drop payload of a favourite row: its index as a 4-byte int.
    static constexpr const char* DRAG_PAYLOAD = "FAV_SERVER";

private:
    void request_switch(AppState& state, const ServerHistoryEntry& e);
};

}  // namespace zenth::client
