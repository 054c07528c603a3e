/*
 * Shows the GIF library as a searchable popup grid and reports the picture that was clicked. One
 * render call per frame does it all: it opens the popup on request, sends a search once typing has
 * paused, draws state.gif_library and runs the tag editor. Searches, tag changes and removals are
 * only sent to the server here; the list itself is read from the state and not edited. State that
 * must outlast a frame, such as the pending edit time, the hovered GIFs and the GIF being tagged,
 * lives in the picker's fields.
 */
#include "client/chat/gif_picker.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client/app/network_client.hpp"
#include "client/chat/attachment_media.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

// With the last edit at 1000, a changed text is due from 1200 on. Typing a letter and deleting it
// again within the wait leaves the text equal to last_query, so no search is sent unless the
// library is stale.
bool gif_search_due(const std::string& text, const std::string& last_query, bool library_stale, int64_t last_edit_ms,
                    int64_t now) {
    if (last_edit_ms == 0) return false;
    if (text == last_query && !library_stale) return false;
    return now - last_edit_ms >= GIF_SEARCH_DEBOUNCE_MS;
}

GifCellUv gif_cell_uv(int width, int height) {
    GifCellUv uv;
    if (width < 1 || height < 1) return uv;
    const float a = static_cast<float>(width) / static_cast<float>(height);
    if (a > 1.0f) {
        const float m = (1.0f - 1.0f / a) / 2.0f;
        uv.uv0.x = m;
        uv.uv1.x = 1.0f - m;
    } else if (a < 1.0f) {
        const float m = (1.0f - a) / 2.0f;
        uv.uv0.y = m;
        uv.uv1.y = 1.0f - m;
    }
    return uv;
}

// loaded is tested first, because before the first answer an empty list says nothing about
// matches.
std::string gif_empty_text(bool loaded, const std::string& search) {
    if (!loaded) return "Loading...";
    if (!search.empty()) return "No GIFs match \"" + search + "\".";
    return "No GIFs yet. Post a .gif in a channel and it lands here automatically.";
}

// Sends whatever is in the box now and leaves last_query and last_edit_ms alone; render updates
// those around its call.
void GifPicker::search(NetworkClient& net) {
    GifLibrarySearchRequest request;
    request.query = search_text;
    request.limit = GIF_SEARCH_LIMIT;
    net.send(MessageType::GifLibrarySearchRequest, request);
}

uint64_t GifPicker::render(AppState& state, NetworkClient& net) {
    const float scale = ui_scale();
    const Theme& theme = state.theme;
    // 1. Opening: every opening searches the whole library again.
    if (open_request) {
        open_request = false;
        ImGui::OpenPopup("##gif_picker");
        search_text[0] = '\0';
        last_query = std::string(1, '\x01');
        // Counting the opening as an edit arms the debounce, so the first search goes out after
        // the usual wait with an empty query.
        last_edit_ms = now_ms();
        tag_edit_media_id = 0;
    }
    // 2.
    ImGui::SetNextWindowSize(ImVec2(380.0f * scale, 440.0f * scale), ImGuiCond_Appearing);
    // EndPopup may only be called when BeginPopup returned true, so this path leaves at once.
    if (!ImGui::BeginPopup("##gif_picker")) {
        open = false;
        return 0;
    }
    // 3. Header.
    open = true;
    ImGui::TextUnformatted("GIF Library");
    ImGui::SameLine();
    ImGui::TextDisabled("(%zu)", state.gif_library.size());
    // 4. Search field.
    ImGui::SetNextItemWidth(-1.0f);
    if (input_text_with_hint("##gif_search", "Search by name or tag...", search_text, sizeof search_text))
        last_edit_ms = now_ms();
    // 5. Debounced search.
    const std::string text = search_text;
    if (gif_search_due(text, last_query, state.gif_library_stale, last_edit_ms, now_ms())) {
        last_query = text;
        state.gif_library_stale = false;
        // Disarms the timer; no further search is sent until the next edit or opening.
        last_edit_ms = 0;
        search(net);
    }
    // 6. The grid.
    ImGui::Separator();
    ImGui::BeginChild("##gif_grid", ImVec2(0, 330.0f * scale), false);
    uint64_t chosen = 0;
    if (state.gif_library.empty()) {
        // 7.
        ImGui::Spacing();
        const std::string empty = gif_empty_text(state.gif_library_loaded, text);
        if (!state.gif_library_loaded || !text.empty()) {
            // The text may contain what the user typed, so it is passed as an argument to "%s" and
            // not as the format itself.
            ImGui::TextDisabled("%s", bounded_display_text(empty).c_str());
        } else {
            ImGui::TextWrapped("%s", empty.c_str());
        }
    } else {
        // 8.
        const float cell = 96.0f * scale;
        // At scale 1 a width of 364 gives 364 / 102, so 3 columns. The minimum of 1 also keeps the
        // modulo at the end of the loop from dividing by zero.
        const int columns = std::max(1, static_cast<int>(ImGui::GetContentRegionAvail().x / (cell + 6.0f * scale)));
        const float rounding = theme.frame_rounding;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const int64_t now = now_ms();
        int column = 0;
        for (const GifEntry& gif : state.gif_library) {
            if (column > 0) ImGui::SameLine();
            // 8.1
            ImTextureID texture = nullptr;
            int tw = 0, th = 0;
            if (media != nullptr) {
                // Asked for on every drawing. Until the entry is ready, texture stays null and the
                // cell shows the placeholder.
                media->request(gif.media_id, net);
                const AttachmentEntry* e = media->get(gif.media_id);
                if (e != nullptr && e->state == MediaReady) {
                    tw = e->width;
                    th = e->height;
                    // 8.2
                    if (e->animated) {
                        // animating was filled during the previous drawing, so a GIF starts to
                        // move one frame after the mouse arrives and otherwise shows the frame for
                        // time 0. The modulo brings the 64-bit clock into int range; the time
                        // starts over every 100 seconds.
                        const int ms = animating.count(gif.media_id) ? static_cast<int>(now % 100000) : 0;
                        texture = media->animated_frame(gif.media_id, ms);
                    } else {
                        texture = e->texture;
                    }
                }
            }
            // The cells share the names "##g" and "##gctx"; the pushed id tells them apart.
            ImGui::PushID(static_cast<int>(gif.media_id));
            // 8.3
            const bool clicked = ImGui::InvisibleButton("##g", ImVec2(cell, cell));
            const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
            const bool hovered = ImGui::IsItemHovered();
            // A placeholder cannot be chosen. The choice is only noted here so that the rest of
            // the grid and its Begin/End pairs finish first.
            if (clicked && texture != nullptr) chosen = gif.media_id;
            if (texture != nullptr) {
                // 8.4 The centred square of the picture.
                const GifCellUv uv = gif_cell_uv(tw, th);
                dl->AddImageRounded(texture, a, b, uv.uv0, uv.uv1, IM_COL32_WHITE, rounding);
            } else {
                // 8.5
                ImVec4 bg = theme.color(ThemeFrameBg);
                bg.w = 0.6f;
                dl->AddRectFilled(a, b, ImGui::GetColorU32(bg), rounding);
                const ImVec2 ts = ImGui::CalcTextSize("...");
                dl->AddText(ImVec2((a.x + b.x - ts.x) * 0.5f, (a.y + b.y - ts.y) * 0.5f),
                            ImGui::GetColorU32(ImGuiCol_TextDisabled), "...");
            }
            // 8.6
            if (hovered) {
                ImVec4 c = theme.color(ThemeButtonHovered);
                c.w = 0.9f;
                dl->AddRect(a, b, ImGui::GetColorU32(c), rounding, 0, 2.0f);
            } else {
                ImVec4 c = theme.color(ThemeSeparator);
                c.w = 0.35f;
                dl->AddRect(a, b, ImGui::GetColorU32(c), rounding, 0, 1.0f);
            }
            // 8.7
            if (hovered) {
                animating.insert(gif.media_id);
                // Asks for another frame so the animation keeps running while the mouse rests on
                // the cell.
                state.redraw_requested = true;
                std::string tip = gif.name;
                if (!gif.tags.empty()) tip += "\n#" + gif.tags;
                if (!gif.name.empty() || !gif.tags.empty()) bounded_tooltip(tip);
            } else {
                animating.erase(gif.media_id);
            }
            // 8.8
            if (state.gif_library_can_edit && ImGui::BeginPopupContextItem("##gctx")) {
                if (ImGui::MenuItem("Edit tags")) {
                    // A non-zero id opens the editor below the grid. Choosing this on another GIF
                    // moves the single editor there and replaces its text.
                    tag_edit_media_id = gif.media_id;
                    fill_box_buffer(tag_edit_text, gif.tags);
                }
                if (ImGui::MenuItem("Remove from library")) {
                    RemoveGifRequest request;
                    request.media_id = gif.media_id;
                    net.send(MessageType::RemoveGifRequest, request);
                }
                ImGui::EndPopup();
            }
            ImGui::PopID();
            column = (column + 1) % columns;
        }
    }
    // EndChild is required whatever BeginChild returned, unlike EndPopup.
    ImGui::EndChild();
    // 9. The tag editor.
    if (tag_edit_media_id != 0) {
        ImGui::Separator();
        ImGui::Text("Tags for #%llu", static_cast<unsigned long long>(tag_edit_media_id));
        ImGui::SetNextItemWidth(240.0f * scale);
        input_text_with_hint("##gif_tags", "space separated", tag_edit_text, sizeof tag_edit_text);
        ImGui::SameLine();
        if (ImGui::Button("Save##gif_tags")) {
            SetGifTagsRequest request;
            request.media_id = tag_edit_media_id;
            request.tags = tag_edit_text;
            net.send(MessageType::SetGifTagsRequest, request);
            // Closes the editor without waiting for an answer from the server.
            tag_edit_media_id = 0;
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel##gif_tags")) tag_edit_media_id = 0;
    }
    // 10.
    if (chosen != 0) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return chosen;
}

}  // namespace zenth::client
