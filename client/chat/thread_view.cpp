// The thread view: header, virtualised message list with its rows, and the composer.
#include "client/chat/thread_view.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/chat_effects_parse.hpp"
#include "client/chat/composer_completion.hpp"
#include "client/chat/message_list.hpp"
#include "client/chat/row_pieces.hpp"
#include "client/chat/text_utf8.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

// ---- Decisions ----

bool thread_row_grouped(bool first, uint32_t prev_author_id, int64_t prev_timestamp, const ThreadMessageBroadcast& m) {
    // A reply never joins the group above it, and the gap is measured from the directly preceding
    // message, not from the start of the group. A long run of quick messages by one author
    // therefore stays one group.
    return !first && m.author_id == prev_author_id && m.reply_to_id == 0 &&
           m.timestamp - prev_timestamp < THREAD_GROUP_GAP_MS;
}

// Stacks the rows from y = 0; the caller adds its own top offset. Heights belong to messages by
// index, and a missing height counts as 0. With heights 20, 20 and 30, a spacing of 6 and only the
// second row grouped with its predecessor, the rows start at 0, 20 and 46, with a total of 76.
ThreadLayout layout_thread_rows(const std::deque<ThreadMessageBroadcast>& messages, const std::vector<float>& heights,
                                float group_spacing) {
    ThreadLayout out;
    out.row_y.reserve(messages.size());
    out.grouped.reserve(messages.size());
    float y = 0;
    uint32_t prev_author = 0;
    int64_t prev_time = 0;
    for (size_t i = 0; i < messages.size(); ++i) {
        const ThreadMessageBroadcast& m = messages[i];
        const bool grouped = thread_row_grouped(i == 0, prev_author, prev_time, m);
        // The spacing goes above a new group and never above the first row, so the list starts
        // flush with its top.
        if (!grouped && i > 0 && group_spacing > 0) y += group_spacing;
        out.row_y.push_back(y);
        out.grouped.push_back(grouped);
        y += i < heights.size() ? heights[i] : 0.0f;
        prev_author = m.author_id;
        prev_time = m.timestamp;
    }
    out.total = y;
    return out;
}

VisibleRow first_visible_row(const ThreadLayout& layout, const std::vector<float>& heights, float scroll_y) {
    // Rows are in y order: the first one reaching below the top is found by bisection.
    size_t lo = 0, hi = layout.row_y.size();
    // Needs one height for each row and row bottoms that never decrease. A row that ends exactly
    // at scroll_y counts as hidden: with rows at 0, 20 and 46, heights 20, 20 and 30 and scroll_y
    // 40, the result is row 2 at 46. If every row ends above the top, or there are none, the
    // default VisibleRow is returned.
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (layout.row_y[mid] + heights[mid] > scroll_y) hi = mid;
        else lo = mid + 1;
    }
    if (lo >= layout.row_y.size()) return {};
    return VisibleRow{static_cast<int>(lo), layout.row_y[lo]};
}

float thread_list_height(float available_height, bool archived) {
    return available_height - (archived ? 0.0f : THREAD_COMPOSER_HEIGHT);
}

// The cases are ordered by priority: a waiting scroll to the bottom, a jump to a message made in
// this frame, staying at the bottom, following a moved anchor, and finally choosing a new anchor.
// The first three return without naming an anchor, because the position they lead to is not the
// one on screen now.
ThreadScrollOutcome decide_thread_scroll(const ThreadScrollInput& in) {
    ThreadScrollOutcome out;
    out.pending_bottom = in.pending_bottom;
    if (in.pending_bottom) {
        // A list that cannot scroll yet keeps the request until its first page makes it taller.
        if (in.scroll_max > 0) {
            out.scroll_to_end = true;
            out.pending_bottom = false;
        }
        return out;
    }
    if (in.jumped) return out;
    if (in.at_bottom) {
        out.scroll_to_end = true;
        return out;
    }
    // A negative anchor_new_y means that the anchor is not in the list any more. The half-pixel
    // tolerance keeps rounding differences from causing a new scroll in every frame.
    if (in.anchor_id != 0 && in.anchor_new_y >= 0 && std::fabs(in.anchor_new_y - in.anchor_offset) > 0.5f) {
        // Scrolling by the distance the anchor moved keeps it at the same place on screen: at
        // scroll_y 10, an anchor that moves from 12 to 412 gives 410.
        out.set_scroll_y = std::max(0.0f, in.scroll_y + (in.anchor_new_y - in.anchor_offset));
        // This frame's top row was found at the old scroll position, which after a prepended page
        // shows the new page: the moved row stays the anchor at its new place instead.
        out.anchor_id = in.anchor_id;
        out.anchor_offset = in.anchor_new_y;
        return out;
    }
    out.anchor_id = in.first_visible_id;
    out.anchor_offset = in.first_visible_y;
    return out;
}

ThreadMenuEntries thread_menu_entries(uint32_t own_user_id, uint64_t own_permissions, uint32_t edit_window_seconds,
                                      int64_t now_ms, const ThreadMessageBroadcast& m) {
    ThreadMenuEntries e;
    const bool own = m.author_id == own_user_id;
    // A window of 0 means no time limit. With 300 seconds, an age of 299999 ms still allows the
    // edit and 300000 ms does not. The cast comes before the multiplication so that a large window
    // does not wrap in 32 bits.
    e.edit = own && (edit_window_seconds == 0 || now_ms - m.timestamp < static_cast<int64_t>(edit_window_seconds) * 1000);
    // Either permission bit is enough to delete another author's message, while editing stays with
    // the author whatever the permissions.
    e.remove = own || (own_permissions & (THREAD_PERM_ADMINISTRATOR | THREAD_PERM_DELETE_MESSAGES)) != 0;
    return e;
}

bool thread_mentions(const std::string& text, const std::string& own_username) {
    // Without the empty-name test the search would be for a bare "@" and would match any text that
    // contains one.
    return (!own_username.empty() && text.find("@" + own_username) != std::string::npos) ||
           text.find("@everyone") != std::string::npos;
}

ThreadMentionOffers thread_mention_offers(const AppState& state, const std::string& text) {
    ThreadMentionOffers out;
    // The channel composer's trigger search; only "@" completes here.
    const CompletionTrigger t = find_completion_trigger(text);
    if (!t.found || t.trigger != '@') return out;
    out.at = t.start;
    out.names = collect_completions(state, '@', t.query).names;
    out.active = !out.names.empty();
    return out;
}

ThreadMentionTaken take_thread_mention(const std::string& text, int at, const std::string& name) {
    ThreadMentionTaken out;
    const CompletionResult r = apply_completion(text, at, '@', name);
    if (!r.ok) return out;
    out.ok = true;
    out.text = r.text;
    // Counts the "@" and one more character after the name: with the "@" at 3 and the name "bob",
    // the cursor goes to 8.
    out.cursor = at + static_cast<int>(name.size()) + 2;
    return out;
}

bool thread_typing_due(size_t length, size_t last_length, int64_t now_ms, int64_t last_sent_ms, bool enabled) {
    // The caller stores the length after each frame, so a change that falls inside the interval is
    // not reported later; the next change after it is. Clearing the box sends nothing.
    return enabled && length != last_length && length > 0 && now_ms - last_sent_ms > THREAD_TYPING_INTERVAL_MS;
}

std::string trim_thread_text(const std::string& text) {
    const char* blanks = " \t\n\r";
    const size_t begin = text.find_first_not_of(blanks);
    // Text made only of blanks becomes empty, which send_message takes as nothing to send.
    if (begin == std::string::npos) return {};
    const size_t end = text.find_last_not_of(blanks);
    return text.substr(begin, end - begin + 1);
}

namespace {

// Both limits count bytes, and text of exactly `limit` bytes is left whole. The callers pass a
// `keep` three below the limit, which leaves room for the dots: 77 + 3 = 80 and 57 + 3 = 60.
std::string quote_cut(const std::string& text, size_t limit, size_t keep) {
    if (text.size() <= limit) return text;
    return utf8_prefix(text, keep) + "...";
}

// Looks only among the threads of the open channel. The pointer refers to an element inside the
// state's list, so it must not be used after that list may have changed.
const ThreadInfo* find_thread(const AppState& state) {
    auto it = state.threads_by_channel.find(state.open_thread_channel_id);
    if (it == state.threads_by_channel.end()) return nullptr;
    for (const ThreadInfo& t : it->second)
        if (t.thread_id == state.open_thread_id) return &t;
    return nullptr;
}

void coloured(const ImVec4& colour, const std::string& text) {
    const std::string safe = display_safe_utf8(text);
    // The text is an argument and not the format, so a percent sign in a title or name is drawn as
    // it stands.
    ImGui::TextColored(colour, "%s", safe.c_str());
}

}  // namespace

std::string thread_reply_quote(const std::string& text) { return quote_cut(text, 80, 77); }
std::string thread_banner_quote(const std::string& text) { return quote_cut(text, 60, 57); }

// Names follow the order of the reaction's user ids. Ids without a known user are left out, so
// there can be fewer names than the reaction's count, or none at all.
std::string thread_reaction_names(const AppState& state, const MessageReaction& reaction) {
    std::string out;
    for (uint32_t id : reaction.user_ids) {
        for (const UserInfo& u : state.users) {
            if (u.user_id != id) continue;
            if (!out.empty()) out += ", ";
            out += u.username;
            break;
        }
    }
    return out;
}

// ---- Panel ----

ThreadView::ThreadView() : set_clipboard([](const std::string& text) { SDL_SetClipboardText(text.c_str()); }) {}

void ThreadView::cancel_reply() {
    reply_target_id = 0;
    reply_target_author.clear();
    reply_target_text.clear();
}

// Runs inside the text box calls of render_composer, which pass this view as UserData. It
// exchanges data with the composer through tab_pressed, replace_pending and pending_cursor.
int ThreadView::input_callback(ImGuiInputTextCallbackData* data) {
    auto* self = static_cast<ThreadView*>(data->UserData);
    if (self == nullptr) return 0;
    // Tab is taken here so that it completes instead of moving the keyboard focus.
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCompletion) {
        self->tab_pressed = true;
        return 0;
    }
    // Dear ImGui edits its own copy of the text while the field is active: a completion taken last
    // frame reaches it here (while the box is drawn, its buffer holds box text, as the callback does).
    if (self->replace_pending) {
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, self->thread_input);
        self->replace_pending = false;
    }
    // Comes after the replacement because the cursor position refers to the new text. A value of
    // -1 means that no move is waiting.
    if (self->pending_cursor >= 0) {
        const int cursor = box_position(data, self->pending_cursor);
        // Start and end of the selection are set as well, so that no old selection remains for the
        // next typed character to overwrite.
        data->CursorPos = data->SelectionStart = data->SelectionEnd = cursor;
        self->pending_cursor = -1;
    }
    return 0;
}

void ThreadView::render(AppState& state, NetworkClient& net, ClientConfig& config) {
    if (state.open_thread_id == 0) return;
    const ThreadInfo* found = find_thread(state);
    if (found == nullptr) {
        ImGui::TextColored(readable_here(ImVec4(0.5f, 0.5f, 0.5f, 1)), "Thread not found");
        return;
    }
    // A copy: the back button may close the thread, and a handler may change the list, but this
    // frame is drawn for the thread it started with.
    const ThreadInfo thread = *found;
    render_header(state, net);
    ImGui::Separator();
    // Measured after the header is drawn, so a typing line in the header shortens the list instead
    // of pushing the composer down.
    const float height = thread_list_height(ImGui::GetContentRegionAvail().y, thread.archived);
    ImGui::BeginChild("##thread_messages", ImVec2(0, height), false);
    render_messages(state, net, config);
    ImGui::EndChild();
    if (thread.archived) {
        ImGui::TextColored(readable_here(ImVec4(0.5f, 0.5f, 0.5f, 1)), "This thread has been archived.");
    } else {
        render_composer(state, net, config);
    }
}

void ThreadView::render_header(AppState& state, NetworkClient&) {
    if (ImGui::SmallButton("<- Back")) {
        state.close_thread();
        // The thread has just been closed, so the rest of the header has nothing to describe.
        return;
    }
    const ThreadInfo* thread = find_thread(state);
    ImGui::SameLine();
    coloured(ImVec4(0.8f, 0.85f, 1, 1), thread != nullptr ? thread->title : std::string("Thread"));
    std::string channel_name;
    for (const ChannelInfo& c : state.channels)
        if (c.id == state.open_thread_channel_id) channel_name = c.name;
    ImGui::SameLine();
    coloured(ImVec4(0.45f, 0.45f, 0.5f, 1), "in #" + channel_name);
    if (thread != nullptr && thread->archived) {
        ImGui::SameLine();
        ImGui::TextColored(readable_here(ImVec4(0.8f, 0.5f, 0.2f, 1)), "[Archived]");
    }
    auto typing = state.thread_typing.find(state.open_thread_id);
    if (typing != state.thread_typing.end() && !typing->second.empty()) {
        std::vector<std::string> names;
        for (const TypingEntry& e : typing->second) names.push_back(e.username);
        coloured(ImVec4(0.5f, 0.5f, 0.5f, 1), typing_indicator_text(names));
    }
}

// Takes the height measured when the row was last drawn, then a stored estimate, and only then
// computes a new estimate. The lookups include width and font size, so resizing the panel or
// changing the font does not reuse heights that no longer fit. Storing the estimate saves
// measuring the text of undrawn rows in every frame.
float ThreadView::row_height(AppState& state, const ThreadMessageBroadcast& m, bool grouped, float width,
                             float font_size, float time_width, float line_height, float spacing) {
    const float measured = state.cached_thread_row_height(m.message_id, width, font_size);
    if (measured > 0) return measured;
    const float estimate = state.cached_thread_row_estimate(m.message_id, width, font_size);
    if (estimate > 0) return estimate;
    const BasicMessageView& view = state.thread_message_view(m);
    const std::string safe = display_safe_utf8(view.display_text);
    // An ungrouped row also shows the author, for which 90 scaled pixels are set aside: width 400,
    // time 80 and scale 1 leave 230. The minimum of 50 keeps the wrap width positive in a very
    // narrow panel.
    const float wrap = std::max(50.0f, width - time_width - (grouped ? 0.0f : 90.0f * ui_scale()));
    float h = ImGui::CalcTextSize(safe.c_str(), nullptr, false, wrap).y + spacing;
    // The same condition as in render_row, so the estimate has a quote line exactly when the row
    // draws one.
    if (m.reply_to_id != 0 && !m.reply_author.empty()) h += line_height;
    if (!m.reactions.empty()) h += 1.4f * line_height;
    state.store_thread_row_estimate(m, width, font_size, h);
    return h;
}

// Works in three passes: find all heights, turn them into positions, then draw just the rows near
// the visible part. The scroll position is decided last, when it is known where the anchor went
// and which row is on top.
void ThreadView::render_messages(AppState& state, NetworkClient& net, ClientConfig& config) {
    const uint64_t thread_id = state.open_thread_id;
    // A different thread starts at its bottom. The old anchor and reply target are ids of messages
    // in the previous thread and must not carry over.
    if (thread_id != last_thread_id) {
        last_thread_id = thread_id;
        anchor_message_id = 0;
        pending_scroll_to_bottom = true;
        cancel_reply();
    }
    const float scroll_y = ImGui::GetScrollY();
    // Dear ImGui derives this from the content of the previous frame, so rows that arrive now do
    // not count yet. A reader who was at the bottom before a new message is therefore still seen
    // as at the bottom and follows it.
    const float scroll_max = ImGui::GetScrollMaxY();
    const bool at_bottom = scroll_max <= 0 || scroll_max - scroll_y < 50.0f;

    const bool requested = state.thread_history_requested.count(thread_id) != 0;
    const bool pending = state.thread_history_pending.count(thread_id) != 0;
    const bool complete = state.thread_history_complete.count(thread_id) != 0;
    // Not while the list still waits to reach the bottom: a freshly opened thread stands at the top
    // for the frame in which its first page makes it scrollable, and must not ask for more then.
    if (scroll_y < 30 && scroll_max > 0 && requested && !pending && !complete && !pending_scroll_to_bottom)
        state.thread_load_older_requested = true;
    if (pending) ImGui::TextColored(readable_here(ImVec4(0.5f, 0.5f, 0.5f, 1)), "Loading older messages...");
    if (complete) ImGui::TextColored(readable_here(ImVec4(0.4f, 0.4f, 0.4f, 1)), "--- Beginning of thread ---");

    auto list_it = state.thread_messages.find(thread_id);
    // The early return leaves pending_scroll_to_bottom set, so the first messages to arrive are
    // still shown from the end.
    if (list_it == state.thread_messages.end() || list_it->second.empty()) {
        ImGui::TextColored(readable_here(ImVec4(0.5f, 0.5f, 0.5f, 1)), "No messages yet. Start the conversation!");
        return;
    }
    // A copy of the messages is not taken: nothing drawn here changes the state's thread lists
    // (requests only go out), so the deque stays as it is for the whole pass.
    const std::deque<ThreadMessageBroadcast>& messages = list_it->second;
    const float width = ImGui::GetContentRegionAvail().x;
    const float font_size = ImGui::GetFontSize();
    const float time_width = ImGui::CalcTextSize("[12:34 PM] ").x;
    const float line_height = ImGui::GetTextLineHeightWithSpacing();
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float region_height = ImGui::GetWindowHeight();
    // Part of every row position below, so a status line that appears or goes away counts as a
    // move of the anchor and is scrolled out again.
    const float top = ImGui::GetCursorPosY();  // below the status lines

    // Layout: every row's height (measured, else estimated once), then positions.
    std::vector<float> heights(messages.size());
    {
        uint32_t prev_author = 0;
        int64_t prev_time = 0;
        for (size_t i = 0; i < messages.size(); ++i) {
            // Grouping must be known before the height, because it changes the wrap width of the
            // estimate. It uses the same rule as layout_thread_rows, so both passes agree on each
            // row.
            const bool grouped = thread_row_grouped(i == 0, prev_author, prev_time, messages[i]);
            heights[i] = row_height(state, messages[i], grouped, width, font_size, time_width, line_height, spacing);
            prev_author = messages[i].author_id;
            prev_time = messages[i].timestamp;
        }
    }
    const ThreadLayout layout = layout_thread_rows(messages, heights, config.message_group_spacing * ui_scale());

    float anchor_new_y = -1;
    bool jumped = false;
    uint64_t first_visible_id = 0;
    float first_visible_y = 0;
    for (size_t i = 0; i < messages.size(); ++i) {
        const ThreadMessageBroadcast& m = messages[i];
        const float row_y = top + layout.row_y[i];
        // Checked before off-screen rows are skipped, since a page loaded above can push the
        // anchor out of the visible band.
        if (m.message_id == anchor_message_id) anchor_new_y = row_y;
        const bool edited_here = editing && editing_message_id == m.message_id;
        const bool in_band = row_in_band(row_y, heights[i], scroll_y, scroll_y + region_height);
        if (state.thread_scroll_to_message_id != 0 && state.thread_scroll_to_message_id == m.message_id) {
            // Puts the middle of the row in the middle of the view: a row at 1000 with height 40
            // in a region of 600 gives 720. Dear ImGui applies it in the next frame, so this pass
            // goes on with the old scroll_y.
            ImGui::SetScrollY(std::max(0.0f, row_y + heights[i] * 0.5f - region_height * 0.5f));
            state.thread_scroll_to_message_id = 0;
            jumped = true;
        }
        // The row being edited is drawn even when scrolled out of view, because Dear ImGui drops
        // the active state of a field that is not submitted in a frame.
        if (!edited_here && !in_band) continue;
        ImGui::SetCursorPosY(row_y);
        render_row(state, net, config, m, layout.grouped[i], width);
        // The height really used replaces the estimate from the next frame on. If the two differ,
        // the rows below move then, and the anchor makes up for it.
        const float d = ImGui::GetCursorPosY() - row_y;
        if (d > 0) state.store_thread_row_height(m, width, font_size, d);
        // The test on the lower edge is needed because a row under edit may be drawn although it
        // lies above the view.
        if (first_visible_id == 0 && row_y + d > scroll_y) {
            first_visible_id = m.message_id;
            first_visible_y = row_y;
        }
    }
    // Cleared even when no row matched, so that the view does not jump later when the wanted
    // message happens to be loaded.
    state.thread_scroll_to_message_id = 0;
    // The content reaches the end of the last row whether or not it was drawn.
    ImGui::SetCursorPosY(top + layout.total);
    // An item has to follow the cursor move for the position to count as content. SetScrollHereY
    // below also works from this place, which makes it the end of the list.
    ImGui::Dummy(ImVec2(1, 0));

    ThreadScrollInput in;
    // These are the values read at the start of the pass, matching the positions the rows were
    // drawn at.
    in.scroll_y = scroll_y;
    in.scroll_max = scroll_max;
    in.pending_bottom = pending_scroll_to_bottom;
    in.at_bottom = at_bottom;
    in.jumped = jumped;
    in.anchor_id = anchor_message_id;
    in.anchor_offset = anchor_offset;
    in.anchor_new_y = anchor_new_y;
    in.first_visible_id = first_visible_id;
    in.first_visible_y = first_visible_y;
    const ThreadScrollOutcome out = decide_thread_scroll(in);
    if (out.scroll_to_end) ImGui::SetScrollHereY(1.0f);
    if (out.set_scroll_y >= 0) ImGui::SetScrollY(out.set_scroll_y);
    pending_scroll_to_bottom = out.pending_bottom;
    anchor_message_id = out.anchor_id;
    anchor_offset = out.anchor_offset;
}

void ThreadView::render_row(AppState& state, NetworkClient& net, ClientConfig& config, const ThreadMessageBroadcast& m,
                            bool grouped, float width) {
    // A named object lives until the row is finished, whereas a temporary would be destroyed at
    // the end of this statement.
    const MentionBand mention_band(thread_mentions(m.text, state.own_username), width);
    if (m.reply_to_id != 0 && !m.reply_author.empty())
        render_reply_line(m.reply_author, thread_reply_quote(m.reply_text), PLAIN_REPLY_LINE);
    // Keeps fixed ids such as "##tedit_input" and "tmsg_ctx" apart between rows. Only the low 32
    // bits of the message id are used, as PushID takes an int.
    ImGui::PushID(static_cast<int>(static_cast<uint32_t>(m.message_id)));
    // The group turns header and text into one item, so the context menu below opens from anywhere
    // on them.
    ImGui::BeginGroup();
    RowHeader header;
    header.timestamp = m.timestamp;
    header.continues = grouped;
    header.time_colour = ImVec4(0.5f, 0.5f, 0.5f, 1);
    header.author_id = m.author_id;
    header.author_name = m.author_name;
    header.menu_popup_id = "##ctx_tuser_" + std::to_string(m.message_id);
    header.nick_spacing = 4.0f;
    render_row_header(state, net, config, header, user_menu);
    ImGui::SameLine();
    if (editing && editing_message_id == m.message_id) {
        ImGui::SetNextItemWidth(width - 120.0f);
        bool save = input_text("##tedit_input", edit_buffer, sizeof edit_buffer, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine();
        // With |= the button is drawn even in the frame in which Enter already asked for the save;
        // a short-circuit || would skip it.
        save |= ImGui::SmallButton("Save");
        ImGui::SameLine();
        const bool cancel = ImGui::SmallButton("Cancel") || imgui_compat::escape_pressed(false);
        if (save) {
            // Saving an empty box sends nothing but still ends the edit. The text on screen is not
            // changed here, only requested.
            if (edit_buffer[0] != '\0')
                net.send(MessageType::EditThreadMessageRequest,
                         EditThreadMessageRequest{state.open_thread_id, m.message_id, std::string(edit_buffer)});
            editing = false;
            editing_message_id = 0;
        } else if (cancel) {
            editing = false;
            editing_message_id = 0;
        }
    } else {
        const BasicMessageView& view = state.thread_message_view(m);
        render_message_text(state, view.display_text, view.effect, view.effect_color, config.reduce_motion);
        if (m.edited) {
            ImGui::SameLine();
            ImGui::TextColored(readable_here(ImVec4(0.5f, 0.5f, 0.5f, 0.7f)), "(edited)");
        }
    }
    ImGui::EndGroup();

    // Belongs to the last item, which is the group, so it has to stand between EndGroup and the
    // reaction chips.
    if (ImGui::BeginPopupContextItem("tmsg_ctx")) {
        const ThreadMenuEntries entries =
            thread_menu_entries(state.own_user_id, state.own_permissions, state.edit_window_seconds, now_ms(), m);
        if (ImGui::MenuItem("Reply")) {
            reply_target_id = m.message_id;
            reply_target_author = m.author_name;
            // The quote takes the text without its effect markup, while Edit and Copy Text below
            // use the message as it was written.
            reply_target_text = parse_chat_effect(m.text).text;
            focus_input = true;
        }
        if (entries.edit && ImGui::MenuItem("Edit")) {
            // There is one edit buffer, so starting here ends an edit in another row and drops its
            // unsaved text. The box appears in the next frame, since this row has already been
            // drawn.
            editing = true;
            editing_message_id = m.message_id;
            fill_box_buffer(edit_buffer, m.text);
        }
        if (ImGui::MenuItem("Copy Text") && set_clipboard) set_clipboard(m.text);
        ImGui::Separator();
        if (entries.remove && ImGui::MenuItem("Delete"))
            net.send(MessageType::DeleteThreadMessageRequest, DeleteThreadMessageRequest{state.open_thread_id, m.message_id});
        ImGui::EndPopup();
    }
    render_reactions(state, net, m);
    ImGui::PopID();
}

void ThreadView::render_reactions(AppState& state, NetworkClient& net, const ThreadMessageBroadcast& m) {
    if (!state.emoji_atlas.loaded || m.reactions.empty()) return;
    const float icon = 16.0f * ui_scale();
    for (size_t i = 0; i < m.reactions.size(); ++i) {
        const MessageReaction& r = m.reactions[i];
        ImTextureID texture = state.emoji_atlas.find(r.emoji);
        if (texture == nullptr) continue;
        // The line break follows the list position, not what was drawn: a skipped first chip still
        // leaves the next one on the row's line.
        if (i > 0) ImGui::SameLine(0, 4);
        // Decides how the chip looks and what a click does: it takes back an own reaction or joins
        // one made by others.
        const bool mine = std::find(r.user_ids.begin(), r.user_ids.end(), state.own_user_id) != r.user_ids.end();
        const std::string id = "##trxn_" + std::to_string(m.message_id) + "_" + r.emoji;
        const bool clicked = reaction_chip(id.c_str(), texture, r.count, mine, icon, IM_COL32(200, 200, 200, 255));
        if (ImGui::IsItemHovered()) {
            const std::string names = thread_reaction_names(state, r);
            if (!names.empty()) ImGui::SetTooltip("%s", display_safe_utf8(names).c_str());
        }
        if (clicked) {
            // Only a request goes out. The count and highlight come from the message, so the click
            // alone does not change them.
            if (mine) {
                net.send(MessageType::RemoveThreadReactionRequest,
                         RemoveThreadReactionRequest{state.open_thread_id, m.message_id, r.emoji});
            } else {
                net.send(MessageType::AddThreadReactionRequest,
                         AddThreadReactionRequest{state.open_thread_id, m.message_id, r.emoji});
            }
        }
    }
}

// ---- Composer ----

void ThreadView::render_composer(AppState& state, NetworkClient& net, const ClientConfig& config) {
    const float s = ui_scale();
    if (reply_target_id != 0) {
        coloured(ImVec4(0.5f, 0.6f, 0.8f, 1), "Replying to @" + reply_target_author + ":");
        ImGui::SameLine();
        coloured(ImVec4(0.4f, 0.4f, 0.4f, 1), "\"" + thread_banner_quote(reply_target_text) + "\"");
        ImGui::SameLine();
        if (ImGui::SmallButton("x##cancel_thread_reply")) cancel_reply();
    }
    const float button = 60.0f * s;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - button - ImGui::GetStyle().ItemSpacing.x);
    if (focus_input) {
        // Applies to the next item, so no other widget may come between this and the input box.
        ImGui::SetKeyboardFocusHere();
        focus_input = false;
    }
    // Taken before the box is drawn, because the suggestion list is placed upwards from its top
    // edge.
    const ImVec2 input_pos = ImGui::GetCursorScreenPos();
    // Must be reset before the box is drawn, as the callback sets it during that call.
    tab_pressed = false;
    // Enter leaves the field active: after a send the user goes on typing into it.
    const ImGuiID input_id = ImGui::GetID("##thread_input");
    bool entered = input_text("##thread_input", thread_input, sizeof thread_input,
                              ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways |
                                  ImGuiInputTextFlags_CallbackCompletion | BOX_ENTER_KEEPS_ACTIVE,
                              &ThreadView::input_callback, this);
    const bool active = ImGui::IsItemActive();
    // Needs the active box, so that Escape pressed in a row's edit box does not drop the reply
    // target as well.
    if (reply_target_id != 0 && active && imgui_compat::escape_pressed(false)) cancel_reply();

    const size_t n = std::strlen(thread_input);
    if (thread_typing_due(n, last_input_length, now_ms(), last_typing_sent_ms, config.send_typing_indicators)) {
        net.send(MessageType::ThreadTypingRequest, ThreadTypingRequest{state.open_thread_id});
        last_typing_sent_ms = now_ms();
    }
    last_input_length = n;

    const ThreadMentionOffers offers = thread_mention_offers(state, thread_input);
    mention_suggestions = offers.names;
    if (!mention_suggestions.empty()) {
        const int count = static_cast<int>(mention_suggestions.size());
        // The list can shrink while the user types, which would leave the old selection past its
        // end.
        mention_selected = std::clamp(mention_selected, 0, count - 1);
        const float row = ImGui::GetTextLineHeightWithSpacing();
        // Opens above the box with a gap of 8 pixels: three rows of 20 over a box at 500 start at
        // 432.
        ImGui::SetNextWindowPos(ImVec2(input_pos.x, input_pos.y - static_cast<float>(count) * row - 8.0f));
        ImGui::BeginTooltip();
        for (int i = 0; i < count; ++i) {
            // Only the label is made displayable; the name put into the text below is the original
            // one.
            const std::string label = "@" + display_safe_utf8(mention_suggestions[static_cast<size_t>(i)]);
            if (i == mention_selected) ImGui::TextColored(readable_here(ImVec4(1, 1, 0.5f, 1)), "%s", label.c_str());
            else ImGui::TextUnformatted(label.c_str());
        }
        ImGui::EndTooltip();
        const bool tab = tab_pressed || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab), true);
        const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), true) && !entered;
        if (tab || enter) {
            const ThreadMentionTaken taken =
                take_thread_mention(thread_input, offers.at, mention_suggestions[static_cast<size_t>(mention_selected)]);
            if (taken.ok) {
                fill_box_buffer(thread_input, taken.text);
                pending_cursor = taken.cursor;
                // Only an active field holds a copy of its own that must be replaced.
                replace_pending = active;
            }
            // Taking a name must not also send the unfinished line in the same frame.
            entered = false;
        } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow), true)) {
            // Adding count keeps the remainder from being negative: from 0 in a list of 3, the
            // selection moves to 2.
            mention_selected = (mention_selected - 1 + count) % count;
        } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow), true)) {
            mention_selected = (mention_selected + 1) % count;
        }
    }

    ImGui::SameLine();
    if (ImGui::Button("Send##thread", ImVec2(button, 0)) || entered) {
        send_message(state, net);
        replace_pending = true;
    }
    // The active field takes what the program put into thread_input (a sent line's empty text, a
    // taken name) at once: left for its next callback, it would come after the characters typed in
    // that frame and wipe them. A field that is not active takes thread_input when it becomes so.
    if (replace_pending || pending_cursor >= 0) {
        if (!edit_active_box(input_id, thread_input, sizeof thread_input, &ThreadView::input_callback, this))
            replace_pending = false;
    }
}

void ThreadView::send_message(AppState& state, NetworkClient& net) {
    // A blank line returns before anything is touched, so the draft and the reply target stay.
    const std::string text = trim_thread_text(thread_input);
    if (text.empty()) return;
    SendThreadMessageRequest request;
    request.thread_id = state.open_thread_id;
    request.text = text;
    // An id of 0 marks a message that is no reply. It is copied before cancel_reply resets it.
    request.reply_to_id = reply_target_id;
    net.send(MessageType::SendThreadMessageRequest, request);
    cancel_reply();
    std::memset(thread_input, 0, sizeof thread_input);
    focus_input = true;
}

}  // namespace zenth::client
