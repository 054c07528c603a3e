// The screen-source dialog on the headless Dear ImGui fixture: row labels, one selection across
// the two lists, "Refresh", "Share" and closing; and the main window's answer to a choice.
#include <gtest/gtest.h>

#include "client/ui/screen_source_dialog.hpp"
#include "client/ui/widgets.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"

namespace zenth::client {
namespace {

using zenth::test::find_drawn;

TEST(ScreenSourceLabels, MonitorAndWindowRows) {
    CaptureMonitor primary{0, 0, "DP-1", 1920, 1080, true, 0, 0};
    CaptureMonitor second{0, 2, "HDMI-1", 1280, 1024, false, 1920, 0};
    EXPECT_EQ(monitor_row_label(1, primary), "Display 1  (1920x1080)  [Primary]");
    EXPECT_EQ(monitor_row_label(2, second), "Display 2  (1280x1024)");
    struct Case {
        size_t title_bytes;
        bool shortened;
        std::string shown;
    };
    const Case cases[] = {
        {60, false, std::string(60, 'a')},
        {61, true, std::string(57, 'a') + "..."},
        {200, true, std::string(57, 'a') + "..."},
        {0, false, ""},
    };
    for (const Case& c : cases) {
        bool shortened = !c.shortened;
        const std::string label = window_row_label(CaptureWindow{1, std::string(c.title_bytes, 'a'), 800, 600}, &shortened);
        EXPECT_EQ(label, c.shown + "  (800x600)") << c.title_bytes;
        EXPECT_EQ(shortened, c.shortened) << c.title_bytes;
    }
}

struct DialogFixture {
    zenth::test::HeadlessImGui ui;
    ScreenSourceDialog dialog;
    std::vector<CaptureMonitor> monitors;
    std::vector<CaptureWindow> windows;
    int window_lists = 0;
    bool shared = false;
    int shared_frames = 0;

    DialogFixture() {
        set_ui_scale(1.0f);
        dialog.list_monitors = [this] { return monitors; };
        dialog.list_windows = [this] {
            ++window_lists;
            return windows;
        };
    }
    std::function<void()> body() {
        return [this] {
            if (dialog.render()) {
                shared = true;
                ++shared_frames;
            }
        };
    }
    void frames(int n) { ui.frames(n, body()); }
    bool click_text(const std::string& text) {
        const auto at = find_drawn("Select Screen Source", text);
        if (!at) return false;
        ui.click(*at, body());
        return true;
    }
    std::string text() { return zenth::test::drawn_text("Select Screen Source"); }
};

TEST(ScreenSourceDialog, EmptyListsLeaveShareInert) {
    DialogFixture f;
    f.dialog.refresh();
    f.frames(3);
    EXPECT_NE(f.text().find("No monitors detected"), std::string::npos) << f.text();
    ASSERT_TRUE(f.click_text("Windows"));
    f.frames(2);
    EXPECT_NE(f.text().find("No capturable windows found"), std::string::npos) << f.text();
    ASSERT_TRUE(f.click_text("Share"));
    f.frames(2);
    EXPECT_FALSE(f.shared);
    EXPECT_TRUE(f.dialog.open);
}

TEST(ScreenSourceDialog, OneSelectionRefreshAndShare) {
    DialogFixture f;
    f.monitors = {{0, 0, "DP-1", 1920, 1080, true, 0, 0}, {0, 2, "HDMI-1", 1280, 1024, false, 1920, 0}};
    f.windows = {{0x400001, "Terminal", 800, 600}, {0x400002, std::string(61, 'i'), 640, 480}};
    f.dialog.refresh();
    EXPECT_EQ(f.window_lists, 1);
    f.frames(3);
    const std::string monitors_tab = f.text();
    EXPECT_NE(monitors_tab.find("Display 1  (1920x1080)  [Primary]"), std::string::npos) << monitors_tab;
    EXPECT_NE(monitors_tab.find("Display 2  (1280x1024)"), std::string::npos);

    ASSERT_TRUE(f.click_text("Display 2"));
    EXPECT_EQ(f.dialog.selected_monitor, 1);
    ASSERT_TRUE(f.click_text("Windows"));
    f.frames(2);
    EXPECT_NE(f.text().find("Terminal  (800x600)"), std::string::npos) << f.text();
    EXPECT_NE(f.text().find(std::string(57, 'i') + "...  (640x480)"), std::string::npos) << f.text();
    ASSERT_TRUE(f.click_text("Terminal"));
    EXPECT_EQ(f.dialog.selected_window, 0);
    EXPECT_EQ(f.dialog.selected_monitor, -1) << "one selection across both lists";

    // Refresh drops the window selection (and would keep a monitor selection).
    f.dialog.selected_monitor = 0;
    f.dialog.selected_window = 1;
    ASSERT_TRUE(f.click_text("Refresh")) << f.text();
    EXPECT_EQ(f.window_lists, 2);
    EXPECT_EQ(f.dialog.selected_window, -1);
    EXPECT_EQ(f.dialog.selected_monitor, 0);

    ASSERT_TRUE(f.click_text("Terminal"));
    ASSERT_TRUE(f.click_text("Share"));
    EXPECT_TRUE(f.shared);
    EXPECT_EQ(f.shared_frames, 1);
    EXPECT_FALSE(f.dialog.open);
    EXPECT_EQ(f.dialog.chosen.type, 2);
    EXPECT_EQ(f.dialog.chosen.window_id, 0x400001u);
    EXPECT_EQ(f.dialog.chosen.window_title, "Terminal");
    EXPECT_EQ(f.dialog.chosen.width, 800);
    EXPECT_EQ(f.dialog.chosen.monitor_index, 0);
    EXPECT_EQ(f.dialog.selected_window, -1);
    f.frames(3);
    EXPECT_EQ(f.shared_frames, 1) << "true in one frame only";
    EXPECT_FALSE(f.ui.window_exists("Select Screen Source"));

    // A monitor choice carries its kind, index, name, position and size.
    f.dialog.refresh();
    f.frames(3);
    ASSERT_TRUE(f.click_text("Monitors"));  // the dialog reopens on the tab last shown
    f.frames(2);
    ASSERT_TRUE(f.click_text("Display 2"));
    ASSERT_TRUE(f.click_text("Share"));
    EXPECT_EQ(f.dialog.chosen.type, 1);
    EXPECT_EQ(f.dialog.chosen.monitor_index, 2);
    EXPECT_EQ(f.dialog.chosen.monitor_output, "HDMI-1");
    EXPECT_EQ(f.dialog.chosen.monitor_x, 1920);
    EXPECT_EQ(f.dialog.chosen.height, 1024);
    EXPECT_EQ(f.dialog.chosen.window_id, 0u);
}

TEST(ScreenSourceDialog, CancelAndCloseReturnFalseAndClearTheSelection) {
    DialogFixture f;
    f.monitors = {{0, 0, "DP-1", 1920, 1080, true, 0, 0}};
    f.dialog.refresh();
    f.frames(3);
    ASSERT_TRUE(f.click_text("Display 1"));
    ASSERT_TRUE(f.click_text("Cancel"));
    EXPECT_FALSE(f.dialog.open);
    EXPECT_FALSE(f.shared);
    EXPECT_EQ(f.dialog.selected_monitor, -1);

    f.dialog.refresh();
    f.frames(3);
    EXPECT_EQ(f.dialog.selected_monitor, -1) << "refresh starts from scratch";
    ASSERT_TRUE(f.click_text("Display 1"));
    // The close box: the modal's own "open" flag.
    ImGuiWindow* w = ImGui::FindWindowByName("Select Screen Source");
    ASSERT_NE(w, nullptr);
    const ImVec2 close(w->Pos.x + w->Size.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f,
                       w->Pos.y + ImGui::GetStyle().FramePadding.y + ImGui::GetFontSize() * 0.5f);
    f.ui.click(close, f.body());
    f.frames(2);
    EXPECT_FALSE(f.dialog.open);
    EXPECT_FALSE(f.shared);
    EXPECT_EQ(f.dialog.selected_monitor, -1);
}

}  // namespace
}  // namespace zenth::client
