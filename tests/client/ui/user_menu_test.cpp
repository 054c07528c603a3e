// The user context menu: the choice of entries as one table over the state, the requests its
// entries send against hand-written bytes, the bio cut, the nickname and volume rules, and the menu
// opened by a right click and driven like a user in a headless frame.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/app/client_config.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/main_window.hpp"
#include "client/ui/user_menu.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/hex.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using test::decode_sent;
using test::sent_frames;

// The ids are written into the expected bytes below: BOB is the little-endian 02000000 that opens
// the hex strings of the moderation, role, ban and kick requests, so changing it breaks them.
constexpr uint32_t ME = 9;
constexpr uint32_t BOB = 2;
// Must be the id of a channel of kind 1 in base_state and differ from current_channel_id, which is
// 1, so that the voice rows and the text rows do not mix.
constexpr uint32_t VOICE = 30;

// The rows below use status 0 for an outgoing request, 1 for an incoming one and 2 for a friend.
// The name is derived from the id, so BOB becomes "user2", the same name the table loop passes to
// user_menu_entries.
FriendInfo friend_rec(uint32_t id, uint8_t status, bool online) {
    FriendInfo f;
    f.user_id = id;
    f.username = "user" + std::to_string(id);
    f.status = status;
    f.online = online;
    return f;
}

// Kind 0 is a text channel, 1 a voice channel and 2 one with voice and text. Kind 3 is in the list
// as one more kind that must not turn up among the move targets.
ChannelInfo channel(uint32_t id, uint8_t kind, const std::string& name) {
    ChannelInfo c;
    c.id = id;
    c.kind = kind;
    c.name = name;
    return c;
}

RoleInfo role(uint32_t id, const std::string& name) {
    RoleInfo r;
    r.role_id = id;
    r.name = name;
    return r;
}

// Sets neither permissions, friends nor a voice channel: each test adds what it needs on top. The
// order of channels and roles matters, because move_targets and roles are compared as ordered
// lists.
void base_state(AppState& s) {
    s.own_user_id = ME;
    s.own_username = "me";
    s.current_channel_id = 1;
    // With VOICE as the own voice channel, the possible move targets are 31 (kind 2) and 32 (kind
    // 1). Channels 1 and 33 are there to be filtered out.
    s.channels = {channel(1, 0, "general"), channel(VOICE, 1, "lounge"), channel(31, 2, "hangout"),
                  channel(32, 1, "quiet"), channel(33, 3, "news")};
    s.roles = {role(1, "everyone"), role(5, "mods"), role(6, "helpers")};
}

// Puts `who` into the own voice channel (the own user is always there).
void in_own_voice(AppState& s, std::vector<uint32_t> who) {
    // Setting the channel id and filling its participant list belong together: the table has a row
    // where BOB is listed but the own user has no voice channel, and then no voice entry appears.
    s.voice_channel_id = VOICE;
    who.push_back(ME);
    // Appends without clearing, so a second call on the same state would list the own user twice.
    // The tests call it once per state.
    for (uint32_t id : who) s.voice_participants[VOICE].push_back(VoiceParticipant{id, "user" + std::to_string(id)});
}

// Drops the names and keeps the order, so a comparison with the result also checks the order of
// the menu.
std::vector<uint32_t> ids_of(const std::vector<std::pair<uint32_t, std::string>>& list) {
    std::vector<uint32_t> out;
    for (const auto& e : list) out.push_back(e.first);
    return out;
}

// What the moderation block holds, as one comparable line: M mute, N notes, R roles, V move,
// C remove from channel, K kick, B ban; "-" for a block without entries (only the separator).
std::string moderation_letters(const UserMenuEntries& e) {
    // The empty string means there is no block at all, not even its separator, which the rows keep
    // apart from "-" for a block that is shown but holds nothing.
    if (!e.moderation) return "";
    std::string out;
    // The letters are appended in a fixed order whatever the permissions, so a row compares one
    // whole string: "NK" also proves that the other five entries are absent.
    if (e.mute) out += 'M';
    if (e.moderation_notes) out += 'N';
    if (e.assign_role) out += 'R';
    if (e.move_to) out += 'V';
    if (e.remove_from_channel) out += 'C';
    if (e.kick) out += 'K';
    if (e.ban) out += 'B';
    return out.empty() ? "-" : out;
}

// Each row starts from a fresh base_state and a default ClientConfig, changes what its case is
// about, and checks the computed entries. No ImGui frame is needed, since user_menu_entries works
// from the state alone.
TEST(UserMenuEntries, ChoiceOfEntriesOverTheState) {
    // The rows are filled by position, so the order of these members has to match the order of the
    // values in each row.
    struct Row {
        const char* what;
        std::function<void(AppState&, ClientConfig&)> setup;
        uint32_t user = BOB;
        int compact = 0;
        std::function<void(const UserMenuEntries&)> check;
    };
    const Row rows[] = {
        {"own menu with the bio editor", [](AppState& s, ClientConfig&) { s.own_permissions = PERM_ADMINISTRATOR; },
         ME, 0,
         [](const UserMenuEntries& e) {
             EXPECT_TRUE(e.own);
             EXPECT_TRUE(e.bio_editor);
             // Never friend, block, voice or moderation entries for oneself, even as administrator.
             EXPECT_FALSE(e.block || e.unblock || e.signing_keys || e.voice_participant || e.invite_to_voice);
             // The setup gave the own user PERM_ADMINISTRATOR, so the empty string shows that the
             // check for the own menu wins over the permissions.
             EXPECT_EQ(moderation_letters(e), "");
         }},
        {"own menu, compact", [](AppState&, ClientConfig&) {}, ME, 1,
         [](const UserMenuEntries& e) {
             EXPECT_TRUE(e.own);
             EXPECT_FALSE(e.bio_editor);
         }},
        {"stranger", [](AppState&, ClientConfig&) {}, BOB, 0,
         [](const UserMenuEntries& e) {
             EXPECT_FALSE(e.own);
             EXPECT_EQ(e.friend_entry, FriendEntry::AddFriend);
             EXPECT_TRUE(e.block);
             // No voice entries here, because base_state leaves the own user outside any voice
             // channel and BOB is no friend.
             EXPECT_FALSE(e.unblock || e.signing_keys || e.voice_participant || e.invite_to_voice);
             EXPECT_EQ(moderation_letters(e), "");
         }},
        {"outgoing request", [](AppState& s, ClientConfig&) { s.friends = {friend_rec(BOB, 0, true)}; }, BOB, 0,
         [](const UserMenuEntries& e) { EXPECT_EQ(e.friend_entry, FriendEntry::Pending); }},
        {"incoming request", [](AppState& s, ClientConfig&) { s.friends = {friend_rec(BOB, 1, true)}; }, BOB, 0,
         [](const UserMenuEntries& e) { EXPECT_EQ(e.friend_entry, FriendEntry::Pending); }},
        {"friend", [](AppState& s, ClientConfig&) { s.friends = {friend_rec(BOB, 2, false)}; }, BOB, 0,
         [](const UserMenuEntries& e) { EXPECT_EQ(e.friend_entry, FriendEntry::SendMessage); }},
        {"blocked", [](AppState& s, ClientConfig&) { s.blocked_users = {BOB}; }, BOB, 0,
         [](const UserMenuEntries& e) {
             // Block and unblock exclude each other; which one appears depends on whether the id
             // is in blocked_users.
             EXPECT_TRUE(e.unblock);
             EXPECT_FALSE(e.block);
         }},
        {"user 0 gets no block entry", [](AppState&, ClientConfig&) {}, 0, 0,
         [](const UserMenuEntries& e) { EXPECT_FALSE(e.block || e.unblock || e.signing_keys); }},
        {"signing keys in the book",
         [](AppState& s, ClientConfig&) { s.key_book.user(BOB, "bob").keys.push_back({std::vector<uint8_t>(32, 7)}); },
         BOB, 0, [](const UserMenuEntries& e) { EXPECT_TRUE(e.signing_keys); }},
        {"a book entry without keys",
         [](AppState& s, ClientConfig&) { s.key_book.user(BOB, "bob"); }, BOB, 0,
         [](const UserMenuEntries& e) { EXPECT_FALSE(e.signing_keys); }},
        {"participant, push-to-talk",
         [](AppState& s, ClientConfig& c) {
             in_own_voice(s, {BOB});
             // Mode 1 is push-to-talk, the one mode in these rows where the whisper entry can be
             // used. Modes 0 (toggle) and 2 (voice activity) give WhisperEntry::Disabled for the
             // same participant.
             c.voice_mode = 1;
         },
         BOB, 0,
         [](const UserMenuEntries& e) {
             EXPECT_TRUE(e.voice_participant);
             EXPECT_EQ(e.whisper, WhisperEntry::Set);
             EXPECT_FALSE(e.invite_to_voice);
         }},
        {"participant already a whisper target",
         [](AppState& s, ClientConfig& c) {
             in_own_voice(s, {BOB});
             c.voice_mode = 1;
             // The same setup as the row above plus this list, which turns the entry from Set to
             // On.
             s.whisper_targets = {BOB};
         },
         BOB, 0, [](const UserMenuEntries& e) { EXPECT_EQ(e.whisper, WhisperEntry::On); }},
        {"participant, voice activity",
         [](AppState& s, ClientConfig& c) {
             in_own_voice(s, {BOB});
             c.voice_mode = 2;
         },
         BOB, 0, [](const UserMenuEntries& e) { EXPECT_EQ(e.whisper, WhisperEntry::Disabled); }},
        {"participant, toggle mode",
         [](AppState& s, ClientConfig& c) {
             in_own_voice(s, {BOB});
             c.voice_mode = 0;
         },
         BOB, 0, [](const UserMenuEntries& e) { EXPECT_EQ(e.whisper, WhisperEntry::Disabled); }},
        {"friend in the own voice channel gets voice entries, not the invitation",
         [](AppState& s, ClientConfig&) {
             in_own_voice(s, {BOB});
             // An online friend would qualify for the invitation, so this row shows that already
             // sitting in the own channel rules it out.
             s.friends = {friend_rec(BOB, 2, true)};
         },
         BOB, 0,
         [](const UserMenuEntries& e) {
             EXPECT_TRUE(e.voice_participant);
             EXPECT_FALSE(e.invite_to_voice);
         }},
        {"online friend outside the channel is invited",
         [](AppState& s, ClientConfig&) {
             // An empty list still puts the own user into VOICE, which the invitation needs: there
             // has to be a channel to invite to.
             in_own_voice(s, {});
             s.friends = {friend_rec(BOB, 2, true)};
         },
         BOB, 0,
         [](const UserMenuEntries& e) {
             EXPECT_FALSE(e.voice_participant);
             EXPECT_EQ(e.whisper, WhisperEntry::None);
             EXPECT_TRUE(e.invite_to_voice);
         }},
        {"offline friend is not invited",
         [](AppState& s, ClientConfig&) {
             in_own_voice(s, {});
             // Differs from the invited friend above in the online flag alone.
             s.friends = {friend_rec(BOB, 2, false)};
         },
         BOB, 0, [](const UserMenuEntries& e) { EXPECT_FALSE(e.invite_to_voice); }},
        {"participant of another channel who is no friend",
         [](AppState& s, ClientConfig&) {
             in_own_voice(s, {});
             // BOB sits in channel 32 while the own user is in VOICE. Being in some voice channel
             // is not enough for the participant entries, and without friendship there is no
             // invitation either.
             s.voice_participants[32].push_back(VoiceParticipant{BOB, "bob"});
         },
         BOB, 0, [](const UserMenuEntries& e) { EXPECT_FALSE(e.voice_participant || e.invite_to_voice); }},
        {"no voice channel: no voice entries at all",
         [](AppState& s, ClientConfig&) {
             // Fills the list by hand instead of calling in_own_voice, so voice_channel_id stays
             // unset. BOB is both a listed participant and an online friend, and still gets
             // neither kind of voice entry.
             s.voice_participants[VOICE].push_back(VoiceParticipant{BOB, "bob"});
             s.friends = {friend_rec(BOB, 2, true)};
         },
         BOB, 0, [](const UserMenuEntries& e) { EXPECT_FALSE(e.voice_participant || e.invite_to_voice); }},
        {"Mute Users", [](AppState& s, ClientConfig&) { s.own_permissions = PERM_MUTE_USERS; }, BOB, 0,
         [](const UserMenuEntries& e) {
             EXPECT_EQ(moderation_letters(e), "M");
             EXPECT_STREQ(e.lift_label, "Unmute");
         }},
        {"Mute Users on a timed-out user",
         [](AppState& s, ClientConfig&) {
             s.own_permissions = PERM_MUTE_USERS;
             // An entry for BOB in user_mutes is the only difference from the row above, and it
             // changes the label of the lifting item from "Unmute" to "Remove Timeout".
             s.user_mutes[BOB] = 123;
         },
         BOB, 0, [](const UserMenuEntries& e) { EXPECT_STREQ(e.lift_label, "Remove Timeout"); }},
        {"Manage Roles never lists role 1", [](AppState& s, ClientConfig&) { s.own_permissions = PERM_MANAGE_ROLES; },
         BOB, 0,
         [](const UserMenuEntries& e) {
             EXPECT_EQ(moderation_letters(e), "R");
             // Role 1, "everyone", is dropped from the three roles of base_state; 5 and 6 stay in
             // list order.
             EXPECT_EQ(ids_of(e.roles), (std::vector<uint32_t>{5, 6}));
         }},
        {"Move Users, target in the own voice channel",
         [](AppState& s, ClientConfig&) {
             s.own_permissions = PERM_MOVE_USERS;
             in_own_voice(s, {BOB});
         },
         BOB, 0,
         [](const UserMenuEntries& e) {
             EXPECT_EQ(moderation_letters(e), "V");
             // Voice and "Voice + Text" channels in list order, without the own one and text channels.
             EXPECT_EQ(ids_of(e.move_targets), (std::vector<uint32_t>{31, 32}));
         }},
        {"Move Users, target elsewhere: separator only",
         [](AppState& s, ClientConfig&) {
             s.own_permissions = PERM_MOVE_USERS;
             // BOB is not in the own voice channel, so there is nobody to move. The permission
             // still opens the block, which gives "-" and not the empty string.
             in_own_voice(s, {});
         },
         BOB, 0, [](const UserMenuEntries& e) { EXPECT_EQ(moderation_letters(e), "-"); }},
        {"Remove from Channel (a bit above 32)",
         [](AppState& s, ClientConfig&) { s.own_permissions = PERM_REMOVE_FROM_CHANNEL; }, BOB, 0,
         [](const UserMenuEntries& e) { EXPECT_EQ(moderation_letters(e), "C"); }},
        {"Remove from Channel without a current channel",
         [](AppState& s, ClientConfig&) {
             s.own_permissions = PERM_REMOVE_FROM_CHANNEL;
             // Undoes the channel 1 that base_state selected. The entry removes from the current
             // channel, so without one only the separator is left.
             s.current_channel_id = 0;
         },
         BOB, 0, [](const UserMenuEntries& e) { EXPECT_EQ(moderation_letters(e), "-"); }},
        {"Kick Users gives notes and kick only", [](AppState& s, ClientConfig&) { s.own_permissions = PERM_KICK_USERS; },
         BOB, 0, [](const UserMenuEntries& e) { EXPECT_EQ(moderation_letters(e), "NK"); }},
        {"Ban Users", [](AppState& s, ClientConfig&) { s.own_permissions = PERM_BAN_USERS; }, BOB, 0,
         [](const UserMenuEntries& e) { EXPECT_EQ(moderation_letters(e), "B"); }},
        {"an unrelated bit", [](AppState& s, ClientConfig&) { s.own_permissions = 0x100; }, BOB, 0,
         [](const UserMenuEntries& e) { EXPECT_EQ(moderation_letters(e), ""); }},
        {"Administrator, participant",
         [](AppState& s, ClientConfig&) {
             s.own_permissions = PERM_ADMINISTRATOR;
             // The administrator bit alone stands for every moderation permission, but the move
             // entry also needs the target in the own voice channel; without this line the V would
             // be missing.
             in_own_voice(s, {BOB});
         },
         BOB, 0, [](const UserMenuEntries& e) { EXPECT_EQ(moderation_letters(e), "MNRVCKB"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        AppState s;
        base_state(s);
        ClientConfig config;
        // Runs after base_state so that a row can override its values, as the one that clears
        // current_channel_id does.
        row.setup(s, config);
        // The name passed for BOB is "user2" while the key book rows store him as "bob", so the
        // signing keys are found by id and not by name.
        row.check(user_menu_entries(s, config, row.user, "user" + std::to_string(row.user), row.compact));
    }
}

// The limit counts bytes, not characters, and includes the dots: a longer bio keeps at most 77
// bytes plus "...", which makes 80.
TEST(UserMenuEntries, BioIsCutAt80BytesOnACharacterBoundary) {
    AppState s;
    base_state(s);
    ClientConfig config;
    UserInfo bob;
    bob.user_id = BOB;
    bob.username = "bob";
    // Two entries for the same user id, so that the lookup can be seen to pass over an entry with
    // an empty bio.
    s.users = {bob, bob};
    s.users[1].bio = "second entry";  // the first entry with a bio counts
    // Rewrites the bio of the first entry and recomputes the menu, while the second entry keeps
    // its text as the fallback.
    auto shown = [&](const std::string& bio) {
        s.users[0].bio = bio;
        return user_menu_entries(s, config, BOB, "bob", 0).bio;
    };
    EXPECT_EQ(shown(std::string(80, 'a')), std::string(80, 'a'));
    // 81 bytes are one too many, so 77 are kept and three dots follow. The 80-byte bio of the
    // previous check fits and stays whole.
    EXPECT_EQ(shown(std::string(81, 'a')), std::string(77, 'a') + "...");
    // "é" is two bytes; the 77-byte cut would split the one at bytes 76..77.
    const std::string accented = std::string(76, 'a') + "\xC3\xA9" + std::string(10, 'b');
    // The text is 76 + 2 + 10 = 88 bytes. A cut at 77 would keep the first byte of the "é" and
    // leave invalid UTF-8, so the cut moves back to 76 and the result is 79 bytes long.
    EXPECT_EQ(shown(accented), std::string(76, 'a') + "...");
    EXPECT_EQ(shown(""), "second entry");
}

TEST(UserMenuEntries, VolumeResetOnlyForAStoredValueOtherThanOne) {
    AppState s;
    base_state(s);
    in_own_voice(s, {BOB});
    ClientConfig config;
    // Captures the config by reference, so each call sees the volumes stored since the last one.
    // The pair is the voice volume first, the sound volume second.
    auto resets = [&] {
        const UserMenuEntries e = user_menu_entries(s, config, BOB, "bob", 0);
        return std::make_pair(e.volume_reset, e.sound_volume_reset);
    };
    EXPECT_EQ(resets(), std::make_pair(false, false));
    // 1.0 is the neutral volume: a stored entry with that value offers no reset, just like no
    // entry at all, while the 0.5 stored for the sounds does.
    config.uservol["bob"] = 1.0f;
    config.usersndvol["bob"] = 0.5f;
    EXPECT_EQ(resets(), std::make_pair(false, true));
    // The same check with the two maps swapped, which would catch a reset flag computed from the
    // wrong map.
    config.uservol["bob"] = 1.5f;
    config.usersndvol["bob"] = 1.0f;
    EXPECT_EQ(resets(), std::make_pair(true, false));
}

// The bytes of every request the menu's entries send, written out by hand from the wire layout.
TEST(UserMenuRequests, BytesOfStatusModerationRoleAndBanRequests) {
    struct Row {
        const char* what;
        MessageType type;
        std::function<void(AppState&, NetworkClient&)> act;
        // Spaces separate the fields, and numbers are little-endian. In "02 0200 6869" the
        // presence is 2, the text length is 2, and 68 69 is "hi".
        std::string hex;
    };
    const Row rows[] = {
        {"presence Do Not Disturb keeps the status", MessageType::SetStatusRequest,
         [](AppState& s, NetworkClient& n) { user_menu_set_presence(s, n, 2); }, "02 0200 6869"},
        {"custom status", MessageType::SetStatusRequest,
         [](AppState& s, NetworkClient& n) { user_menu_set_custom_status(s, n, "away"); }, "00 0400 61776179"},
        {"Mute Text", MessageType::ModerateUserRequest,
         [](AppState&, NetworkClient& n) { n.send(MessageType::ModerateUserRequest, moderation_request(BOB, 0, true, 0)); },
         "02000000 00 01 00000000 0000"},
        {"Mute Voice", MessageType::ModerateUserRequest,
         [](AppState&, NetworkClient& n) { n.send(MessageType::ModerateUserRequest, moderation_request(BOB, 1, true, 0)); },
         "02000000 01 01 00000000 0000"},
        {"Unmute / Remove Timeout", MessageType::ModerateUserRequest,
         [](AppState&, NetworkClient& n) { n.send(MessageType::ModerateUserRequest, moderation_request(BOB, 2, false, 0)); },
         "02000000 02 00 00000000 0000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        AppState s;
        // The presence row has to send this text along with the new presence, since one request
        // carries both. The custom status row replaces it with "away".
        s.custom_status = "hi";
        // This client is never connected, so what an action sends stays in the queue, where
        // sent_frames can read it.
        NetworkClient net;
        row.act(s, net);
        const auto frames = sent_frames(net);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].type, to_u16(row.type));
        // The expected text goes through from_hex and back through to_hex, which removes the
        // spaces and gives both sides the same format, so a failure prints two comparable strings.
        EXPECT_EQ(zenth::test::to_hex(frames[0].payload), zenth::test::to_hex(zenth::test::from_hex(row.hex)));
    }
    // The custom status row depends on this default: its first byte, 00, is the presence of a
    // fresh state.
    EXPECT_EQ(AppState().own_presence, 0);

    // The duration tables, each entry as the bytes its item sends.
    const char* const timeout_hex[] = {"3c000000", "2c010000", "58020000", "100e0000", "80510100", "803a0900"};
    // The hex strings are matched to the choices by index and need one string per choice, in the
    // same order. The values are seconds: 3c000000 is 60, 80510100 is 86400 and 803a0900 is
    // 604800, the "1 week" entry.
    for (size_t i = 0; i < std::size(TIMEOUT_CHOICES); ++i) {
        ByteWriter w;
        moderation_request(BOB, MODERATE_TIMEOUT, true, TIMEOUT_CHOICES[i].value).encode(w);
        // A timeout uses action byte 02 with the flag 01; the same action with the flag 00 is what
        // "Unmute / Remove Timeout" sends in the table above.
        EXPECT_EQ(zenth::test::to_hex(w.buffer), zenth::test::to_hex(zenth::test::from_hex(std::string("02000000 02 01 ") + timeout_hex[i] + " 0000")))
            << TIMEOUT_CHOICES[i].label;
    }
    // Decoded, these are 0, 60, 1440, 10080 and 43200. They are not in the unit of the timeouts:
    // there a week is 604800, here 10080, the number of minutes in a week.
    const char* const role_hex[] = {"00000000", "3c000000", "a0050000", "60270000", "c0a80000"};
    for (size_t i = 0; i < std::size(ROLE_DURATION_CHOICES); ++i) {
        ByteWriter w;
        role_request(BOB, 5, ROLE_DURATION_CHOICES[i].value).encode(w);
        EXPECT_EQ(zenth::test::to_hex(w.buffer), zenth::test::to_hex(zenth::test::from_hex(std::string("02000000 05000000 01 ") + role_hex[i])))
            << ROLE_DURATION_CHOICES[i].label;
    }
    // Ban durations take eight bytes on the wire, not four. They are seconds again: 3600, 86400,
    // 604800 and 2592000 (30 days), and 0 stands for a permanent ban.
    const char* const ban_hex[] = {"100e000000000000", "8051010000000000", "803a090000000000", "008d270000000000",
                                   "0000000000000000"};
    for (size_t i = 0; i < std::size(BAN_CHOICES); ++i) {
        ByteWriter w;
        ban_request(BOB, BAN_CHOICES[i].value).encode(w);
        EXPECT_EQ(zenth::test::to_hex(w.buffer), zenth::test::to_hex(zenth::test::from_hex(std::string("02000000 0000 ") + ban_hex[i] + " 00")))
            << BAN_CHOICES[i].label;
    }
    // The loops compare values and use the labels just for messages, so these two checks tie a
    // label to its value: 604800 to "1 week" and 0 to "Permanent".
    EXPECT_STREQ(TIMEOUT_CHOICES[5].label, "1 week");
    EXPECT_STREQ(BAN_CHOICES[4].label, "Permanent");
}

// Covers both outcomes: with no conversation in the list one request goes out, and with a fitting
// one the state changes and nothing is sent.
TEST(UserMenuRequests, SendMessageReusesAConversationOrOpensOne) {
    AppState s;
    base_state(s);
    NetworkClient net;
    user_menu_send_message(s, net, BOB);
    auto frames = sent_frames(net);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, to_u16(MessageType::OpenDmRequest));
    // One member id, no wrapped keys.
    EXPECT_EQ(zenth::test::to_hex(frames[0].payload), zenth::test::to_hex(zenth::test::from_hex("0100 02000000 0000")));
    // The view switches to the direct messages at once, before any answer. open_dm_requested
    // records that the conversation is still awaited.
    EXPECT_TRUE(s.dm_mode && s.select_dms_tab && s.dm_list_stale && s.open_dm_requested);
    EXPECT_FALSE(s.show_friends);

    AppState t;
    base_state(t);
    // Set beforehand so that the check at the end shows the call closing the friends view.
    t.show_friends = true;
    DmConversation unusable;  // id 0 never counts
    unusable.member_ids = {ME, BOB};
    DmConversation other;
    other.conversation_id = 70;
    other.member_ids = {ME, 3};
    DmConversation with_bob;
    with_bob.conversation_id = 71;
    with_bob.member_ids = {ME, BOB};
    // Holds BOB too, but with a third member, so it must not be taken even though it fits by his
    // id.
    DmConversation later;
    later.conversation_id = 72;
    later.member_ids = {BOB, ME, 3};
    // The entry with id 0 comes first although its members fit, so a search that ignored the id
    // would stop there.
    t.dm_conversations = {unusable, other, with_bob, later};
    NetworkClient quiet;
    user_menu_send_message(t, quiet, BOB);
    EXPECT_TRUE(sent_frames(quiet).empty());
    // 0 is skipped for its id, 70 does not hold BOB, 71 has exactly the two members, and 72 is
    // never the answer because it has three.
    EXPECT_EQ(t.open_dm_id, 71u);
    EXPECT_TRUE(t.dm_mode && t.select_dms_tab && t.scroll_to_bottom);
    EXPECT_FALSE(t.show_friends || t.open_dm_requested);
}

// Only a conversation of the own user and that user alone is "the" conversation with him: a group
// holding him, listed first or not, would take what is meant for him to its other members.
TEST(UserMenuRequests, SendMessageNeverChoosesAGroup) {
    // Takes the group flag apart from the member list, so the cases can make the two disagree.
    const auto conversation = [](uint64_t id, std::vector<uint32_t> members, bool group) {
        DmConversation c;
        c.conversation_id = id;
        c.member_ids = std::move(members);
        c.is_group = group;
        return c;
    };
    const DmConversation group = conversation(80, {ME, BOB, 3}, true);
    const DmConversation pair_group = conversation(81, {ME, BOB}, true);  // a group down to two members
    // The members are in the opposite order from the other conversations: the match must not
    // depend on who is listed first.
    const DmConversation one_to_one = conversation(82, {BOB, ME}, false);
    const DmConversation with_carol = conversation(83, {ME, 3}, false);
    // Together with pair_group this shows that both conditions are needed: the flag must be off,
    // and there must be exactly two members.
    const DmConversation odd = conversation(84, {ME, BOB, 3}, false);  // not a group, yet three members
    struct Case {
        const char* what;
        std::vector<DmConversation> list;
        uint64_t opened;  // 0: the server is asked for the one-to-one conversation
    } cases[] = {
        {"a group first, the one-to-one after it", {group, one_to_one}, 82},
        {"only a group holds him", {group, with_carol}, 0},
        {"a group of two is still a group", {pair_group, with_carol}, 0},
        {"three members are not a one-to-one", {odd}, 0},
        {"the one-to-one among others", {with_carol, pair_group, one_to_one, group}, 82},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppState s;
        base_state(s);
        s.dm_conversations = c.list;
        NetworkClient net;
        user_menu_send_message(s, net, BOB);
        const auto frames = sent_frames(net);
        if (c.opened != 0) {
            EXPECT_EQ(s.open_dm_id, c.opened);
            EXPECT_TRUE(frames.empty());
        } else {
            // No conversation is opened while the request is under way, so nothing can be written
            // into a group in the meantime.
            EXPECT_EQ(s.open_dm_id, 0u);
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].type, to_u16(MessageType::OpenDmRequest));
            // The request names the other user alone; the own id is not in the list.
            EXPECT_EQ(decode_sent<OpenDmRequest>(frames[0]).member_ids, std::vector<uint32_t>{BOB});
            EXPECT_TRUE(s.open_dm_requested);
        }
    }
}

TEST(UserMenuNickname, SetStoresClearsAndSavesEvenWhenEmpty) {
    zenth::test::TempDir dir;
    ClientConfig config;
    // Points the settings into the temporary directory, since user_menu_set_nickname writes the
    // file at this path.
    config.settings_path = dir.file("vyn_settings.ini");
    EXPECT_TRUE(user_menu_set_nickname(config, "bob", "Bobby"));
    EXPECT_EQ(config.nickname["bob"], "Bobby");
    EXPECT_NE(zenth::test::read_file(config.settings_path).find("nickname_bob=Bobby\n"), std::string::npos);
    // Removed so that the text read below can only come from the second call.
    std::remove(config.settings_path.c_str());
    EXPECT_TRUE(user_menu_set_nickname(config, "bob", ""));
    // An empty nickname erases the entry instead of storing an empty string, which is why the key
    // is also gone from the saved file.
    EXPECT_EQ(config.nickname.count("bob"), 0u);
    const std::string text = zenth::test::read_file(config.settings_path);
    EXPECT_FALSE(text.empty()) << "an empty nickname still saves the settings";
    EXPECT_EQ(text.find("nickname_bob"), std::string::npos);
}

TEST(UserMenuCallSites, MessageAuthorsInChannelsAndConversationsOpenTheMenu) {
    MainWindow window;
    // Both hooks are set by constructing MainWindow. They are asserted first because calling an
    // empty std::function throws.
    ASSERT_TRUE(window.message_panel.hooks.user_menu);
    ASSERT_TRUE(window.dm_panel.user_menu);
    // Both reach show_user_context_menu: drawn after an item that was right-clicked, the popup opens.
    zenth::test::HeadlessImGui ui;
    AppState state;
    base_state(state);
    ClientConfig config;
    NetworkClient net;
    for (int site = 0; site < 2; ++site) {
        ImVec2 item;
        auto body = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 200));
            ImGui::Begin("host");
            ImGui::TextUnformatted("bob");
            // Read right after the text and before the menu call, while the text is still ImGui's
            // last item. The position is used by the frames that follow.
            item = ImGui::GetItemRectMin();
            // Must come directly after the item, because the popup belongs to the item drawn last.
            // The two sites pass different popup ids for the same user.
            if (site == 0) window.message_panel.hooks.user_menu("##ctx_user_77", BOB, "bob", state, net, config);
            else window.dm_panel.user_menu("##ctx_dm_2", BOB, "bob", state, net, config);
            ImGui::End();
        };
        // The first frame fills `item`; only then can the mouse be placed on it. The move, the
        // press and the release each get their own frame, since ImGui detects them as changes from
        // one frame to the next.
        ui.frame(body);
        ui.io().MousePos = ImVec2(item.x + 4, item.y + 4);
        ui.frame(body);
        ui.io().MouseDown[1] = true;
        ui.frame(body);
        ui.io().MouseDown[1] = false;
        ui.frames(2, body);
        EXPECT_EQ(GImGui->OpenPopupStack.Size, 1) << "site " << site;
        // A point outside both the 300 by 200 host window and the menu. The click closes the
        // popup, so the second site starts with an empty stack.
        ui.io().MousePos = ImVec2(600, 500);
        ui.click(ImVec2(600, 500), body);
        EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
    }
}

// ---- the drawn menu ----

class DrawnMenu : public ::testing::Test {
protected:
    void SetUp() override {
        base_state(state);
        config.settings_path = dir.file("vyn_settings.ini");
        UserInfo me;
        me.user_id = ME;
        me.username = "me";
        me.bio = "my own bio";
        UserInfo bob;
        bob.user_id = BOB;
        bob.username = "bob";
        // The order is relied on: the test of the stored texts changes the own bio through
        // users[0].
        state.users = {me, bob};
    }

    // Replaces the function that draws each frame; nothing is drawn until the next ui.frame. User,
    // name and compact are captured by value because the function outlives this call.
    void body_for(uint32_t user, const std::string& name, int compact = 0) {
        body = [this, user, name, compact] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 200));
            ImGui::Begin("host");
            ImGui::TextUnformatted(name.c_str());
            // Updated on every frame, so right_click_name finds the text of the current body after
            // drawing it once.
            name_pos = ImGui::GetItemRectMin();
            show_user_context_menu(("##ctx_user_" + std::to_string(user)).c_str(), user, name, state, net, config,
                                   compact);
            ImGui::End();
        };
    }

    void right_click_name() {
        // Needed before name_pos is used: after body_for it still holds the position from the
        // previous body, or none at all.
        ui.frame(body);
        ui.io().MousePos = ImVec2(name_pos.x + 4, name_pos.y + 4);
        ui.frame(body);
        ui.io().MouseDown[1] = true;
        ui.frame(body);
        ui.io().MouseDown[1] = false;
        // The release needs a frame to open the popup, and the further ones let the new window get
        // its size and contents, which hover_item depends on.
        ui.frames(3, body);
    }

    // Depth 0 is the menu itself, 1 the sub-menu opened from it. The result is nullptr when
    // nothing is open that deep, and hover_item accepts that.
    ImGuiWindow* popup(size_t depth = 0) {
        ImGuiContext& g = *GImGui;
        return depth < static_cast<size_t>(g.OpenPopupStack.Size) ? g.OpenPopupStack[static_cast<int>(depth)].Window
                                                                   : nullptr;
    }

    // Moves down the middle of an open menu window until the item is hovered; false when absent.
    bool hover_item(ImGuiWindow* w, const char* label) {
        if (w == nullptr) return false;
        // ImGui derives an item's id from its label seeded with the window's id. The part after
        // "##" counts, so "Set##nick" has to be given in full, and an item under a pushed id would
        // not be found.
        const ImGuiID id = ImHashStr(label, 0, w->ID);
        // Menu items span the width: the middle column finds them; buttons beside a text field need
        // the whole row.
        for (float x : {40.0f, -1.0f}) {
            for (float y = w->Pos.y + 2; y < w->Pos.y + w->Size.y; y += 4) {
                // In the first pass x is 40 and one point per row is tried before the break. In
                // the second x is -1, so the row is walked from 4 in steps of 10 to reach narrow
                // buttons.
                for (float px = x > 0 ? x : 4.0f; px < w->Size.x; px += 10.0f) {
                    ui.io().MousePos = ImVec2(w->Pos.x + px, y);
                    // HoveredId changes only when a frame is drawn, so each position costs one.
                    // Passing over an entry with a sub-menu can open it on the way.
                    ui.frame(body);
                    // Returns with the mouse still on the item; click_item and the tests that wait
                    // for a sub-menu rely on that.
                    if (GImGui->HoveredId == id) return true;
                    if (x > 0) break;
                }
            }
        }
        return false;
    }

    bool click_item(ImGuiWindow* w, const char* label) {
        if (!hover_item(w, label)) return false;
        // Clicks where hover_item left the mouse, so nothing may move it in between.
        ui.click(ui.io().MousePos, body);
        return true;
    }

    zenth::test::TempDir dir;
    zenth::test::HeadlessImGui ui;
    AppState state;
    ClientConfig config;
    // Keeps its queue for the whole test: the frames of earlier clicks stay in front, and a test
    // looks for the newest at the next index.
    NetworkClient net;
    std::function<void()> body;
    ImVec2 name_pos;
};

TEST_F(DrawnMenu, RightClickOpensAndMenuItemsSend) {
    // Deliberately without the ban permission, so that the missing "Ban" entry can be checked
    // further down.
    state.own_permissions = PERM_KICK_USERS | PERM_MUTE_USERS;
    body_for(BOB, "bob");
    right_click_name();
    ASSERT_NE(popup(), nullptr) << "a right click on the name opens the menu";
    EXPECT_TRUE(click_item(popup(), "Kick"));
    EXPECT_EQ(popup(), nullptr) << "a chosen item closes the menu";
    auto frames = sent_frames(net);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, to_u16(MessageType::KickUserRequest));
    EXPECT_EQ(zenth::test::to_hex(frames[0].payload), zenth::test::to_hex(zenth::test::from_hex("02000000 0000")));

    right_click_name();
    ASSERT_NE(popup(), nullptr);
    // A negative answer means the whole menu was scanned in both passes, since hover_item stops
    // early only on a match.
    EXPECT_FALSE(hover_item(popup(), "Ban")) << "no Ban entry without the Ban Users bit";
    ASSERT_TRUE(hover_item(popup(), "Timeout"));
    // The mouse stays on "Timeout" while these frames pass, which gives the sub-menu time to open
    // at depth 1.
    ui.frames(3, body);
    ASSERT_NE(popup(1), nullptr) << "hovering Timeout opens its sub-menu";
    EXPECT_TRUE(click_item(popup(1), "1 week"));
    frames = sent_frames(net);
    // The kick request is still at index 0, so the timeout is at index 1.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].type, to_u16(MessageType::ModerateUserRequest));
    EXPECT_EQ(zenth::test::to_hex(frames[1].payload), zenth::test::to_hex(zenth::test::from_hex("02000000 02 01 803a0900 0000")));

    right_click_name();
    EXPECT_TRUE(click_item(popup(), "Add Friend"));
    frames = sent_frames(net);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].type, to_u16(MessageType::AddFriendRequest));
    // The friend request goes by name and not by id: 0300 is the length 3 and 626f62 is "bob".
    EXPECT_EQ(zenth::test::to_hex(frames[2].payload), zenth::test::to_hex(zenth::test::from_hex("0300 626f62 0000")));
}

TEST_F(DrawnMenu, SigningKeysOpensTheSecurityWindowAtTheUser) {
    body_for(BOB, "bob");
    right_click_name();
    EXPECT_FALSE(hover_item(popup(), "Signing Keys...")) << "offered only while the key book has keys";
    // Beside the 300-wide host window and away from the menu, so the click lands on no item.
    ui.io().MousePos = ImVec2(600, 190);
    ui.click(ImVec2(600, 190), body);  // outside: closes the menu
    state.key_book.user(BOB, "bob").keys.push_back({std::vector<uint8_t>(32, 7)});
    // Cleared so that finding BOB there afterwards can only be the work of the click.
    state.security_window_user_id = 0;
    right_click_name();
    ASSERT_TRUE(click_item(popup(), "Signing Keys..."));
    EXPECT_TRUE(state.security_window_open);
    EXPECT_EQ(state.security_window_user_id, BOB);
    // The entry just opens a window of the client, so nothing is queued for the server.
    EXPECT_TRUE(sent_frames(net).empty());
}

TEST_F(DrawnMenu, NicknameBufferIsFilledOnOpeningAndSetSaves) {
    config.nickname["bob"] = "Bobby";
    body_for(BOB, "bob");
    right_click_name();
    ASSERT_NE(popup(), nullptr);
    EXPECT_STREQ(user_menu_buffers().nickname, "Bobby");
    // An edit that is not confirmed is dropped when the menu opens again.
    std::strcpy(user_menu_buffers().nickname, "typed");
    // Draws the open menu once more: the buffers are filled at the moment of opening, and
    // refilling them on every frame would wipe out what the user types.
    ui.frame(body);
    EXPECT_STREQ(user_menu_buffers().nickname, "typed") << "not refilled while the menu stays open";
    EXPECT_TRUE(click_item(popup(), "Clear##nick"));
    EXPECT_EQ(config.nickname.count("bob"), 0u);
    EXPECT_STREQ(user_menu_buffers().nickname, "");
    // Looks for a setting that has nothing to do with nicknames, which shows that the complete
    // settings were written although the nickname was cleared.
    EXPECT_NE(zenth::test::read_file(config.settings_path).find("spatial_enabled"), std::string::npos) << "saved";
}

TEST_F(DrawnMenu, OwnMenuSetsPresenceAndDisabledWhisperKeepsItsTooltip) {
    state.custom_status = "busy";
    body_for(ME, "me", 1);
    right_click_name();
    ASSERT_NE(popup(), nullptr);
    EXPECT_STREQ(user_menu_buffers().bio, "my own bio");
    EXPECT_FALSE(hover_item(popup(), "Change Avatar...")) << "compact leaves it out";
    ASSERT_TRUE(hover_item(popup(), "Set Status"));
    ui.frames(3, body);
    ASSERT_TRUE(click_item(popup(1), "Lurking"));
    // "Lurking" is presence 4. The state changes at once, without waiting for an answer from the
    // server.
    EXPECT_EQ(state.own_presence, 4);
    auto frames = sent_frames(net);
    ASSERT_EQ(frames.size(), 1u);
    // Presence 4, length 4, then 62757379 for "busy": choosing a presence sends the custom status
    // along unchanged.
    EXPECT_EQ(zenth::test::to_hex(frames[0].payload), zenth::test::to_hex(zenth::test::from_hex("04 0400 62757379")));

    // Another user in the own voice channel while in voice activity mode.
    in_own_voice(state, {BOB});
    // Voice activity disables the whisper entry, so the menu shows it greyed out with an
    // explanation instead of leaving it out.
    config.voice_mode = 2;
    body_for(BOB, "bob");
    right_click_name();
    ASSERT_NE(popup(), nullptr);
    ImGuiWindow* w = popup();
    bool tooltip = false;
    // Stops at the first row that shows a tooltip and leaves the mouse there, which the click
    // after the loop depends on.
    for (float y = w->Pos.y + 2; y < w->Pos.y + w->Size.y && !tooltip; y += 4) {
        ui.io().MousePos = ImVec2(w->Pos.x + 40, y);
        ui.frame(body);
        ui.frame(body);
        // "##Tooltip_00" is the name ImGui itself gives its first tooltip window. The window
        // object stays around after the tooltip is gone, so Active has to be checked as well.
        tooltip = ImGui::FindWindowByName("##Tooltip_00") != nullptr && ImGui::FindWindowByName("##Tooltip_00")->Active;
    }
    EXPECT_TRUE(tooltip) << "the disabled whisper item shows its tooltip";
    ui.click(ui.io().MousePos, body);
    EXPECT_TRUE(state.whisper_targets.empty()) << "the disabled item does nothing";
}

// Stored texts holding characters above U+FFFF fill the menu's boxes as they are: "Set" and
// "Save Bio" without a change send exactly what was there, and the nickname's "Set" keeps it.
TEST_F(DrawnMenu, SavingWithoutAChangeSendsTheStoredTextsExactly) {
    // The first character takes four bytes in UTF-8. A text box whose characters are 16 bits wide
    // could not hold it and would send something else back.
    const std::string status = "\xF0\x9F\x8E\xAE playing";
    const std::string bio = "bio \xF0\x9F\x8E\xB8 and \xF0\xA0\x80\x80 \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    state.custom_status = status;
    // users[0] is the own entry made in SetUp, and the bio box is filled from it.
    state.users[0].bio = bio;
    body_for(ME, "me");
    right_click_name();
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(std::string(user_menu_buffers().status), status);
    EXPECT_EQ(std::string(user_menu_buffers().bio), bio);
    // Straight to the buttons, past no menu item that would open its sub-menu over them.
    const std::string menu = popup()->Name;
    const auto set = zenth::test::find_drawn(menu.c_str(), "Set", 1);
    ASSERT_TRUE(set);
    ui.click(*set, body);
    const auto save_bio = zenth::test::find_drawn(menu.c_str(), "Save Bio");
    ASSERT_TRUE(save_bio);
    ui.click(*save_bio, body);
    std::vector<std::string> statuses, bios;
    for (const test::SentFrame& f : sent_frames(net)) {
        // Sorted by type, so the order of the two requests does not matter. Comparing whole
        // vectors below also proves that each was sent exactly once.
        if (f.type == to_u16(MessageType::SetStatusRequest))
            statuses.push_back(test::decode_sent<SetStatusRequest>(f).custom_status);
        if (f.type == to_u16(MessageType::SetBioRequest)) bios.push_back(test::decode_sent<SetBioRequest>(f).bio);
    }
    EXPECT_EQ(statuses, std::vector<std::string>{status});
    EXPECT_EQ(bios, std::vector<std::string>{bio});
    EXPECT_EQ(state.custom_status, status);

    ui.io().MousePos = ImVec2(600, 190);
    // Closes the own menu before body_for switches to BOB, whose popup has another id.
    ui.click(ImVec2(600, 190), body);
    const std::string nickname = "Bobby \xF0\x9F\x90\xB1";
    config.nickname["bob"] = nickname;
    body_for(BOB, "bob");
    right_click_name();
    ASSERT_TRUE(click_item(popup(), "Set##nick"));
    // "Set" writes the whole buffer back, so an equal nickname shows that it came through filling
    // and saving byte for byte.
    EXPECT_EQ(config.nickname["bob"], nickname);
}

}  // namespace
}  // namespace zenth::client
