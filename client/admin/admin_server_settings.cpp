// The Server Settings section and the setting operations that Raid Protection, New Members and
// Storage share with it.
#include <imgui.h>

#include <charconv>
#include <cstring>
#include <string>

#include "client/admin/admin_panel.hpp"
#include "client/admin/server_settings.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

namespace {

// Draws the general list of server settings and holds the steps other settings rows reuse: request
// the list, parse a number, send a value, show the outcome. Values come from
// state.server_settings, are copied into edits the panel keeps between frames, and go back through
// save_server_setting when Save is pressed. setting_kind chooses the editor for a key.
// state.server_settings_loaded is shared, so whichever caller finds it false sends the request for
// all. reset_server_view drops the panel's copies.
constexpr size_t SETTING_BUFFER = 256;  // one-line editors hold at most 255 bytes

// Takes the array by reference with its size, so a buffer of any other length does not compile.
void copy_to(char (&buffer)[SETTING_BUFFER], const std::string& text) {
    fill_box_buffer(buffer, text);
}

}  // namespace

// Keys are compared exactly and no key stands in two lists, so the order of the tests does not
// matter. A key named nowhere here falls through to Text, so it still gets a row, as a plain text
// box.
SettingKind setting_kind(const std::string& key) {
    static const char* const kept_out[] = {"lockdown", "lockdown_slowmode_sec", "lockdown_new_member_hours",
                                           "min_account_age_min", "auto_role_id", "user_storage_quota_mb"};
    static const char* const whole[] = {"max_users", "message_edit_window_sec", "max_avatar_size_kb",
                                        "max_voice_bitrate_kbps", "thread_expiry_hours", "max_threads_per_channel",
                                        "tcp_port", "udp_port"};
    for (const char* k : kept_out)
        if (key == k) return SettingKind::KeptOut;
    if (key == "require_approval" || key == "tls_enabled") return SettingKind::OnOff;
    if (key == "server_password") return SettingKind::Secret;
    for (const char* k : whole)
        if (key == k) return SettingKind::WholeNumber;
    return SettingKind::Text;
}

// The whole text must be one decimal number that fits an int, or the result is 0: "12" gives 12,
// "+5" gives 5, "12 MB", " 7", "" and "99999999999" all give 0. A caller cannot tell a real 0 from
// text that did not parse.
int parse_setting_int(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;  // from_chars takes no plus sign
    int value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, 10);
    if (ec != std::errc() || ptr != end || begin == end) return 0;
    return value;
}

// The flag means the list was asked for, not that it arrived. The first call sends the request and
// returns false, and later calls return false until the list has an entry, so a caller may draw
// rows as soon as it gets true. Setting the flag with the send keeps the request from going out
// every frame.
bool ensure_server_settings(AppState& state, NetworkClient& net) {
    if (!state.server_settings_loaded) {
        net.send(MessageType::ServerSettingListRequest, ServerSettingListRequest{});
        state.server_settings_loaded = true;
        return false;
    }
    return !state.server_settings.empty();
}

// Clearing the status keeps the outcome of an earlier save from being read as the outcome of this
// one. state.server_settings is not touched here, so rows go on comparing with the old value until
// that list changes.
void save_server_setting(AppState& state, NetworkClient& net, const char* key, const std::string& value) {
    net.send(MessageType::SetServerSettingRequest, SetServerSettingRequest{key, value});
    state.server_settings_status.clear();
}

// Judged by the first six bytes, case included: "Failed to save" is a failure, while "failed" or
// any other wording is shown in the success colour.
bool settings_status_is_failure(const std::string& text) { return text.size() >= 6 && text.compare(0, 6, "Failed") == 0; }

void show_settings_status(const AppState& state) {
    const std::string& text = state.server_settings_status;
    if (text.empty()) return;
    bounded_text_coloured(state.theme.color(settings_status_is_failure(text) ? ThemeError : ThemeSuccess), text);
}

// Keeps two things per key: the number being edited and the server text it was last taken from.
// With "30" from the server the edit starts at 30; if the administrator types 45, the server text
// still equals the remembered "30", so 45 survives the following frames until it is saved or the
// server's value changes.
void AdminPanel::integer_setting_row(AppState& state, NetworkClient& net, const char* key, const char* label,
                                     const char* help, int max) {
    std::string server_value;
    for (const ServerSetting& s : state.server_settings) {
        if (s.key != key) continue;
        server_value = s.value;
        break;
    }
    // Both maps start at 0 and "": an unlisted key edits 0 until the server names a value.
    std::string& seen = setting_int_seen[key];
    int& value = setting_int_edits[key];
    // Copies only when the server's text changes; copying on every frame would undo each
    // keystroke. A new server value replaces an unsaved edit.
    if (server_value != seen) {
        value = parse_setting_int(server_value);
        seen = server_value;
    }
    // Every row has a button called "Save"; the key on the ID stack keeps them apart.
    ImGui::PushID(key);
    const ImGuiStyle& style = ImGui::GetStyle();
    float trailing = style.ItemSpacing.x + small_button_width("Save");
    if (help) trailing += style.ItemSpacing.x + ImGui::CalcTextSize("(?)").x;
    std::string hidden;
    // Seven digits between the step buttons at the least.
    const float least = ImGui::CalcTextSize("0000000").x + 2.0f * (style.FramePadding.x + ImGui::GetFrameHeight());
    ImGui::InputInt(editor_row(label, 130.0f * ui_scale(), least, trailing, hidden), &value, 1, 100);
    // Limits apply on every frame, not just after typing. With a max of 100 and "250" from the
    // server, the row shows 100 and Save is enabled at once, because "100" differs from "250".
    if (value < 0) value = 0;
    if (value > max) value = max;
    const std::string text = std::to_string(value);
    same_line_if_fits(small_button_width("Save"));
    // Compared as text, not as numbers: a server value of "007" or a missing one counts as changed
    // against "7" or "0", so Save is offered.
    const bool unchanged = text == server_value;
    ImGui::BeginDisabled(unchanged);
    // Keyboard navigation can still press a disabled button in this Dear ImGui: the test is repeated.
    if (ImGui::Button("Save") && !unchanged) save_server_setting(state, net, key, text);
    ImGui::EndDisabled();
    if (help) help_marker(help);
    ImGui::PopID();
}

void AdminPanel::render_server_settings(AppState& state, NetworkClient& net) {
    // Searched by its title only; a search that names it forces it open.
    if (filter[0] != 0) {
        if (!section_filter_matches("Server Settings")) return;
        // Repeated on each frame of a matching search, so the header cannot be folded until the
        // filter is emptied.
        ImGui::SetNextItemOpen(true, ImGuiCond_Always);
    }
    if (!ImGui::CollapsingHeader("Server Settings")) return;

    // The loading text lasts for this one frame. After it the rows are drawn from whatever the
    // list holds, which is nothing until the answer arrives.
    if (!state.server_settings_loaded) {
        net.send(MessageType::ServerSettingListRequest, ServerSettingListRequest{});
        state.server_settings_loaded = true;
        ImGui::TextDisabled("Loading settings...");
        return;
    }
    // A refusal reads in the error colour here as in the other settings rows.
    show_settings_status(state);
    // Sends nothing itself: the request goes out when the loaded flag is next tested.
    if (ImGui::Button("Refresh##settings")) {
        state.server_settings_loaded = false;
        settings_edits_synced = false;
    }
    // Waits for a list with entries, since marking an empty copy as synced would leave the rows to
    // start from blank text. Clearing first drops unsaved edits and keys that are no longer
    // listed.
    if (!settings_edits_synced && !state.server_settings.empty()) {
        settings_edits.clear();
        for (const ServerSetting& s : state.server_settings) settings_edits[s.key] = s.value;
        settings_edits_synced = true;
    }
    ImGui::Separator();

    for (const ServerSetting& setting : state.server_settings) {
        const SettingKind kind = setting_kind(setting.key);
        if (kind == SettingKind::KeptOut) continue;
        const char* label = setting_label(setting.key);
        // A row stays when either its raw key or its visible label matches the search.
        if (!section_filter_matches(setting.key.c_str()) && !section_filter_matches(label)) continue;

        ImGui::PushID(setting.key.c_str());
        // read_only binds the owner too, while owner_only is lifted for the owner.
        const bool locked = setting.read_only || (setting.owner_only && !state.is_owner);
        // A key without a copy yet gets an empty one here.
        std::string& edit = settings_edits[setting.key];
        // What follows the editor on its line: Save, or the note that says why there is none.
        const char* note = setting.read_only ? "(read-only)" : locked ? "(owner only)" : nullptr;
        const float after = note != nullptr ? ImGui::CalcTextSize(note).x : small_button_width("Save");
        const float trailing = ImGui::GetStyle().ItemSpacing.x + after;
        // The editors' usual width (Dear ImGui's default item width), and the least that still shows
        // a short value.
        const float preferred = ImGui::CalcItemWidth();
        const float least = 10.0f * ImGui::GetFontSize();
        std::string hidden;
        ImGui::BeginDisabled(locked);
        switch (kind) {
        case SettingKind::OnOff: {
            bool ticked = setting_ticked(edit);
            // The edit is rewritten only on a click, so another spelling of the value stays as
            // received until then.
            if (ImGui::Checkbox(editor_row(label, 0.0f, ImGui::GetFrameHeight(), trailing, hidden), &ticked))
                edit = ticked ? "true" : "false";
            break;
        }
        case SettingKind::WholeNumber: {
            // Text that is not a number shows as 0, but the edit keeps that text until the number
            // is changed.
            int value = parse_setting_int(edit);
            if (ImGui::InputInt(editor_row(label, preferred, least, trailing, hidden), &value, 1, 100))
                edit = std::to_string(value);
            break;
        }
        case SettingKind::Secret:
        case SettingKind::Text: {
            char buffer[SETTING_BUFFER];
            copy_to(buffer, edit);
            const ImGuiInputTextFlags flags = kind == SettingKind::Secret ? ImGuiInputTextFlags_Password : 0;
            // The edit is replaced only when the box reports a change, so merely drawing a value
            // longer than the buffer does not shorten it.
            if (input_text(editor_row(label, preferred, least, trailing, hidden), buffer, sizeof buffer, flags))
                edit = buffer;
            break;
        }
        // Not reached, as the loop skips this kind before drawing.
        case SettingKind::KeptOut: break;
        }
        ImGui::EndDisabled();
        same_line_if_fits(after);
        // A row has a note exactly when it is locked, so locked rows never offer Save.
        if (note == nullptr) {
            if (ImGui::Button("Save")) save_server_setting(state, net, setting.key.c_str(), edit);
        } else {
            ImGui::TextDisabled("%s", note);
        }
        ImGui::PopID();
    }
}

// setting_int_edits and setting_int_seen must be cleared together: with the seen text left behind,
// an edit would restart at 0 and not be read again, because the server's text would look
// unchanged.
void AdminPanel::reset_server_view() {
    settings_edits.clear();
    settings_edits_synced = false;
    setting_int_edits.clear();
    setting_int_seen.clear();
    health_requested_at = 0;
    storage_requested = false;
    storage_delete_id = 0;
    storage_delete_name.clear();
    rules_edit[0] = 0;
    rules_seen.clear();
}

}  // namespace zenth::client
