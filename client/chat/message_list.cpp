#include "client/chat/message_list.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client/app/client_config.hpp"
#include "client/chat/row_pieces.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/theme.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

bool row_in_band(float y, float height, float visible_top, float visible_bottom) {
    return y + height >= visible_top - ROW_OVERSCAN && y <= visible_bottom + ROW_OVERSCAN;
}

bool list_at_bottom(float scroll_y, float scroll_max_y) { return scroll_max_y <= 0 || scroll_max_y - scroll_y < 40.0f; }

std::string jump_button_label(uint32_t new_below) {
    if (new_below == 0) return "Jump to bottom v";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u new message%s v", new_below, new_below == 1 ? "" : "s");
    return buf;
}

MessagePanel::MessagePanel()
    : ticks([] { return static_cast<uint32_t>(SDL_GetTicks()); }),
      set_clipboard([](const std::string& text) { SDL_SetClipboardText(text.c_str()); }) {}

float MessagePanel::estimate_row_height(AppState& state, const TextMessageBroadcast& m, bool continuation,
                                        float width, float prefix_width, float item_spacing_y, float line_height) {
    const float font_size = ImGui::GetFontSize();
    const float cached = state.cached_row_estimate(m.message_id, width, font_size);
    if (cached > 0) return cached;
    const MessageView& view = state.message_view(m);
    // Only the raw display text is measured (once per width and font size); markdown and images are
    // not laid out for an estimate.
    const std::string safe = display_safe_utf8(view.display_text);
    float h = 0;
    if (continuation) {
        h = ImGui::CalcTextSize(safe.c_str(), nullptr, false, std::max(50.0f, width - prefix_width)).y + item_spacing_y;
    } else {
        h = ImGui::CalcTextSize(safe.c_str(), nullptr, false, std::max(50.0f, width)).y + item_spacing_y + line_height;
    }
    if (m.reply_to_id != 0 && !m.reply_author.empty()) h += line_height;
    if (m.forwarded_message_id != 0 || !m.forwarded_author.empty()) h += line_height;
    if (!m.reactions.empty()) h += 1.4f * line_height;
    h += 220.0f * static_cast<float>(m.attachments.size());
    h += 90.0f * static_cast<float>(m.embeds.size());
    for (const std::string& link : view.links)
        if (state.link_previews.count(link)) h += 90.0f;
    state.store_row_estimate(m, width, font_size, h);
    return h;
}

void MessagePanel::render(AppState& state, NetworkClient& net, ClientConfig& config) {
    // 1. Animation clock base.
    if (!started) {
        start_ticks = ticks();
        started = true;
    }
    const uint32_t channel = state.current_channel_id;
    // 2. No channel.
    if (channel == 0) {
        ImGui::TextColored(state.theme.color(ThemeTimestampText), "Select a channel to start chatting");
        return;
    }
    // 3. Header.
    if (hooks.header) hooks.header(state, net, config);
    // 4. Spoiler gate.
    const ChannelInfo* info = state.find_channel(channel);
    if (info && info->kind == static_cast<uint8_t>(ChannelKind::Spoiler) && !state.spoiler_warning_accepted.count(channel)) {
        render_spoiler_gate(state, channel);
        return;
    }
    // 5. The list window.
    char id[32];
    std::snprintf(id, sizeof id, "##msg_scroll_%u", channel);
    ImGui::BeginChild(id, ImVec2(0, 0), false, 0);
    const ImVec2 list_min = ImGui::GetWindowPos();
    const ImVec2 list_max(list_min.x + ImGui::GetWindowSize().x, list_min.y + ImGui::GetWindowSize().y);

    // 6. Channel switch.
    if (channel != last_channel_id) {
        last_channel_id = channel;
        anchor_message_id = 0;
        oldest_seen_id = 0;
        state.channel_new_below = 0;
    }
    // 7. Bottom.
    const float scroll_y = ImGui::GetScrollY();
    const float scroll_max = ImGui::GetScrollMaxY();
    const bool at_bottom = list_at_bottom(scroll_y, scroll_max);
    state.channel_at_bottom = at_bottom;
    if (at_bottom) state.channel_new_below = 0;

    // 8. Older history at the top; one request at a time per channel. In the frame in which a page
    //    has just been prepended the scroll position still shows the old top (the anchor correction
    //    moves it at the end of this frame), so that frame asks for nothing: otherwise every page
    //    would at once ask for the next one.
    auto list = state.channel_messages.find(channel);
    const uint64_t oldest = list == state.channel_messages.end() || list->second.empty() ? 0 : list->second.front().message_id;
    const bool just_prepended = oldest != oldest_seen_id && oldest_seen_id != 0 && oldest < oldest_seen_id;
    oldest_seen_id = oldest;
    //    Nor does a frame with a scroll request still to be carried out (a channel just opened is at
    //    y 0 for a frame before it goes to the bottom): the top is only reached by the reader.
    const bool scroll_pending = state.scroll_to_bottom || state.scroll_to_message_id != 0 ||
                                state.scroll_to_first_unread_channel == channel;
    if (scroll_y < 30.0f && scroll_max > 0 && !just_prepended && !scroll_pending &&
        !state.history_requests_pending.count(channel) &&
        !state.history_complete_channels.count(channel) && state.history_loaded_channels.count(channel))
        state.load_older_requested = true;

    // 9. Loading and beginning lines.
    if (state.history_requests_pending.count(channel))
        ImGui::TextColored(state.theme.color(ThemeTimestampText), "Loading older messages...");
    if (state.history_complete_channels.count(channel))
        ImGui::TextColored(state.theme.color(ThemeMutedText), "--- Beginning of channel ---");

    // 10. Empty channel.
    if (list == state.channel_messages.end() || list->second.empty()) {
        render_empty_channel(state);
        ImGui::EndChild();
        return;
    }
    //     The newest messages are on screen: the channel is read, and what arrives while the reader
    //     stays here adds nothing. Not while a jump to the divider or to a message is still to be
    //     made: a list not laid out yet reads as at the bottom, and the jump leads elsewhere.
    if (at_bottom && state.scroll_to_message_id == 0 && state.scroll_to_first_unread_channel != channel)
        state.mark_channel_seen(channel);

    // 11. Rows.
    const ImGuiStyle& style = ImGui::GetStyle();
    MessageRowContext ctx;
    ctx.anim_ms = static_cast<int32_t>(static_cast<float>(ticks() - start_ticks) * config.gif_speed);
    ctx.avail_width = ImGui::GetContentRegionAvail().x;
    ctx.now_ms = now_ms();
    ctx.font_size = ImGui::GetFontSize();
    ctx.visible_top = scroll_y;
    ctx.visible_bottom = scroll_y + ImGui::GetWindowHeight();
    ctx.item_spacing_y = style.ItemSpacing.y;
    ctx.scrolled = state.scroll_to_bottom;
    if (auto marker = state.unread_divider_after.find(channel); marker != state.unread_divider_after.end())
        ctx.unread_marker_id = marker->second;
    const float width = ctx.avail_width;
    const float prefix_width = ImGui::CalcTextSize("[12:34 PM] ").x;
    const float spacing = style.ItemSpacing.y;
    const float line_height = ImGui::GetTextLineHeightWithSpacing();
    ctx.estimate_row = [&state, width, prefix_width, spacing, line_height](const TextMessageBroadcast& m, bool cont) {
        return estimate_row_height(state, m, cont, width, prefix_width, spacing, line_height);
    };
    const bool divider_jump_pending = state.scroll_to_first_unread_channel == channel;
    const bool message_jump_pending = state.scroll_to_message_id != 0;
    // The rows may not change the list while it is walked (handlers run between frames only).
    for (const TextMessageBroadcast& m : list->second) render_message(state, net, config, m, ctx);
    // A row scrolled to the divider or to a requested message. A bottom request still pending
    // (the first page of a channel asks for the bottom when it arrives, after the selection set up
    // the jump) would undo that jump at once, so the more specific request wins and the bottom
    // request is dropped.
    const bool row_jumped = (divider_jump_pending && state.scroll_to_first_unread_channel == 0) ||
                            (message_jump_pending && state.scroll_to_message_id == 0);
    if (row_jumped) state.scroll_to_bottom = false;

    // 12. Typing line.
    if (auto typing = state.channel_typing.find(channel); typing != state.channel_typing.end() && !typing->second.empty()) {
        std::vector<std::string> names;
        for (const TypingEntry& e : typing->second) {
            const std::string nick = nickname_for(config, e.username);
            names.push_back(bounded_name(nick.empty() ? e.username : nick));
        }
        bounded_text_coloured(ImVec4(0.6f, 0.6f, 0.6f, 1.0f), typing_indicator_text(names));
    }
    // 13. Ephemeral command replies.
    render_ephemeral_replies(state, channel);

    // 14. Scroll decisions.
    if (state.scroll_to_message_id != 0) state.scroll_to_message_id = 0;  // not loaded: dropped
    bool scrolled = ctx.scrolled;
    if (state.scroll_to_bottom) {
        if (scroll_max > 0) {
            ImGui::SetScrollHereY(1.0f);
            state.scroll_to_bottom = false;
        }
    } else if (!ctx.scrolled && at_bottom) {
        ImGui::SetScrollHereY(1.0f);
    }
    if (row_jumped && ctx.jumped_row_id != 0) {
        anchor_message_id = ctx.jumped_row_id;
        anchor_y = ctx.jumped_row_y;
    } else if (at_bottom || scrolled) {
        anchor_message_id = 0;
    } else {
        if (anchor_message_id != 0 && ctx.anchor_y >= 0 && std::fabs(ctx.anchor_y - anchor_y) > 0.5f) {
            ImGui::SetScrollY(std::max(0.0f, scroll_y + (ctx.anchor_y - anchor_y)));
            // The rows of this frame were chosen for the band before the correction, so the row
            // that would become the new anchor lies where the reader no longer looks (after a
            // prepended page: at the new top). The moved row stays the anchor at its new place, and
            // next frame's changes of estimated rows above it are corrected against it too.
            anchor_y = ctx.anchor_y;
        } else {
            anchor_message_id = ctx.new_anchor_id;
            anchor_y = ctx.new_anchor_y;
        }
    }
    // The divider goes once the user turns the wheel over the list; a pending jump to a divider that
    // cannot be drawn gives way to the bottom once the first page is in.
    if (ctx.unread_marker_id != 0 && ctx.unread_divider_drawn && !scrolled && state.scroll_to_first_unread_channel == 0 &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && ImGui::GetIO().MouseWheel != 0.0f) {
        state.unread_divider_after.erase(channel);
    } else if (!ctx.unread_divider_drawn && state.scroll_to_first_unread_channel == channel &&
               state.history_loaded_channels.count(channel)) {
        state.scroll_to_first_unread_channel = 0;
        state.scroll_to_bottom = true;
    }

    // 15. Close the list, then the jump button.
    ImGui::EndChild();
    render_jump_button(state, list_min, list_max, scroll_y, scroll_max);
    // 16. Overlays of other panels.
    if (hooks.overlays) hooks.overlays(state, net, config);
}

void MessagePanel::render_spoiler_gate(AppState& state, uint32_t channel_id) {
    const float scale = ui_scale();
    const char* text = "This channel may contain spoilers.";
    const ImVec2 size = ImGui::CalcTextSize(text);
    ImGui::Dummy(ImVec2(0.0f, std::max(20.0f, (ImGui::GetContentRegionAvail().y - size.y - 60.0f * scale) * 0.5f)));
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - size.x) * 0.5f));
    ImVec4 c = state.theme.color(ThemeTimestampText);
    c.w = 0.9f;
    ImGui::TextColored(c, "%s", text);
    ImGui::Dummy(ImVec2(0.0f, 10.0f * scale));
    const ImVec2 button(160.0f * scale, 30.0f * scale);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - button.x) * 0.5f));
    if (ImGui::Button("Reveal content", button)) state.spoiler_warning_accepted.insert(channel_id);
}

void MessagePanel::render_empty_channel(AppState& state) {
    const float scale = ui_scale();
    const char* first = "No messages yet.";
    const char* second = "Be the first to say hi - send a message below.";
    // Each sentence centred, and wrapped inside a centre narrower than it (a small window at a large
    // scale) rather than cut at its edge.
    const float avail = ImGui::GetContentRegionAvail().x;
    const ImVec2 a = ImGui::CalcTextSize(first, nullptr, false, avail);
    const ImVec2 b = ImGui::CalcTextSize(second, nullptr, false, avail);
    ImGui::Dummy(ImVec2(0.0f, std::max(20.0f, (ImGui::GetContentRegionAvail().y - (a.y + 6.0f + b.y)) * 0.5f)));
    const float x0 = ImGui::GetCursorPosX();
    ImVec4 c = state.theme.color(ThemeTimestampText);
    const auto centred = [&](const char* text, ImVec2 size, float alpha) {
        ImGui::SetCursorPosX(x0 + std::max(0.0f, (avail - size.x) * 0.5f));
        c.w = alpha;
        ImGui::PushStyleColor(ImGuiCol_Text, c);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    };
    centred(first, a, 0.85f);
    ImGui::Dummy(ImVec2(0.0f, 6.0f * scale));
    centred(second, b, 0.65f);
}

void MessagePanel::render_ephemeral_replies(AppState& state, uint32_t channel_id) {
    auto& replies = state.ephemeral_replies;
    for (size_t i = 0; i < replies.size();) {
        if (replies[i].channel_id != channel_id) {
            ++i;
            continue;
        }
        ImGui::PushID(static_cast<int>(i));
        bounded_text_coloured(ImVec4(0.45f, 0.65f, 1.0f, 1.0f), replies[i].author_name);
        ImGui::SameLine(0.0f, 6.0f);
        ImGui::TextDisabled("only you can see this");
        ImGui::SameLine();
        const bool dismiss = ImGui::SmallButton("Dismiss");
        bounded_text_wrapped(replies[i].text);
        ImGui::PopID();
        if (dismiss) {
            replies.erase(replies.begin() + static_cast<std::ptrdiff_t>(i));  // the next one takes its place
        } else {
            ++i;
        }
    }
}

void MessagePanel::render_jump_button(AppState& state, ImVec2, ImVec2 list_max, float scroll_y, float scroll_max) {
    if (!(scroll_max - scroll_y > 100.0f || state.channel_new_below > 0)) return;
    render_jump_to_bottom(state, "##jump_to_bottom_overlay", list_max, state.channel_new_below);
}

}  // namespace zenth::client
