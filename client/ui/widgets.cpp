#include "client/ui/widgets.hpp"

#include <imgui_internal.h>

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>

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
    if (active) {
        const float dx = ImGui::GetIO().MouseDelta.x;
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
    auto laid = [](const ImVec4& top, const ImVec4& under) {
        const float a = top.w;
        return ImVec4(top.x * a + under.x * (1 - a), top.y * a + under.y * (1 - a), top.z * a + under.z * (1 - a), 1.0f);
    };
    const ImVec4 frame = laid(style.Colors[ImGuiCol_FrameBg], current_window_background());
    const ImVec4 fill = laid(style.Colors[ImGuiCol_PlotHistogram], frame);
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

void keep_window_inside(const char* name, float margin, ImVec2 min_size) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 most(std::max(1.0f, vp->WorkSize.x - 2.0f * margin), std::max(1.0f, vp->WorkSize.y - 2.0f * margin));
    ImGui::SetNextWindowSizeConstraints(ImMin(min_size, most), most);
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    // A window that is only now appearing takes the place its caller gives it.
    if (window == nullptr || !window->WasActive) return;
    const ImVec2 size = ImMin(window->SizeFull, most);
    const ImVec2 low(vp->WorkPos.x + margin, vp->WorkPos.y + margin);
    const ImVec2 high(vp->WorkPos.x + vp->WorkSize.x - margin - size.x, vp->WorkPos.y + vp->WorkSize.y - margin - size.y);
    const ImVec2 pos(std::max(low.x, std::min(window->Pos.x, high.x)), std::max(low.y, std::min(window->Pos.y, high.y)));
    if (pos.x != window->Pos.x || pos.y != window->Pos.y) ImGui::SetNextWindowPos(pos);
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
