// The permission bits of a role's u64 mask, with the label and group under which the role editor
// shows each bit.
//
// Every test of a permission also passes when the mask holds Administrator.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zenth {

enum class Permission : uint64_t {
    SendText = 0x1,
    SendMedia = 0x2,
    VoiceConnect = 0x4,
    VoiceSpeak = 0x8,
    CreateChannel = 0x10,
    DeleteChannel = 0x20,
    DeleteMessages = 0x40,
    MoveUsers = 0x80,
    ManageChannels = 0x100,
    MuteUsers = 0x200,
    ManageRoles = 0x400,
    ManageEmojis = 0x800,
    SendFiles = 0x1000,
    ManageSoundboard = 0x2000,
    CreateThread = 0x4000,
    ManageThreads = 0x8000,
    AddReactions = 0x10000,
    MentionEveryone = 0x20000,
    EmbedLinks = 0x40000,
    ReadHistory = 0x80000,
    ManageMessages = 0x100000,
    VoiceVideo = 0x200000,
    DeafenUsers = 0x400000,
    PrioritySpeaker = 0x800000,
    ManageServer = 0x1000000,
    ViewAuditLog = 0x2000000,
    BanUsers = 0x4000000,
    KickUsers = 0x8000000,
    EditMessages = 0x10000000,
    CreateDm = 0x20000000,
    ChangeNickname = 0x40000000,
    Administrator = 0x80000000,
    PreviewChannels = 0x100000000,
    ManageInvites = 0x200000000,
    RemoveFromChannel = 0x400000000,
    PurgeHistory = 0x800000000,
    ManageUserStatus = 0x1000000000,
    ViewChannels = 0x2000000000,
    ViewProfiles = 0x4000000000,
    PinMessages = 0x8000000000,
    BypassSlowMode = 0x10000000000,
    ManageGifLibrary = 0x20000000000,
    ManageWebhooks = 0x40000000000,
    RegisterCommands = 0x80000000000,
};

constexpr uint64_t permission_bit(Permission p) { return static_cast<uint64_t>(p); }

// Whether the mask grants p; Administrator grants everything.
constexpr bool has_permission(uint64_t mask, Permission p) {
    return (mask & (permission_bit(p) | permission_bit(Permission::Administrator))) != 0;
}

// One row of the role editor: the bit, its label and its group heading.
struct PermissionInfo {
    Permission permission;
    std::string_view label;
    std::string_view group;

    constexpr uint64_t bit() const { return permission_bit(permission); }
};

// The group headings in display order; the rows of one group stand together in permission_table.
inline constexpr std::array<std::string_view, 6> permission_groups = {
    "General", "Membership", "Text", "Voice", "Channels & Threads", "Profile",
};

// Every permission once, in the order the role editor lists them.
inline constexpr std::array<PermissionInfo, 44> permission_table = {{
    {Permission::Administrator, "Administrator", "General"},
    {Permission::ManageServer, "Manage Server", "General"},
    {Permission::ViewAuditLog, "View Audit Log", "General"},
    {Permission::ManageRoles, "Manage Roles", "General"},
    {Permission::ManageEmojis, "Manage Emojis", "General"},
    {Permission::ManageSoundboard, "Manage Soundboard", "General"},
    {Permission::ManageInvites, "Manage Invites", "General"},
    {Permission::ManageUserStatus, "Manage User Status", "General"},
    {Permission::ViewChannels, "View Channels", "General"},
    {Permission::ManageGifLibrary, "Manage GIF Library", "General"},
    {Permission::ManageWebhooks, "Manage Webhooks", "General"},
    {Permission::RegisterCommands, "Register Commands (bots)", "General"},
    {Permission::KickUsers, "Kick Users", "Membership"},
    {Permission::BanUsers, "Ban Users", "Membership"},
    {Permission::MuteUsers, "Mute Users", "Membership"},
    {Permission::MoveUsers, "Move Users", "Membership"},
    {Permission::DeafenUsers, "Deafen Users", "Membership"},
    {Permission::RemoveFromChannel, "Remove from Channel", "Membership"},
    {Permission::SendText, "Send Text", "Text"},
    {Permission::SendMedia, "Send Media", "Text"},
    {Permission::SendFiles, "Send Files", "Text"},
    {Permission::EmbedLinks, "Embed Links", "Text"},
    {Permission::AddReactions, "Add Reactions", "Text"},
    {Permission::MentionEveryone, "Mention Everyone", "Text"},
    {Permission::EditMessages, "Edit Messages", "Text"},
    {Permission::DeleteMessages, "Delete Messages", "Text"},
    {Permission::ManageMessages, "Manage Messages", "Text"},
    {Permission::ReadHistory, "Read History", "Text"},
    {Permission::PurgeHistory, "Purge History", "Text"},
    {Permission::PinMessages, "Pin Messages", "Text"},
    {Permission::BypassSlowMode, "Bypass Slow Mode", "Text"},
    {Permission::VoiceConnect, "Voice Connect", "Voice"},
    {Permission::VoiceSpeak, "Voice Speak", "Voice"},
    {Permission::VoiceVideo, "Voice Video", "Voice"},
    {Permission::PrioritySpeaker, "Priority Speaker", "Voice"},
    {Permission::CreateChannel, "Create Channel", "Channels & Threads"},
    {Permission::DeleteChannel, "Delete Channel", "Channels & Threads"},
    {Permission::ManageChannels, "Manage Channels", "Channels & Threads"},
    {Permission::PreviewChannels, "Preview Channels", "Channels & Threads"},
    {Permission::CreateThread, "Create Thread", "Channels & Threads"},
    {Permission::ManageThreads, "Manage Threads", "Channels & Threads"},
    {Permission::ChangeNickname, "Change Nickname", "Profile"},
    {Permission::CreateDm, "Create DM", "Profile"},
    {Permission::ViewProfiles, "View Profiles", "Profile"},
}};

// The row of a permission, or nullptr for a value that is not a single known bit.
constexpr const PermissionInfo* find_permission(Permission p) {
    for (const auto& row : permission_table)
        if (row.permission == p) return &row;
    return nullptr;
}

}  // namespace zenth
