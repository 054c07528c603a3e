#include "client/ui/text_box.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>

#include "client/chat/text_utf8.hpp"
#include "client/ui/bounded_text.hpp"

namespace zenth::client {

namespace {

bool needs_stand_in(char32_t cp) { return cp > 0xFFFF || (cp >= 0xE000 && cp <= 0xF8FF); }

size_t utf8_length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

}  // namespace

// ---- AstralMap ----

void AstralMap::Held::text(std::string_view box_text) {
    size_t pos = 0;
    while (pos < box_text.size()) {
        const Utf8Decoded d = decode_utf8_at(box_text, pos);
        if (d.valid) code_point(d.code_point);
        pos += d.length;
    }
}

void AstralMap::Held::code_point(char32_t code_point) {
    if (code_point >= BASE && code_point < BASE + CAPACITY) held_[code_point - BASE] = true;
}

bool AstralMap::release_unheld(bool short_of_room) {
    std::vector<bool> held(CAPACITY, false);
    Held marks(held);
    if (converting_) marks.text(*converting_);
    if (holders_) holders_(marks, short_of_room);
    bool any = false;
    for (size_t i = 0; i < originals_.size(); ++i) {
        if (originals_[i] == 0 || held[i]) continue;
        by_original_.erase(originals_[i]);
        originals_[i] = 0;
        free_.push_back(i);
        any = true;
    }
    return any;
}

char32_t AstralMap::stand_in_for(char32_t original) {
    const auto found = by_original_.find(original);
    if (found != by_original_.end()) return found->second;
    if (free_.empty() && originals_.size() >= CAPACITY && !release_unheld(false) && !release_unheld(true)) return 0;
    size_t index = originals_.size();
    if (!free_.empty()) {
        // The longest given back first: a stand-in keeps its last meaning as long as it can.
        index = free_.front();
        free_.pop_front();
    } else {
        originals_.push_back(0);
    }
    originals_[index] = original;
    const char32_t stand_in = BASE + static_cast<char32_t>(index);
    by_original_.emplace(original, stand_in);
    return stand_in;
}

std::string AstralMap::to_box(std::string_view text, Invalid invalid, bool* complete) {
    std::string out;
    out.reserve(text.size());
    // What this call has handed out so far is held by `out` until the caller takes it.
    converting_ = &out;
    bool whole = true;
    size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Decoded d = decode_utf8_at(text, pos);
        if ((!d.valid || d.code_point == 0) && invalid == Invalid::Keep) {
            out.append(text, pos, d.length);
            pos += d.length;
            continue;
        }
        pos += d.length;
        char32_t cp = d.valid && d.code_point != 0 ? d.code_point : UTF8_REPLACEMENT_CHARACTER;
        if (needs_stand_in(cp)) {
            const char32_t stand_in = stand_in_for(cp);
            if (stand_in == 0) {
                if (whole)
                    std::fprintf(stderr, "[TextBox] No stand-in left for U+%X; shown as U+FFFD\n",
                                 static_cast<unsigned>(cp));
                whole = false;
                cp = UTF8_REPLACEMENT_CHARACTER;
            } else {
                cp = stand_in;
            }
        }
        append_utf8(out, cp);
    }
    converting_ = nullptr;
    if (complete) *complete = whole;
    return out;
}

std::string AstralMap::from_box(std::string_view text) const {
    std::string out;
    out.reserve(text.size() + 8);
    size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Decoded d = decode_utf8_at(text, pos);
        if (d.valid && is_stand_in(d.code_point)) {
            append_utf8(out, originals_[d.code_point - BASE]);
        } else {
            out.append(text, pos, d.length);
        }
        pos += d.length;
    }
    return out;
}

size_t AstralMap::real_size(std::string_view text) const {
    size_t size = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Decoded d = decode_utf8_at(text, pos);
        size += d.valid && is_stand_in(d.code_point) ? utf8_length(originals_[d.code_point - BASE]) : d.length;
        pos += d.length;
    }
    return size;
}

bool AstralMap::is_stand_in(char32_t code_point) const {
    return code_point >= BASE && code_point < BASE + originals_.size() && originals_[code_point - BASE] != 0;
}

namespace {

// ---- what holds box text ----

// The box the seam is drawing: its buffer holds box text for the length of the Dear ImGui call.
struct DrawnBox {
    char* buf = nullptr;
    size_t size = 0;
    ImGuiInputTextFlags flags = 0;
    bool multiline = false;
};

DrawnBox*& drawn_box() {
    static DrawnBox* box = nullptr;
    return box;
}

// Makes `box` the box being drawn for its lifetime; a box drawn inside another's call puts the outer
// one back when it is done.
class DrawingBox {
public:
    explicit DrawingBox(DrawnBox& box) : outer_(drawn_box()) { drawn_box() = &box; }
    ~DrawingBox() { drawn_box() = outer_; }
    DrawingBox(const DrawingBox&) = delete;
    DrawingBox& operator=(const DrawingBox&) = delete;

private:
    DrawnBox* const outer_;
};

// Typed characters that need a stand-in, waiting in Dear ImGui's input queue as placeholders for the
// frame after they were typed (events are handled between frames). A placeholder is a code point of
// the surrogate range, which no valid UTF-8 text and so no typed text holds; it carries the low bits
// of its sequence number, so that one dropped by a box's filter does not shift the others.
constexpr ImWchar PLACEHOLDER_FIRST = 0xD800;
constexpr uint32_t PLACEHOLDER_COUNT = 0x800;

struct TypedCharacter {
    uint32_t sequence = 0;
    const ImGuiContext* context = nullptr;
    int frame = -1;
    char32_t stand_in = 0;
};

struct TypedQueue {
    std::deque<TypedCharacter> waiting;
    uint32_t next_sequence = 0;
};

TypedQueue& typed_queue() {
    static TypedQueue queue;
    return queue;
}

int frame_count() { return ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : -1; }

bool is_placeholder(ImWchar c) { return c >= PLACEHOLDER_FIRST && c < PLACEHOLDER_FIRST + PLACEHOLDER_COUNT; }

// Whether the character was typed for the current frame of the current context, or is to be taken
// in the next one.
bool fresh(const TypedCharacter& typed) {
    return typed.context == ImGui::GetCurrentContext() && typed.frame + 1 >= frame_count();
}

// The stand-in a placeholder of this frame's input queue stands for; 0 when it is not one of ours.
char32_t take_typed(ImWchar placeholder) {
    TypedQueue& queue = typed_queue();
    while (!queue.waiting.empty()) {
        const TypedCharacter typed = queue.waiting.front();
        queue.waiting.pop_front();
        if (!fresh(typed)) continue;  // typed for a frame that has passed
        if (PLACEHOLDER_FIRST + typed.sequence % PLACEHOLDER_COUNT == placeholder) return typed.stand_in;
    }
    return 0;
}

void clear_undo_record(ImStb::STB_TexteditState& stb) {
    stb.undostate.undo_point = 0;
    stb.undostate.undo_char_point = 0;
    stb.undostate.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
    stb.undostate.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
}

// Everything that may hold box text, for the table when it runs short: the typed characters still
// waiting, the buffer being drawn and Dear ImGui's state of the active box.
void report_held(AstralMap::Held& held, bool short_of_room) {
    for (const TypedCharacter& typed : typed_queue().waiting)
        if (fresh(typed)) held.code_point(typed.stand_in);
    if (const DrawnBox* box = drawn_box()) held.text(std::string_view(box->buf, strnlen(box->buf, box->size)));
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g) return;
    ImGuiInputTextState& state = g->InputTextState;
    for (int i = 0; i < std::min(state.CurLenW, state.TextW.Size); ++i) held.code_point(state.TextW[i]);
    if (!state.TextA.empty()) held.text(std::string_view(state.TextA.Data, strnlen(state.TextA.Data, state.TextA.Size)));
    if (short_of_room) {
        // The active box forgets its undo record, and Escape keeps the text as it stands.
        clear_undo_record(state.Stb);
        const int len = std::min(state.CurLenW, state.TextW.Size);
        std::vector<ImWchar> wide(state.TextW.Data, state.TextW.Data + len);
        wide.push_back(0);
        state.InitialTextA.resize(len * 3 + 1);
        ImTextStrToUtf8(state.InitialTextA.Data, state.InitialTextA.Size, wide.data(), nullptr);
        return;
    }
    if (!state.InitialTextA.empty())
        held.text(std::string_view(state.InitialTextA.Data, strnlen(state.InitialTextA.Data, state.InitialTextA.Size)));
    for (const ImWchar c : state.Stb.undostate.undo_char) held.code_point(c);
}

}  // namespace

AstralMap& box_stand_ins() {
    static AstralMap map(report_held);
    return map;
}

bool fill_box_buffer(char* buf, size_t size, std::string_view text) {
    if (size == 0) return text.empty();
    const std::string_view whole = text.substr(0, text.find('\0'));
    const std::string_view kept = utf8_cut(whole, size - 1);
    std::memcpy(buf, kept.data(), kept.size());
    buf[kept.size()] = '\0';
    return kept.size() == text.size();
}

namespace {

// Lead bytes of what the box must not see as it is: the private-use area U+E000..U+F8FF starts with
// 0xEE or 0xEF, everything above U+FFFF with 0xF0..0xF4. Text without them passes through untouched.
bool may_hold_box_characters(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0xEE) return true;
    return false;
}

// Turns the real text in a caller's buffer into box text, in place (stand-ins are never longer than
// what they stand for, and Invalid::Keep adds nothing). False when a character could get no stand-in:
// the buffer is then left as it was and `boxed` holds the text with U+FFFD in its place.
bool box_text_in_place(char* buf, size_t size, std::string& boxed) {
    const std::string_view real(buf, strnlen(buf, size));
    if (!may_hold_box_characters(real)) return true;
    bool complete = true;
    boxed = box_stand_ins().to_box(real, AstralMap::Invalid::Keep, &complete);
    if (complete) std::memcpy(buf, boxed.c_str(), boxed.size() + 1);
    return complete;
}

// The keyboard path of Dear ImGui replaces these (above U+FFFF), drops them (private use) or reads
// them its own way (bytes that are not UTF-8).
bool keyboard_would_change(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Decoded d = decode_utf8_at(text, pos);
        if (!d.valid || needs_stand_in(d.code_point)) return true;
        pos += d.length;
    }
    return false;
}

// What a box was given by its caller; the user data of our callback for one InputText call.
struct BoxCall {
    ImGuiInputTextCallback callback = nullptr;
    void* user_data = nullptr;
    ImGuiInputTextFlags flags = 0;
    // Bytes of real text the caller's buffer holds, its NUL included.
    size_t size = 0;
};

// Real text longer than the caller's buffer loses the characters just before the cursor (what was
// just typed), so that the box shows what the buffer keeps.
void keep_within(ImGuiInputTextCallbackData* data, size_t size) {
    AstralMap& map = box_stand_ins();
    size_t real = map.real_size(std::string_view(data->Buf, static_cast<size_t>(data->BufTextLen)));
    while (real + 1 > size && data->BufTextLen > 0) {
        const int end = data->CursorPos > 0 ? std::min(data->CursorPos, data->BufTextLen) : data->BufTextLen;
        int start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(data->Buf[start]) & 0xC0) == 0x80) --start;
        real -= map.real_size(std::string_view(data->Buf + start, static_cast<size_t>(end - start)));
        data->DeleteChars(start, end - start);
        data->CursorPos = data->SelectionStart = data->SelectionEnd = start;
    }
}

int box_callback(ImGuiInputTextCallbackData* data) {
    BoxCall& call = *static_cast<BoxCall*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) {
        if (is_placeholder(data->EventChar)) {
            const char32_t stand_in = take_typed(data->EventChar);
            if (stand_in == 0) return 1;
            data->EventChar = static_cast<ImWchar>(stand_in);
        }
        if ((call.flags & ImGuiInputTextFlags_CallbackCharFilter) == 0) return 0;
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
        keep_within(data, call.size);
        if ((call.flags & ImGuiInputTextFlags_CallbackAlways) == 0) return 0;
    }
    if (!call.callback) return 0;
    data->UserData = call.user_data;
    const int result = call.callback(data);
    data->UserData = &call;
    return result;
}

// ---- the note after a paste that was cut ----

struct CutNote {
    const ImGuiContext* context = nullptr;
    ImGuiID box = 0;
    double until = 0;
};

CutNote& cut_note() {
    static CutNote note;
    return note;
}

// Beside the box just drawn, below it or above it when there is no room below, in front of every
// window and taking no input.
void draw_cut_note(ImGuiID box) {
    CutNote& note = cut_note();
    if (note.box == 0 || note.box != box || note.context != ImGui::GetCurrentContext()) return;
    if (ImGui::GetTime() > note.until) {
        note.box = 0;
        return;
    }
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float needed = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().WindowPadding.y * 2.0f;
    const bool below = max.y + needed <= viewport->WorkPos.y + viewport->WorkSize.y;
    ImGui::SetNextWindowPos(below ? ImVec2(min.x, max.y + 2.0f) : ImVec2(min.x, min.y - 2.0f), ImGuiCond_Always,
                            below ? ImVec2(0, 0) : ImVec2(0, 1));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoDecoration |
                                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings;
    ImGui::Begin("##text_box_cut_note", nullptr, flags);
    ImGui::TextUnformatted(PASTE_CUT_NOTE);
    ImGui::End();
}

// ---- drawing ----

// Whether the box `id` is active and takes keys in this frame (a box activated in this frame takes none).
bool takes_keys(ImGuiID id) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.ActiveId == id && !g.ActiveIdIsJustActivated;
}

// Whether an Enter of this frame (pressed or repeated) ends the editing of a box, as Dear ImGui 1.86
// reads it: every Enter in a one-line box; in a multi-line box Enter without Ctrl when Ctrl+Enter is
// its line break, else Ctrl+Enter.
bool enter_ends_editing(ImGuiInputTextFlags flags, bool multiline) {
    const ImGuiIO& io = ImGui::GetIO();
    if (!ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Enter]) && !ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_KeyPadEnter]))
        return false;
    if (!multiline) return true;
    return (flags & ImGuiInputTextFlags_CtrlEnterForNewLine) != 0 ? !io.KeyCtrl : io.KeyCtrl;
}

// Keys kept out of a box's sight while it is drawn: the key map names no key for them, and the
// navigation input that NewFrame made of them (which a box reads as well) is not down.
class HiddenKeys {
public:
    void key(ImGuiKey key) {
        ImGuiIO& io = ImGui::GetIO();
        keys_.push_back({key, io.KeyMap[key]});
        io.KeyMap[key] = -1;
    }
    void nav_input(ImGuiNavInput input) {
        ImGuiIO& io = ImGui::GetIO();
        inputs_.push_back({input, io.NavInputs[input], io.NavInputsDownDuration[input]});
        io.NavInputs[input] = 0.0f;
        io.NavInputsDownDuration[input] = -1.0f;
    }
    ~HiddenKeys() {
        ImGuiIO& io = ImGui::GetIO();
        for (const Key& k : keys_) io.KeyMap[k.key] = k.index;
        for (const Input& i : inputs_) {
            io.NavInputs[i.input] = i.value;
            io.NavInputsDownDuration[i.input] = i.duration;
        }
    }

private:
    struct Key {
        ImGuiKey key;
        int index;
    };
    struct Input {
        ImGuiNavInput input;
        float value, duration;
    };
    std::vector<Key> keys_;
    std::vector<Input> inputs_;
};

// Draws a box over a buffer of real text: box text in, real text out (cut to the buffer). `draw`
// draws the Dear ImGui box over the buffer it is given.
template <class Draw>
bool draw_over_real_text(const char* label, char* buf, size_t size, bool multiline, ImGuiInputTextFlags flags,
                         ImGuiInputTextCallback callback, void* user_data, const Draw& draw) {
    if (size == 0) return false;
    const ImGuiID id = ImGui::GetID(label);
    const bool enter_keeps_active = (flags & BOX_ENTER_KEEPS_ACTIVE) != 0;
    const bool escape_keeps_active = (flags & BOX_ESCAPE_KEEPS_ACTIVE) != 0;
    flags &= ~(BOX_ENTER_KEEPS_ACTIVE | BOX_ESCAPE_KEEPS_ACTIVE);
    if (std::string boxed; !box_text_in_place(buf, size, boxed)) {
        // No stand-in could be had: the box shows a copy and cannot be edited, and the caller's
        // text stays as it is. It gives up the keyboard: an active read-only box takes the copy
        // into Dear ImGui's state, which would write it back once the box is drawn as usual.
        if (ImGui::GetActiveID() == id) ImGui::ClearActiveID();
        std::vector<char> copy(size, '\0');
        std::memcpy(copy.data(), boxed.data(), std::min(boxed.size(), size - 1));
        constexpr ImGuiInputTextFlags CALLBACKS =
            ImGuiInputTextFlags_CallbackCompletion | ImGuiInputTextFlags_CallbackHistory |
            ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_CallbackCharFilter |
            ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackResize;
        draw(copy.data(), (flags & ~CALLBACKS) | ImGuiInputTextFlags_ReadOnly, nullptr, nullptr);
        if (ImGui::GetActiveID() == id) ImGui::ClearActiveID();
        return false;
    }
    BoxCall call{callback, user_data, flags, size};
    DrawnBox box{buf, size, flags, multiline};
    const ImGuiInputTextFlags drawn_flags = flags | ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_CallbackCharFilter;
    bool result = false;
    {
        const DrawingBox drawing(box);
        HiddenKeys hidden;
        const bool keys = takes_keys(id);
        const bool enter = keys && enter_keeps_active && enter_ends_editing(flags, multiline);
        if (enter) {
            hidden.key(ImGuiKey_Enter);
            hidden.key(ImGuiKey_KeyPadEnter);
            hidden.nav_input(ImGuiNavInput_Input);
        }
        if (keys && escape_keeps_active && ImGui::IsKeyPressed(ImGui::GetIO().KeyMap[ImGuiKey_Escape])) {
            hidden.key(ImGuiKey_Escape);
            hidden.nav_input(ImGuiNavInput_Cancel);
        }
        result = draw(buf, drawn_flags, box_callback, &call) || enter;  // `enter`: the Enter the box did not see
    }
    const std::string_view after(buf, strnlen(buf, size));
    if (may_hold_box_characters(after)) {
        const std::string back = box_stand_ins().from_box(after);
        fill_box_buffer(buf, size, back);
    }
    draw_cut_note(id);
    return result;
}

// ---- clipboard ----

struct ClipboardFunctions {
    const char* (*get)(void*) = nullptr;
    void (*set)(void*, const char*) = nullptr;
};

ClipboardFunctions& wrapped_clipboard() {
    static ClipboardFunctions functions;
    return functions;
}

// Dear ImGui reads and writes the clipboard for Ctrl+V, Ctrl+C and Ctrl+X of the active box, inside
// the call that draws it; the program's own copies and reads happen outside any box's drawing.
const DrawnBox* box_using_clipboard() {
    const DrawnBox* box = drawn_box();
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (!box || !g || g->ActiveId == 0 || g->ActiveId != g->InputTextState.ID) return nullptr;
    return box;
}

// Pasted text as the box is to take it: valid UTF-8 up to a NUL; CRLF one line break and a lone CR
// a line break in a multi-line box; in a one-line box every line break a space; a Tab a space unless
// the box takes Tabs; other control characters (which the box drops) left out.
std::string paste_form(std::string_view text, bool multiline, bool tabs) {
    std::string out;
    out.reserve(text.size());
    const char* line_break = multiline ? "\n" : " ";
    size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Decoded d = decode_utf8_at(text, pos);
        const char32_t cp = d.valid ? d.code_point : UTF8_REPLACEMENT_CHARACTER;
        pos += d.length;
        if (cp == 0) break;
        if (cp == '\r') {
            if (pos < text.size() && text[pos] == '\n') ++pos;
            out += line_break;
        } else if (cp == '\n') {
            out += line_break;
        } else if (cp == '\t') {
            out += tabs ? "\t" : " ";
        } else if (cp >= 0x20) {
            append_utf8(out, cp);
        }
    }
    return out;
}

// Bytes of real text the active box can still take in place of its selection.
size_t room_left(const DrawnBox& box) {
    const ImGuiInputTextState& state = ImGui::GetCurrentContext()->InputTextState;
    const AstralMap& map = box_stand_ins();
    const int len = std::min(state.CurLenW, state.TextW.Size);
    const int from = std::clamp(std::min(state.Stb.select_start, state.Stb.select_end), 0, len);
    const int to = std::clamp(std::max(state.Stb.select_start, state.Stb.select_end), 0, len);
    size_t kept = 0;
    for (int i = 0; i < len; ++i) {
        if (i >= from && i < to) continue;
        const char32_t c = state.TextW[i];
        if (map.is_stand_in(c)) {
            std::string one;
            append_utf8(one, c);
            kept += map.real_size(one);
        } else {
            kept += utf8_length(c);
        }
    }
    return box.size - 1 > kept ? box.size - 1 - kept : 0;
}

const char* get_clipboard_for_box(void* user_data) {
    const char* text = wrapped_clipboard().get ? wrapped_clipboard().get(user_data) : nullptr;
    const DrawnBox* box = box_using_clipboard();
    if (!text || !box) return text;
    std::string pasted = paste_form(text, box->multiline, (box->flags & ImGuiInputTextFlags_AllowTabInput) != 0);
    const size_t room = room_left(*box);
    if (pasted.size() > room) {
        pasted = std::string(utf8_cut(pasted, room));
        const ImGuiContext* g = ImGui::GetCurrentContext();
        cut_note() = CutNote{g, g->InputTextState.ID, ImGui::GetTime() + PASTE_CUT_NOTE_SECONDS};
    }
    static std::string boxed;
    boxed = box_stand_ins().to_box(pasted);
    return boxed.c_str();
}

void set_clipboard_from_box(void* user_data, const char* text) {
    if (!wrapped_clipboard().set) return;
    if (!text || !box_using_clipboard()) {
        wrapped_clipboard().set(user_data, text);
        return;
    }
    wrapped_clipboard().set(user_data, box_stand_ins().from_box(text).c_str());
}

}  // namespace

bool input_text(const char* label, char* buf, size_t size, ImGuiInputTextFlags flags, ImGuiInputTextCallback callback,
                void* user_data) {
    return draw_over_real_text(label, buf, size, false, flags, callback, user_data,
                               [&](char* target, ImGuiInputTextFlags f, ImGuiInputTextCallback cb, void* data) {
                                   return ImGui::InputText(label, target, size, f, cb, data);
                               });
}

bool input_text_with_hint(const char* label, const char* hint, char* buf, size_t size, ImGuiInputTextFlags flags,
                          ImGuiInputTextCallback callback, void* user_data) {
    return draw_over_real_text(label, buf, size, false, flags, callback, user_data,
                               [&](char* target, ImGuiInputTextFlags f, ImGuiInputTextCallback cb, void* data) {
                                   return ImGui::InputTextWithHint(label, hint, target, size, f, cb, data);
                               });
}

bool input_text_multiline(const char* label, char* buf, size_t size, const ImVec2& box_size, ImGuiInputTextFlags flags,
                          ImGuiInputTextCallback callback, void* user_data) {
    return draw_over_real_text(label, buf, size, true, flags, callback, user_data,
                               [&](char* target, ImGuiInputTextFlags f, ImGuiInputTextCallback cb, void* data) {
                                   return ImGui::InputTextMultiline(label, target, size, box_size, f, cb, data);
                               });
}

bool edit_active_box(ImGuiID id, char* buf, size_t size, ImGuiInputTextCallback callback, void* user_data) {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || id == 0 || size == 0 || !callback || g->ActiveId != id || g->InputTextState.ID != id) return false;
    ImGuiInputTextState& state = g->InputTextState;
    if ((state.Flags & ImGuiInputTextFlags_ReadOnly) != 0 || state.BufCapacityA <= 0 || state.TextW.Size == 0)
        return false;
    // The caller's buffer holds box text while the callback runs, as while the box is drawn.
    if (std::string boxed; !box_text_in_place(buf, size, boxed)) return false;
    // The callback gets what Dear ImGui gives a box's callback: the box's UTF-8 text in its own
    // buffer (refreshed from the 16-bit text, as in every frame of an active box), positions in bytes.
    const int length_w = std::clamp(state.CurLenW, 0, std::max(0, state.TextW.Size - 1));
    const ImWchar* wide = state.TextW.Data;
    state.TextA.resize(state.TextW.Size * 4 + 1);
    const int length_a = ImTextStrToUtf8(state.TextA.Data, state.TextA.Size, wide, wide + length_w);
    state.TextA[length_a] = '\0';
    state.TextAIsValid = true;
    const auto byte_at = [&](int w) { return ImTextCountUtf8BytesFromStr(wide, wide + std::clamp(w, 0, length_w)); };
    ImGuiInputTextCallbackData data;
    data.EventFlag = ImGuiInputTextFlags_CallbackAlways;
    data.Flags = state.Flags;
    data.Buf = state.TextA.Data;
    data.BufTextLen = length_a;
    data.BufSize = state.BufCapacityA;
    data.CursorPos = byte_at(state.Stb.cursor);
    data.SelectionStart = byte_at(state.Stb.select_start);
    data.SelectionEnd = byte_at(state.Stb.select_end);
    BoxCall call{callback, user_data, ImGuiInputTextFlags_CallbackAlways, size};
    data.UserData = &call;
    DrawnBox box{buf, size, state.Flags, !state.Stb.single_line};
    {
        const DrawingBox drawing(box);
        box_callback(&data);
    }

    // Taken back as Dear ImGui takes a callback's edit, the undo record dropped with the old text.
    if (data.BufDirty) {
        state.CurLenW = ImTextStrFromUtf8(state.TextW.Data, state.TextW.Size, data.Buf, nullptr);
        state.CurLenA = data.BufTextLen;
        clear_undo_record(state.Stb);
    }
    const auto char_at = [&](int byte) {
        return ImTextCountCharsFromUtf8(data.Buf, data.Buf + std::clamp(byte, 0, data.BufTextLen));
    };
    state.Stb.cursor = char_at(data.CursorPos);
    state.Stb.select_start = char_at(data.SelectionStart);
    state.Stb.select_end = char_at(data.SelectionEnd);
    state.Stb.has_preferred_x = 0;
    state.CursorClamp();
    state.CursorAnimReset();
    state.CursorFollow = true;
    fill_box_buffer(buf, size, box_stand_ins().from_box(std::string_view(data.Buf, static_cast<size_t>(data.BufTextLen))));
    return true;
}

int real_position(const ImGuiInputTextCallbackData* data, int box_position) {
    const int at = std::clamp(box_position, 0, data->BufTextLen);
    return static_cast<int>(box_stand_ins().real_size(std::string_view(data->Buf, static_cast<size_t>(at))));
}

int box_position(const ImGuiInputTextCallbackData* data, int real_position) {
    const AstralMap& map = box_stand_ins();
    const std::string_view text(data->Buf, static_cast<size_t>(data->BufTextLen));
    size_t pos = 0;
    int real = 0;
    while (pos < text.size() && real < real_position) {
        const size_t length = decode_utf8_at(text, pos).length;
        real += static_cast<int>(map.real_size(text.substr(pos, length)));
        pos += length;
    }
    return static_cast<int>(pos);
}

std::string real_box_text(const ImGuiInputTextCallbackData* data) {
    return box_stand_ins().from_box(std::string_view(data->Buf, static_cast<size_t>(data->BufTextLen)));
}

std::string box_text_of(std::string_view real_text) {
    return box_stand_ins().to_box(real_text, AstralMap::Invalid::Keep);
}

void give_typed_text(ImGuiIO& io, const char* utf8) {
    if (!utf8 || !*utf8) return;
    const std::string_view text(utf8);
    if (!keyboard_would_change(text)) {
        io.AddInputCharactersUTF8(utf8);
        return;
    }
    TypedQueue& queue = typed_queue();
    const int frame = frame_count();
    while (!queue.waiting.empty() &&
           (queue.waiting.front().frame != frame || queue.waiting.front().context != ImGui::GetCurrentContext()))
        queue.waiting.pop_front();
    size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Decoded d = decode_utf8_at(text, pos);
        pos += d.length;
        const char32_t cp = d.valid ? d.code_point : UTF8_REPLACEMENT_CHARACTER;
        if (cp == 0) continue;
        if (!needs_stand_in(cp)) {
            io.AddInputCharacter(cp);
            continue;
        }
        std::string one;
        append_utf8(one, cp);
        const char32_t stand_in = decode_utf8_at(box_stand_ins().to_box(one), 0).code_point;
        const TypedCharacter typed{queue.next_sequence++, ImGui::GetCurrentContext(), frame, stand_in};
        queue.waiting.push_back(typed);
        io.InputQueueCharacters.push_back(static_cast<ImWchar>(PLACEHOLDER_FIRST + typed.sequence % PLACEHOLDER_COUNT));
    }
}

void install_box_clipboard(ImGuiIO& io) {
    if (io.GetClipboardTextFn == get_clipboard_for_box) return;
    wrapped_clipboard().get = io.GetClipboardTextFn;
    wrapped_clipboard().set = io.SetClipboardTextFn;
    io.GetClipboardTextFn = get_clipboard_for_box;
    io.SetClipboardTextFn = set_clipboard_from_box;
}

}  // namespace zenth::client
