// The modal "Select Screen Source": a monitor or a window to share. The main window opens it with
// refresh() when the voice panel asks, draws it every frame with render(), and starts the share
// request when render() returns true.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/state/state_records.hpp"
#include "client/voice/screen_capture.hpp"

namespace zenth::client {

// "Display %d  (%dx%d)%s" with the row number from 1 and "  [Primary]" for the primary monitor.
std::string monitor_row_label(int row, const CaptureMonitor& monitor);
// "%s  (%dx%d)"; a title over 60 bytes becomes its first 57 bytes and "...". `shortened` tells
// whether the whole title belongs in a tooltip.
std::string window_row_label(const CaptureWindow& window, bool* shortened);

class ScreenSourceDialog {
public:
    ScreenSourceDialog();

    // Lists the sources, clears the selection and the choice, and opens the dialog.
    void refresh();
    // Draws the modal while open; true only in the frame in which "Share" was pressed with a
    // selection (after `chosen` was filled).
    bool render();

    bool open = false;
    bool open_requested = false;
    std::vector<CaptureMonitor> monitors;
    std::vector<CaptureWindow> windows;
    CaptureSource chosen;
    int selected_monitor = -1;
    int selected_window = -1;

    // Where the lists come from: the screen capture's; tests put their own lists here.
    std::function<std::vector<CaptureMonitor>()> list_monitors;
    std::function<std::vector<CaptureWindow>()> list_windows;
};

}  // namespace zenth::client
