// The "Notifications" window of the sidebar's bell: the session's notifications newest first, each
// naming who wrote where with the start of the text; a click jumps to the place (and the message
// where the view supports it), marks it read and closes the window.
#include <imgui.h>

#include "client/state/app_state.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/sidebar.hpp"
#include "client/ui/theme.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

namespace {

std::string channel_name(const AppState& state, uint32_t channel_id, bool& found) {
    for (const ChannelInfo& c : state.channels) {
        if (c.id == channel_id) {
            found = true;
            return c.name;
        }
    }
    found = false;
    return {};
}

}  // namespace

std::string notification_label(const AppState& state, const NotificationItem& n) {
    std::string place;
    bool found = false;
    // An entry outlives its channel: once the channel is deleted (gone from the list) the place
    // still says what it was instead of ending the label at "in".
    if (n.thread_id != 0) {
        const std::string name = channel_name(state, n.channel_id, found);
        place = "thread '" + n.title + "' in " + (found ? "#" + name : std::string(DELETED_CHANNEL_PLACE));
    } else if (n.channel_id != 0) {
        const std::string name = channel_name(state, n.channel_id, found);
        place = found ? "#" + name : std::string(DELETED_CHANNEL_PLACE);
    } else if (n.conversation_id != 0) {
        place = "DM";
    }
    return (n.is_mention ? "@" : "") + n.author_name + " in " + place;
}

void open_notification(AppState& state, uint64_t notification_id) {
    NotificationItem n;
    bool found = false;
    for (const NotificationItem& item : state.notifications) {
        if (item.id == notification_id) {
            n = item;  // a copy: opening a thread drops the thread's entries from the list
            found = true;
            break;
        }
    }
    if (!found) return;
    // A deleted channel (gone from the list), its threads included, has nothing left to show: the
    // entry is only marked read, with the thread's counts, and the view stays where it is instead of
    // opening a channel that no longer exists.
    bool listed = false;
    if (n.channel_id != 0) channel_name(state, n.channel_id, listed);
    if (n.channel_id != 0 && !listed) {
        if (n.thread_id != 0) {
            state.thread_unread_counts.erase(n.thread_id);
            state.thread_mention_counts.erase(n.thread_id);
        }
        for (NotificationItem& item : state.notifications)
            if (item.id == notification_id) item.read = true;
        return;
    }
    if (n.thread_id != 0) {
        state.current_channel_id = n.channel_id;
        state.open_dm_id = 0;
        state.show_friends = false;
        state.select_channels_tab = true;
        state.open_thread(n.thread_id, n.channel_id);
        state.thread_scroll_to_message_id = n.thread_message_id;
        state.thread_unread_counts.erase(n.thread_id);
        state.thread_mention_counts.erase(n.thread_id);
    } else if (n.channel_id != 0) {
        state.current_channel_id = n.channel_id;
        state.open_dm_id = 0;
        state.show_friends = false;
        state.select_channels_tab = true;
        state.scroll_to_message_id = n.message_id;
        state.mark_channel_read(n.channel_id);
    } else if (n.conversation_id != 0) {
        state.open_dm_id = n.conversation_id;
        state.show_friends = false;
        state.select_dms_tab = true;
        state.dm_scroll_to_message_id = n.dm_message_id;
        state.mark_dm_read(n.conversation_id);
    }
    for (NotificationItem& item : state.notifications)
        if (item.id == notification_id) item.read = true;
}

void mark_all_notifications_read(AppState& state) {
    for (NotificationItem& n : state.notifications) n.read = true;
    state.unread_counts.clear();
    state.mention_counts.clear();
    state.dm_unread_counts.clear();
    state.thread_unread_counts.clear();
    state.thread_mention_counts.clear();
}

void Sidebar::render_notifications(AppState& state) {
    const Theme& theme = state.theme;
    const float s = ui_scale();
    // Opens to the right of the sidebar's list region (the window this is called in).
    const ImVec2 region = ImGui::GetWindowPos();
    const float region_w = ImGui::GetWindowWidth();
    ImGui::SetNextWindowSize(ImVec2(350 * s, 400 * s), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(region.x + region_w + 4, region.y + 30), ImGuiCond_Appearing);
    // Beside the sidebar, but inside the main window however small it is or becomes.
    keep_window_inside("Notifications");
    if (!ImGui::Begin("Notifications", &notifications_open)) {
        ImGui::End();
        return;
    }
    if (ImGui::SmallButton("Mark All Read")) mark_all_notifications_read(state);
    ImGui::Separator();
    if (state.notifications.empty()) {
        ImGui::TextColored(theme.color(ThemeTimestampText), "No notifications");
        ImGui::End();
        return;
    }
    uint64_t clicked = 0;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(state.notifications.size()));
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            // Newest (the back of the deque) first.
            const NotificationItem& n = state.notifications[state.notifications.size() - 1 - static_cast<size_t>(row)];
            ImGui::PushStyleColor(ImGuiCol_Text, n.read ? theme.color(ThemeTimestampText) : theme.color(ThemeText));
            const std::string label =
                bounded_display_text(bounded_name(notification_label(state, n))) + "##notif_" + std::to_string(n.id);
            if (ImGui::Selectable(label.c_str(), false)) clicked = n.id;
            bounded_text_coloured(theme.color(ThemeSectionLabel), "  " + n.text);
            ImGui::PopStyleColor();
            ImGui::Separator();
        }
    }
    clipper.End();
    // Acted on after the list: opening a thread removes entries from the deque being walked.
    if (clicked != 0) {
        open_notification(state, clicked);
        notifications_open = false;
    }
    ImGui::End();
}

}  // namespace zenth::client
