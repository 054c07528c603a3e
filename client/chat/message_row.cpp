// One row of the channel message list: group gap, day separator, unread divider, forwarded and reply lines, the
// author line, the text (markdown or chat effect), edit mark, signature badge, the parts other
// panels draw (menu, poll, reactions, attachments, link previews), delivery mark, embeds and thread
// link. Whether a row is drawn in full or replaced by a spacer is the list's visibility rule.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "client/app/client_config.hpp"
#include "client/chat/message_list.hpp"
#include "client/chat/row_pieces.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/security/lookalike.hpp"
#include "client/state/app_state.hpp"
#include "client/state/server_numbers.hpp"
#include "client/ui/avatar.hpp"
#include "client/ui/theme.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

// ---- Decisions ----

bool starts_new_group(uint32_t prev_author_id, int64_t prev_timestamp, const TextMessageBroadcast& m) {
    return !(m.author_id == prev_author_id && m.reply_to_id == 0 && m.forwarded_message_id == 0 && !m.from_webhook &&
             saturating_sub(m.timestamp, prev_timestamp) < GROUP_GAP_MS);
}

bool estimate_as_continuation(uint32_t prev_author_id, int64_t prev_timestamp, const TextMessageBroadcast& m) {
    return m.author_id == prev_author_id && m.reply_to_id == 0 && !m.from_webhook &&
           saturating_sub(m.timestamp, prev_timestamp) < GROUP_GAP_MS;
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

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12): a day key that compares
// across month and year ends, and whose difference of 1 is "the day before".
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The local calendar day of a time in ms (floored to the second, so that 23:59:59.999 stays on its
// day even before 1970); false when the time cannot be converted.
bool local_day(int64_t ms, int64_t& day, std::tm& tm) {
    int64_t seconds = ms / 1000;
    if (ms % 1000 < 0) --seconds;
    const std::time_t t = static_cast<std::time_t>(seconds);
    if (localtime_r(&t, &tm) == nullptr) return false;
    day = days_from_civil(static_cast<int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday);
    return true;
}

ImVec4 theme_colour(const AppState& state, ThemeColor key) { return state.theme.color(key); }

ImVec4 with_alpha(ImVec4 c, float a) {
    c.w = a;
    return c;
}

// Text of other users drawn without corrupting glyphs; the state's string is not touched.
void text_coloured(const ImVec4& colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, readable_here(colour));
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

// Serves a jump request aimed at this row, drawn or only laid out: the list scrolls it to the middle
// and it becomes the anchor of the frame.
void serve_jump(AppState& state, MessageRowContext& ctx, uint64_t message_id, float start_y) {
    if (state.scroll_to_message_id != message_id) return;
    ImGui::SetScrollHereY(0.5f);
    state.scroll_to_message_id = 0;
    ctx.scrolled = true;
    ctx.jumped_row_id = message_id;
    ctx.jumped_row_y = start_y;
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

std::optional<std::string> day_separator_label(std::optional<int64_t> prev_ts_ms, int64_t ts_ms, int64_t now_ms) {
    std::tm tm{};
    int64_t day = 0;
    if (!local_day(ts_ms, day, tm)) return std::nullopt;
    if (prev_ts_ms) {
        std::tm prev_tm{};
        int64_t prev_day = 0;
        // A previous row that cannot be placed on a day does not hide the day of this one.
        if (local_day(*prev_ts_ms, prev_day, prev_tm) && prev_day == day) return std::nullopt;
    }
    std::tm now_tm{};
    int64_t today = 0;
    if (local_day(now_ms, today, now_tm)) {
        if (day == today) return "Today";
        if (day == today - 1) return "Yesterday";
    }
    char weekday[32];
    char month_year[48];
    if (std::strftime(weekday, sizeof weekday, "%A", &tm) == 0 ||
        std::strftime(month_year, sizeof month_year, "%B %Y", &tm) == 0)
        return std::nullopt;
    return std::string(weekday) + ", " + std::to_string(tm.tm_mday) + " " + month_year;
}

float day_separator_height(float line_height, float scale) { return line_height + 8.0f * scale; }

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
    const bool first = ctx.first_row;
    const std::optional<std::string> day_label =
        day_separator_label(first ? std::nullopt : std::optional<int64_t>(ctx.prev_timestamp), m.timestamp, ctx.now_ms);
    // A new day always shows its first row's author line again.
    const bool new_group = day_label.has_value() || starts_new_group(ctx.prev_author_id, ctx.prev_timestamp, m);
    const float scale = ui_scale();

    // 1. Group gap (belongs to the list, not to the row's height).
    if (new_group && !first && config.message_group_spacing > 0)
        ImGui::Dummy(ImVec2(0.0f, config.message_group_spacing * scale));
    ctx.first_row = false;

    // 1b. Day separator: a centred date between two thin lines. Like the gap it belongs to the list
    //     and is laid out with the same height whether or not the row itself is drawn, so spacer
    //     rows, measured heights and the anchor (the row's own start below it) stay consistent.
    if (day_label) {
        const float h = day_separator_height(ImGui::GetTextLineHeight(), scale);
        if (row_in_band(ImGui::GetCursorPosY(), h, ctx.visible_top, ctx.visible_bottom)) {
            const ImVec2 p = ImGui::GetCursorScreenPos();
            const float w = ImGui::GetContentRegionAvail().x;
            const ImVec2 size = ImGui::CalcTextSize(day_label->c_str());
            const float text_x = p.x + std::max(0.0f, (w - size.x) * 0.5f);
            const float mid_y = std::floor(p.y + 0.5f * h) + 0.5f;
            const float gap = 8.0f * scale;
            const ImVec4 muted = theme_colour(state, ThemeMutedText);
            const ImU32 line_colour = ImGui::ColorConvertFloat4ToU32(with_alpha(muted, 0.45f * muted.w));
            ImDrawList* sep = ImGui::GetWindowDrawList();
            if (text_x - gap > p.x) sep->AddLine(ImVec2(p.x, mid_y), ImVec2(text_x - gap, mid_y), line_colour, 1.0f);
            if (text_x + size.x + gap < p.x + w)
                sep->AddLine(ImVec2(text_x + size.x + gap, mid_y), ImVec2(p.x + w, mid_y), line_colour, 1.0f);
            sep->AddText(ImVec2(text_x, p.y + 0.5f * (h - size.y)), ImGui::ColorConvertFloat4ToU32(muted),
                         day_label->c_str());
        }
        ImGui::Dummy(ImVec2(0.0f, h));
    }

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
        height = ctx.estimate_row(m, !day_label && estimate_as_continuation(ctx.prev_author_id, ctx.prev_timestamp, m));
    if (!row_in_band(start_y, height, ctx.visible_top, ctx.visible_bottom)) {
        if (height - ctx.item_spacing_y > 0) ImGui::Dummy(ImVec2(0.0f, height - ctx.item_spacing_y));
        serve_jump(state, ctx, m.message_id, start_y);
        ctx.prev_author_id = m.author_id;
        ctx.prev_timestamp = m.timestamp;
        return;
    }

    // 4. A full row.
    const MessageView& view = state.message_view(m);
    const float line_spaced = ImGui::GetTextLineHeightWithSpacing();
    ImDrawList* draw = ImGui::GetWindowDrawList();

    // 5. Mention highlight under this row, to its end.
    const MentionBand mention_band(view.mentions_me, ImGui::GetContentRegionAvail().x);

    // 6. Forwarded line.
    if (m.forwarded_message_id != 0 || !m.forwarded_author.empty()) {
        const std::string* name = channel_name(state, m.forwarded_channel_id);
        text_coloured(theme_colour(state, ThemeMutedText), forwarded_line(name ? *name : "", m.forwarded_author));
    }

    // 7. Reply line.
    if (m.reply_to_id != 0 && !m.reply_author.empty()) {
        const ReplyLineColours colours{theme_colour(state, ThemeMutedText), theme_colour(state, ThemeInfo),
                                       theme_colour(state, ThemeMutedText)};
        render_reply_line(m.reply_author, reply_preview_line(view.reply_preview), colours);
    }

    // 8. Author line.
    ImGui::PushID(static_cast<int>(static_cast<uint32_t>(m.message_id)));
    ImGui::BeginGroup();
    const ImVec2 group_start = ImGui::GetCursorScreenPos();
    if (new_group) {
        text_coloured(theme_colour(state, ThemeTimestampText), std::string("[") + format_time_hm(m.timestamp) + "]");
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
            render_lookalike_warning(state, m.author_id, m.author_name);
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
    render_message_text(state, view.display_text, view.effect, view.effect_color, config.reduce_motion);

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
    if (hooks.message_menu) hooks.message_menu(state, net, config, m);
    if (hooks.poll) hooks.poll(state, net, m);
    if (hooks.reactions) hooks.reactions(state, net, config, m);
    if (hooks.attachments) hooks.attachments(state, net, config, m, ctx);
    if (hooks.link_previews) hooks.link_previews(state, net, m, view);

    // 15. Delivery mark of the own encrypted attachments.
    if (m.author_id == state.own_user_id) {
        for (const MessageAttachment& a : m.attachments) {
            if (a.is_encrypted && state.media_deliveries.count(a.media_id)) {
                ImGui::TextColored(readable_here(ImVec4(0.4f, 0.9f, 0.4f, 1.0f)), "Delivered");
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
            const std::string label = display_safe_utf8("-> Thread: " + bounded_name(t.title) + " (" +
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
    serve_jump(state, ctx, m.message_id, start_y);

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
