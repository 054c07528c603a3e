// The interface scale and the small drawing helpers that several panels share.
//
// Panels include this header, not the main window's: the main window is the application's, and a
// panel that reached into it for a helper would pull the whole layout in with it.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace zenth::client {

// Process-wide interface scale factor (1.0 at start); panels multiply their scaled sizes by it.
void set_ui_scale(float scale);
float ui_scale();

// A vertical splitter between two columns, on the same line as the previous item. Dragging it moves
// *width by the mouse's horizontal movement (against it when inverted), limited to [min, max] with the
// maximum winning when the two cross. A press that does not move the pointer leaves *width as it is,
// even where it lies outside [min, max]. True when it changed the width this frame.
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
// A SmallButton that never reaches past the right edge of its line: where the label is wider than
// the room from the cursor to the content's edge (a very narrow column at a large scale), the button
// takes that room and its label is cut at its frame, whole in its tooltip. Its ID is the label's, as
// SmallButton's.
bool small_button_within(const char* label);
// A Button of `size` (as ImGui::Button takes it: 0 for the label's width, negative for the room left
// less that much) whose label reads whole where the button is narrower than it (a squeezed column at
// a large scale): a label of several words puts each on a line of its own (the button growing to
// hold them when its height is not given), and a line still too wide is drawn smaller, down to half
// the font size. A label that is cut even so reads whole in its tooltip. Its ID is the label's, as
// Button's.
bool button_within(const char* label, ImVec2 size = ImVec2(0.0f, 0.0f));
// A fixed table column as wide as what it holds at the current scale: its header's label (the part
// before any "##") or the widest of its cells' contents, whichever is wider. A column given a fixed
// width of its own keeps that width whatever the scale, and cuts a label or a button that grew past it.
float fitted_column_width(const char* header, float widest_cell = 0.0f);
// The width of items of those widths on one line, with the item spacing between them (a cell's row
// of buttons).
float items_row_width(std::initializer_list<float> widths);
// The outer width to give BeginTable: the width left on the line, or more when the columns need more
// (each column's content width: the fixed ones as fitted_column_width gives them, the stretching
// one's least), with the cells' padding and the borders. A table that needs more runs past a narrow
// view, whose sideways scroll then shows its cells whole, instead of squeezing its columns until
// their contents are cut.
float fitted_table_width(std::initializer_list<float> column_widths);
// A progress bar with `overlay` drawn on it where Dear ImGui's ProgressBar puts its text (past the
// fill's end, kept inside the bar), nothing when it is empty. The bar's fill colour is no theme
// text ground: the part of the text over the fill takes the text colour made readable on the fill,
// the part past it the text colour made readable on the bar's frame.
void progress_bar_with_text(float fraction, const ImVec2& size, const char* overlay);
// Lays out one row of an editor with its label on its right, followed on the same line by `trailing`
// pixels of buttons and notes (a "Save" with the spacing before it), and sets the editor's width
// (SetNextItemWidth). The editor takes `preferred` pixels when the whole row fits the window; else it
// narrows, down to `minimum`, so that the label reads whole and the buttons stay inside, where the
// pointer reaches them. When even that does not fit, the label is drawn on its own line above and the
// editor takes the line less the buttons. Returns the label to give the editor: `label` itself, or a
// copy hidden behind "##" (kept in `hidden`, and so another ID) when the label was drawn above. A
// checkbox (no width of its own) passes 0 for both widths.
const char* editor_row(const char* label, float preferred, float minimum, float trailing, std::string& hidden);
// Keeps the window of that name (the name Begin or BeginPopupModal is given; a popup of BeginPopup is
// "##Popup_%08x" of its ID) inside the main viewport's work area, `margin` pixels from its edges: call
// right before Begin, after the caller's own SetNextWindowPos and SetNextWindowSize (one made after
// this call wins). The window is never larger than the work area (a larger `min_size` of its own gives
// way), and one drawn before that would now reach past an edge (the main window shrank, or the window
// grew) is moved back in, so that its title bar, close box and footer stay where the pointer reaches
// them. The window keeps its own place and size meanwhile: what its caller set, or the user made by
// moving or resizing it. When the work area has room for them again (the main window grew back), it
// takes them again. The move uses the size of the last frame: a window that sizes itself to its
// content is inside again one frame after it stops growing.
void keep_window_inside(const char* name, float margin = 0.0f, ImVec2 min_size = ImVec2(0.0f, 0.0f));
// The same for the popup of that ID (BeginPopup's or BeginPopupEx's), right before it begins.
void keep_popup_inside(ImGuiID popup_id);
// Places the popup of that ID, drawn by BeginPopup right after this call, beside the rectangle from
// `anchor_min` to `anchor_max` (the button that opens it, in screen coordinates): above it with
// their right ends lined up, or below when there is no room above, and inside the main viewport's
// work area. A popup otherwise keeps the screen position of the click that opened it, which is off
// the edge after the main window shrinks and far from the button after it grows.
void place_popup_beside(ImGuiID popup_id, ImVec2 anchor_min, ImVec2 anchor_max);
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
