// The administration panel: the centre view in which users with rights administer the server.
//
// One long scrolling column: a title, a search field, the result line of the last administrative
// request and one collapsible section per task. Which sections appear is decided every frame from
// the permission mask and the owner flag the server pushed; the panel never waits for the server:
// a section queues its request on the NetworkClient and a later frame shows the reply that the
// state handlers stored.
//
// Selections that point at a member or a role are kept as ids, never as list positions: the member
// and role lists change under the panel (people come and go, roles are created and deleted), and a
// position chosen a moment ago may name someone else by the time the button is pressed.
//
// User-interface thread only. One object lives as long as MainWindow; none of its edit state is saved.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shared/protocol/messages.hpp"
#include "shared/protocol/messages_permission.hpp"

namespace zenth::client {

class AppState;
class NetworkClient;
class ClientConfig;

// ---- Sections and their gates ----

enum class AdminSection : int {
    ServerOverview = 0,
    ServerHealth,
    RaidProtection,
    NewMembers,
    Storage,
    ServerSettings,
    OwnershipTransfer,
    ServerBranding,
    RoleManagement,
    CustomEmojis,
    ChannelManagement,
    SoundboardManagement,
    UserManagement,
    Reports,
    AutoMod,
    Webhooks,
    PendingApprovals,
    MessageOfTheDay,
    Bans,
    IpBans,
    ConnectionLog,
    ChannelPermissions,
    FileTransfers,
    ServerBroadcast,
    AuditLog,
};
inline constexpr int ADMIN_SECTION_COUNT = 25;

// How a section is gated: shown to everyone, to the owner, or when the own mask shares a bit with `mask`.
struct AdminSectionGate {
    AdminSection section;
    const char* title;  // the header text (Reports adds its count at run time)
    enum Kind { Everyone, OwnerOnly, AnyBit } kind;
    uint64_t mask;
};

// The 25 sections in drawing order.
extern const AdminSectionGate admin_section_gates[ADMIN_SECTION_COUNT];

bool admin_section_visible(const AdminSectionGate& gate, uint64_t own_permissions, bool is_owner);
// The sections a user with this mask and owner flag sees, in drawing order.
std::vector<AdminSection> visible_admin_sections(uint64_t own_permissions, bool is_owner);
// Whether the sidebar offers the "Admin" tab: for the owner, and for anyone who would see a section
// besides Server Overview (which everybody sees and which alone is no reason to open the panel).
bool admin_tab_offered(uint64_t own_permissions, bool is_owner);

// ---- Small helpers beside the panel ----

// The Reports header: "Reports (3 open)###reports", or "Reports###reports" with none open.
std::string reports_title(uint32_t open_count);

// Display label of a server setting key; an unknown key (compared case-sensitively) is its own label.
const char* setting_label(const std::string& key);

// ASCII-lower-cased containment test of the search field: true when `filter` is empty.
bool admin_filter_matches(const char* filter, const char* text);

// A role colour text "#RRGGBB" as RGBA (alpha 1); any other text gives white, an unreadable pair 255.
ImVec4 role_colour(const std::string& text);

// Size at which the banner is drawn: 200 wide and 200 x height / width high, at most 80.
ImVec2 banner_draw_size(int width, int height);

// The words of the overview's permission line for a mask without Administrator ("Text Mute ").
std::string overview_permission_words(uint64_t mask);

struct BanDurationPreset {
    const char* label;
    uint64_t seconds;
};
extern const BanDurationPreset ban_duration_presets[5];

struct BroadcastSchedulePreset {
    const char* label;
    int minutes;
};
extern const BroadcastSchedulePreset broadcast_schedule_presets[8];

// One of the image uploads of the panel: how the chooser is titled, what it offers and how large a
// file may be.
struct ImagePick {
    const char* title;     // chooser title, "Select Server Icon"
    const char* patterns;  // space-separated name patterns of the "Images" filter
    size_t limit;          // bytes; files of 1..limit bytes are sent
};
inline constexpr const char* IMAGE_PATTERNS = "*.png *.jpg *.jpeg *.gif";
inline constexpr ImagePick SERVER_ICON_PICK{"Select Server Icon", IMAGE_PATTERNS, 524288};
inline constexpr ImagePick SERVER_BANNER_PICK{"Select Server Banner", IMAGE_PATTERNS, 1048576};
inline constexpr ImagePick ROLE_ICON_PICK{"Select Role Icon", IMAGE_PATTERNS, 131072};
inline constexpr ImagePick CUSTOM_EMOJI_PICK{"Select Emoji Image", "*.png *.jpg *.jpeg *.gif *.webp", 262144};

// The chooser's argument vector for a pick (zenity, run without a shell, so nothing in a title or
// a path is ever read as a command).
std::vector<std::string> image_pick_argv(const ImagePick& pick);

// What picking an image file came to.
struct ImagePickResult {
    enum Outcome { Cancelled, Unreadable, SizeError, Picked } outcome = Cancelled;
    std::string path;
    std::vector<uint8_t> bytes;  // the whole file when Picked
};
// Reads the chosen file: Cancelled for an empty path, Unreadable when it cannot be opened, SizeError
// for an empty file or one over the limit, else Picked with its bytes. The image is not checked here.
ImagePickResult read_picked_image(const std::string& path, size_t limit);

// ---- The panel ----

class AdminPanel {
public:
    AdminPanel();

    void render(AppState& state, NetworkClient& net, ClientConfig& config);
    // The panel's modal dialogs (Edit Role, Confirm Transfer). Called once every frame after every
    // other window, in any connection state: Dear ImGui 1.86 asserts when a window first appears
    // after a modal that first appears in the same frame, and a modal that is open but not begun
    // (the view left, the tab gone) would keep all input from the rest of the window.
    void render_modals(AppState& state, NetworkClient& net);

    bool section_header(const char* title, int flags, const char* keywords);
    bool section_filter_matches(const char* text) const;
    void permission_checkboxes(uint64_t& mask);

    // Sections of the frame.
    void render_server_overview(AppState& state);
    void render_server_health(AppState& state, NetworkClient& net);
    void render_raid_protection(AppState& state, NetworkClient& net);
    void render_new_members(AppState& state, NetworkClient& net);
    void render_storage(AppState& state, NetworkClient& net);
    void render_server_settings(AppState& state, NetworkClient& net);
    void render_ownership_transfer(AppState& state, NetworkClient& net);
    void render_server_branding(AppState& state, NetworkClient& net);
    void render_role_management(AppState& state, NetworkClient& net);
    void render_custom_emojis(AppState& state, NetworkClient& net);
    void render_channel_management(AppState& state, NetworkClient& net);
    void render_soundboard_management(AppState& state, NetworkClient& net);
    void render_user_management(AppState& state, NetworkClient& net);
    void render_reports(AppState& state, NetworkClient& net);
    void render_automod(AppState& state, NetworkClient& net);
    void render_webhooks(AppState& state, NetworkClient& net, ClientConfig& config);
    void render_pending_approvals(AppState& state, NetworkClient& net);
    void render_motd(AppState& state, NetworkClient& net);
    void render_bans(AppState& state, NetworkClient& net);
    void render_ip_bans(AppState& state, NetworkClient& net);
    void render_connection_log(AppState& state, NetworkClient& net);
    void render_channel_permissions(AppState& state, NetworkClient& net);
    void render_file_transfers(AppState& state, NetworkClient& net);
    void render_server_broadcast(AppState& state, NetworkClient& net);
    void render_audit_log(AppState& state, NetworkClient& net);

    // The one image picker: runs the chooser (blocking while it is open) and reads the chosen file.
    ImagePickResult pick_image(const ImagePick& pick);
    // A branding upload: picks, then hands the bytes to `send`, or puts `size_error` into the
    // branding line (as a failure) when the file is empty or too large.
    void pick_branding_image(AppState& state, const ImagePick& pick, const char* size_error,
                             const std::function<void(std::vector<uint8_t>)>& send);

    // Runs the chooser and returns the first line it printed ("" when cancelled); tests replace it.
    std::function<std::string(const std::vector<std::string>& argv)> run_chooser;

    // ---- Frame ----
    char filter[128] = {};

    // ---- Channel Permissions ----
    uint32_t perm_channel_id = 0;  // 0: the first channel is taken
    uint32_t perm_role_id = 0;     // 0: "@everyone"; a role no longer listed counts as "@everyone"
    uint64_t perm_allow = 0;
    uint64_t perm_deny = 0;
    // What the override editor last took its masks from: the channel, the role and that channel's
    // override list as it was, so a new choice or a new list is noticed.
    uint32_t perm_seen_channel_id = 0;
    uint32_t perm_seen_role_id = 0;
    bool perm_seen_valid = false;
    std::vector<PermissionOverride> perm_seen_overrides;
    // The slow-mode value shown, following the channel's own value whenever that changes.
    int slow_edit = 0;
    uint32_t slow_edit_channel_id = 0;
    uint32_t slow_edit_seen = 0xFFFFFFFFu;

    // ---- Channel Management ----
    uint32_t rename_channel_id = 0;
    char rename_buffer[128] = {};
    std::map<uint32_t, uint32_t> entry_sounds;

    // ---- User Management, Bans, IP Bans ----
    uint32_t kick_user_id = 0;
    std::string kick_user_name;  // as the confirmation shows it
    ImGuiID kick_popup_id = 0;   // the confirmation popup of the row it was opened in
    uint32_t ban_user_id = 0;  // 0: none chosen
    char ban_reason[256] = {};
    int ban_duration_index = 0;
    bool ban_also_ip = false;
    char ip_address[64] = {};
    char ip_reason[256] = {};
    int ip_duration_index = 0;

    // ---- Message of the Day, Server Broadcast ----
    char motd_editor[2048] = {};
    bool motd_editor_loaded = false;
    char broadcast_text[512] = {};

    // ---- Role Management ----
    uint32_t edit_role_id = 0;
    char edit_role_name[64] = {};
    char edit_role_color[16] = {};
    uint64_t edit_role_permissions = 0;
    char new_role_name[64] = {};
    char new_role_color[16] = "#FFFFFF";
    uint64_t new_role_permissions = 0;
    uint32_t assign_user_id = 0;  // 0: none chosen
    uint32_t assign_role_id = 0;  // 0: none chosen

    // ---- Ownership Transfer ----
    uint32_t transfer_user_id = 0;  // the candidate chosen in the combo; 0: none
    bool transfer_confirm_open = false;
    // Whom the open confirmation names: taken when it opens, so "Yes, Transfer" goes to the member the
    // dialog showed even if the list changed meanwhile.
    uint32_t transfer_confirm_user_id = 0;
    std::string transfer_confirm_name;

    // ---- Server Settings ----
    std::map<std::string, std::string> settings_edits;  // key -> the text being edited
    bool settings_edits_synced = false;                 // settings_edits was filled from the list
    std::map<std::string, int> setting_int_edits;       // key -> the number integer_setting_row edits
    std::map<std::string, std::string> setting_int_seen;  // key -> the server value it was taken from
    // The editor row of one whole-number setting: follows the server's value until edited, clamps to
    // 0..max, and offers "Save" while the number's text differs from the server's.
    void integer_setting_row(AppState& state, NetworkClient& net, const char* key, const char* label,
                             const char* help, int max);

    // ---- Server Health, Storage ----
    int64_t health_requested_at = 0;  // ms of the last health request
    bool storage_requested = false;   // the automatic storage request of this session was made
    uint64_t storage_delete_id = 0;   // the file awaiting confirmation; 0: none
    std::string storage_delete_name;

    // ---- Raid Protection, New Members ----
    char rules_edit[8001] = {};  // at most 8000 bytes of rules text
    std::string rules_seen;      // the server's rules text the editor was last filled from or saved as
    bool rules_require_reaccept = false;

    // ---- Reports ----
    bool reports_show_closed = false;
    char report_note[256] = {};

    // Forgets what mirrors one server's data (settings edits, whole-number edits, the storage and
    // health requests, the rules editor): called when a session ends, so a switch to another server
    // neither shows nor saves the earlier server's values.
    void reset_server_view();

    // ---- File Transfers, Custom Emojis, Audit Log ----
    char new_extension[32] = {};
    char emoji_name[64] = {};
    int audit_filter_index = 0;  // 0: all actions

    // ---- Soundboard Management ----
    char sound_name[64] = {};
    char sound_emoji[64] = {};
    bool sound_uploading = false;
    uint64_t sound_upload_id = 0;

    // ---- AutoMod rule editor ----
    uint32_t am_edit_id = 0;  // 0: a new rule
    char am_name[64] = {};
    int am_kind = 0;
    char am_pattern[1024] = {};
    int am_max_mentions = 5;
    bool am_enabled = true;

    // ---- Webhooks ----
    char wh_name[33] = {};
    // The channel a new webhook is for, by id (0: the first qualifying one): a position in the
    // qualifying channels would name another channel once that list changes.
    uint32_t wh_channel_id = 0;
    char wh_url[512] = {};

private:
    void render_edit_role_dialog(AppState& state, NetworkClient& net);
    void render_transfer_confirmation(NetworkClient& net);
};

}  // namespace zenth::client
