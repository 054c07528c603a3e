// The administration panel's frame: title, search, status line, the gated sections in their order,
// the section header with its search, the permission checkbox editor and the small helpers.
#include "client/admin/admin_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "client/state/app_state.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"
#include "shared/util/subprocess.hpp"

namespace zenth::client {

namespace {

// Bit 31, which every AnyBit mask in the table below includes. The ull suffix keeps the masks 64
// bits wide, as Webhooks needs: 0x40080000000 is this bit plus bit 42.
constexpr uint64_t ADMIN = 0x80000000ull;
const ImVec4 GROUP_GREY(0.6f, 0.6f, 0.6f, 1.0f);

// Bytes outside A to Z pass unchanged and no locale is consulted, so the bytes of a multi-byte
// UTF-8 character survive intact. An accented letter therefore matches only in the same case.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A null pointer counts as empty text, because constructing a std::string from null is undefined.
std::string ascii_lowered(const char* text) {
    std::string out(text ? text : "");
    for (char& c : out) c = ascii_lower(c);
    return out;
}

}  // namespace

// Administrator opens every section gated by a mask; only Ownership Transfer needs the owner flag.
const AdminSectionGate admin_section_gates[ADMIN_SECTION_COUNT] = {
    {AdminSection::ServerOverview, "Server Overview", AdminSectionGate::Everyone, 0},
    {AdminSection::ServerHealth, "Server Health", AdminSectionGate::AnyBit, ADMIN},
    {AdminSection::RaidProtection, "Raid Protection", AdminSectionGate::AnyBit, ADMIN},
    {AdminSection::NewMembers, "New Members", AdminSectionGate::AnyBit, 0x81000000ull},
    {AdminSection::Storage, "Storage", AdminSectionGate::AnyBit, 0x81000000ull},
    {AdminSection::ServerSettings, "Server Settings", AdminSectionGate::AnyBit, ADMIN},
    {AdminSection::OwnershipTransfer, "Ownership Transfer", AdminSectionGate::OwnerOnly, 0},
    {AdminSection::ServerBranding, "Server Branding", AdminSectionGate::AnyBit, ADMIN},
    {AdminSection::RoleManagement, "Role Management", AdminSectionGate::AnyBit, 0x80000400ull},
    {AdminSection::CustomEmojis, "Custom Emojis", AdminSectionGate::AnyBit, 0x80000800ull},
    {AdminSection::ChannelManagement, "Channel Management", AdminSectionGate::AnyBit, 0x80000120ull},
    {AdminSection::SoundboardManagement, "Soundboard Management", AdminSectionGate::AnyBit, 0x80002000ull},
    {AdminSection::UserManagement, "User Management", AdminSectionGate::AnyBit, 0x80000280ull},
    {AdminSection::Reports, "Reports", AdminSectionGate::AnyBit, 0x80100000ull},
    {AdminSection::AutoMod, "AutoMod", AdminSectionGate::AnyBit, 0x81000000ull},
    {AdminSection::Webhooks, "Webhooks", AdminSectionGate::AnyBit, 0x40080000000ull},
    {AdminSection::PendingApprovals, "Pending Approvals", AdminSectionGate::AnyBit, ADMIN},
    {AdminSection::MessageOfTheDay, "Message of the Day", AdminSectionGate::AnyBit, ADMIN},
    {AdminSection::Bans, "Bans", AdminSectionGate::AnyBit, ADMIN},
    {AdminSection::IpBans, "IP Bans", AdminSectionGate::AnyBit, ADMIN},
    {AdminSection::ConnectionLog, "Connection Log", AdminSectionGate::AnyBit, ADMIN},
    {AdminSection::ChannelPermissions, "Channel Permissions", AdminSectionGate::AnyBit, ADMIN},
    {AdminSection::FileTransfers, "File Transfers", AdminSectionGate::AnyBit, ADMIN},
    {AdminSection::ServerBroadcast, "Server Broadcast", AdminSectionGate::AnyBit, ADMIN},
    {AdminSection::AuditLog, "Audit Log", AdminSectionGate::AnyBit, ADMIN},
};

// One shared bit is enough: own permissions 0x80 against the User Management mask 0x80000280 leave
// 0x80, so the section shows. The owner flag plays no part in AnyBit, so an owner whose mask is 0
// sees just Server Overview and Ownership Transfer.
bool admin_section_visible(const AdminSectionGate& gate, uint64_t own_permissions, bool is_owner) {
    switch (gate.kind) {
    case AdminSectionGate::Everyone: return true;
    case AdminSectionGate::OwnerOnly: return is_owner;
    case AdminSectionGate::AnyBit: return (own_permissions & gate.mask) != 0;
    }
    // Reached only if kind holds a value outside its enumeration; the section then stays hidden.
    return false;
}

std::vector<AdminSection> visible_admin_sections(uint64_t own_permissions, bool is_owner) {
    std::vector<AdminSection> out;
    for (const AdminSectionGate& gate : admin_section_gates)
        if (admin_section_visible(gate, own_permissions, is_owner)) out.push_back(gate.section);
    return out;
}

// Server Overview has to be skipped because its gate passes for everyone and would make the answer
// true for any user. An owner without permission bits still gets true through the Ownership
// Transfer gate.
bool admin_tab_offered(uint64_t own_permissions, bool is_owner) {
    for (const AdminSectionGate& gate : admin_section_gates)
        if (gate.section != AdminSection::ServerOverview && admin_section_visible(gate, own_permissions, is_owner))
            return true;
    return false;
}

// Dear ImGui derives the item's identity from the part starting at "###", so the header keeps its
// open or closed state while the count in front of it changes.
std::string reports_title(uint32_t open_count) {
    if (open_count == 0) return "Reports###reports";
    return "Reports (" + std::to_string(open_count) + " open)###reports";
}

// For an unknown key the result points into the caller's string, so it is valid only while that
// string lives unchanged. Passing a temporary and keeping the pointer would leave it dangling.
const char* setting_label(const std::string& key) {
    static const struct {
        const char* key;
        const char* label;
    } labels[] = {
        {"server_name", "Server Name"},
        {"server_password", "Registration Password"},
        {"require_approval", "Require Admin Approval"},
        {"max_users", "Max Users"},
        {"message_edit_window_sec", "Edit Window (sec, 0=unlimited)"},
        {"max_avatar_size_kb", "Max Avatar Size (KB)"},
        {"max_voice_bitrate_kbps", "Max Voice Bitrate (kbps)"},
        {"thread_expiry_hours", "Thread Expiry (hours, 0=never)"},
        {"max_threads_per_channel", "Max Threads Per Channel"},
        {"tcp_port", "TCP Port"},
        {"udp_port", "UDP Port"},
        {"db_path", "Database Path"},
        {"tls_enabled", "TLS Enabled"},
    };
    for (const auto& row : labels)
        if (key == row.key) return row.label;
    return key.c_str();
}

// Null text is searched as empty text, so it matches an empty filter and nothing else.
bool admin_filter_matches(const char* filter, const char* text) {
    if (!filter || !*filter) return true;
    return ascii_lowered(text).find(ascii_lowered(filter)) != std::string::npos;
}

ImVec4 role_colour(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return ImVec4(1, 1, 1, 1);
    // Read as the server's tools write it: pairs from the left until one cannot be read; that pair
    // and the ones after it stay 255.
    unsigned int r = 255, g = 255, b = 255;
    // With "#12zz34" the first pair gives r = 18 and the scan stops at "zz", so g and b keep their
    // 255. The variables must be unsigned int because %x writes through pointers to that type.
    std::sscanf(text.c_str() + 1, "%02x%02x%02x", &r, &g, &b);
    return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

ImVec2 banner_draw_size(int width, int height) {
    // Rules out a division by zero below; unusable dimensions give a height of 0.
    if (width <= 0 || height <= 0) return ImVec2(200.0f, 0.0f);
    // A 1000 x 300 image gives 200 x 300 / 1000 = 60. A 400 x 400 image gives 200 and is capped to
    // 80 while the width stays 200, so the proportions hold only up to the cap.
    float h = 200.0f * static_cast<float>(height) / static_cast<float>(width);
    if (h > 80.0f) h = 80.0f;
    return ImVec2(200.0f, h);
}

// Words come out in table order, not bit order: 0x280 gives "Mute Move " although Move is the
// lower bit. Each word brings its own trailing space, and bits without a row add nothing.
std::string overview_permission_words(uint64_t mask) {
    static const struct {
        const char* word;
        uint64_t bit;
    } words[] = {
        {"Text ", 0x1},    {"Media ", 0x2},     {"Voice ", 0x4},       {"CreateCh ", 0x10},
        {"DeleteCh ", 0x20}, {"DeleteMsg ", 0x40}, {"ManageCh ", 0x100}, {"Roles ", 0x400},
        {"Emojis ", 0x800}, {"Mute ", 0x200},    {"Move ", 0x80},
    };
    std::string out;
    for (const auto& w : words)
        if (mask & w.bit) out += w.word;
    return out;
}

const BanDurationPreset ban_duration_presets[5] = {
    {"Permanent", 0}, {"1 Hour", 3600}, {"24 Hours", 86400}, {"7 Days", 604800}, {"30 Days", 2592000},
};

// These values are minutes, whereas the ban presets above count seconds: 12 hours is 720 here.
const BroadcastSchedulePreset broadcast_schedule_presets[8] = {
    {"In 5 minutes", 5}, {"In 15 minutes", 15}, {"In 30 minutes", 30},  {"In 1 hour", 60},
    {"In 2 hours", 120}, {"In 4 hours", 240},   {"In 12 hours", 720}, {"In 24 hours", 1440},
};

// Each element reaches the program as one argument, so spaces in the title or between the patterns
// need no quoting. In the filter argument, the text before the bar is the name shown and the text
// after it is the pattern list.
std::vector<std::string> image_pick_argv(const ImagePick& pick) {
    return {"zenity", "--file-selection", std::string("--title=") + pick.title,
            std::string("--file-filter=Images|") + pick.patterns};
}

ImagePickResult read_picked_image(const std::string& path, size_t limit) {
    ImagePickResult result;
    // Stored before any check, so failed results also tell which file was meant.
    result.path = path;
    if (path.empty()) return result;
    // Opening at the end lets tellg report the file's size; binary mode keeps the bytes free of
    // line-end translation.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        result.outcome = ImagePickResult::Unreadable;
        return result;
    }
    const std::streamoff size = in.tellg();
    // The signed test comes first because tellg returns -1 on failure, which would become a huge
    // number once cast. The limit itself is allowed: with a limit of 524288, a file of 524288
    // bytes passes and one of 524289 does not.
    if (size < 1 || static_cast<uint64_t>(size) > limit) {
        result.outcome = ImagePickResult::SizeError;
        return result;
    }
    // Allocating after the size check keeps the buffer within the limit, however large the chosen
    // file is.
    result.bytes.resize(static_cast<size_t>(size));
    // The stream still stands at the end from measuring the size; without this the read would get
    // nothing.
    in.seekg(0);
    // A short read also counts as failure, for example when the file shrank after it was measured.
    if (!in.read(reinterpret_cast<char*>(result.bytes.data()), size)) {
        std::fprintf(stderr, "[Admin] Could not read %s\n", path.c_str());
        // Drops the partly filled buffer, so bytes holds data only when the outcome is Picked.
        result.bytes.clear();
        result.outcome = ImagePickResult::Unreadable;
        return result;
    }
    result.outcome = ImagePickResult::Picked;
    return result;
}

// ---- AdminPanel ----

AdminPanel::AdminPanel() : run_chooser(run_command_first_line) {}

ImagePickResult AdminPanel::pick_image(const ImagePick& pick) {
    // Calling an empty std::function would throw; with no chooser set, the empty path ends as
    // Cancelled instead.
    std::string path = run_chooser ? run_chooser(image_pick_argv(pick)) : std::string();
    // The first line of the chooser's output, at most 1023 bytes, without line ends.
    if (const size_t nl = path.find('\n'); nl != std::string::npos) path.resize(nl);
    // Runs after the cut at the first newline, so the limit applies to that line alone. For output
    // "a.png\r\n" the newline cut leaves "a.png\r", and the loop below removes the carriage
    // return, which would otherwise be part of the file name.
    if (path.size() > 1023) path.resize(1023);
    while (!path.empty() && (path.back() == '\r' || path.back() == '\n')) path.pop_back();
    return read_picked_image(path, pick.limit);
}

// Cancelled and Unreadable outcomes change nothing here: send is not called and the branding line
// keeps its earlier text.
void AdminPanel::pick_branding_image(AppState& state, const ImagePick& pick, const char* size_error,
                                     const std::function<void(std::vector<uint8_t>)>& send) {
    ImagePickResult picked = pick_image(pick);
    if (picked.outcome == ImagePickResult::Picked) {
        send(std::move(picked.bytes));
    } else if (picked.outcome == ImagePickResult::SizeError) {
        state.branding_status_text = size_error;
        state.branding_status_ok = false;
    }
}

bool AdminPanel::section_filter_matches(const char* text) const { return admin_filter_matches(filter, text); }

// Returns whether the caller should draw the section's body. False covers both a collapsed header
// and one the search hides, in which case no item is submitted at all.
bool AdminPanel::section_header(const char* title, int flags, const char* keywords) {
    if (filter[0] == 0) return ImGui::CollapsingHeader(title, flags);
    // A title may carry its identity after "###"; only the visible part is searched.
    const char* hidden = std::strstr(title, "###");
    const std::string visible = hidden ? std::string(title, hidden) : std::string(title);
    // Title and keywords are searched separately, so a phrase cannot match across the two. Null
    // keywords mean the title alone decides.
    if (!section_filter_matches(visible.c_str()) && !(keywords && section_filter_matches(keywords))) return false;
    // Applies to the next item submitted, so it must come after the early return above; otherwise
    // it could open an unrelated item. Always overrides the stored state on each frame, so a
    // matching section stays open while the search has text.
    ImGui::SetNextItemOpen(true, ImGuiCond_Always);
    return ImGui::CollapsingHeader(title, flags);
}

// Edits the caller's mask in place, one bit per click. Bits that no row of permission_table covers
// are kept as they were.
void AdminPanel::permission_checkboxes(uint64_t& mask) {
    // As many columns, up to three, as the longest label allows: a label runs under the next column's
    // checkbox, or over its label, when the columns are narrower than it.
    const ImGuiStyle& style = ImGui::GetStyle();
    float widest = 0.0f;
    for (const PermissionInfo& row : permission_table) {
        // The label is a string view, so its end is passed explicitly rather than relying on a
        // terminating zero.
        const float label = ImGui::CalcTextSize(row.label.data(), row.label.data() + row.label.size()).x;
        widest = std::max(widest, ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + label);
    }
    const float avail = ImGui::GetContentRegionAvail().x;
    // Columns have one gap fewer than their number, so one gap is added to the available width
    // before dividing. With 500 available, a widest entry of 150 and a gap of 8, 508 / 158 gives
    // 3; with 300, 308 / 158 gives 1. The lower bound of 1 also keeps the modulo below from
    // dividing by zero.
    const int columns = std::clamp(static_cast<int>((avail + style.ItemSpacing.x) / (widest + style.ItemSpacing.x)), 1, 3);
    // An even split can be too tight when the fit is exact: 466 / 3 is about 155, less than 150 +
    // 8, so 158 is used. The third column then starts at 316 and ends at 466, still inside.
    const float w = std::max(avail / static_cast<float>(columns), widest + style.ItemSpacing.x);
    // SameLine takes offsets from the window's left edge, so the current indentation has to be
    // added to each column's position.
    const float start_x = ImGui::GetCursorPosX();
    std::string_view group;
    int n = 0;
    // The group view starts out empty, so without this flag a first row with an empty group name
    // would get no heading line.
    bool first = true;
    for (const PermissionInfo& row : permission_table) {
        // A heading is drawn whenever the group differs from the previous row's, so rows of one
        // group must stay adjacent in permission_table or their heading would repeat.
        if (first || row.group != group) {
            ImGui::Spacing();
            ImGui::TextColored(readable_here(GROUP_GREY), "%.*s", static_cast<int>(row.group.size()), row.group.data());
            group = row.group;
            // Restarts at column 0; otherwise the group's first checkbox could be placed on the
            // heading's own line.
            n = 0;
            first = false;
        }
        const int column = n % columns;
        if (column != 0) ImGui::SameLine(start_x + column * w);
        const std::string label(row.label);
        bool ticked = (mask & row.bit()) != 0;
        // Checkbox returns true only in the frame of a toggle, so the mask is left alone in all
        // others.
        if (ImGui::Checkbox(label.c_str(), &ticked)) {
            if (ticked) mask |= row.bit();
            else mask &= ~row.bit();
        }
        ++n;
    }
}

// The search field is drawn before the sections, so text typed in this frame already filters them.
void AdminPanel::render(AppState& state, NetworkClient& net, ClientConfig& config) {
    const Theme& theme = state.theme;
    ImGui::TextColored(theme.color(ThemeWarning), "Admin Panel");
    ImGui::Separator();
    ImGui::Spacing();

    ImGui::SetNextItemWidth(-1);
    input_text_with_hint("##admin_filter", "Search settings...", filter, sizeof filter);
    ImGui::Spacing();

    if (!state.admin_status_text.empty()) {
        // The text goes through "%s" so that a percent sign in it is not taken as a format
        // directive.
        ImGui::TextColored(theme.color(state.admin_status_ok ? ThemeSuccess : ThemeError), "%s",
                           state.admin_status_text.c_str());
        ImGui::Spacing();
    }

    // The gates are read once per section against the mask as it is now; sections never change it.
    for (const AdminSectionGate& gate : admin_section_gates) {
        if (!admin_section_visible(gate, state.own_permissions, state.is_owner)) continue;
        // A section the search hides draws nothing, and leaves no gap either.
        const float before = ImGui::GetCursorPosY();
        // There is no default case, so a section added to the gate table also needs a case here or
        // it draws nothing.
        switch (gate.section) {
        case AdminSection::ServerOverview: render_server_overview(state); break;
        case AdminSection::ServerHealth: render_server_health(state, net); break;
        case AdminSection::RaidProtection: render_raid_protection(state, net); break;
        case AdminSection::NewMembers: render_new_members(state, net); break;
        case AdminSection::Storage: render_storage(state, net); break;
        case AdminSection::ServerSettings: render_server_settings(state, net); break;
        case AdminSection::OwnershipTransfer: render_ownership_transfer(state, net); break;
        case AdminSection::ServerBranding: render_server_branding(state, net); break;
        case AdminSection::RoleManagement: render_role_management(state, net); break;
        case AdminSection::CustomEmojis: render_custom_emojis(state, net); break;
        case AdminSection::ChannelManagement: render_channel_management(state, net); break;
        case AdminSection::SoundboardManagement: render_soundboard_management(state, net); break;
        case AdminSection::UserManagement: render_user_management(state, net); break;
        case AdminSection::Reports: render_reports(state, net); break;
        case AdminSection::AutoMod: render_automod(state, net); break;
        case AdminSection::Webhooks: render_webhooks(state, net, config); break;
        case AdminSection::PendingApprovals: render_pending_approvals(state, net); break;
        case AdminSection::MessageOfTheDay: render_motd(state, net); break;
        case AdminSection::Bans: render_bans(state, net); break;
        case AdminSection::IpBans: render_ip_bans(state, net); break;
        case AdminSection::ConnectionLog: render_connection_log(state, net); break;
        case AdminSection::ChannelPermissions: render_channel_permissions(state, net); break;
        case AdminSection::FileTransfers: render_file_transfers(state, net); break;
        case AdminSection::ServerBroadcast: render_server_broadcast(state, net); break;
        case AdminSection::AuditLog: render_audit_log(state, net); break;
        }
        if (ImGui::GetCursorPosY() != before) ImGui::Spacing();
    }
}

}  // namespace zenth::client
