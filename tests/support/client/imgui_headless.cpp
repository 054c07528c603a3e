/*
 * Runs Dear ImGui frames by hand: a helper writes input into the io fields, then frame() calls the
 * caller's body between NewFrame and Render so the widgets see it. Hover, focus and presses carry
 * over from one frame to the next, so a body should submit the same widgets each time it is
 * called. The io fields also keep their values, which is why the helpers release the keys and
 * buttons they press.
 */
#include "tests/support/client/imgui_headless.hpp"

#include <SDL2/SDL_scancode.h>
#include <imgui_internal.h>

#include "client/chat/text_utf8.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"
#include "tests/support/client/imgui_headless_context.hpp"

namespace zenth::test {

HeadlessImGui::HeadlessImGui(float width, float height) {
    ImGuiIO& io = create_headless_imgui(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // The key map the 1.86 SDL back end installs: named keys index io.KeysDown by SDL scancode.
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
    io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
    io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
    io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
    io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
    // Copy and paste in the boxes as the client has them (Dear ImGui's own clipboard underneath).
    client::install_box_clipboard(io);
}

// The interface scale lives outside the Dear ImGui context, so destroying the context does not
// reset it and a later test would inherit it.
HeadlessImGui::~HeadlessImGui() {
    ImGui::DestroyContext();
    if (scale_ != 1.0f) client::set_ui_scale(1.0f);
}

void HeadlessImGui::set_scale(float scale) {
    build_headless_font(16.0f * scale);
    // ScaleAllSizes multiplies the sizes already in the style, so the factor is relative to the
    // last scale: going from 1.5 to 2 passes about 1.33. The scale must be above zero, as the next
    // call divides by it.
    ImGui::GetStyle().ScaleAllSizes(scale / scale_);
    scale_ = scale;
    client::set_ui_scale(scale);
}

void HeadlessImGui::frame(const std::function<void()>& body, float dt) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = dt;
    ImGui::NewFrame();
    // An empty function is allowed and gives a frame with no widgets of the caller's.
    if (body) body();
    ImGui::Render();
}

void HeadlessImGui::frames(int count, const std::function<void()>& body) {
    for (int i = 0; i < count; ++i) frame(body);
}

// Runs the body three times and leaves the mouse at pos, so later frames still hover there.
void HeadlessImGui::click(ImVec2 pos, const std::function<void()>& body) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pos;
    frame(body);  // hover first, so the item under the mouse is known
    io.MouseDown[0] = true;
    frame(body);
    io.MouseDown[0] = false;
    frame(body);
}

// The scancode indexes io.KeysDown directly and must lie within it. The modifiers stay down
// through the release frame and are cleared after it, so the next frame is the first without them.
void HeadlessImGui::press_key(int scancode, const std::function<void()>& body, bool ctrl, bool shift, bool alt) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    io.KeyAlt = alt;
    io.KeysDown[scancode] = true;
    frame(body);
    io.KeysDown[scancode] = false;
    frame(body);
    io.KeyCtrl = io.KeyShift = io.KeyAlt = false;
}

void HeadlessImGui::type_text(const std::string& text, const std::function<void()>& body) {
    // The way the client hands over an SDL text-input event.
    client::give_typed_text(ImGui::GetIO(), text.c_str());
    frame(body);
}

void HeadlessImGui::key_then_type(int scancode, const std::string& text, const std::function<void()>& body, bool ctrl,
                                  bool shift) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    io.KeysDown[scancode] = true;
    frame(body);
    io.KeysDown[scancode] = false;
    // Cleared before the typing starts, because a Dear ImGui text box ignores characters while
    // Ctrl is held without Alt.
    io.KeyCtrl = io.KeyShift = false;
    // Steps by whole characters, so a multi-byte one is never split between frames. For "hé", pos
    // goes 0, 1, 3: two typing frames, four in all with the key's and the last. With empty text
    // the last frame is the one that sees the release.
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = client::decode_utf8_at(text, pos).length;
        type_text(text.substr(pos, length), body);
        pos += length;
    }
    frame(body);
}

bool HeadlessImGui::window_exists(const char* name) const {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    // Dear ImGui keeps a window after it is no longer submitted, so finding it is not enough;
    // Active is renewed by Begin in each frame.
    return w && w->Active;
}

}  // namespace zenth::test
