// The channel header at the top of the centre column, drawn headless at the interface scales a user
// picks (Settings > Appearance): a name or topic too long for the line is cut with an ellipsis
// before "Search" and "Pinned", and both buttons stay whole within the pointer's reach. And what the
// column shows once the open channel has been deleted.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/message_actions.hpp"
#include "client/chat/message_list.hpp"
#include "client/state/app_state.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/client/pointer_reach.hpp"

namespace zenth::client::test {
namespace channel_header_test {
namespace {

// The centre column of a 1280-pixel window with both side columns shown.
constexpr float COLUMN_WIDTH = 700.0f;

TEST(ChannelHeader, LongNameOrTopicEndsBeforeTheButtonsWhichStayWholeAtEveryScale) {
    struct Case {
        const char* what;
        std::string name;
        std::string topic;
        std::string start;  // how the drawn line begins
        std::string shown;  // a piece of the cut text that is drawn
    };
    const std::string long_text =
        "release-planning-for-the-next-quarter-with-every-team-and-all-of-their-open-questions-and-answers";
    const Case cases[] = {
        {"long name", long_text, "", "# release-planning", "# release-planning"},
        {"long name and a topic", long_text, "what we ship", "# release-planning", "# release-planning"},
        {"short name, long topic", "general", long_text, "# general", "release-planning"},
    };
    for (const Case& c : cases) {
        for (float scale : {1.0f, 1.5f, 1.75f}) {
            SCOPED_TRACE(testing::Message() << c.what << " at " << scale);
            zenth::test::HeadlessImGui ui{1280, 720};
            ui.set_scale(scale);
            AppState state;
            NetworkClient net;
            MessagePanel panel;
            ChannelInfo channel;
            channel.id = 5;
            channel.name = c.name;
            channel.topic = c.topic;
            state.channels.push_back(channel);
            state.channel_index_dirty = true;
            state.current_channel_id = 5;
            const auto frame = [&] {
                ui.frame([&] {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(COLUMN_WIDTH, 400));
                    ImGui::Begin("Centre", nullptr, ImGuiWindowFlags_NoDecoration);
                    panel.render_header(state, net);
                    ImGui::End();
                });
            };
            frame();
            frame();

            // The header's line as drawn: the cut text, then the two buttons' labels.
            const auto lines = zenth::test::drawn_lines("Centre");
            ASSERT_FALSE(lines.empty());
            const zenth::test::DrawnLine& line = lines.front();
            EXPECT_EQ(line.text.rfind(c.start, 0), 0u) << line.text;
            const size_t search = line.text.find("Search");
            ASSERT_NE(search, std::string::npos) << line.text;
            EXPECT_NE(line.text.find("Pinned", search), std::string::npos) << line.text;
            EXPECT_NE(line.text.find(c.shown), std::string::npos) << line.text;
            EXPECT_EQ(line.text.find(long_text), std::string::npos) << "the text is not cut: " << line.text;
            // Where the text's last glyph before "Search" ends (the cut mark, or whatever glyph the
            // test font draws in its place).
            float text_end = -1.0f, search_x = 0.0f;
            for (size_t i = 0; i < line.x_at.size(); ++i) {
                const auto [offset, x] = line.x_at[i];
                if (offset == search) search_x = x;
                if (offset >= search) continue;
                const unsigned char lead = static_cast<unsigned char>(line.text[offset]);
                const size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                const std::string glyph = line.text.substr(offset, bytes);
                text_end = std::max(text_end, x + ImGui::CalcTextSize(glyph.c_str()).x);
            }
            ASSERT_GT(text_end, 0.0f);
            // The button's frame begins its padding before its label.
            EXPECT_LE(text_end, search_x - ImGui::GetStyle().FramePadding.x) << "the text runs under Search";

            // Both buttons are whole within the pointer's reach on the header's line.
            ImGuiWindow* window = ImGui::FindWindowByName("Centre");
            ASSERT_NE(window, nullptr);
            const ImGuiID search_id = ImHashStr("Search", 0, window->ID);
            const ImGuiID pinned_id = ImHashStr("Pinned", 0, window->ID);
            const float step = 3.0f;
            const float top = window->Pos.y + window->WindowPadding.y;
            const ImRect area(window->Pos.x, top, window->Pos.x + window->Size.x + step,
                              top + ImGui::GetFontSize());
            const auto reached = zenth::test::pointable_widgets(area, step, frame, {search_id, pinned_id});
            EXPECT_TRUE(zenth::test::pointed_across(reached, search_id, zenth::test::button_width("Search"), step))
                << "Search is cut off or cannot be pointed at";
            EXPECT_TRUE(zenth::test::pointed_across(reached, pinned_id, zenth::test::button_width("Pinned"), step))
                << "Pinned is cut off or cannot be pointed at";
        }
    }
}

// The tooltips of the header's line, as one text (lines joined by spaces, so a wrapped sentence reads
// as written), and whether each lies inside the display.
struct HeaderTips {
    std::string text;
    bool inside = true;
};
HeaderTips header_tips() {
    HeaderTips tips;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    for (ImGuiWindow* w : GImGui->Windows) {
        if (!w->Active || std::string(w->Name).rfind("##Tooltip", 0) != 0) continue;
        for (const zenth::test::DrawnLine& line : zenth::test::drawn_lines(w->Name)) tips.text += line.text + " ";
        tips.inside = tips.inside && w->Pos.x >= 0 && w->Pos.x + w->Size.x <= display.x;
    }
    return tips;
}

// A topic the line cannot show at all, because the name before it is cut or leaves it no room, is
// read in the name's tooltip, under the whole name; a topic cut on the line reads whole in its own
// tooltip. Either way the tooltip wraps it inside the display, at 100 and 175 %.
TEST(ChannelHeader, ATopicTheLineCannotShowIsReadInATooltip) {
    const std::string long_name =
        "announcements-and-community-guidelines-for-everyone-who-joins-the-server-this-year";
    const std::string topic =
        "Read the pinned rules before you post, keep each thread on its subject, and ask the moderators in "
        "#help when anything here is unclear to you or to the people you invite.";
    struct Case {
        const char* what;
        std::string name;
        bool fill_line;       // the window is as wide as the whole name and the buttons, no wider
        const char* point_at;  // the drawn text the pointer rests on
        bool name_in_tip;
    };
    const Case cases[] = {
        {"cut name", long_name, false, "# announcements", true},
        {"a whole name that fills the line", "general-chat", true, "# general-chat", true},
        {"cut topic", "general", false, "Read the pinned", false},
    };
    for (const Case& c : cases) {
        for (float scale : {1.0f, 1.75f}) {
            SCOPED_TRACE(testing::Message() << c.what << " at " << scale);
            zenth::test::HeadlessImGui ui{1280, 720};
            ui.set_scale(scale);
            AppState state;
            NetworkClient net;
            MessagePanel panel;
            ChannelInfo channel;
            channel.id = 5;
            channel.name = c.name;
            channel.topic = topic;
            state.channels.push_back(channel);
            state.channel_index_dirty = true;
            state.current_channel_id = 5;
            const auto frame = [&] {
                ui.frame([&] {
                    float width = COLUMN_WIDTH;
                    if (c.fill_line) {
                        // The name, the spacing and both buttons, and less than the dash and a letter.
                        const ImGuiStyle& style = ImGui::GetStyle();
                        width = 2.0f * style.WindowPadding.x + ImGui::CalcTextSize(("# " + c.name).c_str()).x +
                                2.0f * style.ItemSpacing.x + zenth::test::button_width("Search") +
                                zenth::test::button_width("Pinned") + ImGui::CalcTextSize(" ").x;
                    }
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(width, 400));
                    ImGui::Begin("Centre", nullptr, ImGuiWindowFlags_NoDecoration);
                    panel.render_header(state, net);
                    ImGui::End();
                });
            };
            ui.io().MousePos = ImVec2(-100, -100);
            frame();
            frame();
            const std::string line = zenth::test::drawn_lines("Centre").front().text;
            EXPECT_EQ(line.find(topic), std::string::npos) << "the topic is whole on the line: " << line;
            const auto at = zenth::test::find_drawn("Centre", c.point_at);
            ASSERT_TRUE(at.has_value()) << line;
            ui.io().MousePos = *at;
            frame();
            frame();
            const HeaderTips tips = header_tips();
            EXPECT_NE(tips.text.find(topic), std::string::npos) << "the topic cannot be read: " << tips.text;
            EXPECT_EQ(tips.text.find("# " + c.name) != std::string::npos, c.name_in_tip) << tips.text;
            EXPECT_TRUE(tips.inside) << "the tooltip runs past the display";
        }
    }
}

// A channel deleted while it is open: the next channel list no longer holds it, and the centre
// column shows the first remaining channel under its name, or, with none left, asks to select one;
// never a header for a channel it cannot name.
TEST(ChannelHeader, AChannelDeletedWhileOpenGivesWayToTheFirstRemainingOne) {
    auto channel = [](uint32_t id, const char* name) {
        ChannelInfo c;
        c.id = id;
        c.name = name;
        return c;
    };
    struct Case {
        const char* what;
        std::vector<ChannelInfo> left;
        std::string first_line;
    };
    const Case cases[] = {
        {"two channels left", {channel(6, "random"), channel(7, "later")}, "# random"},
        {"none left", {}, "Select a channel to start chatting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zenth::test::HeadlessImGui ui{1280, 720};
        AppState state;
        NetworkClient net;
        ClientConfig config;
        MessagePanel panel;
        install_message_actions(panel);
        panel.ticks = [] { return 1000u; };
        state.channels = {channel(5, "doomed"), channel(6, "random"), channel(7, "later")};
        state.channel_index_dirty = true;
        state.current_channel_id = 5;
        const auto body = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(COLUMN_WIDTH, 400));
            ImGui::Begin("Centre", nullptr, ImGuiWindowFlags_NoDecoration);
            panel.render(state, net, config);
            ImGui::End();
        };
        ui.frames(2, body);
        ASSERT_EQ(zenth::test::drawn_lines("Centre").front().text.rfind("# doomed", 0), 0u);

        ChannelListResponse list;
        list.channels = c.left;
        ByteWriter w;
        list.encode(w);
        state.handle_message(to_u16(MessageType::ChannelListResponse), w.buffer.data(), w.buffer.size());
        ui.frames(2, body);
        const auto lines = zenth::test::drawn_lines("Centre");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().text.rfind(c.first_line, 0), 0u) << zenth::test::drawn_text("Centre");
        EXPECT_EQ(zenth::test::drawn_text("Centre").find("???"), std::string::npos);
    }
}

}  // namespace
}  // namespace channel_header_test
}  // namespace zenth::client::test
