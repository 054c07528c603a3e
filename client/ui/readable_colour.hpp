// Text colours that read on whatever the theme puts behind them. Several panels draw fixed or
// user-chosen colours (a pale yellow title, the friend colour, the voice participants' state
// colours) that were picked on a dark background and vanish on a light one. They keep their colour
// where it reads and are moved just far enough towards black or white where it does not.
#pragma once

#include <imgui.h>

namespace zenth::client {

// The least contrast ratio (WCAG 2) of normal text against its background.
inline constexpr float READABLE_TEXT_RATIO = 4.5f;

// WCAG 2 contrast of two opaque sRGB colours: 1 (the same luminance) to 21 (black on white).
float colour_contrast(const ImVec4& a, const ImVec4& b);

// `top` laid over the opaque `under` by its alpha, as Dear ImGui blends a fill: the opaque colour seen.
ImVec4 laid_over(const ImVec4& top, const ImVec4& under);

// `colour` itself when it stands out from the opaque `background` by at least `min_ratio`;
// otherwise the same colour mixed towards black on a light background, towards white on a dark
// one, by the least amount that reaches the ratio (or as far as the ratio can go). Alpha is kept.
ImVec4 readable_on(const ImVec4& colour, const ImVec4& background, float min_ratio = READABLE_TEXT_RATIO);

// The opaque colour behind the items of the current window as Dear ImGui fills it: a child
// window's background laid over its parent's, down to the first window that has its own. Read from
// the current style, so a background colour pushed around a child is the one seen inside it.
ImVec4 current_window_background();

// `colour` made readable on the current window's background. A translucent colour (text faded on
// purpose) is first laid over that background: it keeps its faded look where that reads and is
// returned opaque. A fully transparent colour (text kept invisible on purpose) is returned as it is.
ImVec4 readable_here(const ImVec4& colour);

// A fill for a widget that carries the current text colour (a button drawn in a colour of its own):
// `fill` laid over the current window's background where the text reads on it, else moved away
// from the text until it does. Opaque when it had to move.
ImVec4 fill_under_text(const ImVec4& fill);

}  // namespace zenth::client
