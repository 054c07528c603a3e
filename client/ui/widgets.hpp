// The interface scale and the small drawing helpers that several panels share.
//
// Panels include this header, not the main window's: the main window is the application's, and a
// panel that reached into it for a helper would pull the whole layout in with it.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace zenth::client {

// Process-wide interface scale factor (1.0 at start); panels multiply their scaled sizes by it.
void set_ui_scale(float scale);
float ui_scale();

// A vertical splitter between two columns, on the same line as the previous item. Dragging it moves
// *width by the mouse's horizontal movement (against it when inverted), limited to [min, max] with the
// maximum winning when the two cross. True when it changed the width this frame.
bool draw_splitter(const char* label, float* width, bool inverted, float min, float max, float height);
// The column-width rule shared by the layout and the splitter.
float clamp_column_width(float width, float min, float max);
// Continues the line with an item `width` pixels wide when it fits before the right edge of the
// window or table cell, else starts a new line: a row of buttons, or a note after a field, wraps
// inside its column instead of running past the edge, where it is cut off and no pointer reaches
// it. True when the item stays on the line.
bool same_line_if_fits(float width);
// The width of a SmallButton with that label: the text before any "##" and the frame padding.
float small_button_width(const char* label);
// The program's logo (assets/vyn_128_128.png beside the executable) as an RGBA texture with linear
// filtering, and its size; 0 when the file cannot be read. Needs the window's GL context.
unsigned int load_logo_texture(int* width = nullptr, int* height = nullptr);
// The logo texture with a soft shadow and an outline in the given colour.
void draw_logo(ImDrawList* draw, unsigned int texture, const float rgb[3], ImVec2 min, ImVec2 max, float alpha);
// Three dots with one lit in turn (200 ms each), centred on `centre`.
void draw_loading_dots(ImDrawList* draw, ImVec2 centre, float size);
// The lit dot (0..2) at an SDL tick.
int loading_dot_lit(uint32_t tick);
// A greyed "(?)" on the same line, with the text as a tooltip wrapped at `wrap_width` pixels (30
// font sizes when 0).
void help_marker(const char* text, float wrap_width = 0.0f);

}  // namespace zenth::client
