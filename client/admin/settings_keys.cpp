// Key binders and the Keyboard Shortcuts page.
#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>

#include <string>

#include "client/admin/settings_panel.hpp"
#include "client/app/client_config.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

namespace {

constexpr int SCANCODE_ESCAPE = 41;
constexpr int SCANCODE_FIRST = 4;
constexpr int SCANCODE_END = 512;  // exclusive
// Modifiers can't be the main key of a shortcut, as they are stored as bits beside it. The voice
// key binder does accept them as keys of their own.
constexpr int MODIFIER_FIRST = 224;  // LCtrl..RGUI
constexpr int MODIFIER_LAST = 231;

// Indexed by a voice key value minus 1001, so the order must match the stored values 1001 to 1005.
const char* const MOUSE_BUTTON_NAMES[5] = {"Mouse Left", "Mouse Middle", "Mouse Right", "Mouse 4", "Mouse 5"};

// SDL returns an empty string for a scancode it has no name for, and the binder would then show a
// button without text; the question mark prevents that.
std::string scancode_name(int scancode) {
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    return (name == nullptr || name[0] == '\0') ? std::string("?") : std::string(name);
}

}  // namespace

// Each callable asks SDL afresh when it is called and keeps nothing, so the binders see the keys
// and buttons held at that moment, not a queue of presses.
BinderInput BinderInput::sdl() {
    BinderInput in;
    in.key_down = [](int scancode) {
        int count = 0;
        const Uint8* keys = SDL_GetKeyboardState(&count);
        // SDL reports the length of its array through count; a scancode outside it reads as not
        // pressed instead of reaching past the end.
        return keys != nullptr && scancode >= 0 && scancode < count && keys[scancode] != 0;
    };
    in.modifiers = [] {
        const SDL_Keymod mod = SDL_GetModState();
        int bits = 0;
        // The KMOD masks cover the left and right key alike. The bits used here lie above 0xFFFF
        // and so can't collide with a scancode, which stays below 512.
        if (mod & KMOD_CTRL) bits |= 0x10000;
        if (mod & KMOD_SHIFT) bits |= 0x20000;
        if (mod & KMOD_ALT) bits |= 0x40000;
        return bits;
    };
    in.mouse_buttons = [] { return static_cast<uint32_t>(SDL_GetMouseState(nullptr, nullptr)); };
    return in;
}

// Takes a chord apart again: the low 16 bits are the scancode, the bits above it the modifiers,
// and 0 means unbound. For example, 0x30006 gives Ctrl + Shift + followed by SDL's name for
// scancode 6.
std::string shortcut_text(int chord) {
    if (chord == 0) return "None";
    std::string text;
    if (chord & 0x10000) text += "Ctrl + ";
    if (chord & 0x20000) text += "Shift + ";
    if (chord & 0x40000) text += "Alt + ";
    return text + scancode_name(chord & 0xFFFF);
}

std::string voice_key_text(int key) {
    if (key == 0) return "None";
    // Mouse buttons are stored above the scancode range, so one int can hold either kind: 1002
    // takes entry 1, Mouse Middle.
    if (key >= 1001 && key <= 1005) return MOUSE_BUTTON_NAMES[key - 1001];
    return scancode_name(key);
}

// Draws one row and, while it is capturing, polls the keyboard every frame. The row recognises
// itself by the address of its chord, so that int must stay at the same place from the click until
// the capture ends.
void SettingsPanel::shortcut_bind_button(const char* label, int* chord) {
    const float s = ui_scale();
    const float row_x = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::Text("%s:", label);
    // The buttons line up in a column that grows with the scale, and never starts over the label.
    ImGui::SameLine(row_x + std::max(200.0f * s, ImGui::GetItemRectSize().x + ImGui::GetStyle().ItemSpacing.x));
    if (capturing_shortcut && capture_target == chord) {
        ImGui::Button("Press shortcut...##sbind", ImVec2(220.0f * s, 0));
        for (int sc = SCANCODE_FIRST; sc < SCANCODE_END; ++sc) {
            // Holding Ctrl, Shift or Alt must not end the capture, or a combination could never be
            // entered; they are picked up through input.modifiers() once another key goes down.
            if (sc >= MODIFIER_FIRST && sc <= MODIFIER_LAST) continue;
            if (!input.key_down(sc)) continue;
            // Escape ends the capture and keeps the old binding, so it can't be bound itself. With
            // Ctrl held, scancode 6 is stored as 0x10006.
            if (sc != SCANCODE_ESCAPE) *chord = sc | input.modifiers();
            capturing_shortcut = false;
            capture_target = nullptr;
            break;
        }
    } else {
        // Unbound rows all read None, so the label after the ## is what gives each button its own
        // ID.
        const std::string text = shortcut_text(*chord) + "##sbind_" + label;
        if (ImGui::Button(text.c_str(), ImVec2(220.0f * s, 0))) {
            // Both binders share capture_target, so starting one kind of capture switches the
            // other off and a single row listens at a time.
            capturing_voice_key = false;
            capturing_shortcut = true;
            capture_target = chord;
        }
    }
    if (*chord != 0) {
        ImGui::SameLine();
        const std::string clear = std::string("X##sclr_") + label;
        if (ImGui::SmallButton(clear.c_str())) *chord = 0;
    }
}

void SettingsPanel::key_bind_button(const char* label, int* key) {
    const float s = ui_scale();
    const float row_x = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::Text("%s:", label);
    // At scale 1 a label 170 wide with a spacing of 8 moves its button to 178, past the usual
    // column at 160.
    ImGui::SameLine(row_x + std::max(160.0f * s, ImGui::GetItemRectSize().x + ImGui::GetStyle().ItemSpacing.x));
    if (capturing_voice_key && capture_target == key) {
        ImGui::Button("Press key or mouse button...##bind", ImVec2(200.0f * s, 0));
        bool taken = false;
        // Unlike a shortcut, a voice key is a single key without modifier bits, so Ctrl or Shift
        // alone is accepted. The lowest scancode held wins, and the mouse is looked at only if no
        // key is down.
        for (int sc = SCANCODE_FIRST; sc < SCANCODE_END && !taken; ++sc) {
            if (!input.key_down(sc)) continue;
            if (sc != SCANCODE_ESCAPE) *key = sc;
            // Set for Escape as well: it ends the capture with the old key unchanged.
            taken = true;
        }
        if (!taken) {
            // Left and right buttons are how the user clicks around the window; they are never taken.
            const uint32_t buttons = input.mouse_buttons();
            if (buttons & SDL_BUTTON(SDL_BUTTON_MIDDLE)) {
                *key = 1002;
                taken = true;
            } else if (buttons & SDL_BUTTON(SDL_BUTTON_X1)) {
                *key = 1004;
                taken = true;
            } else if (buttons & SDL_BUTTON(SDL_BUTTON_X2)) {
                *key = 1005;
                taken = true;
            }
        }
        if (taken) {
            capturing_voice_key = false;
            capture_target = nullptr;
        }
    } else {
        const std::string text = voice_key_text(*key) + "##bind_" + label;
        if (ImGui::Button(text.c_str(), ImVec2(200.0f * s, 0))) {
            capturing_shortcut = false;
            capturing_voice_key = true;
            capture_target = key;
        }
    }
    if (*key != 0) {
        ImGui::SameLine();
        const std::string clear = std::string("X##clear_") + label;
        if (ImGui::SmallButton(clear.c_str())) *key = 0;
    }
}

// Each row gets the address of its own config field, so a captured or cleared shortcut is written
// straight into the config.
void SettingsPanel::render_keyboard_shortcuts(ClientConfig& config) {
    if (section_header("Navigation", "keybind hotkey shortcut quick switcher channel unread previous next")) {
        shortcut_bind_button("Quick Switcher", &config.key_quick_switcher);
        shortcut_bind_button("Previous Channel", &config.key_prev_channel);
        shortcut_bind_button("Next Channel", &config.key_next_channel);
        shortcut_bind_button("Previous Unread", &config.key_prev_unread);
        shortcut_bind_button("Next Unread", &config.key_next_unread);
    }
    if (section_header("Panels", "keybind hotkey shortcut settings sidebar user list fullscreen toggle")) {
        shortcut_bind_button("Toggle Settings", &config.key_settings);
        shortcut_bind_button("Toggle Sidebar", &config.key_toggle_sidebar);
        shortcut_bind_button("Toggle User List", &config.key_toggle_userlist);
        shortcut_bind_button("Toggle Fullscreen", &config.key_fullscreen);
    }
    if (section_header("Voice keys", "push to talk mute deafen whisper keybind hotkey")) {
        ImGui::TextDisabled("Push-to-talk, mute, deafen and whisper keys are on the Voice & Video page.");
        if (ImGui::SmallButton("Go to Voice & Video")) {
            current_page = PageVoiceVideo;
            search_text[0] = '\0';
        }
    }
}

}  // namespace zenth::client
