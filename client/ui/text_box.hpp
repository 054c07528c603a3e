// The one way every text box of the client is drawn and filled, and how a character above U+FFFF
// gets into one and out again.
//
// Dear ImGui 1.86 is built with a 16-bit ImWchar: its text boxes hold one 16-bit unit per character,
// so a character above U+FFFF (emoji, skin tones, flags, rarer CJK, mathematical letters) would come
// back from a box as U+FFFD, and the user would send or store replacement characters. The box
// therefore never sees such a character. Each one is given a private-use stand-in (AstralMap), which
// the box edits as one character (the cursor, the selection and Backspace treat it as one), and which
// is put back wherever the text leaves the box.
//
// Where text is real and where it is box text:
//   - every buffer a caller owns holds real text, always: it is filled with fill_box_buffer (the text
//     as it is, cut at a character start), and the box draws it through input_text* which turns it
//     into box text just before Dear ImGui sees it and back right after. A buffer's size is therefore
//     a limit in bytes of real text, the bytes that are sent and stored: what the box gives back never
//     exceeds it (characters just typed that would go past it are taken out again);
//   - box text exists only inside the seam: in Dear ImGui's own state of the one active box (its text,
//     the text it was activated with, its undo record), in the buffer while it is being drawn, and in
//     typed text waiting for the next frame. A caller's callback sees box text, and so does one that
//     reads the caller's buffer while the box is drawn; the functions below convert positions and
//     text for it.
//
// How long a stand-in lives: the table has one stand-in for each code point of the private-use area
// U+E000..U+F8FF (6,400). A stand-in is handed out when a character first needs one and stays while
// anything above holds it; when the table has no free stand-in left, every stand-in that nothing holds
// any more is given back first, and should that free none, the active box forgets its undo record and
// the text Escape would put back, and what only they held is given back. What holds stand-ins then is
// the active box's text and the text being put into it, together at most twice the largest buffer
// (8,000 bytes of rules: 2 x 2,666 characters that need a stand-in), plus what was typed in one frame.
// So no number of different characters over a session runs the table out, and a stand-in always
// stands for the same character while anything holds it. Should the table be out all the same, a box
// whose text cannot be made into box text is drawn read-only from a copy, and its caller's buffer is
// left as it was.
//
// Typed text (SDL text-input events) reaches the box in the order typed and before the frame's
// editing keys, as Dear ImGui applies plain typed characters (the client's event loop holds what
// follows an editing key for the next frame, so that text and keys keep their order): a character the keyboard path would
// change (above U+FFFF, or private-use, which it drops) goes into Dear ImGui's input queue as a
// placeholder, which the box's character filter turns into the stand-in, so the box's own filters
// (digits only, no blanks, upper case) apply to it and to the text after it as to any typed text.
//
// The clipboard: while the seam draws the active box, Ctrl+V hands the box box text and Ctrl+C /
// Ctrl+X put the real characters on the clipboard (install_box_clipboard wraps the context's clipboard
// functions). A paste has its line breaks made whole first: CRLF is one line break, a lone CR a line
// break in a multi-line box; in a one-line box a line break is a space, and a Tab is a space in a box
// that takes no Tab, so two words never join. A paste longer than the room left goes in as far as it
// fits, cut at a character start, and a note beside the box says that it was cut. Everything the
// program copies or reads itself (a menu item, a button) passes unchanged, whether a box is active or
// not.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zenth::client {

// Reversible stand-ins for the code points a 16-bit text box cannot hold.
class AstralMap {
public:
    // The stand-ins: the private-use area of the BMP (no font the client loads draws there).
    static constexpr char32_t BASE = 0xE000;
    static constexpr size_t CAPACITY = 0x1900;

    // How to_box treats bytes that are not UTF-8.
    enum class Invalid { Replace, Keep };

    // Collects the stand-ins still held: a holder passes each box text (or code point) it keeps.
    class Held {
    public:
        void text(std::string_view box_text);
        void code_point(char32_t code_point);

    private:
        friend class AstralMap;
        explicit Held(std::vector<bool>& held) : held_(held) {}
        std::vector<bool>& held_;
    };
    // Called when the table has no free stand-in: reports everything that still holds stand-ins;
    // when that freed none, called again with `short_of_room` set, when holders drop what they can
    // do without.
    using Holders = std::function<void(Held&, bool short_of_room)>;

    explicit AstralMap(Holders holders = nullptr) : holders_(std::move(holders)) {}

    // UTF-8 for the box: every code point above U+FFFF and every private-use code point becomes its
    // stand-in. With Invalid::Replace, bytes that are not UTF-8 and NUL become U+FFFD; with
    // Invalid::Keep they are copied as they are (the result is then never longer than the text).
    // `complete` (when given) is false when a character got U+FFFD because no stand-in could be had.
    std::string to_box(std::string_view text, Invalid invalid = Invalid::Replace, bool* complete = nullptr);
    // The stand-ins of to_box put back; other text unchanged.
    std::string from_box(std::string_view text) const;
    // Bytes of real text that box text stands for (from_box(text).size()).
    size_t real_size(std::string_view text) const;
    // Whether the code point is a stand-in handed out and not given back.
    bool is_stand_in(char32_t code_point) const;
    // Stand-ins handed out and not given back.
    size_t in_use() const { return by_original_.size(); }

private:
    // The stand-in of a code point, a new one when it has none; 0 when the table is out of them.
    char32_t stand_in_for(char32_t original);
    // Gives back every stand-in the holders no longer report; true when any was given back.
    bool release_unheld(bool short_of_room);

    Holders holders_;
    std::vector<char32_t> originals_;                    // by stand-in index; 0 for one given back
    std::unordered_map<char32_t, char32_t> by_original_;  // original -> stand-in
    std::deque<size_t> free_;                            // given-back indices, the oldest first
    const std::string* converting_ = nullptr;            // the output of the to_box call under way
};

// The process-wide table every box, the clipboard hook and the typed-text queue share; its holders
// are those of the current Dear ImGui context. Only the user-interface thread uses it.
AstralMap& box_stand_ins();

// Fills a box's buffer of `size` bytes from stored or received text: the text as it is (nothing
// replaced), cut at a character start (and at a NUL) so that it fits with its NUL. False when it
// had to be cut.
bool fill_box_buffer(char* buf, size_t size, std::string_view text);
template <size_t N>
bool fill_box_buffer(char (&buf)[N], std::string_view text) {
    return fill_box_buffer(buf, N, text);
}

// A flag of the boxes below, beside ImGuiInputTextFlags_EnterReturnsTrue, for a box whose Enter sends
// its text: an Enter that would end the editing (Enter or the keypad's Enter in a one-line box; in a
// multi-line box Enter without Ctrl when it has ImGuiInputTextFlags_CtrlEnterForNewLine, with Ctrl
// when not) returns true and leaves the box active, so that what is typed right after it goes into
// the box. Dear ImGui would end the editing, and the box would take nothing typed until it had the
// keyboard again, which takes two frames when the program gives it back.
inline constexpr ImGuiInputTextFlags BOX_ENTER_KEEPS_ACTIVE = 1 << 30;
// A flag of the boxes below for a box whose caller acts on Escape itself (ending an edit shown in the
// box): Escape neither ends the editing nor puts back the text the box had when it became active.
inline constexpr ImGuiInputTextFlags BOX_ESCAPE_KEEPS_ACTIVE = 1 << 29;

// Text boxes over a char buffer of `size` bytes that holds real text. Flags, callback and user data
// are the caller's and behave as with Dear ImGui (the callback sees box text); callbacks of our own
// are added. What the box gives back is cut to the buffer on a character start.
bool input_text(const char* label, char* buf, size_t size, ImGuiInputTextFlags flags = 0,
                ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr);
bool input_text_with_hint(const char* label, const char* hint, char* buf, size_t size, ImGuiInputTextFlags flags = 0,
                          ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr);
bool input_text_multiline(const char* label, char* buf, size_t size, const ImVec2& box_size = ImVec2(0, 0),
                          ImGuiInputTextFlags flags = 0, ImGuiInputTextCallback callback = nullptr,
                          void* user_data = nullptr);

// Changes the program makes to the active box, carried out at once. Dear ImGui applies a frame's typed
// characters before the box's callbacks run, so a change left for the callback of the next frame
// (text replaced after a send, a line break, a wrap) would come after the characters typed in that
// frame, and a replacement would wipe them; carried out now, what is typed next goes into the text as
// it now stands.
//
// edit_active_box runs `callback` (with `user_data`) on the text of the box `id` as its
// CallbackAlways would run, when that box is the active one, and writes the box's real text to the
// caller's buffer of `size` bytes. The callback sees box text (in the caller's buffer too, as while
// the box is drawn) and its edits are cut to the buffer as in the box; the box's undo record, which
// describes the text as it was, is dropped when the text changed. False, and nothing run, when `id`
// is not the active box.
bool edit_active_box(ImGuiID id, char* buf, size_t size, ImGuiInputTextCallback callback, void* user_data);

// For a caller's callback, which sees box text: the byte position in real text of a position in the
// box text, the position in the box text of a real one (a position inside a character goes to its
// end), the real text of the box, and real text made into box text for InsertChars.
int real_position(const ImGuiInputTextCallbackData* data, int box_position);
int box_position(const ImGuiInputTextCallbackData* data, int real_position);
std::string real_box_text(const ImGuiInputTextCallbackData* data);
std::string box_text_of(std::string_view real_text);

// What the note beside a box says after a paste that did not fit whole.
inline constexpr const char* PASTE_CUT_NOTE = "The pasted text was too long and was cut to fit.";
// How long the note stays, in seconds.
inline constexpr double PASTE_CUT_NOTE_SECONDS = 4.0;

// Typed text from one text-input event: plain characters go to Dear ImGui's input queue as they
// are, characters its keyboard path would change as placeholders for their stand-ins, in the order
// typed. What no box takes in the next frame is dropped, as Dear ImGui drops characters typed with
// no box active.
void give_typed_text(ImGuiIO& io, const char* utf8);

// Wraps the context's clipboard functions (once; a second call changes nothing): while the seam
// draws the active box, text read from the clipboard is made ready for the box and text written to it
// is made real.
void install_box_clipboard(ImGuiIO& io);

}  // namespace zenth::client
