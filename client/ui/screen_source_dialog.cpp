/*
 * Lets the user pick one monitor or one window as the source of a screen share. refresh() takes a
 * snapshot of both lists and asks for the popup; render() then draws it each frame, turns the
 * selected row into `chosen` and reports true once. The two selected indices point into those
 * snapshots and exclude each other, -1 meaning none. The caller reads `chosen` after a true
 * result; it stays filled until the next refresh() or press of Share.
 */
#include "client/ui/screen_source_dialog.hpp"

#include <imgui.h>

#include <cstdio>

#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

std::string monitor_row_label(int row, const CaptureMonitor& monitor) {
    char label[128];
    std::snprintf(label, sizeof label, "Display %d  (%dx%d)%s", row, monitor.width, monitor.height,
                  monitor.primary ? "  [Primary]" : "");
    return label;
}

std::string window_row_label(const CaptureWindow& window, bool* shortened) {
    // The limit counts bytes. A title of 61 bytes is cut to 57 plus three dots, 60 in all, while
    // one of exactly 60 stays whole. So at most 60 bytes of title reach the 256-byte buffer, which
    // leaves room for the size.
    const bool cut = window.title.size() > 60;
    // The out parameter is optional; null is accepted.
    if (shortened) *shortened = cut;
    const std::string title = cut ? window.title.substr(0, 57) + "..." : window.title;
    char label[256];
    std::snprintf(label, sizeof label, "%s  (%dx%d)", title.c_str(), window.width, window.height);
    return label;
}

// Both sources are replaceable functions, so they are set before anything can call refresh(). Each
// must hold a callable: calling an empty std::function throws.
ScreenSourceDialog::ScreenSourceDialog()
    : list_monitors([] { return ScreenCapture::list_monitors(); }),
      list_windows([] { return ScreenCapture::list_windows(); }) {}

void ScreenSourceDialog::refresh() {
    monitors = list_monitors();
    windows = list_windows();
    // The old indices belong to the lists just replaced and could name another source or none.
    selected_monitor = selected_window = -1;
    chosen = CaptureSource{};
    open = true;
    // The popup itself is opened in render(). Dear ImGui derives a popup's id from the window and
    // id stack current at the call, so OpenPopup must run in the same place as BeginPopupModal.
    open_requested = true;
}

bool ScreenSourceDialog::render() {
    if (!open) return false;
    const float s = ui_scale();
    if (open_requested) {
        ImGui::OpenPopup("Select Screen Source");
        open_requested = false;
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(500 * s, 400 * s), ImGuiCond_Appearing);
    bool shared = false;
    // Passing &open gives the title bar a close cross, which clears the flag directly.
    if (ImGui::BeginPopupModal("Select Screen Source", &open, ImGuiWindowFlags_NoResize)) {
        if (ImGui::BeginTabBar("##SourceTabs")) {
            if (ImGui::BeginTabItem("Monitors")) {
                if (monitors.empty()) {
                    ImGui::TextColored(readable_here(ImVec4(0.7f, 0.7f, 0.7f, 1)), "No monitors detected");
                } else {
                    // The list takes the remaining height but for 36 scaled pixels, kept for the
                    // Share and Cancel row under the tabs.
                    ImGui::BeginChild("##MonitorList", ImVec2(0, ImGui::GetContentRegionAvail().y - 36 * s), true);
                    for (int i = 0; i < static_cast<int>(monitors.size()); ++i) {
                        // Labels can be equal, as with two windows of the same title and size; the
                        // index keeps the ids distinct.
                        ImGui::PushID(i);
                        const std::string label = monitor_row_label(i + 1, monitors[i]);
                        if (ImGui::Selectable(label.c_str(), i == selected_monitor, 0, ImVec2(0, 32 * s))) {
                            selected_monitor = i;
                            // Selecting on one tab clears the other, so Share never has two
                            // candidates even though both tabs keep their own index.
                            selected_window = -1;
                        }
                        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", monitors[i].name.c_str());
                        ImGui::PopID();
                    }
                    ImGui::EndChild();
                }
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Windows")) {
                // "Refresh" first, near the right edge (on a line of its own: a button drawn back on
                // the tab bar's line falls outside the tab's clipping).
                ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 60);
                if (ImGui::SmallButton("Refresh")) {
                    // Only the window list is read again. Its old index is dropped, while a
                    // monitor selection stays, since the monitor list has not changed.
                    windows = list_windows();
                    selected_window = -1;
                }
                if (windows.empty()) {
                    ImGui::TextColored(readable_here(ImVec4(0.7f, 0.7f, 0.7f, 1)), "No capturable windows found");
                } else {
                    ImGui::BeginChild("##WindowList", ImVec2(0, ImGui::GetContentRegionAvail().y - 36 * s), true);
                    for (int i = 0; i < static_cast<int>(windows.size()); ++i) {
                        ImGui::PushID(i);
                        bool shortened = false;
                        const std::string label = window_row_label(windows[i], &shortened);
                        if (ImGui::Selectable(label.c_str(), i == selected_window, 0, ImVec2(0, 24 * s))) {
                            selected_window = i;
                            selected_monitor = -1;
                        }
                        if (shortened && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", windows[i].title.c_str());
                        ImGui::PopID();
                    }
                    ImGui::EndChild();
                }
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
        const bool has_selection = selected_monitor >= 0 || selected_window >= 0;
        // Without a selection the button is drawn at half opacity and its result is ignored, so a
        // press does nothing.
        if (!has_selection) {
            ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
            ImGui::Button("Share", ImVec2(80 * s, 0));
            ImGui::PopStyleVar();
        } else {
            ImGui::PushStyleColor(ImGuiCol_Button, fill_under_text(ImVec4(0.2f, 0.5f, 0.8f, 1)));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill_under_text(ImVec4(0.3f, 0.6f, 0.9f, 1)));
            if (ImGui::Button("Share", ImVec2(80 * s, 0))) {
                // Starting from an empty choice keeps fields of an earlier pick out: a window
                // picked after a monitor must not carry that monitor's position. If neither index
                // lies in its list, type stays 0 and the dialog closes without reporting a share.
                chosen = CaptureSource{};
                if (selected_monitor >= 0 && selected_monitor < static_cast<int>(monitors.size())) {
                    const CaptureMonitor& m = monitors[selected_monitor];
                    // `type` tells the reader of `chosen` which fields count: 1 comes with the
                    // monitor fields, 2 with the window fields, and width and height are filled
                    // for both.
                    chosen.type = 1;
                    chosen.monitor_kind = m.kind;
                    chosen.monitor_index = m.index;
                    chosen.monitor_output = m.name;
                    chosen.monitor_x = m.x;
                    chosen.monitor_y = m.y;
                    chosen.width = m.width;
                    chosen.height = m.height;
                } else if (selected_window >= 0 && selected_window < static_cast<int>(windows.size())) {
                    const CaptureWindow& w = windows[selected_window];
                    chosen.type = 2;
                    chosen.window_id = w.id;
                    chosen.window_title = w.title;
                    chosen.width = w.width;
                    chosen.height = w.height;
                }
                shared = chosen.type != 0;
                // Both are needed: the flag stops later render() calls, and CloseCurrentPopup()
                // ends the popup inside Dear ImGui.
                open = false;
                ImGui::CloseCurrentPopup();
            }
            ImGui::PopStyleColor(2);
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(80 * s, 0))) {
            open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    } else if (!ImGui::IsPopupOpen("Select Screen Source")) {
        open = false;  // closed from outside (another modal took its place)
    }
    // Covers each way out, be it Share, Cancel, the cross or a close from outside. `chosen` is
    // left alone, because the caller reads it after this returns true.
    if (!open) selected_monitor = selected_window = -1;
    return shared;
}

}  // namespace zenth::client
