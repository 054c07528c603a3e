// A Dear ImGui context without a window or renderer, for panel tests: fonts built into a CPU atlas,
// a display size, frames driven by hand, and input written the 1.86 way (io.MousePos, io.MouseDown,
// io.KeysDown by SDL scancode, io.KeyMap for the named keys).
#pragma once

#include <imgui.h>

#include <functional>
#include <string>

namespace zenth::test {

class HeadlessImGui {
public:
    // A context with a display of width x height pixels, no ini file, the 1.86 SDL key map and the
    // DejaVu Sans font at 16 px (ImGui's built-in font when that file is missing).
    explicit HeadlessImGui(float width = 1280, float height = 720);
    ~HeadlessImGui();
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    ImGuiIO& io() { return ImGui::GetIO(); }

    // One complete frame (NewFrame, body, Render) advancing time by dt seconds.
    void frame(const std::function<void()>& body, float dt = 1.0f / 60.0f);
    // Several frames of the same body.
    void frames(int count, const std::function<void()>& body);

    // Moves the mouse and clicks the left button over two frames (down, then up).
    void click(ImVec2 pos, const std::function<void()>& body);
    // Presses and releases a key by SDL scancode over two frames, with optional Ctrl/Shift/Alt.
    void press_key(int scancode, const std::function<void()>& body, bool ctrl = false, bool shift = false,
                   bool alt = false);
    // Types UTF-8 text into the focused widget during one frame, handed over as the client hands over
    // an SDL text-input event.
    void type_text(const std::string& text, const std::function<void()>& body);
    // A quick burst of a fast typist as the client's frames see it: the key (by SDL scancode, with
    // optional Ctrl/Shift) is down for one frame, then the text is typed one character a frame from
    // the next frame on, the key released in the first of them; one more frame follows.
    void key_then_type(int scancode, const std::string& text, const std::function<void()>& body, bool ctrl = false,
                       bool shift = false);

    // Whether the window (or popup) of that name was drawn in the last frame.
    bool window_exists(const char* name) const;

    // Draws at an interface scale as the client does after the user picks one (Settings > Appearance):
    // the font rebuilt at 16 px x scale, the style's sizes scaled and ui_scale() set. Call between
    // frames. The destructor puts ui_scale() back to 1.
    void set_scale(float scale);

private:
    float scale_ = 1.0f;
};

}  // namespace zenth::test
