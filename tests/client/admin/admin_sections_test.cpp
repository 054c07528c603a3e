// The administration sections on the headless fixture, judged by the requests they leave on an
// unconnected client's queue (decoded, a few against bytes written out by hand): bans and their
// durations, IP bans, the kick confirmation, channel actions and their permission tests, slow mode,
// overrides, roles, assignment, icons and banners through the image picker, the message of the day,
// the broadcast schedule and the ownership transfer; and selections that survive list changes.
#include <gtest/gtest.h>
#include <SDL.h>

#include <string>
#include <vector>

#include "tests/client/admin/admin_rig.hpp"
#include "tests/support/client/pointer_reach.hpp"
#include "tests/support/hex.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

// Bit 31 alone, the mask that every rig derived from Admin starts with. It stands in for the
// narrower rights: the channel cases below show it enabling deletion, purging and privacy changes
// with none of 0x20, 0x100 or 0x800000000 set. Tests about missing rights overwrite
// own_permissions with a narrower mask.
constexpr uint64_t ADMIN = 0x80000000;

// SentFrame keeps its type as a plain 16-bit number, so an enum value has to pass through here
// before it can be compared with one.
uint16_t code(MessageType t) { return to_u16(t); }

using zenth::test::from_hex;

// Fills the state before any section is opened, so the first drawn frame already sees the rights
// and the three members. User 1 is the client's own user; tests that need a changed list replace
// state.users as a whole.
struct Admin : AdminRig {
    Admin() {
        state.own_permissions = ADMIN;
        state.users = {user(1, "selfname"), user(2, "bob"), user(3, "carol")};
    }
    // Chooses a member in a member combo of the host window.
    void choose_member(const char* combo, uint32_t user_id) {
        // An item in the popup is identified by the user id pushed as a scope and then by the name
        // as its label. The member must therefore be in state.users at the time of the call: for
        // an absent one name_of gives an empty label, which leads to no item.
        pick(combo, [&](const IdPath& popup) { return popup.in(static_cast<int>(user_id)).id(name_of(user_id)); }, host());
    }
    // The pointer refers to the string inside state.users, so it must not be kept across a
    // replacement of the list. An unknown id gives an empty string, not null.
    const char* name_of(uint32_t id) const {
        for (const UserInfo& u : state.users)
            if (u.user_id == id) return u.username.c_str();
        return "";
    }
};

// ---- Bans and IP bans ----

TEST(AdminBans, EachDurationIsSentInSecondsAndTheFormResets) {
    // Expected values by preset index: none, one hour, one day, 7 days and 30 days (30 * 86400 =
    // 2592000). They are written out here, not read from ban_duration_presets, so a wrong preset
    // makes the test fail.
    const uint64_t seconds[] = {0, 3600, 86400, 604800, 2592000};
    for (int i = 0; i < 5; ++i) {
        // A new rig for each duration starts with an empty form and an empty queue, which the
        // count of exactly one list request depends on.
        Admin rig;
        rig.open("Bans");
        EXPECT_EQ(count_type(rig, MessageType::BanListRequest), 1) << "the stale list is asked for once";
        rig.choose_member("##ban_user", 2);
        EXPECT_EQ(rig.panel.ban_user_id, 2u);
        // The text is put straight into the buffer behind the input field. This works while the
        // field is not being edited; an active ImGui text field keeps its own copy and would write
        // that back.
        std::snprintf(rig.panel.ban_reason, sizeof rig.panel.ban_reason, "%s", "spam");
        // The item is found by the preset's own label, so rewording a label does not break the
        // test, while the index it leads to is still checked.
        rig.pick("Duration##ban", [&](const IdPath& popup) { return popup.id(ban_duration_presets[i].label); }, rig.host());
        ASSERT_EQ(rig.panel.ban_duration_index, i);
        rig.press(rig.host(), "Ban User");
        const auto ban = decode_sent<BanUserRequest>(last_of(rig, MessageType::BanUserRequest));
        EXPECT_EQ(ban.user_id, 2u);
        EXPECT_EQ(ban.reason, "spam");
        EXPECT_EQ(ban.duration_seconds, seconds[i]) << ban_duration_presets[i].label;
        EXPECT_FALSE(ban.also_ban_ip);
        // Sending puts the whole form back: 0 stands for no member chosen, the reason is an empty
        // string and the duration returns to the first preset.
        EXPECT_EQ(rig.panel.ban_user_id, 0u);
        EXPECT_EQ(rig.panel.ban_reason[0], 0);
        EXPECT_EQ(rig.panel.ban_duration_index, 0);
    }
}

TEST(AdminBans, BytesOfABanAsWrittenByHand) {
    Admin rig;
    rig.open("Bans");
    rig.choose_member("##ban_user", 3);
    std::snprintf(rig.panel.ban_reason, sizeof rig.panel.ban_reason, "%s", "spam");
    // The index is set directly because picking from the combo is covered by the test above. Index
    // 1 is 3600 seconds, which is 0x0e10 and so appears as 10 0e in the bytes below.
    rig.panel.ban_duration_index = 1;
    rig.press(rig.host(), "Also ban IP");
    EXPECT_TRUE(rig.panel.ban_also_ip);
    rig.press(rig.host(), "Ban User");
    // user 3, "spam", 3600 s, also the address.
    EXPECT_EQ(last_of(rig, MessageType::BanUserRequest).payload,
              from_hex("03 00 00 00  04 00 73 70 61 6d  10 0e 00 00 00 00 00 00  01"));
    EXPECT_TRUE(rig.panel.ban_also_ip) << "the box keeps its state";
    // These are whole frames with their headers, where last_of gives the payload apart. The ban
    // was the last thing sent, so it is the last frame in the queue.
    const std::vector<std::vector<uint8_t>> frames = rig.net.queued_frames();
    // The frame header: payload length 19, type 0x0919, version 4.
    EXPECT_EQ(std::vector<uint8_t>(frames.back().begin(), frames.back().begin() + 8), from_hex("13 00 00 00  19 09  04 00"));
}

TEST(AdminBans, TheChosenMemberIsBannedWhateverHappensToTheList) {
    Admin rig;
    rig.open("Bans");
    rig.choose_member("##ban_user", 3);  // carol, third in the list
    // Someone joins ahead of her and bob leaves: the third place is now someone else.
    rig.state.users = {user(1, "selfname"), user(7, "dave"), user(8, "erin"), user(3, "carol")};
    // rig.drawn holds the text of a frame already drawn, so a change to the state shows up in it
    // only after another frame.
    rig.frame();
    EXPECT_NE(rig.drawn.find("{ carol }"), std::string::npos) << rig.drawn;
    rig.press(rig.host(), "Ban User");
    // A choice kept as a list position would have failed here: index 2 was carol when she was
    // chosen and is erin, user 8, now.
    EXPECT_EQ(decode_sent<BanUserRequest>(last_of(rig, MessageType::BanUserRequest)).user_id, 3u);

    // A chosen member who leaves: the placeholder, and the button does nothing.
    rig.choose_member("##ban_user", 8);
    rig.state.users = {user(1, "selfname"), user(3, "carol")};
    rig.frame();
    EXPECT_NE(rig.drawn.find("{ Select user... }"), std::string::npos) << rig.drawn;
    // Carol's ban is already in the queue, so the check compares counts before and after the press
    // and does not expect zero.
    const int before = count_type(rig, MessageType::BanUserRequest);
    rig.press(rig.host(), "Ban User");
    EXPECT_EQ(count_type(rig, MessageType::BanUserRequest), before);
}

TEST(AdminBans, TheOwnUserIsNeverOfferedAndBansListWithUnban) {
    Admin rig;
    // One entry has an empty reason and the other has text, so both ways of drawing a reason are
    // covered; the empty one is shown as "No reason".
    rig.state.bans = {BanEntry{5, "mallory", "", 0, 0, "root"}, BanEntry{6, "trent", "flood", 0, 0, "root"}};
    rig.open("Bans");
    EXPECT_NE(rig.drawn.find("mallory - No reason (by root) [ Unban ]"), std::string::npos) << rig.drawn;
    EXPECT_NE(rig.drawn.find("trent - flood (by root)"), std::string::npos);
    // Each row pushes its user id as a scope, which tells apart buttons that share the label
    // "Unban". Scope 6 is trent's row.
    rig.press(rig.host().in(6), "Unban");
    EXPECT_EQ(decode_sent<UnbanUserRequest>(last_of(rig, MessageType::UnbanUserRequest)).user_id, 6u);

    // Pressing the combo opens its popup, and the names of the items then become part of the drawn
    // text.
    rig.press(rig.host().id("##ban_user"));
    EXPECT_NE(rig.drawn.find("bob\ncarol"), std::string::npos) << rig.drawn;
    // The search covers all of the drawn text, not just the popup, so this check also relies on
    // the own name being shown nowhere else in the section.
    EXPECT_EQ(rig.drawn.find("selfname"), std::string::npos) << "the own user is not an item";
}

TEST(AdminIpBans, AnEmptyAddressSendsNothingAndKeepsTheReason) {
    Admin rig;
    rig.open("IP Bans");
    EXPECT_EQ(count_type(rig, MessageType::IpBanListRequest), 1);
    std::snprintf(rig.panel.ip_reason, sizeof rig.panel.ip_reason, "%s", "scanner");
    // Index 4 is the 30-day preset. It is set before the refused attempt, so the later request
    // also proves that the refusal left it alone.
    rig.panel.ip_duration_index = 4;
    rig.press(rig.host(), "Ban IP");
    EXPECT_EQ(count_type(rig, MessageType::IpBanRequest), 0);
    // A refused press must not clear the form, or the administrator would have to type the reason
    // again after filling in the address.
    EXPECT_STREQ(rig.panel.ip_reason, "scanner");

    std::snprintf(rig.panel.ip_address, sizeof rig.panel.ip_address, "%s", "10.0.0.9");
    rig.press(rig.host(), "Ban IP");
    const auto ban = decode_sent<IpBanRequest>(last_of(rig, MessageType::IpBanRequest));
    EXPECT_EQ(ban.ip, "10.0.0.9");
    EXPECT_EQ(ban.reason, "scanner");
    EXPECT_EQ(ban.duration_seconds, 2592000u);
    EXPECT_EQ(rig.panel.ip_address[0], 0);
    EXPECT_EQ(rig.panel.ip_reason[0], 0);
    // This differs from the form for banning users, which returns its duration to the first preset
    // after sending.
    EXPECT_EQ(rig.panel.ip_duration_index, 4) << "the duration stays";

    rig.state.ip_bans = {IpBanEntry{"10.0.0.9", "scanner", 0, 5, "root"}};
    rig.press(rig.host(), "Refresh##ip_bans");
    // One request came from opening the section and one from the button. The total of two also
    // shows that sending the ban did not ask for the list by itself.
    EXPECT_EQ(count_type(rig, MessageType::IpBanListRequest), 2);
    rig.frame();
    EXPECT_NE(rig.drawn.find("10.0.0.9"), std::string::npos);
    EXPECT_NE(rig.drawn.find("[expires]"), std::string::npos);
}

// ---- User Management ----

TEST(AdminUsers, KickOnlyThroughYesKick) {
    Admin rig;
    rig.open("User Management");
    // The table adds its own scope and each row adds its user id, so this path leads to the
    // buttons in bob's row.
    const IdPath row = rig.host().table("##users_table").in(2);
    rig.press(row, "Kick");
    EXPECT_EQ(count_type(rig, MessageType::KickUserRequest), 0);
    EXPECT_NE(rig.drawn.find("Kick bob?"), std::string::npos) << rig.drawn;
    // The popup's window is found through the ID that the panel stored for it, not through a path
    // built from the row.
    const IdPath popup = popup_path(rig.panel.kick_popup_id);
    rig.press(popup, "Cancel##kick");
    EXPECT_EQ(count_type(rig, MessageType::KickUserRequest), 0);
    // Cancelling also clears the target, so no member id is left behind for a later confirmation
    // to act on.
    EXPECT_EQ(rig.panel.kick_user_id, 0u);

    rig.press(row, "Kick");
    rig.press(popup_path(rig.panel.kick_popup_id), "Yes, Kick");
    const auto kick = decode_sent<KickUserRequest>(last_of(rig, MessageType::KickUserRequest));
    EXPECT_EQ(kick.user_id, 2u);
    EXPECT_EQ(kick.reason, "Kicked by admin");
    // Two presses of "Kick" and one confirmation leave exactly one request.
    EXPECT_EQ(count_type(rig, MessageType::KickUserRequest), 1);
}

TEST(AdminUsers, ModerationButtonsSendTheirActions) {
    struct Case {
        const char* button;
        uint8_t action;
        bool enabled;
    };
    // The action numbers are part of the request, so they are spelled out here: 0, 1 and 3 go with
    // enabled set, while "Unmute" sends action 2 with enabled cleared.
    for (const Case& c : {Case{"Mute Text", 0, true}, Case{"Mute Voice", 1, true}, Case{"Mute SB", 3, true},
                          Case{"Unmute", 2, false}}) {
        // A new rig for each button ensures that the last moderation request found is the one this
        // press sent.
        Admin rig;
        rig.open("User Management");
        rig.press(rig.host().table("##users_table").in(3), c.button);
        const auto m = decode_sent<ModerateUserRequest>(last_of(rig, MessageType::ModerateUserRequest));
        EXPECT_EQ(m.user_id, 3u) << c.button;
        EXPECT_EQ(m.action, c.action) << c.button;
        EXPECT_EQ(m.enabled, c.enabled) << c.button;
        // The row's buttons send a zero duration and an empty reason with the action.
        EXPECT_EQ(m.duration_seconds, 0u);
        EXPECT_EQ(m.reason, "");
    }
    Admin rig;
    rig.open("User Management");
    const IdPath row = rig.host().table("##users_table").in(3);
    rig.press(row, "Disable");
    EXPECT_EQ(decode_sent<SetAccountDisabledRequest>(last_of(rig, MessageType::SetAccountDisabledRequest)),
              (SetAccountDisabledRequest{3, true}));
    rig.press(row, "Reset 2FA");
    EXPECT_EQ(decode_sent<TwoFactorResetRequest>(last_of(rig, MessageType::TwoFactorResetRequest)).user_id, 3u);
    rig.press(row, "Notes");
    // "Notes" is judged by the user id it leaves in the state, not by a request on the queue.
    EXPECT_EQ(rig.state.moderation_notes_user_id, 3u);
}

// An administrator's row holds every action; the table clips what crosses the Actions column's
// edge, so each button must lie inside it for the pointer to reach it (a press by ID reaches a
// clipped button too, which is why the pointer is used here). At every interface scale the user can
// pick the buttons grow with the font, so the row wraps onto more lines, never past the column.
TEST(AdminUsers, EveryActionOfAnAdministratorIsWithinThePointersReach) {
    Admin rig;
    rig.open("User Management");
    const IdPath rows = rig.host().table("##users_table");
    const IdPath row = rows.in(2);
    const char* labels[] = {"Mute Text", "Mute Voice", "Mute SB", "Unmute", "Notes", "Kick", "Disable", "Reset 2FA"};
    // Widget IDs are hashes of scopes and labels and do not depend on size or position, so one
    // list serves all the scales.
    std::vector<ImGuiID> ids;
    for (const char* label : labels) ids.push_back(row.id(label));
    // The distance in pixels between pointer positions. A smaller step finds narrower gaps but
    // needs more frames.
    const float step = 4.0f;
    for (float scale : {1.0f, 1.5f, 1.75f}) {
        SCOPED_TRACE(scale);
        rig.ui.set_scale(scale);
        // ImGui lays out tables and windows partly from sizes measured in the frame before, so the
        // new scale needs a second frame to settle.
        rig.frames(2);
        // The table is looked up again for each scale because ImGui keeps tables in a pool and
        // does not promise a lasting address.
        ImGuiTable* table = ImGui::TableFindByID(rig.host().id("##users_table"));
        ASSERT_NE(table, nullptr);
        const ImGuiTableColumn& actions = table->Columns[2];
        // Bob's row runs from his first button down to carol's, both found down the Actions
        // column's left end.
        float top = -1, next = -1;
        // Moves the pointer down one pixel per frame and stops at the first hit on carol's button.
        // Both results start at -1, which means not found, and the assertions after the loop rely
        // on that.
        for (float y = table->OuterRect.Min.y; y < table->OuterRect.Max.y && next < 0; y += 1.0f) {
            // The x position is just inside the cell's padding, where the first button of each
            // line starts; at the column's edge itself the pointer would hit padding.
            rig.ui.io().MousePos = ImVec2(actions.MinX + table->CellPaddingX + 2.0f, y);
            rig.frame();
            // HoveredId is worked out while a frame runs, so it is read after the frame. The test
            // for top < 0 keeps the first hit, which is the button's upper edge, and ignores the
            // later ones.
            if (top < 0 && GImGui->HoveredId == row.id("Mute Text")) top = y;
            if (GImGui->HoveredId == rows.in(3).id("Mute Text")) next = y;
        }
        // These checks must stop the test, because the search area below is built from both values
        // and would be meaningless with a -1.
        ASSERT_GE(top, 0) << "no \"Mute Text\" in bob's row";
        ASSERT_GT(next, top) << "no \"Mute Text\" in carol's row";
        // From the column's left edge to past the table's right end, where a clipped button would
        // have its cut-off part.
        const ImRect area(actions.MinX, top - step, table->OuterRect.Max.x + 40.0f, next);
        const auto reached = zenth::test::pointable_widgets(area, step, [&] { rig.frame(); }, ids);
        for (const char* label : labels)
            EXPECT_TRUE(zenth::test::pointed_across(reached, row.id(label), zenth::test::button_width(label), step))
                << label << " is cut off or cannot be pointed at";
    }
}

// ---- Channels ----

struct ChannelAdmin : Admin {
    // Five channels chosen to differ where the rules do: text channels 1 and 2, whose deletion is
    // refused; the two voice kinds, 3 and 5, which can be deleted; an encrypted one, 4; and a
    // private one, 5, whose button reads "Public" where the others read "Private".
    ChannelAdmin() {
        state.channels = {channel(1, 0, "general"), channel(2, 0, "channel-2"), channel(3, 1, "lobby"),
                          channel(4, 0, "vault", false, true), channel(5, 2, "hangout", true)};
    }
    // Rows are scoped by channel id, so a path stays valid when the order of the list changes.
    IdPath row(uint32_t id) const { return host().table("##channels_table").in(static_cast<int>(id)); }
};

// An administrator's row of channel actions: each button must lie whole inside the table, where the
// pointer reaches it (a press by ID would reach a clipped one too), and every row must end inside the
// table (rows taller than the list's clipper assumes ran out of it, over the next section).
TEST(AdminChannels, EveryActionOfAnAdministratorIsWithinThePointersReach) {
    ChannelAdmin rig;
    rig.open("Channel Management");
    // The buttons differ by row: channel 1 has no "Delete", channel 3 has no "Purge", and the
    // private text-and-voice row of channel 5 has the longest set, which makes it the likeliest to
    // wrap.
    const struct {
        uint32_t channel;
        std::vector<const char*> labels;
    } rows[] = {
        {1, {"Rename", "Private", "Purge"}},
        {3, {"Rename", "Private", "Delete"}},
        {5, {"Rename", "Public", "Purge", "Delete"}},
    };
    // The entry-sound combos of the voice kinds (lobby and hangout) make the tallest cells.
    const ImGuiID combos[] = {rig.row(3).id("##entry_snd"), rig.row(5).id("##entry_snd")};
    // The combos go in first and the ten buttons follow, so twelve widgets are looked for at each
    // scale.
    std::vector<ImGuiID> ids(std::begin(combos), std::end(combos));
    for (const auto& r : rows)
        for (const char* label : r.labels) ids.push_back(rig.row(r.channel).id(label));
    const float step = 4.0f;
    for (float scale : {1.0f, 1.5f, 1.75f}) {
        SCOPED_TRACE(scale);
        rig.ui.set_scale(scale);
        rig.frames(2);
        ImGuiTable* table = ImGui::TableFindByID(rig.host().id("##channels_table"));
        ASSERT_NE(table, nullptr);
        // The Entry Sound and Actions columns and past the table's right end, down to below its
        // bottom (where a row taller than the others runs out of it) by a row's height.
        const float row_height = ImGui::GetFrameHeight() + 2.0f * ImGui::GetStyle().CellPadding.y;
        // The area goes beyond the table on the right and at the bottom on purpose. A widget that
        // spills over can only be found by pointing outside the table.
        const ImRect area(table->Columns[4].MinX, table->OuterRect.Min.y, table->OuterRect.Max.x + 40.0f,
                          table->OuterRect.Max.y + 2.0f * row_height);
        const auto reached = zenth::test::pointable_widgets(area, step, [&] { rig.frame(); }, ids);
        for (const auto& r : rows)
            for (const char* label : r.labels)
                EXPECT_TRUE(zenth::test::pointed_across(reached, rig.row(r.channel).id(label),
                                                        zenth::test::button_width(label), step))
                    << "#" << r.channel << " " << label << " is cut off or cannot be pointed at";
        // Many frames have run since the first lookup, so the table is fetched again before its
        // present bottom edge is compared.
        table = ImGui::TableFindByID(rig.host().id("##channels_table"));
        for (const auto& [id, box] : reached)
            EXPECT_LE(box.Max.y, table->OuterRect.Max.y) << "a row runs out of the table at its bottom";
        // The buttons have been checked one by one above, so if those passed, a lower count here
        // means that one of the two combos was not reached.
        EXPECT_EQ(reached.size(), ids.size()) << "an entry-sound combo cannot be pointed at";
    }
}

TEST(AdminChannels, ActionsFollowKindIdEncryptionAndRights) {
    struct Case {
        uint32_t channel;
        const char* button;
        uint64_t mask;
        MessageType expect;  // the request the press sends, or Unknown for none
    };
    // Zero marks the cases in which the press must leave nothing on the queue.
    const MessageType none = static_cast<MessageType>(0);
    // The narrow masks separate the rights. 0x20 allows deletion but not a privacy change, and
    // 0x100 the reverse. Purging is refused with 0x100 alone and allowed once 0x800000000 is
    // added. That value is bit 35, one hex digit longer than ADMIN's bit 31, which is why the mask
    // needs 64 bits. The ADMIN cases that expect nothing show limits that come from the channel
    // itself, whatever the rights.
    const Case cases[] = {
        {1, "Delete", ADMIN, none},
        {2, "Delete", ADMIN, none},
        {3, "Delete", ADMIN, MessageType::DeleteChannelRequest},
        {5, "Delete", 0x20, MessageType::DeleteChannelRequest},
        {5, "Delete", 0x100, none},
        {3, "Purge", ADMIN, none},
        {1, "Purge", ADMIN, MessageType::PurgeChannelRequest},
        {5, "Purge", 0x800000000 | 0x100, MessageType::PurgeChannelRequest},
        {5, "Purge", 0x100, none},
        {4, "Private", ADMIN, none},
        {1, "Private", 0x100, MessageType::ChannelUpdateRequest},
        {5, "Public", ADMIN, MessageType::ChannelUpdateRequest},
        {1, "Private", 0x20, none},
    };
    for (const Case& c : cases) {
        ChannelAdmin rig;
        rig.state.own_permissions = c.mask;
        rig.open("Channel Management");
        // Opening a section may send requests of its own. They are dropped here so that whatever
        // is on the queue afterwards comes from the press.
        rig.clear_sent();
        rig.press(rig.row(c.channel), c.button);
        const std::vector<SentFrame> sent = rig.sent();
        if (c.expect == none) {
            EXPECT_TRUE(sent.empty()) << c.channel << " " << c.button;
            continue;
        }
        // Decoding below reads sent[0], so the test has to stop here if the queue is empty.
        ASSERT_EQ(sent.size(), 1u) << c.channel << " " << c.button;
        EXPECT_EQ(sent[0].type, code(c.expect)) << c.channel << " " << c.button;
        if (c.expect == MessageType::DeleteChannelRequest) {
            EXPECT_EQ(decode_sent<DeleteChannelRequest>(sent[0]).channel_id, c.channel);
            // The panel does not wait for the server to announce the deletion; it marks its own
            // channel list as needing to be fetched again.
            EXPECT_TRUE(rig.state.need_channel_list);
        } else if (c.expect == MessageType::PurgeChannelRequest) {
            EXPECT_EQ(decode_sent<PurgeChannelRequest>(sent[0]).channel_id, c.channel);
        } else {
            const auto u = decode_sent<ChannelUpdateRequest>(sent[0]);
            // The button sends the state it names: 1 for "Private" on channel 1 and 0 for "Public"
            // on channel 5.
            EXPECT_EQ(u.is_private, c.channel == 5 ? 0 : 1);
            // All bits set means keep the present value, so a change of privacy does not disturb
            // the entry sound or the slow mode.
            EXPECT_EQ(u.entry_sound_id, 0xFFFFFFFFu);
            EXPECT_EQ(u.slowmode_seconds, 0xFFFFFFFFu);
        }
    }
}

TEST(AdminChannels, RenameSendsOnlyTheNameWithEveryOtherFieldKept) {
    ChannelAdmin rig;
    rig.open("Channel Management");
    rig.press(rig.row(4), "Rename");
    // Zero means that no rename is in progress. Encrypted channel 4 does not start one, while
    // channel 3 does in the next step.
    EXPECT_EQ(rig.panel.rename_channel_id, 0u) << "encrypted channels are never renamed";
    rig.press(rig.row(3), "Rename");
    ASSERT_EQ(rig.panel.rename_channel_id, 3u);
    EXPECT_STREQ(rig.panel.rename_buffer, "lobby");
    // The new name goes into the buffer before the field gets the focus, because ImGui copies the
    // buffer when a field becomes active and ignores outside changes after that.
    std::snprintf(rig.panel.rename_buffer, sizeof rig.panel.rename_buffer, "%s", "x");
    rig.focus(rig.row(3).id("##rename"));
    rig.ui.press_key(SDL_SCANCODE_RETURN, rig.body());
    EXPECT_EQ(rig.panel.rename_channel_id, 0u);
    // channel 3, name "x", privacy, entry sound, topic and slow mode at their keep values.
    EXPECT_EQ(last_of(rig, MessageType::ChannelUpdateRequest).payload,
              from_hex("03 00 00 00  01 00 78  ff  ff ff ff ff  00 00  ff ff ff ff"));
}

TEST(AdminChannels, EntrySoundsAreOfferedForVoiceKindsWithManageChannels) {
    ChannelAdmin rig;
    SoundInfo sound;
    sound.sound_id = 40;
    sound.name = "tada";
    rig.state.sounds = {sound};
    rig.open("Channel Management");
    // Sounds are scoped by sound id in the popup, in the same way as members are scoped by user
    // id.
    rig.pick("##entry_snd", [](const IdPath& popup) { return popup.in(40).id("tada"); }, rig.row(3));
    auto u = decode_sent<ChannelUpdateRequest>(last_of(rig, MessageType::ChannelUpdateRequest));
    EXPECT_EQ(u.channel_id, 3u);
    // This request carries the channel's present name, while the slow mode request below sends an
    // empty one.
    EXPECT_EQ(u.name, "lobby");
    EXPECT_EQ(u.entry_sound_id, 40u);
    EXPECT_EQ(u.is_private, 255);
    // The panel records the choice under the channel id, so the combo can show the new sound in
    // the next frame with no reply from the server.
    EXPECT_EQ(rig.panel.entry_sounds[3], 40u);
    rig.frame();
    EXPECT_NE(rig.drawn.find("{ tada }"), std::string::npos);
    // A text channel gets "--" in the entry sound column instead of a combo.
    EXPECT_NE(rig.drawn.find("| general | Text | No | No | -- |"), std::string::npos) << rig.drawn;
}

TEST(AdminChannelPermissions, SlowModeIsKeptWithinSixHours) {
    struct Case {
        const char* typed;
        uint32_t sent;
    };
    // The limit is 6 * 3600 = 21600 seconds. So 30000 is cut to 21600, -5 is raised to 0 and 45
    // passes unchanged.
    for (const Case& c : {Case{"30000", 21600}, Case{"-5", 0}, Case{"45", 45}}) {
        ChannelAdmin rig;
        rig.open("Channel Permissions");
        EXPECT_EQ(decode_sent<ChannelOverridesRequest>(last_of(rig, MessageType::ChannelOverridesRequest)).channel_id, 1u)
            << "the first channel is taken while none is chosen";
        rig.frame();
        EXPECT_NE(rig.drawn.find("(disabled)"), std::string::npos);
        // Type into the number field.
        const IdPath field = rig.host().in("sec##slow");
        rig.focus(field.id(""));
        ImGuiIO& io = rig.ui.io();
        // Ctrl+A selects the old number so that the typed one replaces it and is not added to it.
        // The frame between pressing and releasing lets ImGui see the key go down, and Ctrl is up
        // again before typing because ImGui drops characters that arrive while it is held.
        io.KeyCtrl = true;
        io.KeysDown[SDL_SCANCODE_A] = true;
        rig.frame();
        io.KeysDown[SDL_SCANCODE_A] = false;
        io.KeyCtrl = false;
        rig.ui.type_text(c.typed, rig.body());
        rig.frame();
        rig.press(rig.host(), "Set##slow");
        const auto u = decode_sent<ChannelUpdateRequest>(last_of(rig, MessageType::ChannelUpdateRequest));
        EXPECT_EQ(u.slowmode_seconds, c.sent) << c.typed;
        EXPECT_EQ(u.channel_id, 1u);
        // An empty name leaves the name as it is, just as 255 and all ones do for privacy and the
        // entry sound.
        EXPECT_EQ(u.name, "");
        EXPECT_EQ(u.is_private, 255);
        EXPECT_EQ(u.entry_sound_id, 0xFFFFFFFFu);
    }
}

TEST(AdminChannelPermissions, AllowAndDenyExcludeEachOtherAndStoredOverridesAreTakenOver) {
    ChannelAdmin rig;
    rig.state.roles = {role(10, "Mods")};
    // The fields are channel, role, allow and deny. Role 0 is "@everyone". Role 77 is not in
    // state.roles, so its override is listed by number instead of by name.
    rig.state.channel_overrides[1] = {PermissionOverride{1, 0, 0x1, 0x8}, PermissionOverride{1, 77, 0, 0x2}};
    rig.open("Channel Permissions");
    EXPECT_EQ(rig.panel.perm_allow, 0x1u);
    EXPECT_EQ(rig.panel.perm_deny, 0x8u);
    EXPECT_NE(rig.drawn.find("@everyone: allow=0x1 deny=0x8"), std::string::npos) << rig.drawn;
    EXPECT_NE(rig.drawn.find("Role #77: allow=0x0 deny=0x2"), std::string::npos);

    // Allow on a denied permission moves it; Deny on an allowed one moves it back.
    rig.press(rig.host().in("Voice Speak"), "Allow");
    // Allow goes from 0x1 to 0x1 | 0x8 = 0x9 while deny loses its 0x8. A permission is never left
    // set in both masks.
    EXPECT_EQ(rig.panel.perm_allow, 0x9u);
    EXPECT_EQ(rig.panel.perm_deny, 0x0u);
    rig.press(rig.host().in("Send Text"), "Deny");
    // The reverse move: 0x1 leaves allow, so 0x9 becomes 0x8, and enters deny.
    EXPECT_EQ(rig.panel.perm_allow, 0x8u);
    EXPECT_EQ(rig.panel.perm_deny, 0x1u);
    rig.press(rig.host().in("Send Text"), "Deny");
    EXPECT_EQ(rig.panel.perm_deny, 0x0u) << "unticking clears that mask only";
    EXPECT_EQ(rig.panel.perm_allow, 0x8u);

    rig.press(rig.host(), "Save Overrides");
    auto o = decode_sent<SetChannelOverrideRequest>(last_of(rig, MessageType::SetChannelOverrideRequest));
    EXPECT_EQ(o.channel_id, 1u);
    EXPECT_EQ(o.role_id, 0u);
    EXPECT_EQ(o.allow, 0x8u);
    EXPECT_EQ(o.deny, 0x0u);

    // Another role: its stored override, if any, or the masks as they were.
    rig.pick("Role##perm_role", [](const IdPath& popup) { return popup.in(10).id("Mods"); }, rig.host());
    // Role 10 has no stored override yet, so the masks edited for "@everyone" stay in the form.
    // The explicit clear that follows is what makes them zero.
    EXPECT_EQ(rig.panel.perm_role_id, 10u);
    rig.press(rig.host(), "Clear Override");
    o = decode_sent<SetChannelOverrideRequest>(last_of(rig, MessageType::SetChannelOverrideRequest));
    EXPECT_EQ(o.role_id, 10u);
    // A cleared override is sent as one with both masks zero, in the same kind of request as a
    // save.
    EXPECT_EQ(o.allow | o.deny, 0u);
    EXPECT_EQ(rig.panel.perm_allow | rig.panel.perm_deny, 0u);

    // A new list after a save: the stale flag asks again, and its values are taken over.
    rig.state.channel_overrides_stale = true;
    // Opening the section has already asked once, so the check is for exactly one more request.
    const int asked = count_type(rig, MessageType::ChannelOverridesRequest);
    rig.frame();
    EXPECT_EQ(count_type(rig, MessageType::ChannelOverridesRequest), asked + 1);
    // The entry is added after the request has gone out, as a reply would arrive. The next frame
    // must load 0x1000 and 0x4 for role 10, still the chosen one, over the zeros left by the
    // clear.
    rig.state.channel_overrides[1].push_back(PermissionOverride{1, 10, 0x1000, 0x4});
    rig.frame();
    EXPECT_EQ(rig.panel.perm_allow, 0x1000u);
    EXPECT_EQ(rig.panel.perm_deny, 0x4u);

    // The chosen role deleted: the choice counts as "@everyone", as the combo shows.
    rig.state.roles.clear();
    rig.state.roles = {role(11, "Other")};
    rig.frame();
    // Role 10 no longer exists and role 11 is not taken in its place.
    EXPECT_NE(rig.drawn.find("{ @everyone } Role"), std::string::npos) << rig.drawn;
}

// ---- Roles ----

TEST(AdminRoles, CreateSendsTheFormAndKeepsTheColour) {
    Admin rig;
    rig.state.roles = {role(1, "Admin"), role(2, "Member")};
    rig.open("Role Management");
    rig.press(rig.host(), "Create Role");
    EXPECT_EQ(count_type(rig, MessageType::CreateRoleRequest), 0) << "an empty name sends nothing";

    std::snprintf(rig.panel.new_role_name, sizeof rig.panel.new_role_name, "%s", "Helpers");
    // The colour buffer is emptied by its first byte, to check that no default colour is put in
    // when the request is built.
    rig.panel.new_role_color[0] = 0;
    rig.press(rig.host(), "Kick Users");
    rig.press(rig.host(), "Ban Users");
    rig.press(rig.host(), "Create Role");
    const auto c = decode_sent<CreateRoleRequest>(last_of(rig, MessageType::CreateRoleRequest));
    EXPECT_EQ(c.name, "Helpers");
    // Each ticked box adds its bit. "Kick Users" is 0x8000000, as the edit test also shows, which
    // leaves 0x4000000 for "Ban Users"; together they are 0xC000000.
    EXPECT_EQ(c.permissions, 0x8000000u | 0x4000000u);
    EXPECT_EQ(c.color, "") << "the colour as typed, even empty";
    // Two roles exist, so the new one is sent with position 2, behind positions 0 and 1.
    EXPECT_EQ(c.position, 2u);
    EXPECT_EQ(rig.panel.new_role_name[0], 0);
    EXPECT_EQ(rig.panel.new_role_permissions, 0u);
}

TEST(AdminRoles, EditDialogSavesOrCancelsAndDeleteSendsAtOnce) {
    Admin rig;
    rig.state.roles = {role(5, "Mods", "#00FF00", 0x200)};
    rig.open("Role Management");
    const IdPath row = rig.host().table("##roles_table").in(5);
    // Editing works on copies in the panel. The role in the state is not touched, and this is what
    // lets "Cancel" drop the changes simply by clearing the id.
    rig.press(row, "Edit");
    EXPECT_EQ(rig.panel.edit_role_id, 5u);
    EXPECT_STREQ(rig.panel.edit_role_name, "Mods");
    EXPECT_STREQ(rig.panel.edit_role_color, "#00FF00");
    ASSERT_TRUE(rig.ui.window_exists("Edit Role"));
    const IdPath dialog = window_path("Edit Role");
    rig.press(dialog, "Kick Users");
    std::snprintf(rig.panel.edit_role_name, sizeof rig.panel.edit_role_name, "%s", "Moderators");
    rig.press(dialog, "Save");
    const auto u = decode_sent<UpdateRoleRequest>(last_of(rig, MessageType::UpdateRoleRequest));
    EXPECT_EQ(u.role_id, 5u);
    EXPECT_EQ(u.name, "Moderators");
    // The bit the role already had is kept and the ticked one is added: 0x200 | 0x8000000 =
    // 0x8000200.
    EXPECT_EQ(u.permissions, 0x200u | 0x8000000u);
    EXPECT_EQ(u.color, "#00FF00");
    EXPECT_EQ(rig.panel.edit_role_id, 0u);
    // A popup closed during one frame still counts as a window of that frame, so frames have to
    // pass before it is seen to be gone.
    rig.frames(2);
    EXPECT_FALSE(rig.ui.window_exists("Edit Role"));

    rig.press(row, "Edit");
    rig.press(window_path("Edit Role"), "Cancel##edit_role");
    EXPECT_EQ(rig.panel.edit_role_id, 0u);
    // The count is still the one from the save above, so cancelling sent nothing.
    EXPECT_EQ(count_type(rig, MessageType::UpdateRoleRequest), 1);

    // Unlike a kick, this takes no second press. The test leaves state.roles alone, so the row is
    // still there for the next "Edit".
    rig.press(row, "Delete");
    EXPECT_EQ(decode_sent<DeleteRoleRequest>(last_of(rig, MessageType::DeleteRoleRequest)).role_id, 5u);

    // A dialog still open when the view goes away stays usable; the end of the session closes it.
    rig.press(row, "Edit");
    // Without rights the section is no longer drawn. The dialog must be run apart from it, or it
    // would vanish while still counted as open.
    rig.state.own_permissions = 0;
    rig.frames(2);
    EXPECT_TRUE(rig.ui.window_exists("Edit Role")) << "begun without the section";
    rig.state.connection_state = ConnectionState::Disconnected;
    rig.frames(2);
    EXPECT_FALSE(rig.ui.window_exists("Edit Role"));
    EXPECT_EQ(rig.panel.edit_role_id, 0u);
    // With this flag ImGui ignores the name and looks for any open popup. A modal left on its
    // stack would go on blocking input to the windows behind it.
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
}

TEST(AdminRoles, AssignmentActsOnTheChosenIdsAndTheOwnUserCanBeChosen) {
    Admin rig;
    rig.state.roles = {role(5, "Mods"), role(6, "Crew")};
    rig.open("Role Management");
    // The press comes before anything is chosen and must have no effect, so the count is still
    // zero.
    rig.press(rig.host(), "Assign");
    EXPECT_EQ(count_type(rig, MessageType::AssignRoleRequest), 0) << "disabled with nothing chosen";

    rig.choose_member("##assign_user", 2);
    // Roles in the popup are scoped by role id, in the same way as members by user id.
    rig.pick("##assign_role", [](const IdPath& popup) { return popup.in(6).id("Crew"); }, rig.host());
    // The lists change under the choice.
    rig.state.users = {user(9, "zed"), user(2, "bob"), user(1, "selfname")};
    rig.state.roles = {role(7, "New"), role(6, "Crew"), role(5, "Mods")};
    rig.press(rig.host(), "Assign");
    auto a = decode_sent<AssignRoleRequest>(last_of(rig, MessageType::AssignRoleRequest));
    EXPECT_EQ(a.user_id, 2u);
    EXPECT_EQ(a.role_id, 6u);
    EXPECT_TRUE(a.assign);
    // Zero minutes are sent because this form has chosen no time limit for the role.
    EXPECT_EQ(a.duration_minutes, 0u);
    rig.press(rig.host(), "Remove");
    a = decode_sent<AssignRoleRequest>(last_of(rig, MessageType::AssignRoleRequest));
    EXPECT_FALSE(a.assign);
    // The choices survive sending, which lets "Remove" act on the same pair right after "Assign".
    // The ban form, by contrast, clears its member.
    EXPECT_EQ(rig.panel.assign_user_id, 2u) << "choices stay after sending";

    // The own user is offered here, while the combo for bans leaves it out.
    rig.choose_member("##assign_user", 1);
    EXPECT_EQ(rig.panel.assign_user_id, 1u);

    // A member who left: placeholder and no request.
    rig.choose_member("##assign_user", 9);
    rig.state.users = {user(1, "selfname")};
    rig.frame();
    EXPECT_NE(rig.drawn.find("{ Select user... }"), std::string::npos) << rig.drawn;
    const int before = count_type(rig, MessageType::AssignRoleRequest);
    rig.press(rig.host(), "Assign");
    EXPECT_EQ(count_type(rig, MessageType::AssignRoleRequest), before);
}

// ---- Images ----

struct ImageCase {
    const char* button;
    bool in_role_dialog;
    size_t bytes;
    bool sent;
    // Null where the upload should succeed; the status text is not checked in those cases.
    const char* error;
};

TEST(AdminImages, LimitsOfIconsBannersAndRoleIcons) {
    // Each limit is tried exactly and with one byte more: 512 * 1024 = 524288, 1024 * 1024 =
    // 1048576 and 128 * 1024 = 131072. An empty icon file is refused with the same message as one
    // that is too large.
    const ImageCase cases[] = {
        {"Upload Icon...", false, 524288, true, nullptr},
        {"Upload Icon...", false, 524289, false, "Icon exceeds 512KB limit"},
        {"Upload Icon...", false, 0, false, "Icon exceeds 512KB limit"},
        {"Upload Banner...", false, 1048576, true, nullptr},
        {"Upload Banner...", false, 1048577, false, "Banner exceeds 1MB limit"},
        {"Upload Icon...##role_icon", true, 131072, true, nullptr},
        {"Upload Icon...##role_icon", true, 131073, false, "Role icon exceeds 128KB limit"},
    };
    zenth::test::TempDir dir;
    for (const ImageCase& c : cases) {
        Admin rig;
        rig.state.roles = {role(5, "Mods")};
        const std::string path = (dir.path() / ("img" + std::to_string(c.bytes))).string();
        // The content is only a run of the letter x. The accepted cases therefore also show that
        // the upload is judged by its size and that the bytes are not decoded as a picture first.
        zenth::test::write_file(path, std::string(c.bytes, 'x'));
        // The answer ends in a newline, as the output of a chooser program does. It has to be
        // removed before the path can be opened.
        rig.chooser_answer = path + "\n";
        IdPath scope;
        if (c.in_role_dialog) {
            rig.open("Role Management");
            // The upload button for a role icon is inside the edit dialog, so the dialog must be
            // open before the press and the path must start at its window.
            rig.press(rig.host().table("##roles_table").in(5), "Edit");
            scope = window_path("Edit Role");
        } else {
            rig.open("Server Branding");
            scope = rig.host();
        }
        rig.press(scope, c.button);
        ASSERT_EQ(rig.chooser_calls.size(), 1u) << c.button << " " << c.bytes << "\n" << rig.drawn;
        const std::vector<SentFrame> sent = rig.sent();
        size_t image_bytes = 0;
        bool any = false;
        for (const SentFrame& f : sent) {
            if (f.type == code(MessageType::UploadServerIconRequest) || f.type == code(MessageType::UploadServerBannerRequest)) {
                any = true;
                // A banner is read with the icon's request type as well. This relies on the two
                // requests having the same layout; if one of them gains a field, the branches must
                // be split.
                image_bytes = decode_sent<UploadServerIconRequest>(f).image.size();
            } else if (f.type == code(MessageType::UploadRoleIconRequest)) {
                any = true;
                const auto r = decode_sent<UploadRoleIconRequest>(f);
                EXPECT_EQ(r.role_id, 5u);
                image_bytes = r.image.size();
            }
        }
        EXPECT_EQ(any, c.sent) << c.button << " " << c.bytes;
        if (c.sent) {
            EXPECT_EQ(image_bytes, c.bytes);
        }
        if (c.error) {
            EXPECT_EQ(rig.state.branding_status_text, c.error);
            EXPECT_FALSE(rig.state.branding_status_ok);
        }
    }
}

TEST(AdminImages, TheChooserIsRunWithoutAShellAndCancellingSendsNothing) {
    Admin rig;
    rig.open("Server Branding");
    // An empty answer is what the panel sees when the chooser is cancelled.
    rig.chooser_answer = "";
    rig.press(rig.host(), "Upload Banner...");
    ASSERT_EQ(rig.chooser_calls.size(), 1u);
    // Each argument is an element of its own, so spaces in the title and the | and * in the filter
    // reach the program as they are, with no shell to interpret them.
    EXPECT_EQ(rig.chooser_calls[0], (std::vector<std::string>{"zenity", "--file-selection", "--title=Select Server Banner",
                                                              "--file-filter=Images|*.png *.jpg *.jpeg *.gif"}));
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_EQ(rig.state.branding_status_text, "");
    rig.chooser_answer = "/nonexistent/file.png";
    rig.press(rig.host(), "Upload Icon...");
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_EQ(rig.state.branding_status_text, "") << "an unreadable file is dropped silently";
    // The picker for custom emoji also accepts webp, which the banner filter above does not list.
    EXPECT_EQ(image_pick_argv(CUSTOM_EMOJI_PICK).back(), "--file-filter=Images|*.png *.jpg *.jpeg *.gif *.webp");

    // Remove buttons only while there is an image.
    rig.press(rig.host(), "Remove Icon");
    EXPECT_TRUE(rig.sent().empty());
    // The number stands in for a loaded texture; a value other than null is enough for the panel
    // to treat the icon as present.
    rig.state.server_icon.texture = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(7));
    rig.press(rig.host(), "Remove Icon");
    // Removal has no message of its own: it is an upload with an empty image.
    EXPECT_TRUE(decode_sent<UploadServerIconRequest>(last_of(rig, MessageType::UploadServerIconRequest)).image.empty());
}

// The banner's drawn size, read from the draw list: the rectangle of the vertices that use its texture.
TEST(AdminImages, TheBannerIsDrawnTwoHundredWideAndAtMostEightyHigh) {
    struct Case {
        int width, height;
        float drawn_w, drawn_h;
    };
    // The height is the width of 200 scaled by the image's proportions, then limited to 80.
    // 1600x400 gives 200 * 400 / 1600 = 50 and 1000x300 gives 60. 400x400 would give 200 and is
    // cut to 80 while the width stays at 200, so a tall banner is squashed.
    for (const Case& c : {Case{1600, 400, 200, 50}, Case{400, 400, 200, 80}, Case{1000, 300, 200, 60}}) {
        Admin rig;
        const ImTextureID banner = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(9));
        rig.state.server_banner.texture = banner;
        rig.state.server_banner.width = c.width;
        rig.state.server_banner.height = c.height;
        rig.open("Server Branding");
        ImDrawList* list = ImGui::FindWindowByName(AdminRig::HOST)->DrawList;
        // The bounds start inside out, so the first vertex sets both corners. If no command used
        // the texture, the differences would be hugely negative and the checks would fail.
        ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
        // Draw commands take their indices one after another from a shared buffer, so the offset
        // must also grow past the commands that use other textures.
        unsigned int offset = 0;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.TextureId == banner) {
                for (unsigned int i = 0; i < cmd.ElemCount; ++i) {
                    // Indices count from the command's own first vertex, so VtxOffset has to be
                    // added to reach the right entry in the shared vertex buffer.
                    const ImVec2 p = list->VtxBuffer[list->IdxBuffer[offset + i] + cmd.VtxOffset].pos;
                    lo = ImMin(lo, p);
                    hi = ImMax(hi, p);
                }
            }
            offset += cmd.ElemCount;
        }
        EXPECT_FLOAT_EQ(hi.x - lo.x, c.drawn_w) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(hi.y - lo.y, c.drawn_h) << c.width << "x" << c.height;
        EXPECT_NE(rig.drawn.find("[ Remove Banner ]"), std::string::npos) << rig.drawn;
    }
}

// ---- Message of the day and broadcast ----

TEST(AdminMotd, TheEditorFollowsTheServerAndSendsItsText) {
    Admin rig;
    rig.state.motd_text = "Welcome";
    rig.open("Message of the Day");
    EXPECT_STREQ(rig.panel.motd_editor, "Welcome");
    // An unfinished edit is put in place first, to show that a change from the server replaces it.
    std::snprintf(rig.panel.motd_editor, sizeof rig.panel.motd_editor, "%s", "half typed");
    rig.state.motd_text = "New rules";
    rig.state.motd_changed = true;
    rig.frame();
    EXPECT_STREQ(rig.panel.motd_editor, "New rules");
    // The flag must be used up by the frame that copies the text. If it stayed set, the editor
    // would be overwritten in each frame and nobody could type in it.
    EXPECT_FALSE(rig.state.motd_changed);
    rig.press(rig.host(), "Update MOTD");
    EXPECT_EQ(decode_sent<SetMotdRequest>(last_of(rig, MessageType::SetMotdRequest)).text, "New rules");
    // Clearing is an ordinary update with an empty text, and it also empties the editor without
    // waiting for a reply.
    rig.press(rig.host(), "Clear MOTD");
    EXPECT_EQ(decode_sent<SetMotdRequest>(last_of(rig, MessageType::SetMotdRequest)).text, "");
    EXPECT_EQ(rig.panel.motd_editor[0], 0);
}

TEST(AdminBroadcast, NowEnterAndTheSchedule) {
    Admin rig;
    rig.open("Server Broadcast");
    rig.press(rig.host(), "Send Now##broadcast");
    // With no text, the schedule button must not lead to a request either.
    rig.press(rig.host(), "Schedule##broadcast");
    EXPECT_TRUE(rig.sent().empty()) << "an empty text sends nothing";

    std::snprintf(rig.panel.broadcast_text, sizeof rig.panel.broadcast_text, "%s", "Restart at noon");
    rig.press(rig.host(), "Send Now##broadcast");
    auto b = decode_sent<ServerBroadcastRequest>(last_of(rig, MessageType::ServerBroadcastRequest));
    EXPECT_EQ(b.text, "Restart at noon");
    // A time of zero means that the message goes out at once.
    EXPECT_EQ(b.scheduled_at, 0u);
    EXPECT_EQ(rig.panel.broadcast_text[0], 0);

    std::snprintf(rig.panel.broadcast_text, sizeof rig.panel.broadcast_text, "%s", "By Enter");
    // The field must have the focus for Enter to count as sending; the same key elsewhere would
    // not reach it.
    rig.focus(rig.host().id("##broadcast_input"));
    rig.ui.press_key(SDL_SCANCODE_RETURN, rig.body());
    EXPECT_EQ(decode_sent<ServerBroadcastRequest>(last_of(rig, MessageType::ServerBroadcastRequest)).text, "By Enter");

    std::snprintf(rig.panel.broadcast_text, sizeof rig.panel.broadcast_text, "%s", "Later");
    rig.press(rig.host(), "Schedule##broadcast");
    // The button only opens this popup, and the request is sent once a time is picked in it.
    const IdPath popup = popup_path(rig.host().id("##broadcast_schedule"));
    rig.press(popup, "In 24 hours");
    b = decode_sent<ServerBroadcastRequest>(last_of(rig, MessageType::ServerBroadcastRequest));
    EXPECT_EQ(b.text, "Later");
    // Times are in milliseconds: 24 * 3600 * 1000 = 86400000 on top of the present time.
    EXPECT_EQ(b.scheduled_at, static_cast<uint64_t>(now_ms()) + 86400000u);
}

// ---- Ownership transfer ----

TEST(AdminTransfer, GoesToTheMemberTheConfirmationShowed) {
    Admin rig;
    rig.state.is_owner = true;
    rig.open("Ownership Transfer");
    // The label contains the id as well as the name, so the path has to spell out both.
    rig.pick("Transfer to", [](const IdPath& popup) { return popup.in(3).id("carol (id: 3)"); }, rig.host());
    EXPECT_EQ(rig.panel.transfer_user_id, 3u);
    // This press opens the confirmation and sends nothing, as the zero count below confirms.
    rig.press(rig.host(), "Transfer Ownership");
    ASSERT_TRUE(rig.ui.window_exists("Confirm Transfer"));
    // The text of a modal dialog is collected apart from that of the host window, so it is looked
    // up in modal_drawn.
    EXPECT_NE(rig.modal_drawn.find("transfer ownership to carol?"), std::string::npos) << rig.modal_drawn;
    // The list changes while the dialog is open.
    rig.state.users = {user(1, "selfname"), user(4, "dave"), user(3, "carol"), user(2, "bob")};
    rig.frame();
    EXPECT_EQ(count_type(rig, MessageType::TransferOwnershipRequest), 0);
    rig.press(window_path("Confirm Transfer"), "Yes, Transfer");
    EXPECT_EQ(decode_sent<TransferOwnershipRequest>(last_of(rig, MessageType::TransferOwnershipRequest)).user_id, 3u);
    // Confirming clears both the target and the open flag, so the dialog cannot come back with the
    // old member.
    EXPECT_EQ(rig.panel.transfer_user_id, 0u);
    EXPECT_FALSE(rig.panel.transfer_confirm_open);

    rig.state.users = {user(1, "selfname")};
    rig.frame();
    EXPECT_NE(rig.drawn.find("No other users online to transfer to."), std::string::npos);
    // The search is case-sensitive. The message above contains "transfer to" in lower case, so
    // only the label of the combo could match here.
    EXPECT_EQ(rig.drawn.find("Transfer to"), std::string::npos);
}

}  // namespace
}  // namespace zenth::client::test
