// The channel and thread menus against the permission bits, the notification levels, the update
// requests the menus and dialogs send, the create-channel dialog's rules and request, and menus
// driven by the pointer on a headless frame, with the delete confirmation worked by pointer and keys.
#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "client/app/client_config.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/channel_list.hpp"
#include "client/ui/channel_menus.hpp"
#include "client/ui/sidebar.hpp"
#include "shared/crypto/keys.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace channel_menus_test {
namespace {

using test::decode_sent;
using test::sent_frames;
using test::sent_types;

// The menus are tested first as data and then on screen. Menu builders take a channel or thread
// with a permission mask and return entries, which this helper joins into one string with "-" for
// a separator, so that a single comparison covers content, order and dividers. Further tests check
// the requests built for updates, new channels and added members, unwrapping the group keys with
// real key pairs. The MenuDrawn fixture then opens menus on a headless sidebar and follows a
// choice through to the queued request, the saved settings or the delete confirmation.
std::string labels(const std::vector<MenuEntry>& entries) {
    std::string out;
    for (const MenuEntry& e : entries) out += std::string(e.action == MenuAction::Separator ? "-" : e.label) + "|";
    return out;
}

// The name is fixed to "room", which the update tests expect to find again in the request. Tests
// that need another name set it afterwards.
ChannelInfo ch(uint32_t id, uint8_t kind, bool encrypted = false, bool is_private = false, uint32_t owner = 0) {
    ChannelInfo c;
    c.id = id;
    c.kind = kind;
    c.name = "room";
    c.is_encrypted = encrypted;
    c.is_private = is_private;
    c.owner_id = owner;
    return c;
}

// The permission mask decides most entries, but the channel has a say too: its id can rule out
// deletion, and encryption replaces the manage entries with one for the owner.
TEST(ChannelMenus, TextChannelEntriesFollowThePermissionBits) {
    constexpr uint32_t me = 7;
    const std::string base = "Pin Channel|-|Notifications|";
    // The separator belongs to this group, so a user without the manage right sees no stray
    // divider after "Notifications".
    const std::string manage = "-|Rename Channel|Make Private|Edit Topic|";
    struct Row {
        const char* what;
        ChannelInfo channel;
        uint64_t perms;
        bool pinned;
        std::string expected;
    };
    // Bit 0x100 brings the manage group and 0x20 brings "Delete Channel". Bit 0x80000000 grants
    // both, but the same bit shifted up by 32 grants nothing. Channel 2 offers no delete even with
    // the right. An encrypted channel shows no manage entries even to an administrator, and "Add
    // Member" depends on owner_id matching the user, not on permissions.
    const Row rows[] = {
        {"no rights", ch(5, 0), 0, false, base},
        {"pinned", ch(5, 0), 0, true, "Unpin Channel|-|Notifications|"},
        {"create channel only", ch(5, 0), 0x10, false, base},
        {"manage channels", ch(5, 0), 0x100, false, base + manage},
        {"manage, private", ch(5, 0, false, true), 0x100, false,
         base + "-|Rename Channel|Make Public|Edit Topic|"},
        {"delete channel", ch(5, 0), 0x20, false, base + "Delete Channel|"},
        {"delete, server channel 2", ch(2, 0), 0x20, false, base},
        {"administrator", ch(5, 0), 0x80000000ull, false, base + manage + "Delete Channel|"},
        {"administrator bit above the low word does not count", ch(5, 0), 0x80000000ull << 32, false, base},
        {"encrypted, owner", ch(5, 0, true, false, me), 0, false, base + "-|Add Member|"},
        {"encrypted, admin not owner", ch(5, 0, true, false, 9), 0x80000000ull, false, base + "Delete Channel|"},
        {"encrypted, owner and admin", ch(5, 0, true, false, me), 0x80000000ull, false,
         base + "-|Add Member|Delete Channel|"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(labels(text_channel_menu(r.channel, me, r.perms, r.pinned)), r.expected) << r.what;
}

TEST(ChannelMenus, VoiceAndThreadEntries) {
    // Kind 1 has no text side, so without rights its menu is empty, while kind 2 still offers
    // "Notifications".
    EXPECT_EQ(labels(voice_channel_menu(ch(5, 1), 0)), "");
    EXPECT_EQ(labels(voice_channel_menu(ch(5, 2), 0)), "Notifications|");
    // 0x120 is 0x100 plus 0x20, the manage and delete rights together.
    EXPECT_EQ(labels(voice_channel_menu(ch(5, 1), 0x120)), "-|Rename Channel|Make Private|Delete Channel|");
    // Channel 1 keeps "Delete Channel" out of the menu even for an administrator, just as channel
    // 2 does in the text menu.
    EXPECT_EQ(labels(voice_channel_menu(ch(1, 1), 0x80000000ull)), "-|Rename Channel|Make Private|");

    ThreadInfo t;
    t.thread_id = 4;
    EXPECT_EQ(labels(thread_menu(t, false, 0)), "Mute Thread|");
    t.subscribed = true;
    // Deleting a thread hangs on bit 0x8000 and brings its own separator. The manage bit 0x100 in
    // the next check does not include it.
    EXPECT_EQ(labels(thread_menu(t, true, 0x8000)), "Unmute Thread|Unsubscribe|-|Delete Thread|");
    EXPECT_EQ(labels(thread_menu(t, false, 0x100)), "Mute Thread|Unsubscribe|");
}

// The level is held both in the running state and in the saved configuration. Every change has to
// update the two alike, or the setting would differ after a restart.
TEST(ChannelMenus, NotificationLevelsMoveTheChannelBetweenBothPairsOfSets) {
    AppState s;
    ClientConfig c;
    set_notification_level(s, c, 9, NotifyLevel::Nothing);
    EXPECT_EQ(notification_level(s, 9), NotifyLevel::Nothing);
    EXPECT_EQ(c.muted_channels.count(9), 1u);
    set_notification_level(s, c, 9, NotifyLevel::MentionsOnly);
    // Each sum covers both copies: 0 means the channel has left both muted sets, and 2 means it
    // has entered both mention-only sets. A total of 1 would show the copies out of step.
    EXPECT_EQ(s.muted_channels.count(9) + c.muted_channels.count(9), 0u);
    EXPECT_EQ(s.mention_only_channels.count(9) + c.mention_only_channels.count(9), 2u);
    set_notification_level(s, c, 9, NotifyLevel::All);
    EXPECT_EQ(notification_level(s, 9), NotifyLevel::All);
    EXPECT_TRUE(c.muted_channels.empty() && c.mention_only_channels.empty());
}

TEST(ChannelMenus, UpdateRequestsKeepWhatTheyDoNotChange) {
    // The request has no optional fields, so each one carries a value that stands for "leave as it
    // is": an empty topic, 0xFFFFFFFF for the sound and the slow mode. The name is sent as it
    // currently is.
    const ChannelUpdateRequest vis = visibility_update(ch(5, 0));
    EXPECT_EQ(vis.name, "room");
    EXPECT_EQ(vis.is_private, 1);
    EXPECT_EQ(vis.entry_sound_id, 0xFFFFFFFFu);
    EXPECT_EQ(vis.topic, "");
    EXPECT_EQ(vis.slowmode_seconds, 0xFFFFFFFFu);
    EXPECT_EQ(visibility_update(ch(5, 0, false, true)).is_private, 0);

    // An empty topic already means "unchanged", so clearing the topic needs a value of its own,
    // the single byte 0x01.
    EXPECT_EQ(topic_update(5, "").topic, "\x01");
    const ChannelUpdateRequest topic = topic_update(5, "rules");
    EXPECT_EQ(topic.topic, "rules");
    EXPECT_EQ(topic.name, "");
    // is_private is 0 or 1 when it is being set. 255 leaves it alone, so editing a topic cannot
    // change who sees the channel.
    EXPECT_EQ(topic.is_private, 255);

    // The name goes through exactly as typed, with its spaces and its dot. The builder neither
    // trims nor applies valid_channel_name, which refuses a dot.
    const ChannelUpdateRequest rename = rename_update(5, "  any.thing ");
    EXPECT_EQ(rename.name, "  any.thing ");
    EXPECT_EQ(rename.is_private, 255);
    EXPECT_EQ(rename.topic, "");
}

TEST(CreateChannel, NameRuleBellDmsAndBanner) {
    struct Row {
        std::string name;
        bool valid;
    };
    // Letters, digits, spaces, "_" and "-" pass, while a dot and the two UTF-8 bytes of an
    // accented letter do not. The length limit is inclusive: 64 characters are accepted and 65 are
    // refused.
    const Row rows[] = {{"general chat_2-b", true}, {"", false}, {"caf\xC3\xA9", false},
                        {"a.b", false}, {std::string(64, 'x'), true}, {std::string(65, 'x'), false}};
    for (const Row& r : rows) EXPECT_EQ(valid_channel_name(r.name), r.valid) << r.name;

    EXPECT_EQ(bell_label(0), "Bell");
    EXPECT_EQ(bell_label(3), "Bell (3)");
    AppState s;
    EXPECT_EQ(dms_tab_label(s), "DMs");
    // The number adds friends with status 1 to the friend requests. Two such friends and one
    // request give 3, and the friend with status 2 is not counted.
    s.friends = {FriendInfo{}, FriendInfo{}, FriendInfo{}};
    s.friends[0].status = 1;
    s.friends[1].status = 1;
    s.friends[2].status = 2;
    s.friend_requests.resize(1);
    EXPECT_EQ(dms_tab_label(s), "DMs (3)");

    // The image is fitted to the available width with its proportions kept, then limited in
    // height. A square one at width 300 would be 300 high and is held to 120 without narrowing. An
    // image of 1000 by 200 becomes 300 * 200 / 1000 = 60 high and stays under the limit.
    const BannerSize b = banner_size(1000, 1000, 300);
    EXPECT_FLOAT_EQ(b.width, 300);
    EXPECT_FLOAT_EQ(b.height, 120);
    EXPECT_FLOAT_EQ(banner_size(1000, 200, 300).height, 60);
}

TEST(CreateChannel, EncryptedChannelWrapsTheNewKeyForEachMemberInOrder) {
    AppState s;
    s.own_user_id = 5;
    s.identity_keys = generate_x25519_key_pair();
    const KeyPair a = generate_x25519_key_pair();
    const KeyPair b = generate_x25519_key_pair();
    FriendInfo fa, fb;
    fa.user_id = 11;
    fa.status = 2;
    fa.public_key = a.public_key;
    fb.user_id = 12;
    fb.status = 2;
    fb.public_key = b.public_key;
    // The friends are stored as 11, 12 but selected as 12, 11, so keys wrapped in the order of the
    // friend list would fail to match.
    s.friends = {fa, fb};
    std::vector<uint8_t> key;
    // The last argument is an output: the call leaves the new plain key there for the creator's
    // own use, while the request carries only the wrapped copies.
    CreateChannelRequest req = build_create_channel_request(s, "vault", 0, true, {12, 11, 99}, key);
    ASSERT_EQ(key.size(), 32u);
    // The creator last, with her copy wrapped for her own identity key: the server keeps it for her.
    EXPECT_EQ(req.member_ids, (std::vector<uint32_t>{12, 11, 99, 5}));
    // wrapped_keys runs parallel to member_ids. An entry that cannot be wrapped must still take
    // its place, or every later member would get a key meant for someone else.
    ASSERT_EQ(req.wrapped_keys.size(), 4u);
    // Unwrapping takes the member's private key and the creator's public key. Each member has a
    // separate pair, so success here also proves that the copy at this index was made for this
    // member.
    EXPECT_EQ(unwrap_group_key(req.wrapped_keys[0], b.private_key, s.identity_keys.public_key), key);
    EXPECT_EQ(unwrap_group_key(req.wrapped_keys[1], a.private_key, s.identity_keys.public_key), key);
    EXPECT_TRUE(req.wrapped_keys[2].empty());  // no longer a friend: an empty entry at its index
    EXPECT_EQ(unwrap_group_key(req.wrapped_keys[3], s.identity_keys.private_key, s.identity_keys.public_key), key);

    // Without members the creator still holds a key, so she can write and add members later.
    req = build_create_channel_request(s, "vault", 0, true, {}, key);
    ASSERT_EQ(key.size(), 32u);
    EXPECT_TRUE(req.is_encrypted);
    EXPECT_EQ(req.member_ids, (std::vector<uint32_t>{5}));
    ASSERT_EQ(req.wrapped_keys.size(), 1u);
    EXPECT_EQ(unwrap_group_key(req.wrapped_keys[0], s.identity_keys.private_key, s.identity_keys.public_key), key);

    // A plain channel makes no key and names nobody.
    req = build_create_channel_request(s, "hall", 0, false, {12}, key);
    // The variable still holds the 32 bytes of the call before, so this shows that a plain channel
    // clears the output and does not just leave it alone. The selected member 12 is dropped as
    // well.
    EXPECT_TRUE(key.empty());
    EXPECT_TRUE(req.member_ids.empty() && req.wrapped_keys.empty());
}

TEST(AddMember, TheChannelKeyIsWrappedForTheFriendOrTheReasonIsGiven) {
    AppState s;
    s.own_user_id = 5;
    s.identity_keys = generate_x25519_key_pair();
    const KeyPair carol = generate_x25519_key_pair();
    // Both are friends with status 2. They differ only in the public key, which separates a
    // missing key from a missing friendship.
    FriendInfo with_key, without_key;
    with_key.user_id = 11;
    with_key.status = 2;
    with_key.public_key = carol.public_key;
    without_key.user_id = 12;
    without_key.status = 2;
    s.friends = {with_key, without_key};
    const std::vector<uint8_t> channel_key(32, 0x3C);
    // Only channel 40 gets a key. Channel 41 in the table has none, which is the case where
    // nothing can be wrapped.
    s.channel_keys[40] = channel_key;
    struct Row {
        const char* what;
        uint32_t channel, user;
        const char* error;  // nullptr: a request is made
    };
    // Either the channel's key or the friend's key can be missing, and each gap has its own
    // message. Someone who is not a friend gets the same message as a friend without a key, since
    // no public key is found for either.
    const Row rows[] = {
        {"held key, friend with a key", 40, 11, nullptr},
        {"no key for the channel (a restart before the key came back)", 41, 11, NO_CHANNEL_KEY_ADD_TEXT},
        {"friend without a key", 40, 12, NO_MEMBER_KEY_ADD_TEXT},
        {"not a friend", 40, 99, NO_MEMBER_KEY_ADD_TEXT},
    };
    for (const Row& r : rows) {
        std::string error;
        const auto req = add_member_request(s, r.channel, r.user, error);
        if (r.error == nullptr) {
            // This has to stop the test on failure, because the lines below dereference the
            // optional.
            ASSERT_TRUE(req.has_value()) << r.what;
            EXPECT_EQ(req->channel_id, r.channel);
            EXPECT_EQ(req->user_id, r.user);
            // Getting back the exact bytes stored for channel 40 shows that the existing channel
            // key was wrapped, not a new one that could not open earlier messages.
            EXPECT_EQ(unwrap_group_key(req->wrapped_key, carol.private_key, s.identity_keys.public_key), channel_key);
        } else {
            EXPECT_FALSE(req.has_value()) << r.what;
            EXPECT_EQ(error, r.error) << r.what;
        }
    }
}

// A right click on a channel row opens its menu; a left click on an entry acts.
struct MenuDrawn : testing::Test {
    zenth::test::HeadlessImGui imgui{1280, 720};
    zenth::test::TempDir dir;
    AppState s;
    NetworkClient net;
    ClientConfig config;
    Sidebar sidebar;
    // Written by body() during each frame, so it describes the last frame drawn.
    bool menu_open = false;

    void SetUp() override {
        // Pinning writes the settings file at once. The path points into the temporary directory
        // so that a test run leaves the user's own settings alone.
        config.settings_path = (dir.path() / "vyn_settings.ini").string();
        s.channels = {ch(5, 0)};
        s.channels[0].name = "plans";
        s.current_channel_id = 5;
    }
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 600));
        ImGui::Begin("##side", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        sidebar.render_channel_list(s, net, config);
        // The rows push no identity of their own: the menu id is resolved in the window's scope.
        menu_open = ImGui::IsPopupOpen("##ctx_ch_5");
        ImGui::End();
    }
    void frame() {
        imgui.frame([&] { body(); });
    }
    // Row 0 is the section header, so the first channel is one full line height further down.
    ImVec2 channel_row() {
        const float h = ImGui::GetTextLineHeightWithSpacing();
        return ImVec2(60, ImGui::GetStyle().WindowPadding.y + h + ImGui::GetTextLineHeight() * 0.5f);
    }
    // ImGui recognises a click by comparing the button between frames, so press and release each
    // need a frame of their own.
    void right_click(ImVec2 at) {
        imgui.io().MousePos = at;
        imgui.io().MouseDown[1] = true;
        frame();
        imgui.io().MouseDown[1] = false;
        frame();
    }
    // The menu's first entry sits just below and right of where it was opened.
    ImVec2 menu_entry(int index) {
        // The offset assumes that the menu was opened at channel_row(), and it counts text entries
        // only. Callers add the height of each separator above their entry themselves.
        const ImVec2 at = channel_row();
        const ImGuiStyle& st = ImGui::GetStyle();
        return ImVec2(at.x + 30, at.y + st.WindowPadding.y + ImGui::GetTextLineHeight() * 0.5f +
                                     index * (ImGui::GetTextLineHeight() + st.ItemSpacing.y));
    }
};

TEST_F(MenuDrawn, MakePrivateSendsTheCurrentNameWithPrivateSet) {
    s.own_permissions = 0x100;
    // The list has to be laid out once before a pointer position can hit one of its rows.
    frame();
    right_click(channel_row());
    ASSERT_TRUE(menu_open);
    // Pin, separator, Notifications, separator, Rename, Make Private, Edit Topic.
    const ImGuiStyle& st = ImGui::GetStyle();
    const float line = ImGui::GetTextLineHeight() + st.ItemSpacing.y;
    // A separator takes 1 pixel plus the item spacing, much less than a text entry, so the two are
    // counted separately.
    const float sep = 1 + st.ItemSpacing.y;
    const ImVec2 first = menu_entry(0);
    // Pin, Notifications and Rename lie above "Make Private", along with two separators, which
    // gives 3 * line + 2 * sep.
    imgui.click(ImVec2(first.x, first.y + 3 * line + 2 * sep), [&] { body(); });
    const auto frames = sent_frames(net);
    ASSERT_EQ(sent_types(net), (std::vector<uint16_t>{0x090B}));
    const ChannelUpdateRequest sent = decode_sent<ChannelUpdateRequest>(frames[0]);
    EXPECT_EQ(sent.channel_id, 5u);
    // The drawn menu must send the name of the clicked channel. The fixture calls it "plans", so
    // neither an empty name nor the helper's "room" would pass.
    EXPECT_EQ(sent.name, "plans");
    EXPECT_EQ(sent.is_private, 1);
}

TEST_F(MenuDrawn, PinningSavesTheSettingsAtOnceAndReordersTheList) {
    // Channel 3 goes in front so that pinning channel 5 has a visible effect: 5 has to move up
    // past it.
    s.channels.insert(s.channels.begin(), ch(3, 0));
    frame();
    // Channel 5 is now the second row of channels.
    ImVec2 row = channel_row();
    row.y += ImGui::GetTextLineHeightWithSpacing();
    right_click(row);
    ASSERT_TRUE(menu_open);
    const ImGuiStyle& st = ImGui::GetStyle();
    // "Pin Channel" is the first entry. menu_entry() cannot be used here because it measures from
    // the first channel row, and this menu was opened one row lower.
    imgui.click(ImVec2(row.x + 30, row.y + st.WindowPadding.y + ImGui::GetTextLineHeight() * 0.5f), [&] { body(); });
    EXPECT_EQ(config.pinned_channels.count(5), 1u);
    // The file is read straight after the click, with no call in between that asks for a save.
    EXPECT_NE(zenth::test::read_file(config.settings_path).find("pinned_channels=5"), std::string::npos);
    const auto rows = channel_list_rows(s, config);
    // rows[0] is the header. The pinned channel follows it, then the divider, with channel 3
    // below. A row's channel field is an index into s.channels, which itself keeps its order.
    EXPECT_EQ(s.channels[rows[1].channel].id, 5u);
    EXPECT_EQ(rows[2].kind, ChannelRowKind::PinDivider);
}

TEST(DeleteChannelPrompt, NamesTheChannelAndWhatGoes) {
    // The wording depends on whether the channel has messages to lose. Kind 2 has a text side and
    // is worded like a text channel with "#", while kind 1 is named as a voice channel. A line
    // break in a name becomes a space, so "a\nb" is shown as "a b" and the sentence stays on one
    // line.
    const struct {
        const char* what;
        uint8_t kind;
        std::string name;
        std::string line;
    } rows[] = {
        {"text", 0, "plans", "Every message in #plans will be deleted for everyone."},
        {"announcements", 3, "news", "Every message in #news will be deleted for everyone."},
        {"voice and text", 2, "hangout", "Every message in #hangout will be deleted for everyone."},
        {"voice only", 1, "Voice 1", "The voice channel Voice 1 will be deleted for everyone."},
        {"a name on two lines stays on one", 0, "a\nb", "Every message in #a b will be deleted for everyone."},
    };
    for (const auto& r : rows) {
        ChannelInfo c = ch(7, r.kind);
        c.name = r.name;
        EXPECT_EQ(delete_channel_prompt(c), r.line) << r.what;
    }
}

// "Delete Channel" asks first, naming the channel; only "Delete" sends the request. The dialog is
// worked by the pointer and by the keyboard: Escape cancels, the keyboard starts on "Cancel", and
// the left arrow moves to "Delete".
TEST_F(MenuDrawn, DeleteChannelAsksFirstAndOnlyDeleteSends) {
    s.own_permissions = 0x20;
    // The flag starts out false so that its later change to true can only come from a confirmed
    // deletion.
    s.need_channel_list = false;
    const auto body_fn = [&] { body(); };
    const auto dialog_open = [&] { return imgui.window_exists(DELETE_CHANNEL_DIALOG); };
    // Each round starts from the channel row and ends with the dialog open. A failed ASSERT inside
    // a lambda leaves only the lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
    // whole test.
    const auto choose_delete = [&] {
        // Sent frames add up over the rounds, and the last round starts with one already there.
        // The check therefore compares with the count from before the click, not with zero.
        const size_t sent_before = sent_frames(net).size();
        frame();
        right_click(channel_row());
        ASSERT_TRUE(menu_open);
        // Pin, separator, Notifications, Delete Channel.
        const ImGuiStyle& st = ImGui::GetStyle();
        const ImVec2 first = menu_entry(0);
        // Two entries, Pin and Notifications, and one separator lie above "Delete Channel" when
        // the user holds only the delete right.
        const ImVec2 at(first.x, first.y + 2 * (ImGui::GetTextLineHeight() + st.ItemSpacing.y) + 1 + st.ItemSpacing.y);
        imgui.click(at, body_fn);
        // With the pointer outside the window, no button is hovered, so the keyboard rounds cannot
        // pass by means of the mouse.
        imgui.io().MousePos = ImVec2(-100, -100);  // keys alone from here
        frame();
        ASSERT_TRUE(dialog_open());
        EXPECT_EQ(sent_frames(net).size(), sent_before) << "nothing is deleted before the answer";
    };

    ASSERT_NO_FATAL_FAILURE(choose_delete());
    const std::string drawn = zenth::test::drawn_text(DELETE_CHANNEL_DIALOG);
    EXPECT_NE(drawn.find("Every message in #plans will be deleted for everyone."), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("This cannot be undone."), std::string::npos) << drawn;
    ASSERT_TRUE(zenth::test::click_widget(imgui, DELETE_CHANNEL_DIALOG, "Cancel", body_fn));
    frame();
    EXPECT_FALSE(dialog_open());

    ASSERT_NO_FATAL_FAILURE(choose_delete());
    imgui.press_key(SDL_SCANCODE_ESCAPE, body_fn);
    frame();
    EXPECT_FALSE(dialog_open()) << "Escape cancels";

    // The keyboard starts on "Cancel": a stray Space or Enter (nothing highlighted yet) deletes
    // nothing, and Right (nothing lies right of it) then Space cancels.
    ASSERT_NO_FATAL_FAILURE(choose_delete());
    ImGuiWindow* dialog = ImGui::FindWindowByName(DELETE_CHANNEL_DIALOG);
    ASSERT_NE(dialog, nullptr);
    // ImGui makes a widget's id by hashing its label with the window's id as the seed. Repeating
    // that here identifies the focused button without needing any access to the dialog's code.
    EXPECT_EQ(GImGui->NavId, ImHashStr("Cancel", 0, dialog->ID));
    imgui.press_key(SDL_SCANCODE_SPACE, body_fn);
    imgui.press_key(SDL_SCANCODE_RETURN, body_fn);
    frame();
    EXPECT_TRUE(dialog_open());
    imgui.press_key(SDL_SCANCODE_RIGHT, body_fn);
    imgui.press_key(SDL_SCANCODE_SPACE, body_fn);
    frame();
    EXPECT_FALSE(dialog_open()) << "Cancel, from the keyboard";
    // Three rounds have ended in a cancel by now: the button, Escape and the keyboard. None of
    // them may have queued a request or asked for a fresh channel list.
    EXPECT_TRUE(sent_frames(net).empty());
    EXPECT_FALSE(s.need_channel_list);

    ASSERT_NO_FATAL_FAILURE(choose_delete());
    imgui.press_key(SDL_SCANCODE_LEFT, body_fn);
    imgui.press_key(SDL_SCANCODE_SPACE, body_fn);
    frame();
    EXPECT_FALSE(dialog_open());
    // The comparison covers everything sent since the test began, so it also shows that the
    // cancelled rounds contributed nothing.
    ASSERT_EQ(sent_types(net), (std::vector<uint16_t>{0x0204}));
    EXPECT_EQ(decode_sent<DeleteChannelRequest>(sent_frames(net)[0]).channel_id, 5u);
    EXPECT_TRUE(s.need_channel_list);

    // Without this reset the flag would still be true from the keyboard round and the last check
    // would prove nothing.
    s.need_channel_list = false;
    ASSERT_NO_FATAL_FAILURE(choose_delete());
    ASSERT_TRUE(zenth::test::click_widget(imgui, DELETE_CHANNEL_DIALOG, "Delete", body_fn));
    frame();
    EXPECT_FALSE(dialog_open());
    // The list holds the keyboard round's request and this one, so two entries mean that the
    // pointer sent exactly one more.
    EXPECT_EQ(sent_types(net), (std::vector<uint16_t>{0x0204, 0x0204}));
    EXPECT_TRUE(s.need_channel_list);
}

}  // namespace
}  // namespace channel_menus_test
}  // namespace zenth::client
