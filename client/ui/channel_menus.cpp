/*
 * Decides which entries the right-click menus of channels and threads offer, draws those menus,
 * and runs the dialogs they lead to. Plain functions build the entry lists, requests and prompts
 * from their arguments, and the Sidebar methods draw them and send the results. Pinning,
 * notification levels and visibility take effect straight from the menu. Adding a member,
 * renaming, editing a topic and deleting a channel only set a request flag and copy the channel id
 * into Sidebar fields; render_channel_dialogs, run later, opens the matching modal and sends on
 * confirmation. That hand-over is needed because ImGui resolves popup ids against the current id
 * stack, which inside a context menu is the menu's own.
 */
#include "client/ui/channel_menus.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/navigation.hpp"
#include "client/ui/sidebar.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/theme.hpp"
#include "client/ui/widgets.hpp"
#include "shared/crypto/keys.hpp"

namespace zenth::client {

namespace {

// Byte limits without the terminating zero. fill_buffer passes max + 1 as the buffer size, so the
// topic buffer must hold at least 257 bytes and the rename buffer at least 64.
constexpr size_t TOPIC_MAX_BYTES = 256;
constexpr size_t NAME_MAX_BYTES = 63;

// Copies at most max bytes of text, cut at a character start, into a buffer of at least max + 1 bytes.
void fill_buffer(char* buffer, size_t max, const std::string& text) { fill_box_buffer(buffer, max + 1, text); }

// Shared by the text and voice menus. Callers check the manage-channels permission first, since
// nothing here does. The visibility entry names the state the channel would change to, read from
// the same is_private flag that visibility_update inverts.
void add_rename_and_visibility(std::vector<MenuEntry>& m, const ChannelInfo& c) {
    m.push_back({MenuAction::Separator, ""});
    m.push_back({MenuAction::RenameChannel, "Rename Channel"});
    if (c.is_private) m.push_back({MenuAction::MakePublic, "Make Public"});
    else m.push_back({MenuAction::MakePrivate, "Make Private"});
}

// The first two channels are the server's own and are never offered for deletion.
bool deletable(const ChannelInfo& c, uint64_t perms) {
    return c.id > 2 && has_permission(perms, PERM_DELETE_CHANNEL_MASK);
}

// Called inside an open context menu and redrawn each frame. The level is read once before the
// items, so a click on one item does not move the check mark until the next frame.
void notification_submenu(AppState& state, ClientConfig& config, uint32_t channel_id) {
    // BeginMenu returns false while the submenu is closed, and EndMenu may be called only after it
    // returned true.
    if (!ImGui::BeginMenu("Notifications")) return;
    const NotifyLevel level = notification_level(state, channel_id);
    if (ImGui::MenuItem("All Messages", nullptr, level == NotifyLevel::All))
        set_notification_level(state, config, channel_id, NotifyLevel::All);
    if (ImGui::MenuItem("Only @Mentions", nullptr, level == NotifyLevel::MentionsOnly))
        set_notification_level(state, config, channel_id, NotifyLevel::MentionsOnly);
    if (ImGui::MenuItem("Nothing (Mute)", nullptr, level == NotifyLevel::Nothing))
        set_notification_level(state, config, channel_id, NotifyLevel::Nothing);
    ImGui::EndMenu();
}

}  // namespace

// Builds the entries from the arguments alone, top to bottom. With every permission, an unpinned,
// unencrypted public channel of kind 0 and id 7 gives Pin, separator, Notifications, separator,
// Rename, Make Private, Edit Topic, Delete. If the same channel is encrypted and owned by the
// user, the part after Notifications becomes separator, Add Member, Delete.
std::vector<MenuEntry> text_channel_menu(const ChannelInfo& c, uint32_t own_user_id, uint64_t perms, bool pinned) {
    std::vector<MenuEntry> m;
    m.push_back(pinned ? MenuEntry{MenuAction::UnpinChannel, "Unpin Channel"}
                       : MenuEntry{MenuAction::PinChannel, "Pin Channel"});
    m.push_back({MenuAction::Separator, ""});
    m.push_back({MenuAction::Notifications, "Notifications"});
    // Ownership decides here, not a permission bit: a user with every permission who does not own
    // the encrypted channel gets no Add Member entry.
    if (c.is_encrypted && c.owner_id == own_user_id) {
        m.push_back({MenuAction::Separator, ""});
        m.push_back({MenuAction::AddMember, "Add Member"});
    }
    // The server keeps nothing readable of an encrypted channel to rename or describe.
    if (!c.is_encrypted && has_permission(perms, PERM_MANAGE_CHANNELS_MASK)) {
        add_rename_and_visibility(m, c);
        if (c.kind != 1) m.push_back({MenuAction::EditTopic, "Edit Topic"});
    }
    if (deletable(c, perms)) m.push_back({MenuAction::DeleteChannel, "Delete Channel"});
    return m;
}

std::vector<MenuEntry> voice_channel_menu(const ChannelInfo& c, uint64_t perms) {
    std::vector<MenuEntry> m;
    // Kind 2 is the voice channel that also carries text, so it has messages to be notified about;
    // kind 1 gets no notification entry.
    if (c.kind == 2) m.push_back({MenuAction::Notifications, "Notifications"});
    if (has_permission(perms, PERM_MANAGE_CHANNELS_MASK)) add_rename_and_visibility(m, c);
    if (deletable(c, perms)) m.push_back({MenuAction::DeleteChannel, "Delete Channel"});
    return m;
}

// The mute entry reflects the muted argument, which the caller takes from the local set.
// Unsubscribe appears only while the thread is subscribed, and there is no entry for subscribing.
std::vector<MenuEntry> thread_menu(const ThreadInfo& t, bool muted, uint64_t perms) {
    std::vector<MenuEntry> m;
    m.push_back(muted ? MenuEntry{MenuAction::UnmuteThread, "Unmute Thread"}
                      : MenuEntry{MenuAction::MuteThread, "Mute Thread"});
    if (t.subscribed) m.push_back({MenuAction::Unsubscribe, "Unsubscribe"});
    if (has_permission(perms, PERM_MANAGE_THREADS_MASK)) {
        m.push_back({MenuAction::Separator, ""});
        m.push_back({MenuAction::DeleteThread, "Delete Thread"});
    }
    return m;
}

// Turns two sets into one level. Muted is tested first, so it would win if an id were in both
// sets, and an id in neither means all messages. No entry is stored for the default.
NotifyLevel notification_level(const AppState& state, uint32_t channel_id) {
    if (state.muted_channels.count(channel_id) != 0) return NotifyLevel::Nothing;
    if (state.mention_only_channels.count(channel_id) != 0) return NotifyLevel::MentionsOnly;
    return NotifyLevel::All;
}

// Keeps the state and the config in step. The id is first taken out of all four sets, then added
// to at most one pair, so a channel is never both muted and mention-only. Choosing All simply
// leaves it erased. For example, going from Nothing to MentionsOnly removes the id from both muted
// sets before adding it to both mention-only sets.
void set_notification_level(AppState& state, ClientConfig& config, uint32_t channel_id, NotifyLevel level) {
    state.muted_channels.erase(channel_id);
    state.mention_only_channels.erase(channel_id);
    config.muted_channels.erase(channel_id);
    config.mention_only_channels.erase(channel_id);
    if (level == NotifyLevel::Nothing) {
        state.muted_channels.insert(channel_id);
        config.muted_channels.insert(channel_id);
    } else if (level == NotifyLevel::MentionsOnly) {
        state.mention_only_channels.insert(channel_id);
        config.mention_only_channels.insert(channel_id);
    }
}

// Flips the current visibility: a private channel sends 0, a public one 1. The present name goes
// along with it, while the topic stays at the request's default.
ChannelUpdateRequest visibility_update(const ChannelInfo& c) {
    ChannelUpdateRequest u;
    u.channel_id = c.id;
    u.name = c.name;
    u.is_private = c.is_private ? 0 : 1;
    return u;
}

// An emptied box is sent as the TOPIC_REMOVE marker instead of an empty string, so removing a
// topic is stated explicitly. The name is left at its default.
ChannelUpdateRequest topic_update(uint32_t channel_id, const std::string& topic) {
    ChannelUpdateRequest u;
    u.channel_id = channel_id;
    u.topic = topic.empty() ? std::string(ChannelUpdateRequest::TOPIC_REMOVE) : topic;
    return u;
}

ChannelUpdateRequest rename_update(uint32_t channel_id, const std::string& name) {
    ChannelUpdateRequest u;
    u.channel_id = channel_id;
    u.name = name;
    return u;
}

// Only kind 1 gets the voice wording; all other kinds, including voice with text, warn about the
// messages. A kind 1 channel named Lounge gives "The voice channel Lounge will be deleted for
// everyone."
std::string delete_channel_prompt(const ChannelInfo& c) {
    const std::string name = one_line(bounded_name(c.name));
    if (c.kind == 1) return "The voice channel " + name + " will be deleted for everyone.";
    return "Every message in #" + name + " will be deleted for everyone.";
}

// Wraps the channel key for one friend, using the user's own private key and the friend's public
// key. Returns nullopt and fills error when either side lacks a usable key; error is untouched on
// success. Nothing is sent here, so the caller must send the request or show the error.
std::optional<AddChannelMemberRequest> add_member_request(const AppState& state, uint32_t channel_id,
                                                          uint32_t user_id, std::string& error) {
    // An entry with an empty key counts the same as no entry: without the channel key there is
    // nothing to hand over.
    auto channel_key = state.channel_keys.find(channel_id);
    if (channel_key == state.channel_keys.end() || channel_key->second.empty()) {
        error = NO_CHANNEL_KEY_ADD_TEXT;
        return std::nullopt;
    }
    const FriendInfo* f = nullptr;
    for (const FriendInfo& candidate : state.friends) {
        if (candidate.user_id == user_id) {
            f = &candidate;
            break;
        }
    }
    AddChannelMemberRequest req;
    req.channel_id = channel_id;
    req.user_id = user_id;
    if (f != nullptr && !f->public_key.empty())
        req.wrapped_key = wrap_group_key(channel_key->second, state.identity_keys.private_key, f->public_key);
    // One test covers three failures: the user is not in the friend list, the friend has no public
    // key, or the wrapping gave an empty result.
    if (req.wrapped_key.empty()) {
        error = NO_MEMBER_KEY_ADD_TEXT;
        return std::nullopt;
    }
    return req;
}

void Sidebar::render_text_channel_menu(AppState& state, NetworkClient& net, ClientConfig& config,
                                       const ChannelInfo& c) {
    const std::string id = "##ctx_ch_" + std::to_string(c.id);
    // The popup belongs to the item drawn just before this call, so the method must be called
    // right after the channel's row. EndPopup is due only when this returned true.
    if (!ImGui::BeginPopupContextItem(id.c_str())) return;
    const bool pinned = config.pinned_channels.count(c.id) != 0;
    run_channel_menu(text_channel_menu(c, state.own_user_id, state.own_permissions, pinned), state, net, config, c);
    ImGui::EndPopup();
}

void Sidebar::render_voice_channel_menu(AppState& state, NetworkClient& net, ClientConfig& config,
                                        const ChannelInfo& c) {
    const std::string id = "##ctx_vch_" + std::to_string(c.id);
    if (!ImGui::BeginPopupContextItem(id.c_str())) return;
    run_channel_menu(voice_channel_menu(c, state.own_permissions), state, net, config, c);
    ImGui::EndPopup();
}

// Draws the entries of an open channel menu and carries out the one chosen. Text and voice
// channels offer different entries; an action means the same for both.
void Sidebar::run_channel_menu(const std::vector<MenuEntry>& entries, AppState& state, NetworkClient& net,
                               ClientConfig& config, const ChannelInfo& c) {
    for (const MenuEntry& e : entries) {
        if (e.action == MenuAction::Separator) {
            ImGui::Separator();
            continue;
        }
        if (e.action == MenuAction::Notifications) {
            notification_submenu(state, config, c.id);
            continue;
        }
        // MenuItem returns true only in the frame of the click, so the switch below runs once per
        // choice.
        if (!ImGui::MenuItem(e.label)) continue;
        switch (e.action) {
            case MenuAction::PinChannel:
            case MenuAction::UnpinChannel:
                // Both pin actions land here and toggle by what the config holds now, not by which
                // action was clicked.
                if (config.pinned_channels.count(c.id) != 0) config.pinned_channels.erase(c.id);
                else config.pinned_channels.insert(c.id);
                // Pins are written at once; a failed write has logged its own line.
                config.save();
                break;
            case MenuAction::AddMember:
                // The dialog outlives this menu, so it gets the id rather than a reference to the
                // channel. User id 0 means no friend is chosen yet, which clears any earlier
                // selection.
                add_member_requested = true;
                add_member_channel_id = c.id;
                add_member_user_id = 0;
                break;
            case MenuAction::RenameChannel:
                rename_requested = true;
                rename_channel_id = c.id;
                fill_buffer(rename_buffer, NAME_MAX_BYTES, c.name);
                break;
            case MenuAction::MakePublic:
            case MenuAction::MakePrivate:
                // The direction comes from c.is_private inside visibility_update, so one branch
                // serves both actions.
                net.send(MessageType::ChannelUpdateRequest, visibility_update(c));
                break;
            case MenuAction::EditTopic:
                edit_topic_requested = true;
                edit_topic_channel_id = c.id;
                fill_buffer(edit_topic_buffer, TOPIC_MAX_BYTES, c.topic);
                break;
            case MenuAction::DeleteChannel:
                // Everyone loses the channel and its messages: the dialog asks before anything is sent.
                delete_channel_requested = true;
                delete_channel_id = c.id;
                // The prompt is built now and stored, so the dialog keeps its wording even if the
                // channel list changes while it is open.
                delete_channel_text = delete_channel_prompt(c);
                break;
            // Separators and Notifications were handled before the switch, and the remaining
            // actions belong to the thread menu.
            default:
                break;
        }
    }
}

void Sidebar::render_thread_menu(AppState& state, NetworkClient& net, const ThreadInfo& t) {
    const std::string id = "##ctx_thr_" + std::to_string(t.thread_id);
    if (!ImGui::BeginPopupContextItem(id.c_str())) return;
    const bool muted = state.muted_threads.count(t.thread_id) != 0;
    // The entries are built once, before the loop, so changing muted_threads in a branch below
    // does not alter the list being walked.
    for (const MenuEntry& e : thread_menu(t, muted, state.own_permissions)) {
        if (e.action == MenuAction::Separator) {
            ImGui::Separator();
            continue;
        }
        if (!ImGui::MenuItem(e.label)) continue;
        switch (e.action) {
            case MenuAction::MuteThread:
                // The local set changes at once, without waiting for an answer, so the next menu
                // already offers Unmute.
                state.muted_threads.insert(t.thread_id);
                net.send(MessageType::MuteThreadRequest, MuteThreadRequest{t.thread_id, true});
                break;
            case MenuAction::UnmuteThread:
                state.muted_threads.erase(t.thread_id);
                net.send(MessageType::MuteThreadRequest, MuteThreadRequest{t.thread_id, false});
                break;
            case MenuAction::Unsubscribe:
                net.send(MessageType::SubscribeThreadRequest, SubscribeThreadRequest{t.thread_id, false});
                break;
            case MenuAction::DeleteThread:
                net.send(MessageType::DeleteThreadRequest, DeleteThreadRequest{t.thread_id});
                break;
            default:
                break;
        }
    }
    ImGui::EndPopup();
}

// Must run every frame, outside the context menus, for the dialogs to open and stay visible. Each
// block works alike: a request flag opens the popup once and is cleared, then the modal is drawn
// for as long as ImGui reports it open.
void Sidebar::render_channel_dialogs(AppState& state, NetworkClient& net) {
    const float s = ui_scale();
    const ImGuiWindowFlags modal = ImGuiWindowFlags_AlwaysAutoResize;

    if (add_member_requested) {
        ImGui::OpenPopup("Add Member##enc");
        add_member_requested = false;
    }
    if (ImGui::BeginPopupModal("Add Member##enc", nullptr, modal)) {
        ImGui::TextUnformatted("Add a friend to this encrypted channel:");
        ImGui::Separator();
        for (const FriendInfo& f : state.friends) {
            // Lists only friends with status 2 and a public key, since without that key the
            // channel key cannot be wrapped for them.
            if (f.status != 2 || f.public_key.empty()) continue;
            // Gives each row its own id, as two friends may show the same name and ImGui would
            // otherwise treat their rows as one.
            ImGui::PushID(static_cast<int>(f.user_id));
            // A selectable closes the popup it sits in unless told not to: choosing a friend must
            // leave the dialog open for "Add".
            if (ImGui::Selectable(bounded_display_text(f.username, DRAWN_NAME_MAX_BYTES).c_str(),
                                  f.user_id == add_member_user_id, ImGuiSelectableFlags_DontClosePopups))
                add_member_user_id = f.user_id;
            ImGui::PopID();
        }
        ImGui::Spacing();
        // Add stays greyed out until a friend is chosen. EndDisabled must follow in either case,
        // because BeginDisabled pushes its state even when the condition is false.
        ImGui::BeginDisabled(add_member_user_id == 0);
        if (ImGui::Button("Add", ImVec2(120 * s, 0))) {
            std::string error;
            if (auto req = add_member_request(state, add_member_channel_id, add_member_user_id, error))
                net.send(MessageType::AddChannelMemberRequest, *req);
            else state.push_toast(error, 1.0f, 0.4f, 0.4f);  // rather than close as if the member were added
            // Cleared after success and failure alike, so the next opening starts without a
            // selection.
            add_member_user_id = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(120 * s, 0))) {
            add_member_user_id = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }

    if (edit_topic_requested) {
        ImGui::OpenPopup("Edit Topic##topic");
        edit_topic_requested = false;
    }
    if (ImGui::BeginPopupModal("Edit Topic##topic", nullptr, modal)) {
        ImGui::TextUnformatted("Channel topic (max 256 chars):");
        ImGui::SetNextItemWidth(400);
        input_text("##topic_input", edit_topic_buffer, sizeof(edit_topic_buffer));
        ImGui::Spacing();
        if (ImGui::Button("Save", ImVec2(120 * s, 0))) {
            net.send(MessageType::ChannelUpdateRequest, topic_update(edit_topic_channel_id, edit_topic_buffer));
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(120 * s, 0))) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    if (delete_channel_requested) {
        ImGui::OpenPopup(DELETE_CHANNEL_DIALOG);
        delete_channel_requested = false;
    }
    if (ImGui::BeginPopupModal(DELETE_CHANNEL_DIALOG, nullptr, modal)) {
        bounded_text(delete_channel_text);
        ImGui::TextUnformatted("This cannot be undone.");
        ImGui::Spacing();
        ImGui::PushStyleColor(ImGuiCol_Button, state.theme.color(ThemeDangerButton));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, state.theme.color(ThemeDangerButtonHovered));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, state.theme.color(ThemeDangerButtonActive));
        // The click is kept in a variable so that the three colours are popped before anything
        // acts on it, leaving Cancel in the normal style.
        const bool confirmed = ImGui::Button("Delete", ImVec2(120 * s, 0));
        ImGui::PopStyleColor(3);
        if (confirmed) {
            // Sent before the id is reset to 0 below. need_channel_list then asks for a fresh
            // list.
            net.send(MessageType::DeleteChannelRequest, DeleteChannelRequest{delete_channel_id});
            state.need_channel_list = true;
        }
        ImGui::SameLine();
        // The keyboard starts on "Cancel", so a stray Space does not delete; Escape cancels too (a
        // modal popup does not close on it by itself).
        const bool cancelled = ImGui::Button("Cancel", ImVec2(120 * s, 0)) || imgui_compat::escape_pressed(false);
        // Applies to the item drawn last, so it has to stay directly after the Cancel button.
        ImGui::SetItemDefaultFocus();
        if (confirmed || cancelled) {
            delete_channel_id = 0;
            delete_channel_text.clear();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }

    if (rename_requested) {
        ImGui::OpenPopup("Rename Channel##rename");
        rename_requested = false;
    }
    if (ImGui::BeginPopupModal("Rename Channel##rename", nullptr, modal)) {
        ImGui::TextUnformatted("New channel name:");
        ImGui::SetNextItemWidth(300);
        // With this flag the input returns true on Enter instead of on each edit, so Enter works
        // like the Rename button.
        const bool enter = input_text("##rename_input", rename_buffer, sizeof(rename_buffer),
                                      ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::Spacing();
        const bool pressed = ImGui::Button("Rename", ImVec2(120 * s, 0));
        if (enter || pressed) {
            // An empty name sends nothing, yet the dialog still closes, just as with Cancel.
            if (rename_buffer[0] != '\0') {
                net.send(MessageType::ChannelUpdateRequest, rename_update(rename_channel_id, rename_buffer));
                state.need_channel_list = true;
            }
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(120 * s, 0))) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

}  // namespace zenth::client
