// The left column of the logged-in window: the server header (icon, name, server browser, rules and
// the notification bell), the Channels / DMs / Admin tabs, the own-user bar with Settings and
// Disconnect, and the "Create Channel" dialog that the channel list's "+" buttons open.
//
// The sidebar never waits for the server: it changes AppState or queues a request, and the answers
// show up in later frames. It keeps only widget state (buffers, flags, ticked ids).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/ui/channel_menus.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;
class ClientConfig;
class NetworkClient;
struct NotificationItem;

// Permission bits the shell tests, on the low 32 bits of the own mask. Whether the "Admin" tab is
// offered is the administration panel's decision (admin_tab_offered).
inline constexpr uint32_t PERM_MANAGE_CHANNELS_MASK = 0x80000100u;
inline constexpr uint32_t PERM_DELETE_CHANNEL_MASK = 0x80000020u;
inline constexpr uint32_t PERM_MANAGE_THREADS_MASK = 0x80008000u;

inline bool has_permission(uint64_t own_permissions, uint32_t mask) {
    return (static_cast<uint32_t>(own_permissions) & mask) != 0;
}

// A channel name the create dialog accepts: 1 to 64 bytes of ASCII letters, digits, spaces, '-' and '_'.
bool valid_channel_name(const std::string& name);

// The DMs tab label: "DMs", or "DMs (N)" with N incoming friend requests (listed or newly arrived).
std::string dms_tab_label(const AppState& state);

// The least width of the sidebar column (a bordered child) in which the Channels, DMs and (when
// offered) Admin tabs read whole, the own-user bar's "Settings" and "Disconnect" are whole and, in a
// call, the voice panel's rows fit (voice_panel_min_width), in the current font and style: at a large interface scale they need more than the column's scaled
// minimum (at 100 % they fit the usual 240 pixels, which stays as it was).
float sidebar_min_width(const AppState& state);

// The notification bell's label for n unread notifications: "Bell" or "Bell (n)".
std::string bell_label(uint32_t unread);

// The "Notifications" window: an entry's label ("@" for a mention, the author, " in " and the place:
// "thread '<title>' in #<channel>", "#<channel>" or "DM"; DELETED_CHANNEL_PLACE stands for
// "#<channel>" once that channel is gone from the list).
inline constexpr std::string_view DELETED_CHANNEL_PLACE = "deleted channel";
std::string notification_label(const AppState& state, const NotificationItem& n);
// What a click on the entry does: jumps to its thread, channel message or direct message, marks it
// read. The view switches directly: no channel close or open request is sent. An entry of a deleted
// channel (not a thread's) is only marked read: there is nothing left to jump to.
void open_notification(AppState& state, uint64_t notification_id);
// "Mark All Read": every entry read and every unread badge gone; nothing is sent.
void mark_all_notifications_read(AppState& state);

// Drawn size of the server banner for the available width: as wide as available, at most 120 high.
struct BannerSize {
    float width = 0, height = 0;
};
BannerSize banner_size(int image_width, int image_height, float available_width);

// The create-channel request for the dialog's inputs. For an encrypted channel a fresh group key is
// made, wrapped for each member with its friend key (an empty entry when that fails, at the member's
// index) and for the creator with her own identity key (her id last, left out when she has no
// identity key), and returned in group_key; otherwise group_key stays empty.
CreateChannelRequest build_create_channel_request(AppState& state, const std::string& name, int kind,
                                                  bool encrypted, const std::vector<uint32_t>& members,
                                                  std::vector<uint8_t>& group_key);

class Sidebar {
public:
    bool create_channel_requested = false;
    char create_name[64] = {};
    int create_kind = 0;
    bool notifications_open = false;
    bool create_encrypted = false;
    std::vector<uint32_t> create_members;
    bool new_conversation_requested = false;
    std::vector<uint32_t> new_conversation_members;
    bool add_member_requested = false;
    uint32_t add_member_channel_id = 0;
    uint32_t add_member_user_id = 0;
    bool edit_topic_requested = false;
    uint32_t edit_topic_channel_id = 0;
    char edit_topic_buffer[257] = {};
    bool rename_requested = false;
    uint32_t rename_channel_id = 0;
    char rename_buffer[64] = {};
    // "Delete Channel" asks first: the channel chosen and the line naming it, as the menu saw it.
    bool delete_channel_requested = false;
    uint32_t delete_channel_id = 0;
    std::string delete_channel_text;

    // The whole column for one frame; `settings_open` is the main window's settings flag.
    void render(AppState& state, NetworkClient& net, ClientConfig& config, bool* settings_open);
    // The Channels tab body (text and voice sections with their menus and dialogs).
    void render_channel_list(AppState& state, NetworkClient& net, ClientConfig& config);
    // The DMs tab body: friends and saved-messages buttons, "New Conversation" and the conversations
    // (conversation_list.cpp).
    void render_conversation_list(AppState& state, NetworkClient& net, ClientConfig& config);
    // The bell's "Notifications" window (notifications_popup.cpp), while notifications_open is set.
    void render_notifications(AppState& state);

    // Rows of the channel list submitted to Dear ImGui in the last frame (the list is clipped to
    // the visible part, so this stays small however long the list is).
    int channel_rows_drawn() const { return channel_rows_drawn_; }

    // The height the region the sidebar draws into needs besides a tab's list, as the last frame
    // drew it: the server header and the tabs above the list, and outside a call the own-user bar
    // below it (the header grows with the scale and wraps in a narrow column). 0 before a frame.
    float chrome_height() const { return chrome_height_; }
    // The least height of a tab's list: three rows at the scale, so that a whole row and the next
    // show in a low window, where the column scrolls as a whole instead.
    static float tab_list_min_height();

    // The channel and thread menus and their dialogs (drawn by the channel list).
    void render_text_channel_menu(AppState& state, NetworkClient& net, ClientConfig& config, const ChannelInfo& channel);
    void render_voice_channel_menu(AppState& state, NetworkClient& net, ClientConfig& config,
                                   const ChannelInfo& channel);
    void render_thread_menu(AppState& state, NetworkClient& net, const ThreadInfo& thread);
    void render_channel_dialogs(AppState& state, NetworkClient& net);

private:
    void run_channel_menu(const std::vector<MenuEntry>& entries, AppState& state, NetworkClient& net,
                          ClientConfig& config, const ChannelInfo& channel);
    void render_header(AppState& state);
    void render_own_bar(AppState& state, NetworkClient& net, ClientConfig& config, bool* settings_open);
    void render_create_dialog(AppState& state, NetworkClient& net);

    int channel_rows_drawn_ = 0;
    float chrome_height_ = 0.0f;
};

}  // namespace zenth::client
