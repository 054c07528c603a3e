// The Security window and the safety-number dialog on the headless Dear ImGui fixture, read and
// clicked as a user reads and clicks them: tabs with advanced security off and on, the users' list
// with its problem counts, a user's key history and the way back, trusting and verifying, a changed
// direct-message key accepted, the dialog's numbers and texts, the server's key history, the account
// tab's requests on the settable clock, and the encrypted channels' members.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/network_client.hpp"
#include "client/security/lookalike.hpp"
#include "client/security/security_labels.hpp"
#include "client/security/security_window.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"

namespace zenth::client {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::decode_sent;
using test::sent_frames;
using test::sent_types;
using zenth::test::drawn_text;
using zenth::test::find_drawn;

// Draws the Security window and its safety-number dialog without a screen, reads the text back as
// lines and clicks at the places where labels were drawn. A test changes AppState, lets `body`
// draw some frames, then checks the drawn text, the state or the messages sent through
// NetworkClient. The number of frames matters: after a tab is requested, text() has to run before
// row() or a click can find that tab's contents. Time comes from a clock that the tests set
// themselves, so times on screen can be predicted.
constexpr const char* WINDOW = "Security";
constexpr const char* DIALOG = "Safety number";
// Milliseconds: 2025-12-06 05:46:40 UTC. Labels show whole minutes, so an offset must cross a
// minute to be visible: NOW + 60000 reads one minute later, NOW + 1000 reads the same.
constexpr int64_t NOW = 1'765'000'000'000;

// 32 equal bytes, so different arguments give different keys and the same argument gives the same
// key again.
std::vector<uint8_t> key(uint8_t b) { return std::vector<uint8_t>(32, b); }

// The first drawn line of the window that holds `token`; empty when none does.
std::string row_with(const std::string& window, const std::string& token) {
    // Lines are searched in drawn order and the first hit wins. A token that also occurs higher
    // up, such as in a heading, must be made longer to reach the table row.
    for (const zenth::test::DrawnLine& line : zenth::test::drawn_lines(window.c_str()))
        if (line.text.find(token) != std::string::npos) return line.text;
    // With no match the empty line makes cells() fail at its first cell.
    return {};
}

// The line holds the cells in this order, each apart from the one before (a table row as drawn).
::testing::AssertionResult cells(const std::string& line, const std::vector<std::string>& expected) {
    // `at` is the end of the previous cell. Cells may be left out of `expected`, since the search
    // skips over text between hits, but their order must hold. For "bob 3 13 3", the cells "bob",
    // "3", "13", "3" are found at 0, 4, 6 and 9.
    size_t at = 0;
    for (const std::string& cell : expected) {
        const size_t found = line.find(cell, at);
        // A hit right at the end of the previous cell means two texts run together: "a", "b" fails
        // on "ab" and passes on "a b". The first cell is exempt, because there `at` is 0 without
        // any cell before it.
        if (found == std::string::npos || (at != 0 && found == at))
            return ::testing::AssertionFailure() << "\"" << cell << "\" not in order in \"" << line << "\"";
        at = found + cell.size();
    }
    return ::testing::AssertionSuccess();
}

struct SecurityWindow : ::testing::Test {
    ManualClock clock{NOW};
    zenth::test::HeadlessImGui ui{1280, 800};
    AppState state;
    NetworkClient net;
    // Draws one frame's contents. It captures `this`, so changes that a test makes to `state`
    // between frames show up in the next frame.
    std::function<void()> body = [this] {
        // The window draws over a full-screen main window, as in the client.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 800));
        // NoBringToFrontOnFocus keeps this full-screen window behind the Security window even when
        // it takes the focus; otherwise it could cover what the tests click.
        ImGui::Begin("##MainWindow", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
        ImGui::End();
        render_security_window(state, net);
    };

    void SetUp() override {
        // This time lives outside the fixture and would carry over from an earlier test. Zero
        // makes the account tab ask on its first frame.
        account_security_auto_request_at() = 0;
        state.security_window_open = true;
        // The window must exist before it can be moved and sized by name; for an unknown name
        // those calls do nothing.
        ui.frame(body);
        // Wide enough for every column (the user widens the window the same way).
        ImGui::SetWindowPos(WINDOW, ImVec2(20, 20));
        ImGui::SetWindowSize(WINDOW, ImVec2(1240, 760));
    }

    // A tab brought to the front shows its contents from the frame after the request, and a scrolling
    // table's region from the frame after it first appears.
    std::string text() {
        // One frame for the tab request, one for the contents, one for the scrolling region.
        ui.frames(3, body);
        return drawn_text(WINDOW);
    }
    // The first line of a freshly drawn frame of the window that holds `token`.
    std::string row(const std::string& token) {
        // Two frames are enough for a tab already in front, but not after a tab change; call
        // text() first then.
        ui.frames(2, body);
        return row_with(WINDOW, token);
    }
    // Clicks the last occurrence of `label` on the first line that holds `row`.
    bool click_in_row(const std::string& row, const std::string& label) {
        ui.frames(2, body);
        for (const zenth::test::DrawnLine& line : zenth::test::drawn_lines(WINDOW)) {
            if (line.text.find(row) == std::string::npos) continue;
            // The last occurrence is taken because the buttons stand at the right end of a row,
            // after cells that may hold the same word.
            const size_t at = line.text.rfind(label);
            // The first line holding `row` decides. If the label is not on it, later lines are not
            // tried.
            if (at == std::string::npos) return false;
            // `x_at` pairs a byte offset in the line with its x on screen, and the label's first
            // byte must match an entry exactly.
            for (const auto& [offset, x] : line.x_at)
                if (offset == at) {
                    // Half the label's own size leads from its top left corner to its middle,
                    // inside the button.
                    const ImVec2 size = ImGui::CalcTextSize(label.c_str());
                    ui.click(ImVec2(x + size.x * 0.5f, line.y + size.y * 0.5f), body);
                    return true;
                }
            return false;
        }
        return false;
    }
    // Clicks the nth drawn occurrence of a label in the window (or the dialog); false when not drawn.
    bool click(const std::string& label, int nth = 0, const char* window = WINDOW) {
        ui.frame(body);
        // Counted from 0. The label may be just the start of a longer text, as with "The numbers
        // match"; the click then lands on that part.
        const auto at = find_drawn(window, label, nth);
        if (!at) return false;
        ui.click(*at, body);
        return true;
    }
};

TEST_F(SecurityWindow, FourTabsOnlyWithAdvancedSecurityAndARequestedTabOnce) {
    // The first key seen for a user is trusted at once, which is why "Stop trusting" is expected
    // below.
    state.key_book.observe_signed_message(5, "bob", key(1), 10, 0, NOW, NOW);
    state.security_window_user_id = 5;
    state.security_window_tab = TabAccount;  // not shown while advanced security is off: dropped
    std::string t = text();
    // -1 means that no tab is requested. The request is used up even when its tab could not be
    // shown.
    EXPECT_EQ(state.security_window_tab, -1);
    EXPECT_THAT(t, HasSubstr("Signing keys"));
    for (const char* tab : {"DM keys", "Server", "Account", "Encrypted channels"}) EXPECT_THAT(t, Not(HasSubstr(tab)));
    EXPECT_THAT(t, HasSubstr("Stop trusting"));
    EXPECT_THAT(t, Not(HasSubstr("Verify"))) << "verifying is an advanced tool";

    state.advanced_security = true;
    t = text();
    for (const char* tab : {"Signing keys", "DM keys", "Server", "Account", "Encrypted channels"})
        EXPECT_THAT(t, HasSubstr(tab));
    EXPECT_THAT(t, HasSubstr("Verify"));

    state.server_host = "chat.example";
    state.server_port = 7777;
    state.security_window_tab = TabServer;
    EXPECT_THAT(text(), HasSubstr("Server: chat.example:7777"));
    EXPECT_EQ(state.security_window_tab, -1);
    // Honoured once: the user's own choice of tab stays.
    ASSERT_TRUE(click("Signing keys"));
    // The user chosen at the start is kept while other tabs are in front.
    EXPECT_THAT(text(), HasSubstr("Signing keys of bob"));
    EXPECT_THAT(text(), Not(HasSubstr("Server: chat.example")));

    // The close box clears the flag; nothing is drawn then, and the user stays for the next opening.
    state.security_window_open = false;
    ui.frame(body);
    EXPECT_FALSE(ui.window_exists(WINDOW));
    state.security_window_open = true;
    state.security_window_tab = TabSigningKeys;  // "Signing key history..." of the settings
    EXPECT_THAT(text(), HasSubstr("Signing keys of bob"));
}

TEST_F(SecurityWindow, NothingSeenYetIsTextNotAnError) {
    EXPECT_THAT(text(), HasSubstr("No signed messages seen yet."));
    // The user needs no entry in the key book: the page opens with the way back and a notice,
    // without the heading.
    open_security_window_at_user(state, 42);  // a user menu's "Signing Keys..." for someone unknown
    const std::string t = text();
    EXPECT_THAT(t, HasSubstr("< All users"));
    EXPECT_THAT(t, HasSubstr("No signed messages seen from this user yet."));
    EXPECT_THAT(t, Not(HasSubstr("Signing keys of")));
}

TEST_F(SecurityWindow, UsersListProblemsHistoryAndBack) {
    // bob: three keys, two of them not trusted, and one bad signature: 3 problems.
    state.key_book.observe_signed_message(5, "bob", key(1), 10, 3, NOW, NOW);
    // Eleven more messages, ids 11 to 21, so key 1 has signed 12.
    for (uint64_t id = 11; id < 22; ++id) state.key_book.observe_signed_message(5, "bob", key(1), id, 3, NOW, NOW);
    // A later key is recorded as not trusted, unlike the first. Its one message brings bob to 13.
    state.key_book.observe_signed_message(5, "bob", key(2), 30, 0, NOW, NOW);
    // Adds a third key without any message, so its row shows "-" and "0" where key 1 shows a time
    // and a count.
    state.key_book.set_trusted(5, key(3), false, NOW, 0, 0);
    // The bad signature counts as a problem but not as a signed message: the total stays at 13.
    state.key_book.record_problem(5, "bob", KeyEventKind::BadSignature, key(2), 31, 3, NOW + 60000);
    // alice: one verified key; carol (no name known): nothing wrong.
    state.key_book.observe_signed_message(6, "alice", key(4), 40, 0, NOW, NOW);
    state.key_book.set_verified(6, key(4), true, NOW);
    state.key_book.observe_signed_message(7, "", key(5), 50, 0, NOW, NOW);
    ChannelInfo general;
    general.id = 3;
    general.name = "general";
    state.channels = {general};

    std::string t = text();
    EXPECT_THAT(t, HasSubstr("You do not sign messages on this device (Settings > Privacy & Safety)."));
    EXPECT_THAT(t, Not(HasSubstr("No signed messages seen yet.")));
    const size_t alice = t.find("alice"), bob = t.find("bob"), carol = t.find("user 7");
    // Checking the last position is enough. npos is the largest size_t, so a missing alice or bob
    // fails one of the comparisons below.
    ASSERT_NE(carol, std::string::npos);
    EXPECT_LT(alice, bob);
    EXPECT_LT(bob, carol);
    // In order: 3 keys, 13 messages, 3 problems (two keys not trusted and one bad signature).
    EXPECT_TRUE(cells(row("bob"), {"bob", "3", "13", "3", "History"}));
    EXPECT_TRUE(cells(row("alice"), {"alice", "(verified)", "1", "1", "none", "History"}));
    EXPECT_TRUE(cells(row("user 7"), {"user 7", "1", "1", "none", "History"}));

    ASSERT_TRUE(click_in_row("bob", "History"));
    EXPECT_EQ(state.security_window_user_id, 5u);
    t = text();
    EXPECT_THAT(t, HasSubstr("Signing keys of bob"));
    // These counters cover recorded problems alone; the two untrusted keys do not appear in them.
    EXPECT_THAT(t, HasSubstr("Bad signatures: 1   File mismatches: 0   Far-off signing times: 0"));
    EXPECT_THAT(t, HasSubstr(public_key_fingerprint(key(1))));
    EXPECT_THAT(t, HasSubstr(format_key_time(NOW) + " in #general"));
    EXPECT_THAT(t, HasSubstr("What this client saw (newest first, at most 100):"));
    // Newest first; the bad signature names its key's first nine characters and the channel.
    const std::string bad = format_key_time(NOW + 60000) + "  Signature did not match the message  key " +
                            public_key_fingerprint(key(2)).substr(0, 9) + "...  in #general";
    EXPECT_THAT(t, HasSubstr(bad));
    EXPECT_LT(t.find(bad), t.find("First key seen (trusted on first use)"));
    // The whole fingerprint finds the table row, because an event line holds just its first nine
    // characters. 12 is this key's own count, not bob's 13.
    EXPECT_TRUE(cells(row(public_key_fingerprint(key(1))),
                      {public_key_fingerprint(key(1)), "Trusted", format_key_time(NOW) + " in #general",
                       format_key_time(NOW), "12", "Stop trusting", "Copy"}));
    EXPECT_TRUE(cells(row(public_key_fingerprint(key(3))),
                      {public_key_fingerprint(key(3)), "Not trusted", format_key_time(NOW), "-", "0", "Trust", "Copy"}));

    ASSERT_TRUE(click("< All users"));
    // User 0 stands for the list of all users.
    EXPECT_EQ(state.security_window_user_id, 0u);
    EXPECT_THAT(text(), HasSubstr("History"));
}

TEST_F(SecurityWindow, TrustVerifyCopyAndAnEventWithoutKeyOrChannel) {
    state.advanced_security = true;
    state.key_book.observe_signed_message(5, "bob", key(1), 10, 0, NOW, NOW);
    state.key_book.observe_signed_message(5, "bob", key(2), 11, 0, NOW, NOW);
    // A reference into the book, not a copy, so the checks after each click see what the window
    // changed.
    KeyBookUser& bob = state.key_book.users.at(5);
    // No key and channel 0: the event's line must end right after its text, hence the "\n"
    // expected below.
    state.key_book.add_event(bob, KeyEventKind::UnsignedMessage, {}, 12, 0, NOW + 1000);
    state.signing_keys.public_key = key(9);
    state.security_window_user_id = 5;

    std::string t = text();
    const std::string own = public_key_fingerprint(key(9));
    EXPECT_THAT(t, HasSubstr("Your key on this device: " + own));
    EXPECT_THAT(t, HasSubstr(format_key_time(NOW + 1000) + "  Unsigned message from a user who signs\n"));
    ASSERT_TRUE(click("Copy"));  // the own key's button comes first
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), own);
    // Going by the row avoids the "Copy" button of the own key, which is drawn first.
    ASSERT_TRUE(click_in_row(public_key_fingerprint(key(2)), "Copy"));
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), public_key_fingerprint(key(2)));

    const std::string second_key = public_key_fingerprint(key(2));
    ASSERT_TRUE(cells(row(second_key), {second_key, "Not trusted", "Trust", "Verify", "Copy"}));
    ASSERT_TRUE(click_in_row(public_key_fingerprint(key(2)), "Trust"));
    // Keys stay in the order they were first seen: index 0 is key 1, index 1 is key 2.
    EXPECT_TRUE(bob.keys[1].trusted);
    EXPECT_EQ(bob.events.back().kind, KeyEventKind::Trusted);
    EXPECT_TRUE(cells(row(second_key), {second_key, "Trusted", "Stop trusting", "Verify", "Copy"}));
    ASSERT_TRUE(click_in_row(public_key_fingerprint(key(2)), "Verify"));
    EXPECT_TRUE(bob.keys[1].verified);
    // "Verified" takes the place of "Trusted" in the status, while the key stays trusted and can
    // still lose that.
    EXPECT_TRUE(cells(row(second_key), {second_key, "Verified", "Stop trusting", "Unverify", "Copy"}));
    ASSERT_TRUE(click_in_row(public_key_fingerprint(key(1)), "Stop trusting"));
    EXPECT_FALSE(bob.keys[0].trusted);
}

TEST_F(SecurityWindow, ChangedDmKeyAcceptedAndTheSafetyNumberDialog) {
    state.advanced_security = true;
    state.adv_pin_dm_keys = true;
    state.security_window_tab = TabDmKeys;
    // A safety number is made from two keys: this one and the friend's.
    state.identity_keys.public_key = key(0x11);
    FriendInfo carol;
    carol.user_id = 8;
    carol.username = "carol";
    FriendInfo dave;
    dave.user_id = 9;
    dave.username = "dave";
    FriendInfo erin;  // no pin, but a key in the friend list
    erin.user_id = 10;
    erin.username = "erin";
    erin.public_key = key(0x44);
    state.friends = {carol, dave, erin};
    // The first key for a user is pinned. A different one later does not replace it but waits in
    // `new_key` until the user accepts it.
    state.dm_key_pins.check_and_pin(8, key(0x22), NOW - 86'400'000);
    state.dm_key_pins.check_and_pin(8, key(0x33), NOW - 3'600'000);  // a different key: waits
    state.dm_key_pins.check_and_pin(9, key(0x55), NOW);
    state.dm_key_pins.set_verified(9, true);

    std::string t = text();
    EXPECT_THAT(t, Not(HasSubstr("Key pins are off")));
    EXPECT_TRUE(cells(row("carol"),
                      {"carol", public_key_fingerprint(key(0x22)).substr(0, 19), format_key_time(NOW - 86'400'000),
                       "Key changed " + format_key_time(NOW - 3'600'000), "Safety number", "Accept new key"}));
    EXPECT_TRUE(cells(row("dave"), {"dave", public_key_fingerprint(key(0x55)).substr(0, 19), "Verified",
                                                 "Safety number"}));
    EXPECT_THAT(row("dave"), Not(HasSubstr("Accept")));
    EXPECT_LT(t.find("carol"), t.find("dave"));

    // The dialog: the pinned key's number, the checkbox, the waiting key's number dimmed.
    ASSERT_TRUE(click_in_row("carol", "Safety number"));
    ui.frames(3, body);
    ASSERT_TRUE(ui.window_exists(DIALOG));
    EXPECT_FALSE(state.safety_number_open) << "one request opens the dialog once";
    const std::string number = safety_number(key(0x11), key(0x22));
    const std::string next = safety_number(key(0x11), key(0x33));
    const std::string d = drawn_text(DIALOG);
    // The number is drawn in three lines of 23 characters, from offsets 0, 24 and 48; the
    // characters at 23 and 47 give way to line breaks.
    EXPECT_THAT(d, HasSubstr("Your safety number with carol:\n" + number.substr(0, 23) + "\n" + number.substr(24, 23) +
                             "\n" + number.substr(48, 23) + "\n"));
    EXPECT_THAT(d, HasSubstr("Compare this number with carol in person"));
    EXPECT_THAT(d, HasSubstr("The numbers match: mark as verified"));
    EXPECT_THAT(d, HasSubstr("The server sent a different key for carol. This number uses the old, pinned key."));
    EXPECT_THAT(d, HasSubstr("With the new key it would be:\n" + next.substr(0, 23) + "\n" + next.substr(24, 23) + "\n" +
                             next.substr(48, 23) + "\n"));
    ASSERT_TRUE(click("Copy", 0, DIALOG));
    // The clipboard gets the number whole, without the line breaks of the dialog.
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), number);
    ASSERT_TRUE(click("The numbers match", 0, DIALOG));
    // The mark belongs to the pinned key 0x22, even while 0x33 is waiting.
    EXPECT_TRUE(state.dm_key_pins.find(8)->verified);
    EXPECT_THAT(row("carol"), HasSubstr("Key changed")) << "still waiting, now in the danger colour";
    ASSERT_TRUE(click("Close", 0, DIALOG));
    ui.frames(2, body);
    EXPECT_FALSE(ui.window_exists(DIALOG));

    // Accepting the new key: it is pinned on the next frame, not verified.
    ASSERT_TRUE(click_in_row("carol", "Accept new key"));
    const DmKeyPin* pin = state.dm_key_pins.find(8);
    // Accepting moves the waiting key into the pin and empties `new_key`. The mark set above is
    // lost, because the user compared the number of the old key, and the pin's time becomes NOW.
    EXPECT_EQ(pin->pinned_key, key(0x33));
    EXPECT_TRUE(pin->new_key.empty());
    EXPECT_TRUE(cells(row("carol"),
                      {"carol", public_key_fingerprint(key(0x33)).substr(0, 19), format_key_time(NOW), "Not verified"}));
    EXPECT_THAT(row("carol"), Not(HasSubstr("Accept")));

    // A friend's key without a pin gives a number without the checkbox; no key at all, the notice.
    state.safety_number_user_id = 10;
    // The flag is a request that the dialog clears when it opens, so it is set anew for each user.
    state.safety_number_open = true;
    ui.frames(2, body);
    const std::string e = drawn_text(DIALOG);
    // Without a pin the key from the friend list, 0x44, is used.
    EXPECT_THAT(e, HasSubstr(safety_number(key(0x11), key(0x44)).substr(0, 23)));
    EXPECT_THAT(e, Not(HasSubstr("mark as verified")));
    ASSERT_TRUE(click("Close", 0, DIALOG));
    state.safety_number_user_id = 77;
    state.safety_number_open = true;
    ui.frames(2, body);
    EXPECT_THAT(drawn_text(DIALOG), HasSubstr("No key for user 77 yet."));

    state.adv_pin_dm_keys = false;
    ASSERT_TRUE(click("Close", 0, DIALOG));
    EXPECT_THAT(text(), HasSubstr("Key pins are off (Settings > Privacy & Safety > DM keys)."));
}

TEST_F(SecurityWindow, ServerTabPlainConnectionAndKeyHistory) {
    state.advanced_security = true;
    state.security_window_tab = TabServer;
    state.server_host = "chat.example";
    state.server_port = 7777;
    const std::string first = "AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-0000-1111";
    const std::string second = "2222-3333-4444-5555-6666-7777-8888-9999";
    state.server_keys.record("chat.example", 7777, first, NOW - 86'400'000);
    // Another host on the same port. Its key must not count for chat.example, so "different keys"
    // stays absent below.
    state.server_keys.record("other.example", 7777, second, NOW);

    state.connection_plaintext = true;
    std::string t = text();
    EXPECT_THAT(t, HasSubstr("Server: chat.example:7777"));
    EXPECT_THAT(t, HasSubstr("This connection is not encrypted: there is no server key to check."));
    // The recorded key is hidden too, although the history for this host is not empty.
    EXPECT_THAT(t, Not(HasSubstr(first)));

    state.connection_plaintext = false;
    state.server_fingerprint = first;
    t = text();
    EXPECT_THAT(t, HasSubstr("Server key now: " + first));
    EXPECT_THAT(t, Not(HasSubstr("different keys")));
    // " (now)" is part of the token because the "Server key now:" line above the table also holds
    // the fingerprint and would be found first. Seen once, the key has equal first and last times
    // and the count 1.
    EXPECT_TRUE(cells(row(first + " (now)"),
                      {first + " (now)", format_key_time(NOW - 86'400'000), format_key_time(NOW - 86'400'000), "1"}));
    ASSERT_TRUE(click("Copy"));
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), first);

    state.server_keys.record("chat.example", 7777, second, NOW);
    state.server_fingerprint = second;
    t = text();
    EXPECT_THAT(t, HasSubstr("This server used 2 different keys."));
    // The line above the table now names the second key, so the bare fingerprint finds the table
    // row.
    EXPECT_THAT(row(first), Not(HasSubstr("(now)")));
    EXPECT_TRUE(cells(row(second + " (now)"), {second + " (now)", format_key_time(NOW), format_key_time(NOW), "1"}));
    EXPECT_LT(t.find(first), t.find(second + " (now)")) << "oldest key first";
}

TEST_F(SecurityWindow, AccountTabAsksUntilAnsweredThenShowsTheLogins) {
    state.advanced_security = true;
    state.security_window_tab = TabAccount;
    // The first frame asks at once; the next ask waits more than five seconds.
    EXPECT_THAT(text(), HasSubstr("Loading..."));
    const uint16_t ask = to_u16(MessageType::AccountSecurityRequest);
    // Three frames were drawn but one request was sent: asking again depends on the clock, not on
    // frames.
    EXPECT_EQ(sent_types(net), std::vector<uint16_t>{ask});
    clock.advance_ms(ACCOUNT_SECURITY_RETRY_MS);
    // Exactly the retry time is not enough; one more millisecond is needed.
    ui.frame(body);
    EXPECT_EQ(sent_types(net).size(), 1u);
    clock.advance_ms(1);
    ui.frames(3, body);
    EXPECT_EQ(sent_types(net), (std::vector<uint16_t>{ask, ask}));

    state.account_security_loaded = true;
    state.last_login_at = NOW - 3'600'000;
    state.last_login_address = "203.0.113.9";
    state.failed_logins = 2;
    state.last_failed_at = NOW - 60'000;
    state.keep_login_history = true;
    state.login_history = {{NOW - 7'200'000, "198.51.100.4", true}, {NOW - 60'000, "192.0.2.77", false}};
    const std::string t = text();
    EXPECT_THAT(t, HasSubstr("Before this login:"));
    EXPECT_THAT(t, HasSubstr("Your account was last used at " + format_key_time(NOW - 3'600'000)));
    EXPECT_THAT(t, HasSubstr("The login before this one came from 203.0.113.9"));
    EXPECT_THAT(t, HasSubstr("2 wrong password attempt(s) since then, the last at " + format_key_time(NOW - 60'000)));
    EXPECT_TRUE(cells(row("192.0.2.77"), {format_key_time(NOW - 60'000), "192.0.2.77", "Wrong password"}));
    EXPECT_TRUE(cells(row("198.51.100.4"), {format_key_time(NOW - 7'200'000), "198.51.100.4", "Logged in"}));
    EXPECT_LT(t.find("198.51.100.4"), t.find("192.0.2.77")) << "in the server's order";

    // The box asks the server and shows its answer; "Refresh" asks again.
    ASSERT_TRUE(click("Keep a history of logins"));
    ASSERT_TRUE(click("Refresh"));
    const std::vector<test::SentFrame> frames = sent_frames(net);
    // Two automatic requests, then one from the box and one from "Refresh", in the order of the
    // clicks.
    ASSERT_EQ(frames.size(), 4u);
    ASSERT_EQ(frames[2].type, to_u16(MessageType::SetLoginHistoryRequest));
    // The box was ticked, so the click asks for false. The state keeps true until the server
    // answers.
    EXPECT_FALSE(decode_sent<SetLoginHistoryRequest>(frames[2]).keep_login_history);
    EXPECT_EQ(frames[3].type, ask);
    EXPECT_TRUE(state.keep_login_history);

    // The count decides the text: `last_failed_at` is still set, yet no attempt is reported.
    state.failed_logins = 0;
    state.login_history.clear();
    const std::string quiet = text();
    EXPECT_THAT(quiet, HasSubstr("No wrong password attempts since then"));
    EXPECT_THAT(quiet, HasSubstr("No logins kept yet."));
}

TEST_F(SecurityWindow, EncryptedChannelsNewAndLeftMembers) {
    state.advanced_security = true;
    state.security_window_tab = TabEncryptedChannels;
    EXPECT_THAT(text(), HasSubstr("You are not in any encrypted channel."));

    ChannelInfo ops, secret, general;
    ops.id = 10;
    ops.name = "ops";
    ops.is_encrypted = true;
    secret.id = 11;
    secret.name = "secret";
    secret.is_encrypted = true;  // its key is not held here
    general.id = 12;
    general.name = "general";
    state.channels = {general, ops, secret};
    // Channel 10 is the one both encrypted and with its key held here, so it alone is listed.
    state.channel_keys[10] = key(1);
    // The first list sets the baseline: nobody on it counts as new. The second adds dana, erin and
    // finn, hence "3 new", and lacks carl, who has left.
    state.channel_members.merge(10, {{1, "alice"}, {2, "bob"}, {3, "carl"}}, NOW - 86'400'000);
    state.channel_members.merge(10, {{1, "alice"}, {2, "bob"}, {4, "dana"}, {5, "erin"}, {6, "finn"}}, NOW);
    std::string t = text();
    EXPECT_THAT(t, HasSubstr("#ops  (3 new)"));
    EXPECT_THAT(t, Not(HasSubstr("#secret")));
    EXPECT_THAT(t, Not(HasSubstr("#general")));
    EXPECT_THAT(t, Not(HasSubstr("You are not in any encrypted channel.")));

    ASSERT_TRUE(click("#ops"));
    t = text();
    EXPECT_THAT(t, HasSubstr("Not loaded yet."));
    ASSERT_TRUE(click("Refresh"));
    const std::vector<test::SentFrame> frames = sent_frames(net);
    ASSERT_FALSE(frames.empty());
    ASSERT_EQ(frames.back().type, to_u16(MessageType::KeyHolderListRequest));
    EXPECT_EQ(decode_sent<KeyHolderListRequest>(frames.back()).channel_id, 10u);

    // Alice's entry names no other user (0 and ""), which is drawn as "-". Carl is not on this
    // list; his row comes from the remembered members.
    state.key_holders[10] = {{1, "alice", 0, "", NOW - 86'400'000},
                             {2, "bob", 1, "alice", NOW - 86'400'000},
                             {4, "dana", 1, "alice", NOW - 1000},
                             {5, "erin", 1, "alice", NOW - 1000},
                             {6, "finn", 2, "bob", NOW - 1000}};
    t = text();
    // The first time is from the key holder entry, the second from the member list. NOW - 1000 and
    // NOW fall in the same minute and read alike, so both cells must be there.
    EXPECT_TRUE(cells(row("dana"), {"dana", "new", "alice", format_key_time(NOW - 1000), format_key_time(NOW)}));
    // The second time is still that of the first list: seeing alice again did not move it.
    EXPECT_TRUE(cells(row("alice"), {"alice", "-", format_key_time(NOW - 86'400'000),
                                                  format_key_time(NOW - 86'400'000)}));
    EXPECT_THAT(row("bob"), Not(HasSubstr("new")));
    EXPECT_TRUE(cells(row("carl (left; still had the key)"),
                      {"carl (left; still had the key)", format_key_time(NOW - 86'400'000)}));
    EXPECT_LT(t.find("finn"), t.find("carl (left"));

    ASSERT_TRUE(click("Mark all as seen"));
    t = text();
    // The line break right after the name shows that the count is gone.
    EXPECT_THAT(t, HasSubstr("#ops\n"));
    EXPECT_THAT(t, Not(HasSubstr("new")));
    EXPECT_THAT(t, Not(HasSubstr("Mark all as seen")));
}

TEST_F(SecurityWindow, LookalikeTagAfterANameWithItsTooltip) {
    // Keeps the flag off because this test draws a window of its own through `names` instead of
    // `body`.
    state.security_window_open = false;
    state.adv_lookalike_names = true;
    UserInfo flight, imitation;
    flight.user_id = 2;
    flight.username = "Flight";
    imitation.user_id = 3;
    imitation.username = "FIight";
    state.users = {flight, imitation};
    std::function<void()> names = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("Names");
        ImGui::TextUnformatted("FIight");
        render_lookalike_warning(state, 3, "FIight");
        ImGui::TextUnformatted("Somebody");
        render_lookalike_warning(state, 4, "Somebody");
        ImGui::End();
    };
    ui.frames(2, names);
    // The exact text shows that the tag shares the line of its name and that "Somebody" gets none.
    EXPECT_EQ(drawn_text("Names"), "Names\nFIight look-alike\nSomebody\n");
    const auto tag = find_drawn("Names", "look-alike");
    ASSERT_TRUE(tag);
    // The tooltip needs the mouse resting on the tag, so several frames follow without a click.
    ui.io().MousePos = *tag;
    ui.frames(3, names);
    // Dear ImGui's own name for its first tooltip window.
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr);
    EXPECT_EQ(drawn_text("##Tooltip_00"),
              "The name \"FIight\" looks like \"Flight\", a different user.\nCheck who this is before you trust it.\n");
}

}  // namespace
}  // namespace zenth::client
