// The conversation view: header, key-change banner, call bars, the virtualised list with its
// scroll keeping, the typing line and the jump-to-bottom overlay.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client/app/client_config.hpp"
#include "client/chat/chat_effects_parse.hpp"
#include "client/chat/message_list.hpp"
#include "client/chat/row_pieces.hpp"
#include "client/state/app_state.hpp"
#include "client/state/server_numbers.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/theme.hpp"
#include "client/ui/widgets.hpp"
#include "client/voice/voice_client.hpp"
#include "client/chat/dm_panel.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

// ---- Decisions ----

bool dm_continues_group(bool first, uint32_t prev_sender_id, int64_t prev_timestamp, const DmMessage& m) {
    // The first row has no predecessor. render_list passes zeros for the previous sender and time
    // in that case, and they must not be compared.
    if (first) return false;
    // Timestamps come from the senders' clocks: the difference saturates instead of overflowing.
    return m.sender_id == prev_sender_id && m.reply_to_id == 0 &&
           saturating_sub(m.timestamp, prev_timestamp) < DM_GROUP_GAP_MS;
}

// Linear scan that returns a pointer into state.dm_conversations, or nullptr for an id that is not
// in the list. The pointer is good only as long as that container is not changed, so look it up
// again rather than keep it.
const DmConversation* find_dm_conversation(const AppState& state, uint64_t conversation_id) {
    for (const DmConversation& c : state.dm_conversations)
        if (c.conversation_id == conversation_id) return &c;
    return nullptr;
}

// An unknown conversation or one without names gives a bare "@"; two members named ann and bob
// give "@ann, bob".
std::string dm_header_text(const AppState& state, uint64_t conversation_id) {
    std::string out = "@";
    const DmConversation* c = find_dm_conversation(state, conversation_id);
    if (c == nullptr) return out;
    for (size_t i = 0; i < c->member_names.size(); ++i) {
        if (i > 0) out += ", ";
        out += c->member_names[i];
    }
    return out;
}

// Derives the banner rows afresh from the pins on each call and returns copies, so
// render_key_banner can accept a key while it loops over the result. Without key pinning or a
// known open conversation there are no rows.
std::vector<KeyBannerEntry> key_banner_entries(const AppState& state) {
    std::vector<KeyBannerEntry> out;
    if (!state.adv_pin_dm_keys) return out;
    const DmConversation* c = find_dm_conversation(state, state.open_dm_id);
    if (c == nullptr) return out;
    for (size_t i = 0; i < c->member_ids.size(); ++i) {
        const uint32_t id = c->member_ids[i];
        if (id == state.own_user_id) continue;
        const DmKeyPin* pin = state.dm_key_pins.find(id);
        if (pin == nullptr) continue;
        KeyBannerEntry e;
        e.user_id = id;
        // Ids and names are parallel lists matched by index. Where the name list is shorter, the
        // id in digits stands in for the name.
        e.name = i < c->member_names.size() ? c->member_names[i] : std::to_string(id);
        // A pending new key comes before the plain verified state and is shown in groups too. The
        // plain state appears only in one-to-one conversations with advanced security on;
        // otherwise the member gets no row.
        if (!pin->new_key.empty()) {
            e.kind = pin->verified ? KeyBannerKind::ChangedVerified : KeyBannerKind::ChangedUnverified;
        } else if (!c->is_group && state.advanced_security) {
            e.kind = pin->verified ? KeyBannerKind::Verified : KeyBannerKind::NotVerified;
        } else {
            continue;
        }
        out.push_back(std::move(e));
    }
    return out;
}

// A row counts as seen when at least one line of it, or the whole row if it is shorter than a
// line, lies inside the view. With a line of 16, a row from 100 to 200 and a view ending at 110,
// 10 are shown and the row is not seen; a view ending at 120 shows 20 and it is. The test for more
// than 0 keeps out rows without height.
bool dm_row_in_view(float top, float bottom, float view_top, float view_bottom, float line_height) {
    const float shown = std::min(bottom, view_bottom) - std::max(top, view_top);
    return shown > 0 && shown >= std::min(bottom - top, line_height);
}

// Guesses the height of a row that has not been drawn yet. The result includes the trailing item
// spacing, because the measured heights that later replace it do so too.
float dm_row_estimate(const DmRowMetrics& k, const DmMessage& m, bool new_group,
                      const std::function<float(const std::string&, float)>& text_height,
                      const std::string& display_text) {
    float wrap = k.width - k.time_width;
    if (new_group) wrap -= 90.0f * k.scale;
    // A narrow window could make the width zero or negative, which ImGui's text measuring takes as
    // "do not wrap". At scale 1, a width of 600 with a time column of 50 gives 460 for the first
    // row of a group and 550 for a continued one.
    wrap = std::max(wrap, 50.0f);
    float h = k.item_spacing + text_height(display_text, wrap);
    if (m.reply_to_id != 0 && !m.reply_sender.empty()) h += k.line_height;
    if (!m.reactions.empty()) h += 1.4f * k.line_height;
    for (const MessageAttachment& a : m.attachments) {
        switch (attachment_kind(a.mime_type)) {
        case AttachmentKind::Image:
        case AttachmentKind::Video: h += k.media_estimate; break;
        case AttachmentKind::Audio: h += 70.0f * k.scale; break;
        case AttachmentKind::File: h += 58.0f * k.scale; break;
        }
    }
    return h;
}

// ---- The view ----

DmPanel::DmPanel()
    : ticks([] { return static_cast<uint32_t>(SDL_GetTicks()); }),
      set_clipboard([](const std::string& text) { SDL_SetClipboardText(text.c_str()); }),
      save_config([](ClientConfig& config) { config.save(); }) {}

void DmPanel::render(AppState& state, NetworkClient& net, ClientConfig& config, VoiceClient& voice) {
    render(state, net, config, CallVoiceFlags{&voice.muted, &voice.deafened, &voice.transmitting});
}

void DmPanel::render(AppState& state, NetworkClient& net, ClientConfig& config, const CallVoiceFlags& voice) {
    // 1. The animation clock's base.
    if (!ticks_started) {
        // The base is taken at the first render, so the GIF time computed in render_list starts
        // near 0.
        start_ticks = ticks();
        ticks_started = true;
    }
    // 2. No conversation.
    if (state.open_dm_id == 0) {
        ImGui::TextColored(state.theme.color(ThemeTimestampText), "Select a conversation to start messaging");
        return;
    }
    // 3. Header, 4. the call button on its line.
    bounded_text_coloured(state.theme.color(ThemeText), dm_header_text(state, state.open_dm_id));
    // SameLine reads an offset of 0 as "directly after the previous item", so in a very narrow
    // window the button follows the header text instead of getting a negative position.
    ImGui::SameLine(std::max(0.0f, ImGui::GetContentRegionAvail().x - 30.0f));
    render_call_button(state, net, config);
    // 5. Key-change banner, 6. call bars.
    render_key_banner(state);
    render_call_bars(state, net, config, voice);
    // 7. The list.
    ImGui::Separator();
    // The list's child window takes all the height that is left, so everything that needs room
    // above it has to be laid out before this call.
    render_list(state, net, config);
    // 8. The thread popup and the thread-list request (dm_thread_panel.cpp).
    render_create_thread_popup(state, net);
    // Called every frame, but it sends only when the open conversation has loaded messages and
    // differs from the one last asked for. Switching away to another such conversation and back
    // therefore asks again.
    request_thread_list(state, net);
}

void DmPanel::render_key_banner(AppState& state) {
    for (const KeyBannerEntry& e : key_banner_entries(state)) {
        // Several members can have a row with the same button labels; the user id in the ID stack
        // keeps their ImGui ids apart.
        ImGui::PushID(static_cast<int>(e.user_id));
        const std::string name = bounded_name(e.name);
        switch (e.kind) {
        case KeyBannerKind::ChangedUnverified:
        case KeyBannerKind::ChangedVerified: {
            if (e.kind == KeyBannerKind::ChangedUnverified) {
                bounded_text_coloured(ImVec4(1.0f, 0.6f, 0.2f, 1.0f),
                                      "The server sent a new encryption key for " + name + ".");
            } else {
                bounded_text_coloured(ImVec4(0.95f, 0.35f, 0.3f, 1.0f), "The server sent a new encryption key for " +
                                                                           name + ". You had verified the old key.");
            }
            bounded_text_wrapped("Your client still encrypts to the old key, so " + name +
                                 " may not be able to read new messages. Accept the new key only if " + name +
                                 " tells you (not in this DM) that they have a new device.");
            if (ImGui::SmallButton("Accept new key")) state.accept_changed_key(e.user_id);
            ImGui::SameLine();
            if (ImGui::SmallButton("Safety number")) {
                state.safety_number_user_id = e.user_id;
                state.safety_number_open = true;
            }
            ImGui::Separator();
            break;
        }
        case KeyBannerKind::Verified:
        case KeyBannerKind::NotVerified:
            if (e.kind == KeyBannerKind::Verified) {
                ImGui::TextColored(readable_here(ImVec4(0.45f, 0.65f, 1.0f, 1.0f)), "Key verified");
            } else {
                ImGui::TextDisabled("Key not verified");
            }
            ImGui::SameLine();
            if (ImGui::SmallButton("Safety number")) {
                state.safety_number_user_id = e.user_id;
                state.safety_number_open = true;
            }
            break;
        }
        ImGui::PopID();
    }
}

namespace {

// Identifies the oldest loaded message for the "page just put in front" test.
uint64_t oldest_key(const std::deque<DmMessage>& list) {
    // 0 means "no messages" here and "nothing seen yet" in oldest_seen_key. A local copy without a
    // server id is told apart by its timestamp and sender instead.
    if (list.empty()) return 0;
    const DmMessage& m = list.front();
    return m.message_id != 0 ? m.message_id : (static_cast<uint64_t>(m.timestamp) ^ (uint64_t{m.sender_id} << 40));
}

}  // namespace

// Lays out the whole list but draws only rows near the view; the others become blank space of
// their known or estimated height. Estimates can be wrong and pages can be put in front, so one
// visible row serves as anchor, and the scroll position is corrected when that row moves between
// frames.
void DmPanel::render_list(AppState& state, NetworkClient& net, ClientConfig& config) {
    const uint64_t conversation = state.open_dm_id;
    char id[64];
    // The conversation id in the window name makes ImGui keep a separate scroll position for each
    // conversation.
    std::snprintf(id, sizeof id, "##dm_msg_scroll_%llu", static_cast<unsigned long long>(conversation));
    ImGui::BeginChild(id, ImVec2(0, 0), false);
    const ImVec2 child_pos = ImGui::GetWindowPos();
    const ImVec2 child_max(child_pos.x + ImGui::GetWindowSize().x, child_pos.y + ImGui::GetWindowSize().y);

    // 1. Conversation switch.
    if (conversation != shown_conversation_id) {
        // The anchor and the oldest key belong to one conversation. Carried over, they would cause
        // a false scroll correction or look like a page put in front.
        shown_conversation_id = conversation;
        anchor_message_id = 0;
        oldest_seen_key = 0;
        state.dm_new_below = 0;
        state.scroll_to_bottom = true;
    }
    // 2. Bottom test.
    const float y = ImGui::GetScrollY();
    const float m = ImGui::GetScrollMaxY();
    // Both values come from the layout of the previous frame. No scroll range means that
    // everything fits. With a range of 1000, position 970 still counts as the bottom and 960 does
    // not.
    state.dm_at_bottom = m <= 0 || m - y < 40.0f;
    if (state.dm_at_bottom) state.dm_new_below = 0;
    //    The newest messages are on screen: what came while the user was away from the window is read.
    if (state.dm_at_bottom && state.dm_unread_counts.contains(conversation)) state.mark_dm_read(conversation);

    auto list_it = state.dm_messages.find(conversation);
    const bool empty = list_it == state.dm_messages.end() || list_it->second.empty();
    // 3. Older page: not in the frame in which a page has just been put in front (the scroll position
    //    still shows the old top until the anchor correction at the end of this frame), nor while a
    //    scroll request is still to be carried out; otherwise every page would at once ask for the next.
    const uint64_t oldest = empty ? 0 : oldest_key(list_it->second);
    // A stored key of 0 means that no message was known in the last frame, so a first load is not
    // taken for an older page.
    const bool just_prepended = oldest_seen_key != 0 && oldest != oldest_seen_key;
    oldest_seen_key = oldest;
    const bool scroll_pending = state.scroll_to_bottom || state.dm_scroll_to_message_id != 0;
    if (y < 30.0f && m > 0 && !state.dm_history_complete.count(conversation) && !state.dm_load_older_requested &&
        !just_prepended && !scroll_pending)
        state.dm_load_older_requested = true;
    // 4. Beginning line.
    if (state.dm_history_complete.count(conversation))
        ImGui::TextColored(readable_here(ImVec4(0.4f, 0.4f, 0.4f, 1.0f)), "--- Beginning of conversation ---");
    // 5. Nothing to show.
    if (empty) {
        ImGui::TextColored(state.theme.color(ThemeTimestampText), "No messages yet. Say something!");
        ImGui::EndChild();
        return;
    }
    const std::deque<DmMessage>& list = list_it->second;

    // 6. The newest own message carries the read receipt.
    uint64_t newest_own_id = 0;
    // The id stays 0 when there is no own message, and also when the newest own one is still a
    // local copy without a server id.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->sender_id == state.own_user_id) {
            newest_own_id = it->message_id;
            break;
        }
    }
    // 7. Frame constants.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float scale = ui_scale();
    DmRowMetrics k;
    // The row caches are asked and filled with this width and the font size, so both must stay the
    // same through the whole walk.
    k.width = ImGui::GetContentRegionAvail().x;
    const float font = ImGui::GetFontSize();
    const float visible_bottom = y + ImGui::GetWindowHeight();
    k.item_spacing = style.ItemSpacing.y;
    k.line_height = ImGui::GetTextLineHeightWithSpacing();
    k.time_width = ImGui::CalcTextSize("[12:34] ").x;
    // A window 1200 wide at a media scale of 0.5 gives 1200 * 0.5 * 0.75 = 450 per image or video.
    k.media_estimate = static_cast<float>(config.window_width) * config.media_scale * 0.75f;
    k.scale = scale;
    const auto text_height = [](const std::string& text, float wrap) {
        const std::string safe = bounded_display_text(text);
        return ImGui::CalcTextSize(safe.c_str(), safe.c_str() + safe.size(), false, wrap).y;
    };
    const int gif_ms = static_cast<int>(static_cast<float>(ticks() - start_ticks) * config.gif_speed);

    // 8. The walk.
    const bool bottom_request = state.scroll_to_bottom;
    // A pending request for the bottom counts as a jump from the start, which keeps the anchor
    // correction below from working against it.
    bool jumped = bottom_request;
    // Negative means that the anchor row was not met in this walk, for instance because it was
    // removed.
    float anchor_new_y = -1.0f;
    uint64_t candidate_id = 0;
    float candidate_y = 0;
    uint64_t newest_in_view = 0;  // the newest row the reader is shown this frame
    uint32_t prev_sender = 0;
    int64_t prev_time = 0;
    bool first = true;
    for (const DmMessage& msg : list) {
        const bool continues = dm_continues_group(first, prev_sender, prev_time, msg);
        // The group gap is added before top is taken, so it is never part of a stored row height.
        // It is also added for rows that are skipped, or positions would shift as rows enter the
        // view.
        if (!continues && !first && config.message_group_spacing > 0)
            ImGui::Dummy(ImVec2(0.0f, config.message_group_spacing * scale));
        first = false;
        const float top = ImGui::GetCursorPosY();
        bool drawn = true;
        // Local copies all share id 0 and so have no key for the height caches. They are always
        // drawn and never serve as anchor or scroll target.
        if (msg.message_id != 0) {
            if (msg.message_id == anchor_message_id) anchor_new_y = top;
            // A measured height is preferred, then a stored estimate; only when both are absent is
            // the text measured, and that result is stored so that it is not repeated every frame.
            float h = state.cached_dm_row_height(msg.message_id, k.width, font);
            if (h <= 0) h = state.cached_dm_row_estimate(msg.message_id, k.width, font);
            if (h <= 0) {
                h = dm_row_estimate(k, msg, !continues, text_height, state.dm_message_view(msg).display_text);
                state.store_dm_row_estimate(msg, k.width, font, h);
            }
            if (!(top + h >= y - DM_ROW_OVERSCAN && top <= visible_bottom + DM_ROW_OVERSCAN)) {
                drawn = false;
                // ImGui adds the item spacing after the dummy itself. For a height of 50 and a
                // spacing of 4 the dummy is 46, and the cursor moves on by exactly 50.
                if (h - k.item_spacing > 0) ImGui::Dummy(ImVec2(0.0f, h - k.item_spacing));
                // A target outside the band is centred by its blank space, so it need not be drawn
                // first. Clearing the id makes the request happen once.
                if (state.dm_scroll_to_message_id == msg.message_id) {
                    ImGui::SetScrollHereY(0.5f);
                    state.dm_scroll_to_message_id = 0;
                    jumped = true;
                }
            }
        }
        if (drawn) {
            const BasicMessageView* view = msg.message_id != 0 ? &state.dm_message_view(msg) : nullptr;
            render_row(state, net, config, msg, continues, view, newest_own_id, gif_ms);
            if (row_drawn) row_drawn(msg, top);
            const float after = ImGui::GetCursorPosY();
            if (msg.message_id != 0 && state.dm_scroll_to_message_id == msg.message_id) {
                ImGui::SetScrollHereY(0.5f);
                state.dm_scroll_to_message_id = 0;
                jumped = true;
            }
            if (msg.message_id != 0) {
                // From the next frame on this measured height is found before the estimate. The
                // difference between the two is what can move the rows below and call for an
                // anchor correction.
                if (after - top > 0) state.store_dm_row_height(msg, k.width, font, after - top);
                if (dm_row_in_view(top, after, y, visible_bottom, font))
                    newest_in_view = std::max(newest_in_view, msg.message_id);
                // The first row that ends below the top edge of the view is the topmost one the
                // reader sees, and so the best one to hold still.
                if (candidate_id == 0 && after > y) {
                    candidate_id = msg.message_id;
                    candidate_y = top;
                }
            }
        }
        // Updated for skipped rows as well, since the grouping of the next row depends on its true
        // predecessor.
        prev_sender = msg.sender_id;
        prev_time = msg.timestamp;
    }

    //    What the reader was shown moves the read position App reports; a row is not shown while
    //    the window is away, whatever the list holds.
    if (state.window_in_view && newest_in_view != 0) state.note_dm_shown(conversation, newest_in_view);

    // 9. Typing line.
    if (auto typing = state.dm_typing.find(conversation); typing != state.dm_typing.end() && !typing->second.empty()) {
        std::vector<std::string> names;
        for (const TypingEntry& e : typing->second) {
            const std::string nick = nickname_for(config, e.username);
            names.push_back(bounded_name(nick.empty() ? e.username : nick));
        }
        bounded_text_coloured(ImVec4(0.6f, 0.6f, 0.6f, 1.0f), typing_indicator_text(names));
    }

    // Scroll keeping.
    if (state.scroll_to_bottom && state.dm_scroll_to_message_id == 0) {
        if (m > 0) {
            ImGui::SetScrollHereY(1.0f);
            state.scroll_to_bottom = false;
        }
    } else if (!jumped && state.dm_at_bottom) {
        // A reader at the bottom is put there again every frame, so new rows, the typing line or a
        // row that grew do not push the end out of view.
        ImGui::SetScrollHereY(1.0f);
    }
    if (state.dm_at_bottom || jumped) {
        anchor_message_id = 0;
    } else if (anchor_message_id != 0 && anchor_new_y >= 0 && std::fabs(anchor_new_y - anchor_offset_y) > 0.5f) {
        // Moves the scroll by as much as the anchor row moved. If a page of 800 arrives above an
        // anchor at 1000 while the scroll is at 1010, the anchor is now at 1800 and the scroll
        // becomes 1810, still 10 below its top. Shifts up to half a pixel are ignored.
        ImGui::SetScrollY(std::max(0.0f, y + anchor_new_y - anchor_offset_y));
        // The rows of this frame were chosen for the band before the correction, so this frame's
        // candidate lies where the reader no longer looks (after a prepended page: at the new top).
        // The moved row stays the anchor at its new place, so that rows between it and the new top
        // whose estimates are replaced by measured heights next frame are corrected against it too.
        anchor_offset_y = anchor_new_y;
    } else if (candidate_id != 0) {
        // Reached when the anchor has not moved or is missing, so the anchor follows the reader to
        // the topmost visible row while they scroll.
        anchor_message_id = candidate_id;
        anchor_offset_y = candidate_y;
    }

    // Jump-to-bottom overlay, drawn over the list once its child has ended.
    const bool overlay = m - y > 100.0f || state.dm_new_below != 0;
    ImGui::EndChild();
    // Drawn in the parent window at the corner saved earlier, so the button does not scroll with
    // the rows. It appears more than 100 above the end, or when new messages are counted below.
    if (overlay) render_jump_to_bottom(state, "##dm_jump_to_bottom_overlay", child_max, state.dm_new_below);
}

}  // namespace zenth::client
