// The text boxes' seam, headless with real Dear ImGui frames: characters above U+FFFF and private-use
// characters typed (as SDL text-input events are handed over) or pasted into a box come back from it
// byte for byte; one such character is one character for Backspace and the selection; Ctrl+C gives
// the real characters; text already in the buffer survives editing; what does not fit is dropped
// whole; and no box of the client bypasses the seam.
#include "client/ui/text_box.hpp"

#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/client/imgui_headless.hpp"

namespace zenth::client {
namespace text_box_test {
namespace {

const std::string GRIN = "\xF0\x9F\x98\x80";              // U+1F600
const std::string THUMB_DARK = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // U+1F44D U+1F3FD (skin tone)
const std::string FLAG_FR = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";     // two regional indicators
const std::string FAMILY = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ
const std::string G_CLEF = "\xF0\x9D\x84\x9E";            // U+1D11E
const std::string CJK_EXT_B = "\xF0\xA0\x80\x80";         // U+20000
const std::string PUA_IN_STAND_IN_RANGE = "\xEF\x80\x81";  // U+F001
const std::string PUA_LOW = "\xEE\x84\xA3";               // U+E123

// One box over a char buffer of real text, given the keyboard on its first frame.
struct Box {
    zenth::test::HeadlessImGui gui;
    char buf[64] = {};
    size_t size = sizeof buf;
    ImGuiInputTextFlags flags = 0;
    bool focus = true;

    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 200));
            ImGui::Begin("host");
            if (focus) ImGui::SetKeyboardFocusHere();
            focus = false;
            input_text("##box", buf, size, flags);
            ImGui::End();
        };
    }
    void frames(int n = 2) { gui.frames(n, body()); }
    void type(const std::string& text) { gui.type_text(text, body()); }
    void key(int scancode, bool ctrl = false, bool shift = false) { gui.press_key(scancode, body(), ctrl, shift); }
    // Empties the box with the keys a user would press.
    void clear() {
        key(SDL_SCANCODE_A, true);
        key(SDL_SCANCODE_DELETE);
        ASSERT_STREQ(buf, "");
    }
    // What the desktop's clipboard holds (Dear ImGui's own clipboard stands in for it here), and
    // text another program put there.
    static std::string desktop_clipboard() {
        const ImVector<char>& data = ImGui::GetCurrentContext()->ClipboardHandlerData;
        return data.empty() ? std::string() : std::string(data.Data);
    }
    static void put_on_desktop_clipboard(const std::string& text) {
        ImVector<char>& data = ImGui::GetCurrentContext()->ClipboardHandlerData;
        data.resize(static_cast<int>(text.size()) + 1);
        std::memcpy(data.Data, text.c_str(), text.size() + 1);
    }
};

struct TextCase {
    const char* name;
    std::string text;
};

const std::vector<TextCase>& kept_texts() {
    static const std::vector<TextCase> cases = {
        {"emoji between letters", "A" + GRIN + "B" + THUMB_DARK + "C"},
        {"flag", FLAG_FR},
        {"family joined by zero-width joiners", FAMILY},
        {"musical symbol and rare CJK", G_CLEF + " " + CJK_EXT_B},
        {"private use inside the stand-in range", "x" + PUA_IN_STAND_IN_RANGE + "y"},
        {"private use below it", PUA_LOW},
        {"BMP text passes as before", "Zo\xC3\xAB \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE4\xB8\xAD"},
    };
    return cases;
}

TEST(TextBox, TypedTextIsKeptByteForByte) {
    Box box;
    box.frames();
    for (const TextCase& c : kept_texts()) {
        box.type(c.text);
        box.frames();
        EXPECT_EQ(std::string(box.buf), c.text) << c.name;
        box.clear();
    }
}

TEST(TextBox, TypedEventsKeepTheirOrderAroundHeldText) {
    Box box;
    box.frames();
    // One batch of events between two frames: plain text, an emoji, plain text again.
    for (const std::string& piece : {std::string("x"), GRIN, std::string("y"), std::string("z") + FLAG_FR})
        give_typed_text(ImGui::GetIO(), piece.c_str());
    box.frames(1);
    EXPECT_EQ(std::string(box.buf), "x" + GRIN + "yz" + FLAG_FR);
    // The next batch starts afresh: plain text goes straight to the box again.
    box.type("!");
    EXPECT_EQ(std::string(box.buf), "x" + GRIN + "yz" + FLAG_FR + "!");
}

TEST(TextBox, PastedTextIsKeptAndCopiedTextIsReal) {
    Box box;
    box.frames();
    for (const TextCase& c : kept_texts()) {
        Box::put_on_desktop_clipboard(c.text);
        box.key(SDL_SCANCODE_V, true);
        EXPECT_EQ(std::string(box.buf), c.text) << c.name;
        // Select all and copy: the desktop's clipboard gets the real characters, not stand-ins.
        Box::put_on_desktop_clipboard("");
        box.key(SDL_SCANCODE_A, true);
        box.key(SDL_SCANCODE_C, true);
        EXPECT_EQ(Box::desktop_clipboard(), c.text) << c.name;
        // Cut leaves the box empty and the real text on the clipboard.
        Box::put_on_desktop_clipboard("");
        box.key(SDL_SCANCODE_A, true);
        box.key(SDL_SCANCODE_X, true);
        EXPECT_EQ(Box::desktop_clipboard(), c.text) << c.name;
        EXPECT_STREQ(box.buf, "") << c.name;
    }
}

TEST(TextBox, OneCharacterForBackspaceAndSelection) {
    Box box;
    box.frames();
    box.type("a" + GRIN + CJK_EXT_B);
    box.key(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(std::string(box.buf), "a" + GRIN);
    box.key(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(std::string(box.buf), "a");
    // Shift+Left selects the emoji whole; typing replaces it.
    box.type(G_CLEF + "b");
    box.key(SDL_SCANCODE_LEFT);
    box.key(SDL_SCANCODE_LEFT, false, true);
    box.type(FLAG_FR);
    EXPECT_EQ(std::string(box.buf), "a" + FLAG_FR + "b");
    // Left over the two regional indicators is two steps, then Delete removes the first one.
    box.key(SDL_SCANCODE_LEFT);
    box.key(SDL_SCANCODE_LEFT);
    box.key(SDL_SCANCODE_DELETE);
    EXPECT_EQ(std::string(box.buf), "a" + FLAG_FR.substr(4) + "b");
}

TEST(TextBox, TextAlreadyInTheBufferSurvivesEditing) {
    // As when an own message written on another client is edited: the buffer starts with the text.
    Box box;
    const std::string start = "ok " + GRIN + PUA_IN_STAND_IN_RANGE + FAMILY;
    std::memcpy(box.buf, start.c_str(), start.size() + 1);
    box.focus = false;
    box.frames();
    EXPECT_EQ(std::string(box.buf), start) << "drawing the box leaves the buffer as it was";
    box.focus = true;
    box.frames();
    box.key(SDL_SCANCODE_END);
    box.type("!");
    EXPECT_EQ(std::string(box.buf), start + "!");
    box.key(SDL_SCANCODE_HOME);
    box.key(SDL_SCANCODE_DELETE);
    EXPECT_EQ(std::string(box.buf), start.substr(1) + "!");
}

TEST(TextBox, WhatDoesNotFitIsDroppedWhole) {
    struct Case {
        const char* name;
        size_t size;
        std::string typed, pasted, kept;
    };
    const std::vector<Case> cases = {
        // 8 bytes hold 7 of text: one emoji (4) fits, a second (4 more) does not.
        {"typed", 8, GRIN + GRIN, "", GRIN},
        {"typed after letters", 8, "abc" + GRIN, "", "abc" + GRIN},
        {"pasted", 8, "", "a" + GRIN + GRIN, "a" + GRIN},
        {"exactly full", 9, GRIN + GRIN, "", GRIN + GRIN},
    };
    for (const Case& c : cases) {
        Box box;
        box.size = c.size;
        Box::put_on_desktop_clipboard(c.pasted);
        box.frames();
        if (!c.typed.empty()) box.type(c.typed);
        if (!c.pasted.empty()) box.key(SDL_SCANCODE_V, true);
        box.frames();
        EXPECT_EQ(std::string(box.buf), c.kept) << c.name;
        // The box shows what the buffer keeps: one more Backspace leaves one character less.
        box.key(SDL_SCANCODE_BACKSPACE);
        EXPECT_LT(std::strlen(box.buf), c.kept.size()) << c.name;
    }
}

TEST(TextBox, NumericBoxesTakeNoTypedSymbols) {
    Box box;
    box.flags = ImGuiInputTextFlags_CharsDecimal;
    box.frames();
    box.type("12");
    box.type(GRIN);
    box.type("3");
    EXPECT_STREQ(box.buf, "123");
}

TEST(TextBox, ProgramCopiesWithNoBoxActivePassUnchanged) {
    Box box;
    box.focus = false;
    box_stand_ins().to_box(GRIN);  // the table has at least one entry, so U+F000 is a stand-in
    box.frames();
    // A text holding the stand-in code point itself is the program's real text: copied as it is.
    const std::string real = "\xEF\x80\x80 and " + GRIN;
    ImGui::SetClipboardText(real.c_str());
    EXPECT_EQ(Box::desktop_clipboard(), real);
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), real);
}

// Every text box of the client goes through the seam: a direct Dear ImGui text box anywhere else in
// client/ would bring the replacement characters back.
TEST(TextBox, NoBoxOfTheClientBypassesTheSeam) {
    namespace fs = std::filesystem;
    const fs::path client = fs::path(VYN_SOURCE_DIR) / "client";
    ASSERT_TRUE(fs::is_directory(client));
    std::vector<std::string> bypasses;
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(client)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".hpp") continue;
        if (entry.path().filename() == "text_box.cpp") continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            if (line.find("ImGui::InputText") != std::string::npos)
                bypasses.push_back(entry.path().string() + ":" + std::to_string(number));
    }
    EXPECT_GT(files, 100u);
    EXPECT_TRUE(bypasses.empty()) << ::testing::PrintToString(bypasses);
}

}  // namespace
}  // namespace text_box_test
}  // namespace zenth::client
