/*
 * Draws the right-click menu for one user and carries out what is clicked in it. On each frame the
 * open popup is drawn, the state and settings are reduced to a plain record of entries, and the
 * drawing functions walk that record, so who may see what is decided apart from the widgets.
 * Clicks become requests to the server, edits of the shared state or changes to the local
 * settings. The text boxes work on one set of buffers shared by all popups, which has to be
 * refilled when a popup opens and left alone while it stays open.
 */
#include "client/ui/user_menu.hpp"

#include <imgui.h>

#include <algorithm>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/security/security_window.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/avatar.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/readable_colour.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

// Seconds, passed on unconverted by the "Timeout" sub-menu: 1 day is 24 * 3600 = 86400 and 1 week
// is 7 * 86400 = 604800.
const DurationChoice TIMEOUT_CHOICES[6] = {{"60 seconds", 60}, {"5 minutes", 300},  {"10 minutes", 600},
                                           {"1 hour", 3600},   {"1 day", 86400},    {"1 week", 604800}};
// Minutes, unlike the two tables around it: 1 day is 24 * 60 = 1440 and 30 days are 30 * 1440 =
// 43200. The value 0 stands for no time limit.
const DurationChoice ROLE_DURATION_CHOICES[5] = {
    {"Permanent", 0}, {"For 1 hour", 60}, {"For 1 day", 1440}, {"For 7 days", 10080}, {"For 30 days", 43200}};
// Seconds again: 30 days are 30 * 86400 = 2592000. As with the roles, 0 means permanent rather
// than a ban of no length.
const DurationChoice BAN_CHOICES[5] = {
    {"1 Hour", 3600}, {"24 Hours", 86400}, {"7 Days", 604800}, {"30 Days", 2592000}, {"Permanent", 0}};

// The index is the presence value that is stored and sent, so reordering these labels would change
// what a click means.
const char* const PRESENCE_LABELS[5] = {"Online", "Idle", "Do Not Disturb", "Invisible", "Lurking"};

namespace {

constexpr uint32_t EVERYONE_ROLE_ID = 1;  // every member holds it; never assigned by hand
constexpr float MENU_AVATAR_SIZE = 32.0f;
constexpr float BIO_WRAP = 220.0f;

// Runs parallel to PRESENCE_LABELS: the status sub-menu indexes both with the same i, so an entry
// added or moved in one must be added or moved in the other.
const ImVec4 PRESENCE_DOTS[5] = {
    ImVec4(0.2f, 0.9f, 0.3f, 1.0f), ImVec4(0.95f, 0.6f, 0.1f, 1.0f), ImVec4(0.9f, 0.2f, 0.2f, 1.0f),
    ImVec4(0.5f, 0.5f, 0.5f, 1.0f), ImVec4(0.6f, 0.3f, 0.9f, 1.0f)};

// Which popup the buffers were last filled for, and the frame it was last drawn in: a popup drawn
// without having been drawn in the previous frame (or another popup) has just opened.
ImGuiID g_filled_popup = 0;
// Starts at -2 so that no first popup counts as already shown: even in frame 0 the test compares
// against 0 and -1 only.
int g_last_drawn_frame = -2;

// One matching bit is enough, and the administrator bit satisfies every check. For PERM_MUTE_USERS
// the mask is 0x80000200: a user holding 0x200 or 0x80000000 passes, one holding only 0x80 gets 0
// and fails.
bool granted(uint64_t own, uint64_t bit) { return (own & (PERM_ADMINISTRATOR | bit)) != 0; }

// Null both when the own user is in no voice channel (id 0) and when the state holds no list for
// that channel. Otherwise the pointer leads into the state's own map, so use it at once and do not
// keep it across changes to that map.
const std::vector<VoiceParticipant>* own_voice_participants(const AppState& state) {
    if (state.voice_channel_id == 0) return nullptr;
    auto it = state.voice_participants.find(state.voice_channel_id);
    return it == state.voice_participants.end() ? nullptr : &it->second;
}

// Painting on the draw list does not move the layout cursor, so the Dummy reserves the room and
// SameLine puts the next item beside it. The circle covers 8 scaled units of the 10 reserved,
// which leaves a gap of 2 before the label.
void presence_dot(const ImVec4& colour) {
    const float s = ui_scale();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float font_h = ImGui::GetFontSize();
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(p.x + 4 * s, p.y + font_h * 0.5f), 4 * s,
                                                ImGui::GetColorU32(colour));
    ImGui::Dummy(ImVec2(10 * s, font_h));
    ImGui::SameLine();
}

// A volume slider over one entry of a per-user gain map (1.0 = 100 %, absent = 1.0), with its
// "Reset" button when the stored value read before the slider was not exactly 1.0.
void volume_slider(const char* slider_id, const char* reset_id, std::map<std::string, float>& volumes,
                   const std::string& username, bool show_reset) {
    // Looked up with find because operator[] would add an entry for every user whose menu is
    // merely drawn.
    auto it = volumes.find(username);
    float percent = it == volumes.end() ? 100.0f : it->second * 100.0f;
    ImGui::SetNextItemWidth(150.0f);
    // The map is written only when the slider reports an edit, and it stores a gain instead of a
    // percentage: 150 becomes 1.5.
    if (ImGui::SliderFloat(slider_id, &percent, 0.0f, 200.0f, "%.0f%%")) volumes[username] = percent / 100.0f;
    if (show_reset) {
        ImGui::SameLine();
        // Erasing the entry is the reset, since an absent user counts as 1.0.
        if (ImGui::SmallButton(reset_id)) volumes.erase(username);
    }
}

// Draws the entries for the own user. The text boxes edit the shared buffers, which were filled
// when the popup opened; typed text has no effect until its button is clicked.
void own_menu(AppState& state, NetworkClient& net, const UserMenuEntries& e) {
    UserMenuBuffers& b = user_menu_buffers();
    ImGui::Separator();
    if (ImGui::BeginMenu("Set Status")) {
        for (uint8_t i = 0; i < 5; ++i) {
            presence_dot(PRESENCE_DOTS[i]);
            // The third argument draws the check mark, so the current presence is the one ticked.
            // The value passed on is the loop index itself.
            if (ImGui::MenuItem(PRESENCE_LABELS[i], nullptr, state.own_presence == i))
                user_menu_set_presence(state, net, i);
        }
        ImGui::EndMenu();
    }
    ImGui::TextUnformatted("Custom Status");
    ImGui::SetNextItemWidth(180.0f);
    // The buffer is an array member, so sizeof gives its full 129 bytes including the terminator.
    // Turned into a pointer, the same expression would yield the pointer's size.
    input_text("##ctx_status", b.status, sizeof b.status);
    ImGui::SameLine();
    if (ImGui::SmallButton("Set##ctx_st")) user_menu_set_custom_status(state, net, b.status);
    // A compact menu ends here, without the bio box and the avatar entry.
    if (!e.bio_editor) return;
    ImGui::Separator();
    ImGui::TextUnformatted("Bio");
    input_text_multiline("##ctx_bio", b.bio, sizeof b.bio,
                         ImVec2(220.0f * ui_scale(), ImGui::GetTextLineHeight() * 3));
    // Only sends the request; unlike the custom status, the bio is not written to the state here.
    if (ImGui::SmallButton("Save Bio##ctx")) net.send(MessageType::SetBioRequest, SetBioRequest{b.bio});
    ImGui::Separator();
    // Raises a flag in the state instead of opening the settings from inside the popup.
    if (ImGui::MenuItem("Change Avatar...")) state.open_settings_requested = true;
}

// Draws the moderation entries, each behind its own flag because the permissions are independent:
// someone may be able to ban without being able to mute.
void moderation_menu(AppState& state, NetworkClient& net, uint32_t user_id, const UserMenuEntries& e) {
    if (!e.moderation) return;
    ImGui::Separator();
    if (e.mute) {
        if (ImGui::MenuItem("Mute Text"))
            net.send(MessageType::ModerateUserRequest, moderation_request(user_id, MODERATE_MUTE_TEXT, true, 0));
        if (ImGui::MenuItem("Mute Voice"))
            net.send(MessageType::ModerateUserRequest, moderation_request(user_id, MODERATE_MUTE_VOICE, true, 0));
        if (ImGui::BeginMenu("Timeout")) {
            for (const DurationChoice& c : TIMEOUT_CHOICES)
                if (ImGui::MenuItem(c.label))
                    net.send(MessageType::ModerateUserRequest,
                             moderation_request(user_id, MODERATE_TIMEOUT, true, c.value));
            ImGui::EndMenu();
        }
        // Both labels send the same request, a timeout with enabled = false; the label only tells
        // the user which restriction is being lifted.
        if (ImGui::MenuItem(e.lift_label))
            net.send(MessageType::ModerateUserRequest, moderation_request(user_id, MODERATE_TIMEOUT, false, 0));
    }
    if (e.moderation_notes && ImGui::MenuItem("Moderation Notes...")) state.moderation_notes_user_id = user_id;
    if (e.assign_role && ImGui::BeginMenu("Assign Role")) {
        for (const auto& [role_id, name] : e.roles) {
            // Dear ImGui derives a widget's identity from its label, so two roles with the same
            // name would clash without the role id on the id stack. The channels below need the
            // same.
            ImGui::PushID(static_cast<int>(role_id));
            if (ImGui::BeginMenu(bounded_display_text(bounded_name(name)).c_str())) {
                // These values are minutes, which is what role_request expects; the other two
                // tables must not be used here.
                for (const DurationChoice& c : ROLE_DURATION_CHOICES)
                    if (ImGui::MenuItem(c.label))
                        net.send(MessageType::AssignRoleRequest, role_request(user_id, role_id, c.value));
                ImGui::EndMenu();
            }
            ImGui::PopID();
        }
        ImGui::EndMenu();
    }
    if (e.move_to && ImGui::BeginMenu("Move to...")) {
        for (const auto& [channel_id, name] : e.move_targets) {
            ImGui::PushID(static_cast<int>(channel_id));
            if (ImGui::MenuItem(bounded_display_text(bounded_name(name)).c_str()))
                net.send(MessageType::MoveUserRequest, MoveUserRequest{user_id, channel_id});
            ImGui::PopID();
        }
        ImGui::EndMenu();
    }
    // Refers to the channel in current_channel_id, which is separate from the voice channel used
    // by the move and invitation entries.
    if (e.remove_from_channel && ImGui::MenuItem("Remove from Channel"))
        net.send(MessageType::RemoveFromChannelRequest, RemoveFromChannelRequest{state.current_channel_id, user_id});
    if (e.kick && ImGui::MenuItem("Kick")) net.send(MessageType::KickUserRequest, KickUserRequest{user_id, ""});
    if (e.ban && ImGui::BeginMenu("Ban")) {
        for (const DurationChoice& c : BAN_CHOICES)
            if (ImGui::MenuItem(c.label)) net.send(MessageType::BanUserRequest, ban_request(user_id, c.value));
        ImGui::EndMenu();
    }
}

// Draws the entries for anyone but the own user. The record was computed before drawing began, so
// a click that changes the state does not alter the entries below it until the next frame.
void other_menu(AppState& state, NetworkClient& net, ClientConfig& config, uint32_t user_id,
                const std::string& username, const UserMenuEntries& e) {
    UserMenuBuffers& b = user_menu_buffers();
    if (!e.bio.empty()) {
        // The wrap position is measured from the window's left edge, not from the cursor, hence
        // the cursor's x is added to get a column BIO_WRAP wide.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + BIO_WRAP);
        ImGui::PushStyleColor(ImGuiCol_Text, readable_here(ImVec4(0.6f, 0.6f, 0.6f, 1.0f)));
        bounded_text_wrapped(e.bio);
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
    }
    ImGui::Separator();
    // One of three: a friend can be written to, an open request shows as plain disabled text, and
    // everyone else can be added.
    switch (e.friend_entry) {
        case FriendEntry::SendMessage:
            if (ImGui::MenuItem("Send Message")) user_menu_send_message(state, net, user_id);
            break;
        case FriendEntry::Pending: ImGui::TextDisabled("Friend request pending"); break;
        case FriendEntry::AddFriend:
            if (ImGui::MenuItem("Add Friend")) net.send(MessageType::AddFriendRequest, AddFriendRequest{username, ""});
            break;
    }
    if (e.unblock && ImGui::MenuItem("Unblock"))
        net.send(MessageType::UnblockUserRequest, UnblockUserRequest{{user_id}});
    if (e.block && ImGui::MenuItem("Block")) net.send(MessageType::BlockUserRequest, BlockUserRequest{{user_id}});
    if (e.signing_keys && ImGui::MenuItem("Signing Keys...")) open_security_window_at_user(state, user_id);

    ImGui::Separator();
    ImGui::TextUnformatted("Nickname");
    ImGui::SetNextItemWidth(150.0f);
    input_text("##ctx_nick", b.nickname, sizeof b.nickname);
    ImGui::SameLine();
    // Nicknames, like the two volume maps, are keyed by user name and not by id.
    if (ImGui::SmallButton("Set##nick")) user_menu_set_nickname(config, username, b.nickname);
    // Looks at the box and not at the saved nickname, so the button also appears as soon as
    // something is typed.
    if (b.nickname[0] != '\0') {
        ImGui::SameLine();
        if (ImGui::SmallButton("Clear##nick")) {
            // The box has to be emptied by hand, because the buffers are refilled only when a
            // popup opens.
            b.nickname[0] = '\0';
            user_menu_set_nickname(config, username, "");
        }
    }

    if (e.voice_participant) {
        ImGui::Separator();
        switch (e.whisper) {
            case WhisperEntry::Disabled:
                // The last argument disables the item, so it is shown greyed and cannot be
                // clicked; the tooltip gives the reason.
                ImGui::MenuItem("Set as whisper target", nullptr, false, false);
                imgui_compat::item_tooltip("Whisper requires Push-to-Talk voice mode");
                break;
            case WhisperEntry::Set:
                // Whisper targets are a set of user ids in the local state; choosing one sends
                // nothing here.
                if (ImGui::MenuItem("Set as whisper target")) state.whisper_targets.insert(user_id);
                break;
            case WhisperEntry::On:
                if (ImGui::MenuItem("Whisper target (on)", nullptr, true)) state.whisper_targets.erase(user_id);
                break;
            case WhisperEntry::None: break;
        }
        ImGui::Separator();
        ImGui::TextUnformatted("Volume");
        volume_slider("##vol", "Reset", config.uservol, username, e.volume_reset);
        ImGui::TextUnformatted("Soundboard Volume");
        volume_slider("##sndvol", "Reset##sndvol", config.usersndvol, username, e.sound_volume_reset);
    } else if (e.invite_to_voice) {
        ImGui::Separator();
        if (ImGui::MenuItem("Invite to voice channel"))
            net.send(MessageType::VoiceInviteRequest, VoiceInviteRequest{state.voice_channel_id, user_id});
    }
    moderation_menu(state, net, user_id, e);
}

}  // namespace

// Computes the record without drawing, sending or changing anything. A field that is not set keeps
// its default, which for the flags means the entry is left out.
UserMenuEntries user_menu_entries(const AppState& state, const ClientConfig& config, uint32_t user_id,
                                  const std::string& username, int compact) {
    UserMenuEntries e;
    // Returning early leaves every other field at its default, so the own user is never offered
    // blocking, friend or moderation entries on themselves.
    if (user_id == state.own_user_id) {
        e.own = true;
        e.bio_editor = compact == 0;
        return e;
    }
    for (const UserInfo& u : state.users) {
        if (u.user_id == user_id && !u.bio.empty()) {
            e.bio = shorten_utf8(u.bio, MENU_BIO_MAX_BYTES);
            break;
        }
    }
    const FriendInfo* fr = nullptr;
    for (const FriendInfo& f : state.friends) {
        if (f.user_id == user_id) {
            fr = &f;
            break;
        }
    }
    // Status 2 is the accepted friendship; any other status in the list counts as a pending
    // request. No record at all leads to "Add Friend".
    if (fr == nullptr) e.friend_entry = FriendEntry::AddFriend;
    else e.friend_entry = fr->status == 2 ? FriendEntry::SendMessage : FriendEntry::Pending;
    const bool online_friend = fr != nullptr && fr->status == 2 && fr->online;

    // Id 0 names no user, so neither blocking nor keys are offered for it. For any other id
    // exactly one of block and unblock is set.
    if (user_id != 0) {
        const bool blocked = state.blocked_users.count(user_id) != 0;
        e.unblock = blocked;
        e.block = !blocked;
        e.signing_keys = state.key_book.has_keys(user_id);
    }

    // Participant means being in the same voice channel as the own user. Someone in a different
    // channel does not count, and is offered the invitation instead if they are an online friend.
    const std::vector<VoiceParticipant>* voice = own_voice_participants(state);
    const bool participant =
        voice != nullptr && std::any_of(voice->begin(), voice->end(),
                                        [&](const VoiceParticipant& p) { return p.user_id == user_id; });
    if (participant) {
        e.voice_participant = true;
        // Mode 1 is push-to-talk; in any other mode the whisper entry stays visible but disabled.
        if (config.voice_mode != 1) e.whisper = WhisperEntry::Disabled;
        else e.whisper = state.whisper_targets.count(user_id) ? WhisperEntry::On : WhisperEntry::Set;
        auto vol = config.uservol.find(username);
        // The exact comparison works because dragging back to 100 stores 100 / 100 = 1.0: the
        // reset button then disappears although the map still has an entry.
        e.volume_reset = vol != config.uservol.end() && vol->second != 1.0f;
        auto snd = config.usersndvol.find(username);
        e.sound_volume_reset = snd != config.usersndvol.end() && snd->second != 1.0f;
    } else if (voice != nullptr && online_friend) {
        e.invite_to_voice = true;
    }

    const uint64_t own = state.own_permissions;
    e.mute = granted(own, PERM_MUTE_USERS);
    e.moderation_notes = granted(own, PERM_KICK_USERS);
    // Kicking and the moderation notes share one permission.
    e.kick = e.moderation_notes;
    e.assign_role = granted(own, PERM_MANAGE_ROLES);
    e.ban = granted(own, PERM_BAN_USERS);
    const bool may_move = granted(own, PERM_MOVE_USERS);
    const bool may_remove = granted(own, PERM_REMOVE_FROM_CHANNEL);
    e.moderation = e.mute || e.kick || e.assign_role || e.ban || may_move || may_remove;
    if (e.mute) e.lift_label = state.user_mutes.count(user_id) ? "Remove Timeout" : "Unmute";
    if (e.assign_role)
        for (const RoleInfo& role : state.roles)
            if (role.role_id != EVERYONE_ROLE_ID) e.roles.emplace_back(role.role_id, role.name);
    // Moving needs the permission and a user who sits in the own voice channel. That channel is
    // left out of the targets, since the user is already there.
    if (may_move && participant) {
        e.move_to = true;
        for (const ChannelInfo& c : state.channels)
            if ((c.kind == 1 || c.kind == 2) && c.id != state.voice_channel_id) e.move_targets.emplace_back(c.id, c.name);
    }
    e.remove_from_channel = may_remove && state.current_channel_id != 0;
    return e;
}

// The request carries presence and custom status together, so the unchanged half is sent along
// from the state; user_menu_set_custom_status does the same the other way round.
void user_menu_set_presence(AppState& state, NetworkClient& net, uint8_t presence) {
    state.own_presence = presence;
    net.send(MessageType::SetStatusRequest, SetStatusRequest{presence, state.custom_status});
}

void user_menu_set_custom_status(AppState& state, NetworkClient& net, const std::string& text) {
    state.custom_status = text;
    net.send(MessageType::SetStatusRequest, SetStatusRequest{state.own_presence, state.custom_status});
}

// With own id 1 and user 7, members {1, 7} match. {1, 7, 9} fails because of 9, and {1} or an
// empty list passes only_us but fails has_him. The result points into state.dm_conversations and
// is valid only while that list is unchanged.
const DmConversation* one_to_one_conversation(const AppState& state, uint32_t user_id) {
    if (user_id == 0 || user_id == state.own_user_id) return nullptr;
    for (const DmConversation& c : state.dm_conversations) {
        if (c.conversation_id == 0 || c.is_group) continue;
        const bool only_us = std::all_of(c.member_ids.begin(), c.member_ids.end(),
                                         [&](uint32_t id) { return id == user_id || id == state.own_user_id; });
        const bool has_him = std::find(c.member_ids.begin(), c.member_ids.end(), user_id) != c.member_ids.end();
        if (only_us && has_him) return &c;
    }
    return nullptr;
}

// A known conversation is opened at once by setting the view fields, without a request.
void user_menu_send_message(AppState& state, NetworkClient& net, uint32_t user_id) {
    if (const DmConversation* c = one_to_one_conversation(state, user_id)) {
        state.open_dm_id = c->conversation_id;
        state.show_friends = false;
        state.select_dms_tab = true;
        state.dm_mode = true;
        state.scroll_to_bottom = true;
        return;
    }
    // No conversation is known yet, so its id is not either: open_dm_id stays untouched, and the
    // flags set below record that the list is out of date and an opening is awaited. Only the
    // other user's id goes into the member list.
    OpenDmRequest request;
    request.member_ids = {user_id};
    net.send(MessageType::OpenDmRequest, request);
    state.dm_mode = true;
    state.show_friends = false;
    state.select_dms_tab = true;
    state.dm_list_stale = true;
    state.open_dm_requested = true;
}

// An empty nickname is erased rather than stored, so a lookup either finds a real name or nothing.
bool user_menu_set_nickname(ClientConfig& config, const std::string& username, const std::string& nickname) {
    if (nickname.empty()) config.nickname.erase(username);
    else config.nickname[username] = nickname;
    return config.save();
}

// Does not check that the action and duration fit together; the mute and lifting entries pass a
// duration of 0.
ModerateUserRequest moderation_request(uint32_t user_id, uint8_t action, bool enabled, uint32_t duration_seconds) {
    ModerateUserRequest r;
    r.user_id = user_id;
    r.action = action;
    r.enabled = enabled;
    r.duration_seconds = duration_seconds;
    return r;
}

// Can only assign, never withdraw, since assign is fixed to true. The duration is in minutes here,
// against seconds in the other two requests.
AssignRoleRequest role_request(uint32_t user_id, uint32_t role_id, uint32_t duration_minutes) {
    AssignRoleRequest r;
    r.user_id = user_id;
    r.role_id = role_id;
    r.assign = true;
    r.duration_minutes = duration_minutes;
    return r;
}

BanUserRequest ban_request(uint32_t user_id, uint32_t duration_seconds) {
    BanUserRequest r;
    r.user_id = user_id;
    r.duration_seconds = duration_seconds;
    r.also_ban_ip = false;
    return r;
}

// The static object is created on the first call and lives until the program ends, so every caller
// edits the same buffers.
UserMenuBuffers& user_menu_buffers() {
    static UserMenuBuffers buffers;
    return buffers;
}

// Fills all three boxes whoever the menu is for: status and bio come from the own user, and only
// the nickname depends on the name passed in. A user without a nickname gets an empty text, which
// clears what the previous popup left behind.
void fill_user_menu_buffers(const AppState& state, const ClientConfig& config, const std::string& username) {
    UserMenuBuffers& b = user_menu_buffers();
    fill_box_buffer(b.status, state.custom_status);
    // The bio of the own entry; left as it was when the own user is not in the list.
    for (const UserInfo& u : state.users) {
        if (u.user_id == state.own_user_id) {
            fill_box_buffer(b.bio, u.bio);
            break;
        }
    }
    auto nick = config.nickname.find(username);
    fill_box_buffer(b.nickname, nick == config.nickname.end() ? std::string() : nick->second);
}

void show_user_context_menu(const char* popup_id, uint32_t user_id, const std::string& username, AppState& state,
                            NetworkClient& net, ClientConfig& config, int compact) {
    // EndPopup may only follow a Begin that returned true, hence the early return.
    if (!ImGui::BeginPopupContextItem(popup_id, ImGuiPopupFlags_MouseButtonRight)) return;
    // An identity inside the popup window: different for every popup.
    const ImGuiID id = ImGui::GetID("##user_menu_identity");
    const int frame = ImGui::GetFrameCount();
    // A popup drawn in frames 100 and 101 keeps its text; closed and opened again in frame 150 it
    // is refilled, which drops unsaved typing. Without this test the boxes would be overwritten on
    // every frame. The same frame is accepted too, so a second draw within one frame does not
    // refill.
    const bool shown_before = id == g_filled_popup && (g_last_drawn_frame == frame - 1 || g_last_drawn_frame == frame);
    if (!shown_before) fill_user_menu_buffers(state, config, username);
    g_filled_popup = id;
    g_last_drawn_frame = frame;

    auto avatar = state.avatars.find(user_id);
    if (avatar != state.avatars.end() && avatar->second != 0) {
        draw_avatar(state, user_id, imgui_compat::texture_id(avatar->second), MENU_AVATAR_SIZE * ui_scale());
        ImGui::SameLine();
    }
    bounded_text_coloured(readable_here(ImVec4(0.8f, 0.85f, 0.9f, 1.0f)), username);

    // Computed anew each frame, so an open menu follows changes in permissions, friends or voice
    // channel.
    const UserMenuEntries e = user_menu_entries(state, config, user_id, username, compact);
    if (e.own) own_menu(state, net, e);
    else other_menu(state, net, config, user_id, username, e);
    ImGui::EndPopup();
}

}  // namespace zenth::client
