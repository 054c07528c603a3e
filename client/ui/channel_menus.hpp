// The right-click menus of the channel list (text channel, voice channel, thread) and the four
// dialogs they open (add a member to an encrypted channel, edit the topic, rename, and the question
// before a channel is deleted). Which entries a menu holds is decided by the functions below from
// the channel and the own permission bits; the Sidebar draws exactly those entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;
class ClientConfig;

enum class MenuAction {
    Separator,
    PinChannel,
    UnpinChannel,
    Notifications,  // the notification level submenu
    AddMember,
    RenameChannel,
    MakePublic,
    MakePrivate,
    EditTopic,
    DeleteChannel,
    MuteThread,
    UnmuteThread,
    Unsubscribe,
    DeleteThread,
};

struct MenuEntry {
    MenuAction action;
    const char* label;  // "" for a separator
};

std::vector<MenuEntry> text_channel_menu(const ChannelInfo& channel, uint32_t own_user_id, uint64_t own_permissions,
                                         bool pinned);
std::vector<MenuEntry> voice_channel_menu(const ChannelInfo& channel, uint64_t own_permissions);
std::vector<MenuEntry> thread_menu(const ThreadInfo& thread, bool muted, uint64_t own_permissions);

// A channel's notification level: kept both in AppState (which the message handlers read) and in the
// settings (saved with the next save of the settings).
enum class NotifyLevel { All, MentionsOnly, Nothing };
NotifyLevel notification_level(const AppState& state, uint32_t channel_id);
void set_notification_level(AppState& state, ClientConfig& config, uint32_t channel_id, NotifyLevel level);

// The channel-update requests of the menus and dialogs; every field they do not change says "keep".
ChannelUpdateRequest visibility_update(const ChannelInfo& channel);          // the opposite visibility
ChannelUpdateRequest topic_update(uint32_t channel_id, const std::string& topic);  // "" clears the topic
ChannelUpdateRequest rename_update(uint32_t channel_id, const std::string& name);

// The delete dialog's window name and its line naming what goes: a channel with text loses every
// message for everyone, a voice-only channel just goes. The name is the one the menu was opened on,
// cut and made one line for drawing.
inline constexpr const char* DELETE_CHANNEL_DIALOG = "Delete Channel?";
std::string delete_channel_prompt(const ChannelInfo& channel);

// The add-member dialog's "Add": the channel key wrapped for the friend. When the client holds no
// key for the channel, or the friend has no key to wrap it for, nothing can be sent: the result is
// empty and `error` says why (the dialog shows it as a toast).
inline constexpr const char* NO_CHANNEL_KEY_ADD_TEXT = "Member not added: no key for this encrypted channel yet";
inline constexpr const char* NO_MEMBER_KEY_ADD_TEXT = "Member not added: they have no encryption key yet";
std::optional<AddChannelMemberRequest> add_member_request(const AppState& state, uint32_t channel_id,
                                                          uint32_t user_id, std::string& error);

}  // namespace zenth::client
