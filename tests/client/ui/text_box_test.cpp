// The text boxes' seam, headless with real Dear ImGui frames: characters above U+FFFF and private-use
// characters typed (as SDL text-input events are handed over) or pasted into a box come back from it
// byte for byte, however many different ones a session uses; one such character is one character for
// Backspace and the selection; Ctrl+C gives the real characters; text already in the buffer survives
// editing and drawing; a buffer's size counts real bytes, and a paste too long for the room left goes
// in as far as it fits with a note; pasted Tabs and line breaks never join words; typed text keeps
// its place before the frame's keys and passes the box's filters; a box that sends with Enter, or
// whose caller takes Escape, keeps the keyboard for what is typed next, and a change made to the
// active box at once comes before it; the program's own clipboard reads and writes are never
// converted; and no box of the client bypasses the seam.
#include "client/ui/text_box.hpp"

#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/chat/text_utf8.hpp"
#include "tests/support/client/drawn_text.hpp"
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

// One box over a char buffer of real text (of `size` bytes, 64 unless a test says otherwise), given
// the keyboard on its first frame; one-line unless `multiline`.
struct Box {
    zenth::test::HeadlessImGui gui;
    char buf[4096] = {};
    size_t size = 64;
    ImGuiInputTextFlags flags = 0;
    bool multiline = false;
    bool focus = true;
    // Frames in which the box returned true (with EnterReturnsTrue: Enter), and what runs right after it.
    int returned_true = 0;
    std::function<void()> after_box;

    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 200));
            ImGui::Begin("host");
            if (focus) ImGui::SetKeyboardFocusHere();
            focus = false;
            const bool result = multiline ? input_text_multiline("##box", buf, size, ImVec2(500, 100), flags)
                                          : input_text("##box", buf, size, flags);
            returned_true += result;
            if (after_box) after_box();
            ImGui::End();
        };
    }
    static bool box_active() {
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        return g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
    }
    void key_then_type(int scancode, const std::string& text, bool ctrl = false) {
        gui.key_then_type(scancode, text, body(), ctrl);
    }
    void put(const std::string& text) { std::memcpy(buf, text.c_str(), text.size() + 1); }
    // Puts the text on the clipboard and pastes it with Ctrl+V.
    void paste(const std::string& text) {
        put_on_desktop_clipboard(text);
        key(SDL_SCANCODE_V, true);
    }
    static bool note_shown() {
        const ImGuiWindow* w = ImGui::FindWindowByName("##text_box_cut_note");
        return w && w->Active && zenth::test::drawn_text("##text_box_cut_note") == std::string(PASTE_CUT_NOTE) + "\n";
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

// `count` different characters above U+FFFF, one after another from `first`.
std::string distinct_characters(char32_t first, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) append_utf8(out, first + static_cast<char32_t>(i));
    return out;
}

// Three pastes of a thousand different CJK Extension B characters, then five thousand more of other
// planes, each pasted into an emptied box: more different characters than there are stand-ins, and
// every paste comes back exact; so does an emoji used for the first time after them.
TEST(TextBox, ThousandsOfDifferentCharactersOverASessionStayExact) {
    Box box;
    box.size = 4096;
    box.frames();
    const char32_t firsts[] = {0x20000, 0x20400, 0x20800, 0x1D400, 0x30000, 0x30400, 0x100000, 0x100400};
    for (const char32_t first : firsts) {
        const std::string text = distinct_characters(first, 1000);
        box.paste(text);
        ASSERT_EQ(std::string(box.buf), text) << std::hex << static_cast<uint32_t>(first);
        box.clear();
    }
    const std::string party = "\xF0\x9F\x8E\x8A\xF0\x9F\x8E\x8A\xF0\x9F\x8E\x8A";  // U+1F38A, not used above
    box.type(party);
    EXPECT_EQ(std::string(box.buf), party);
    EXPECT_LE(box_stand_ins().in_use(), AstralMap::CAPACITY);
}

// A table that has handed out every stand-in to text nothing holds any more: drawing a box that needs
// new ones leaves its buffer as it was, and its text is edited as usual. With every stand-in held
// (typed text waiting for its frame), a box that would need one more is drawn from a copy, its buffer
// still keeps the text, and it is edited as usual once the table has room again.
TEST(TextBox, ABoxDrawnWithAFullTableKeepsItsText) {
    AstralMap& map = box_stand_ins();
    map.to_box(distinct_characters(0x40000, AstralMap::CAPACITY));
    ASSERT_EQ(map.in_use(), AstralMap::CAPACITY);
    {
        Box box;
        const std::string saved = "saved " + GRIN + CJK_EXT_B + " " + distinct_characters(0x50000, 10);
        box.put(saved);
        box.focus = false;
        box.frames();
        EXPECT_EQ(std::string(box.buf), saved) << "drawing alone changes nothing";
        box.focus = true;
        box.frames();
        box.key(SDL_SCANCODE_END);
        box.type(G_CLEF);
        EXPECT_EQ(std::string(box.buf), saved + G_CLEF);
    }
    // The box has the keyboard and asks for a callback of its own, which the copy goes without.
    Box held;
    held.flags = ImGuiInputTextFlags_CallbackAlways;
    const std::string other = "other " + distinct_characters(0x60000, 3);
    held.put(other);
    held.frames();
    ASSERT_NE(ImGui::GetActiveID(), 0u);
    give_typed_text(ImGui::GetIO(), distinct_characters(0x70000, AstralMap::CAPACITY).c_str());
    held.put(other + distinct_characters(0x80000, 1));
    held.frames(1);
    EXPECT_EQ(std::string(held.buf), other + distinct_characters(0x80000, 1));
    // What the active box holds still stands for the same characters.
    const ImGuiInputTextState& state = GImGui->InputTextState;
    std::vector<char> shown(static_cast<size_t>(state.CurLenW) * 3 + 1);
    ImTextStrToUtf8(shown.data(), static_cast<int>(shown.size()), state.TextW.Data, state.TextW.Data + state.CurLenW);
    EXPECT_EQ(map.from_box(shown.data()), other);
    // Once the typed text has had its frame, the box is drawn as usual again, its text untouched.
    held.frames();
    EXPECT_EQ(std::string(held.buf), other + distinct_characters(0x80000, 1));
    held.focus = true;
    held.frames();
    held.key(SDL_SCANCODE_END);
    held.type("!");
    EXPECT_EQ(std::string(held.buf), other + distinct_characters(0x80000, 1) + "!");
}

// A buffer's size counts the bytes of real text; a paste longer than the room left goes in as far as
// it fits, cut at a character start, and a note beside the box says that it was cut. A paste that
// fits shows no note.
TEST(TextBox, APasteLongerThanTheRoomLeftGoesInAsFarAsItFitsAndSaysSo) {
    struct Case {
        const char* name;
        size_t size;
        std::string before, pasted, kept;
        bool select_all;
    };
    const std::vector<Case> cases = {
        {"three emoji in 9 bytes: three stand-ins would fit, three emoji do not", 9, "", GRIN + GRIN + GRIN,
         GRIN + GRIN, false},
        {"after letters, cut at a character start", 10, "abc", "x" + GRIN + GRIN, "abcx" + GRIN, false},
        {"long plain text", 8, "ab", "0123456789", "ab01234", false},
        {"in place of the selection", 10, "abcdefgh", GRIN + GRIN + GRIN, GRIN + GRIN, true},
        {"a thousand emoji into the largest composer", 4096, "", distinct_characters(0x1F300, 1100),
         distinct_characters(0x1F300, 1023), false},
    };
    for (const Case& c : cases) {
        Box box;
        box.size = c.size;
        box.put(c.before);
        box.frames();
        box.key(c.select_all ? SDL_SCANCODE_A : SDL_SCANCODE_END, c.select_all);
        box.paste(c.pasted);
        EXPECT_EQ(std::string(box.buf), c.kept) << c.name;
        EXPECT_LE(std::strlen(box.buf), c.size - 1) << c.name;
        box.frames();
        EXPECT_TRUE(Box::note_shown()) << c.name;
    }
    {
        Box box;
        box.frames();
        box.paste("a" + GRIN);
        EXPECT_EQ(std::string(box.buf), "a" + GRIN);
        EXPECT_FALSE(Box::note_shown()) << "a paste that fits";
    }
    // The note goes after a while.
    Box cut;
    cut.size = 4;
    cut.frames();
    cut.paste(GRIN);
    cut.frames();
    ASSERT_TRUE(Box::note_shown());
    for (int i = 0; i < 5; ++i) cut.gui.frame(cut.body(), 1.0f);
    EXPECT_FALSE(Box::note_shown());
}

TEST(TextBox, PastedTabsAndLineBreaksNeverJoinWords) {
    struct Case {
        const char* name;
        bool multiline;
        std::string pasted, kept;
    };
    const std::vector<Case> cases = {
        {"lone CR and Tab, one line", false, "l3\rl4\tT", "l3 l4 T"},
        {"lone CR and Tab, several lines", true, "l3\rl4\tT", "l3\nl4 T"},
        {"CRLF is one line break", true, "a\r\nb\r\n\r\nc", "a\nb\n\nc"},
        {"CRLF and LF in one line", false, "a\r\nb\nc", "a b c"},
        {"other control characters are left out", true, "a\x01" "b\x1b" "c", "abc"},
        {"emoji around them", true, GRIN + "\t" + GRIN + "\r" + FLAG_FR, GRIN + " " + GRIN + "\n" + FLAG_FR},
    };
    for (const Case& c : cases) {
        Box box;
        box.multiline = c.multiline;
        box.frames();
        box.paste(c.pasted);
        EXPECT_EQ(std::string(box.buf), c.kept) << c.name;
    }
}

// Dear ImGui applies the characters typed in a frame before that frame's editing keys; a character
// above U+FFFF typed with Backspace in one frame goes in first, as a letter does, and Backspace then
// takes it.
TEST(TextBox, TypedTextGoesInBeforeTheKeysOfItsFrame) {
    for (const std::string& typed : {GRIN, std::string("x"), "y" + CJK_EXT_B}) {
        Box box;
        box.frames();
        box.type("ab");
        give_typed_text(ImGui::GetIO(), typed.c_str());
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[SDL_SCANCODE_BACKSPACE] = true;
        box.frames(1);
        io.KeysDown[SDL_SCANCODE_BACKSPACE] = false;
        box.frames(1);
        const std::string all = "ab" + typed;
        size_t last = all.size() - 1;
        while ((static_cast<unsigned char>(all[last]) & 0xC0) == 0x80) --last;
        EXPECT_EQ(std::string(box.buf), all.substr(0, last)) << typed;
    }
}

// Text typed after a character that needs a stand-in, in the same batch of events, passes the box's
// filters as any typed text does.
TEST(TextBox, TypedTextAfterAnEmojiPassesTheBoxFilter) {
    struct Case {
        const char* name;
        ImGuiInputTextFlags flags;
        std::string typed, kept;
    };
    const std::vector<Case> cases = {
        {"digits only", ImGuiInputTextFlags_CharsDecimal, "1" + GRIN + "2", "12"},
        {"upper case", ImGuiInputTextFlags_CharsUppercase, "a" + GRIN + "b", "A" + GRIN + "B"},
        {"no blanks", ImGuiInputTextFlags_CharsNoBlank, "a" + GRIN + " b", "a" + GRIN + "b"},
        {"no filter", 0, "a" + GRIN + " b", "a" + GRIN + " b"},
    };
    for (const Case& c : cases) {
        Box box;
        box.flags = c.flags;
        box.frames();
        box.type(c.typed);
        EXPECT_EQ(std::string(box.buf), c.kept) << c.name;
    }
}

// A box that sends its text with Enter stays active over an Enter that would end Dear ImGui's
// editing, and takes what is typed right after it; an Enter that is the box's line break stays one.
TEST(TextBox, EnterThatSendsLeavesTheBoxActiveForWhatIsTypedNext) {
    constexpr ImGuiInputTextFlags SENDS = ImGuiInputTextFlags_EnterReturnsTrue | BOX_ENTER_KEEPS_ACTIVE;
    struct Case {
        const char* name;
        bool multiline;
        ImGuiInputTextFlags flags;
        int key;
        bool ctrl;
        int enters;
        std::string text;
        bool active;
    };
    const std::vector<Case> cases = {
        {"one line, Enter", false, SENDS, SDL_SCANCODE_RETURN, false, 1, "x" + GRIN + "ab", true},
        {"one line, the keypad's Enter", false, SENDS, SDL_SCANCODE_KP_ENTER, false, 1, "x" + GRIN + "ab", true},
        {"Ctrl+Enter breaks the line: Enter", true, SENDS | ImGuiInputTextFlags_CtrlEnterForNewLine,
         SDL_SCANCODE_RETURN, false, 1, "x" + GRIN + "ab", true},
        {"Ctrl+Enter breaks the line: Ctrl+Enter", true, SENDS | ImGuiInputTextFlags_CtrlEnterForNewLine,
         SDL_SCANCODE_RETURN, true, 0, "x\n" + GRIN + "ab", true},
        {"Enter breaks the line: Enter", true, SENDS, SDL_SCANCODE_RETURN, false, 0, "x\n" + GRIN + "ab", true},
        {"Enter breaks the line: Ctrl+Enter", true, SENDS, SDL_SCANCODE_RETURN, true, 1, "x" + GRIN + "ab", true},
        // A box that does not ask for it ends its editing on Enter, as Dear ImGui's boxes do.
        {"without the flag", false, ImGuiInputTextFlags_EnterReturnsTrue, SDL_SCANCODE_RETURN, false, 1, "x", false},
    };
    for (const Case& c : cases) {
        Box box;
        box.multiline = c.multiline;
        box.flags = c.flags;
        box.frames();
        box.type("x");
        ASSERT_TRUE(Box::box_active()) << c.name;
        box.returned_true = 0;
        box.key_then_type(c.key, GRIN + "ab", c.ctrl);
        EXPECT_EQ(box.returned_true, c.enters) << c.name;
        EXPECT_EQ(std::string(box.buf), c.text) << c.name;
        EXPECT_EQ(Box::box_active(), c.active) << c.name;
    }
}

// Escape in a box whose caller acts on it neither ends the editing nor puts back the text the box
// had when it became active.
TEST(TextBox, EscapeForTheCallerLeavesTheTextAndTheKeyboard) {
    for (const bool kept : {true, false}) {
        Box box;
        box.multiline = true;
        box.flags = kept ? BOX_ESCAPE_KEEPS_ACTIVE : 0;
        box.put("x");
        box.frames();  // the box became active with "x", which Escape would put back
        box.key(SDL_SCANCODE_END, true);
        box.type("y");
        box.key_then_type(SDL_SCANCODE_ESCAPE, "z");
        EXPECT_EQ(std::string(box.buf), kept ? "xyz" : "x") << kept;
        EXPECT_EQ(Box::box_active(), kept) << kept;
    }
}

// A change the program makes to the active box at once comes before what is typed in the next
// frame; the undo record of the text it replaced is gone; a box that is not active is left alone.
TEST(TextBox, AChangeToTheActiveBoxComesBeforeWhatIsTypedNext) {
    struct Change {
        std::string text;
        int calls = 0;
    };
    const auto replace = [](ImGuiInputTextCallbackData* data) {
        auto* change = static_cast<Change*>(data->UserData);
        ++change->calls;
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, box_text_of(change->text).c_str());
        data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
        return 0;
    };
    Box box;
    box.multiline = true;
    box.frames();
    box.type("hello " + CJK_EXT_B);
    Change change{G_CLEF + "x"};
    bool changed = false;
    box.after_box = [&] {
        changed = edit_active_box(ImGui::GetID("##box"), box.buf, box.size, replace, &change);
        box.after_box = nullptr;
    };
    box.frames(1);
    EXPECT_TRUE(changed);
    EXPECT_EQ(std::string(box.buf), G_CLEF + "x") << "the caller's buffer holds the real text at once";
    box.type("a");
    box.type(GRIN);
    EXPECT_EQ(std::string(box.buf), G_CLEF + "xa" + GRIN);
    // Ctrl+Z takes back what was typed after the change, and no more: the replaced text's record is
    // gone, and the box goes on as before.
    for (int i = 0; i < 4; ++i) box.key(SDL_SCANCODE_Z, true);
    EXPECT_EQ(std::string(box.buf), G_CLEF + "x");
    box.type("!");
    EXPECT_EQ(std::string(box.buf), G_CLEF + "x!");

    // Not active: nothing runs, the buffer stays.
    box.key(SDL_SCANCODE_ESCAPE);
    ASSERT_FALSE(Box::box_active());
    const std::string before = box.buf;
    box.after_box = [&] { changed = edit_active_box(ImGui::GetID("##box"), box.buf, box.size, replace, &change); };
    box.frames(1);
    EXPECT_FALSE(changed);
    EXPECT_EQ(change.calls, 1);
    EXPECT_EQ(std::string(box.buf), before);
}

// The program's own copies and reads (a menu item, a button) are never converted, whether a box is
// active or not: a text holding a code point that is a stand-in is the program's real text.
TEST(TextBox, ProgramClipboardReadsAndWritesAreNeverConverted) {
    for (const bool active : {false, true}) {
        Box box;
        box.focus = active;
        box.frames();
        ASSERT_EQ(ImGui::GetActiveID() != 0, active);
        box_stand_ins().to_box(GRIN);
        const std::string real = "\xEF\x80\x80 and \xEE\x80\x81 and " + GRIN;
        ImGui::SetClipboardText(real.c_str());
        EXPECT_EQ(Box::desktop_clipboard(), real) << active;
        EXPECT_EQ(std::string(ImGui::GetClipboardText()), real) << active;
        // The box itself still gets box text for Ctrl+V and gives real text for Ctrl+C.
        if (!active) continue;
        box.paste(real);
        EXPECT_EQ(std::string(box.buf), real);
        Box::put_on_desktop_clipboard("");
        box.key(SDL_SCANCODE_A, true);
        box.key(SDL_SCANCODE_C, true);
        EXPECT_EQ(Box::desktop_clipboard(), real);
    }
}

TEST(TextBox, FillingABufferKeepsTheTextAndCutsAtACharacterStart) {
    struct Case {
        const char* name;
        size_t size;
        std::string text, kept;
        bool whole;
    };
    const std::vector<Case> cases = {
        {"emoji kept as they are", 32, "\xF0\x9F\x8E\xAE playing", "\xF0\x9F\x8E\xAE playing", true},
        {"exactly full", 5, GRIN, GRIN, true},
        {"cut before a character that does not fit", 8, "Home " + GRIN, "Home ", false},
        {"cut at a NUL", 16, std::string("ab\0cd", 5), "ab", false},
        {"bytes that are not UTF-8 kept", 8, "a\xFF" "b", "a\xFF" "b", true},
    };
    for (const Case& c : cases) {
        std::vector<char> buf(c.size, 'x');
        EXPECT_EQ(fill_box_buffer(buf.data(), buf.size(), c.text), c.whole) << c.name;
        EXPECT_EQ(std::string(buf.data()), c.kept) << c.name;
    }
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
