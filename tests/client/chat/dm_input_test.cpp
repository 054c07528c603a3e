// The direct-message composer, headless: a table of sends (trimming, a local effect, files alone,
// no key, another conversation's upload), the sealed request opened by an independent
// python3-cryptography script, drafts across conversations and sessions, the typing notice on a
// settable clock, the formatting keys, Shift+Enter, typing right after Enter, text above U+FFFF and
// attaching a file.
#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/app/network_client.hpp"
#include "client/chat/dm_history.hpp"
#include "client/chat/dm_input.hpp"
#include "client/chat/dm_panel.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/support/command_output.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/client/sample_conversation.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace dm_input_test {
namespace {

// SetUp leaves CONV as the open conversation. OTHER is a copy of it under a second id, for the
// tests that need something to belong elsewhere.
constexpr uint64_t CONV = 5;
constexpr uint64_t OTHER = 6;

// High half of the byte first, so 0xF0 gives "f0" and a 32-byte key gives 64 digits. The Python
// script takes binary arguments in this form, and its output is compared with it.
std::string hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

class DmInputTest : public ::testing::Test {
protected:
    // The keys are split as between two real users: the state holds our own pair, while the friend
    // entry carries just alice's public key. Her private half stays in the fixture, where opened()
    // uses it to read a request as she would.
    void SetUp() override {
        sample::open_conversation(state, CONV);
        state.identity_keys = own;
        FriendInfo alice;
        alice.user_id = sample::ALICE_ID;
        alice.username = "alice";
        alice.status = 2;
        alice.public_key = peer.public_key;
        state.friends.push_back(alice);
        // A copy, not a reference: the push_back below may move the vector's elements. Members and
        // everything else match the first conversation, so the id alone tells the two apart.
        DmConversation other = state.dm_conversations[0];
        other.conversation_id = OTHER;
        state.dm_conversations.push_back(other);
        ASSERT_TRUE(history.open(dir.file("me@host_1")));
        // An empty path is what a cancelled chooser returns. Tests that attach a file replace
        // this.
        input.choose_file = [] { return std::string(); };
    }
    // One frame's drawing, handed to the headless ImGui for each frame. The window fills the lower
    // left of the 1280x720 display (600 + 120 = 720). The closure holds just the fixture pointer,
    // so returning it by value is fine while the test runs.
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 600));
            ImGui::SetNextWindowSize(ImVec2(800, 120));
            ImGui::Begin("Input", nullptr, ImGuiWindowFlags_NoDecoration);
            input.render(state, net, history);
            ImGui::End();
        };
    }
    // Writes the buffer directly, with no frame and no key events, and leaves the draft store
    // alone. Text longer than the buffer is cut, with its terminator kept.
    void put(const std::string& text) {
        std::snprintf(input.buffer, sizeof input.buffer, "%s", text.c_str());
    }
    // The map key is separate from the server's media id: key 1 may hold media 301. An unfinished
    // upload is still marked acked, so it differs from a ready one in `complete` and in a media id
    // of 0.
    PendingUpload& upload(uint64_t key, uint64_t conversation, uint64_t media_id, const std::string& name, bool done) {
        PendingUpload& u = state.pending_uploads[key];
        u.upload_id = media_id;
        u.media_id = done ? media_id : 0;
        u.conversation_id = conversation;
        u.file_name = name;
        u.acked = true;
        u.complete = done;
        return u;
    }
    // Decodes the requests from all frames recorded so far. Reading does not use the frames up, so
    // the list grows through a test and callers compare counts before and after a send.
    std::vector<SendDmRequest> sends() {
        std::vector<SendDmRequest> out;
        for (const SentFrame& f : sent_frames(net))
            if (f.type == to_u16(MessageType::SendDmRequest)) out.push_back(decode_sent<SendDmRequest>(f));
        return out;
    }
    // X25519 gives both sides the same secret, so alice's private key with our public key yields
    // the key the composer sealed with. The additional data names the conversation and the sender;
    // a request sealed for another conversation or sender would not open here.
    std::string opened(const SendDmRequest& r) {
        const std::vector<uint8_t> key = derive_direct_message_key(peer.private_key, own.public_key);
        const std::vector<uint8_t> plain = aead_open(key, r.ciphertext, dm_message_aad(r.conversation_id, sample::OWN_USER_ID));
        return std::string(plain.begin(), plain.end());
    }

    // Time moves when a test advances it, which lets timestamps be compared exactly. Members are
    // destroyed in reverse order, so the history goes before the directory that holds its file.
    ManualClock clock{1'700'000'000'000};
    zenth::test::TempDir dir;
    zenth::test::HeadlessImGui imgui{1280, 720};
    AppState state;
    NetworkClient net;
    DmHistory history;
    DmInput input;
    // New keys for each test, so no ciphertext can be compared with a stored one; it has to be
    // opened.
    KeyPair own = generate_x25519_key_pair();
    KeyPair peer = generate_x25519_key_pair();
};

// The cases share one fixture and run in order. Sent frames, local messages and history pile up
// across them, so each case resets uploads, toasts and keys and checks the growth in the counts
// rather than totals.
TEST_F(DmInputTest, SendsAsATable) {
    struct Case {
        const char* name;
        std::string text;
        bool with_key;
        bool upload_here, upload_elsewhere;
        bool sent;
        std::string sent_text;
        // Media ids in upload order, not the keys of the pending list.
        std::vector<uint64_t> attachments;
        // Blank text and a local effect empty the box although nothing goes out; a missing key is
        // the one case here that leaves the text in place.
        std::string left_in_box;
    } cases[] = {
        {"trailing space goes", "  hello **B**  \n\t", true, false, false, true, "  hello **B**", {}, ""},
        {"spaces only, nothing ready", "   ", true, false, false, false, "", {}, ""},
        {"a local effect is not sent", "/confetti", true, false, false, false, "", {}, ""},
        {"files alone name themselves", "", true, true, false, true, "a.txt, b.png", {301, 302}, ""},
        {"text with a file", "see this", true, true, false, true, "see this", {301, 302}, ""},
        {"no key keeps the text", "secret", false, false, false, false, "", {}, "secret"},
        {"another conversation's file stays there", "mine", true, false, true, true, "mine", {}, ""},
        {"only another conversation's file: nothing to send", "", true, false, true, false, "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.advance_ms(1000);  // the history files local copies by their time
        state.pending_uploads.clear();
        state.toasts.clear();
        // Drops the conversation key left by an earlier case. With it still there, the case
        // without identity keys could seal its text all the same.
        state.dm_keys.clear();
        if (!c.with_key) state.identity_keys = KeyPair{};
        if (c.upload_here) {
            upload(1, CONV, 301, "a.txt", true);
            upload(2, CONV, 302, "b.png", true);
            upload(3, CONV, 303, "busy.bin", false);  // not finished: stays
        }
        if (c.upload_elsewhere) upload(4, OTHER, 401, "theirs.txt", true);
        const size_t before = sends().size();
        const size_t local_before = state.dm_messages[CONV].size();
        put(c.text);
        input.send(state, net, history);
        const std::vector<SendDmRequest> all = sends();
        // Must stop the test on a mismatch: all.back() below would otherwise read an empty list or
        // the request of an earlier case.
        ASSERT_EQ(all.size() - before, c.sent ? 1u : 0u);
        EXPECT_EQ(input.text(), c.left_in_box);
        if (!c.with_key) {
            ASSERT_EQ(state.toasts.size(), 1u);
            EXPECT_EQ(state.toasts[0].text, "Waiting for encryption keys...");
            // Put back before the next case, which expects to be able to seal.
            state.identity_keys = own;
        }
        // A message that was not sent must not show up as a local copy either.
        if (!c.sent) {
            EXPECT_EQ(state.dm_messages[CONV].size(), local_before);
            continue;
        }
        const SendDmRequest& r = all.back();
        EXPECT_EQ(r.conversation_id, CONV);
        EXPECT_EQ(opened(r), c.sent_text);
        EXPECT_EQ(r.attachment_ids, c.attachments);
        // Exact equality holds because the clock stands still between the send and this check.
        EXPECT_EQ(r.sent_at, now_ms());
        // Sent uploads leave the list; the unfinished one and the other conversation's stay.
        EXPECT_EQ(state.pending_uploads.count(1) + state.pending_uploads.count(2), 0u);
        EXPECT_EQ(state.pending_uploads.count(3), c.upload_here ? 1u : 0u);
        EXPECT_EQ(state.pending_uploads.count(4), c.upload_elsewhere ? 1u : 0u);
        // The local copy: id 0, the request's time, shown and stored.
        const DmMessage& local = state.dm_messages[CONV].back();
        EXPECT_EQ(local.message_id, 0u);
        EXPECT_EQ(local.timestamp, r.sent_at);
        EXPECT_EQ(local.content, c.sent_text);
        EXPECT_EQ(history.load_recent_messages(CONV, 1).at(0).content, c.sent_text);
    }
}

TEST_F(DmInputTest, ReplyTargetAndDraftAreClearedBySending) {
    state.dm_replying_to_id = 44;
    state.dm_replying_to_author = "alice";
    state.dm_replying_to_text = "question?";
    state.drafts.set_dm_draft(CONV, "answer");
    // Set by hand because no frame is drawn in this test; it marks the buffer as CONV's text.
    input.draft_conversation_id = CONV;
    put("answer");
    input.send(state, net, history);
    ASSERT_EQ(sends().size(), 1u);
    EXPECT_EQ(sends()[0].reply_to_id, 44u);
    EXPECT_EQ(state.dm_messages[CONV].back().reply_sender, "alice");
    EXPECT_EQ(state.dm_messages[CONV].back().reply_text, "question?");
    EXPECT_EQ(state.dm_replying_to_id, 0u);
    EXPECT_TRUE(state.dm_replying_to_author.empty());
    EXPECT_EQ(state.drafts.dm_draft(CONV), "");
}

// "Reply" on the own message the server has not acknowledged yet replaces an earlier target with
// none: the message sent next is stored, in the view and in the history, as no reply at all.
TEST_F(DmInputTest, ReplyOnAnUnacknowledgedMessageLeavesNoQuoteForTheNextMessage) {
    DmMessage answered = sample::dm_message(44, CONV, sample::ALICE_ID, 1000);
    answered.content = "question?";
    set_dm_reply_target(state, answered);
    // Shows that the first target was really set. Without this, the empty author and text at the
    // end would prove nothing.
    ASSERT_EQ(state.dm_replying_to_author, "alice");
    // Id 0 marks a local copy without a server id. As a reply target it means "none", so author
    // and text have to go with it; otherwise the next message would store alice's quote beside a
    // reply id of 0.
    set_dm_reply_target(state, sample::dm_message(0, CONV, sample::OWN_USER_ID, 2000));
    put("no reply");
    input.send(state, net, history);
    ASSERT_EQ(sends().size(), 1u);
    EXPECT_EQ(sends()[0].reply_to_id, 0u);
    // Checks two separate copies, the one on view and the one read back from the history, since
    // either could keep the old quote.
    for (const DmMessage& stored : {state.dm_messages[CONV].back(), history.load_recent_messages(CONV, 1).at(0)}) {
        EXPECT_EQ(stored.content, "no reply");
        EXPECT_EQ(stored.reply_to_id, 0u);
        EXPECT_EQ(stored.reply_sender, "");
        EXPECT_EQ(stored.reply_text, "");
    }
}

// Sealing and opening with the client's own code would agree even if both strayed from the format
// in the same way. A second implementation has to derive the same key and accept the same
// additional data.
TEST_F(DmInputTest, IndependentScriptOpensTheSealedRequest) {
    // A non-zero status covers both a missing python3 and a missing module; either skips the test
    // instead of failing it.
    if (std::system("python3 -c 'from cryptography.hazmat.primitives.ciphers.aead import AESGCM' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-cryptography is not installed";
    const std::string text = "**hi** B \xF0\x9F\x98\x80";
    input.set_text(text);
    input.send(state, net, history);
    ASSERT_EQ(sends().size(), 1u);
    // Copied, because sends() returns a temporary list that is gone at the end of this statement.
    const SendDmRequest r = sends()[0];
    const std::string script = "python3 " VYN_SOURCE_DIR "/tests/client/app/e2e_reference.py ";
    // The other side's key from its own private key and our public key, then the box with the AAD.
    const std::string key = zenth::test::command_output(script + "dm-key " + hex(peer.private_key) + " " + hex(own.public_key));
    // 64 hex digits are a 32-byte key. Anything else is likely an error text from the script, so
    // it is printed and not passed on as a key.
    ASSERT_EQ(key.size(), 64u) << key;
    const std::string plain = zenth::test::command_output(script + "open-dm " + key + " " + std::to_string(CONV) + " " +
                                                          std::to_string(sample::OWN_USER_ID) + " " + hex(r.ciphertext));
    // The script answers in hex, so the 13 bytes of the text, four of them the emoji, are compared
    // as 26 digits.
    EXPECT_EQ(plain, hex(std::vector<uint8_t>(text.begin(), text.end())));
}

TEST_F(DmInputTest, DraftsFollowTheOpenConversationWithoutTypingNotices) {
    // Longer than the box holds, to show below that 2,100 bytes are loaded as 2,047.
    state.drafts.set_dm_draft(OTHER, std::string(2100, 'd'));
    imgui.frame(body());
    // The field has to be active before text is typed, and ImGui passes keyboard focus on across
    // frames, hence the two frames after the request.
    input.focus_request = true;
    imgui.frame(body());
    imgui.frame(body());
    imgui.type_text("draft one", body());
    imgui.frame(body());
    EXPECT_EQ(input.text(), "draft one");
    EXPECT_EQ(state.drafts.dm_draft(CONV), "draft one") << "the text on screen is the draft at once";
    const size_t typing_before = sent_types(net).size();

    state.open_dm_id = OTHER;
    // Well past the three seconds between notices. Without this step the limit alone would hold a
    // notice back, and the check below would pass even if loading a draft counted as typing.
    clock.advance_ms(5000);
    imgui.frame(body());
    imgui.frame(body());
    EXPECT_EQ(input.text(), std::string(2047, 'd')) << "a long draft is loaded cut";
    EXPECT_EQ(sent_types(net).size(), typing_before) << "a loaded draft is not typing";
    state.open_dm_id = CONV;
    imgui.frame(body());
    EXPECT_EQ(input.text(), "draft one");
}

TEST_F(DmInputTest, TextIsTheDraftWhenTheSessionEnds) {
    // What a session reset or a shutdown finds in the store is what was on screen.
    imgui.frame(body());
    input.focus_request = true;
    imgui.frame(body());
    imgui.frame(body());
    imgui.type_text("unsent words", body());
    imgui.frame(body());
    // Taken straight after the last frame, with no send, conversation switch or explicit save in
    // between, so drawing the frame must already have stored the text.
    DraftStore carried = std::move(state.drafts);
    EXPECT_EQ(carried.dm_draft(CONV), "unsent words");
}

TEST_F(DmInputTest, TypingNoticeAtMostEveryThreeSecondsAndOnlyWhenAllowed) {
    input.draft_conversation_id = CONV;
    // Recounts from the first frame each time, so the expected numbers are running totals. It also
    // checks that every notice names the conversation and leaves the channel at 0.
    const auto typing_count = [&] {
        size_t n = 0;
        for (const SentFrame& f : sent_frames(net)) {
            if (f.type != to_u16(MessageType::TypingRequest)) continue;
            const TypingRequest t = decode_sent<TypingRequest>(f);
            EXPECT_EQ(t.channel_id, 0u);
            EXPECT_EQ(t.conversation_id, CONV);
            ++n;
        }
        return n;
    };
    put("h");
    input.typing_step(state, net);
    EXPECT_EQ(typing_count(), 1u);
    // Six steps of 500 ms end exactly 3000 ms after the first notice. The text grows from two to
    // seven letters on the way, so it is the time, not unchanged text, that holds the notice back.
    for (int i = 0; i < 6; ++i) {
        clock.advance_ms(500);
        put(std::string(static_cast<size_t>(i + 2), 'h'));
        input.typing_step(state, net);
    }
    EXPECT_EQ(typing_count(), 1u) << "3000 ms have not passed";
    // 3001 ms since the first notice: the interval has to be exceeded, not just reached.
    clock.advance_ms(1);
    put("hhhhhhhhh");
    input.typing_step(state, net);
    EXPECT_EQ(typing_count(), 2u);
    // Enough time for another notice, so the empty text is the one thing that prevents it.
    clock.advance_ms(4000);
    put("");
    input.typing_step(state, net);
    EXPECT_EQ(typing_count(), 2u) << "deleting everything is not typing";
    // The last notice is still 4000 ms old and the text changes again, which leaves the setting as
    // the reason for silence.
    state.send_typing_indicators = false;
    put("quiet");
    input.typing_step(state, net);
    EXPECT_EQ(typing_count(), 2u) << "the user turned typing notices off";
}

TEST_F(DmInputTest, FormattingKeysShiftEnterAndAstralText) {
    imgui.frame(body());
    input.focus_request = true;
    imgui.frame(body());
    // Ctrl+B puts "****" into the empty box with the cursor at offset 2, so the "x" typed next
    // lands in the middle.
    imgui.press_key(SDL_SCANCODE_B, body(), true);
    imgui.frame(body());
    imgui.type_text("x", body());
    imgui.frame(body());
    EXPECT_EQ(input.text(), "**x**") << "Ctrl+B without a selection leaves the cursor between the pairs";

    // Shift+Enter breaks the line at the cursor instead of sending.
    imgui.io().KeyShift = true;
    // KeysDown is indexed by the backend's key codes, which KeyMap looks up. Enter is held for one
    // frame and Shift is released with it, so later frames see neither. The cursor stands after
    // the "x", at offset 3, and that is where the line break goes.
    imgui.io().KeysDown[imgui.io().KeyMap[ImGuiKey_Enter]] = true;
    imgui.frame(body());
    imgui.io().KeysDown[imgui.io().KeyMap[ImGuiKey_Enter]] = false;
    imgui.io().KeyShift = false;
    imgui.frame(body());
    imgui.frame(body());
    EXPECT_EQ(input.text(), "**x\n**");
    EXPECT_TRUE(sends().empty());

    // An emoji above U+FFFF is kept in the buffer as written and comes back out whole.
    input.set_text("smile \xF0\x9F\x98\x80");
    // Looks at the raw bytes as well as at text(), which alone would not show a substitute
    // character that is turned back on reading.
    EXPECT_STREQ(input.buffer, "smile \xF0\x9F\x98\x80");
    EXPECT_EQ(input.text(), "smile \xF0\x9F\x98\x80");
}

// A fast typist goes on typing right after Enter or Shift+Enter: every character goes into the box,
// in order, after the send or the line break.
TEST_F(DmInputTest, WhatIsTypedRightAfterEnterGoesIntoTheBoxAfterIt) {
    const std::string grin = "\xF0\x9F\x98\x80";
    imgui.frame(body());
    input.focus_request = true;
    imgui.frames(2, body());
    imgui.type_text("hello", body());
    // The characters follow the key without waiting for the send to finish. None of them may end
    // up in the sent "hello", and none may be lost when the box is emptied.
    imgui.key_then_type(SDL_SCANCODE_RETURN, "ab" + grin + "c", body());
    ASSERT_EQ(sends().size(), 1u);
    EXPECT_EQ(opened(sends()[0]), "hello");
    EXPECT_EQ(input.text(), "ab" + grin + "c");

    // The last two arguments are Ctrl and Shift: here Shift+Enter, so the text gets a line break
    // and the number of requests stays at one.
    imgui.key_then_type(SDL_SCANCODE_RETURN, "second", body(), false, true);
    EXPECT_EQ(input.text(), "ab" + grin + "c\nsecond");
    EXPECT_EQ(sends().size(), 1u);
    // Idle frames, then one more character: the text must not be inserted a second time, and the
    // cursor must stand at its end.
    imgui.frames(3, body());
    imgui.type_text("!", body());
    EXPECT_EQ(input.text(), "ab" + grin + "c\nsecond!");
}

// Typed (as SDL hands over text events) and pasted with Ctrl+V through real frames, characters above
// U+FFFF are sealed as they were written, and the local copy keeps them in the history file across a
// reopen, as after a restart.
TEST_F(DmInputTest, TypedAndPastedTextIsSealedAndKeptByteForByte) {
    const std::string typed = "hi \xF0\x9F\x98\x80\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ";
    const std::string pasted = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 \xF0\x9D\x84\x9E\xF0\xA0\x80\x80";
    input.focus_request = true;
    imgui.frames(2, body());
    imgui.type_text(typed, body());
    ImGui::SetClipboardText(pasted.c_str());
    imgui.press_key(SDL_SCANCODE_V, body(), true);
    // Backspace takes the last character whole.
    imgui.press_key(SDL_SCANCODE_BACKSPACE, body());
    // The last pasted character takes four bytes in UTF-8, so one Backspace leaves 13 of the 17
    // pasted bytes. The result ends in a visible character, so trimming at the send does not
    // change it.
    const std::string written = typed + pasted.substr(0, pasted.size() - 4);
    EXPECT_EQ(input.text(), written);
    imgui.press_key(SDL_SCANCODE_RETURN, body());
    ASSERT_EQ(sends().size(), 1u);
    EXPECT_EQ(opened(sends()[0]), written);
    // Closing and opening the same file again makes the next reads come from what was stored.
    history.close();
    ASSERT_TRUE(history.open(dir.file("me@host_1")));
    ASSERT_EQ(history.load_recent_messages(CONV, 1).size(), 1u);
    EXPECT_EQ(history.load_recent_messages(CONV, 1)[0].content, written);
}

// 600 emoji (2,400 bytes) pasted: the box takes the first 511 (2,044 bytes, within the 2,047 the
// conversation allows), and those are sealed and sent.
TEST_F(DmInputTest, APasteIsCutToTheBytesThatAreSent) {
    std::string written, kept;
    // Each code point in this range takes four bytes. 511 of them make 2,044; one more would need
    // 2,048, so the three bytes left over stay unused rather than hold part of a character.
    for (char32_t cp = 0x1F300; cp < 0x1F300 + 600; ++cp) {
        std::string one;
        append_utf8(one, cp);
        written += one;
        if (cp < 0x1F300 + 511) kept += one;
    }
    input.focus_request = true;
    imgui.frames(2, body());
    ImGui::SetClipboardText(written.c_str());
    imgui.press_key(SDL_SCANCODE_V, body(), true);
    EXPECT_EQ(input.text(), kept);
    imgui.press_key(SDL_SCANCODE_RETURN, body());
    ASSERT_EQ(sends().size(), 1u);
    EXPECT_EQ(opened(sends()[0]), kept);
}

TEST_F(DmInputTest, AttachingAFileShowsItsStatusAndKeepsTheSpoilerFlagOnError) {
    input.choose_file = [] { return std::string("/home/me/pictures/cat.png"); };
    std::vector<std::pair<std::string, bool>> asked;
    std::string answer;
    // Stands in for the real upload and records path and spoiler flag. An empty answer means the
    // upload started; any other text is an error, which becomes the status line.
    input.upload_file = [&](const std::string& path, AppState&, NetworkClient&, bool spoiler) {
        asked.emplace_back(path, spoiler);
        return answer;
    };
    // The flag counts for one upload. An error keeps it for the next try, a started upload uses it
    // up, so the three calls below pass true, true and false.
    input.spoiler_next = true;
    answer = "File too large (max 25MB)";
    input.attach_file(state, net);
    EXPECT_EQ(input.status_text, "File too large (max 25MB)");
    EXPECT_TRUE(input.spoiler_next);
    answer.clear();
    input.attach_file(state, net);
    EXPECT_EQ(input.status_text, "Uploading spoiler cat.png...");
    EXPECT_FALSE(input.spoiler_next);
    input.attach_file(state, net);
    EXPECT_EQ(input.status_text, "Uploading cat.png...");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_TRUE(asked[1].second);
    EXPECT_FALSE(asked[2].second);

    // The status line turns to "Attachment ready" only for this conversation's finished upload.
    upload(9, OTHER, 900, "theirs.txt", true);
    // Drawing a frame is what updates the status line. A finished upload of the other conversation
    // must leave it as it is.
    imgui.frame(body());
    EXPECT_EQ(input.status_text, "Uploading cat.png...");
    upload(10, CONV, 901, "cat.png", true);
    imgui.frame(body());
    EXPECT_EQ(input.status_text, "Attachment ready");
    // Cancelling the chooser changes nothing.
    input.choose_file = [] { return std::string(); };
    // The count stays at three because an empty path ends the step before the upload function is
    // called.
    input.attach_file(state, net);
    EXPECT_EQ(asked.size(), 3u);
}

}  // namespace
}  // namespace dm_input_test
}  // namespace zenth::client::test
