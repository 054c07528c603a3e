// Where the message box's emoji picker stands: beside its button, on every frame, as the user makes
// the client's window smaller or larger while it is open.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "client/app/network_client.hpp"
#include "client/chat/dm_history.hpp"
#include "client/chat/dm_input.hpp"
#include "client/state/app_state.hpp"
#include "tests/client/ui/widget_finder.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/client/sample_conversation.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

// The picker opens where the click was and kept that screen position after the window changed size:
// past the edge once the window shrank, in the middle of the window once it grew. It stays inside
// the display with its bottom on the button's top (or its top on the button's bottom when there is
// no room above), and across the button's column.
TEST(EmojiPicker, StandsBesideItsButtonWhenTheWindowShrinksAndGrows) {
    zenth::test::HeadlessImGui ui(1280, 720);
    zenth::test::TempDir dir;
    AppState state;
    NetworkClient net;
    DmHistory history;
    DmInput input;
    sample::open_conversation(state, 5);
    ASSERT_TRUE(history.open(dir.file("me@host_1")));
    state.emoji_atlas.loaded = true;  // the button reads ":)" without the smile's image
    ImRect button;
    // The message box along the bottom of the display, as the client lays it out.
    const auto body = [&] {
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        ImGui::SetNextWindowPos(ImVec2(0, display.y - 120));
        ImGui::SetNextWindowSize(ImVec2(display.x, 120));
        ImGui::Begin("Input", nullptr, ImGuiWindowFlags_NoDecoration);
        input.render(state, net, history);
        // The emoji button is the box's last item; the picker's window gives the item back on End.
        button = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::End();
    };
    ASSERT_TRUE(zenth::test::click_widget(ui, "Input", ":)##dm_emoji", body));
    ui.io().MousePos = ImVec2(-100, -100);
    const ImGuiID popup_id = ImHashStr("DmEmojiPicker", 0, ImGui::FindWindowByName("Input")->ID);
    char name[20];
    ImFormatString(name, sizeof name, "##Popup_%08x", popup_id);
    const ImVec2 displays[] = {{1280, 720}, {800, 600}, {640, 480}, {1600, 900}};
    for (const ImVec2& display : displays) {
        SCOPED_TRACE(testing::Message() << display.x << "x" << display.y);
        ui.io().DisplaySize = display;
        ui.frames(3, body);
        ASSERT_TRUE(ImGui::IsPopupOpen(popup_id, 0)) << "the picker closed";
        ASSERT_NEAR(button.GetWidth(), 26.0f, 1.0f) << "not the emoji button's rectangle";
        const ImGuiWindow* picker = ImGui::FindWindowByName(name);
        ASSERT_NE(picker, nullptr);
        const ImRect box(picker->Pos.x, picker->Pos.y, picker->Pos.x + picker->Size.x, picker->Pos.y + picker->Size.y);
        EXPECT_GE(box.Min.x, 0.0f);
        EXPECT_GE(box.Min.y, 0.0f);
        EXPECT_LE(box.Max.x, display.x);
        EXPECT_LE(box.Max.y, display.y);
        const bool above = std::abs(box.Max.y - button.Min.y) <= 1.0f;
        const bool below = std::abs(box.Min.y - button.Max.y) <= 1.0f;
        EXPECT_TRUE(above || below) << "picker " << box.Min.y << ".." << box.Max.y << ", button " << button.Min.y
                                    << ".." << button.Max.y;
        EXPECT_TRUE(box.Min.x < button.Max.x && box.Max.x > button.Min.x)
            << "picker " << box.Min.x << ".." << box.Max.x << ", button " << button.Min.x << ".." << button.Max.x;
    }
}

}  // namespace
}  // namespace zenth::client
