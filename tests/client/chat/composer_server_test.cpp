// What a user types or pastes into the channel composer, the edit of an own message and the search
// box reaches the in-process test server byte for byte: real Dear ImGui frames (keyboard navigation
// on) drive the real panels over the application's real network client. The texts hold characters
// above U+FFFF (emoji, a skin tone, a flag, a family joined by zero-width joiners, a musical symbol,
// rarer CJK), which a 16-bit Dear ImGui box would turn into U+FFFD, thousands of different ones in
// one session, and more bytes than the composer's 4,095, which it never sends.
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/chat/composer.hpp"
#include "client/chat/message_list.hpp"
#include "client/chat/text_utf8.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/app/server_login.hpp"
#include "tests/peer/test_server.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace composer_server_test {
namespace {

using namespace std::chrono_literals;

// A line as a user might paste it; 11 of its characters lie above U+FFFF.
const std::string LINE = "A\xF0\x9F\x98\x80" "B\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" "C \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 "
                         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 "
                         "\xF0\x9D\x84\x9E \xF0\xA0\x80\x80 \xF0\x9D\x90\x80 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D "
                         "\xE4\xB8\xAD\xE2\x80\x8B!";
const std::string PIZZA = "\xF0\x9F\x8D\x95";

// `count` different characters above U+FFFF, one after another from `first`.
std::string distinct_characters(char32_t first, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) append_utf8(out, first + static_cast<char32_t>(i));
    return out;
}

// The characters of a text, one UTF-8 sequence each, as SDL reports keys typed one by one.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

class ComposerServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start());
        test::log_in(t_, server_, "alice", "alicepass1");
        channel_ = server_.channels().at(0).id;
        pump();
        state().current_channel_id = channel_;
        state().send_typing_indicators = false;
        config_.settings_path = dir_.file("vyn_settings.ini");
        input_.focus_request = true;
        gui_.frames(2, body());
    }

    AppState& state() { return t_.app.state; }
    NetworkClient& net() { return *t_.app.net; }
    // The server's messages of this session, handled as the application's update does.
    void pump() {
        while (auto m = net().poll()) state().handle_message(m->type, m->payload.data(), m->payload.size());
    }
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 600));
            ImGui::Begin("host");
            panel_.render_header(state(), net());
            input_.render(state(), net());
            ImGui::End();
        };
    }
    void key(int scancode, bool ctrl = false) { gui_.press_key(scancode, body(), ctrl); }
    // The next frame of `type` the server receives after `after`, decoded.
    template <class M>
    M received(MessageType type, uint64_t after) {
        const auto frame = server_.log().wait_for(to_u16(type), 10s, after);
        M m{};
        if (!frame) {
            ADD_FAILURE() << "the server received nothing";
            return m;
        }
        ByteReader r(frame->payload);
        EXPECT_TRUE(m.decode(r));
        return m;
    }
    uint64_t last_seq() { return server_.log().last_seq(); }
    // Handles the server's messages until `done` holds (true) or ten seconds passed (false).
    template <class Done>
    bool pump_until(const Done& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            pump();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    peer::TestServer server_{peer::alice_and_bob()};
    test::TestApp t_;
    zenth::test::HeadlessImGui gui_;
    zenth::test::TempDir dir_;
    ClientConfig config_;
    MessagePanel panel_;
    MessageInput input_;
    uint32_t channel_ = 0;
};

TEST_F(ComposerServerTest, TypedAndPastedLinesArriveByteForByte) {
    struct Case {
        const char* name;
        std::vector<std::string> events;  // typed: one SDL text event each
        bool pasted;
    };
    const std::vector<Case> cases = {
        {"typed in one event", {LINE}, false},
        {"typed character by character", characters(LINE), false},
        {"pasted with Ctrl+V", {}, true},
    };
    for (const Case& c : cases) {
        const uint64_t after = last_seq();
        if (c.pasted) {
            ImGui::SetClipboardText(LINE.c_str());
            key(SDL_SCANCODE_V, true);
        }
        for (const std::string& e : c.events) give_typed_text(ImGui::GetIO(), e.c_str());
        gui_.frame(body());
        EXPECT_EQ(input_.text(), LINE) << c.name;
        key(SDL_SCANCODE_RETURN);
        const SendMessageRequest sent = received<SendMessageRequest>(MessageType::SendMessageRequest, after);
        EXPECT_EQ(sent.text, LINE) << c.name;
        EXPECT_EQ(sent.text.size(), LINE.size()) << c.name;
        EXPECT_EQ(server_.channel_messages(channel_).back().text, LINE) << c.name;
        gui_.frames(2, body());
        EXPECT_EQ(input_.text(), "") << c.name;
    }
}

// Three pastes of a thousand different CJK Extension B characters, each sent, then emoji typed for the
// first time after them: every message arrives exact.
TEST_F(ComposerServerTest, ThousandsOfDifferentCharactersArriveExact) {
    std::vector<std::string> texts;
    for (const char32_t first : {0x20000, 0x20400, 0x20800}) texts.push_back(distinct_characters(first, 1000));
    texts.push_back("\xF0\x9F\xAA\x90\xF0\x9F\xAA\x90\xF0\x9F\xAA\x90");  // U+1FA90 three times, typed
    for (size_t i = 0; i < texts.size(); ++i) {
        const uint64_t after = last_seq();
        if (i + 1 < texts.size()) {
            ImGui::SetClipboardText(texts[i].c_str());
            key(SDL_SCANCODE_V, true);
        } else {
            gui_.type_text(texts[i], body());
        }
        key(SDL_SCANCODE_RETURN);
        const SendMessageRequest sent = received<SendMessageRequest>(MessageType::SendMessageRequest, after);
        EXPECT_EQ(sent.text, texts[i]) << i;
        EXPECT_EQ(server_.channel_messages(channel_).back().text, texts[i]) << i;
        gui_.frames(2, body());
    }
}

// 1,100 emoji (4,400 bytes) pasted or typed in one go: the composer holds the first 1,023 of them
// (4,092 bytes, within its 4,095) and sends those; the paste says that it was cut.
TEST_F(ComposerServerTest, TheLimitCountsTheBytesThatAreSent) {
    const std::string written = distinct_characters(0x1F300, 1100);
    const std::string kept = distinct_characters(0x1F300, 1023);
    for (const bool pasted : {true, false}) {
        const uint64_t after = last_seq();
        if (pasted) {
            ImGui::SetClipboardText(written.c_str());
            key(SDL_SCANCODE_V, true);
            const ImGuiWindow* note = ImGui::FindWindowByName("##text_box_cut_note");
            EXPECT_TRUE(note && note->Active) << "the paste says that it was cut";
        } else {
            gui_.type_text(written, body());
        }
        EXPECT_EQ(input_.text(), kept) << pasted;
        key(SDL_SCANCODE_RETURN);
        const SendMessageRequest sent = received<SendMessageRequest>(MessageType::SendMessageRequest, after);
        EXPECT_EQ(sent.text, kept) << pasted;
        EXPECT_LE(sent.text.size(), 4095u) << pasted;
        gui_.frames(2, body());
    }
}

TEST_F(ComposerServerTest, EditingAnOwnMessageKeepsItsCharactersAndTakesNewOnes) {
    // Written elsewhere (another client of the same account), holding characters above U+FFFF.
    const std::string old_text = "old \xF0\x9F\x98\x80 text \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    const uint64_t id = server_.post_message(channel_, state().own_user_id, old_text);
    ASSERT_TRUE(pump_until([&] {
        const auto it = state().channel_messages.find(channel_);
        return it != state().channel_messages.end() && !it->second.empty() && it->second.back().message_id == id;
    }));
    state().channel_messages[channel_].back().timestamp = now_ms();  // inside the edit window of the test clock
    gui_.frames(2, body());
    key(SDL_SCANCODE_UP);
    gui_.frames(2, body());
    ASSERT_EQ(state().editing_message_id, id);
    EXPECT_EQ(input_.text(), old_text);
    // The cursor is at the end: Backspace takes the flag's second regional indicator only, then a
    // typed and a pasted emoji follow.
    key(SDL_SCANCODE_BACKSPACE);
    gui_.type_text(" \xF0\x9F\x91\x8D", body());
    ImGui::SetClipboardText(PIZZA.c_str());
    key(SDL_SCANCODE_V, true);
    const std::string edited = old_text.substr(0, old_text.size() - 4) + " \xF0\x9F\x91\x8D" + PIZZA;
    EXPECT_EQ(input_.text(), edited);
    const uint64_t after = last_seq();
    key(SDL_SCANCODE_RETURN);
    const EditMessageRequest sent = received<EditMessageRequest>(MessageType::EditMessageRequest, after);
    EXPECT_EQ(sent.message_id, id);
    EXPECT_EQ(sent.text, edited);
}

TEST_F(ComposerServerTest, SearchingForAnEmojiFindsTheMessageHoldingIt) {
    const uint64_t with = server_.post_message(channel_, state().own_user_id, "lunch " + PIZZA + " at noon");
    server_.post_message(channel_, state().own_user_id, "lunch at one \xEF\xBF\xBD");
    panel_.open_search_request = true;
    gui_.frames(3, body());
    gui_.type_text(PIZZA, body());
    EXPECT_EQ(std::string(panel_.search_input), PIZZA);
    const uint64_t after = last_seq();
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(received<SearchMessagesRequest>(MessageType::SearchMessagesRequest, after).query, PIZZA);
    ASSERT_TRUE(pump_until([&] { return state().search_results_ready; }));
    ASSERT_EQ(state().search_results.size(), 1u);
    EXPECT_EQ(state().search_results[0].message_id, with);
}

}  // namespace
}  // namespace composer_server_test
}  // namespace zenth::client
