// The checks the sweep over every screen makes, each on a small window holding one fault a user
// meets and on the same window without it: a child region cut by a window that does not scroll, a
// button cut by its table column in a window that scrolls sideways, a header too narrow for its
// label, a label running under the next column's checkbox, text drawn over by a widget or by other
// text, and light text on a bar of its own colour. Items come through the sweep's ItemAdd wrapper,
// which this test program is linked with.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/client/pointer_reach.hpp"

namespace zenth::test {
namespace {

// The items point at Dear ImGui's own windows (tests read item.window and item.child), so a Drawn
// is to be read while the HeadlessImGui that drew it is alive. The faults are plain text and
// outlive it.
struct Drawn {
    std::vector<NotedItem> items;
    std::vector<std::string> faults;
};

// Draws `body` in a window of 400 x 300 at the origin until it has settled and gathers every
// check's faults for its last frame.
Drawn sweep_one(HeadlessImGui& ui, ImGuiWindowFlags flags, const std::function<void()>& body) {
    // Position and size are set without a condition, so they hold on every frame. With no title
    // bar the content starts at WindowPadding from the top, which the case that places a button
    // with SetCursorPos relies on.
    auto frame = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("Checked", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | flags);
        body();
        ImGui::End();
    };
    // Dear ImGui takes content size, scroll range and table layout partly from the frame before,
    // and the window "Checked" carries over from the case swept just before. Three frames let that
    // state settle, and noting is switched on only for the fourth.
    for (int i = 0; i < 3; ++i) ui.frame(frame);
    start_noting_items();
    ui.frame(frame);
    Drawn d;
    d.items = stop_noting_items();
    // These three checks share one signature, so they can stand in one list; unreadable_text also
    // takes a ratio and gets its own loop.
    for (auto check : {items_out_of_reach, overlapping_items, covered_text})
        for (const std::string& f : check(d.items)) d.faults.push_back(f);
    for (const std::string& f : unreadable_text(d.items, READABLE_RATIO)) d.faults.push_back(f);
    return d;
}

// An empty list gives an empty string, so a search for a reported part finds nothing and the
// expectation on the faulty layout fails.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

void table_of_two(float first_width, const char* first_header, const std::function<void()>& first_cell) {
    // EndTable may only follow a BeginTable that returned true, hence the early return.
    if (!ImGui::BeginTable("##t", 2, ImGuiTableFlags_Borders)) return;
    ImGui::TableSetupColumn(first_header, ImGuiTableColumnFlags_WidthFixed, first_width);
    ImGui::TableSetupColumn("Other", ImGuiTableColumnFlags_WidthStretch);
    // The header row takes its labels from the columns, so both must be set up before it.
    ImGui::TableHeadersRow();
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    first_cell();
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted("x");
    ImGui::EndTable();
}

// Each pair runs in the same context, faulty layout first. The faulty one must report at least the
// named fault and may report others; the fixed one must pass all four checks without a single
// line.
TEST(FitSweepChecks, EachFaultIsReportedAndItsFixedLayoutIsNot) {
    HeadlessImGui ui(800, 600);
    const ImGuiWindowFlags still = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    struct Case {
        const char* name;
        ImGuiWindowFlags flags;
        std::function<void()> faulty, fixed;
        const char* reported;  // a part of the fault's line
    };
    const Case cases[] = {
        {"a child region cut at the bottom of a window that does not scroll", still,
         [] {
             // 200 and 150 pixels make 350 in a window 300 high, before padding and spacing. The
             // fixed layout needs 250 and leaves 50 for them.
             ImGui::Dummy(ImVec2(10, 200));
             ImGui::BeginChild("##cut", ImVec2(0, 150), true);
             ImGui::TextUnformatted("inside");
             ImGui::EndChild();
         },
         [] {
             ImGui::Dummy(ImVec2(10, 100));
             ImGui::BeginChild("##cut", ImVec2(0, 150), true);
             ImGui::TextUnformatted("inside");
             ImGui::EndChild();
         },
         "child region"},
        {"a button cut by its column in a window that scrolls sideways", ImGuiWindowFlags_HorizontalScrollbar,
         [] {
             table_of_two(30, "A", [] { ImGui::SmallButton("Delete"); });
             // An item 900 wide in a window of 400 gives it something to scroll to sideways.
             // Scrolling moves the column's clip along with the button, so the cut part stays cut.
             // The fixed layout keeps this item so that only the column's width differs.
             ImGui::Dummy(ImVec2(900, 10));
         },
         [] {
             // A small button is its label plus the horizontal frame padding on both sides, and a
             // column's set width does not count the cell padding. The text is measured inside the
             // lambda, because CalcTextSize needs the current frame's font.
             table_of_two(ImGui::CalcTextSize("Delete").x + 2 * ImGui::GetStyle().FramePadding.x, "A",
                          [] { ImGui::SmallButton("Delete"); });
             ImGui::Dummy(ImVec2(900, 10));
         },
         "crosses its column"},
        {"a header narrower than its label", 0, [] { table_of_two(30, "Position", [] { ImGui::TextUnformatted("1"); }); },
         [] { table_of_two(ImGui::CalcTextSize("Position").x, "Position", [] { ImGui::TextUnformatted("1"); }); },
         "header's label"},
        {"a label running under the next column's checkbox", 0,
         [] {
             static bool a = false, b = false;
             ImGui::Checkbox("Manage User Status", &a);
             // SameLine with an offset counts from the window's left edge, not from the previous
             // item's end, so the second checkbox lands at 90 whatever the first label's length.
             // Without an argument it follows the label.
             ImGui::SameLine(90);
             ImGui::Checkbox("View Channels", &b);
         },
         [] {
             static bool a = false, b = false;
             ImGui::Checkbox("Manage User Status", &a);
             ImGui::SameLine();
             ImGui::Checkbox("View Channels", &b);
         },
         "overlaps the item"},
        {"a text drawn over by a button placed on it (its frame and its label)", 0,
         [] {
             ImGui::TextUnformatted("a long label under the button");
             ImGui::SetCursorPos(ImVec2(40, ImGui::GetStyle().WindowPadding.y));
             // An alpha of 1 makes the button's frame a solid fill, whatever the theme's button
             // colour is.
             ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.2f, 0.3f, 0.5f, 1.0f));
             ImGui::Button("Button");
             ImGui::PopStyleColor();
         },
         [] {
             ImGui::TextUnformatted("a long label under the button");
             ImGui::Button("Button");
         },
         "covered by a fill drawn after it"},
        {"two texts drawn on one place", 0,
         [] {
             const ImVec2 p = ImGui::GetCursorScreenPos();
             // Text added straight to the draw list is no item; only the Dummy below is. The clash
             // can therefore be found only from what was drawn, not from item rectangles.
             ImGui::GetWindowDrawList()->AddText(p, ImGui::GetColorU32(ImGuiCol_Text), "Manage User S");
             ImGui::GetWindowDrawList()->AddText(ImVec2(p.x + 3, p.y + 2), ImGui::GetColorU32(ImGuiCol_Text), "View Channels");
             ImGui::Dummy(ImVec2(200, 20));
         },
         [] {
             const ImVec2 p = ImGui::GetCursorScreenPos();
             ImGui::GetWindowDrawList()->AddText(p, ImGui::GetColorU32(ImGuiCol_Text), "Manage User S");
             // 30 pixels down clears the first line of text, and the Dummy grows from 20 to 50 to
             // hold both lines.
             ImGui::GetWindowDrawList()->AddText(ImVec2(p.x, p.y + 30), ImGui::GetColorU32(ImGuiCol_Text), "View Channels");
             ImGui::Dummy(ImVec2(200, 50));
         },
         "drawn over other text"},
        {"light text on a bar of its own amber", 0,
         [] {
             const ImVec2 p = ImGui::GetCursorScreenPos();
             // The bar goes into the draw list before the text, so the text lies on top of it and
             // is not covered; only the colours are at fault. The fixed layout changes nothing but
             // the text's colour.
             ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + 300, p.y + 24), IM_COL32(230, 179, 0, 255));
             ImGui::GetWindowDrawList()->AddText(ImVec2(p.x + 4, p.y + 4), IM_COL32(230, 232, 235, 255), "68.54 GB free");
             ImGui::Dummy(ImVec2(300, 24));
         },
         [] {
             const ImVec2 p = ImGui::GetCursorScreenPos();
             ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + 300, p.y + 24), IM_COL32(230, 179, 0, 255));
             ImGui::GetWindowDrawList()->AddText(ImVec2(p.x + 4, p.y + 4), IM_COL32(20, 20, 20, 255), "68.54 GB free");
             ImGui::Dummy(ImVec2(300, 24));
         },
         "reads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Drawn faulty = sweep_one(ui, c.flags, c.faulty);
        EXPECT_NE(joined(faulty.faults).find(c.reported), std::string::npos) << joined(faulty.faults);
        const Drawn fixed = sweep_one(ui, c.flags, c.fixed);
        EXPECT_TRUE(fixed.faults.empty()) << joined(fixed.faults);
    }
}

TEST(FitSweepChecks, GroupsAndChildRegionsAreNotedWithTheirBoxes) {
    HeadlessImGui ui(800, 600);
    const Drawn d = sweep_one(ui, 0, [] {
        ImGui::BeginGroup();
        ImGui::Button("One");
        ImGui::Button("Two, wider");
        ImGui::EndGroup();
        ImGui::BeginChild("##region", ImVec2(200, 80), true);
        ImGui::TextUnformatted("inside");
        ImGui::EndChild();
    });
    const NotedItem* group = nullptr;
    const NotedItem* child = nullptr;
    ImRect buttons;
    bool first = true;
    for (const NotedItem& item : d.items) {
        if (item.group) group = &item;
        // Dear ImGui builds a child window's name from its parent's name, the given label and an
        // id, so the label is searched for within it.
        if (item.child != nullptr && std::string(item.child->Name).find("##region") != std::string::npos) child = &item;
        // A widget's id is its label hashed with the window's id as seed. BeginGroup pushes no id,
        // so this holds for buttons inside the group too.
        if (item.id == ImHashStr("One", 0, item.window->ID) || item.id == ImHashStr("Two, wider", 0, item.window->ID)) {
            // A default ImRect is all zeros, and adding to it would stretch the box to the
            // display's origin; the first button replaces it instead.
            if (first) buttons = item.rect;
            else buttons.Add(item.rect);
            first = false;
        }
    }
    ASSERT_NE(group, nullptr) << "the group's own entry was not noted";
    // The group's box must be the union of its buttons: the wider one sets the right edge and the
    // last one the bottom.
    EXPECT_EQ(group->rect.Min.x, buttons.Min.x);
    EXPECT_EQ(group->rect.Max.x, buttons.Max.x);
    EXPECT_EQ(group->rect.Max.y, buttons.Max.y);
    ASSERT_NE(child, nullptr) << "the child region's own entry was not noted";
    EXPECT_FLOAT_EQ(child->rect.GetWidth(), 200.0f);
    EXPECT_FLOAT_EQ(child->rect.GetHeight(), 80.0f);
    // The region's entry belongs to the window that holds it, not to the region's own window,
    // since it is the parent that can cut it off.
    EXPECT_STREQ(child->window->Name, "Checked");
    // The group encloses its buttons and the region its text, so this also shows that nesting is
    // not reported as overlap.
    EXPECT_TRUE(d.faults.empty()) << joined(d.faults);
}

}  // namespace
}  // namespace zenth::test
