// One row of the conversation view: reply line, time and sender, the text (markdown or a chat
// effect), the message menu, attachments by kind and media state, "Delivered", reactions with their
// picker, the thread button and the read receipt.
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/attachment_media.hpp"
#include "client/chat/chat_effects_parse.hpp"
#include "client/chat/chat_effects_render.hpp"
#include "client/chat/dm_panel.hpp"
#include "client/chat/markdown_render.hpp"
#include "client/chat/message_actions.hpp"
#include "client/chat/message_list.hpp"
#include "client/chat/row_pieces.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/theme.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

// ---- Decisions ----

std::string dm_reply_quote(const std::string& reply_text) {
    // Text of 80 bytes passes unchanged; 81 bytes become at most 77 plus the three dots, so the
    // result never exceeds 80. The kept part is shorter than 77 when a multi-byte character
    // straddles the cut.
    if (reply_text.size() <= 80) return reply_text;
    return utf8_prefix(reply_text, 77) + "...";
}

std::string dm_reply_target(const std::string& content) {
    // The effect prefix is taken off before the length is measured, so it uses up none of the 100
    // bytes: 101 bytes of remaining text become at most 97 plus the dots.
    const std::string text = parse_chat_effect(content).text;
    if (text.size() <= 100) return text;
    return utf8_prefix(text, 97) + "...";
}

void set_dm_reply_target(AppState& state, const DmMessage& m) {
    // A message the server has not acknowledged yet (id 0) has no id to reply to; its time would name
    // some other message, or none, on the server. Its author and quote go with the target: left
    // behind, the next message would store them as the reply it is not.
    state.dm_replying_to_id = m.message_id;
    state.dm_replying_to_author = m.message_id != 0 ? m.sender_username : std::string();
    state.dm_replying_to_text = m.message_id != 0 ? dm_reply_target(m.content) : std::string();
}

std::string dm_seen_text(const AppState& state, const DmMessage& m, uint64_t newest_own_id) {
    // Id 0 is refused on its own. If newest_own_id were 0 as well, the two would match and every
    // stored read position would count as having reached the message.
    if (m.sender_id != state.own_user_id || m.message_id == 0 || m.message_id != newest_own_id) return "";
    auto positions = state.dm_read_positions.find(m.conversation_id);
    if (positions == state.dm_read_positions.end()) return "";
    const DmConversation* c = find_dm_conversation(state, m.conversation_id);
    std::vector<std::string> names;
    bool anyone = false;
    // Members in the conversation's order, so the names do not reorder from frame to frame.
    if (c != nullptr) {
        for (size_t i = 0; i < c->member_ids.size(); ++i) {
            const uint32_t id = c->member_ids[i];
            if (id == state.own_user_id) continue;
            auto p = positions->second.find(id);
            // A read position covers all messages up to it: for message 118, members at 118 and
            // 120 have seen it and one at 117 has not. A member without a position counts as not
            // having read.
            if (p == positions->second.end() || p->second < m.message_id) continue;
            // Names are matched to ids by index; the bound keeps a name list shorter than the id
            // list from being read past its end.
            if (i < c->member_names.size()) names.push_back(c->member_names[i]);
        }
    } else {
        // Without the conversation there is no member list to walk, so the stored positions
        // themselves are searched for one reader other than the own user.
        for (const auto& [id, last] : positions->second)
            if (id != state.own_user_id && last >= m.message_id) anyone = true;
    }
    if (c == nullptr) return anyone ? "Seen" : "";
    if (names.empty()) return "";
    if (!c->is_group) return "Seen";
    std::string out = "Seen by ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += names[i];
    }
    return out;
}

bool dm_delivered(const AppState& state, const DmMessage& m) {
    if (m.sender_id != state.own_user_id) return false;
    // One encrypted attachment with an entry in media_deliveries is enough for the whole message;
    // attachments that are not encrypted are passed over even if they have an entry.
    for (const MessageAttachment& a : m.attachments)
        if (a.is_encrypted && state.media_deliveries.count(a.media_id)) return true;
    return false;
}

std::string dm_custom_emoji_tooltip(const std::string& name) { return ":" + custom_emoji_tooltip(name) + ":"; }

// Maps kind and media state to what the row draws, with no side effects; render_attachments
// carries out the answer, including any request to the cache. The spoiler test comes first, so a
// hidden attachment shows its cover in every state and none of the branches that request or retry
// media is reached for it.
AttachmentDraw dm_attachment_draw(AttachmentKind kind, int s, bool spoiler_hidden, bool may_autoload) {
    if (spoiler_hidden) return AttachmentDraw::SpoilerCover;
    switch (kind) {
    case AttachmentKind::File:
        switch (s) {
        case MediaUnknown: return AttachmentDraw::DownloadButton;
        // For a file, known and ready give the same card. The decoding state has no case here and
        // falls to the default, which draws nothing.
        case MediaKnown:
        case MediaReady: return AttachmentDraw::FileCard;
        case MediaDownloading: return AttachmentDraw::Progress;
        case MediaFailed: return AttachmentDraw::Unavailable;
        default: return AttachmentDraw::Nothing;
        }
    case AttachmentKind::Video:
    case AttachmentKind::Audio:
        switch (s) {
        case MediaUnknown: return AttachmentDraw::DownloadButton;
        case MediaKnown: return AttachmentDraw::LoadingCached;
        case MediaDownloading: return AttachmentDraw::Progress;
        case MediaDecoding: return AttachmentDraw::Preparing;
        case MediaReady: return kind == AttachmentKind::Audio ? AttachmentDraw::AudioPlayer : AttachmentDraw::VideoFrame;
        case MediaFailed: return AttachmentDraw::Unavailable;
        default: return AttachmentDraw::Nothing;
        }
    case AttachmentKind::Image:
        switch (s) {
        // The only state in which may_autoload changes the answer: an unknown image either starts
        // as a loading box or waits for the user's click.
        case MediaUnknown: return may_autoload ? AttachmentDraw::LoadingBox : AttachmentDraw::ClickToLoad;
        case MediaKnown: return AttachmentDraw::ReserveOrLoading;
        case MediaDownloading: return AttachmentDraw::Progress;
        case MediaDecoding: return AttachmentDraw::ReserveOrDecoding;
        case MediaReady: return AttachmentDraw::Image;
        case MediaFailed: return AttachmentDraw::Unavailable;
        default: return AttachmentDraw::Nothing;
        }
    }
    return AttachmentDraw::Nothing;
}

namespace {

const ImVec4 RED(1.0f, 0.4f, 0.4f, 1.0f);

// A picture or video frame with the drag handle that resizes it; `clicked` reports a click that was
// not a drag.
void picture(AppState& state, MediaWidths& widths, uint64_t media_id, ImTextureID texture, int tw, int th, float w,
             bool* clicked) {
    const float avail = ImGui::GetContentRegionAvail().x - 10.0f;
    auto chosen = widths.find(media_id);
    // A width chosen by dragging replaces `w`, but the column still caps it: a chosen 600 with 410
    // available is drawn within 400. The stored width is left alone here, so the picture grows
    // back when the column widens.
    const float limit = std::min(avail, chosen != widths.end() ? chosen->second : w);
    const ImVec2 size = fit_picture(static_cast<float>(tw), static_cast<float>(th), limit);
    // A picture outside the clip area still takes up its exact size, so the rows below it do not
    // move when it scrolls in or out of view.
    if (!ImGui::IsRectVisible(size)) {
        ImGui::Dummy(size);
        return;
    }
    // The position is saved before the button moves the cursor. The button supplies hover, drag
    // and click, and the image is then painted over the same rectangle. Its size is kept at 1 px
    // or more because ImGui does not accept a zero-sized invisible button.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton(("##dm_pic_" + std::to_string(media_id)).c_str(),
                           ImVec2(std::max(1.0f, size.x), std::max(1.0f, size.y)));
    ImGui::GetWindowDrawList()->AddImage(texture, p, ImVec2(p.x + size.x, p.y + size.y));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Drag to resize");
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        // Starts from the drawn size rather than the stored width, so a drag responds at once even
        // when the column had capped the picture. The full available width is passed because
        // dm_drag_width takes off the 10 px margin itself. The new width takes effect on the next
        // frame, hence the redraw request.
        widths[media_id] = dm_drag_width(size.x, ImGui::GetIO().MouseDelta.x, ImGui::GetContentRegionAvail().x);
        state.redraw_requested = true;
    }
    // A click counts on release, with the pointer still over the picture and never more than 4 px
    // from where it was pressed (the distance is squared, so 16). This keeps the end of a resize
    // from also starting or pausing a video.
    if (clicked != nullptr && ImGui::IsItemDeactivated() && ImGui::IsItemHovered() &&
        ImGui::GetIO().MouseDragMaxDistanceSqr[0] < 16.0f)
        *clicked = true;
}

}  // namespace

float dm_drag_width(float current, float delta_x, float available_width) {
    // The lower bound is applied last and wins: 200 px dragged by 15 with 210 available gives 200,
    // while 40 available would allow only 30 and still gives 50. The drawing in picture() caps the
    // width to the column again.
    return std::max(50.0f, std::min(current + delta_x, available_width - 10.0f));
}

// ---- The row ----

void DmPanel::render_row(AppState& state, NetworkClient& net, ClientConfig& config, const DmMessage& m,
                         bool continues, const BasicMessageView* view, uint64_t newest_own_id, int gif_ms) {
    // `view` carries the text, effect and reply preview already parsed. When it is null the row
    // parses the raw content itself on each frame, so both paths have to lead to the same kind of
    // output.
    const Theme& theme = state.theme;

    // 1. Mention highlight under this row, to its end.
    const MentionBand mention_band(
        (!state.own_username.empty() && m.content.find("@" + state.own_username) != std::string::npos) ||
            m.content.find("@everyone") != std::string::npos,
        ImGui::GetContentRegionAvail().x);
    // 2. Reply line.
    if (m.reply_to_id != 0 && !m.reply_sender.empty()) {
        const std::string quoted = view != nullptr ? view->reply_preview : parse_chat_effect(m.reply_text).text;
        render_reply_line(m.reply_sender, dm_reply_quote(quoted), PLAIN_REPLY_LINE);
    }

    // 3. Header and text in one group under the message's id scope.
    ImGui::PushID(static_cast<int>(static_cast<uint32_t>(m.message_id != 0 ? m.message_id
                                                                            : static_cast<uint64_t>(m.timestamp))));
    // The group turns header and text into a single item. The message menu below attaches to the
    // last item, so a right click anywhere on either of them opens it; drawing something between
    // EndGroup and the menu would move the menu to that item.
    ImGui::BeginGroup();
    RowHeader header;
    header.timestamp = m.timestamp;
    header.continues = continues;
    header.time_colour = theme.color(ThemeTimestampText);
    header.author_id = m.sender_id;
    header.author_name = m.sender_username;
    header.menu_popup_id = "##ctx_dm_" + std::to_string(m.sender_id);
    render_row_header(state, net, config, header, user_menu);
    ImGui::SameLine();
    // 4. Text.
    if (view != nullptr) {
        render_message_text(state, view->display_text, view->effect, view->effect_color, config.reduce_motion);
    } else {
        const ChatEffect effect = parse_chat_effect(m.content);
        if (effect.effect != 0) {
            draw_effect_text(effect.text, effect.effect, state, config.reduce_motion, effect.colour);
        } else {
            render_markdown(effect.text, state);
        }
    }
    ImGui::EndGroup();

    // 5. Message menu.
    if (ImGui::BeginPopupContextItem("dm_msg_ctx")) {
        if (ImGui::MenuItem("Reply")) set_dm_reply_target(state, m);
        if (ImGui::MenuItem("Copy Text") && set_clipboard) set_clipboard(m.content);
        if (ImGui::MenuItem("Add Reaction")) {
            // Only records the target. The picker is opened later by render_react_picker, outside
            // this menu, because ImGui derives a popup's id from the id stack and OpenPopup and
            // BeginPopup must be called at the same level.
            react_message_id = m.message_id;
            react_conversation_id = m.conversation_id;
            open_react_picker = true;
        }
        if (ImGui::MenuItem("Create Thread")) {
            state.dm_thread_parent_message_id = m.message_id;
            state.dm_thread_parent_conversation_id = m.conversation_id;
            // Empties the title so that text typed for an earlier thread does not turn up in the
            // new popup.
            state.dm_thread_title_input[0] = '\0';
        }
        // MenuItem stands last in the condition on purpose: for an own or unconfirmed message the
        // test stops before it and the item is not drawn at all.
        if (m.sender_id != state.own_user_id && m.message_id != 0 && ImGui::MenuItem("Report Message")) {
            state.report_message_id = m.message_id;
            // The dialog's fields are shared between reports, so the channel is zeroed and the old
            // text cleared; otherwise values from an earlier report would remain beside this
            // conversation's id.
            state.report_channel_id = 0;
            state.report_conversation_id = m.conversation_id;
            state.report_author_id = m.sender_id;
            state.report_text.clear();
            state.report_dialog_open = true;
        }
        ImGui::EndPopup();
    }
    // From here on the row has no id scope of its own. The widgets below therefore put the message
    // or media id into their labels to stay distinct between rows.
    ImGui::PopID();

    // 6. Attachments, 7. "Delivered".
    render_attachments(state, net, config, m, gif_ms);
    if (dm_delivered(state, m)) ImGui::TextColored(readable_here(ImVec4(0.4f, 0.9f, 0.4f, 1.0f)), "Delivered");
    // 8. Reactions, 9. the picker.
    render_reactions(state, net, m);
    // Only the row of the chosen message draws the picker. The test against 0 keeps unconfirmed
    // rows, whose id is 0, from matching when no message is chosen.
    if (react_message_id != 0 && react_message_id == m.message_id) render_react_picker(state, net, m);
    // 10. Thread button.
    if (auto count = state.dm_thread_counts.find(m.message_id);
        m.message_id != 0 && count != state.dm_thread_counts.end() && count->second != 0) {
        // The button needs a confirmed message and a count above zero. ImGui shows a label only up
        // to "##" but uses all of it as the id, so "Thread (3)##thr_42" reads "Thread (3)" and
        // stays apart from another row with three messages.
        ImGui::PushStyleColor(ImGuiCol_Text, readable_here(ImVec4(0.5f, 0.7f, 1.0f, 1.0f)));
        const std::string label =
            "Thread (" + std::to_string(count->second) + ")##thr_" + std::to_string(m.message_id);
        const bool open = ImGui::SmallButton(label.c_str());
        ImGui::PopStyleColor();
        if (open) {
            // The count and the thread list are separate data: if the list holds no thread with
            // this parent, the click does nothing. Otherwise the first match is opened.
            for (const DmThreadInfo& t : state.dm_threads) {
                if (t.parent_message_id != m.message_id) continue;
                state.open_dm_thread_id = t.thread_id;
                state.open_dm_thread_conversation_id = t.conversation_id;
                // The messages held belong to the thread opened before; they are dropped ahead of
                // the request so they are not shown under the new one.
                state.dm_thread_messages.clear();
                net.send(MessageType::DmThreadHistoryRequest, DmThreadHistoryRequest{t.thread_id, 0, 50});
                break;
            }
        }
    }
    // 11. Read receipt.
    const std::string seen = dm_seen_text(state, m, newest_own_id);
    if (!seen.empty()) {
        ImVec4 c = theme.color(ThemeTimestampText);
        c.w = 0.8f;
        bounded_text_coloured(c, seen);
    }
}

// For each attachment, works out its kind, cache state, spoiler and autoload permission, lets
// dm_attachment_draw choose, and carries out the choice. The state is read afresh each frame, so a
// request made here shows its progress once the cache's state changes. With no media cache set,
// nothing is drawn.
void DmPanel::render_attachments(AppState& state, NetworkClient& net, ClientConfig& config, const DmMessage& m,
                                 int gif_ms) {
    if (m.attachments.empty() || media == nullptr) return;
    AttachmentMedia& cache = *media;
    // The width limit for pictures nobody has resized: a 1200 px window at a media scale of 0.5
    // gives 600. A dragged width in media_widths takes its place in picture().
    const float w = static_cast<float>(config.window_width) * config.media_scale;
    const ImVec4 muted = state.theme.color(ThemeTimestampText);
    for (const MessageAttachment& a : m.attachments) {
        const AttachmentKind kind = attachment_kind(a.mime_type);
        const int media_state = cache.state_of(a.media_id);
        const bool hidden = attachment_spoiler_hidden(state, a);
        // The permission is asked only for an image in the unknown state, since no other
        // combination uses the answer.
        const bool autoload = kind == AttachmentKind::Image && media_state == MediaUnknown &&
                              may_autoload_media(state, a.media_id, m.sender_id, true);
        const std::string id = std::to_string(a.media_id);
        const bool video = kind == AttachmentKind::Video;
        switch (dm_attachment_draw(kind, media_state, hidden, autoload)) {
        case AttachmentDraw::SpoilerCover: render_spoiler_cover(state, a.media_id); break;
        case AttachmentDraw::DownloadButton: {
            std::string label;
            if (kind == AttachmentKind::File) {
                // The id is appended after the shortening, so a long file name cannot cut it off
                // and leave two buttons with the same id.
                label = bounded_display_text("Download: " + bounded_name(a.file_name)) + "##dfdl_" + id;
                ImGui::PushStyleColor(ImGuiCol_Button, state.theme.color(ThemeMediaBg));
            } else {
                label = bounded_display_text((video ? "Download Video: " : "Download Audio: ") +
                                             bounded_name(a.file_name)) +
                        "##ddl_" + id;
            }
            const bool clicked = ImGui::Button(label.c_str());
            // Has to repeat the condition of the push above, because only files get the media
            // background; an unmatched pop would upset ImGui's style stack.
            if (kind == AttachmentKind::File) ImGui::PopStyleColor();
            if (clicked) cache.request(a.media_id, net);
            break;
        }
        case AttachmentDraw::FileCard: render_file_card(state, cache, a.media_id, "df"); break;
        case AttachmentDraw::Progress: render_download_progress(state, cache, a.media_id, false); break;
        case AttachmentDraw::Nothing: break;
        case AttachmentDraw::Unavailable:
            // Called on every frame that draws the failure, so the cache decides whether and when
            // a new attempt is really made.
            cache.retry_failed(a.media_id, net);
            ImGui::TextColored(readable_here(RED), "%s", attachment_failure_text(kind));
            break;
        case AttachmentDraw::VideoThumbnail: break;  // channel rows only
        case AttachmentDraw::LoadingCached:
            // No click is needed: drawing the row asks the cache for the media it already knows.
            cache.request(a.media_id, net);
            ImGui::TextColored(muted, "%s", video ? "[Loading cached video...]" : "[Loading cached audio...]");
            break;
        case AttachmentDraw::Preparing:
            ImGui::TextColored(muted, "%s", video ? "[Preparing video...]" : "[Preparing audio...]");
            break;
        case AttachmentDraw::AudioPlayer:
            render_audio_player(state, cache, a.media_id, a.file_name, audio_state, "dm_");
            break;
        case AttachmentDraw::VideoFrame: {
            ImTextureID texture = nullptr;
            int tw = 0, th = 0;
            // The player serves one media id at a time. A video that is not the current one gets
            // no player here and falls back to its stored first frame.
            const AttachmentPlayer* player = cache.playing_media_id() == a.media_id ? cache.player() : nullptr;
            if (player != nullptr) {
                texture = player->texture;
                tw = player->width;
                th = player->height;
                // While the player is in state 1 its picture keeps changing, so another frame is
                // requested; without it the video would advance only when something else caused a
                // redraw.
                if (player->state == 1) state.redraw_requested = true;
            } else if (const AttachmentEntry* e = cache.get(a.media_id)) {
                texture = e->first_frame;
                tw = e->first_frame_width;
                th = e->first_frame_height;
            }
            // Until there is a texture with a real size the file name stands in, and a zero width
            // or height never reaches fit_picture.
            if (texture == nullptr || tw < 1 || th < 1) {
                bounded_text_coloured(muted, a.file_name);
                break;
            }
            const int player_state = player != nullptr ? player->state : 0;
            bool clicked = false;
            picture(state, media_widths, a.media_id, texture, tw, th, w, &clicked);
            if (clicked) {
                // A click in state 1 pauses and in state 2 resumes. Anything else, including a
                // video that is not the player's current one, starts this video through
                // play_video.
                if (player_state == 1) {
                    cache.pause();
                } else if (player_state == 2) {
                    cache.play();
                } else {
                    cache.play_video(a.media_id);
                }
            }
            break;
        }
        case AttachmentDraw::ClickToLoad: render_click_to_load(state, a.media_id, a.file_name); break;
        case AttachmentDraw::LoadingBox: render_loading_box(state, cache, net, a.media_id, w, "[Loading media...]"); break;
        case AttachmentDraw::ReserveOrLoading: {
            bool visible = false;
            if (reserve_image_box(cache, a.media_id, media_widths, &visible, w)) {
                // With the space reserved, the image is requested only once its box is visible, so
                // rows drawn outside the view do not start loading. If no box could be reserved,
                // the loading box takes over.
                if (visible) cache.request(a.media_id, net);
            } else {
                render_loading_box(state, cache, net, a.media_id, w, "[Loading cached...]");
            }
            break;
        }
        case AttachmentDraw::ReserveOrDecoding:
            if (!reserve_image_box(cache, a.media_id, media_widths, nullptr, w))
                ImGui::TextColored(muted, "[Decoding...]");
            break;
        case AttachmentDraw::Image: {
            const AttachmentEntry* e = cache.get(a.media_id);
            // The entry and its texture are checked even in the ready state; if either is missing,
            // the attachment is left out for this frame.
            if (e == nullptr) break;
            ImTextureID texture = e->texture;
            const int tw = e->width, th = e->height;
            if (e->animated) {
                // The frame is picked by the shared time gif_ms, and the redraw request keeps the
                // animation moving while nothing else happens.
                texture = cache.animated_frame(a.media_id, gif_ms);
                state.redraw_requested = true;
            }
            if (texture == nullptr || tw < 1 || th < 1) break;
            // Passing null for the click result means a plain click on an image does nothing here;
            // it can only be dragged to a new width.
            picture(state, media_widths, a.media_id, texture, tw, th, w, nullptr);
            break;
        }
        }
    }
}

// Draws one chip per reaction whose emoji has a texture; the others are skipped, and so is
// everything while the atlas is not loaded. `first` changes only when a chip is drawn, so a
// skipped emoji does not put the first chip on the line of whatever came before.
void DmPanel::render_reactions(AppState& state, NetworkClient& net, const DmMessage& m) {
    if (!state.emoji_atlas.loaded) return;
    bool first = true;
    for (const MessageReaction& r : m.reactions) {
        ImTextureID texture = state.emoji_atlas.find(r.emoji);
        if (texture == nullptr) continue;
        if (!first) ImGui::SameLine();
        first = false;
        const bool mine = std::find(r.user_ids.begin(), r.user_ids.end(), state.own_user_id) != r.user_ids.end();
        const std::string id = "##dm_rxn_" + std::to_string(m.message_id) + "_" + r.emoji;
        // The picture keeps 16 px at every interface scale here.
        const bool clicked = reaction_chip(id.c_str(), texture, r.count, mine, 16.0f,
                                           mine ? IM_COL32(130, 180, 255, 255) : IM_COL32(200, 200, 200, 255));
        if (ImGui::IsItemHovered()) bounded_tooltip(reaction_tooltip(state, r));
        // A click toggles the own reaction by sending a request, and m.reactions is not changed
        // here, so the chip keeps its count and colour until that list is updated. An unconfirmed
        // message has no id to send, so the click is ignored.
        if (clicked && m.message_id != 0) {
            DmReactionRequest request{m.conversation_id, m.message_id, r.emoji};
            if (mine) {
                net.send(MessageType::RemoveDmReactionRequest, RemoveDmReactionRequest{request});
            } else {
                net.send(MessageType::AddDmReactionRequest, AddDmReactionRequest{request});
            }
        }
    }
}

void DmPanel::render_react_picker(AppState& state, NetworkClient& net, const DmMessage&) {
    // The flag asks for one opening. It must be handled before BeginPopup in the same frame, or
    // BeginPopup would report a closed popup and the target would be cleared at once.
    if (open_react_picker) {
        ImGui::OpenPopup("DmEmojiPicker");
        open_react_picker = false;
    }
    if (!ImGui::BeginPopup("DmEmojiPicker")) {
        // The popup was closed, for example by a click outside it. Clearing the target stops the
        // row from calling this again. EndPopup is not called, as ImGui allows it only after
        // BeginPopup returned true.
        react_message_id = 0;
        return;
    }
    ImGui::TextUnformatted("Reactions");
    ImGui::Separator();
    std::string chosen;
    const ImVec2 size(28.0f, 28.0f);
    int placed = 0;
    for (int i = 0; i < BUILTIN_EMOJI_COUNT; ++i) {
        ImTextureID texture = state.emoji_atlas.find(BUILTIN_EMOJIS[i].code);
        if (texture == nullptr) continue;
        // Eight pictures to a line: `placed` 0 and 8 start a new line, 1 to 7 continue it. It
        // counts drawn pictures instead of using the loop index, so an emoji without a texture
        // leaves no gap.
        if (placed % 8 != 0) ImGui::SameLine(0.0f, 4.0f);
        ++placed;
        // All buttons of this loop share one label, so the pushed index is what tells them apart.
        ImGui::PushID(i);
        if (imgui_compat::image_button("##dm_emoji", texture, size)) chosen = BUILTIN_EMOJIS[i].code;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", BUILTIN_EMOJIS[i].label);
        ImGui::PopID();
    }
    const std::vector<std::string> custom = state.emoji_atlas.custom_names();
    if (!custom.empty()) {
        ImGui::Separator();
        ImGui::TextUnformatted("Server Emojis");
        placed = 0;
        for (size_t i = 0; i < custom.size(); ++i) {
            ImTextureID texture = state.emoji_atlas.find(custom[i]);
            if (texture == nullptr) continue;
            if (placed % 8 != 0) ImGui::SameLine(0.0f, 4.0f);
            ++placed;
            // The offset of 1000 keeps these ids away from the small indices pushed for the
            // built-in emojis.
            ImGui::PushID(static_cast<int>(1000 + i));
            if (imgui_compat::image_button("##dm_custom_emoji", texture, size)) chosen = custom[i];
            if (ImGui::IsItemHovered()) bounded_tooltip(dm_custom_emoji_tooltip(custom[i]));
            ImGui::PopID();
        }
    }
    if (!chosen.empty()) {
        AddDmReactionRequest request;
        // The ids come from the menu click that opened the picker, not from the row's message,
        // whose parameter is unnamed. They are read before react_message_id is reset below, which
        // ends the picker for this row.
        request.conversation_id = react_conversation_id;
        request.message_id = react_message_id;
        request.emoji = chosen;
        net.send(MessageType::AddDmReactionRequest, request);
        react_message_id = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace zenth::client
