// The message menu as one table of cases, and what each item does; poll bars, poll requests,
// forward targets, the viewer's fit, search texts and the report request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/message_actions.hpp"
#include "client/chat/message_list.hpp"
#include "client/chat/signature_badge.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"

namespace zenth::client::test {
namespace {

using M = MenuItem;

// Keeps only the items, in menu order, so the table below checks both which items appear and their
// sequence; labels have their own test.
std::vector<MenuItem> items_of(const MessageMenuFacts& f) {
    std::vector<MenuItem> out;
    for (const MessageMenuEntry& e : message_menu_items(f)) out.push_back(e.item);
    return out;
}

// Each right is a mask tested by itself. kAdmin shares no bit with the other three, so the items
// it unlocks come from a rule for the administrator bit and not from overlapping masks. kPin is
// bit 39: a permission value narrowed to 32 bits would turn it into 0 and lose the pin item.
constexpr uint64_t kAdmin = 0x80000000ull;
constexpr uint64_t kPin = 0x8000000000ull;
constexpr uint64_t kThread = 0x4000ull;
constexpr uint64_t kDelete = 0x40ull;

// Each case starts from the same base facts and changes only what its name tells. The whole
// vectors are compared, so an item that moves, appears or vanishes fails the case that shows it.
TEST(MessageMenu, ItemsFollowOwnerEncryptionPermissionsSignatureAtlasAndEditWindow) {
    // The base is another user's plain message of age 0 with the atlas loaded and no rights. Id 42
    // is above 1, so Mark Unread is offered. The edit window keeps its default, which the year-old
    // case below counts on being 0.
    MessageMenuFacts base;
    base.message_id = 42;
    base.atlas_loaded = true;
    base.now_ms = 1'000'000;
    base.timestamp_ms = 1'000'000;
    struct Case {
        const char* name;
        std::function<void(MessageMenuFacts&)> set;
        std::vector<MenuItem> items;
    };
    const std::vector<Case> cases = {
        {"other, plain, no rights", [](auto&) {},
         {M::Reply, M::Forward, M::CopyText, M::Report, M::CopyLink, M::MarkUnread, M::QuickReact, M::AddReaction,
          M::Separator}},
        {"own, plain, no rights: Edit and Delete, no Report", [](auto& f) { f.own = true; },
         {M::Reply, M::Forward, M::Edit, M::CopyText, M::CopyLink, M::MarkUnread, M::QuickReact, M::AddReaction,
          M::Separator, M::Delete}},
        {"other, Administrator", [](auto& f) { f.permissions = kAdmin; },
         {M::Reply, M::Forward, M::CopyText, M::Report, M::CopyLink, M::MarkUnread, M::QuickReact, M::AddReaction,
          M::PinToggle, M::CreateThread, M::Separator, M::Delete}},
        {"other, PinMessages", [](auto& f) { f.permissions = kPin; },
         {M::Reply, M::Forward, M::CopyText, M::Report, M::CopyLink, M::MarkUnread, M::QuickReact, M::AddReaction,
          M::PinToggle, M::Separator}},
        {"other, CreateThread", [](auto& f) { f.permissions = kThread; },
         {M::Reply, M::Forward, M::CopyText, M::Report, M::CopyLink, M::MarkUnread, M::QuickReact, M::AddReaction,
          M::CreateThread, M::Separator}},
        {"other, DeleteMessages", [](auto& f) { f.permissions = kDelete; },
         {M::Reply, M::Forward, M::CopyText, M::Report, M::CopyLink, M::MarkUnread, M::QuickReact, M::AddReaction,
          M::Separator, M::Delete}},
        {"own, encrypted, Administrator: no Edit, reactions, pin or thread",
         [](auto& f) {
             // The administrator right is given on purpose: with it, pin and thread would be
             // offered on a plain message, so their absence here comes from the encryption alone.
             // Delete stays.
             f.own = true;
             f.encrypted = true;
             f.permissions = kAdmin;
         },
         {M::Reply, M::Forward, M::CopyText, M::CopyLink, M::MarkUnread, M::Separator, M::Delete}},
        {"message id 1 has no Mark Unread", [](auto& f) { f.message_id = 1; },
         {M::Reply, M::Forward, M::CopyText, M::Report, M::CopyLink, M::QuickReact, M::AddReaction, M::Separator}},
        {"atlas not loaded: no reaction items", [](auto& f) { f.atlas_loaded = false; },
         {M::Reply, M::Forward, M::CopyText, M::Report, M::CopyLink, M::MarkUnread, M::Separator}},
        {"own, window 60 s, 59 s old: Edit",
         [](auto& f) {
             f.own = true;
             f.edit_window_seconds = 60;
             // 59,000 ms is still inside a window of 60 * 1000 ms. Together with the next case
             // this pins the edge: the age must be strictly less than the window.
             f.now_ms = f.timestamp_ms + 59'000;
         },
         {M::Reply, M::Forward, M::Edit, M::CopyText, M::CopyLink, M::MarkUnread, M::QuickReact, M::AddReaction,
          M::Separator, M::Delete}},
        {"own, window 60 s, 60 s old: no Edit",
         [](auto& f) {
             f.own = true;
             f.edit_window_seconds = 60;
             // At exactly 60,000 ms the window has ended, so Edit is gone while Delete remains;
             // the window limits editing only.
             f.now_ms = f.timestamp_ms + 60'000;
         },
         {M::Reply, M::Forward, M::CopyText, M::CopyLink, M::MarkUnread, M::QuickReact, M::AddReaction, M::Separator,
          M::Delete}},
        {"own, window 0, a year old: Edit",
         [](auto& f) {
             f.own = true;
             // The LL keeps the product in 64 bits: a year is 31,536,000,000 ms, more than a
             // 32-bit int holds. A window of 0 means no limit, so even this age keeps Edit.
             f.now_ms = f.timestamp_ms + 365LL * 86400 * 1000;
         },
         {M::Reply, M::Forward, M::Edit, M::CopyText, M::CopyLink, M::MarkUnread, M::QuickReact, M::AddReaction,
          M::Separator, M::Delete}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that no change leaks into the next one.
        MessageMenuFacts f = base;
        c.set(f);
        EXPECT_EQ(items_of(f), c.items) << c.name;
    }

    // Signature states 0 to 3 with badges on and off: trust only for 3 with badges, history for
    // every signed message with badges.
    for (bool badges : {false, true}) {
        for (int sig = 0; sig <= 3; ++sig) {
            MessageMenuFacts f = base;
            f.show_signature_badges = badges;
            // Only state 0 goes with an unsigned message here; states 1 and 2 are signed but do
            // not offer trust, which separates the two conditions checked below.
            f.has_signature = sig != 0;
            f.signature_state = sig;
            const std::vector<MenuItem> items = items_of(f);
            auto has = [&](MenuItem i) { return std::find(items.begin(), items.end(), i) != items.end(); };
            EXPECT_EQ(has(M::TrustSigningKey), badges && sig == 3) << badges << sig;
            EXPECT_EQ(has(M::SigningKeyHistory), badges && sig != 0) << badges << sig;
        }
    }
}

TEST(MessageMenu, LabelsOfPinAndQuickReact) {
    MessageMenuFacts f;
    f.message_id = 5;
    f.atlas_loaded = true;
    f.permissions = kPin;
    // Captures the facts by reference and builds the menu anew on each call, so a change to f
    // between two checks shows in the next label.
    auto label_of = [&](MenuItem item) {
        for (const MessageMenuEntry& e : message_menu_items(f))
            if (e.item == item) return e.label;
        // A text that no label equals: a missing item then fails the comparison with a readable
        // value.
        return std::string("<absent>");
    };
    EXPECT_EQ(label_of(M::PinToggle), "Pin Message");
    f.pinned = true;
    EXPECT_EQ(label_of(M::PinToggle), "Unpin Message");
    EXPECT_EQ(label_of(M::QuickReact), "Quick React: Thumbs Up");
    f.quick_react_setting = "rocket";
    EXPECT_EQ(label_of(M::QuickReact), "Quick React: Rocket");
    // A name without a built-in label falls back to the word Quick. The effects test below shows
    // that the same name is still sent unchanged as the reaction.
    f.quick_react_setting = "partyparrot";
    EXPECT_EQ(label_of(M::QuickReact), "Quick React: Quick");
}

// Checks how the facts are gathered, where the tests above fill them in by hand: ownership from
// the author id, encryption from the current channel, and the signature state from the replaceable
// status service.
TEST(MessageMenu, FactsComeFromStateSettingsAndTheKeyTrustServices) {
    AppState state;
    ClientConfig config;
    state.own_user_id = 7;
    ChannelInfo secret;
    secret.id = 3;
    secret.is_encrypted = true;
    state.channels.push_back(secret);
    // The channel was pushed straight into the list, so the index over it must be marked stale
    // before channel 3 is looked up.
    state.channel_index_dirty = true;
    state.current_channel_id = 3;
    state.show_signature_badges = true;
    TextMessageBroadcast m;
    m.message_id = 9;
    m.author_id = 7;
    m.signature.signature.assign(64, 1);
    // The services are shared by the whole process. The copy is put back right after the one call
    // that needs the stub, ahead of the checks, so later tests do not meet a lambda that refers to
    // this test's locals.
    SignatureServices saved = signature_services();
    int asked = 0;
    signature_services().status = [&](AppState&, const TextMessageBroadcast&) {
        ++asked;
        SignatureStatus s;
        s.state = 3;
        return s;
    };
    const MessageMenuFacts f = message_menu_facts(state, config, m, 100);
    signature_services() = saved;
    EXPECT_TRUE(f.own);
    EXPECT_TRUE(f.encrypted);
    EXPECT_EQ(f.signature_state, 3);
    // One gathering of facts asks the status service once. The count has to be read before the
    // second gathering below, which already runs with the restored services.
    EXPECT_EQ(asked, 1);
    // A current channel missing from the list counts as not encrypted.
    state.current_channel_id = 99;
    EXPECT_FALSE(message_menu_facts(state, config, m, 100).encrypted);
}

// Runs single menu items without a window or a server: effects land in state and panel, requests
// are read back from net, and copied texts are collected in order. The message is from user 2
// while the own id is 1.
struct MenuEffects : ::testing::Test {
    AppState state;
    ClientConfig config;
    NetworkClient net;
    MessagePanel panel;
    std::vector<std::string> clipboard;
    TextMessageBroadcast m;
    void SetUp() override {
        state.own_user_id = 1;
        m.message_id = 42;
        m.channel_id = 5;
        m.author_id = 2;
        m.author_name = "bob";
        m.timestamp = 1000;
        config.server_host = "chat.example";
        config.server_port = 7770;
    }
    // Hands the item over directly, without asking whether the menu would offer it. That is why
    // the tests can apply Edit to another user's message: owner and permission rules belong to
    // message_menu_items, not to the action.
    void apply(MenuItem item) {
        apply_menu_item(item, state, net, config, panel, m, 5000,
                        [this](const std::string& text) { clipboard.push_back(text); });
    }
};

TEST_F(MenuEffects, ReplyForwardReportAndCopyTreatTheEffectPrefixAndLengthsApart) {
    // With the 8-byte effect prefix the text has 158 bytes, without it 150. The length makes the
    // limits visible: a reply is cut, a report with the name is not.
    const std::string body(150, 'a');
    m.text = "rainbow:" + body;
    m.attachments.resize(2);
    m.attachments[0].media_id = 11;
    m.attachments[1].media_id = 12;
    apply(M::Reply);
    EXPECT_EQ(state.replying_to_id, 42u);
    EXPECT_EQ(state.replying_to_author, "bob");
    // The prefix goes first and the cut follows: 150 bytes exceed the limit of 100, so 97 are kept
    // and three dots fill it up.
    EXPECT_EQ(state.replying_to_text, std::string(97, 'a') + "...");
    apply(M::CopyText);
    apply(M::Edit);
    EXPECT_EQ(state.edit_request_id, 42u);
    EXPECT_EQ(state.edit_request_text, m.text);  // prefix kept for editing
    apply(M::Forward);
    EXPECT_TRUE(panel.forward_open_request);
    EXPECT_EQ(panel.forward_text, body);  // prefix gone, nothing cut
    EXPECT_EQ(panel.forward_media_ids, (std::vector<uint64_t>{11, 12}));
    EXPECT_EQ(panel.forward_channel_id, 5u);
    apply(M::Report);
    EXPECT_TRUE(state.report_dialog_open);
    // Conversation id 0 marks the report as one about a channel message; build_report, tested
    // below, chooses the request by these ids.
    EXPECT_EQ(state.report_conversation_id, 0u);
    EXPECT_EQ(state.report_author_id, 2u);
    EXPECT_EQ(state.report_text, "bob: " + body);  // 155 bytes: not cut
    apply(M::CopyLink);
    // An assertion and not an expectation, because the next lines index the vector. Only CopyText
    // and CopyLink may have added to it.
    ASSERT_EQ(clipboard.size(), 2u);
    EXPECT_EQ(clipboard[0], m.text);  // prefix copied too
    EXPECT_EQ(clipboard[1], "zenth://chat.example:7770/c/5/m/42");
}

TEST_F(MenuEffects, CutTextsEndOnAWholeCharacter) {
    // 95 'a' and a 3-byte character at bytes 95..97: a plain cut at 97 bytes would split it.
    m.text = std::string(95, 'a') + "\xE2\x82\xAC" + std::string(60, 'b');
    // The text has 158 bytes. The cut at 97 would keep two of the three bytes of the character, so
    // it moves back to 95 and the result is 98 bytes long, shorter than the limit.
    apply(M::Reply);
    EXPECT_EQ(state.replying_to_text, std::string(95, 'a') + "...");
    m.author_name = std::string(190, 'n');
    m.text = "xy\xF0\x9F\x98\x80" + std::string(20, 'c');  // "n...: xy" is 194 bytes, the emoji 194..197
    // The limit here is 200, so the plain cut is at 197 and would keep three of the emoji's four
    // bytes. Going back to 194 leaves the name, the colon and "xy".
    apply(M::Report);
    EXPECT_EQ(state.report_text, std::string(190, 'n') + ": xy...");
    // The same rule with a limit of 120: the cut at 117 would fall between the two bytes at 116
    // and 117, so 116 are kept.
    EXPECT_EQ(forward_preview(std::string(116, 'f') + "\xC3\xA9" + std::string(10, 'g'), {}),
              std::string(116, 'f') + "...");
    // And with a limit of 150: the cut at 147 would split the character at bytes 146 and 147, so
    // 146 are kept.
    EXPECT_EQ(search_result_text(std::string(146, 's') + "\xC3\xA9" + std::string(10, 'g')),
              std::string(146, 's') + "...");
}

TEST_F(MenuEffects, RequestsOfMarkUnreadQuickReactPinDeleteAndThreadAndKeyItems) {
    // Starts pinned, so that the first toggle must send an unpin and, after the flag is cleared,
    // the second a pin. The action reads the flag from the message it is given.
    m.pinned = true;
    apply(M::MarkUnread);
    // Marking message 42 unread puts the read position on the id just before it, 41; the divider
    // and the request to the server carry the same number.
    EXPECT_EQ(state.channel_read_positions.at(5), 41u);
    EXPECT_EQ(state.unread_divider_after.at(5), 41u);
    config.quick_react_emoji = "partyparrot";
    apply(M::QuickReact);
    apply(M::PinToggle);
    m.pinned = false;
    apply(M::PinToggle);
    apply(M::Delete);
    const auto frames = sent_frames(net);
    // The order of the frames is the order of the calls above: marker, reaction, unpin, pin,
    // delete. A missing or extra frame would shift the indices, so the count is asserted first.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].type, to_u16(MessageType::ReadMarkerRequest));
    const auto marker = decode_sent<ReadMarkerRequest>(frames[0]);
    EXPECT_EQ(marker.channel_id, 5u);
    EXPECT_EQ(marker.last_read_id, 41u);
    EXPECT_TRUE(marker.mark_unread);
    EXPECT_EQ(frames[1].type, to_u16(MessageType::AddReactionRequest));
    EXPECT_EQ(decode_sent<AddReactionRequest>(frames[1]).emoji, "partyparrot");
    EXPECT_EQ(frames[2].type, to_u16(MessageType::UnpinMessageRequest));
    EXPECT_EQ(frames[3].type, to_u16(MessageType::PinMessageRequest));
    EXPECT_EQ(frames[4].type, to_u16(MessageType::DeleteMessageRequest));
    EXPECT_EQ(decode_sent<DeleteMessageRequest>(frames[4]).message_id, 42u);

    // The remaining items are checked by what they leave in the client's state: which dialog or
    // picker opens, and for which message, channel or user.
    apply(M::CreateThread);
    EXPECT_TRUE(state.create_thread_open);
    EXPECT_EQ(state.create_thread_message_id, 42u);
    EXPECT_EQ(state.create_thread_channel_id, 5u);
    apply(M::AddReaction);
    EXPECT_EQ(panel.emoji_picker_message_id, 42u);
    apply(M::SigningKeyHistory);
    EXPECT_TRUE(state.security_window_open);
    EXPECT_EQ(state.security_window_user_id, 2u);
    // The key must be in the message before it can be trusted; the key book then has an entry
    // under the message's author, user 2.
    m.signature.signing_key.assign(32, 9);
    apply(M::TrustSigningKey);
    const KeyBookUser* user = state.key_book.find_user(2);
    ASSERT_NE(user, nullptr);
}

// The plan is computed without drawing, so texts and sizes can be compared directly. It is found
// in two steps, from message id to poll id and from there to the poll, and both must exist.
TEST(PollBox, BarsLabelsTotalsAndTheCloseButton) {
    AppState state;
    state.own_user_id = 1;
    PollState poll;
    poll.poll_id = 4;
    poll.question = "Lunch?";
    poll.author_id = 1;
    poll.options = {PollOption{0, "pizza", 2, {1, 2}}, PollOption{1, "soup", 1, {3}}};
    // The own mark on a bar comes with the option's index in this list, here the first option.
    poll.own_votes = {0};
    state.polls[4] = poll;
    state.message_polls[40] = 4;

    PollBoxPlan open = plan_poll_box(state, 40, 2000);
    ASSERT_TRUE(open.draw);
    EXPECT_FLOAT_EQ(open.width, 400.0f);  // a wide window still draws it 400 wide
    // Two bars of 32 and fixed parts of 40 and 30 make 134. Closed, the last part is 38, so the
    // box grows by 8 to 142.
    EXPECT_FLOAT_EQ(open.height, 2 * 32 + 40 + 30);
    EXPECT_EQ(open.bars[0].label, "pizza  2");  // open polls: counts, no percentages
    EXPECT_TRUE(open.bars[0].own);
    EXPECT_FALSE(open.bars[1].own);
    EXPECT_EQ(open.bars[1].button_id, "##poll_opt_4_1");
    EXPECT_TRUE(open.show_close);
    // In a narrow window the box is 20 less than the given width; the cap of 400 no longer
    // matters.
    EXPECT_FLOAT_EQ(plan_poll_box(state, 40, 300).width, 280.0f);

    state.own_user_id = 2;  // not the creator
    EXPECT_FALSE(plan_poll_box(state, 40, 800).show_close);
    state.own_user_id = 1;
    state.polls[4].closed = true;
    const PollBoxPlan closed = plan_poll_box(state, 40, 800);
    EXPECT_FALSE(closed.show_close);  // not even for the creator once closed
    EXPECT_EQ(closed.total, 3u);
    // Shares are of the total of 3 votes and rounded to whole numbers: 2/3 gives 67 and 1/3 gives
    // 33.
    EXPECT_EQ(closed.bars[0].label, "pizza  2 (67%)");
    EXPECT_EQ(closed.bars[1].label, "soup  1 (33%)");
    EXPECT_FLOAT_EQ(closed.height, 2 * 32 + 40 + 38);

    // A closed poll without votes must not divide by the total of 0: the label drops its
    // percentage and the bar has a fraction of 0.
    for (auto& o : state.polls[4].options) o.votes = 0;
    const PollBoxPlan empty = plan_poll_box(state, 40, 800);
    EXPECT_EQ(empty.total, 0u);
    EXPECT_EQ(empty.bars[0].label, "pizza  0");
    EXPECT_FLOAT_EQ(empty.bars[0].fraction, 0.0f);

    EXPECT_FALSE(plan_poll_box(state, 41, 800).draw);  // no poll for the message
    state.message_polls[50] = 9;                       // a link without data yet
    EXPECT_FALSE(plan_poll_box(state, 50, 800).draw);
}

TEST(PollCreation, EnableRuleOrderOfAnswersAndDurations) {
    char question[256] = "Lunch?";
    // The braces zero all ten fields, so those not written below are empty strings.
    char options[10][128] = {};
    std::strcpy(options[0], "pizza");
    EXPECT_FALSE(poll_create_enabled(question, options, 2));
    std::strcpy(options[3], "soup");
    EXPECT_FALSE(poll_create_enabled(question, options, 3));  // the second answer is not shown
    EXPECT_TRUE(poll_create_enabled(question, options, 4));
    std::strcpy(options[2], " ");  // only spaces counts as filled
    question[0] = '\0';
    EXPECT_FALSE(poll_create_enabled(question, options, 4));
    std::strcpy(question, "Lunch?");
    std::strcpy(options[9], "tea");
    // Passes all ten fields as shown, with gaps at index 1 and 4 to 8. Empty ones are dropped and
    // the rest keep their order. The last argument is an index into the durations: 0 gives none, 3
    // a day and 4 a week, in seconds.
    const CreatePollRequest req = build_poll_request(5, question, options, 10, true, false, 3);
    EXPECT_EQ(req.channel_id, 5u);
    EXPECT_EQ(req.options, (std::vector<std::string>{"pizza", " ", "soup", "tea"}));
    EXPECT_TRUE(req.anonymous);
    EXPECT_FALSE(req.multiple_choice);
    EXPECT_EQ(req.duration_seconds, 86400u);
    EXPECT_EQ(build_poll_request(5, question, options, 10, false, true, 0).duration_seconds, 0u);
    EXPECT_EQ(build_poll_request(5, question, options, 10, false, true, 4).duration_seconds, 604800u);
    // Only the first four fields are shown, so "tea" at index 9 stays out although it is still
    // filled: "pizza", " " and "soup" remain.
    EXPECT_EQ(build_poll_request(5, question, options, 4, false, true, 1).options.size(), 3u);
}

// The shortened preview is only for the eye; the request is built from the panel's full text.
// Encryption rules a channel out even if its kind would be offered.
TEST(Forward, TargetsPreviewAndTheRequestCarryTheWholeText) {
    struct Case {
        uint8_t kind;
        bool encrypted;
        bool offered;
    };
    for (const Case c : {Case{0, false, true}, Case{1, false, false}, Case{2, false, true}, Case{6, false, true},
                         Case{7, false, false}, Case{0, true, false}}) {
        ChannelInfo info;
        info.kind = c.kind;
        info.is_encrypted = c.encrypted;
        EXPECT_EQ(forward_target(info), c.offered) << int(c.kind) << c.encrypted;
    }
    // The placeholder stands in only when there is no text but at least one attachment.
    EXPECT_EQ(forward_preview("", {7}), "[attachment]");
    EXPECT_EQ(forward_preview("", {}), "");
    MessagePanel panel;
    panel.forward_text = std::string(500, 'x');
    panel.forward_media_ids = {7, 8};
    panel.forward_message_id = 42;
    panel.forward_channel_id = 3;
    panel.forward_author = "bob";
    panel.forward_silent = true;
    EXPECT_EQ(forward_preview(panel.forward_text, {}), std::string(117, 'x') + "...");
    const SendMessageRequest req = build_forward_request(panel, 9);
    // Channel 9 is where the copy goes; channel 3, checked below, is where the message came from.
    // Swapping them would post the copy back to its source.
    EXPECT_EQ(req.channel_id, 9u);
    EXPECT_EQ(req.text.size(), 500u);
    EXPECT_EQ(req.attachment_ids, (std::vector<uint64_t>{7, 8}));
    EXPECT_TRUE(req.silent);
    EXPECT_EQ(req.forwarded_message_id, 42u);
    EXPECT_EQ(req.forwarded_channel_id, 3u);
    EXPECT_EQ(req.forwarded_author, "bob");
    EXPECT_EQ(req.reply_to_id, 0u);
    // The copy travels as plain text without a signature, which fits the rule above that encrypted
    // channels are not offered as targets.
    EXPECT_TRUE(req.encrypted_text.empty());
    EXPECT_TRUE(req.signature.empty());
}

TEST(Viewer, FitShrinksButNeverEnlarges) {
    // The height decides here: 1080 less a margin of 40 above and below leaves 1000, so the scale
    // is 1/3 and the width 4000 / 3. The result is centred in both directions.
    const ViewerFit big = fit_viewer_picture(1920, 1080, 4000, 3000);
    EXPECT_NEAR(big.width, 1333.33f, 0.01f);
    EXPECT_NEAR(big.height, 1000.0f, 0.01f);
    EXPECT_NEAR(big.x, (1920 - 1333.33f) / 2, 0.01f);
    EXPECT_NEAR(big.y, 40.0f, 0.01f);
    // A picture that fits keeps its size and is only centred: (1920 - 200) / 2 = 860 and (1080 -
    // 100) / 2 = 490.
    const ViewerFit small = fit_viewer_picture(1920, 1080, 200, 100);
    EXPECT_FLOAT_EQ(small.width, 200);
    EXPECT_FLOAT_EQ(small.height, 100);
    EXPECT_FLOAT_EQ(small.x, 860);
    EXPECT_FLOAT_EQ(small.y, 490);
}

TEST(SearchAndReactions, SummariesAndTooltips) {
    EXPECT_EQ(search_summary(0, "zzz"), "No results for \"zzz\"");
    EXPECT_EQ(search_summary(2, "cat"), "2 result(s) for \"cat\"");
    // Exactly 150 bytes stay whole; one more and the text becomes 147 bytes and three dots, again
    // 150.
    EXPECT_EQ(search_result_text(std::string(150, 'a')), std::string(150, 'a'));
    EXPECT_EQ(search_result_text(std::string(151, 'a')), std::string(147, 'a') + "...");

    AppState state;
    for (uint32_t id = 1; id <= 12; ++id) {
        UserInfo u;
        u.user_id = id;
        u.username = "u" + std::to_string(id);
        // User 3 is left out of the list but still reacts below, to bring out the fallback name
        // made from the id.
        if (id != 3) state.users.push_back(u);
    }
    state.user_index_dirty = true;
    MessageReaction r;
    r.emoji = "fire";
    for (uint32_t id = 1; id <= 12; ++id) r.user_ids.push_back(id);
    // Twelve users reacted, but the list ends after ten names, and nothing marks the two left out.
    EXPECT_EQ(reaction_tooltip(state, r), "Fire: u1, u2, user#3, u4, u5, u6, u7, u8, u9, u10");
    r.emoji = "custom:parrot";
    r.user_ids = {2};
    EXPECT_EQ(reaction_tooltip(state, r), "custom:parrot: u2");
    EXPECT_EQ(custom_emoji_tooltip("custom:parrot"), "parrot");
    // The prefix is removed only with its colon: alone it leaves an empty name, while the word
    // without a colon stays as it is.
    EXPECT_EQ(custom_emoji_tooltip("custom:"), "");
    EXPECT_EQ(custom_emoji_tooltip("custom"), "custom");
    // These two checks rest on the order of the built-in table: index 27 must be the rocket and
    // index 0 the thumbs up.
    EXPECT_EQ(picker_tooltip(BUILTIN_EMOJIS[27], "rocket"), "Rocket  (quick reaction)");
    // With an empty setting no emoji is marked as the quick one, so Thumbs Up shows the hint too.
    EXPECT_EQ(picker_tooltip(BUILTIN_EMOJIS[0], ""), "Thumbs Up  [right-click: set quick]");
}

TEST(Report, ChannelAndDirectMessageRequests) {
    AppState state;
    TextMessageBroadcast plain;
    plain.message_id = 42;
    plain.channel_id = 5;
    plain.text = "hello";
    // A copy of the plain message with its own id and encrypted bytes, so the two reports differ
    // only through the encryption.
    TextMessageBroadcast sealed = plain;
    sealed.message_id = 43;
    sealed.encrypted_text = {1, 2, 3};
    sealed.text = "secret as shown";
    state.channel_messages[5] = {plain, sealed};
    state.report_channel_id = 5;
    state.report_message_id = 42;
    state.report_author_id = 2;
    // For an unencrypted channel message the request names it by its ids and carries no text,
    // neither plain nor encrypted.
    ReportSend send = build_report(state, "", true);
    EXPECT_EQ(send.request.channel_id, 5u);
    EXPECT_EQ(send.request.message_id, 42u);
    EXPECT_TRUE(send.request.text.empty());
    EXPECT_TRUE(send.request.encrypted_text.empty());
    EXPECT_FALSE(send.block_user_id);  // blocking is for direct messages only
    state.report_message_id = 43;
    send = build_report(state, "spam", false);
    // For an encrypted one both go along: the encrypted bytes found among the loaded messages and
    // the text as the user saw it.
    EXPECT_EQ(send.request.encrypted_text, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(send.request.text, "secret as shown");
    EXPECT_EQ(send.request.reason, "spam");
    state.report_message_id = 44;  // no longer loaded
    // The report can still be built when the message is not found; it then has no encrypted bytes.
    EXPECT_TRUE(build_report(state, "", false).request.encrypted_text.empty());

    // With channel 0 and a conversation id this becomes a direct message report. Id 43 still
    // belongs to an encrypted message in channel 5, so the empty text below shows that this
    // message is not picked up by its id alone.
    state.report_channel_id = 0;
    state.report_conversation_id = 77;
    state.report_message_id = 43;
    send = build_report(state, "", true);
    EXPECT_EQ(send.request.channel_id, 0u);
    EXPECT_EQ(send.request.conversation_id, 77u);
    EXPECT_TRUE(send.request.text.empty());
    EXPECT_EQ(send.block_user_id, std::optional<uint32_t>(2));
    // Author id 0 names nobody, so no block is requested even though it was asked for.
    state.report_author_id = 0;
    EXPECT_FALSE(build_report(state, "", true).block_user_id);
}

}  // namespace
}  // namespace zenth::client::test
