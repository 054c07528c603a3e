#include "client/ui/widgets.hpp"

#include <imgui_internal.h>

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "client/ui/imgui_compat.hpp"
#include "client/ui/readable_colour.hpp"
#include "shared/util/subprocess.hpp"

namespace zenth::client {

namespace {

float g_ui_scale = 1.0f;

}  // namespace

void set_ui_scale(float scale) { g_ui_scale = scale; }
float ui_scale() { return g_ui_scale; }

float clamp_column_width(float width, float min, float max) {
    // The maximum is applied last, so it wins when the two cross: a window too narrow for a
    // column's minimum still gets a column that fits it.
    return std::min(std::max(width, min), max);
}

bool draw_splitter(const char* label, float* width, bool inverted, float min, float max, float height) {
    ImGui::SameLine(0, 0);
    ImGui::PushID(label);
    ImGui::InvisibleButton("##splitter", ImVec2(6.0f * ui_scale(), std::max(1.0f, height)));
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    bool changed = false;
    if (hovered || active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // Only a movement of the pointer changes the width: the width drawn may be one the window
    // squeezed below the limits, and a press alone must not make that the width kept.
    const float dx = active ? ImGui::GetIO().MouseDelta.x : 0.0f;
    if (dx != 0.0f) {
        const float next = clamp_column_width(*width + (inverted ? -dx : dx), min, max);
        if (next != *width) {
            *width = next;
            changed = true;
        }
    }
    if (hovered || active) {
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        const float x = (a.x + b.x) * 0.5f;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(x, a.y + 4.0f), ImVec2(x, b.y - 4.0f), IM_COL32(120, 140, 180, 200),
                                            2.0f);
    }
    ImGui::PopID();
    ImGui::SameLine(0, 0);
    return changed;
}

bool same_line_if_fits(float width) {
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x >= width) return true;
    ImGui::NewLine();
    return false;
}

float small_button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

bool small_button_within(const char* label) {
    const float room = ImGui::GetContentRegionAvail().x;
    if (small_button_width(label) <= room || room < 1.0f) return ImGui::SmallButton(label);
    ImGuiStyle& style = ImGui::GetStyle();
    const float padding_y = style.FramePadding.y;
    style.FramePadding.y = 0.0f;  // as SmallButton draws it
    const bool pressed = ImGui::ButtonEx(label, ImVec2(room, 0.0f), ImGuiButtonFlags_AlignTextBaseLine);
    style.FramePadding.y = padding_y;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(ImGui::FindRenderedTextEnd(label) - label), label);
    return pressed;
}

bool button_within(const char* label, ImVec2 size) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* const end = ImGui::FindRenderedTextEnd(label);
    const float label_width = ImGui::CalcTextSize(label, end).x;
    const float whole_frame = ImGui::CalcItemSize(size, label_width + 2.0f * style.FramePadding.x, 0.0f).x;
    const float room = whole_frame - 2.0f * style.FramePadding.x;
    if (label_width <= room || room < 1.0f) return ImGui::Button(label, size);

    // The words of the label, one per line when there are several; the widest line sets the size.
    std::vector<std::string_view> lines;
    for (const char* at = label; at < end;) {
        const char* space = std::find(at, end, ' ');
        if (space > at) lines.emplace_back(at, static_cast<size_t>(space - at));
        at = space + 1;
    }
    if (lines.empty()) return ImGui::Button(label, size);
    float widest = 0.0f;
    for (std::string_view line : lines) widest = std::max(widest, ImGui::CalcTextSize(line.data(), line.data() + line.size()).x);
    // A label made smaller comes closer to the frame's sides: half the padding is left there.
    const float inset = 0.5f * style.FramePadding.x;
    const float factor = std::clamp((whole_frame - 2.0f * inset) / widest, 0.5f, 1.0f);
    const float font_size = ImGui::GetFontSize() * factor;
    const float line_height = ImGui::GetTextLineHeight() * factor;
    const float text_height = line_height * static_cast<float>(lines.size());
    const ImVec2 frame = ImGui::CalcItemSize(
        size, whole_frame, std::max(ImGui::GetFrameHeight(), text_height + 2.0f * style.FramePadding.y));

    // The button itself with its label drawn invisible (Dear ImGui draws no glyph of a transparent
    // colour), so that its ID, behaviour and keyboard navigation are Button's; the lines are drawn
    // over it, centred, in the text colour.
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
    const bool pressed = ImGui::Button(label, frame);
    ImGui::PopStyleColor();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    const ImVec4 clip(min.x + inset, min.y, max.x - inset, max.y);
    float y = min.y + std::max(style.FramePadding.y, (max.y - min.y - text_height) * 0.5f);
    bool cut = false;
    for (std::string_view line : lines) {
        const float width = ImGui::CalcTextSize(line.data(), line.data() + line.size()).x * factor;
        cut = cut || width > clip.z - clip.x + 0.5f;
        const float x = std::max(clip.x, min.x + (max.x - min.x - width) * 0.5f);
        draw->AddText(ImGui::GetFont(), font_size, ImVec2(std::floor(x), std::floor(y)), colour, line.data(),
                      line.data() + line.size(), 0.0f, &clip);
        y += line_height;
    }
    if (cut && ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(end - label), label);
    return pressed;
}

float fitted_column_width(const char* header, float widest_cell) {
    return std::max(ImGui::CalcTextSize(header, nullptr, true).x, widest_cell);
}

float items_row_width(std::initializer_list<float> widths) {
    float total = 0.0f;
    for (float w : widths) total += w;
    if (widths.size() > 1) total += static_cast<float>(widths.size() - 1) * ImGui::GetStyle().ItemSpacing.x;
    return total;
}

float fitted_table_width(std::initializer_list<float> column_widths) {
    // Each column takes its cell padding on both sides and one pixel of border; the table adds its
    // outer padding and border on both ends.
    const float pad = ImGui::GetStyle().CellPadding.x;
    float needed = 2.0f * (pad + 2.0f);
    for (float w : column_widths) needed += w + 2.0f * pad + 1.0f;
    return std::max(ImGui::GetContentRegionAvail().x, needed);
}

void progress_bar_with_text(float fraction, const ImVec2& size, const char* overlay) {
    ImGui::ProgressBar(fraction, size, "");
    if (overlay == nullptr || overlay[0] == 0 || !ImGui::IsItemVisible()) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    ImRect bb(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    bb.Expand(ImVec2(-style.FrameBorderSize, -style.FrameBorderSize));
    const float fill_end = ImLerp(bb.Min.x, bb.Max.x, ImSaturate(fraction));
    const ImVec2 text = ImGui::CalcTextSize(overlay);
    const ImVec2 at(ImClamp(fill_end + style.ItemSpacing.x, bb.Min.x, bb.Max.x - text.x - style.ItemInnerSpacing.x),
                    bb.Min.y + (bb.GetHeight() - text.y) * 0.5f);
    const ImVec4 frame = laid_over(style.Colors[ImGuiCol_FrameBg], current_window_background());
    const ImVec4 fill = laid_over(style.Colors[ImGuiCol_PlotHistogram], frame);
    const ImVec4 ink = style.Colors[ImGuiCol_Text];
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec4 on_fill(bb.Min.x, bb.Min.y, fill_end, bb.Max.y), on_frame(fill_end, bb.Min.y, bb.Max.x, bb.Max.y);
    draw->AddText(nullptr, 0.0f, at, ImGui::ColorConvertFloat4ToU32(readable_on(ink, fill)), overlay, nullptr, 0.0f, &on_fill);
    draw->AddText(nullptr, 0.0f, at, ImGui::ColorConvertFloat4ToU32(readable_on(ink, frame)), overlay, nullptr, 0.0f, &on_frame);
    // Logged (ImGui::LogToClipboard and the like) once, as ProgressBar logs its own text.
    if (GImGui->LogEnabled) ImGui::LogRenderedText(&at, overlay);
}

const char* editor_row(const char* label, float preferred, float minimum, float trailing, std::string& hidden) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float shown = ImGui::CalcTextSize(label, nullptr, true).x;
    const float avail = ImGui::GetContentRegionAvail().x;
    // The label sits ItemInnerSpacing past the editor's frame.
    const float label_room = shown > 0.0f ? style.ItemInnerSpacing.x + shown : 0.0f;
    const float room = avail - label_room - trailing;
    if (room >= minimum) {
        if (preferred > 0.0f) ImGui::SetNextItemWidth(std::min(preferred, room));
        return label;
    }
    const char* end = ImGui::FindRenderedTextEnd(label);
    ImGui::TextUnformatted(label, end);
    hidden = "##";
    hidden += label;
    if (preferred > 0.0f) ImGui::SetNextItemWidth(std::max(1.0f, std::min(preferred, avail - trailing)));
    return hidden.c_str();
}

namespace {

// What keep_window_inside knows of a window between frames: its own place and size (where it
// stands and how large it is of its own, as its caller or the user made it) and what it was given
// instead in the last frame while the work area was too small for them.
struct KeptWindow {
    ImVec2 own_pos, own_size;
    ImVec2 placed_pos, placed_size;  // as given in the last frame
    bool has_own_size = false;
    bool pos_held = false, size_held = false;  // the place or size given differs from its own
};

// By context and window name: the tests run many contexts, one after the other.
KeptWindow& kept_window(ImGuiID name_id) {
    static std::map<std::pair<const ImGuiContext*, ImGuiID>, KeptWindow> kept;
    return kept[{GImGui, name_id}];
}

bool near(ImVec2 a, ImVec2 b) { return std::fabs(a.x - b.x) <= 0.5f && std::fabs(a.y - b.y) <= 0.5f; }

}  // namespace

void keep_window_inside(const char* name, float margin, ImVec2 min_size) {
    const ImGuiContext& g = *GImGui;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 most(std::max(1.0f, std::floor(vp->WorkSize.x - 2.0f * margin)),
                      std::max(1.0f, std::floor(vp->WorkSize.y - 2.0f * margin)));
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    const bool appearing = window == nullptr || !window->WasActive;
    KeptWindow& kept = kept_window(ImHashStr(name));
    if (window == nullptr) kept = KeptWindow{};

    // What the caller set for this frame right before (SetNextWindowPos, SetNextWindowSize), when
    // Dear ImGui would apply it: that is the window's own.
    const ImGuiNextWindowData& next = g.NextWindowData;
    const auto applies = [&](ImGuiCond cond) {
        if (cond == 0 || (cond & ImGuiCond_Always)) return true;
        if (cond & ImGuiCond_Appearing) return appearing;
        return window == nullptr;  // FirstUseEver, Once
    };
    const bool asked_size = (next.Flags & ImGuiNextWindowDataFlags_HasSize) && applies(next.SizeCond) &&
                            next.SizeVal.x > 0.0f && next.SizeVal.y > 0.0f;
    const bool asked_pos = (next.Flags & ImGuiNextWindowDataFlags_HasPos) && applies(next.PosCond);
    const ImVec2 asked_size_val = next.SizeVal, asked_pos_val = next.PosVal, asked_pivot = next.PosPivotVal;
    ImGui::SetNextWindowSizeConstraints(ImMin(min_size, most), most);

    if (appearing) {
        // A window that is only now appearing takes the place its caller gives it, and the size
        // (within the work area); a size asked for, or kept from before, stays its own.
        if (asked_size) {
            kept.own_size = asked_size_val;
            kept.has_own_size = true;
        }
        // What it is given this frame: the size asked for, else the one it had (unknown for a new one).
        const bool known = asked_size || window != nullptr;
        if (known) kept.placed_size = ImMin(asked_size ? asked_size_val : window->SizeFull, most);
        kept.size_held = known && kept.has_own_size && !near(kept.placed_size, kept.own_size);
        kept.pos_held = false;
        return;
    }

    // A window that sizes itself to its content follows that content, which the constraint bounds.
    const bool fits_content = (window->Flags & ImGuiWindowFlags_AlwaysAutoResize) != 0;
    const ImVec2 pos = window->Pos, size = window->SizeFull;
    // Where the last frame's place or size is still the one given instead of its own, its own
    // stands; else the window was moved or resized (by the user, by its caller): that is its own now.
    if (asked_size) {
        kept.own_size = asked_size_val;
    } else if (fits_content || !kept.has_own_size || !(kept.size_held && near(size, kept.placed_size))) {
        kept.own_size = size;
    }
    kept.has_own_size = true;
    const ImVec2 fit_size = ImMin(fits_content ? size : kept.own_size, most);
    if (asked_pos) {
        kept.own_pos =
            ImVec2(asked_pos_val.x - asked_pivot.x * fit_size.x, asked_pos_val.y - asked_pivot.y * fit_size.y);
    } else if (!(kept.pos_held && near(pos, kept.placed_pos))) {
        kept.own_pos = pos;
    }
    const ImVec2 low(vp->WorkPos.x + margin, vp->WorkPos.y + margin);
    const ImVec2 high(vp->WorkPos.x + vp->WorkSize.x - margin - fit_size.x,
                      vp->WorkPos.y + vp->WorkSize.y - margin - fit_size.y);
    const ImVec2 fit_pos(std::floor(std::max(low.x, std::min(kept.own_pos.x, high.x))),
                         std::floor(std::max(low.y, std::min(kept.own_pos.y, high.y))));
    if (!fits_content && (asked_size || !near(fit_size, size))) ImGui::SetNextWindowSize(fit_size);
    if (asked_pos || !near(fit_pos, pos)) ImGui::SetNextWindowPos(fit_pos);
    kept.size_held = !fits_content && !near(fit_size, kept.own_size);
    kept.pos_held = !near(fit_pos, kept.own_pos);
    kept.placed_size = fit_size;
    kept.placed_pos = fit_pos;
}

namespace {

// The window name Dear ImGui gives the popup of that ID.
struct PopupName {
    char text[20];
    explicit PopupName(ImGuiID id) { ImFormatString(text, sizeof text, "##Popup_%08x", id); }
};

}  // namespace

void keep_popup_inside(ImGuiID popup_id) { keep_window_inside(PopupName(popup_id).text); }

void place_popup_beside(ImGuiID popup_id, ImVec2 anchor_min, ImVec2 anchor_max) {
    const ImRect anchor(anchor_min, anchor_max);
    if (!ImGui::IsPopupOpen(popup_id, 0)) return;
    const ImGuiWindow* popup = ImGui::FindWindowByName(PopupName(popup_id).text);
    // Its size of the last frame; a popup that has not been drawn yet is measured on its first,
    // hidden frame and placed from the next.
    const ImVec2 size = popup != nullptr ? popup->Size : ImVec2(0.0f, 0.0f);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 low = vp->WorkPos;
    const ImVec2 high(vp->WorkPos.x + vp->WorkSize.x - size.x, vp->WorkPos.y + vp->WorkSize.y - size.y);
    ImVec2 pos(anchor.Max.x - size.x, anchor.Min.y - size.y);
    if (pos.y < low.y) pos.y = anchor.Max.y;
    pos.x = std::max(low.x, std::min(pos.x, high.x));
    pos.y = std::max(low.y, std::min(pos.y, high.y));
    ImGui::SetNextWindowPos(pos);
}

unsigned int load_logo_texture(int* width, int* height) {
    const std::string path = get_executable_dir() + "/assets/vyn_128_128.png";
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!pixels) return 0;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    stbi_image_free(pixels);
    if (width) *width = w;
    if (height) *height = h;
    return texture;
}

void draw_logo(ImDrawList* draw, unsigned int texture, const float rgb[3], ImVec2 min, ImVec2 max, float alpha) {
    const float s = ui_scale();
    const float r = 0.18f * (max.x - min.x);
    for (int n = 4; n >= 1; --n) {
        const float g = 2.5f * static_cast<float>(n) * s;
        draw->AddRectFilled(ImVec2(min.x - g, min.y - g + 3.0f * s), ImVec2(max.x + g, max.y + g + 3.0f * s),
                            IM_COL32(0, 0, 0, static_cast<int>(22.0f * alpha)), r + g);
    }
    draw->AddImageRounded(imgui_compat::texture_id(texture), min, max, ImVec2(0, 0), ImVec2(1, 1),
                          IM_COL32(255, 255, 255, static_cast<int>(255.0f * alpha)), r);
    draw->AddRect(min, max,
                  IM_COL32(static_cast<int>(rgb[0] * 255.0f), static_cast<int>(rgb[1] * 255.0f),
                           static_cast<int>(rgb[2] * 255.0f), static_cast<int>(200.0f * alpha)),
                  r, 0, 1.5f * s);
}

int loading_dot_lit(uint32_t tick) {
    const double cycle = static_cast<double>(tick) / 600.0;
    return static_cast<int>(std::floor(3.0 * (cycle - std::floor(cycle)))) % 3;
}

void draw_loading_dots(ImDrawList* draw, ImVec2 centre, float size) {
    const int lit = loading_dot_lit(SDL_GetTicks());
    for (int i = 0; i < 3; ++i) {
        const float x = centre.x + (static_cast<float>(i) - 1.0f) * 0.4f * size;
        draw->AddCircleFilled(ImVec2(x, centre.y), 0.18f * size, IM_COL32(255, 255, 255, i == lit ? 220 : 77));
    }
}

void help_marker(const char* text, float wrap_width) {
    ImGui::SameLine();
    ImGui::TextDisabled("(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(wrap_width > 0.0f ? wrap_width : ImGui::GetFontSize() * 30.0f);
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

}  // namespace zenth::client
