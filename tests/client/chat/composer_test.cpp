/*
 * Drives the message composer in headless Dear ImGui frames and checks three things: the text in
 * its box, the application state, and the protocol frames the client was asked to send. A test
 * sets up state, runs frames so that the box takes the focus asked for at construction, then types
 * or presses keys and looks at the result. The composer picks up a changed channel, draft scope or
 * edit request while it renders, so frames run between such a change and its check. Time comes
 * from a manual clock, which makes pacing and age limits exact to the millisecond. The last two
 * tests call plain formatting and sizing functions without any window.
 */
#include "client/chat/composer.hpp"

#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/support/client/audio_unavailable.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using test::decode_sent;
using test::sent_frames;
using test::sent_types;

constexpr uint16_t TYPING = static_cast<uint16_t>(MessageType::TypingRequest);
constexpr uint16_t SEND = static_cast<uint16_t>(MessageType::SendMessageRequest);

// One composer with all it needs to render. Members are built in the order declared and destroyed
// in reverse, so the Dear ImGui context and the clock exist before the state and the composer and
// outlive them.
struct Panel {
    zenth::test::HeadlessImGui gui;
    ManualClock clock{1'700'000'000'000};
    AppState state;
    NetworkClient net;
    MessageInput input;

    Panel() {
        // Messages with author_id 7 count as the user's own in the tests below; any other author
        // is someone else.
        state.own_user_id = 7;
        state.own_username = "me";
        state.current_channel_id = 1;
        for (uint32_t id : {1u, 2u}) {
            ChannelInfo c;
            c.id = id;
            c.name = "chan" + std::to_string(id);
            state.channels.push_back(c);
        }
        // Asks for the keyboard, which the box takes during the first frames. Text typed before
        // those would have no box to go to.
        input.focus_request = true;
    }
    // Draws one frame's content. The function holds a pointer to this Panel, so it must not be
    // kept longer than the Panel lives.
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 400));
            ImGui::Begin("host");
            input.render(state, net);
            ImGui::End();
        };
    }
    void frames(int n = 2) { gui.frames(n, body()); }
    void type(const std::string& text) { gui.type_text(text, body()); }
    void key(int scancode, bool ctrl = false, bool shift = false) { gui.press_key(scancode, body(), ctrl, shift); }
    // Unlike key() followed by type(), this hands the key and the text over in one call, to play a
    // typist who does not wait for the composer to deal with the key.
    void key_then_type(int scancode, const std::string& text, bool ctrl = false, bool shift = false) {
        gui.key_then_type(scancode, text, body(), ctrl, shift);
    }
    // Counts over everything sent since the Panel was built. Reading does not use the frames up,
    // so later checks expect the running total: 1, 1, 2, not 1, 0, 1.
    size_t count(uint16_t type) const {
        size_t n = 0;
        for (uint16_t t : sent_types(net)) n += t == type;
        return n;
    }
    // Opens the tools menu with a right click on the box, as a user does: down the middle of the
    // host window to the box (the focused, active item). The menu's window name, or "" when none opened.
    std::string open_tools_menu() {
        frames();
        // The focused text box is the active item, so its id tells when the scan below has reached
        // it. Zero means that nothing has focus, and there is nothing to look for.
        const ImGuiID box = GImGui->ActiveId;
        if (box == 0) return "";
        // Steps of 4 px from 2 to 398 at x 450, half of the 900 px host window. The box's place
        // depends on what is drawn above it, so it is searched for rather than computed.
        for (float y = 2; y < 400; y += 4) {
            gui.io().MousePos = ImVec2(450, y);
            // HoveredId is worked out while a frame is drawn, so the new mouse position needs a
            // frame before the check.
            frames(1);
            if (GImGui->HoveredId != box) continue;
            // Button 1 is the right one. Press and release need a frame each; set and cleared
            // within one frame, the click would never be seen.
            gui.io().MouseDown[1] = true;
            frames(1);
            gui.io().MouseDown[1] = false;
            frames(2);
            if (!GImGui->OpenPopupStack.empty()) return GImGui->OpenPopupStack.back().Window->Name;
        }
        return "";
    }
};

// A draft belongs to a scope and a channel id together. Channel 1 has "hello one" under me@a:1 and
// nothing under me@b:1, and switching back brings the first text again.
TEST(Composer, DraftsFollowChannelsAndNeverLeakAcrossServers) {
    Panel p;
    p.state.drafts.set_scope("me@a:1");
    p.state.drafts.set_channel_draft(2, "draft of two");
    p.frames();
    p.type("hello one");
    p.frames();
    EXPECT_EQ(p.state.drafts.channel_draft(1), "hello one") << "the text on screen is a draft at once";

    p.state.current_channel_id = 2;
    p.frames(3);
    EXPECT_STREQ(p.input.buffer, "draft of two");
    p.state.current_channel_id = 1;
    p.frames(3);
    EXPECT_STREQ(p.input.buffer, "hello one");

    // Another server with a channel of the same id shows its own (empty) draft.
    p.state.drafts.set_scope("me@b:1");
    p.frames(3);
    EXPECT_STREQ(p.input.buffer, "");
    p.state.drafts.set_scope("me@a:1");
    p.frames(3);
    EXPECT_STREQ(p.input.buffer, "hello one");
    // The one notice comes from typing "hello one". The four switches after it also change the
    // box's text, but must not tell others that the user is typing.
    EXPECT_EQ(p.count(TYPING), 1u) << "loading drafts is not typing";
}

// The limit is strict: after a notice at time 0, typing at 3000 ms sends nothing and typing at
// 3001 ms sends the second one.
TEST(Composer, TypingNoticesArePacedAndFollowTheSetting) {
    Panel p;
    p.frames();
    p.type("a");
    p.type("b");
    EXPECT_EQ(p.count(TYPING), 1u);
    const auto typing = decode_sent<TypingRequest>(sent_frames(p.net)[0]);
    EXPECT_EQ(typing.channel_id, 1u);
    EXPECT_EQ(typing.conversation_id, 0u);
    p.clock.advance_ms(3000);
    p.type("c");
    EXPECT_EQ(p.count(TYPING), 1u) << "not more than one per 3000 ms";
    p.clock.advance_ms(1);
    p.type("d");
    EXPECT_EQ(p.count(TYPING), 2u);

    // Well past the pause, so that the setting alone can explain why no third notice goes out.
    p.clock.advance_ms(5000);
    p.state.send_typing_indicators = false;
    p.type("e");
    EXPECT_EQ(p.count(TYPING), 2u) << "typing notices switched off";
}

TEST(Composer, EnterSendsShiftEnterBreaksTheLine) {
    Panel p;
    p.state.send_typing_indicators = false;
    p.frames();
    p.type("first");
    // The last argument is Shift, the one before it Ctrl.
    p.key(SDL_SCANCODE_RETURN, false, true);
    p.frames(2);
    p.type("second");
    EXPECT_STREQ(p.input.buffer, "first\nsecond");
    EXPECT_EQ(p.count(SEND), 0u);
    p.key(SDL_SCANCODE_RETURN);
    p.frames(2);
    ASSERT_EQ(p.count(SEND), 1u);
    EXPECT_EQ(decode_sent<SendMessageRequest>(sent_frames(p.net).back()).text, "first\nsecond");
    EXPECT_STREQ(p.input.buffer, "");
    // The box took focus again and keeps working.
    p.type("next");
    EXPECT_STREQ(p.input.buffer, "next");
}

// A fast typist goes on typing right after a key that sends, saves, ends an edit or changes the text:
// every character goes into the box, in order, after what the key did.
TEST(Composer, WhatIsTypedRightAfterAKeyGoesIntoTheBoxAfterIt) {
    constexpr uint16_t EDIT = static_cast<uint16_t>(MessageType::EditMessageRequest);
    const std::string grin = "\xF0\x9F\x98\x80";
    // Puts a single own message, one second old, into channel 1, so that Up has something to edit.
    // It replaces whatever list the channel had.
    const auto own_message = [](Panel& p) {
        TextMessageBroadcast mine;
        mine.message_id = 40;
        mine.channel_id = 1;
        mine.author_id = 7;
        mine.text = "my words";
        mine.timestamp = now_ms() - 1000;
        p.state.channel_messages[1] = {mine};
    };
    // An edit of message 40 shown over the draft "draft ".
    const auto editing = [&](Panel& p) {
        own_message(p);
        // Typed before the edit begins, so that the composer has a draft to put aside and bring
        // back when the edit ends.
        p.type("draft ");
        p.state.edit_request_id = 40;
        p.state.edit_request_text = "my words";
        p.frames(2);
        ASSERT_EQ(p.state.editing_message_id, 40u);
    };
    // One key with text typed right behind it. `before` prepares the panel and may be empty;
    // `kept` is what the box must hold afterwards, and `sent_text` what the one frame sent must
    // carry.
    struct Case {
        const char* name;
        std::function<void(Panel&)> before;
        int key;
        bool ctrl, shift;
        std::string typed, kept;
        uint16_t sent_type;  // 0: nothing sent
        std::string sent_text;
        std::string later = "";  // with "!" typed a moment later, when not at the end
    };
    // The typed text has to land behind the key's own result. For Tab, "/sno" first becomes "/snow
    // " and then "now" makes it "/snow now"; for a saved edit, "draft " returns first and "next"
    // follows it. Ctrl+B is the one case with `later`: its cursor stays before the closing pair,
    // so "!" goes inside it.
    const std::vector<Case> cases = {
        {"Enter sends", [](Panel& p) { p.type("hello"); }, SDL_SCANCODE_RETURN, false, false, "ab" + grin + "c",
         "ab" + grin + "c", SEND, "hello"},
        {"the keypad's Enter sends", [](Panel& p) { p.type("hello"); }, SDL_SCANCODE_KP_ENTER, false, false, "abc",
         "abc", SEND, "hello"},
        {"Shift+Enter breaks the line", [](Panel& p) { p.type("first"); }, SDL_SCANCODE_RETURN, false, true,
         "second", "first\nsecond", 0, ""},
        {"Up begins an edit", own_message, SDL_SCANCODE_UP, false, false, " more", "my words more", 0, ""},
        {"Enter saves an edit, the draft comes back", editing, SDL_SCANCODE_RETURN, false, false, "next",
         "draft next", EDIT, "my words"},
        {"Escape ends an edit, the draft comes back", editing, SDL_SCANCODE_ESCAPE, false, false, "next",
         "draft next", 0, ""},
        {"Ctrl+B wraps", nullptr, SDL_SCANCODE_B, true, false, "bold", "**bold**", 0, "", "**bold!**"},
        {"Tab takes the offer", [](Panel& p) { p.type("/sno"); }, SDL_SCANCODE_TAB, false, false, "now",
         "/snow now", 0, ""},
        {"Enter takes the offer", [](Panel& p) { p.type("/sno"); }, SDL_SCANCODE_RETURN, false, false, "now",
         "/snow now", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        // Typing notices would be counted among the sent frames and upset the exact count below.
        p.state.send_typing_indicators = false;
        p.frames();
        if (c.before) c.before(p);
        // Taken after the preparation, so that only frames caused by the key and the text behind
        // it are counted.
        const size_t sent_before = sent_frames(p.net).size();
        p.key_then_type(c.key, c.typed, c.ctrl, c.shift);
        EXPECT_EQ(p.input.buffer, c.kept);
        const std::vector<test::SentFrame> sent = sent_frames(p.net);
        ASSERT_EQ(sent.size() - sent_before, c.sent_type != 0 ? 1u : 0u);
        if (c.sent_type == SEND) {
            EXPECT_EQ(decode_sent<SendMessageRequest>(sent.back()).text, c.sent_text);
        } else if (c.sent_type == EDIT) {
            EXPECT_EQ(decode_sent<EditMessageRequest>(sent.back()).text, c.sent_text);
        }
        // The box still has the keyboard a moment later.
        p.frames(3);
        p.type("!");
        EXPECT_EQ(p.input.buffer, c.later.empty() ? c.kept + "!" : c.later);
    }
}

TEST(Composer, CtrlBWrapsTheCursorOrTheSelection) {
    Panel p;
    p.state.send_typing_indicators = false;
    p.frames();
    p.key(SDL_SCANCODE_B, true);
    p.frames(2);
    EXPECT_STREQ(p.input.buffer, "****");
    p.type("x");
    EXPECT_STREQ(p.input.buffer, "**x**") << "the cursor sat between the pairs";
}

TEST(Composer, AWrapThatDoesNotFitIsDroppedWhole) {
    // The box holds 4095 bytes and Ctrl+B adds four: either both pairs go in or neither does, never
    // the closing pair alone.
    struct Case {
        size_t length;
        const char* added;
    };
    // 4091 + 4 = 4095 just fits. At 4092 and 4093 there are 3 and 2 bytes left, enough for one
    // pair but not for both, so nothing may be added.
    for (const Case& c : {Case{4091, "****"}, Case{4092, ""}, Case{4093, ""}}) {
        SCOPED_TRACE(c.length);
        Panel p;
        p.state.send_typing_indicators = false;
        // The text is put in as a draft, which the composer loads in its first frames, with the
        // cursor at its end; the pairs are therefore expected behind the last "a".
        p.state.drafts.set_channel_draft(1, std::string(c.length, 'a'));
        p.frames();
        p.key(SDL_SCANCODE_B, true);
        p.frames(2);
        const std::string text = p.input.buffer;
        // Also checks that no character of the user's was pushed out to make room for the pairs.
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), 'a')), c.length);
        EXPECT_EQ(text.substr(c.length), c.added);
    }
}

// Up has to pass over the newer message 41, whose author is 8, and pick 40. Shift+Up takes 41,
// because a reply may go to anyone's message.
TEST(Composer, UpEditsTheNewestOwnMessageAndEscapeGivesTheTextBack) {
    Panel p;
    p.state.send_typing_indicators = false;
    TextMessageBroadcast mine;
    mine.message_id = 40;
    mine.channel_id = 1;
    mine.author_id = 7;
    mine.text = "my words";
    mine.timestamp = now_ms() - 1000;
    TextMessageBroadcast theirs = mine;
    theirs.message_id = 41;
    theirs.author_id = 8;
    theirs.author_name = "bob";
    // The "red:" in front is an effect prefix, which the reply's quoted text must not show.
    theirs.text = "red:their words";
    p.state.channel_messages[1] = {mine, theirs};
    p.frames();
    p.key(SDL_SCANCODE_UP);
    p.frames(2);
    EXPECT_EQ(p.state.editing_message_id, 40u);
    EXPECT_STREQ(p.input.buffer, "my words");
    p.key(SDL_SCANCODE_ESCAPE);
    p.frames(2);
    EXPECT_EQ(p.state.editing_message_id, 0u);
    EXPECT_STREQ(p.input.buffer, "");

    // Shift+Up replies to the newest message, without its effect prefix.
    p.type("typed");
    p.key(SDL_SCANCODE_UP, false, true);
    EXPECT_EQ(p.state.replying_to_id, 41u);
    EXPECT_EQ(p.state.replying_to_author, "bob");
    EXPECT_EQ(p.state.replying_to_text, "their words");
    // Escape clears the reply and keeps what was typed.
    p.key(SDL_SCANCODE_ESCAPE);
    p.frames(2);
    EXPECT_EQ(p.state.replying_to_id, 0u);
    EXPECT_STREQ(p.input.buffer, "typed");

    // Outside the edit window Up does nothing.
    p.input.set_text("");
    p.frames(2);
    // The manual clock has not moved, so the message is still exactly 1000 ms old. With a window
    // of one second, an age equal to the limit is already too old.
    p.state.edit_window_seconds = 1;
    p.key(SDL_SCANCODE_UP);
    EXPECT_EQ(p.state.editing_message_id, 0u);
}

// Enter has two meanings while offers are open. With a partial "/sno" it only fills in "/snow "
// and runs nothing; with the complete "/snow" it runs the command, although the offers are still
// open.
TEST(Composer, CompletionTakesOffersAndLetsAnExactCommandThrough) {
    Panel p;
    p.state.send_typing_indicators = false;
    p.frames();
    p.type("/sno");
    EXPECT_TRUE(p.input.completion_open);
    p.key(SDL_SCANCODE_RETURN);
    p.frames(2);
    EXPECT_STREQ(p.input.buffer, "/snow ");
    EXPECT_EQ(p.state.snow_started_ms, 0);

    p.input.set_text("/snow");
    p.frames(2);
    ASSERT_TRUE(p.input.completion_open);
    p.key(SDL_SCANCODE_RETURN);
    p.frames(2);
    EXPECT_EQ(p.state.snow_started_ms, now_ms()) << "the local effect ran";
    EXPECT_STREQ(p.input.buffer, "");
    // The command works locally, so neither the command nor its text may go to the server.
    EXPECT_TRUE(sent_frames(p.net).empty());

    // With 12 offers the selection moves within the first 8.
    for (int i = 0; i < 12; ++i) {
        UserInfo u;
        u.username = "user" + std::to_string(i);
        p.state.users.push_back(u);
    }
    p.type("@user");
    ASSERT_EQ(p.input.completion_names.size(), 12u);
    // The selection starts at 0, and eight steps through eight places bring it back to 0, although
    // 12 names match. One more step selects index 1, which Tab then takes.
    for (int i = 0; i < 8; ++i) p.key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(p.input.completion_selected, 0);
    p.key(SDL_SCANCODE_DOWN);
    p.key(SDL_SCANCODE_TAB);
    p.frames(2);
    EXPECT_STREQ(p.input.buffer, "@user1 ");
}

TEST(Composer, GatesShowTheirNoticeInsteadOfTheBox) {
    Panel p;
    p.state.current_channel_id = 0;
    p.frames();
    // Without a current channel no box is drawn, and its height is reported as 0.
    EXPECT_EQ(p.input.last_height, 0.0f);

    struct Case {
        uint64_t left_ms;
        const char* text;
    };
    const Case cases[] = {{0, "You are muted on this server."},
                          {5400000, "You are timed out for 1h 30m."},
                          {3600000, "You are timed out for 1h 0m."},
                          {90000, "You are timed out for 1m 30s."}};
    for (const Case& c : cases) {
        // An end time of 0 stands for a mute without an end; other values are the moment the
        // timeout ends. For example, 5,400,000 ms are 5400 s, shown as 1h 30m, while 90,000 ms
        // stay below an hour and show minutes and seconds.
        const uint64_t until = c.left_ms == 0 ? 0 : static_cast<uint64_t>(now_ms()) + c.left_ms;
        EXPECT_EQ(timeout_text(until, now_ms()), c.text);
    }
    // An end 5 ms in the past shows zero. Both times count milliseconds, and a plain unsigned
    // difference would wrap to a huge number instead.
    EXPECT_EQ(timeout_text(static_cast<uint64_t>(now_ms()) - 5, now_ms()), "You are timed out for 0m 0s.");

    // Announcements without the right: no text box, no typing.
    p.state.current_channel_id = 1;
    p.state.channels[0].kind = 3;
    p.frames();
    p.type("x");
    // Dear ImGui draws a multi-line box in a child window named after its parent, its label and an
    // id. This is the start of that name, with the id left off.
    EXPECT_FALSE(p.gui.window_exists("host/##input_"));
    EXPECT_STREQ(p.input.buffer, "");
    // The right is looked at while rendering, so the box appears without changing channel, and it
    // takes the keyboard without a click, as the "x" shows.
    p.state.own_permissions = 0x100;
    p.frames(2);
    p.type("x");
    EXPECT_STREQ(p.input.buffer, "x");
}

// The emoji takes four bytes in UTF-8. It must come through unchanged when a draft is loaded, when
// text is added behind it, and when the result is stored as a draft again.
TEST(Composer, EmojiAboveTheBasicPlaneSurviveTheBox) {
    Panel p;
    p.state.drafts.set_channel_draft(1, "smile \xF0\x9F\x98\x80!");
    p.frames(3);
    p.type(" more");
    p.frames(2);
    EXPECT_EQ(p.input.text(), "smile \xF0\x9F\x98\x80! more");
    EXPECT_EQ(p.state.drafts.channel_draft(1), "smile \xF0\x9F\x98\x80! more");
}

// A draft typed with characters above U+FFFF goes through the drafts file byte for byte and, after a
// restart, is in the box again and sent as it was typed.
TEST(Composer, TypedDraftSurvivesTheFileAndARestart) {
    const std::string typed = "later \xF0\x9F\x8E\x89\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBF \xF0\x9D\x90\x80";
    zenth::test::TempDir dir;
    const std::string path = dir.file("vyn_drafts.ini");
    {
        // This panel lives only inside the block, so the file is all that carries the draft over
        // to the second one.
        Panel p;
        p.state.drafts.set_scope("me@a:1");
        p.frames();
        p.type(typed);
        p.frames();
        p.state.drafts.path = path;
        ASSERT_TRUE(p.state.drafts.save());
    }
    // Binary mode keeps the bytes as they are in the file, line ends included.
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(file.find("=" + typed + "\n"), std::string::npos) << file;

    Panel p;
    p.state.drafts.path = path;
    ASSERT_TRUE(p.state.drafts.load());
    // The file's drafts are kept by scope, so the same scope has to be set again before channel 1
    // finds its text.
    p.state.drafts.set_scope("me@a:1");
    p.frames(3);
    EXPECT_EQ(p.input.text(), typed);
    p.key(SDL_SCANCODE_RETURN);
    const auto frames = sent_frames(p.net);
    ASSERT_FALSE(frames.empty());
    // Typing notices are left on here, so only the last frame is read as the message.
    EXPECT_EQ(decode_sent<SendMessageRequest>(frames.back()).text, typed);
}

// The tools menu, opened with a right click on the box as a user does, lists what is scheduled
// right under "Schedule message..." and "Create poll..." last; the list's entry still opens the
// scheduled messages.
TEST(Composer, ToolsMenuListsScheduledMessagesBeforeThePoll) {
    struct Case {
        size_t scheduled;
        std::vector<std::string> last_entries;
    };
    const Case cases[] = {
        {0, {"Record voice message", "Schedule message...", "Create poll..."}},
        {2, {"Record voice message", "Schedule message...", "Scheduled messages (2)...", "Create poll..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheduled);
        Panel p;
        // Default entries are enough, since the menu shows only how many there are.
        p.state.scheduled_messages.resize(c.scheduled);
        const std::string opened = p.open_tools_menu();
        ASSERT_FALSE(opened.empty()) << "no tools menu";
        // Points into `opened`, which has to stay unchanged while the menu's name is in use.
        const char* menu = opened.c_str();
        std::vector<std::string> entries;
        for (const zenth::test::DrawnLine& line : zenth::test::drawn_lines(menu)) entries.push_back(line.text);
        // Keeps the step back from the end below inside the list; with fewer entries it would go
        // before the beginning.
        ASSERT_GE(entries.size(), c.last_entries.size());
        // Only the end of the menu is compared, so entries further up can change without touching
        // this test.
        const std::vector<std::string> last(entries.end() - static_cast<long>(c.last_entries.size()), entries.end());
        EXPECT_EQ(last, c.last_entries);

        // With nothing scheduled there is no list entry to click.
        if (c.scheduled == 0) continue;
        const auto list = zenth::test::find_drawn(menu, "Scheduled messages (2)...");
        ASSERT_TRUE(list.has_value());
        p.gui.click(*list, p.body());
        EXPECT_TRUE(p.state.scheduled_window_open);
        // The click also asks the server for the list, exactly once.
        EXPECT_EQ(p.count(static_cast<uint16_t>(MessageType::ScheduledMessageListRequest)), 1u);
    }
}

// "Record voice message" while start-up found audio unavailable: nothing records, and the
// composer's status line says why.
TEST(Composer, RecordingWithoutAudioSaysWhyInTheStatusLine) {
    // Declared before the panel, so audio already counts as unavailable when the composer is
    // built, and still does when it is destroyed.
    zenth::test::AudioUnavailable no_audio;
    Panel p;
    const std::string menu = p.open_tools_menu();
    ASSERT_FALSE(menu.empty()) << "no tools menu";
    const auto item = zenth::test::find_drawn(menu.c_str(), "Record voice message");
    ASSERT_TRUE(item.has_value());
    p.gui.click(*item, p.body());
    p.frames();
    EXPECT_FALSE(p.input.recorder.recording);
    const std::string line = std::string("Could not record: ") + zenth::test::AudioUnavailable::TEXT;
    // Searches the text drawn in the host window, so the reason has to be visible to the user and
    // not just stored in the state.
    EXPECT_NE(zenth::test::drawn_text("host").find(line), std::string::npos) << zenth::test::drawn_text("host");
}

TEST(Composer, UploadSizes) {
    EXPECT_EQ(format_upload_size(1023), "1023 B");
    EXPECT_EQ(format_upload_size(1024), "1.0 KB");
    // One byte below 1 MB is 1023.999 KB, which rounds to 1024.0. The unit is chosen by the byte
    // count before rounding, so it stays KB.
    EXPECT_EQ(format_upload_size(1048575), "1024.0 KB");
    EXPECT_EQ(format_upload_size(1572864), "1.5 MB");
}

TEST(Composer, ReplyPreviewAndBoxHeight) {
    EXPECT_EQ(reply_bar_preview(std::string(60, 'a')), std::string(60, 'a'));
    // A preview has at most 60 characters, dots included: 57 + 3. A text of exactly 60 is shown
    // whole.
    EXPECT_EQ(reply_bar_preview(std::string(61, 'a')), std::string(57, 'a') + "...");
    // Five lines at most; the user's height wins up to 35 % of the window.
    EXPECT_FLOAT_EQ(composer_box_height("", 16, 4, 0, 24, 1000), 24);
    // Seven lines are cut to five: 5 * 16 + 8 = 88.
    EXPECT_FLOAT_EQ(composer_box_height("a\nb\nc\nd\ne\nf\ng", 16, 4, 0, 24, 1000), 16 * 5 + 8);
    // The user asks for 900, but 35 % of a 1000 px window is 350.
    EXPECT_FLOAT_EQ(composer_box_height("", 16, 4, 900, 24, 1000), 350);
}

}  // namespace
}  // namespace zenth::client
