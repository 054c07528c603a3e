// The markdown view on a headless Dear ImGui context: clicks on message links, vertical space of
// blank lines and code blocks, quotes that continue a line, and text above U+FFFF drawn without
// changing the caller's string.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/chat/markdown.hpp"
#include "client/chat/markdown_render.hpp"
#include "client/state/app_state.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"

namespace zenth::client::test {
namespace {

class MarkdownRenderTest : public ::testing::Test {
protected:
    // Draws the text at the top-left of a window and returns the height it took.
    float draw(const std::string& text) {
        float height = 0;
        imgui.frame([&] { height = body(text); });
        return height;
    }
    float body(const std::string& text) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("md", nullptr, ImGuiWindowFlags_NoDecoration);
        const float y0 = ImGui::GetCursorPosY();
        origin = ImGui::GetCursorScreenPos();
        render_markdown(text, state);
        const float h = ImGui::GetCursorPosY() - y0;
        ImGui::End();
        return h;
    }

    zenth::test::HeadlessImGui imgui;
    AppState state;
    ImVec2 origin;
};

TEST_F(MarkdownRenderTest, MessageLinkClickAsksForTheJumpOnlyWithBothIds) {
    const std::string link = "zenth://host:7770/c/4/m/99 see there";
    draw(link);
    imgui.click(ImVec2(origin.x + 10, origin.y + 6), [&] { body(link); });
    EXPECT_EQ(state.jump_request_channel_id, 4u);
    EXPECT_EQ(state.jump_request_message_id, 99u);

    state.jump_request_channel_id = 0;
    state.jump_request_message_id = 0;
    const std::string no_message = "zenth://host:7770/c/4 nothing";
    draw(no_message);
    imgui.click(ImVec2(origin.x + 10, origin.y + 6), [&] { body(no_message); });
    EXPECT_EQ(state.jump_request_channel_id, 0u);
    // A click beside a link does nothing either.
    imgui.click(ImVec2(origin.x + 500, origin.y + 6), [&] { body(link); });
    EXPECT_EQ(state.jump_request_channel_id, 0u);
}

TEST_F(MarkdownRenderTest, BlankLinesAddNoSpaceAndCodeBlocksTakeTheirHeight) {
    const float two_lines = draw("first\nsecond");
    EXPECT_EQ(draw("first\n\n\n\nsecond"), two_lines);
    const float one_line = draw("first");
    const float block = draw("```cpp\na\nb\n```");
    // Two lines of text plus 8 px of padding, and the item spacing after the block.
    EXPECT_NEAR(block, 2 * ImGui::GetFontSize() + 8 + ImGui::GetStyle().ItemSpacing.y, 1.0f);
    EXPECT_GT(block, one_line);
    EXPECT_EQ(draw("```\n```"), 0.0f);  // an empty block draws nothing
    // A long paragraph wraps inside the window instead of running past its edge.
    EXPECT_GT(draw(std::string(40, 'w') + " " + std::string(300, 'x') + " **bold** end"), 2 * one_line);
}

// A message row draws its text on the line of the time and author (a grouped row: after its hidden
// time). A quote there starts after them and is indented from there, not drawn over them from the
// line's start; the message's next line starts at the row's start again.
TEST_F(MarkdownRenderTest, AQuoteThatContinuesALineStartsAfterWhatIsBeforeIt) {
    const std::string text = "> a quoted line\nand an answer below it";
    float before_end = 0;
    imgui.frames(2, [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("md", nullptr, ImGuiWindowFlags_NoDecoration);
        origin = ImGui::GetCursorScreenPos();
        ImGui::TextUnformatted("[12:34] alice");
        before_end = ImGui::GetItemRectMax().x;
        ImGui::SameLine();
        render_markdown(text, state);
        ImGui::End();
    });
    const std::vector<zenth::test::DrawnLine> lines = zenth::test::drawn_lines("md");
    ASSERT_EQ(lines.size(), 2u) << zenth::test::drawn_text("md");
    // Text laid over other text reads as neither: its glyphs interleave.
    const size_t quote = lines[0].text.find("a quoted line");
    ASSERT_NE(quote, std::string::npos) << lines[0].text;
    EXPECT_EQ(lines[0].text.find("[12:34] alice"), 0u) << lines[0].text;
    for (const auto& [offset, x] : lines[0].x_at) {
        if (offset == quote) {
            EXPECT_GE(x, before_end + MD_QUOTE_INDENT) << "the quote is not indented from where it starts";
        }
    }
    ASSERT_FALSE(lines[1].x_at.empty());
    EXPECT_EQ(lines[1].text, "and an answer below it");
    EXPECT_NEAR(lines[1].x_at.front().second, origin.x, 1.0f) << "the next line does not start at the row's start";
}

TEST_F(MarkdownRenderTest, TextAboveTheBasicPlaneLeavesTheCallersStringAlone) {
    const std::string text = "**\xF0\x9F\x98\x80** `\xF0\x9F\x8E\x89` > no\n> \xF0\x9F\x98\x80 quote\n```\n\xF0\x9F\x98\x80\n```\n"
                             "@\xF0\x9F\x98\x80 :x\xF0\x9F\x98\x80: ||\xF0\x9F\x98\x80|| bad \xC3";
    const std::string copy = text;
    EXPECT_GT(draw(text), 0.0f);
    EXPECT_EQ(text, copy);
}

// Whether any vertex of the last frame has that colour.
bool drawn_in(ImU32 colour) {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data && i < data->CmdListsCount; ++i)
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
            if (v.col == colour) return true;
    return false;
}

TEST_F(MarkdownRenderTest, SpoilerIsCoveredUntilTheMouseRestsOnIt) {
    const ImU32 cover = IM_COL32(60, 60, 70, 255);
    const ImU32 revealed = IM_COL32(220, 220, 220, 255);
    imgui.io().MousePos = ImVec2(590, 390);
    draw("||secret words||");
    draw("||secret words||");
    EXPECT_TRUE(drawn_in(cover));
    EXPECT_FALSE(drawn_in(revealed));
    imgui.io().MousePos = ImVec2(origin.x + 8, origin.y + 6);
    draw("||secret words||");
    draw("||secret words||");
    EXPECT_FALSE(drawn_in(cover));
    EXPECT_TRUE(drawn_in(revealed));
    imgui.io().MousePos = ImVec2(590, 390);
    draw("||secret words||");
    EXPECT_TRUE(drawn_in(cover));
}

}  // namespace
}  // namespace zenth::client::test
