// What a user can do to one channel message, and the small overlays around the channel view:
// the context menu "msg_ctx", reaction chips and the "EmojiPicker", the poll box and the
// "Create Poll" window, the channel header with search and pinned messages, the "Forward message"
// dialog, the full-window media viewer and the "Report message" dialog.
//
// Every decision the panels make (which menu items, labels, cut texts, poll bars, fit of a picture,
// which channels a message may be forwarded to, the requests built) is a plain function here that
// returns data; the drawing code in message_menu.cpp, poll_widget.cpp, channel_header.cpp,
// message_overlays.cpp, report_dialog.cpp and poll_creation.cpp stays a thin layer over them.
#pragma once

#include <imgui.h>

#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/state/state_records.hpp"
#include "client/ui/emoji_atlas.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;
class ClientConfig;
class NetworkClient;
class MessagePanel;

// ---- Cut texts ----
inline constexpr size_t REPLY_TARGET_BYTES = 100;    // reply preview: 97 bytes and "..."
inline constexpr size_t FORWARD_PREVIEW_BYTES = 120; // forward dialog: 117 bytes and "..."
inline constexpr size_t SEARCH_RESULT_BYTES = 150;   // search result: 147 bytes and "..."
inline constexpr size_t REPORT_PREVIEW_BYTES = 200;  // report preview: 197 bytes and "..."

// ---- Emoji ----
// The label of a built-in emoji code, or null when the code is not a built-in one.
const char* builtin_emoji_label(const std::string& code);
// The code "Quick React" sends: the setting, or "thumbs_up" when it is empty.
std::string quick_react_code(const std::string& setting);
// "Quick React: " and the code's built-in label, or "Quick" for a name that is not built in.
std::string quick_react_item_label(const std::string& setting);

// ---- Message menu ----
enum class MenuItem {
    Reply,
    Forward,
    Edit,
    CopyText,
    TrustSigningKey,
    SigningKeyHistory,
    Report,
    CopyLink,
    MarkUnread,
    QuickReact,
    AddReaction,
    PinToggle,
    CreateThread,
    Separator,
    Delete,
};

struct MessageMenuEntry {
    MenuItem item = MenuItem::Reply;
    std::string label;
    bool operator==(const MessageMenuEntry&) const = default;
};

// Everything the choice of items depends on.
struct MessageMenuFacts {
    bool own = false;
    bool encrypted = false;       // the current channel is encrypted
    uint64_t permissions = 0;     // own permission mask
    uint64_t message_id = 0;
    bool pinned = false;
    bool has_signature = false;   // the message carries signature bytes
    int signature_state = 0;      // 0 unsigned, 1 bad, 2 trusted key, 3 key not trusted
    bool show_signature_badges = false;
    bool atlas_loaded = false;
    int64_t now_ms = 0;
    int64_t timestamp_ms = 0;
    uint32_t edit_window_seconds = 0;  // 0 = no limit
    std::string quick_react_setting;
};

// The facts of one message as the state, settings and clock give them. The signature state is
// asked of the key-trust services only when the badges are on and the message is signed.
MessageMenuFacts message_menu_facts(AppState& state, const ClientConfig& config, const TextMessageBroadcast& message,
                                    int64_t now_ms);
// The menu's items, top to bottom, with their labels; absent items are left out.
std::vector<MessageMenuEntry> message_menu_items(const MessageMenuFacts& facts);

// "zenth://host:port/c/<channel>/m/<message>", at most 255 characters.
std::string message_link(const std::string& host, uint16_t port, uint32_t channel_id, uint64_t message_id);

// Carries out one chosen item for the message (everything but the clipboard items' drawing).
// `set_clipboard` receives the text of "Copy Text" and "Copy Link".
void apply_menu_item(MenuItem item, AppState& state, NetworkClient& net, ClientConfig& config, MessagePanel& panel,
                     const TextMessageBroadcast& message, int64_t now_ms,
                     const std::function<void(const std::string&)>& set_clipboard);

// ---- Reactions ----
// The tooltip of a chip: "<label or name>: " and at most the first 10 reactors' names
// ("user#<id>" for unknown users), joined by ", ".
std::string reaction_tooltip(AppState& state, const MessageReaction& reaction);
// The picker tooltip of a built-in emoji.
std::string picker_tooltip(const BuiltinEmoji& emoji, const std::string& quick_setting);
// The tooltip of a custom emoji: the name without a leading "custom:".
std::string custom_emoji_tooltip(const std::string& name);
// Whether chips and picker are drawn at all: the atlas is loaded and the current channel is not
// encrypted.
bool reactions_shown(AppState& state);

// ---- Poll box ----
struct PollBarPlan {
    float fraction = 0;
    bool own = false;
    std::string label;
    std::string button_id;  // "##poll_opt_<poll>_<index>" (open polls)
    uint8_t index = 0;
};
struct PollBoxPlan {
    bool draw = false;
    uint64_t poll_id = 0;
    float width = 0, height = 0;
    std::string question;
    bool closed = false;
    uint32_t total = 0;
    std::vector<PollBarPlan> bars;
    bool show_close = false;  // "Close Poll" for the creator of an open poll
};
// The box of the message's poll, or draw = false when the message has none (or no options).
PollBoxPlan plan_poll_box(const AppState& state, uint64_t message_id, float available_width);

// ---- Poll creation ----
inline constexpr int POLL_MAX_OPTIONS = 10;
inline constexpr std::array<uint32_t, 5> POLL_DURATIONS = {0, 300, 3600, 86400, 604800};
inline constexpr std::array<const char*, 5> POLL_DURATION_ITEMS = {"No time limit", "5 minutes", "1 hour", "24 hours",
                                                                   "7 days"};
// "Create Poll" may be pressed: a question and more than one non-empty answer among those shown.
bool poll_create_enabled(const char* question, const char (*options)[128], int option_count);
CreatePollRequest build_poll_request(uint32_t channel_id, const char* question, const char (*options)[128],
                                     int option_count, bool anonymous, bool multiple, int duration_index);

// ---- Header, search, pins ----
// The shown text of a search result: 147 bytes and "..." when longer than 150 bytes.
std::string search_result_text(const std::string& text);
// "N result(s) for "query"" or "No results for "query"".
std::string search_summary(size_t count, const std::string& query);

// ---- Forward ----
std::string forward_preview(const std::string& text, const std::vector<uint64_t>& media_ids);
// Whether a channel is offered as a forward target: text-like kinds (0, 2 to 6) and not encrypted.
bool forward_target(const ChannelInfo& channel);
SendMessageRequest build_forward_request(const MessagePanel& panel, uint32_t target_channel_id);

// ---- Viewer ----
struct ViewerFit {
    float x = 0, y = 0, width = 0, height = 0;
};
// Shrinks (never enlarges) a picture to fit the display less 80 px each way, centred.
ViewerFit fit_viewer_picture(float display_width, float display_height, int width, int height);

// ---- Report ----
// The request "Send report" sends for the report target in the state. `block_first` is set for a
// direct-message report with "Also block this user" ticked and a known author.
struct ReportSend {
    ReportMessageRequest request;
    std::optional<uint32_t> block_user_id;
};
ReportSend build_report(const AppState& state, const std::string& reason, bool block_user);
// The report dialog's own state (one for the whole program).
struct ReportDialogState {
    char reason[300] = {};
    bool block_user = false;
};
ReportDialogState& report_dialog_state();

// Draws the "Report message" modal; opens itself from AppState::report_dialog_open.
void render_report_dialog(AppState& state, NetworkClient& net);

// Plugs the menu, poll box, reactions, header and overlays into the panel's hooks.
void install_message_actions(MessagePanel& panel);

}  // namespace zenth::client
