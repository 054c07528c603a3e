// One row of the channel message list: group gap, unread divider, forwarded and reply lines, the
// author line, the text (markdown or chat effect), edit mark, signature badge, the parts other
// panels draw (menu, poll, reactions, attachments, link previews), delivery mark, embeds and thread
// link. Whether a row is drawn in full or replaced by a spacer is the list's visibility rule.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "client/app/client_config.hpp"
#include "client/chat/chat_effects_render.hpp"
#include "client/chat/markdown_render.hpp"
#include "client/chat/message_list.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/avatar.hpp"
#include "client/ui/main_window.hpp"
#include "client/ui/theme.hpp"

namespace zenth::client {

// ---- Decisions ----

bool starts_new_group(uint32_t prev_author_id, int64_t prev_timestamp, const TextMessageBroadcast& m) {
    return !(m.author_id == prev_author_id && m.reply_to_id == 0 && m.forwarded_message_id == 0 && !m.from_webhook &&
             m.timestamp - prev_timestamp < GROUP_GAP_MS);
}

bool estimate_as_continuation(uint32_t prev_author_id, int64_t prev_timestamp, const TextMessageBroadcast& m) {
    return m.author_id == prev_author_id && m.reply_to_id == 0 && !m.from_webhook &&
           m.timestamp - prev_timestamp < GROUP_GAP_MS;
}

ImVec4 author_colour(const std::string& name) {
    uint32_t h = 0;
    for (char c : name) h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    const float hue = name.empty() ? 0.0f : static_cast<float>(h % 360u) / 360.0f;
    ImVec4 out(0, 0, 0, 1);
    ImGui::ColorConvertHSVtoRGB(hue, 0.6f, 0.9f, out.x, out.y, out.z);
    return out;
}

std::string reply_preview_line(const std::string& preview) {
    if (preview.size() <= 80) return preview;
    return preview.substr(0, 77) + "...";
}

std::string forwarded_line(const std::string& channel_name, const std::string& forwarded_author) {
    std::string out = "-> Forwarded from ";
    out += channel_name.empty() ? std::string("another channel") : "#" + channel_name;
    if (!forwarded_author.empty()) out += " - @" + forwarded_author;
    return out;
}

namespace {

bool local_time(int64_t ms, std::tm& out) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    return localtime_r(&seconds, &out) != nullptr;
}

const ImVec4& theme_colour(const AppState& state, ThemeColor key) { return state.theme.color(key); }

ImVec4 with_alpha(ImVec4 c, float a) {
    c.w = a;
    return c;
}

// Text of other users drawn without corrupting glyphs; the state's string is not touched.
void text_coloured(const ImVec4& colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    if (is_display_safe_utf8(text)) {
        ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    } else {
        const std::string safe = display_safe_utf8(text);
        ImGui::TextUnformatted(safe.c_str(), safe.c_str() + safe.size());
    }
    ImGui::PopStyleColor();
}

const std::string* channel_name(AppState& state, uint32_t channel_id) {
    if (channel_id == 0) return nullptr;
    const ChannelInfo* c = state.find_channel(channel_id);
    return c ? &c->name : nullptr;
}

}  // namespace

std::string format_time_hm(int64_t ms) {
    std::tm tm{};
    char buf[16];
    if (!local_time(ms, tm) || std::strftime(buf, sizeof buf, "%H:%M", &tm) == 0) return "??:??";
    return buf;
}

std::string format_datetime(int64_t ms) {
    std::tm tm{};
    char buf[32];
    if (ms == 0 || !local_time(ms, tm) || std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm) == 0) return "";
    return buf;
}

std::string edited_tooltip(int64_t sent_ms, int64_t edited_ms) {
    const std::string sent = format_datetime(sent_ms);
    const std::string edited = format_datetime(edited_ms);
    if (!edited.empty()) return "Sent: " + sent + "\nEdited: " + edited;
    if (!sent.empty()) return "Sent: " + sent;
    return "";
}

std::string nickname_for(const ClientConfig& config, const std::string& username) {
    auto it = config.nickname.find(username);
    return it == config.nickname.end() ? std::string() : it->second;
}

// ---- The row ----

void MessagePanel::render_message(AppState& state, NetworkClient& net, ClientConfig& config,
                                  const TextMessageBroadcast& m, MessageRowContext& ctx) {
    const bool new_group = starts_new_group(ctx.prev_author_id, ctx.prev_timestamp, m);
    const float scale = ui_scale();

    // 1. Group gap (belongs to the list, not to the row's height).
    if (new_group && !ctx.first_row && config.message_group_spacing > 0)
        ImGui::Dummy(ImVec2(0.0f, config.message_group_spacing * scale));
    ctx.first_row = false;

    // 2. Divider of unread messages, before the first newer message of another user.
    if (!ctx.unread_divider_drawn && ctx.unread_marker_id != 0 && m.message_id > ctx.unread_marker_id &&
        m.author_id != state.own_user_id) {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float w = ImGui::GetContentRegionAvail().x;
        const float line_h = ImGui::GetTextLineHeight();
        const float y = p.y + 0.5f * line_h;
        const float label_w = ImGui::CalcTextSize("New").x;
        const ImU32 red = IM_COL32(220, 80, 80, 200);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddLine(ImVec2(p.x, y), ImVec2(p.x + w - label_w - 8.0f, y), red, 1.0f);
        draw->AddText(ImVec2(p.x + w - label_w - 2.0f, y - 0.5f * ImGui::GetFontSize()), red, "New");
        ImGui::Dummy(ImVec2(0.0f, line_h));
        ctx.unread_divider_drawn = true;
        if (state.scroll_to_first_unread_channel == state.current_channel_id) {
            ImGui::SetScrollHereY(0.3f);
            state.scroll_to_first_unread_channel = 0;
            ctx.scrolled = true;
            ctx.jumped_row_id = m.message_id;
        }
    }

    // 3. Visibility.
    const float start_y = ImGui::GetCursorPosY();
    if (m.message_id == anchor_message_id) ctx.anchor_y = start_y;
    if (ctx.jumped_row_id == m.message_id) ctx.jumped_row_y = start_y;
    float height = state.cached_row_height(m.message_id, ctx.avail_width, ctx.font_size);
    if (height <= 0 && ctx.estimate_row)
        height = ctx.estimate_row(m, estimate_as_continuation(ctx.prev_author_id, ctx.prev_timestamp, m));
    if (!row_in_band(start_y, height, ctx.visible_top, ctx.visible_bottom)) {
        if (height - ctx.item_spacing_y > 0) ImGui::Dummy(ImVec2(0.0f, height - ctx.item_spacing_y));
        if (state.scroll_to_message_id == m.message_id) {
            ImGui::SetScrollHereY(0.5f);
            state.scroll_to_message_id = 0;
            ctx.scrolled = true;
            ctx.jumped_row_id = m.message_id;
            ctx.jumped_row_y = start_y;
        }
        ctx.prev_author_id = m.author_id;
        ctx.prev_timestamp = m.timestamp;
        return;
    }

    // 4. A full row.
    const MessageView& view = state.message_view(m);
    const float line_spaced = ImGui::GetTextLineHeightWithSpacing();
    ImDrawList* draw = ImGui::GetWindowDrawList();

    // 5. Mention highlight under everything after it.
    if (view.mentions_me) {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        draw->AddRectFilled(p, ImVec2(p.x + ImGui::GetContentRegionAvail().x, p.y + 2.0f * line_spaced),
                            IM_COL32(60, 50, 20, 100));
    }

    // 6. Forwarded line.
    if (m.forwarded_message_id != 0 || !m.forwarded_author.empty()) {
        const std::string* name = channel_name(state, m.forwarded_channel_id);
        text_coloured(theme_colour(state, ThemeMutedText), forwarded_line(name ? *name : "", m.forwarded_author));
    }

    // 7. Reply line.
    if (m.reply_to_id != 0 && !m.reply_author.empty()) {
        text_coloured(theme_colour(state, ThemeMutedText), "  |");
        ImGui::SameLine();
        text_coloured(theme_colour(state, ThemeInfo), "@" + m.reply_author);
        ImGui::SameLine();
        text_coloured(theme_colour(state, ThemeMutedText), "\"" + reply_preview_line(view.reply_preview) + "\"");
    }

    // 8. Author line.
    ImGui::PushID(static_cast<int>(static_cast<uint32_t>(m.message_id)));
    ImGui::BeginGroup();
    const ImVec2 group_start = ImGui::GetCursorScreenPos();
    if (new_group) {
        text_coloured(theme_colour(state, ThemeTimestampText), "[" + format_time_hm(m.timestamp) + "]");
        ImGui::SameLine();
        const ImVec4 colour = author_colour(m.author_name);
        const std::string nick = nickname_for(config, m.author_name);
        if (!nick.empty()) {
            text_coloured(colour, nick);
        } else {
            text_coloured(colour, m.author_name);
        }
        if (!m.from_webhook) {
            show_user_tooltip(m.author_id, m.author_name, state, net);
            if (hooks.lookalike_warning) hooks.lookalike_warning(state, m.author_id, m.author_name);
            if (hooks.user_menu)
                hooks.user_menu("##ctx_user_" + std::to_string(m.message_id), m.author_id, m.author_name, state, net,
                                config);
        }
        if (!nick.empty()) {
            ImGui::SameLine(0.0f, 4.0f);
            text_coloured(theme_colour(state, ThemeMutedText), "(" + m.author_name + ")");
        }
        if (m.from_webhook) {
            ImGui::SameLine(0.0f, 4.0f);
            text_coloured(ImVec4(0.45f, 0.65f, 1.0f, 1.0f), "WEBHOOK");
        }
        if (m.pinned) {
            ImGui::SameLine(0.0f, 4.0f);
            text_coloured(theme_colour(state, ThemePinnedLabel), "[pinned]");
        }
        ImGui::SameLine();
    }

    // 9. Edit target highlight.
    if (state.editing_message_id == m.message_id && state.editing_channel_id == m.channel_id) {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        draw->AddRectFilled(p, ImVec2(p.x + ImGui::GetContentRegionAvail().x, p.y + 1.2f * line_spaced),
                            ImGui::ColorConvertFloat4ToU32(with_alpha(theme_colour(state, ThemeAccentButton), 0.15f)),
                            3.0f);
    }

    // 10. Text.
    if (view.effect != 0) {
        const auto& c = view.effect_color;
        draw_effect_text(view.display_text, view.effect, state, config.reduce_motion, ImVec4(c[0], c[1], c[2], c[3]));
    } else {
        render_markdown(view.display_text, state);
    }

    // 11. Edit mark.
    if (m.edited) {
        ImGui::SameLine();
        text_coloured(with_alpha(theme_colour(state, ThemeTimestampText), 0.7f), "(edited)");
        if (ImGui::IsItemHovered()) {
            const std::string tip = edited_tooltip(m.timestamp, m.edited_at);
            if (!tip.empty()) ImGui::SetTooltip("%s", tip.c_str());
        }
    }

    // 12. Signature badge.
    if (state.show_signature_badges && (!m.signature.signature.empty() || state.adv_warn_unsigned)) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        const float right = ImGui::GetWindowPos().x + ImGui::GetWindowSize().x;
        const float bottom = ImGui::GetCursorScreenPos().y + line_spaced;
        const bool row_hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && mouse.x >= group_start.x &&
                                 mouse.y >= group_start.y && mouse.x <= right && mouse.y <= bottom;
        render_signature_badge(state, m, row_hovered);
    }

    // 13. End of the group; continuation rows show their time on hover.
    ImGui::EndGroup();
    if (!new_group && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", format_time_hm(m.timestamp).c_str());

    // 14. Parts drawn by other panels.
    if (hooks.message_menu) hooks.message_menu(state, net, m);
    if (hooks.poll) hooks.poll(state, net, m);
    if (hooks.reactions) hooks.reactions(state, net, m);
    if (hooks.attachments) hooks.attachments(state, net, m, ctx);
    if (hooks.link_previews) hooks.link_previews(state, net, m, view);

    // 15. Delivery mark of the own encrypted attachments.
    if (m.author_id == state.own_user_id) {
        for (const MessageAttachment& a : m.attachments) {
            if (a.is_encrypted && state.media_deliveries.count(a.media_id)) {
                ImGui::TextColored(ImVec4(0.4f, 0.9f, 0.4f, 1.0f), "Delivered");
                break;
            }
        }
    }

    // 16. Embeds.
    render_embeds(state, m);

    // 17. Thread link.
    if (auto threads = state.threads_by_channel.find(state.current_channel_id); threads != state.threads_by_channel.end()) {
        for (const ThreadInfo& t : threads->second) {
            if (t.archived || t.parent_message_id != m.message_id) continue;
            const std::string label = display_safe_utf8("-> Thread: " + t.title + " (" +
                                                        std::to_string(t.message_count) + " replies)##tlink_" +
                                                        std::to_string(t.thread_id));
            ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(state, ThemeLinkText));
            const bool clicked = ImGui::Selectable(label.c_str());
            ImGui::PopStyleColor();
            if (clicked) state.open_thread(t.thread_id, state.current_channel_id);
            break;
        }
    }

    // 18. Jump request.
    if (state.scroll_to_message_id == m.message_id) {
        ImGui::SetScrollHereY(0.5f);
        state.scroll_to_message_id = 0;
        ctx.scrolled = true;
        ctx.jumped_row_id = m.message_id;
        ctx.jumped_row_y = start_y;
    }

    // 19. Measure.
    ImGui::PopID();
    const float measured = ImGui::GetCursorPosY() - start_y;
    if (measured > 0) state.store_row_height(m, ctx.avail_width, ctx.font_size, measured);
    if (ctx.new_anchor_id == 0 && start_y + measured > ctx.visible_top) {
        ctx.new_anchor_id = m.message_id;
        ctx.new_anchor_y = start_y;
    }

    // 20.
    ctx.prev_author_id = m.author_id;
    ctx.prev_timestamp = m.timestamp;
}

}  // namespace zenth::client
