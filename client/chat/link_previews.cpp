// The preview cards under a channel message: one per link whose preview the server could fetch.
// The client never fetches pages: it asks the server once per address and draws what came back.
// Previews are kept by address, so every message with the same link shares one request and one card.
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "client/app/network_client.hpp"
#include "client/chat/message_list.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"
#include "shared/util/subprocess.hpp"

namespace zenth::client {

LinkPreviewCardSize link_preview_card_size(float available_width, bool picture_room, float scale) {
    LinkPreviewCardSize size;
    size.width = std::min(available_width - 20.0f, 420.0f);
    if (picture_room) {
        size.picture_width = 120.0f * scale;
        size.picture_height = 90.0f * scale;
        size.height = std::max(size.picture_height + 10.0f, 100.0f);
    } else {
        size.height = 80.0f;
    }
    return size;
}

namespace {

// The full path of an executable program found in PATH; "" when there is none. The working folder
// is never searched, so a file planted there is not run in the program's place.
std::string find_in_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return "";
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') {
            const std::string candidate = dir + "/" + program;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return "";
}

// Browsers started for clicked cards, reaped once they end (xdg-open usually hands the address to a
// running browser and exits at once). Any still running when the client ends are stopped then.
std::vector<Subprocess>& url_openers() {
    static std::vector<Subprocess> children;
    return children;
}

}  // namespace

void open_in_browser(const std::string& url) {
    auto& children = url_openers();
    children.erase(std::remove_if(children.begin(), children.end(), [](Subprocess& c) { return !c.is_running(); }),
                   children.end());
    // Only web addresses reach the opener: a link of another scheme, or one that would read as an
    // option, is never handed over.
    if (!(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0)) return;
    const std::string program = find_in_path("xdg-open");
    if (program.empty()) {
        std::fprintf(stderr, "[Chat] xdg-open not found; cannot open %s\n", url.c_str());
        return;
    }
    Subprocess child;
    if (child.spawn_detached(program, {url})) children.push_back(std::move(child));
}

void MessagePanel::render_link_previews(AppState& state, NetworkClient& net, const TextMessageBroadcast& m,
                                        const MessageView& view) {
    const float scale = ui_scale();
    int card = 0;
    for (const std::string& url : view.links) {
        // 1. No preview exists for this address.
        if (state.link_preview_failures.count(url)) continue;
        // 2. Ask once; the first message that showed the link carries the request.
        auto found = state.link_previews.find(url);
        if (found == state.link_previews.end()) {
            if (!state.link_preview_requests.count(url)) {
                LinkPreviewRequest request;
                request.message_id = m.message_id;
                request.channel_id = m.channel_id;
                request.url = url;
                net.send(MessageType::LinkPreviewRequest, request);
                state.link_preview_requests.insert(url);
            }
            continue;
        }
        const LinkPreview& preview = found->second;
        // 3. The picture: a texture already made, or bytes queued once for the texture step.
        ImTextureID texture = nullptr;
        bool picture_room = false;
        auto made = state.link_preview_textures.find(url);
        if (made != state.link_preview_textures.end()) {
            state.link_preview_last_drawn[url] = now_ms();
            if (made->second.texture != nullptr) {
                texture = made->second.texture;
                picture_room = true;
            }
        } else if (may_autoload_media(state, 0, m.author_id, false)) {
            auto bytes = state.link_preview_images.find(url);
            if (bytes != state.link_preview_images.end() && !bytes->second.empty()) {
                picture_room = true;
                if (!state.link_preview_queued.count(url)) {
                    state.link_preview_queued.insert(url);
                    state.link_preview_decode_queue.push_back({url, bytes->second});
                }
            }
        }
        // 4.-5. The card.
        const LinkPreviewCardSize size = link_preview_card_size(ImGui::GetContentRegionAvail().x, picture_room, scale);
        ImGui::Indent(20.0f);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, state.theme.color(ThemeEmbedBg));
        // The list's clip rectangle, which the card's edge strip must not leave.
        const ImVec2 outer_min = ImGui::GetWindowDrawList()->GetClipRectMin();
        const ImVec2 outer_max = ImGui::GetWindowDrawList()->GetClipRectMax();
        const std::string child_id = "##lp_" + std::to_string(m.message_id) + "_" + std::to_string(card);
        ImGui::BeginChild(child_id.c_str(), ImVec2(std::max(1.0f, size.width), size.height), true,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        // 6. The accent strip along the left edge.
        const ImVec2 wp = ImGui::GetWindowPos();
        const ImVec2 strip_end(wp.x + 3.0f, wp.y + ImGui::GetWindowHeight());
        // The card's own clip rectangle stops inside its border; the strip lies on the edge itself,
        // within the list's clip rectangle.
        ImGui::PushClipRect(ImVec2(std::max(wp.x, outer_min.x), std::max(wp.y, outer_min.y)),
                            ImVec2(std::min(strip_end.x, outer_max.x), std::min(strip_end.y, outer_max.y)), false);
        ImGui::GetWindowDrawList()->AddRectFilled(wp, strip_end, IM_COL32(80, 130, 220, 255));
        ImGui::PopClipRect();
        // 7. The text column.
        ImGui::Indent(8.0f);
        ImGui::BeginGroup();
        const float text_start = ImGui::GetCursorPosX();
        float wrap = text_start + size.width - 16.0f;
        if (picture_room) wrap -= 8.0f + size.picture_width;
        ImGui::PushTextWrapPos(wrap);
        if (!preview.site_name.empty())
            ImGui::TextColored(readable_here(ImVec4(0.5f, 0.5f, 0.6f, 1.0f)), "%s", bounded_display_text(preview.site_name).c_str());
        if (!preview.title.empty())
            ImGui::TextColored(readable_here(ImVec4(0.4f, 0.6f, 1.0f, 1.0f)), "%s", bounded_display_text(preview.title).c_str());
        if (!preview.description.empty()) {
            // Cut on a character boundary: 197 bytes or fewer, then "...".
            const std::string shown = shorten_utf8(preview.description, 200);
            ImGui::TextColored(readable_here(ImVec4(0.6f, 0.6f, 0.6f, 1.0f)), "%s", bounded_display_text(shown).c_str());
        }
        ImGui::PopTextWrapPos();
        ImGui::EndGroup();
        // 8. The picture at the right, its top 5 px below the card's top.
        if (texture != nullptr) {
            ImGui::SameLine(size.width - size.picture_width - 12.0f);
            if (ImGui::GetCursorPosY() > 5.0f) ImGui::SetCursorPosY(5.0f);
            ImGui::Image(texture, ImVec2(size.picture_width, size.picture_height));
        }
        // 9. End of the card.
        ImGui::Unindent(8.0f);
        ImGui::EndChild();
        // 10. A click opens the message's own link in the browser.
        if (ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            ImGui::SetTooltip("Click to open in browser");
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
                if (open_url) {
                    open_url(url);
                } else {
                    open_in_browser(url);
                }
            }
        }
        // 11.
        ImGui::PopStyleColor();
        ImGui::Unindent(20.0f);
        ++card;
    }
}

}  // namespace zenth::client
