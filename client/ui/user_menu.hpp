// The one right-click menu of every list of people: the member list, the voice rows, the friends
// view, the sidebar's own name, the message authors and the thread view all call
// show_user_context_menu right after the item that stands for the user.
//
// For the own user it edits presence, custom status, bio and avatar; for anyone else it shows the
// bio and offers the friend entry, blocking, the signing keys, a local nickname, voice and soundboard
// volume, whisper targeting, a voice invitation and the moderation entries the own permission bits
// allow. Which entries appear is decided by user_menu_entries (plain data, tested as a table); the
// drawing only walks that record. The menu only sends requests and changes local settings: what the
// server decides comes back through its replies and broadcasts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;
class ClientConfig;
class NetworkClient;

// Permission bits of the own mask that gate the moderation entries.
inline constexpr uint64_t PERM_ADMINISTRATOR = 0x80000000ull;
inline constexpr uint64_t PERM_MUTE_USERS = 0x200ull;
inline constexpr uint64_t PERM_MANAGE_ROLES = 0x400ull;
inline constexpr uint64_t PERM_MOVE_USERS = 0x80ull;
inline constexpr uint64_t PERM_REMOVE_FROM_CHANNEL = 0x400000000ull;
inline constexpr uint64_t PERM_KICK_USERS = 0x8000000ull;
inline constexpr uint64_t PERM_BAN_USERS = 0x4000000ull;

// Action codes of ModerateUserRequest sent by the menu.
inline constexpr uint8_t MODERATE_MUTE_TEXT = 0;
inline constexpr uint8_t MODERATE_MUTE_VOICE = 1;
inline constexpr uint8_t MODERATE_TIMEOUT = 2;  // with enabled = false: lift the restriction

// Longest bio of another user shown whole; a longer one is cut to 77 bytes and "...".
inline constexpr size_t MENU_BIO_MAX_BYTES = 80;

// Buffer capacities (bytes, without the terminator).
inline constexpr size_t MENU_STATUS_BYTES = 128;
inline constexpr size_t MENU_BIO_BYTES = 256;
inline constexpr size_t MENU_NICKNAME_BYTES = 64;

struct DurationChoice {
    const char* label;
    uint32_t value;
};
// "Timeout" sub-menu (seconds), "Assign Role" durations (minutes), "Ban" sub-menu (seconds).
extern const DurationChoice TIMEOUT_CHOICES[6];
extern const DurationChoice ROLE_DURATION_CHOICES[5];
extern const DurationChoice BAN_CHOICES[5];

// Presence labels and dot colours in presence order (0 Online .. 4 Lurking).
extern const char* const PRESENCE_LABELS[5];

enum class FriendEntry { AddFriend, SendMessage, Pending };
enum class WhisperEntry { None, Disabled, Set, On };

// What the menu offers for one user, in drawing order.
struct UserMenuEntries {
    bool own = false;

    // ---- own menu ----
    bool bio_editor = false;     // and "Change Avatar..."; left out by compact

    // ---- another user ----
    std::string bio;             // shown bio (already cut), empty for none
    FriendEntry friend_entry = FriendEntry::AddFriend;
    bool block = false;          // "Block"
    bool unblock = false;        // "Unblock"
    bool signing_keys = false;   // "Signing Keys..."
    bool voice_participant = false;  // whisper entry and the two volume sliders
    WhisperEntry whisper = WhisperEntry::None;
    bool volume_reset = false;       // "Reset" beside "##vol"
    bool sound_volume_reset = false; // "Reset##sndvol"
    bool invite_to_voice = false;
    bool moderation = false;     // the separator before the moderation block
    bool mute = false;           // "Mute Text", "Mute Voice", "Timeout", and the lifting item
    const char* lift_label = "Unmute";  // or "Remove Timeout"
    bool moderation_notes = false;
    bool assign_role = false;
    std::vector<std::pair<uint32_t, std::string>> roles;         // id, name (never role 1)
    bool move_to = false;
    std::vector<std::pair<uint32_t, std::string>> move_targets;  // other voice channels
    bool remove_from_channel = false;
    bool kick = false;
    bool ban = false;
};

// The entries for `user_id`, read from the state and the settings. `compact` non-zero leaves out
// the own bio editor and "Change Avatar...".
UserMenuEntries user_menu_entries(const AppState& state, const ClientConfig& config, uint32_t user_id,
                                  const std::string& username, int compact);

// ---- actions (what the entries do; the drawing calls these) ----
void user_menu_set_presence(AppState& state, NetworkClient& net, uint8_t presence);
void user_menu_set_custom_status(AppState& state, NetworkClient& net, const std::string& text);
// The one-to-one conversation between the own user and `user_id` alone: not a group, whatever its
// members, and no conversation with anyone else in it. Null when the list holds none.
const DmConversation* one_to_one_conversation(const AppState& state, uint32_t user_id);
// "Send Message": switches to the one-to-one conversation with the user, else asks the server to
// open one (the answer's handler then opens it). A group holding the user is never chosen: what is
// written "to him" would reach its other members too.
void user_menu_send_message(AppState& state, NetworkClient& net, uint32_t user_id);
// "Set##nick": a non-empty text becomes the user's nickname, an empty one removes it; the settings
// are saved either way. The result is the save's.
bool user_menu_set_nickname(ClientConfig& config, const std::string& username, const std::string& nickname);

// Request records of the moderation entries.
ModerateUserRequest moderation_request(uint32_t user_id, uint8_t action, bool enabled, uint32_t duration_seconds);
AssignRoleRequest role_request(uint32_t user_id, uint32_t role_id, uint32_t duration_minutes);
BanUserRequest ban_request(uint32_t user_id, uint32_t duration_seconds);

// Draws the menu bound to the last item (opened by a right click on it) for one frame. `popup_id`
// is unique per row: a prefix ("##ctx_user_", "##ctx_vusr_", "##ctx_friend_"...) and the decimal id.
void show_user_context_menu(const char* popup_id, uint32_t user_id, const std::string& username, AppState& state,
                            NetworkClient& net, ClientConfig& config, int compact);

// The three text buffers the menu keeps across frames (shared by every call site; one popup is open
// at a time). Exposed for tests.
struct UserMenuBuffers {
    char status[MENU_STATUS_BYTES + 1] = {};
    char bio[MENU_BIO_BYTES + 1] = {};
    char nickname[MENU_NICKNAME_BYTES + 1] = {};
};
UserMenuBuffers& user_menu_buffers();
// Refills the buffers as a popup's first frame does.
void fill_user_menu_buffers(const AppState& state, const ClientConfig& config, const std::string& username);

}  // namespace zenth::client
