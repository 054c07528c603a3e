// The one way every text box of the client is drawn, and how a character above U+FFFF gets into one
// and out again.
//
// Dear ImGui 1.86 is built with a 16-bit ImWchar: its text boxes hold one 16-bit unit per character,
// so a character above U+FFFF (emoji, skin tones, flags, rarer CJK, mathematical letters) would come
// back from a box as U+FFFD, and the user would send or store replacement characters. The box
// therefore never sees such a character. Each one is given a private-use stand-in from one table
// shared by the whole process (AstralMap), which the box edits as one character (the cursor, the
// selection and Backspace treat it as one), and which is put back wherever the text leaves the box:
//
//   - a buffer drawn by input_text / input_text_with_hint / input_text_multiline holds the user's
//     real text between frames: it is turned into box text just before the box is drawn and back
//     right after, so the caller reads, sends and stores real characters;
//   - typed text (SDL text-input events) holding such a character is not handed to Dear ImGui, whose
//     keyboard path would replace it (and drops private-use characters): give_typed_text queues it,
//     and the box that has the keyboard inserts it at the cursor through its always-called callback,
//     in the order it was typed;
//   - Ctrl+V hands the box stand-ins and Ctrl+C / Ctrl+X out of a box put the real characters on the
//     clipboard (install_box_clipboard wraps the context's clipboard functions); copies the program
//     makes itself, with no box active, pass unchanged.
//
// A private-use character inside the stand-in range that the user writes himself gets a stand-in of
// its own, so it too comes back as itself. The stand-ins are never drawn for others, sent or stored.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zenth::client {

// Reversible stand-ins for the code points a 16-bit text box cannot hold.
class AstralMap {
public:
    // First stand-in code point; MAX_ENTRIES stand-ins follow it (inside the BMP private-use area,
    // away from U+E000, where private-use glyphs of fonts usually start).
    static constexpr char32_t BASE = 0xF000;
    static constexpr size_t MAX_ENTRIES = 0x700;

    // How to_box treats bytes that are not UTF-8.
    enum class Invalid { Replace, Keep };

    // UTF-8 for the box: every code point above U+FFFF, and every code point that happens to lie in
    // the stand-in range, becomes its stand-in. With Invalid::Replace, bytes that are not UTF-8 and
    // NUL become U+FFFD; with Invalid::Keep they are copied as they are (the result is then never
    // longer than the text). When the table is full a further new character becomes U+FFFD (and
    // one "[TextBox]" line says so).
    std::string to_box(std::string_view text, Invalid invalid = Invalid::Replace);
    // The stand-ins of to_box put back; other text unchanged.
    std::string from_box(std::string_view text) const;
    // Whether the code point is one of the stand-ins handed out so far.
    bool is_stand_in(char32_t code_point) const;

private:
    std::vector<char32_t> originals_;
};

// The process-wide table every box, the clipboard hook and the typed-text queue share. Only the
// user-interface thread uses it.
AstralMap& box_stand_ins();

// Text boxes over a char buffer of `size` bytes that holds real text. Flags, callback and user data
// are the caller's and behave as with Dear ImGui (the callback sees box text); an always-called
// callback of our own is added. What the box gives back is cut to the buffer on a character start:
// text typed or pasted past the end is dropped.
bool input_text(const char* label, char* buf, size_t size, ImGuiInputTextFlags flags = 0,
                ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr);
bool input_text_with_hint(const char* label, const char* hint, char* buf, size_t size, ImGuiInputTextFlags flags = 0,
                          ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr);
bool input_text_multiline(const char* label, char* buf, size_t size, const ImVec2& box_size = ImVec2(0, 0),
                          ImGuiInputTextFlags flags = 0, ImGuiInputTextCallback callback = nullptr,
                          void* user_data = nullptr);
// A multi-line box whose buffer already holds box text (the composers keep stand-ins in their buffers
// because their cursor bookkeeping counts box bytes); only typed text is added.
bool input_text_multiline_boxed(const char* label, char* buf, size_t size, const ImVec2& box_size,
                                ImGuiInputTextFlags flags, ImGuiInputTextCallback callback, void* user_data);

// Typed text from one text-input event: text that Dear ImGui's keyboard path would change (a
// character above U+FFFF or in the private-use area U+E000..U+F8FF), and any text after such text in
// the same batch of events, waits for the box with the keyboard in the next frame; other text goes to
// io.AddInputCharactersUTF8. Text that no box takes in that frame is dropped, as Dear ImGui drops
// characters typed with no box active.
void give_typed_text(ImGuiIO& io, const char* utf8);

// Wraps the context's clipboard functions (once; a second call changes nothing): while a text box is
// active, text read from the clipboard is turned into box text and text written to it into real text.
void install_box_clipboard(ImGuiIO& io);

}  // namespace zenth::client
