// The quick switcher (Ctrl+K): a small window without a title bar in the upper middle of the screen
// where the user types part of a channel name or of a conversation partner's name and jumps there
// with Enter or a click. App opens it by setting quick_switcher_open and closes it on Escape; the
// switcher closes itself after a choice.
//
// Rows are built afresh every frame from the state (nothing of the server's is kept here); the list
// is clipped, so only the visible rows are drawn however many channels and conversations there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zenth::client {

class AppState;
class ClientConfig;
class NetworkClient;

struct QuickSwitcherRow {
    std::string label;
    uint32_t channel_id = 0;       // channel row; 0 for a conversation row
    uint64_t conversation_id = 0;  // conversation row; 0 for a channel row
    bool is_dm = false;
};

// True when `needle` (its first `length` bytes) occurs in `text`, comparing bytes after ASCII
// tolower. An empty needle matches every text; a non-empty one never matches an empty text.
bool contains_ci(std::string_view text, const char* needle, size_t length);

// The rows for a query: channels first (every kind but voice-only, "# >> " for "Voice + Text",
// else "# "), then conversations ("@ " and the other members' names, "DM" when there are none).
std::vector<QuickSwitcherRow> quick_switcher_rows(const AppState& state, const std::string& query);

// `selected` kept inside `count` rows (the last when past the end, then 0 when negative).
int clamp_selection(int selected, int count);

// Acts on a chosen row: opens the conversation, or switches channel (closing the old one first),
// then leaves the friends, conversation and administration views and closes the switcher.
void quick_switcher_choose(AppState& state, NetworkClient& net, const QuickSwitcherRow& row);

class QuickSwitcher {
public:
    char query[128] = {};
    int selected = 0;
    bool was_open = false;

    void render(AppState& state, NetworkClient& net, ClientConfig& config);

    // Rows submitted to Dear ImGui in the last frame (the list is clipped).
    int rows_drawn() const { return rows_drawn_; }

private:
    int rows_drawn_ = 0;
};

}  // namespace zenth::client
