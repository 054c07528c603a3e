// The attachments of one channel message inside its row: spoiler covers, download buttons and
// bars, loading texts, pictures (still and animated) with drag resizing and their menu, video
// frames with the inline playback bar, video thumbnails, the audio bar and the file card. The
// widgets the direct-message rows share live in attachment_widgets.cpp; this file only adds what
// the channel view draws differently.
#include <imgui.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdio>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/attachment_media.hpp"
#include "client/chat/attachment_widgets.hpp"
#include "client/chat/message_list.hpp"
#include "client/media/image_policy.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

// The one channel-only case is tested first: a revealed video in state MediaUnknown that may
// autoload and has a decoded thumbnail draws as VideoThumbnail. If one of these conditions fails,
// the choice falls through to dm_attachment_draw with the same kind, state, spoiler and autoload
// values. A covered spoiler therefore cannot show its thumbnail by this route.
AttachmentDraw channel_attachment_draw(AttachmentKind kind, int media_state, bool spoiler_hidden, bool may_autoload,
                                       bool thumbnail_usable) {
    if (!spoiler_hidden && kind == AttachmentKind::Video && media_state == MediaUnknown && may_autoload &&
        thumbnail_usable)
        return AttachmentDraw::VideoThumbnail;
    return dm_attachment_draw(kind, media_state, spoiler_hidden, may_autoload);
}

// Takes the width drawn this frame plus this frame's mouse movement, so a drag adds up over
// frames. With 500 available, 300 moved by 20 gives 320, 155 moved by -15 gives 150, and 485 moved
// by 20 gives 490, which keeps the 10 pixel margin that fit_limit also leaves.
float channel_drag_width(float drawn_width, float delta_x, float available_width) {
    const float w = drawn_width + delta_x;
    if (w < 150.0f) return 150.0f;
    return std::min(w, available_width - 10.0f);
}

// Both values are cut to whole seconds and negatives become 0. There is no hours field, so minutes
// run past 59: position 75.9 with duration 3600 gives "1:15/60:00".
std::string video_time_text(float position_seconds, double duration_seconds) {
    const int p = std::max(0, static_cast<int>(position_seconds));
    const int d = std::max(0, static_cast<int>(duration_seconds));
    char text[64];
    std::snprintf(text, sizeof text, "%d:%02d/%d:%02d", p / 60, p % 60, d / 60, d % 60);
    return text;
}

// The zone is the bottom 30 pixels of the frame, edges included: for a frame ending at y 300 it
// runs from 270 to 300. The height must match the strip render_video_bar fills, because clicks in
// the zone are withheld from the frame's own play and pause toggle.
bool in_video_bar_zone(ImVec2 mouse, ImVec2 frame_min, ImVec2 frame_max) {
    return mouse.x >= frame_min.x && mouse.x <= frame_max.x && mouse.y >= frame_max.y - 30.0f &&
           mouse.y <= frame_max.y;
}

namespace {

const ImVec4 FAILURE(1.0f, 0.4f, 0.4f, 1.0f);

// The limit of the fit rule: the room left in the row minus 10, and the dragged width or W.
float fit_limit(const MediaWidths& widths, uint64_t media_id, float default_width) {
    // The room is measured at draw time, so a stored drag width never pushes a picture past a row
    // that has since become narrower: with 500 left and 600 stored, the limit is 490. Call it
    // before the picture's item is placed, while the cursor is where the picture will go.
    const float avail = ImGui::GetContentRegionAvail().x - 10.0f;
    auto it = widths.find(media_id);
    return std::min(avail, it != widths.end() ? it->second : default_width);
}

// min and max are the screen rectangle and are filled only when drawn is true, so callers test
// drawn before placing anything over the picture.
struct PictureResult {
    bool drawn = false;    // the picture was on screen and drawn
    bool hovered = false;
    bool clicked = false;  // released over it without a drag
    ImVec2 min, max;
};

// A picture or video frame of `size` at the cursor, with the tooltip, the drag that resizes it and
// its right-click menu. Off screen: an empty item of the same size, nothing else.
PictureResult draw_picture(MessagePanel& panel, AppState& state, uint64_t media_id, ImTextureID texture, ImVec2 size,
                           bool drag_and_menu) {
    PictureResult r;
    // The empty item keeps the row as tall as when the picture is visible, so scrolling past it
    // does not shift the rows below.
    if (!ImGui::IsRectVisible(size)) {
        ImGui::Dummy(size);
        return r;
    }
    const std::string id = std::to_string(media_id);
    r.min = ImGui::GetCursorScreenPos();
    r.max = ImVec2(r.min.x + size.x, r.min.y + size.y);
    // ImGui does not accept an invisible button with a zero side, hence the minimum of 1. The
    // media id in the label keeps the buttons of different attachments apart.
    ImGui::InvisibleButton(("##media_" + id).c_str(), ImVec2(std::max(1.0f, size.x), std::max(1.0f, size.y)));
    ImGui::SetItemAllowOverlap();  // the video bar's buttons lie on top of the frame
    r.drawn = true;
    if (texture != nullptr) ImGui::GetWindowDrawList()->AddImage(texture, r.min, r.max);
    r.hovered = ImGui::IsItemHovered();
    const ImGuiIO& io = ImGui::GetIO();
    // A click counts on release, and only if the pointer never strayed beyond the drag threshold
    // while the button was down; otherwise the end of a resize would also start or pause a video.
    // ImGui stores the distance squared, so the threshold is squared too: with a threshold of 6, a
    // movement of 5 compares 25 with 36 and is a click, while 7 compares 49 and is not.
    r.clicked = ImGui::IsItemDeactivated() && r.hovered && io.MouseDragMaxDistanceSqr[0] < io.MouseDragThreshold * io.MouseDragThreshold;
    // Callers passing false get only the drawing and the hit results. The button is still ImGui's
    // last item at this point, which render_video_frame relies on to attach its own drag and menu.
    if (!drag_and_menu) return r;
    if (r.hovered) ImGui::SetTooltip("Drag to resize | Right-click for options");
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        // Only the horizontal movement counts. The new width is stored by media id and takes
        // effect when fit_limit reads it on the next frame, which is why a redraw is requested.
        panel.media_widths[media_id] = channel_drag_width(size.x, io.MouseDelta.x, ImGui::GetContentRegionAvail().x);
        state.redraw_requested = true;
    }
    if (ImGui::BeginPopupContextItem(("##media_ctx_" + id).c_str())) {
        if (ImGui::MenuItem("View Fullscreen")) {
            panel.viewer_media_id = media_id;
            panel.viewer_just_opened = true;
        }
        // The entry is offered only while a dragged width is stored. Erasing it makes fit_limit
        // fall back to the default width.
        if (panel.media_widths.count(media_id) && ImGui::MenuItem("Reset Size")) panel.media_widths.erase(media_id);
        ImGui::EndPopup();
    }
    return r;
}

// Decodes a video's thumbnail once; a failure is remembered as texture null and size 0.
const MessagePanel::VideoThumbnail& video_thumbnail(MessagePanel& panel, AttachmentMedia& media,
                                                    const MessageAttachment& a) {
    auto found = panel.video_thumbnails.find(a.media_id);
    // Failed entries are returned here as well, so a broken thumbnail is not decoded again on
    // every frame. Callers must check texture before using the size.
    if (found != panel.video_thumbnails.end()) return found->second;
    MessagePanel::VideoThumbnail thumb;
    int w = 0, h = 0, channels = 0;
    uint8_t* pixels = a.thumbnail.empty() ? nullptr
                                          : load_image(a.thumbnail.data(), static_cast<int>(a.thumbnail.size()), &w, &h,
                                                       &channels, 4);
    if (pixels != nullptr) {
        if (w > 0 && h > 0) {
            // Width and height are set only once the texture exists, so a non-null texture comes
            // with a size of at least 1 by 1. Four channels were asked for in the decode, so the
            // pixels are four bytes each.
            thumb.texture = media.create_texture(pixels, w, h);
            if (thumb.texture != nullptr) {
                thumb.width = w;
                thumb.height = h;
            }
        }
        // The decoded pixels are freed whether or not a texture was made from them; from here on
        // only the texture is used.
        stbi_image_free(pixels);
    }
    return panel.video_thumbnails.emplace(a.media_id, thumb).first->second;
}

void download_button(AppState& state, AttachmentMedia& media, NetworkClient& net, const MessageAttachment& a,
                     AttachmentKind kind) {
    const std::string id = std::to_string(a.media_id);
    const std::string name = bounded_name(a.file_name);
    bool clicked = false;
    if (kind == AttachmentKind::File) {
        ImGui::PushStyleColor(ImGuiCol_Button, state.theme.color(ThemeMediaBg));
        // The id is appended after the visible text has been bounded, so shortening a long name
        // cannot remove it, and two attachments with the same file name remain separate buttons.
        clicked = ImGui::Button((bounded_display_text("Download: " + name) + "##fdl_" + id).c_str());
        ImGui::PopStyleColor();
    } else {
        const char* what = kind == AttachmentKind::Video ? "Download Video: " : "Download Audio: ";
        clicked = ImGui::Button((bounded_display_text(what + name) + "##dl_" + id).c_str());
    }
    if (clicked) media.request(a.media_id, net);
}

}  // namespace

void MessagePanel::render_attachments(AppState& state, NetworkClient& net, ClientConfig& config,
                                      const TextMessageBroadcast& m, MessageRowContext& ctx) {
    // Without a media cache no attachment is drawn, and the helpers called below dereference media
    // without checking it again.
    if (m.attachments.empty() || media == nullptr) return;
    AttachmentMedia& cache = *media;
    // Default width for pictures and frames without a dragged width, as a share of the window:
    // 1280 at a scale of 0.25 gives 320. fit_limit still caps it to the room in the row.
    const float w = static_cast<float>(config.window_width) * config.media_scale;
    const ImVec4 muted = state.theme.color(ThemeTimestampText);
    // While the list is being moved this frame (a channel just opened is drawn at its top for a
    // frame or two before it goes to the bottom), the boxes on screen are not what the reader will
    // see: pictures are asked for only once the list has settled. A list too short to scroll keeps
    // its bottom request pending but never moves, so it settles once it has been drawn.
    const bool settled = !ctx.scrolled || (ImGui::GetScrollMaxY() <= 0.0f && !ImGui::IsWindowAppearing());
    for (const MessageAttachment& a : m.attachments) {
        const AttachmentKind kind = attachment_kind(a.mime_type);
        const int media_state = cache.state_of(a.media_id);
        const bool hidden = attachment_spoiler_hidden(state, a);
        // Autoload is asked about only for pictures and videos nothing is known about yet. For
        // audio, plain files and media in another state the flag is false.
        const bool may_load = (kind == AttachmentKind::Image || kind == AttachmentKind::Video) &&
                              media_state == MediaUnknown && may_autoload_media(state, a.media_id, m.author_id, false);
        bool thumbnail_usable = false;
        // The thumbnail is decoded only when it could be shown, so covered spoilers and videos
        // already requested cost nothing here. This call also creates the entry that
        // render_video_thumbnail later looks up with at().
        if (!hidden && kind == AttachmentKind::Video && media_state == MediaUnknown && may_load && !a.thumbnail.empty())
            thumbnail_usable = video_thumbnail(*this, cache, a).texture != nullptr;
        const bool video = kind == AttachmentKind::Video;
        switch (channel_attachment_draw(kind, media_state, hidden, may_load, thumbnail_usable)) {
        case AttachmentDraw::SpoilerCover: render_spoiler_cover(state, a.media_id); break;
        case AttachmentDraw::DownloadButton: download_button(state, cache, net, a, kind); break;
        case AttachmentDraw::FileCard: render_file_card(state, cache, a.media_id, "f"); break;
        case AttachmentDraw::Progress: render_download_progress(state, cache, a.media_id, true); break;
        case AttachmentDraw::Nothing: break;
        case AttachmentDraw::Unavailable:
            // Runs on each frame in which the failed attachment is drawn, so retry_failed has to
            // cope with repeated calls.
            cache.retry_failed(a.media_id, net);
            ImGui::TextColored(readable_here(FAILURE), "%s", attachment_failure_text(kind));
            break;
        case AttachmentDraw::LoadingCached:
            // Repeated each frame until the state moves on from LoadingCached, so request must
            // accept an id that was already asked for.
            cache.request(a.media_id, net);
            ImGui::TextColored(muted, "%s", video ? "[Loading cached video...]" : "[Loading cached audio...]");
            break;
        case AttachmentDraw::Preparing:
            ImGui::TextColored(muted, "%s", video ? "[Preparing video...]" : "[Preparing audio...]");
            break;
        case AttachmentDraw::ClickToLoad: render_click_to_load(state, a.media_id, a.file_name); break;
        case AttachmentDraw::LoadingBox:
            render_loading_box(state, cache, net, a.media_id, w, "[Loading media...]", settled);
            break;
        case AttachmentDraw::ReserveOrLoading: {
            bool visible = false;
            // When a box could be reserved, the request waits until it is visible and the list has
            // settled, so opening a channel does not fetch pictures that only flash past.
            // Otherwise the loading box takes over and receives the same settled flag.
            if (reserve_image_box(cache, a.media_id, media_widths, &visible, w)) {
                if (visible && settled) cache.request(a.media_id, net);
            } else {
                render_loading_box(state, cache, net, a.media_id, w, "[Loading cached...]", settled);
            }
            break;
        }
        case AttachmentDraw::ReserveOrDecoding:
            // Nothing is requested while decoding, so the visibility result is not needed and null
            // is passed.
            if (!reserve_image_box(cache, a.media_id, media_widths, nullptr, w)) ImGui::TextColored(muted, "[Decoding...]");
            break;
        case AttachmentDraw::VideoThumbnail: render_video_thumbnail(state, net, a, w); break;
        case AttachmentDraw::AudioPlayer:
        case AttachmentDraw::VideoFrame:
        case AttachmentDraw::Image: {
            // Ready media: the entry's own kind flags decide.
            const AttachmentEntry* e = cache.get(a.media_id);
            if (e == nullptr) break;
            // The flags of the cached entry are used instead of the MIME type the message
            // declares, so media announced as a picture but stored as video gets the video frame.
            // Video is tested before audio, so an entry with both flags is drawn as video.
            if (e->video) {
                render_video_frame(state, a, w);
            } else if (e->audio) {
                render_audio_player(state, cache, a.media_id, a.file_name, audio_state, "");
            } else {
                render_picture(state, config, a.media_id, ctx.anim_ms, w);
            }
            break;
        }
        }
    }
}

void MessagePanel::render_video_thumbnail(AppState& state, NetworkClient& net, const MessageAttachment& a,
                                          float default_width) {
    // at() needs the entry to exist. render_attachments makes it through video_thumbnail earlier
    // in the same frame, before this draw case is chosen.
    const VideoThumbnail& thumb = video_thumbnails.at(a.media_id);
    const ImVec2 size = fit_picture(static_cast<float>(thumb.width), static_cast<float>(thumb.height),
                                    std::min(ImGui::GetContentRegionAvail().x - 10.0f, default_width));
    const PictureResult r = draw_picture(*this, state, a.media_id, thumb.texture, size, false);
    if (r.drawn) {
        if (r.hovered) ImGui::SetTooltip("Click to download video");
        // This reacts to the press, not the release: a thumbnail cannot be dragged, so there is no
        // drag to tell apart from a click.
        if (r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left, false)) media->request(a.media_id, net);
        // The play sign over the thumbnail.
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 c(r.min.x + size.x / 2.0f, r.min.y + size.y / 2.0f);
        // The sign grows with the shorter side but never below 12: a 320 by 180 thumbnail gives
        // 21.6, while 80 by 60 would give 7.2 and is raised to 12.
        const float radius = std::max(12.0f, 0.12f * std::min(size.x, size.y));
        dl->AddCircleFilled(c, radius, IM_COL32(0, 0, 0, 140));
        const float s = radius / 2.0f;
        // The corners lie at -0.4, -0.4 and 0.8 of s from the centre. These sum to zero, so the
        // triangle's centre of gravity sits on the circle's centre and the sign looks balanced.
        dl->AddTriangleFilled(ImVec2(c.x - 0.4f * s, c.y - s), ImVec2(c.x - 0.4f * s, c.y + s), ImVec2(c.x + 0.8f * s, c.y),
                              IM_COL32(255, 255, 255, 200));
    }
    // Drawn even when the thumbnail is off screen, because the name is part of the row's height.
    bounded_text_coloured(state.theme.color(ThemeTimestampText), a.file_name);
}

void MessagePanel::render_picture(AppState& state, ClientConfig& config, uint64_t media_id, int anim_ms,
                                  float default_width) {
    const AttachmentEntry* e = media->get(media_id);
    if (e == nullptr) return;
    const bool animated = e->animated;
    ImTextureID texture = e->texture;
    const ImVec2 size = fit_picture(static_cast<float>(e->width), static_cast<float>(e->height),
                                    fit_limit(media_widths, media_id, default_width));
    // Tested before the animation step, so an animated picture scrolled out of view neither
    // fetches a frame nor keeps the window redrawing.
    if (!ImGui::IsRectVisible(size)) {
        ImGui::Dummy(size);
        return;
    }
    if (animated) {
        const bool moving = config.gif_animate || animating_gifs.count(media_id);
        // Time 0 is passed for an animation at rest, so it does not advance. anim_ms comes from
        // the panel's shared clock, already multiplied by the configured speed.
        texture = media->animated_frame(media_id, moving ? anim_ms : 0);
        if (moving) state.redraw_requested = true;
    }
    if (texture == nullptr) return;
    const PictureResult r = draw_picture(*this, state, media_id, texture, size, true);
    // With automatic animation off, hovering is what plays a picture. The hover is known only
    // after drawing, so the set changed here decides about movement on the next frame.
    if (animated && !config.gif_animate) {
        if (r.hovered) {
            animating_gifs.insert(media_id);
        } else {
            animating_gifs.erase(media_id);
        }
    }
}

void MessagePanel::render_video_frame(AppState& state, const MessageAttachment& a, float default_width) {
    AttachmentMedia& cache = *media;
    const uint64_t id = a.media_id;
    // The cache has one current player, so this is null for every video but the one it is playing.
    // A null player leads to the still first frame, with the file name below and no bar.
    const AttachmentPlayer* player = cache.playing_media_id() == id ? cache.player() : nullptr;
    ImTextureID texture = nullptr;
    int tw = 0, th = 0;
    bool playing = false, paused = false;
    if (player != nullptr) {
        // A playing video needs a new frame drawn continually, so each draw asks for the next one.
        // Paused videos do not.
        if (player->state == 1) state.redraw_requested = true;
        playing = player->state == 1;
        paused = player->state == 2;
        texture = player->texture;
        tw = player->width;
        th = player->height;
        // A player without a frame yet leaves no trace in the row.
        if (texture == nullptr || tw < 1 || th < 1) return;
    } else {
        const AttachmentEntry* e = cache.get(id);
        if (e != nullptr) {
            texture = e->first_frame;
            tw = e->first_frame_width;
            th = e->first_frame_height;
        }
        if (texture == nullptr || tw < 1 || th < 1) {
            bounded_text_coloured(state.theme.color(ThemeTimestampText), a.file_name);
            return;
        }
    }
    const ImVec2 size = fit_picture(static_cast<float>(tw), static_cast<float>(th), fit_limit(media_widths, id, default_width));
    const PictureResult r = draw_picture(*this, state, id, texture, size, false);
    if (r.drawn) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        // Without a player there is no bar, so the whole frame is clickable. With one, the bottom
        // strip belongs to the bar's widgets.
        const bool bar_zone = player != nullptr && in_video_bar_zone(mouse, r.min, r.max);
        if (r.hovered && !bar_zone) {
            if (r.clicked) {
                if (playing) {
                    cache.pause();
                } else if (paused) {
                    cache.play();
                } else {
                    // Reached when the video is neither playing nor paused, including when the
                    // cache has no player for it yet: it is then started by id instead of resumed.
                    cache.play_video(id);
                }
            }
        }
        // Tooltip, drag and menu as for pictures (the item is still the frame's button).
        if (r.hovered && !bar_zone) ImGui::SetTooltip("Drag to resize | Right-click for options");
        ImGuiIO& io = ImGui::GetIO();
        // Refers to the button made in draw_picture, so no other widget may be placed between that
        // call and this test. The steps match those for pictures.
        if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
            media_widths[id] = channel_drag_width(size.x, io.MouseDelta.x, ImGui::GetContentRegionAvail().x);
            state.redraw_requested = true;
        }
        const std::string sid = std::to_string(id);
        if (ImGui::BeginPopupContextItem(("##media_ctx_" + sid).c_str())) {
            if (ImGui::MenuItem("View Fullscreen")) {
                viewer_media_id = id;
                viewer_just_opened = true;
            }
            if (media_widths.count(id) && ImGui::MenuItem("Reset Size")) media_widths.erase(id);
            ImGui::EndPopup();
        }
        // Hovering the frame shows the bar, and the zone test keeps it while the pointer is on one
        // of the bar's own widgets. video_seeking keeps it while a slider is dragged outside the
        // frame; without that the slider would vanish in mid-drag.
        if (player != nullptr && (r.hovered || video_seeking || bar_zone))
            render_video_bar(state, *player, id, r.min, r.max, playing);
    }
    if (player == nullptr) bounded_text_coloured(state.theme.color(ThemeTimestampText), a.file_name);
}

void MessagePanel::render_video_bar(AppState& state, const AttachmentPlayer& player, uint64_t id, ImVec2 min,
                                    ImVec2 max, bool playing) {
    AttachmentMedia& cache = *media;
    const Theme& theme = state.theme;
    const std::string sid = std::to_string(id);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(min.x, max.y - 30.0f), max, ImGui::GetColorU32(theme.color(ThemePlayerBg)));
    // The bar's widgets are placed by moving the cursor back over the frame. The saved position is
    // restored at the end so the row continues below the frame.
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(min.x + 4.0f, max.y - 26.0f));
    ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemePlayerBtn));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme.color(ThemePlayerBtnHovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme.color(ThemePlayerBtnActive));
    ImGui::PushStyleColor(ImGuiCol_Text, theme.color(ThemePlayerBtnText));
    const bool toggle = ImGui::Button(((playing ? "||##pp_" : ">##pp_") + sid).c_str(), ImVec2(22.0f, 22.0f));
    ImGui::PopStyleColor(4);
    if (toggle) {
        if (playing) {
            cache.pause();
        } else {
            cache.play();
        }
    }
    // A slider needs a range, so with an unknown or zero duration only the play button is drawn,
    // without time or volume.
    if (player.duration > 0) {
        // Follows playback except during a drag, when the player's position would overwrite the
        // value the user is choosing.
        if (!video_seeking) video_seek_seconds = static_cast<float>(player.position);
        const std::string time = video_time_text(video_seek_seconds, player.duration);
        const float tw = ImGui::CalcTextSize(time.c_str()).x;
        const float x = min.x + 30.0f;
        // The slider gets what the time text and volume control leave. In a frame from 0 to 400
        // with text 70 wide, x is 30, so 396 - 30 - 78 leaves 288, or 232 with audio. The volume
        // slider then runs from 348 to 398, inside the frame.
        const float slider = std::max(40.0f, (max.x - 4.0f) - x - (tw + 8.0f) - (player.has_audio ? 56.0f : 0.0f));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, theme.color(ThemePlayerSeekBg));
        ImGui::PushStyleColor(ImGuiCol_SliderGrab, theme.color(ThemePlayerSeekGrab));
        ImGui::SetCursorScreenPos(ImVec2(x, max.y - 26.0f));
        ImGui::SetNextItemWidth(slider);
        ImGui::SliderFloat(("##seek_" + sid).c_str(), &video_seek_seconds, 0.0f, static_cast<float>(player.duration), "");
        video_seeking = ImGui::IsItemActive();
        // The seek is sent once, when the slider is let go after a change, not for each value
        // passed during the drag.
        if (ImGui::IsItemDeactivatedAfterEdit()) cache.seek(video_seek_seconds);
        dl->AddText(ImVec2(x + slider + 4.0f, max.y - 24.0f), ImGui::GetColorU32(theme.color(ThemePlayerTimeText)),
                    time.c_str());
        if (player.has_audio) {
            ImGui::SetCursorScreenPos(ImVec2(x + slider + 4.0f + tw + 12.0f, max.y - 26.0f));
            ImGui::SetNextItemWidth(50.0f);
            int volume = static_cast<int>(video_volume * 100.0f);
            // The slider works in whole percent while the stored volume runs from 0 to 1. It is
            // written back only on a change, so the rounding down above cannot make the volume
            // drift from frame to frame.
            if (ImGui::SliderInt(("##vol_" + sid).c_str(), &volume, 0, 100, "")) {
                video_volume = static_cast<float>(volume) / 100.0f;
                cache.set_volume(video_volume);
            }
            // Must come after the seek slider has set the flag from its own state, or that
            // assignment would clear it again. It keeps the bar drawn while the volume is dragged
            // beyond the frame.
            if (ImGui::IsItemActive()) video_seeking = true;
        }
        ImGui::PopStyleColor(2);
    }
    ImGui::SetCursorScreenPos(saved);
}

void install_message_media(MessagePanel& panel) {
    // The hooks stored in the panel capture its address, so the panel must stay where it is after
    // this call: hooks copied or moved into another panel would still draw through this one.
    MessagePanel* p = &panel;
    panel.hooks.attachments = [p](AppState& s, NetworkClient& n, ClientConfig& c, const TextMessageBroadcast& m,
                                  MessageRowContext& ctx) { p->render_attachments(s, n, c, m, ctx); };
    panel.hooks.link_previews = [p](AppState& s, NetworkClient& n, const TextMessageBroadcast& m,
                                    const MessageView& v) { p->render_link_previews(s, n, m, v); };
}

}  // namespace zenth::client
