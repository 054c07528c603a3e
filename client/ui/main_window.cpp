#include "client/ui/main_window.hpp"
#include "client/ui/voice_effects_panel.hpp"
#include "client/voice/voice_client.hpp"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/app/version.hpp"
#include "client/chat/message_actions.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/admin/moderation_popups.hpp"
#include "client/security/security_window.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/navigation.hpp"
#include "client/ui/overlays.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/theme.hpp"
#include "client/ui/user_menu.hpp"
#include "client/voice/streamers.hpp"
#include "client/ui/readable_colour.hpp"
#include "shared/protocol/messages.hpp"
#include "shared/util/subprocess.hpp"

namespace zenth::client {

namespace {

const ImVec4 RED(1.0f, 0.4f, 0.4f, 1.0f);

// The logo for the login screen. Needs the window's GL context; without one (or without the file)
// nothing is loaded and the next frame tries again.
bool load_window_logo(MainWindow& window) {
    if (SDL_GL_GetCurrentContext() == nullptr) return false;
    int width = 0, height = 0;
    const unsigned int texture = load_logo_texture(&width, &height);
    if (texture == 0) return false;
    window.logo_texture = texture;
    window.logo_width = width;
    window.logo_height = height;
    return true;
}

// Whether a popup other than `id` is open at the root level; a second modal opened there would
// replace it, so invitations wait their turn.
bool other_root_popup_open(const char* id) {
    return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) && !ImGui::IsPopupOpen(id);
}

void centred_text_disabled(const char* text) {
    const float w = ImGui::CalcTextSize(text).x;
    ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetWindowWidth() - w) * 0.5f));
    ImGui::TextDisabled("%s", text);
}

}  // namespace

ColumnWidths layout_columns(float available_width, float scale, bool show_sidebar, bool show_userlist,
                            float sidebar_width, float userlist_width, float sidebar_min) {
    const float split = 6.0f * scale;
    ColumnWidths w;
    w.sidebar = clamp_column_width(sidebar_width, std::max(120.0f * scale, sidebar_min), 0.4f * available_width);
    w.userlist = clamp_column_width(userlist_width, 100.0f * scale, 0.35f * available_width);
    float sides = 0.0f, splits = 0.0f;
    if (show_sidebar) sides += w.sidebar, splits += split;
    if (show_userlist) sides += w.userlist, splits += split;
    // The centre keeps 200 pixels at the scale (its composer's buttons and a box to type in) while
    // the shown side columns can give them up, each in proportion to its width; the three columns
    // and their splitters never run past the window.
    const float room = std::max(0.0f, available_width - splits - 200.0f * scale);
    if (sides > room) {
        const float k = room / sides;
        w.sidebar *= k;
        w.userlist *= k;
        sides = room;
    }
    w.centre = std::max(0.0f, available_width - splits - sides);
    return w;
}

LoginLayout layout_login(ImVec2 work_pos, ImVec2 work_size, float scale, bool show_panel) {
    const float margin = 8.0f * scale;
    const float half_form = 0.5f * login_form_width(work_size.x, scale);
    const float logo = 176.0f * scale;
    const float panel = show_panel ? 312.0f : 0.0f;
    LoginLayout out;
    out.form_height = std::min(500.0f * scale, std::max(0.0f, work_size.y - 2.0f * margin));
    // When the servers panel does not fit beside the form, it goes under it (the panel sees that it
    // has no room on the right): the form keeps the top three fifths of the height, the panel the
    // rest, and each scrolls what it cannot show.
    if (show_panel && 2.0f * half_form + panel > work_size.x - 2.0f * margin) {
        const float height = std::max(0.0f, work_size.y - 2.0f * margin - LOGIN_PANEL_GAP);
        out.form_height = std::min(out.form_height, 0.6f * height);
        out.show_logo = false;
        out.form_centre = ImVec2(work_pos.x + work_size.x * 0.5f, work_pos.y + margin + 0.5f * out.form_height);
        return out;
    }
    out.show_logo = 2.0f * half_form + logo + panel <= work_size.x - 2.0f * margin;
    const float left = half_form + (out.show_logo ? logo : 0.0f);
    const float right = half_form + panel;
    const float lowest = work_pos.x + margin + left;
    const float highest = work_pos.x + work_size.x - margin - right;
    const float centre_x = work_pos.x + work_size.x * 0.5f;
    out.form_centre = ImVec2(highest < lowest ? lowest : std::clamp(centre_x, lowest, highest),
                             work_pos.y + work_size.y * 0.5f);
    return out;
}

float message_area_height(float available_height, float composer_height, float scale, float window_padding_y,
                          float item_spacing_y) {
    const float need = composer_height > 0 ? composer_height + window_padding_y + 2.0f : 60.0f * scale;
    return available_height - std::min(0.6f * available_height, need) - item_spacing_y;
}

// ---- Error popup ----

void ErrorPopup::show(const std::string& text) {
    message = text;
    open_requested = true;
}

void ErrorPopup::render(AppState&, NetworkClient&) {
    if (open_requested) {
        ImGui::OpenPopup("Error");
        open_requested = false;
    }
    if (ImGui::BeginPopupModal("Error", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        bounded_text(message);
        ImGui::Spacing();
        if (ImGui::Button("OK", ImVec2(120.0f * ui_scale(), 0))) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

// ---- MainWindow ----

MainWindow::MainWindow()
    : ticks([] { return static_cast<uint32_t>(SDL_GetTicks()); }),
      load_logo(load_window_logo),
      probe_hardware_h264([] { return VideoStreamer::probe_hardware_h264(); }) {
    install_message_actions(message_panel);
    install_message_media(message_panel);
    // Message authors, in channels and in direct messages, open the one user menu.
    auto user_menu = [](const std::string& popup_id, uint32_t user_id, const std::string& name, AppState& state,
                        NetworkClient& net, ClientConfig& config) {
        show_user_context_menu(popup_id.c_str(), user_id, name, state, net, config, 0);
    };
    message_panel.hooks.user_menu = user_menu;
    dm_panel.user_menu = user_menu;
    thread_view.user_menu = user_menu;
    voice_panel.soundboard_contents = [this](AppState& state, NetworkClient& net) { soundboard_panel.render(state, net); };
}

MainWindow::~MainWindow() {
    if (logo_texture != 0 && SDL_GL_GetCurrentContext() != nullptr) {
        const GLuint texture = logo_texture;
        glDeleteTextures(1, &texture);
    }
}

void MainWindow::render(AppState& state, NetworkClient* net_ptr, VoiceClient& voice, ClientConfig& config,
                        SoundboardPlayer& soundboard, Theme& theme, DmHistory& dm_history) {
    NetworkClient& net = *net_ptr;  // never null: App always passes its client

    // 1. A panel asked for the settings window.
    if (state.open_settings_requested) {
        settings_open = true;
        state.open_settings_requested = false;
    }
    // 2. A jump to a message (a notification, a search hit, a pin): switch channel if needed, then
    // scroll to the message instead of the bottom.
    if (state.jump_request_channel_id != 0) {
        const uint32_t channel = state.jump_request_channel_id;
        const uint64_t message = state.jump_request_message_id;
        state.jump_request_channel_id = 0;
        state.jump_request_message_id = 0;
        if (channel != state.current_channel_id) select_channel(state, net, channel, config);
        state.scroll_to_message_id = message;
        state.scroll_to_bottom = false;
    }
    // 3. The settings window; called with the flag cleared too, so a window closed from outside still
    // stops its microphone test and autosaves once.
    if (settings_open || settings_panel.was_open) settings_panel.render(&settings_open, config, state, net, theme);
    // 4. Either a session's layout or the login screen.
    const ConnectionState cs = state.connection_state;
    if (cs == ConnectionState::LoggedIn || cs == ConnectionState::ReconnectWait) {
        render_logged_in(state, net, voice, config, soundboard, theme, dm_history);
    } else {
        render_login_branch(state, net, config);
    }
    // 5. The server's key changed, and voice invitations. These modals are begun after every other
    // window of the frame: Dear ImGui 1.86 asserts when a window appears for the first time after a
    // modal that also appears for the first time in the same frame (the key warning can come with
    // the first frame of a session). Modals are drawn above all windows whatever the order.
    admin_panel.render_modals(state, net);
    if (!state.fingerprint_previous.empty()) render_fingerprint_modal(state, config);
    render_voice_invites(state, net);
}

void MainWindow::render_fingerprint_modal(AppState& state, ClientConfig& config) {
    const char* id = "Server Fingerprint Changed";
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const float s = ui_scale();
    ImGui::TextColored(readable_here(RED), "WARNING: This server's identity has changed.");
    ImGui::Spacing();
    ImGui::PushTextWrapPos(520.0f * s);
    bounded_text_wrapped("The fingerprint for " + config.server_host + ":" + std::to_string(config.server_port) +
                         " differs from the one you trusted previously. This could mean the server was reinstalled, "
                         "OR it could mean someone is impersonating it (a man-in-the-middle attack).");
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    bounded_text("Previously trusted: " + state.fingerprint_previous);
    bounded_text("Now seen:           " + state.fingerprint_seen);
    ImGui::Spacing();
    ImGui::TextUnformatted("If you didn't expect this, disconnect now and verify with the server admin.");
    if (state.connection_state != ConnectionState::LoggedIn) {
        ImGui::TextDisabled("Nothing was sent to the server. Trusting lets you log in again.");
    }
    ImGui::Spacing();
    if (ImGui::Button("Trust new fingerprint", ImVec2(200.0f * s, 0))) {
        // The one place where a remembered server key is replaced: the user accepted the new one.
        for (ServerHistoryEntry& e : config.server_history) {
            if (e.host != config.server_host || e.port != config.server_port) continue;
            e.fingerprint = state.fingerprint_seen;
            if (!state.server_name.empty()) e.name = state.server_name;
            break;
        }
        // A key named by an invite link is a hint for the next connection; the accepted key replaces
        // it, or a server without a history entry would be refused again for the old hint.
        if (!state.expected_fingerprint.empty()) state.expected_fingerprint = state.fingerprint_seen;
        state.fingerprint_previous.clear();
        state.fingerprint_seen.clear();
        // The login form's "Server identity changed" refusal is answered: the next login uses the
        // trusted key, and a refusal still shown under the form would be stale.
        if (state.connection_state != ConnectionState::LoggedIn) state.status_text.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Disconnect", ImVec2(120.0f * s, 0))) {
        state.fingerprint_previous.clear();
        state.fingerprint_seen.clear();
        state.disconnect_requested = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void MainWindow::render_voice_invites(AppState& state, NetworkClient& net) {
    const float s = ui_scale();
    // One invitation at a time: Dear ImGui keeps one modal per level, so the others wait until this
    // one is answered (and until any other dialog at the root is closed).
    if (state.voice_invites.empty()) return;
    const VoiceInviteBroadcast invite = state.voice_invites.front();
    const std::string id = "Voice Invite##" + std::to_string(invite.inviter_id);
    if (!ImGui::IsPopupOpen(id.c_str())) {
        if (other_root_popup_open(id.c_str())) return;
        ImGui::OpenPopup(id.c_str());
    }
    if (!ImGui::BeginPopupModal(id.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    bounded_text(bounded_name(invite.inviter_name) + " invited you to voice channel \"" +
                 bounded_name(invite.channel_name) + "\"");
    ImGui::Spacing();
    if (ImGui::Button("Accept", ImVec2(120.0f * s, 0))) {
        net.send(MessageType::VoiceJoinRequest, VoiceJoinRequest{invite.channel_id});
        state.voice_invites.erase(state.voice_invites.begin());
        ImGui::CloseCurrentPopup();
    } else {
        ImGui::SameLine();
        if (ImGui::Button("Decline", ImVec2(120.0f * s, 0))) {
            state.voice_invites.erase(state.voice_invites.begin());
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

void MainWindow::render_logged_in(AppState& state, NetworkClient& net, VoiceClient& voice, ClientConfig& config,
                                  SoundboardPlayer&, Theme&, DmHistory& history) {
    dm_history = &history;
    voice_client = &voice;
    render_layout(state, net, config, voice);
    if (splash_done) render_version_mark();

    // After the layout, in this order.
    error_popup.render(state, net);
    if (state.server_browser_open) ImGui::OpenPopup("Server Browser##modal");
    server_browser.render_modal(state, config, true);
    quick_switcher.render(state, net, config);
    spatial_panel.render(state, config);
    render_voice_effects_panel(state, config, voice.effect_chain(), &effects_tuner);
    render_create_thread_dialog(state, net);
    render_report_dialog(state, net);
    if (state.connection_state == ConnectionState::ReconnectWait) {
        render_reconnect_overlay(state, reconnect_quip_base, ticks());
    }
    render_screen_share(state, net, config);
    if (state.file_drag_active) render_drop_overlay();
    render_security_window(state, net);
    // The members' moderation windows, in this order.
    render_rules_popup(state, net);
    moderation_window.render(state, net);
    render_moderator_warning(state);

    // Notices and effects.
    render_toasts(state);
    render_particles(state);
    render_matrix_rain(state);
    render_snow(state);
    render_disco(state);
    render_splash_or_mark(state, logo_texture, splash_started_at, splash_done, ticks());
}

// The source dialog: opened when the voice panel asks; its answer becomes the share source and the
// start request (the share itself starts when the server accepts).
void MainWindow::render_screen_share(AppState& state, NetworkClient& net, ClientConfig& config) {
    if (state.screen_share_dialog_requested && !screen_source_dialog.open) screen_source_dialog.refresh();
    if (screen_source_dialog.open && screen_source_dialog.render()) {
        state.screen_share_source = screen_source_dialog.chosen;
        state.screen_share_dialog_requested = false;
        state.own_stream_h264 = probe_hardware_h264 && probe_hardware_h264();
        StartVideoStreamRequest request;
        request.voice_channel_id = state.voice_channel_id;
        request.width = static_cast<uint16_t>(config.stream_width);
        request.height = static_cast<uint16_t>(config.stream_height);
        request.fps = static_cast<uint8_t>(config.stream_fps);
        request.has_audio = true;
        request.codec = state.own_stream_h264 ? 1 : 0;
        net.send(MessageType::StartVideoStreamRequest, request);
    }
    if (!screen_source_dialog.open) state.screen_share_dialog_requested = false;
}

void MainWindow::render_connection_banner(AppState& state) {
    if (banner_dismissed) return;
    const float s = ui_scale();
    const bool plaintext = state.connection_plaintext;
    const ImVec4 base = state.theme.colors[plaintext ? ThemeError : ThemeSuccess];
    // The warning is white on a deep red in every theme. The badge is a light tint of the window
    // towards the theme's success colour, with the theme's text colour on it: each theme makes its
    // text readable on its window, so the badge reads in light themes as in dark ones (its green
    // text on a darkened green could hardly be read in Light).
    const ImVec4 badge_bg = plaintext ? ImVec4(base.x * 0.7f, base.y * 0.7f, base.z * 0.7f, 0.9f)
                                      : ImVec4(base.x, base.y, base.z, 0.25f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, badge_bg);
    const char* id = plaintext ? "##PlaintextWarn" : "##EncryptedBadge";
    ImGui::BeginChild(id, ImVec2(0, (plaintext ? 24.0f : 18.0f) * s), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    const char* text = plaintext ? "WARNING: Connection is NOT encrypted" : "Encrypted";
    const float width = ImGui::GetWindowWidth();
    ImGui::SetCursorPos(ImVec2((width - ImGui::CalcTextSize(text).x) * 0.5f, plaintext ? 3.0f : 1.0f));
    ImGui::TextColored(plaintext ? ImVec4(1, 1, 1, 1) : state.theme.colors[ThemeText], "%s", text);
    ImGui::SameLine();
    // The close button ends a scaled two pixels before the banner's right edge, placed from its width
    // as drawn in the current font: a fixed offset cut it off once the font grew with the scale.
    const float close_w = small_button_width("x##banner");
    ImGui::SetCursorPos(ImVec2(std::max(0.0f, width - close_w - 2.0f * s), plaintext ? 2.0f : 0.0f));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(1, 1, 1, plaintext ? 0.2f : 0.15f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(1, 1, 1, plaintext ? 0.3f : 0.25f));
    if (ImGui::SmallButton("x##banner")) banner_dismissed = true;
    ImGui::PopStyleColor(3);
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void MainWindow::render_layout(AppState& state, NetworkClient& net, ClientConfig& config, VoiceClient& voice) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float s = ui_scale();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##MainWindow", nullptr, flags);

    render_connection_banner(state);
    render_lockdown_banner(state);

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float W = avail.x, H = avail.y;
    // The sidebar is never narrower than its rows need at the scale: its tab labels and own-user bar,
    // and the voice panel's rows while in a call. The widths drawn are limited to the window; the
    // widths the user chose stay in the settings, so a window that grows again gets them back.
    const float sidebar_min = std::max(120.0f * s, sidebar_min_width(state));
    ColumnWidths cols = layout_columns(W, s, config.show_sidebar, config.show_userlist, config.sidebar_width,
                                       config.userlist_width, sidebar_min);
    bool layout_changed = false;
    // A splitter drags the width as drawn; once moved, that width is the user's choice.
    auto drag = [&](const char* id, float drawn, float& chosen, bool inverted, float min, float max) {
        if (!draw_splitter(id, &drawn, inverted, min, max, H)) return;
        chosen = drawn;
        layout_changed = true;
    };

    if (config.show_sidebar) {
        ImGui::BeginChild("##Sidebar", ImVec2(cols.sidebar, H), true);
        // The list keeps at least 40 % of the column (and 100 pixels at the scale), and its region
        // holds the header and the tabs above a list of a few rows: in a low window a tall voice
        // panel goes on below it, reached by scrolling the column as a whole, instead of squeezing
        // the channels or the conversations to a line or less.
        const float column = ImGui::GetContentRegionAvail().y;
        const float list_height = std::max({100.0f * s, 0.4f * column, column - voice_panel_height,
                                            sidebar.chrome_height() + Sidebar::tab_list_min_height()});
        // The server header, tabs and channel and conversation lists draw into this region.
        ImGui::BeginChild("##ChannelList", ImVec2(0, list_height), false);
        sidebar.render(state, net, config, &settings_open);
        ImGui::EndChild();
        // The voice panel draws below the list; its height is measured for the next frame. When it
        // changed, this frame's list was sized by the old height and the panel's lower lines fall
        // outside the sidebar: another frame is asked for at once, since an idle client may build
        // none for a while.
        const float before = ImGui::GetCursorPosY();
        voice_panel.render(state, net, voice, config, &settings_open);
        const float measured = ImGui::GetCursorPosY() - before;
        if (measured != voice_panel_height) state.redraw_requested = true;
        voice_panel_height = measured;
        ImGui::EndChild();
        drag("##lsplit", cols.sidebar, config.sidebar_width, false, sidebar_min, 0.4f * W);
        cols = layout_columns(W, s, config.show_sidebar, config.show_userlist, config.sidebar_width,
                              config.userlist_width, sidebar_min);
    }

    ImGui::BeginChild("##Center", ImVec2(cols.centre, H), false);
    render_centre(state, net, config, H);
    ImGui::EndChild();

    if (config.show_userlist) {
        drag("##rsplit", cols.userlist, config.userlist_width, true, 100.0f * s, 0.35f * W);
        // The member list draws into this region.
        ImGui::BeginChild("##UserList", ImVec2(0, H), true);
        member_list.render(state, net, config);
        ImGui::EndChild();
    }

    // Column widths reach the settings file one second after the last change, not on every frame.
    const uint32_t now = ticks();
    if (layout_changed) {
        layout_save_pending = true;
        layout_changed_at = now;
    }
    if (layout_save_pending && now - layout_changed_at > 1000) {
        config.save();
        layout_save_pending = false;
    }
    ImGui::End();
}

void MainWindow::render_centre(AppState& state, NetworkClient& net, ClientConfig& config, float height) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The channel composer's height of the previous frame sizes the list above it.
    const float message_height =
        message_area_height(height, message_input.last_height, ui_scale(), style.WindowPadding.y, style.ItemSpacing.y);
    sync_draft_scope(state);
    if (state.show_friends) {
        ImGui::BeginChild("##FriendsContent", ImVec2(0, 0), true);
        friends_panel.render(state, net, config);
        ImGui::EndChild();
    } else if (state.show_admin) {
        // A section's row wider than a narrow centre at a large scale is reached by scrolling sideways.
        ImGui::BeginChild("##AdminContent", ImVec2(0, 0), true, ImGuiWindowFlags_HorizontalScrollbar);
        admin_panel.render(state, net, config);
        ImGui::EndChild();
    } else if (state.dm_mode && state.show_saved_notes) {
        ImGui::BeginChild("##SavedMessages", ImVec2(0, 0), true);
        if (dm_history != nullptr) dm_panel.render_saved_notes(state, *dm_history);
        ImGui::EndChild();
    } else if (state.dm_mode && state.open_dm_id != 0) {
        const float thread_width = state.open_dm_thread_id != 0 ? 310.0f : 0.0f;
        ImGui::BeginChild("##DmMainArea", ImVec2(ImGui::GetContentRegionAvail().x - thread_width, 0), false);
        const float dm_height = message_area_height(ImGui::GetContentRegionAvail().y, dm_input.last_height, ui_scale(),
                                                    style.WindowPadding.y, style.ItemSpacing.y);
        ImGui::BeginChild("##DmMessages", ImVec2(0, dm_height), true);
        dm_media.cache = &state.media_cache;
        dm_panel.media = &dm_media;
        if (voice_client != nullptr) dm_panel.render(state, net, config, *voice_client);
        ImGui::EndChild();
        ImGui::BeginChild("##DmInput", ImVec2(0, 0), true);
        if (dm_history != nullptr) dm_input.render(state, net, *dm_history);
        ImGui::EndChild();
        ImGui::EndChild();
        if (state.open_dm_thread_id != 0) {
            ImGui::SameLine();
            dm_panel.render_thread_panel(state, net);
        }
    } else if (state.dm_mode) {
        ImGui::BeginChild("##DmPlaceholder", ImVec2(0, 0), true);
        // Centred in the region, and wrapped inside it where the centre is narrower than the line.
        const char* text = "Select a conversation to start messaging";
        const float room = ImGui::GetContentRegionAvail().x;
        const ImVec2 size = ImGui::CalcTextSize(text, nullptr, false, room);
        ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + std::max(0.0f, (room - size.x) * 0.5f),
                                   ImGui::GetContentRegionAvail().y * 0.45f));
        ImGui::PushStyleColor(ImGuiCol_Text, readable_here(ImVec4(0.5f, 0.5f, 0.5f, 1.0f)));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        ImGui::EndChild();
    } else if (state.open_thread_id != 0) {
        ImGui::BeginChild("##ThreadView", ImVec2(0, 0), true);
        thread_view.render(state, net, config);
        ImGui::EndChild();
    } else {
        ImGui::BeginChild("##Messages", ImVec2(0, message_height), true);
        dm_media.cache = &state.media_cache;
        message_panel.media = &dm_media;
        message_input.gif_picker.media = &dm_media;
        message_panel.render(state, net, config);
        ImGui::EndChild();
        ImGui::BeginChild("##Input", ImVec2(0, 0), true);
        message_input.render(state, net);
        ImGui::EndChild();
    }
}

void MainWindow::render_create_thread_dialog(AppState& state, NetworkClient& net) {
    const char* id = "Create Thread##thread_create";
    if (state.create_thread_open) {
        ImGui::OpenPopup(id);
        state.create_thread_open = false;
    }
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const float s = ui_scale();
    ImGui::TextUnformatted("Thread Title (max 100 chars):");
    ImGui::SetNextItemWidth(350.0f);
    input_text("##thread_title", thread_title, sizeof thread_title);
    ImGui::Checkbox("Temporary", &thread_temporary);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Temporary threads purge all messages when they expire");
    ImGui::Spacing();
    const size_t length = std::strlen(thread_title);
    ImGui::BeginDisabled(length == 0 || length > 100);
    const bool create = ImGui::Button("Create", ImVec2(120.0f * s, 0));
    ImGui::EndDisabled();
    if (create && length > 0 && length <= 100) {
        CreateThreadRequest request;
        request.channel_id = state.create_thread_channel_id;
        request.parent_message_id = state.create_thread_message_id;
        request.title = thread_title;
        request.temporary = thread_temporary;
        net.send(MessageType::CreateThreadRequest, request);
        thread_title[0] = '\0';
        thread_temporary = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(120.0f * s, 0))) {
        thread_title[0] = '\0';
        thread_temporary = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void MainWindow::render_login_branch(AppState& state, NetworkClient& net, ClientConfig& config) {
    banner_dismissed = false;
    if (logo_texture == 0 && load_logo) load_logo(*this);

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float s = ui_scale();
    const bool show_panel = !config.server_history.empty() || server_browser.show_add_form;
    const LoginLayout layout = layout_login(vp->WorkPos, vp->WorkSize, s, show_panel);
    const ImVec2 c = layout.form_centre;
    const float form_top = c.y - layout.form_height * 0.5f;
    login_screen.place_centre = c;
    login_screen.place_height = layout.form_height;
    if (logo_texture != 0 && layout.show_logo) {
        ImGui::SetNextWindowPos(ImVec2(c.x - 376.0f * s, form_top + 12.0f * s));
        ImGui::SetNextWindowSize(ImVec2(160.0f * s, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
        const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoBackground |
                                       ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoNav;
        if (ImGui::Begin("##login_logo", nullptr, flags)) {
            const float side = 128.0f * s;
            const float window_width = 160.0f * s;
            ImGui::SetCursorPosX((window_width - side) * 0.5f);
            const ImVec2 min = ImGui::GetCursorScreenPos();
            ImGui::Dummy(ImVec2(side, side));
            ImDrawList* draw = ImGui::GetWindowDrawList();
            draw->PushClipRect(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), false);
            const ImVec4& button = state.theme.colors[ThemeButton];
            const float rgb[3] = {button.x, button.y, button.z};
            draw_logo(draw, logo_texture, rgb, min, ImVec2(min.x + side, min.y + side), 1.0f);
            draw->PopClipRect();
            ImGui::Dummy(ImVec2(0, 6.0f * s));
            const float name_width = ImGui::CalcTextSize("Vyn").x;
            ImGui::SetCursorPosX((window_width - name_width) * 0.5f);
            ImGui::TextUnformatted("Vyn");
            char version[32];
            std::snprintf(version, sizeof version, "v%s", CLIENT_VERSION);
            centred_text_disabled(version);
        }
        ImGui::End();
        ImGui::PopStyleColor(2);
        ImGui::PopStyleVar();
    }

    login_screen.render(state, net, config, &settings_open);
    server_browser.render_side_panel(state, config, c.x + 200.0f * s, form_top, layout.form_height);
    // A newly selected row fills the login form once.
    if (server_browser.selected_index != server_browser.applied_index) {
        server_browser.applied_index = server_browser.selected_index;
        const int i = server_browser.selected_index;
        if (i >= 0 && static_cast<size_t>(i) < config.server_history.size()) {
            const ServerHistoryEntry& e = config.server_history[static_cast<size_t>(i)];
            login_screen.prefill(e.host, e.port);
        }
    }
}

void MainWindow::prev_channel(AppState& state, NetworkClient* net, ClientConfig& config) {
    if (net) zenth::client::prev_channel(state, *net, config);
}
void MainWindow::next_channel(AppState& state, NetworkClient* net, ClientConfig& config) {
    if (net) zenth::client::next_channel(state, *net, config);
}
void MainWindow::prev_unread_channel(AppState& state, NetworkClient* net, ClientConfig& config) {
    if (net) zenth::client::prev_unread_channel(state, *net, config);
}
void MainWindow::next_unread_channel(AppState& state, NetworkClient* net, ClientConfig& config) {
    if (net) zenth::client::next_unread_channel(state, *net, config);
}

}  // namespace zenth::client
