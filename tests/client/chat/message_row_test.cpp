// Decisions of the message row, the embed cards and the signature badge as tables: grouping at its
// time boundary, author colours, reply previews, time texts, forwarded lines, embed layout and the
// badge's colour, form and tooltip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "client/chat/message_list.hpp"
#include "client/chat/signature_badge.hpp"
#include "client/state/clock.hpp"

namespace zenth::client::test {
namespace {

TextMessageBroadcast msg(uint32_t author, int64_t ts) {
    TextMessageBroadcast m;
    m.author_id = author;
    m.timestamp = ts;
    return m;
}

TEST(MessageRowGroup, BoundariesOfAGroup) {
    ManualClock clock;  // timestamps taken from the settable clock, as the handlers stamp them
    const int64_t t = now_ms();
    struct Case {
        const char* name;
        TextMessageBroadcast m;
        bool new_group;
        bool continuation_estimate;
    };
    auto with = [&](auto f) {
        TextMessageBroadcast m = msg(5, t + 1000);
        f(m);
        return m;
    };
    const Case cases[] = {
        {"same author a second later", msg(5, t + 1000), false, true},
        {"4 min 59.999 s later", msg(5, t + 299999), false, true},
        {"5 min later", msg(5, t + 300000), true, false},
        {"other author", msg(6, t + 1000), true, false},
        {"reply", with([](TextMessageBroadcast& m) { m.reply_to_id = 3; }), true, false},
        {"forward", with([](TextMessageBroadcast& m) { m.forwarded_message_id = 3; }), true, true},
        {"webhook", with([](TextMessageBroadcast& m) { m.from_webhook = true; }), true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(starts_new_group(5, t, c.m), c.new_group) << c.name;
        EXPECT_EQ(estimate_as_continuation(5, t, c.m), c.continuation_estimate) << c.name;
    }
    // The first row of a frame always starts a group (no previous author).
    EXPECT_TRUE(starts_new_group(0, 0, msg(5, t)));
}

TEST(MessageRowText, AuthorColoursRepliesTimesAndForwards) {
    EXPECT_EQ(author_colour("alice").x, author_colour("alice").x);
    const ImVec4 empty = author_colour("");
    EXPECT_NEAR(empty.x, 0.9f, 1e-5);  // hue 0: red at value 0.9, saturation 0.6
    EXPECT_NEAR(empty.y, 0.36f, 1e-5);
    EXPECT_NEAR(empty.z, 0.36f, 1e-5);
    // "ab": h = 97 * 31 + 98 = 3105, 3105 mod 360 = 225 -> hue 0.625 (blue-violet side).
    const ImVec4 ab = author_colour("ab");
    EXPECT_GT(ab.z, ab.x);
    // Bytes above 127 count as negative, as a signed char.
    EXPECT_NE(author_colour("\xC3\xA9").x, author_colour("\x43\x29").x);

    EXPECT_EQ(reply_preview_line(std::string(80, 'x')), std::string(80, 'x'));
    EXPECT_EQ(reply_preview_line(std::string(81, 'x')), std::string(77, 'x') + "...");

    EXPECT_EQ(forwarded_line("general", "alice"), "-> Forwarded from #general - @alice");
    EXPECT_EQ(forwarded_line("", ""), "-> Forwarded from another channel");

    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(format_time_hm(1700000000000), "22:13");
    EXPECT_EQ(format_datetime(1700000000000), "2023-11-14 22:13:20");
    EXPECT_EQ(format_datetime(0), "");
    EXPECT_EQ(edited_tooltip(1700000000000, 0), "Sent: 2023-11-14 22:13:20");
    EXPECT_EQ(edited_tooltip(1700000000000, 1700000060000), "Sent: 2023-11-14 22:13:20\nEdited: 2023-11-14 22:14:20");

    EXPECT_EQ(jump_button_label(0), "Jump to bottom v");
    EXPECT_EQ(jump_button_label(1), "1 new message v");
    EXPECT_EQ(jump_button_label(2), "2 new messages v");
    EXPECT_TRUE(list_at_bottom(0, 0));
    EXPECT_TRUE(list_at_bottom(961, 1000));
    EXPECT_FALSE(list_at_bottom(960, 1000));
    EXPECT_TRUE(row_in_band(-350, 60, 0, 500));   // bottom 290 px above the band
    EXPECT_FALSE(row_in_band(-400, 60, 0, 500));
    EXPECT_TRUE(row_in_band(800, 60, 0, 500));
    EXPECT_FALSE(row_in_band(801, 60, 0, 500));
}

TEST(MessageRowDaySeparator, LocalDayBoundariesAndRelativeNames) {
    setenv("TZ", "UTC", 1);
    tzset();
    constexpr int64_t DAY = 86400000;
    constexpr int64_t DEC16 = 1797379200000;  // Wednesday, 16 December 2026, 00:00 UTC
    constexpr int64_t NOW = DEC16 + 15 * 3600000;
    constexpr int64_t JAN1 = 1767225600000;   // Thursday, 1 January 2026, 00:00 UTC
    struct Case {
        const char* name;
        std::optional<int64_t> prev;
        int64_t ts;
        int64_t now;
        std::optional<std::string> label;
    };
    const Case cases[] = {
        {"same day, hours apart", DEC16 - 2 * DAY + 60000, DEC16 - 2 * DAY + 23 * 3600000, NOW, std::nullopt},
        {"last and first millisecond of a day", DEC16 - 2 * DAY - 1, DEC16 - 2 * DAY, NOW, "Monday, 14 December 2026"},
        {"a second apart across midnight", DEC16 - 2 * DAY - 500, DEC16 - 2 * DAY + 500, NOW,
         "Monday, 14 December 2026"},
        {"first loaded message of an older day", std::nullopt, DEC16 - 3 * DAY + 5, NOW,
         "Sunday, 13 December 2026"},
        {"first loaded message today", std::nullopt, NOW - 1000, NOW, "Today"},
        {"today's first message at midnight", DEC16 - 1, DEC16, NOW, "Today"},
        {"yesterday's first message", DEC16 - DAY - 1, DEC16 - DAY, NOW, "Yesterday"},
        {"yesterday at its last millisecond", DEC16 - 2 * DAY, DEC16 - 1, NOW, "Yesterday"},
        {"two days ago is a date", DEC16 - 3 * DAY, DEC16 - 2 * DAY + 1, NOW, "Monday, 14 December 2026"},
        {"a single-digit day has no leading zero", std::nullopt, DEC16 - 10 * DAY, NOW, "Sunday, 6 December 2026"},
        {"year boundary", JAN1 - 1, JAN1, NOW, "Thursday, 1 January 2026"},
        {"year boundary seen on New Year's Day", JAN1 - 1, JAN1 + 1000, JAN1 + 3600000, "Today"},
        {"New Year's Eve seen on New Year's Day", JAN1 - DAY - 1, JAN1 - DAY, JAN1 + 3600000, "Yesterday"},
        {"same date a year apart is another day", DEC16 - 365 * DAY - 60000, DEC16 - 365 * DAY + 60000, NOW,
         "Tuesday, 16 December 2025"},
        {"a message from the future is a date", DEC16 - 1, DEC16 + DAY, NOW, "Thursday, 17 December 2026"},
    };
    for (const Case& c : cases) EXPECT_EQ(day_separator_label(c.prev, c.ts, c.now), c.label) << c.name;

    // Local days, not UTC days: five hours west of UTC the day turns at 05:00 UTC.
    setenv("TZ", "EST5", 1);
    tzset();
    EXPECT_EQ(day_separator_label(DEC16 - 1, DEC16, NOW), std::nullopt) << "19:00 and 19:00 local are one day";
    EXPECT_EQ(day_separator_label(DEC16 + 5 * 3600000 - 1, DEC16 + 5 * 3600000, NOW), "Today");
    EXPECT_EQ(day_separator_label(DEC16, DEC16 + 5 * 3600000 - 1, NOW), std::nullopt);
    EXPECT_EQ(day_separator_label(std::nullopt, DEC16, NOW), "Yesterday") << "15 December 19:00 local";
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST(EmbedCard, WidthBarColourAndFieldRows) {
    EXPECT_EQ(embed_card_width(50), 100.0f);
    EXPECT_EQ(embed_card_width(300), 284.0f);
    EXPECT_EQ(embed_card_width(2000), 420.0f);
    EXPECT_EQ(embed_bar_colour(0), IM_COL32(88, 101, 242, 255));
    EXPECT_EQ(embed_bar_colour(0xFF0000), IM_COL32(255, 0, 0, 255));

    auto field = [](bool inl) {
        EmbedField f;
        f.name = "n";
        f.value = "v";
        f.inline_ = inl;
        return f;
    };
    // Four inline fields: three share the first row, the fourth starts a new one.
    EXPECT_EQ(layout_embed_fields({field(true), field(true), field(true), field(true)}),
              (std::vector<EmbedFieldSlot>{{true, 0}, {false, 1}, {false, 2}, {true, 0}}));
    // A block field breaks the row; an inline field after it starts a new row.
    EXPECT_EQ(layout_embed_fields({field(true), field(false), field(true), field(true)}),
              (std::vector<EmbedFieldSlot>{{true, 0}, {true, 0}, {true, 0}, {false, 1}}));
}

std::string fmt(int64_t ms) { return "t" + std::to_string(ms); }

TEST(SignatureBadge, ColourFormAndTooltip) {
    // Unsigned: only when the author is known to sign.
    EXPECT_FALSE(plan_signature_badge({}, true, false, "bob", "", 0, fmt).draw);
    const SignatureBadgePlan unsigned_plan = plan_signature_badge({}, false, true, "bob", "", 0, fmt);
    EXPECT_TRUE(unsigned_plan.draw);
    EXPECT_EQ(unsigned_plan.colour.x, SIGNATURE_ORANGE.x);
    ASSERT_EQ(unsigned_plan.tooltip.size(), 3u);
    EXPECT_EQ(unsigned_plan.tooltip[1].text, "bob signed their earlier messages, but not this one.");

    // A good signature: first message of the key, or hovered; a ring while files are unchecked.
    SignatureStatus good;
    good.state = 2;
    EXPECT_FALSE(plan_signature_badge(good, false, false, "bob", "F", 5, fmt).draw);
    const SignatureBadgePlan hovered = plan_signature_badge(good, true, false, "bob", "F", 5, fmt);
    EXPECT_TRUE(hovered.draw);
    EXPECT_EQ(hovered.colour.y, SIGNATURE_GREEN.y);
    EXPECT_TRUE(hovered.filled);
    good.key_verified = true;
    good.first_with_key = true;
    good.attachment_count = 2;
    good.attachments_matching = 1;
    const SignatureBadgePlan ring = plan_signature_badge(good, false, false, "bob", "F", 5, fmt);
    EXPECT_EQ(ring.colour.x, SIGNATURE_BLUE.x);
    EXPECT_FALSE(ring.filled);
    bool has_partial = false;
    for (const BadgeLine& l : ring.tooltip)
        has_partial |= l.text == "Files: 1 of 2 match, the others are not checked yet";
    EXPECT_TRUE(has_partial);

    // A file that does not match turns it red, with the count line in the badge colour.
    SignatureStatus bad_file = good;
    bad_file.attachments_matching = 1;
    bad_file.attachments_mismatching = 1;
    const SignatureBadgePlan red = plan_signature_badge(bad_file, false, false, "bob", "F", 5, fmt);
    EXPECT_EQ(red.colour.x, SIGNATURE_RED.x);
    EXPECT_TRUE(red.filled);
    EXPECT_NE(std::find(red.tooltip.begin(), red.tooltip.end(),
                        BadgeLine{"Files: 1 of 2 do not match", BadgeLineColour::Badge}),
              red.tooltip.end());

    // A signature that does not match, and an untrusted key.
    SignatureStatus mismatch;
    mismatch.state = 1;
    const SignatureBadgePlan m = plan_signature_badge(mismatch, false, false, "bob", "F", 5, fmt);
    EXPECT_EQ(m.tooltip.front(), (BadgeLine{"Signature does not match", BadgeLineColour::Badge}));
    SignatureStatus untrusted;
    untrusted.state = 3;
    const SignatureBadgePlan u = plan_signature_badge(untrusted, false, false, "bob", "F", 5, fmt);
    EXPECT_EQ(u.colour.x, SIGNATURE_ORANGE.x);
    EXPECT_EQ(u.tooltip[1].text, "Key: F");
    EXPECT_EQ(u.tooltip[2].text, "New key: you have not seen this key for bob before.");
    EXPECT_EQ(u.tooltip.back(), (BadgeLine{"Not covered: embeds and link previews.", BadgeLineColour::Disabled}));
}

}  // namespace
}  // namespace zenth::client::test
