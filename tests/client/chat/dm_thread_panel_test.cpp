// Threads of direct conversations on a headless Dear ImGui context: the "Create DM Thread" popup
// (127 bytes, "Create" only with a title), the thread-list requests as conversations change and
// after a new session, the row's thread button asking for the thread's newest page, and the side
// panel's sealed sending, opened by an independent python3-cryptography script, with its local copy
// and the text kept while the conversation key is not known.
#include <SDL_scancode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/dm_panel.hpp"
#include "client/chat/message_list.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "tests/client/state/deliver.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/client/sample_conversation.hpp"
#include "tests/support/command_output.hpp"
#include "tests/support/hex.hpp"

namespace zenth::client::test {
namespace dm_thread_panel_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr uint64_t CONV_A = 5;
constexpr uint64_t CONV_B = 6;
// Listed among the conversations but given no messages, for the case in which no thread list is
// requested.
constexpr uint64_t CONV_EMPTY = 7;
constexpr uint64_t THREAD = 77;
constexpr int64_t T0 = 1'700'000'000'000;

// The hex helper puts spaces between the bytes. They are taken out because the result is passed to
// the reference script as one command-line argument, and a space would split it.
std::string plain_hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (char c : zenth::test::to_hex(bytes))
        if (c != ' ') out += c;
    return out;
}

class DmThreadPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        sample::open_conversation(state, CONV_A);
        for (uint64_t id : {CONV_B, CONV_EMPTY}) {
            // Copied before push_back, which may move the vector's elements and would leave a
            // reference to the first one dangling.
            DmConversation other = state.dm_conversations[0];
            other.conversation_id = id;
            state.dm_conversations.push_back(other);
        }
        // The last argument is the first message id, so conversation A holds 1001 to 1003 and B
        // holds 2001 to 2003. The tests use 1002 and 1003 as parent messages.
        sample::fill_conversation(state, CONV_A, 3, T0, 1001);
        sample::fill_conversation(state, CONV_B, 3, T0, 2001);
        panel.ticks = [] { return 1000u; };
    }
    // The partner's public key and the own identity: the conversation key can be made.
    void give_keys() {
        // Both halves are needed: the own identity and the public key in the partner's friend
        // entry. Tests that do not call this see the state in which no conversation key can be
        // made.
        state.identity_keys = own;
        FriendInfo alice;
        alice.user_id = sample::ALICE_ID;
        alice.username = "alice";
        alice.public_key = peer.public_key;
        state.friends.push_back(alice);
    }
    std::function<void()> conversation_body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 700));
            ImGui::Begin("Main", nullptr, ImGuiWindowFlags_NoDecoration);
            panel.render(state, net, config, flags);
            ImGui::End();
        };
    }
    // Draws the thread panel alone in a window of its own, so text found in "Side" cannot come
    // from the conversation, which the other body draws in "Main".
    std::function<void()> side_body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(320, 600));
            ImGui::Begin("Side", nullptr, ImGuiWindowFlags_NoDecoration);
            panel.render_thread_panel(state, net);
            ImGui::End();
        };
    }
    // Returns the frames of one type sent since the test began, not since the last call. Expected
    // counts and lists therefore grow within a test.
    std::vector<SentFrame> sent_of(MessageType type) {
        std::vector<SentFrame> out;
        for (SentFrame& f : sent_frames(net))
            if (f.type == to_u16(type)) out.push_back(std::move(f));
        return out;
    }
    std::vector<uint64_t> list_requests() {
        std::vector<uint64_t> out;
        for (const SentFrame& f : sent_of(MessageType::DmThreadListRequest))
            out.push_back(decode_sent<DmThreadListRequest>(f).conversation_id);
        return out;
    }
    // Puts the thread straight into the state, as if it had been opened already. This way no
    // history request is sent, and the panel starts without messages.
    void open_thread(uint64_t conversation) {
        DmThreadInfo t;
        t.thread_id = THREAD;
        t.conversation_id = conversation;
        t.parent_message_id = 1003;
        t.title = "plans";
        t.creator_id = sample::ALICE_ID;
        t.creator_name = "alice";
        state.dm_threads = {t};
        state.open_dm_thread_id = THREAD;
        state.open_dm_thread_conversation_id = conversation;
    }
    // Types into the panel's input and presses Enter, as a user does.
    void type_and_enter(const std::string& text) {
        const auto body = side_body();
        imgui.frame(body);
        // The input is the wide field left of "Send" at the panel's bottom.
        const auto send = zenth::test::find_drawn("Side", "Send");
        // An ASSERT in a helper leaves only the helper. The calling test goes on after a failure
        // here and may report further ones.
        ASSERT_TRUE(send.has_value());
        // The input has no visible label to search for, so the click is aimed 80 pixels to the
        // left of "Send", at the same height.
        imgui.click(ImVec2(send->x - 80.0f, send->y), body);
        // With an empty text the step is skipped and Enter sends what is already in the box. The
        // test for the missing key uses this to send the kept text.
        if (!text.empty()) imgui.type_text(text, body);
        imgui.press_key(SDL_SCANCODE_RETURN, body);
        imgui.frame(body);
    }

    // Stands still one hour after T0, so a timestamp taken by the code under test can be compared
    // with now_ms() for equality.
    ManualClock clock{T0 + 3'600'000};
    zenth::test::HeadlessImGui imgui{1280, 720};
    AppState state;
    NetworkClient net;
    ClientConfig config;
    DmPanel panel;
    std::atomic<bool> muted{false}, deafened{false}, transmitting{false};
    CallVoiceFlags flags{&muted, &deafened, &transmitting};
    // A fresh pair for each test. The partner's private half exists only here and lets the test
    // read a message as the other member would.
    KeyPair own = generate_x25519_key_pair();
    KeyPair peer = generate_x25519_key_pair();
};

TEST_F(DmThreadPanelTest, CreatePopupTakes127BytesAndCreatesOnlyWithATitle) {
    // The parent message id is also what keeps the popup open: a value other than 0 shows it, and
    // both "Create" and "Cancel" set it back to 0.
    state.dm_thread_parent_message_id = 1002;
    state.dm_thread_parent_conversation_id = CONV_A;
    const auto body = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("Main", nullptr, ImGuiWindowFlags_NoDecoration);
        panel.render_create_thread_popup(state, net);
        ImGui::End();
    };
    imgui.frames(3, body);
    ASSERT_TRUE(imgui.window_exists("Create DM Thread"));
    EXPECT_THAT(zenth::test::drawn_text("Create DM Thread"), HasSubstr("Thread title:"));
    // "Create" is disabled while the title is empty: a click on it sends nothing.
    const auto disabled = zenth::test::find_widget(imgui, "Create DM Thread", "Create", body);
    ASSERT_TRUE(disabled.has_value());
    imgui.click(*disabled, body);
    imgui.frame(body);
    EXPECT_TRUE(sent_of(MessageType::CreateDmThreadRequest).empty());
    EXPECT_EQ(state.dm_thread_parent_message_id, 1002u) << "the popup stays";

    auto field = zenth::test::find_widget(imgui, "Create DM Thread", "##dm_thread_title", body);
    ASSERT_TRUE(field.has_value());
    imgui.click(*field, body);
    // Typing 130 characters goes over the limit by three. The buffer keeps 127 and the closing
    // zero byte, and the same 127 must then arrive in the request.
    imgui.type_text(std::string(130, 't'), body);
    imgui.frame(body);
    EXPECT_EQ(std::strlen(state.dm_thread_title_input), 127u) << "the 128th byte cannot be typed";

    auto create = zenth::test::find_widget(imgui, "Create DM Thread", "Create", body);
    ASSERT_TRUE(create.has_value());
    imgui.click(*create, body);
    imgui.frame(body);
    const auto sent = sent_of(MessageType::CreateDmThreadRequest);
    ASSERT_EQ(sent.size(), 1u);
    const auto request = decode_sent<CreateDmThreadRequest>(sent[0]);
    EXPECT_EQ(request.conversation_id, CONV_A);
    EXPECT_EQ(request.parent_message_id, 1002u);
    EXPECT_EQ(request.title, std::string(127, 't'));
    EXPECT_EQ(state.dm_thread_parent_message_id, 0u);
    EXPECT_FALSE(imgui.window_exists("Create DM Thread"));

    // "Cancel" closes without sending.
    state.dm_thread_parent_message_id = 1003;
    state.dm_thread_title_input[0] = '\0';
    auto cancel = zenth::test::find_widget(imgui, "Create DM Thread", "Cancel", body);
    ASSERT_TRUE(cancel.has_value());
    imgui.click(*cancel, body);
    imgui.frame(body);
    EXPECT_EQ(state.dm_thread_parent_message_id, 0u);
    // The count covers the whole test, so 1 is the request from "Create" above and "Cancel" added
    // none.
    EXPECT_EQ(sent_of(MessageType::CreateDmThreadRequest).size(), 1u);
}

TEST_F(DmThreadPanelTest, ThreadListIsAskedForEachConversationOnceAndAgainInANewSession) {
    const auto body = conversation_body();
    imgui.frame(body);
    imgui.frame(body);
    EXPECT_EQ(list_requests(), (std::vector<uint64_t>{CONV_A})) << "asked once, not every frame";

    // A's answer holds a thread: B's list is still asked for (the answer for A says nothing of B).
    DmThreadListResponse a;
    a.conversation_id = CONV_A;
    a.threads.push_back(DmThreadInfo{THREAD, CONV_A, 1003, "plans", sample::ALICE_ID, "alice", 0, 0, 0});
    deliver(state, MessageType::DmThreadListResponse, a);
    // The counts are kept by parent message, not by thread. The row of message 1003 takes its
    // "Thread (1)" from here.
    ASSERT_EQ(state.dm_thread_counts[1003], 1u);
    state.open_dm_id = CONV_B;
    imgui.frame(body);
    state.open_dm_id = CONV_A;
    imgui.frame(body);
    imgui.frame(body);
    // Only the list of one conversation is held at a time. Going to B replaces what was held for
    // A, so coming back asks for A a second time although it was answered before.
    EXPECT_EQ(list_requests(), (std::vector<uint64_t>{CONV_A, CONV_B, CONV_A}));

    // A conversation without messages has no thread to list.
    state.open_dm_id = CONV_EMPTY;
    imgui.frame(body);
    EXPECT_EQ(list_requests().size(), 3u);

    // After a reconnect the new session asks again for the conversation it shows.
    state.open_dm_id = CONV_A;
    imgui.frame(body);
    // The visit to the empty conversation asked for nothing and so did not displace A's list,
    // which is why this return differs from the one after B.
    EXPECT_EQ(list_requests().size(), 3u) << "A's list is the one held";
    // The state is set to the step before the login, so that the answer delivered next is handled
    // as the start of a new session.
    state.connection_state = ConnectionState::LoggingIn;
    LoginResponse login;
    login.success = true;
    login.user_id = sample::OWN_USER_ID;
    login.username = "me";
    deliver(state, MessageType::LoginResponse, login);
    ASSERT_EQ(state.connection_state, ConnectionState::LoggedIn);
    imgui.frame(body);
    EXPECT_EQ(list_requests(), (std::vector<uint64_t>{CONV_A, CONV_B, CONV_A, CONV_A}));
}

// The partner starts a thread under a message of the open conversation and writes in it: the list
// is asked for again once for that burst (not in every frame), and its answer puts "Thread (1)"
// under the message without the conversation being opened again.
TEST_F(DmThreadPanelTest, ThreadStartedByThePartnerIsListedWithoutSwitching) {
    const auto body = conversation_body();
    imgui.frames(2, body);
    ASSERT_EQ(list_requests(), (std::vector<uint64_t>{CONV_A}));
    DmThreadListResponse answer;
    answer.conversation_id = CONV_A;
    // An empty answer settles the first request. What is asked for afterwards can then only come
    // from the new thread.
    deliver(state, MessageType::DmThreadListResponse, answer);
    imgui.frame(body);

    const DmThreadInfo thread{THREAD, CONV_A, 1003, "plans", sample::ALICE_ID, "alice", 0, 0, 0};
    // The creation and the first message arrive before the next frame is drawn. Each of them makes
    // the held list outdated, but the panel asks when it draws, so the two lead to one request.
    deliver(state, MessageType::CreateDmThreadResponse, CreateDmThreadResponse{true, "", thread});
    DmThreadMessageBroadcast first;
    first.thread_id = THREAD;
    first.conversation_id = CONV_A;
    first.message_id = 501;
    first.author_id = sample::ALICE_ID;
    // The bytes are no real sealed text, and no keys are set up in this test. It looks only at the
    // thread list, not at what the message says.
    first.encrypted_text = {1, 2, 3};
    deliver(state, MessageType::DmThreadMessageBroadcast, first);
    imgui.frames(3, body);
    EXPECT_EQ(list_requests(), (std::vector<uint64_t>{CONV_A, CONV_A})) << "asked again once";
    EXPECT_EQ(state.open_dm_thread_id, 0u) << "another member's thread is not opened";

    answer.threads = {thread};
    deliver(state, MessageType::DmThreadListResponse, answer);
    imgui.frames(2, body);
    // The number counts threads under the message, not messages in the thread: the listed entry
    // carries zeros in its last fields and still shows 1.
    EXPECT_TRUE(zenth::test::find_drawn("Main", "Thread (1)").has_value());
    EXPECT_EQ(list_requests().size(), 2u);

    // A further message in the listed thread changes nothing the list tells.
    first.message_id = 502;
    // The thread is in the held list by now, so unlike the first message this one does not make
    // the list outdated.
    deliver(state, MessageType::DmThreadMessageBroadcast, first);
    imgui.frames(2, body);
    EXPECT_EQ(list_requests().size(), 2u);
}

TEST_F(DmThreadPanelTest, ThreadButtonOpensTheThreadAndAsksForItsNewestPage) {
    DmThreadListResponse list;
    list.conversation_id = CONV_A;
    list.threads.push_back(DmThreadInfo{THREAD, CONV_A, 1003, "plans", sample::ALICE_ID, "alice", 0, 0, 0});
    deliver(state, MessageType::DmThreadListResponse, list);
    // A message left over from thread 1. It must be gone as soon as the other thread opens, or it
    // would be shown under the wrong title until the page arrives.
    state.dm_thread_messages.push_back(DmThreadMessage{9, 1, 2, "x", "old thread", T0, 0});
    const auto body = conversation_body();
    imgui.frame(body);
    imgui.frame(body);
    const auto at = zenth::test::find_drawn("Main", "Thread (1)");
    ASSERT_TRUE(at.has_value()) << "the row of message 1003 shows \"Thread (1)\"";
    // The last argument skips matches: 1 asks for a second "Thread (1)", which must not exist.
    EXPECT_FALSE(zenth::test::find_drawn("Main", "Thread (1)", 1).has_value()) << "only under its parent";
    imgui.click(*at, body);
    const auto sent = sent_of(MessageType::DmThreadHistoryRequest);
    ASSERT_EQ(sent.size(), 1u);
    const auto request = decode_sent<DmThreadHistoryRequest>(sent[0]);
    EXPECT_EQ(request.thread_id, THREAD);
    // A start of 0 asks for the newest messages rather than for those before a given point.
    EXPECT_EQ(request.before, 0);
    EXPECT_EQ(request.limit, 50u);
    EXPECT_EQ(state.open_dm_thread_id, THREAD);
    EXPECT_EQ(state.open_dm_thread_conversation_id, CONV_A);
    EXPECT_TRUE(state.dm_thread_messages.empty()) << "the other thread's messages are gone before the page comes";
}

TEST_F(DmThreadPanelTest, SendingSealsForTheConversationAndShowsTheLocalCopy) {
    // The reference script needs this Python module. Trying the import first turns a machine
    // without it into a skipped test instead of a failed one.
    if (std::system("python3 -c 'from cryptography.hazmat.primitives.ciphers.aead import AESGCM' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-cryptography is not installed";
    give_keys();
    open_thread(CONV_A);
    const auto body = side_body();
    imgui.frame(body);
    EXPECT_THAT(zenth::test::drawn_text("Side"), HasSubstr("Thread: plans"));
    EXPECT_THAT(zenth::test::drawn_text("Side"), HasSubstr("Started by alice"));
    EXPECT_THAT(zenth::test::drawn_text("Side"), HasSubstr("No messages yet. Start the conversation!"));

    // The text carries markdown signs and two-byte letters, so one message shows both that the
    // bytes survive sealing unchanged and that the panel prints the signs as typed.
    const std::string text = "thread **word** \xC3\xA9t\xC3\xA9";
    type_and_enter(text);
    const auto sent = sent_of(MessageType::SendDmThreadMessageRequest);
    ASSERT_EQ(sent.size(), 1u);
    const auto request = decode_sent<SendDmThreadMessageRequest>(sent[0]);
    EXPECT_EQ(request.thread_id, THREAD);
    EXPECT_EQ(request.extra_a, 0u);
    EXPECT_EQ(panel.thread_input[0], '\0') << "a sent text leaves the box";

    // The other member's side, computed by the reference script from its own private key.
    const std::string script = "python3 " VYN_SOURCE_DIR "/tests/client/app/e2e_reference.py ";
    // The script derives the key from the partner's private and the own public key, while the
    // client uses the opposite halves. X25519 gives both sides the same secret, so a match does
    // not rest on the client's own code.
    const std::string key =
        zenth::test::command_output(script + "dm-key " + plain_hex(peer.private_key) + " " + plain_hex(own.public_key));
    // A key of 32 bytes is 64 hex digits. Any other length means the script failed, and its output
    // is shown in the message.
    ASSERT_EQ(key.size(), 64u) << key;
    const auto opened = [&](uint32_t author) {
        // Conversation and author go in beside the key because the sealed text is bound to them.
        // The error stream is dropped, so a text that does not open gives an empty string.
        return zenth::test::command_output(script + "open-dm " + key + " " + std::to_string(CONV_A) + " " +
                                           std::to_string(author) + " " + plain_hex(request.encrypted_text) +
                                           " 2>/dev/null");
    };
    EXPECT_EQ(opened(sample::OWN_USER_ID), plain_hex(std::vector<uint8_t>(text.begin(), text.end())));
    EXPECT_EQ(opened(sample::ALICE_ID), "") << "the text is bound to its author";

    ASSERT_EQ(state.dm_thread_messages.size(), 1u);
    const DmThreadMessage& local = state.dm_thread_messages.back();
    // The copy is shown at once with id 0, since the server has not given the message an id yet.
    EXPECT_EQ(local.message_id, 0u);
    EXPECT_EQ(local.thread_id, THREAD);
    EXPECT_EQ(local.author_id, sample::OWN_USER_ID);
    EXPECT_EQ(local.author_name, "me");
    EXPECT_EQ(local.text, text);
    EXPECT_EQ(local.timestamp, now_ms());
    // The message was added to the state by the sending, so a further frame is drawn before
    // reading the text from the window.
    imgui.frame(body);
    const std::string shown = zenth::test::drawn_text("Side");
    EXPECT_THAT(shown, HasSubstr("[" + format_time_hm(now_ms()) + "]"));
    EXPECT_THAT(shown, HasSubstr("me:"));
    EXPECT_THAT(shown, HasSubstr("thread **word** \xC3\xA9t\xC3\xA9")) << "no markdown in the panel";
    EXPECT_THAT(zenth::test::drawn_text("Side"), Not(HasSubstr("No messages yet")));
}

TEST_F(DmThreadPanelTest, WithoutAKeyOrAConversationTheTextStays) {
    open_thread(CONV_A);
    type_and_enter("not yet");
    EXPECT_TRUE(sent_of(MessageType::SendDmThreadMessageRequest).empty());
    EXPECT_STREQ(panel.thread_input, "not yet") << "the text waits for the key";
    ASSERT_FALSE(state.toasts.empty());
    EXPECT_EQ(state.toasts.back().text, "Waiting for encryption keys...");
    EXPECT_TRUE(state.dm_thread_messages.empty());

    // Once the key can be made, the same text goes.
    give_keys();
    // Nothing is typed here. Enter alone must send the "not yet" that stayed in the box, and after
    // that the box is emptied.
    type_and_enter("");
    EXPECT_EQ(sent_of(MessageType::SendDmThreadMessageRequest).size(), 1u);
    EXPECT_EQ(panel.thread_input[0], '\0');

    // No conversation for the thread: nothing happens, not even a notice.
    state.toasts.clear();
    state.open_dm_thread_conversation_id = 0;
    // Calls the sending function directly, since its result tells "nothing to do" apart from
    // waiting for a key, which shows a notice. An empty text gives the same result as a missing
    // conversation.
    EXPECT_EQ(send_dm_thread_message(state, net, "lost"), DmThreadSend::Nothing);
    EXPECT_EQ(send_dm_thread_message(state, net, ""), DmThreadSend::Nothing);
    EXPECT_EQ(sent_of(MessageType::SendDmThreadMessageRequest).size(), 1u);
    EXPECT_TRUE(state.toasts.empty());
}

TEST_F(DmThreadPanelTest, CloseEndsThePanelAndAnUnknownThreadShowsItsMessagesWithoutTitle) {
    open_thread(CONV_A);
    // The thread stays open by its id while its description is gone. The title line is left out,
    // but the messages must still be drawn.
    state.dm_threads.clear();
    state.dm_thread_messages.push_back(DmThreadMessage{41, THREAD, sample::ALICE_ID, "alice", "hello there", T0, 0});
    const auto body = side_body();
    imgui.frame(body);
    const std::string text = zenth::test::drawn_text("Side");
    EXPECT_THAT(text, Not(HasSubstr("Thread:")));
    EXPECT_THAT(text, HasSubstr("alice:"));
    EXPECT_THAT(text, HasSubstr("hello there"));
    const auto close = zenth::test::find_drawn("Side", "Close");
    ASSERT_TRUE(close.has_value());
    imgui.click(*close, body);
    // Closing clears both the open id and the messages, so the next thread starts with an empty
    // panel.
    EXPECT_EQ(state.open_dm_thread_id, 0u);
    EXPECT_TRUE(state.dm_thread_messages.empty());
}

}  // namespace
}  // namespace dm_thread_panel_test
}  // namespace zenth::client::test
