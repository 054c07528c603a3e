// The Notifications, Chat & Media and System pages.
#include <imgui.h>

#include "client/admin/settings_panel.hpp"
#include "client/app/client_config.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/imgui_compat.hpp"
#include "client/ui/readable_colour.hpp"
#include "client/ui/widgets.hpp"

namespace zenth::client {

namespace {

// Draws three settings pages as immediate-mode widgets, submitted again in each frame that
// SettingsPanel::render_page asks for them. Each group of widgets stands behind section_header,
// which draws the title and returns false when a running search matches neither the page title,
// the section title nor the keywords; a new widget therefore needs its search words added there.
// Widgets write straight into ClientConfig, and the panel's autosave later notices the changed
// settings text. Snoozing is the exception: it lives in AppState, outside the text that autosave
// compares.
const ImVec4 GREY_HINT(0.5f, 0.5f, 0.5f, 1.0f);

// A slider over a fraction shown as percent: the stored value times 100, stored back divided by 100.
bool percent_slider(const char* label, float* fraction, float min_percent, float max_percent, const char* format) {
    // The slider works on a local copy in percent: a stored 0.25 shows as 25, and dragging to 40
    // stores 0.4.
    float percent = *fraction * 100.0f;
    // Leaving early keeps the stored fraction bit for bit while nobody touches the slider;
    // converting it there and back every frame could change it by rounding.
    if (!ImGui::SliderFloat(label, &percent, min_percent, max_percent, format)) return false;
    *fraction = percent / 100.0f;
    return true;
}

// The label is also the entry's ImGui ID inside the popup, so no two choices may share one.
struct SnoozeChoice {
    const char* label;
    int minutes;
};
// The last choice is 1440 minutes counted from the click, not up to midnight.
const SnoozeChoice SNOOZE_CHOICES[] = {
    {"15 minutes", 15}, {"1 hour", 60}, {"4 hours", 240}, {"Until tomorrow (24h)", 1440}};

}  // namespace

// Only the snooze part needs AppState; the other sections edit ClientConfig alone.
void SettingsPanel::render_notifications(ClientConfig& config, AppState& state) {
    if (section_header("Snooze", "snooze pause notifications quiet")) {
        // Read once, so that the test below and the remaining time use the same moment and the
        // remainder is positive.
        const int64_t now = now_ms();
        const int64_t until = state.notifications_snoozed_until;
        // 0 means not snoozed. An end time already past counts the same, so an expired snooze
        // needs no reset here.
        if (until != 0 && until > now) {
            const int64_t remaining = until - now;
            const int hours = static_cast<int>(remaining / 3600000);
            // With 5,430,000 ms left, the hours are 1 and the minutes are 5430 % 3600 / 60 = 30.
            // Seconds are dropped, so the last minute reads "0h 0m".
            const int minutes = static_cast<int>((remaining / 1000) % 3600 / 60);
            ImGui::TextColored(readable_here(ImVec4(0.9f, 0.7f, 0.3f, 1.0f)), "Notifications snoozed (%dh %dm remaining)", hours,
                               minutes);
            ImGui::SameLine();
            if (ImGui::SmallButton("Resume##snooze_resume")) state.notifications_snoozed_until = 0;
        } else {
            ImGui::TextUnformatted("Notifications:");
            ImGui::SameLine();
            if (ImGui::SmallButton("Snooze##snooze_btn")) ImGui::OpenPopup("##snooze_picker");
        }
        // Hashed from the same string and in the same ID scope as OpenPopup and BeginPopup, so all
        // three mean one popup.
        keep_popup_inside(ImGui::GetID("##snooze_picker"));
        // Submitted outside the branch above, because an open popup must be submitted every frame.
        // EndPopup is due only when this returns true.
        if (ImGui::BeginPopup("##snooze_picker")) {
            for (const SnoozeChoice& c : SNOOZE_CHOICES) {
                if (ImGui::Selectable(c.label)) {
                    // The clock is read again at the choice. Widening before the multiplication
                    // keeps the milliseconds out of int range limits; 15 minutes gives 900,000.
                    state.notifications_snoozed_until = now_ms() + static_cast<int64_t>(c.minutes) * 60000;
                    ImGui::CloseCurrentPopup();
                }
            }
            ImGui::EndPopup();
        }
        ImGui::Spacing();
    }
    if (section_header("Sounds", "notification sound volume")) {
        ImGui::Checkbox("Enable Notification Sounds", &config.notification_sounds);
        imgui_compat::item_tooltip("Play sounds for DMs, calls, and voice events.");
        // Switching sounds off only hides the slider; the stored volume stays for the next time.
        if (config.notification_sounds) {
            percent_slider("Notification Volume", &config.notification_volume, 0.0f, 100.0f, "%.0f%%");
        }
    }
    if (section_header("Alerts", "flash taskbar balloon toast popup")) {
        ImGui::Checkbox("Flash Taskbar", &config.flash_taskbar);
        imgui_compat::item_tooltip("Flash the taskbar when a notification arrives while the window is unfocused.");
        ImGui::Checkbox("Show Balloon Notifications", &config.balloon_notifications);
        imgui_compat::item_tooltip("Show system tray balloon/toast notifications.");
    }
    if (section_header("Notify me about", "channel messages mentions direct messages dm do not disturb mute")) {
        ImGui::Checkbox("Channel Messages", &config.notify_channel_messages);
        imgui_compat::item_tooltip("Play a sound when a message arrives in a non-active channel.");
        ImGui::Checkbox("@Mentions", &config.notify_mentions);
        imgui_compat::item_tooltip("Play sound, flash taskbar, and show balloon when you are @mentioned.");
        ImGui::Checkbox("Direct Messages", &config.notify_dms);
        imgui_compat::item_tooltip("Play sound, flash taskbar, and show balloon for incoming DMs.");
        ImGui::Spacing();
        ImGui::TextColored(readable_here(GREY_HINT), "Tip: Set status to Do Not Disturb to suppress all alerts.");
        ImGui::TextColored(readable_here(GREY_HINT), "Right-click a channel or DM to mute it individually.");
    }
}

void SettingsPanel::render_chat_media(ClientConfig& config) {
    if (section_header("Messages", "unread jump spacing compact message")) {
        ImGui::Checkbox("Open channels at the first unread message##jumpunread", &config.jump_to_first_unread);
        imgui_compat::item_tooltip(
            "On: opening a channel with unread messages lands on the\nfirst one you haven't read, so you get "
            "context.\nOff: jumps straight to the newest message.");
        ImGui::SliderFloat("Message Spacing##groupgap", &config.message_group_spacing, 0.0f, 24.0f, "%.0f px");
        imgui_compat::item_tooltip(
            "Extra space inserted when a different person starts\ntalking. Consecutive messages from the same "
            "person\nstay tight together. 0 = compact.");
    }
    if (section_header("Images and GIFs", "media size gif speed animate image megapixels photo")) {
        // Stored as a fraction from 0.05 to 0.5, unlike the spacing and speed sliders, which edit
        // their values directly.
        percent_slider("Default Size##mediascale", &config.media_scale, 5.0f, 50.0f, "%.0f%% of window");
        ImGui::SliderFloat("GIF Speed##gifspeed", &config.gif_speed, 1.0f, 3.0f, "%.1fx");
        ImGui::Checkbox("Animate GIFs continuously##gifanimate", &config.gif_animate);
        imgui_compat::item_tooltip(
            "Off: inline GIFs stay still until you hover them (lighter on long chat scrollback).");
        ImGui::SliderInt("Largest image to show##maximgmp", &config.max_image_megapixels, 8, 64, "%d megapixels");
        imgui_compat::item_tooltip(
            "Images with more pixels than this are not shown (\"Failed to\nload media\"); you can still save "
            "them. A limit protects\nagainst images made to use up memory. Big photos are shown\nscaled down. "
            "12 MP is a typical phone photo, 50 MP a large one.");
    }
}

void SettingsPanel::render_system(ClientConfig& config) {
    if (section_header("Window", "window minimize tray")) {
        ImGui::Checkbox("Minimize to system tray", &config.minimize_to_tray);
        ImGui::TextColored(readable_here(GREY_HINT),
                           "When enabled, the minimize button hides to the system tray.\nClick the tray icon to "
                           "restore, right-click to quit.");
    }
    if (section_header("Network", "network security plaintext tls unencrypted connection")) {
        ImGui::Checkbox("Allow plaintext (unencrypted) connections", &config.allow_plaintext);
        ImGui::TextColored(readable_here(ImVec4(0.8f, 0.3f, 0.3f, 1.0f)),
                           "When disabled, the client will refuse to connect without TLS.");
    }
}

}  // namespace zenth::client
