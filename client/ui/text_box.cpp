#include "client/ui/text_box.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/chat/text_utf8.hpp"
#include "client/ui/bounded_text.hpp"

namespace zenth::client {

// ---- AstralMap ----

std::string AstralMap::to_box(std::string_view text, Invalid invalid) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Decoded d = decode_utf8_at(text, pos);
        if ((!d.valid || d.code_point == 0) && invalid == Invalid::Keep) {
            out.append(text, pos, d.length);
            pos += d.length;
            continue;
        }
        pos += d.length;
        char32_t cp = d.valid ? d.code_point : UTF8_REPLACEMENT_CHARACTER;
        if (cp == 0) cp = UTF8_REPLACEMENT_CHARACTER;
        const bool needs_stand_in = cp > 0xFFFF || (cp >= BASE && cp < BASE + MAX_ENTRIES);
        if (needs_stand_in) {
            auto it = std::find(originals_.begin(), originals_.end(), cp);
            if (it != originals_.end()) {
                cp = BASE + static_cast<char32_t>(it - originals_.begin());
            } else if (originals_.size() < MAX_ENTRIES) {
                originals_.push_back(cp);
                cp = BASE + static_cast<char32_t>(originals_.size() - 1);
            } else {
                std::fprintf(stderr, "[TextBox] Too many distinct characters above U+FFFF; U+%X replaced\n",
                             static_cast<unsigned>(cp));
                cp = UTF8_REPLACEMENT_CHARACTER;
            }
        }
        append_utf8(out, cp);
    }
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

bool AstralMap::is_stand_in(char32_t code_point) const {
    return code_point >= BASE && code_point < BASE + originals_.size();
}

AstralMap& box_stand_ins() {
    static AstralMap map;
    return map;
}

namespace {

// Lead bytes of what the box must not see as it is: U+F000..U+FFFF (the stand-in range) start with
// 0xEF, everything above U+FFFF with 0xF0..0xF4. Text without them passes through untouched.
bool may_hold_box_characters(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p >= 0xEF) return true;
    return false;
}

// The keyboard path of Dear ImGui replaces these (above U+FFFF) or drops them (private use).
bool keyboard_would_change(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Decoded d = decode_utf8_at(text, pos);
        if (d.valid && (d.code_point > 0xFFFF || (d.code_point >= 0xE000 && d.code_point <= 0xF8FF))) return true;
        pos += d.length;
    }
    return false;
}

// Typed text waiting for the box with the keyboard: box text, and the frame count when it was typed
// (events are handled between frames, so the box takes it in the frame after).
struct TypedText {
    std::string text;
    int frame = -1;
};

TypedText& typed_text() {
    static TypedText typed;
    return typed;
}

// What a box was given by its caller; the user data of our callback for one InputText call.
struct BoxCall {
    ImGuiInputTextCallback callback = nullptr;
    void* user_data = nullptr;
    ImGuiInputTextFlags flags = 0;
    // Bytes of real text the caller's buffer holds including its NUL; 0 when the buffer keeps box text.
    size_t real_size = 0;
};

// Typed text goes in where the cursor is, in place of the selection, when it fits whole.
void take_typed_text(ImGuiInputTextCallbackData* data, ImGuiInputTextFlags flags) {
    TypedText& typed = typed_text();
    if (typed.text.empty()) return;
    const bool fresh = typed.frame + 1 == ImGui::GetFrameCount();
    std::string text;
    text.swap(typed.text);
    constexpr ImGuiInputTextFlags NO_TEXT = ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_CharsHexadecimal |
                                            ImGuiInputTextFlags_CharsScientific | ImGuiInputTextFlags_ReadOnly;
    if (!fresh || (flags & NO_TEXT) != 0) return;
    if (data->BufTextLen + static_cast<int>(text.size()) - std::abs(data->SelectionEnd - data->SelectionStart) >=
        data->BufSize)
        return;
    if (data->HasSelection()) {
        const int start = std::min(data->SelectionStart, data->SelectionEnd);
        data->DeleteChars(start, std::abs(data->SelectionEnd - data->SelectionStart));
        data->CursorPos = start;
    }
    const int at = std::clamp(data->CursorPos, 0, data->BufTextLen);
    data->InsertChars(at, text.c_str());
    data->CursorPos = data->SelectionStart = data->SelectionEnd = at + static_cast<int>(text.size());
}

// Bytes a box character takes in real text: a stand-in's original may be longer than the stand-in.
size_t real_length(std::string_view box_char) { return box_stand_ins().from_box(box_char).size(); }

// Real text longer than the caller's buffer loses the characters just before the cursor (what was
// just typed or pasted), so that the box shows what the buffer keeps.
void keep_within(ImGuiInputTextCallbackData* data, size_t real_size) {
    const std::string_view box(data->Buf, static_cast<size_t>(data->BufTextLen));
    size_t real = box_stand_ins().from_box(box).size();
    while (real + 1 > real_size && data->BufTextLen > 0) {
        int end = data->CursorPos > 0 ? std::min(data->CursorPos, data->BufTextLen) : data->BufTextLen;
        int start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(data->Buf[start]) & 0xC0) == 0x80) --start;
        real -= real_length(std::string_view(data->Buf + start, static_cast<size_t>(end - start)));
        data->DeleteChars(start, end - start);
        data->CursorPos = data->SelectionStart = data->SelectionEnd = start;
    }
}

int box_callback(ImGuiInputTextCallbackData* data) {
    BoxCall& call = *static_cast<BoxCall*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
        take_typed_text(data, call.flags);
        if (call.real_size > 0) keep_within(data, call.real_size);
        if ((call.flags & ImGuiInputTextFlags_CallbackAlways) == 0) return 0;
    }
    if (!call.callback) return 0;
    data->UserData = call.user_data;
    const int result = call.callback(data);
    data->UserData = &call;
    return result;
}

// Draws a box over a buffer of real text: box text in, real text out (cut to the buffer).
template <class Draw>
bool draw_over_real_text(char* buf, size_t size, ImGuiInputTextFlags flags, ImGuiInputTextCallback callback,
                         void* user_data, const Draw& draw) {
    if (size == 0) return false;
    if (may_hold_box_characters(buf)) {
        // Stand-ins are never longer than what they stand for, and Invalid::Keep adds nothing.
        const std::string boxed = box_stand_ins().to_box(buf, AstralMap::Invalid::Keep);
        std::memcpy(buf, boxed.c_str(), boxed.size() + 1);
    }
    BoxCall call{callback, user_data, flags, size};
    const bool result = draw(flags | ImGuiInputTextFlags_CallbackAlways, &call);
    if (may_hold_box_characters(buf)) {
        const std::string real = box_stand_ins().from_box(buf);
        const std::string_view kept = utf8_cut(real, size - 1);
        std::memcpy(buf, kept.data(), kept.size());
        buf[kept.size()] = '\0';
    }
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

// Dear ImGui reads and writes the clipboard for Ctrl+V, Ctrl+C and Ctrl+X of the active box; the
// program's own copies (a menu item, a button) happen with no box active.
bool text_box_active() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    return g && g->ActiveId != 0 && g->ActiveId == g->InputTextState.ID;
}

const char* get_clipboard_for_box(void* user_data) {
    const char* text = wrapped_clipboard().get ? wrapped_clipboard().get(user_data) : nullptr;
    if (!text || !text_box_active()) return text;
    static std::string boxed;
    boxed = box_stand_ins().to_box(text);
    return boxed.c_str();
}

void set_clipboard_from_box(void* user_data, const char* text) {
    if (!wrapped_clipboard().set) return;
    if (!text || !text_box_active()) {
        wrapped_clipboard().set(user_data, text);
        return;
    }
    wrapped_clipboard().set(user_data, box_stand_ins().from_box(text).c_str());
}

}  // namespace

bool input_text(const char* label, char* buf, size_t size, ImGuiInputTextFlags flags, ImGuiInputTextCallback callback,
                void* user_data) {
    return draw_over_real_text(buf, size, flags, callback, user_data, [&](ImGuiInputTextFlags f, BoxCall* call) {
        return ImGui::InputText(label, buf, size, f, box_callback, call);
    });
}

bool input_text_with_hint(const char* label, const char* hint, char* buf, size_t size, ImGuiInputTextFlags flags,
                          ImGuiInputTextCallback callback, void* user_data) {
    return draw_over_real_text(buf, size, flags, callback, user_data, [&](ImGuiInputTextFlags f, BoxCall* call) {
        return ImGui::InputTextWithHint(label, hint, buf, size, f, box_callback, call);
    });
}

bool input_text_multiline(const char* label, char* buf, size_t size, const ImVec2& box_size, ImGuiInputTextFlags flags,
                          ImGuiInputTextCallback callback, void* user_data) {
    return draw_over_real_text(buf, size, flags, callback, user_data, [&](ImGuiInputTextFlags f, BoxCall* call) {
        return ImGui::InputTextMultiline(label, buf, size, box_size, f, box_callback, call);
    });
}

bool input_text_multiline_boxed(const char* label, char* buf, size_t size, const ImVec2& box_size,
                                ImGuiInputTextFlags flags, ImGuiInputTextCallback callback, void* user_data) {
    BoxCall call{callback, user_data, flags, 0};
    return ImGui::InputTextMultiline(label, buf, size, box_size, flags | ImGuiInputTextFlags_CallbackAlways,
                                     box_callback, &call);
}

void give_typed_text(ImGuiIO& io, const char* utf8) {
    if (!utf8 || !*utf8) return;
    TypedText& typed = typed_text();
    const int frame = ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : -1;
    if (typed.frame != frame) typed.text.clear();
    // Once text waits, later text of the same batch waits behind it, so the order typed is kept.
    if (typed.text.empty() && !keyboard_would_change(utf8)) {
        io.AddInputCharactersUTF8(utf8);
        return;
    }
    typed.text += box_stand_ins().to_box(utf8);
    typed.frame = frame;
}

void install_box_clipboard(ImGuiIO& io) {
    if (io.GetClipboardTextFn == get_clipboard_for_box) return;
    wrapped_clipboard().get = io.GetClipboardTextFn;
    wrapped_clipboard().set = io.SetClipboardTextFn;
    io.GetClipboardTextFn = get_clipboard_for_box;
    io.SetClipboardTextFn = set_clipboard_from_box;
}

}  // namespace zenth::client
