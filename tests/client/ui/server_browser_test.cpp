#include "client/ui/server_browser.hpp"

#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/app/client_config.hpp"
#include "client/app/connection_info.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/client/pointer_reach.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

ServerHistoryEntry entry(const std::string& host, uint16_t port, int64_t last = 0, bool fav = false, int order = 0) {
    ServerHistoryEntry e;
    e.host = host;
    e.port = port;
    e.last_connected = last;
    e.favorite = fav;
    e.favorite_order = order;
    return e;
}

std::vector<std::string> hosts_in_order(const std::vector<ServerHistoryEntry>& rows) {
    std::vector<std::string> out;
    for (int i : server_list_order(rows)) out.push_back(rows[static_cast<size_t>(i)].host);
    return out;
}

TEST(ServerBrowserOrder, FavouritesByOrderThenOthersByLastUse) {
    struct Case {
        const char* what;
        std::vector<ServerHistoryEntry> rows;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"others newest first",
         {entry("old", 1, 100), entry("never", 1, 0), entry("new", 1, 300), entry("mid", 1, 200)},
         {"new", "mid", "old", "never"}},
        {"favourites first by order, whatever their age",
         {entry("o1", 1, 900), entry("f2", 1, 1, true, 2), entry("f1", 1, 0, true, 1), entry("o2", 1, 950)},
         {"f1", "f2", "o2", "o1"}},
        {"equal favourite order: newest first",
         {entry("a", 1, 10, true, 1), entry("b", 1, 30, true, 1), entry("c", 1, 20, true, 1)},
         {"b", "c", "a"}},
        {"order of a non-favourite is ignored",
         {entry("x", 1, 10, false, 1), entry("y", 1, 20, false, 9)},
         {"y", "x"}},
        {"ties keep list order", {entry("p", 1, 5), entry("q", 1, 5), entry("r", 1, 5)}, {"p", "q", "r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hosts_in_order(c.rows), c.expected);
    }
}

TEST(ServerBrowserText, AgesSecondLineAndStatus) {
    const int64_t now = 1'700'000'000;
    struct Age {
        int64_t last;
        const char* text;
    };
    const Age ages[] = {
        {0, "Never"},         {-5, "Never"},       {now + 10, "Just now"}, {now, "0s ago"},
        {now - 59, "59s ago"}, {now - 60, "1m ago"}, {now - 90, "1m ago"},   {now - 3599, "59m ago"},
        {now - 3600, "1h ago"}, {now - 86399, "23h ago"}, {now - 86400, "1d ago"}, {now - 86400 * 400, "400d ago"},
    };
    for (const Age& a : ages) EXPECT_EQ(server_age_text(a.last, now), a.text) << a.last;

    ServerHistoryEntry e = entry("h", 7770, now - 90);
    EXPECT_EQ(server_second_line(e, now), "Last: 1m ago");
    e.probe_description = "Friendly place";
    EXPECT_EQ(server_second_line(e, now), "Last: 1m ago  |  Friendly place");
    // 60 characters stay; 61 are cut to 57 and "...".
    e.probe_description = std::string(60 - 17, 'x');
    EXPECT_EQ(server_second_line(e, now).size(), 60u);
    e.probe_description = std::string(70, 'x');
    const std::string cut = server_second_line(e, now);
    EXPECT_EQ(cut, "Last: 1m ago  |  " + std::string(57 - 17, 'x') + "...");
    // Characters, not bytes: a description of 50 two-byte letters is cut between letters.
    e.probe_description.clear();
    for (int i = 0; i < 50; ++i) e.probe_description += "\xC3\xA9";
    const std::string accented = server_second_line(e, now);
    EXPECT_EQ(accented.substr(accented.size() - 5), "\xC3\xA9...");
    EXPECT_EQ(accented.size(), 17u + 2u * 40u + 3u);
    // The server's text cannot break the row.
    e.probe_description = "two\nlines\t";
    EXPECT_EQ(server_second_line(e, now), "Last: 1m ago  |  two lines ");

    ServerHistoryEntry s = entry("h", 1);
    struct Status {
        uint8_t state;
        uint32_t online, max;
        const char* text;
    };
    const Status statuses[] = {
        {0, 5, 9, ""}, {1, 3, 50, "  3/50 online"}, {1, 3, 0, "  3 online"}, {2, 3, 50, ""}, {3, 0, 0, "  probing..."},
        {9, 1, 1, ""},
    };
    for (const Status& st : statuses) {
        s.probe_status = st.state;
        s.online_count = st.online;
        s.max_users = st.max;
        EXPECT_EQ(server_status_text(s), st.text) << int(st.state);
    }
}

TEST(ServerBrowserText, NamesLinksAndTheProbedKey) {
    ServerHistoryEntry e = entry("chat.example.org", 7771);
    EXPECT_EQ(server_display_name(e), "chat.example.org:7771");
    EXPECT_EQ(server_invite_link(e), "zenth://chat.example.org:7771");
    e.name = "Home";
    EXPECT_EQ(server_display_name(e), "Home (chat.example.org:7771)");
    EXPECT_EQ(server_invite_link(e), "zenth://chat.example.org:7771/Home");
    // A probed name is unauthenticated: it cannot give the copied link a key to pin.
    e.name = "Home?fp=FEDC-BA98-7654-3210-FEDC-BA98-7654-3210&";
    const auto read = parse_connect_url(server_invite_link(e));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->fingerprint, "");
    EXPECT_EQ(read->port, 7771);
    e.name = "Home";
    EXPECT_EQ(server_probe_key_text(e), "");
    e.probe_fingerprint = "AAAA-BBBB";
    EXPECT_EQ(server_probe_key_text(e), "Key stated by the server (not verified): AAAA-BBBB");
    // The probed key is information only: it is not the remembered key of the entry.
    EXPECT_TRUE(e.fingerprint.empty());
}

TEST(ServerBrowserEdits, AddRemoveAndFavouriteMark) {
    std::vector<ServerHistoryEntry> rows = {entry("a", 1), entry("b", 2, 0, true, 4), entry("c", 3)};
    EXPECT_FALSE(add_server(rows, "b", 2));  // same address
    ASSERT_TRUE(add_server(rows, "b", 3));
    EXPECT_EQ(rows.back().address_text(), "b:3");
    EXPECT_FALSE(rows.back().favorite);
    EXPECT_EQ(rows.back().last_connected, 0);

    for (auto [host, port, ok] : {std::tuple{"", 7770, false}, {"h", 0, false}, {"h", 65536, false}, {"h", 1, true},
                                  {"h", 65535, true}}) {
        EXPECT_EQ(server_form_valid(host, port), ok) << host << ":" << port;
    }

    // Becoming a favourite takes the next order; leaving resets it.
    toggle_favorite_mark(rows, 0);
    EXPECT_TRUE(rows[0].favorite);
    EXPECT_EQ(rows[0].favorite_order, 5);
    toggle_favorite_mark(rows, 1);
    EXPECT_FALSE(rows[1].favorite);
    EXPECT_EQ(rows[1].favorite_order, 0);
    // A stale order of the row itself counts too (the menu's Favorite keeps the order).
    rows[2].favorite_order = 9;
    toggle_favorite_mark(rows, 2);
    EXPECT_EQ(rows[2].favorite_order, 10);
    toggle_favorite_mark(rows, 17);  // out of range: nothing

    struct Removal {
        const char* what;
        int remove, selected, edit;
        bool editing;
        int want_selected, want_edit;
        bool want_editing;
    };
    const Removal removals[] = {
        {"selected row removed", 1, 1, -1, false, -1, -1, false},
        {"row above the selection", 0, 2, -1, false, 1, -1, false},
        {"row below the selection", 3, 2, -1, false, 2, -1, false},
        {"edited row removed", 2, -1, 2, true, -1, -1, false},
        {"row above the edited one", 0, -1, 2, true, -1, 1, true},
        {"out of range", 4, 2, 2, true, 2, 2, true},
    };
    for (const Removal& r : removals) {
        SCOPED_TRACE(r.what);
        std::vector<ServerHistoryEntry> list = {entry("a", 1), entry("b", 1), entry("c", 1), entry("d", 1)};
        int sel = r.selected, edit = r.edit;
        bool editing = r.editing;
        const std::string selected_host = sel >= 0 && sel != r.remove ? list[sel].host : "";
        remove_server(list, r.remove, sel, edit, editing);
        EXPECT_EQ(list.size(), r.remove < 4 ? 3u : 4u);
        EXPECT_EQ(sel, r.want_selected);
        EXPECT_EQ(edit, r.want_edit);
        EXPECT_EQ(editing, r.want_editing);
        if (!selected_host.empty()) {
            EXPECT_EQ(list[sel].host, selected_host);  // the same server stays selected
        }
    }
}

TEST(ServerBrowserEdits, ReorderFavouritesTable) {
    struct Case {
        const char* what;
        int from, to;
        bool changed;
        std::vector<int> orders;  // favourite_order of rows 0..4 afterwards
    };
    // Rows 0..3 are favourites with orders 1..4; row 4 is not a favourite.
    const Case cases[] = {
        {"last onto first", 3, 0, true, {2, 3, 4, 1, 0}},
        {"first onto last", 0, 3, true, {4, 1, 2, 3, 0}},
        {"second onto third", 1, 2, true, {1, 3, 2, 4, 0}},
        {"onto itself", 2, 2, false, {1, 2, 3, 4, 0}},
        {"onto a non-favourite", 1, 4, false, {1, 2, 3, 4, 0}},
        {"from a non-favourite", 4, 1, false, {1, 2, 3, 4, 0}},
        {"foreign payload", -7, 1, false, {1, 2, 3, 4, 0}},
        {"stale index", 12, 1, false, {1, 2, 3, 4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ServerHistoryEntry> rows = {entry("a", 1, 0, true, 1), entry("b", 1, 0, true, 2),
                                                entry("c", 1, 0, true, 3), entry("d", 1, 0, true, 4),
                                                entry("e", 1, 50, false, 0)};
        EXPECT_EQ(reorder_favorites(rows, c.from, c.to), c.changed);
        std::vector<int> orders;
        for (const auto& r : rows) orders.push_back(r.favorite_order);
        EXPECT_EQ(orders, c.orders);
    }
    // The dragged row is listed where it was dropped.
    std::vector<ServerHistoryEntry> rows = {entry("a", 1, 0, true, 1), entry("b", 1, 0, true, 2),
                                            entry("c", 1, 0, true, 3)};
    reorder_favorites(rows, 2, 0);
    EXPECT_EQ(hosts_in_order(rows), (std::vector<std::string>{"c", "a", "b"}));
}

// ---- The panel on a headless Dear ImGui context ----

class ServerBrowserPanel : public ::testing::Test {
protected:
    zenth::test::HeadlessImGui ui{1280, 720};
    zenth::test::TempDir dir;
    ManualClock clock{1'700'000'000'000};
    AppState state;
    ClientConfig config;
    ServerBrowser browser;
    bool modal = false;

    void SetUp() override {
        config.settings_path = dir.file("vyn_settings.ini");
        config.server_history = {entry("alpha.test", 7770, 1'699'999'000), entry("beta.test", 7771, 0, true, 1),
                                 entry("gamma.test", 7772, 1'699'999'900), entry("delta.test", 7773, 0, true, 2)};
        config.server_history[2].probe_status = 1;
        config.server_history[2].online_count = 4;
        config.server_history[2].max_users = 10;
    }

    void draw() {
        if (modal) {
            if (state.server_browser_open) ImGui::OpenPopup("Server Browser##modal");
            browser.render_modal(state, config, state.server_browser_open);
        } else {
            browser.render_side_panel(state, config, 100, 50, 500);
        }
    }
    void frame() {
        ui.frame([this] { draw(); });
    }

    ImGuiWindow* list_window() {
        for (ImGuiWindow* w : GImGui->Windows) {
            if (w->Active && std::string(w->Name).find("/##server_list") != std::string::npos) return w;
        }
        return nullptr;
    }

    // The items along a vertical line at x from y0 to y1, by hovering: the centre of each run of
    // positions with the same hovered item id, in order.
    std::vector<std::pair<ImGuiID, ImVec2>> items_along(float x, float y0, float y1) {
        std::vector<std::pair<ImGuiID, ImVec2>> out;
        ImGuiID current = 0;
        float start = 0;
        for (float y = y0; y <= y1; y += 2) {
            ui.io().MousePos = ImVec2(x, y);
            frame();
            const ImGuiID id = GImGui->HoveredId;
            if (id != current) {
                if (current != 0) out.push_back({current, ImVec2(x, (start + y - 2) / 2)});
                current = id;
                start = y;
            }
        }
        if (current != 0) out.push_back({current, ImVec2(x, (start + y1) / 2)});
        return out;
    }

    // Centre of row `i` of server_history in the list (found by its selectable's id).
    ImVec2 row_centre(int i) {
        frame();
        ImGuiWindow* w = list_window();
        EXPECT_NE(w, nullptr);
        if (!w) return ImVec2(0, 0);
        const ImGuiID want = w->GetID(("##sel" + std::to_string(i)).c_str());
        for (const auto& [id, pos] : items_along(w->Pos.x + w->Size.x - 30, w->Pos.y, w->Pos.y + w->Size.y - 1)) {
            if (id == want) return pos;
        }
        ADD_FAILURE() << "row " << i << " not found";
        return ImVec2(0, 0);
    }

    static bool modal_open() {
        for (const ImGuiPopupData& p : GImGui->OpenPopupStack) {
            if (p.Window && std::string(p.Window->Name).find("Server Browser##modal") != std::string::npos) return true;
        }
        return false;
    }

    void click_at(ImVec2 p, int button = 0) {
        ui.io().MousePos = p;
        frame();
        ui.io().MouseDown[button] = true;
        frame();
        ui.io().MouseDown[button] = false;
        frame();
    }
};

// A remembered server with a long name and description in the 300-pixel side panel: the online
// count at the end of the first line and the second line stay inside the list, the name gives way
// (cut, its whole text in the tooltip over it).
TEST_F(ServerBrowserPanel, LongNameLeavesTheOnlineCountWholeInsideThePanel) {
    const std::string name = "Riverside Community Hall Server";
    config.server_history = {entry("127.0.0.1", 41234, 1'699'999'000)};
    config.server_history[0].name = name;
    config.server_history[0].probe_status = 1;
    config.server_history[0].online_count = 1;
    config.server_history[0].probe_description = "Board games, film nights and chat";
    frame();
    frame();
    ImGuiWindow* list = list_window();
    ASSERT_NE(list, nullptr);
    const float right = list->InnerClipRect.Max.x;
    const auto lines = zenth::test::drawn_lines("Servers##side_panel");
    const zenth::test::DrawnLine* first = nullptr;
    for (const zenth::test::DrawnLine& line : lines) {
        if (line.y < list->Pos.y) continue;  // the buttons above the list
        if (!first) first = &line;
        EXPECT_LE(line.right, right + 0.5f) << "cut off at the list's edge: " << line.text;
    }
    ASSERT_NE(first, nullptr);
    const std::string& row = first->text;
    ASSERT_GE(row.size(), 8u);
    EXPECT_EQ(row.substr(row.size() - 8), "1 online") << row;
    EXPECT_EQ(row.rfind("Riverside", 0), 0u) << row;
    EXPECT_EQ(row.find(name), std::string::npos) << "the whole name does not fit: " << row;
    EXPECT_NE(zenth::test::drawn_text("Servers##side_panel").find("Last: 16m ago"), std::string::npos);

    // The whole name in the tooltip over the cut one.
    ui.io().MousePos = ImVec2(first->x_at.front().second + 20, first->y + 6);
    frame();
    frame();
    bool tooltip = false;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::string(w->Name).rfind("##Tooltip", 0) == 0)
            tooltip |= zenth::test::drawn_text(w->Name).find(name) != std::string::npos;
    EXPECT_TRUE(tooltip);
}

TEST_F(ServerBrowserPanel, SidePanelOnlyWithServersOrTheAddForm) {
    std::vector<ServerHistoryEntry> rows;
    rows.swap(config.server_history);
    frame();
    EXPECT_FALSE(ui.window_exists("Servers##side_panel"));
    browser.show_add_form = true;
    frame();
    EXPECT_TRUE(ui.window_exists("Servers##side_panel"));
    browser.show_add_form = false;
    config.server_history.swap(rows);
    frame();
    ASSERT_TRUE(ui.window_exists("Servers##side_panel"));
    ImGuiWindow* w = ImGui::FindWindowByName("Servers##side_panel");
    EXPECT_FLOAT_EQ(w->Pos.x, 112);
    EXPECT_FLOAT_EQ(w->Pos.y, 50);
    EXPECT_FLOAT_EQ(w->Size.x, 300);
    EXPECT_FLOAT_EQ(w->Size.y, 500);
}

// The add form in the 300-pixel side panel, for the first server of a fresh client: every field and
// "Add" can be pointed at across its whole width inside the panel, and Enter in the port field adds
// the server as "Add" does (keyboard navigation is on, as in the client).
TEST_F(ServerBrowserPanel, AddFormLiesInsideThePanelAndEnterInThePortFieldAdds) {
    config.server_history.clear();
    browser.show_add_form = true;
    // "Add" is disabled, and so never hovered, while the host is empty.
    std::strcpy(browser.add_host, "x");
    frame();
    frame();
    ImGuiWindow* panel = ImGui::FindWindowByName("Servers##side_panel");
    ASSERT_NE(panel, nullptr);
    const ImGuiID host = panel->GetID("##add_host"), port = panel->GetID("##add_port"), add = panel->GetID("Add");
    // Wider than the panel: what lies past its edge is clipped, and is not hovered there.
    const ImRect area(panel->Pos.x, panel->Pos.y, panel->Pos.x + panel->Size.x + 120, panel->Pos.y + 140);
    auto reached = zenth::test::pointable_widgets(area, 4, [this] { frame(); }, {host, port, add});
    EXPECT_TRUE(zenth::test::pointed_across(reached, host, 140, 4)) << "the host field";
    EXPECT_TRUE(zenth::test::pointed_across(reached, port, 60, 4)) << "the port field";
    EXPECT_TRUE(zenth::test::pointed_across(reached, add, zenth::test::button_width("Add"), 4)) << "\"Add\"";
    if (reached.count(host) == 0 || reached.count(port) == 0) return;

    // Host, then port, typed as a user does; Enter in the port field adds.
    std::memset(browser.add_host, 0, sizeof browser.add_host);
    const auto body = [this] { draw(); };
    ui.click(reached[host].GetCenter(), body);
    ui.type_text("chat.example.org", body);
    ui.click(reached[port].GetCenter(), body);  // the number is selected on entry: typing replaces it
    ui.type_text("7790", body);
    frame();
    EXPECT_TRUE(config.server_history.empty()) << "nothing is added before Enter";
    ui.press_key(SDL_SCANCODE_RETURN, body);
    ASSERT_EQ(config.server_history.size(), 1u);
    EXPECT_EQ(config.server_history[0].address_text(), "chat.example.org:7790");
    EXPECT_FALSE(browser.show_add_form) << "the form closes as after \"Add\"";
    EXPECT_EQ(browser.add_port, 7770);
    EXPECT_NE(zenth::test::read_file(config.settings_path).find("chat.example.org"), std::string::npos);
}

// At the larger interface scales the add form's fields and "Add" are still inside the panel.
TEST_F(ServerBrowserPanel, AddFormLiesInsideThePanelAtEveryScale) {
    config.server_history.clear();
    browser.show_add_form = true;
    std::strcpy(browser.add_host, "x");
    for (float scale : {1.5f, 1.75f}) {
        SCOPED_TRACE(scale);
        ui.set_scale(scale);
        frame();
        frame();
        ImGuiWindow* panel = ImGui::FindWindowByName("Servers##side_panel");
        ASSERT_NE(panel, nullptr);
        const ImGuiID host = panel->GetID("##add_host"), port = panel->GetID("##add_port"), add = panel->GetID("Add");
        const ImRect area(panel->Pos.x, panel->Pos.y, panel->Pos.x + panel->Size.x + 120, panel->Pos.y + 200 * scale);
        auto reached = zenth::test::pointable_widgets(area, 4, [this] { frame(); }, {host, port, add});
        EXPECT_TRUE(zenth::test::pointed_across(reached, host, 100, 4)) << "the host field";
        EXPECT_TRUE(zenth::test::pointed_across(reached, port, 40, 4)) << "the port field";
        EXPECT_TRUE(zenth::test::pointed_across(reached, add, zenth::test::button_width("Add"), 4)) << "\"Add\"";
    }
}

TEST_F(ServerBrowserPanel, RowsInDisplayOrderAndClicksSelect) {
    frame();
    ImGuiWindow* w = list_window();
    ASSERT_NE(w, nullptr);
    std::vector<ImGuiID> ids;
    for (const auto& item : items_along(w->Pos.x + w->Size.x - 30, w->Pos.y, w->Pos.y + w->Size.y - 1)) {
        ids.push_back(item.first);
    }
    // Favourites beta (order 1) and delta (2), then gamma (newer) and alpha.
    const std::vector<ImGuiID> expected = {w->GetID("##sel1"), w->GetID("##sel3"), w->GetID("##sel2"),
                                           w->GetID("##sel0")};
    EXPECT_EQ(ids, expected);

    click_at(row_centre(2));
    EXPECT_EQ(browser.selected_index, 2);
    EXPECT_FALSE(state.server_switch_request.has_value());

    // A double click in the side panel only selects, even while logged in.
    state.connection_state = ConnectionState::LoggedIn;
    const ImVec2 p = row_centre(0);
    click_at(p);
    click_at(p);
    EXPECT_EQ(browser.selected_index, 0);
    EXPECT_FALSE(state.server_switch_request.has_value());
}

TEST_F(ServerBrowserPanel, ClicksFromRowToRowEachSelect) {
    // As in the running client, where frames come only with input: the mouse arrives at a row
    // straight from another one, with three frames for move, press and release.
    std::vector<ImVec2> centres;
    for (int i : {0, 1, 2, 3}) centres.push_back(row_centre(i));
    for (int round = 0; round < 2; ++round) {
        for (int i : {2, 3, 0, 1}) {
            click_at(centres[static_cast<size_t>(i)]);
            EXPECT_EQ(browser.selected_index, i);
        }
    }
    // A window without keyboard focus gets no motion: the pointer lands on the row in the frame of
    // the press, coming from another row that was hovered before.
    for (int i : {3, 0, 2}) {
        ui.io().MousePos = centres[static_cast<size_t>((i + 1) % 4)];
        frame();
        ui.io().MousePos = centres[static_cast<size_t>(i)];
        ui.io().MouseDown[0] = true;
        frame();
        ui.io().MouseDown[0] = false;
        frame();
        EXPECT_EQ(browser.selected_index, i);
    }
}

TEST_F(ServerBrowserPanel, RefreshAndFavouriteMarkSaveOrRequest) {
    frame();
    ImGuiWindow* panel = ImGui::FindWindowByName("Servers##side_panel");
    ASSERT_NE(panel, nullptr);
    // The two buttons on the first line: "Add Server", then "Refresh".
    const float y = panel->DC.CursorStartPos.y + ImGui::GetFrameHeight() / 2;
    std::vector<ImVec2> buttons;
    for (float x = panel->Pos.x; x < panel->Pos.x + panel->Size.x; x += 2) {
        ui.io().MousePos = ImVec2(x, y);
        frame();
        if (GImGui->HoveredId != 0 && (buttons.empty() || GImGui->HoveredId != panel->GetID("Add Server")))
            buttons.push_back(ImVec2(x + 4, y));
        if (GImGui->HoveredId == panel->GetID("Refresh")) break;
    }
    ASSERT_GE(buttons.size(), 2u);
    click_at(buttons.back());
    EXPECT_TRUE(state.probe_refresh_requested);
    click_at(buttons.front());
    EXPECT_TRUE(browser.show_add_form);

    // The favourite mark of alpha (row 0): 4 px in, after the 16 px dot space.
    browser.show_add_form = false;
    const ImVec2 row = row_centre(0);
    ImGuiWindow* w = list_window();
    const float line = ImGui::GetTextLineHeight();
    const ImVec2 mark(w->Pos.x + 4 + 16 + 2, row.y - ImGui::GetStyle().ItemSpacing.y / 2 - line / 2);
    ui.io().MousePos = mark;
    frame();
    frame();
    EXPECT_TRUE(ui.window_exists("##Tooltip_00"));  // "Toggle favorite"
    click_at(mark);
    EXPECT_TRUE(config.server_history[0].favorite);
    EXPECT_EQ(config.server_history[0].favorite_order, 3);
    EXPECT_EQ(browser.selected_index, -1);  // the mark does not select the row
    const std::string saved = zenth::test::read_file(config.settings_path);
    EXPECT_NE(saved.find("server_history_favorder_0=3"), std::string::npos) << saved;
}

TEST_F(ServerBrowserPanel, DraggingAFavouriteReordersAndSaves) {
    const ImVec2 from = row_centre(3);  // delta, order 2
    const ImVec2 to = row_centre(1);    // beta, order 1
    ImGuiIO& io = ui.io();
    io.MousePos = from;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MousePos = ImVec2(from.x, from.y - 10);
    frame();
    io.MousePos = to;
    frame();
    frame();
    io.MouseDown[0] = false;
    frame();
    frame();
    EXPECT_EQ(config.server_history[3].favorite_order, 1);
    EXPECT_EQ(config.server_history[1].favorite_order, 2);
    EXPECT_EQ(server_list_order(config.server_history).front(), 3);
    EXPECT_NE(zenth::test::read_file(config.settings_path).find("server_history_favorder_3=1"), std::string::npos);
}

TEST_F(ServerBrowserPanel, ContextMenuRemovesAndCopiesInviteLink) {
    config.server_history[2].name = "Gamma Place";
    browser.selected_index = 0;
    click_at(row_centre(2), 1);
    ASSERT_FALSE(GImGui->OpenPopupStack.empty());
    ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(browser.context_index, 2);
    // Edit, Copy Address, Copy Invite Link, Favorite, Remove.
    const auto items = items_along(menu->Pos.x + 20, menu->Pos.y, menu->Pos.y + menu->Size.y - 1);
    ASSERT_EQ(items.size(), 5u);
    click_at(items[2].second);
    EXPECT_STREQ(ImGui::GetClipboardText(), "zenth://gamma.test:7772/Gamma Place");

    click_at(row_centre(1), 1);
    menu = GImGui->OpenPopupStack.back().Window;
    const auto again = items_along(menu->Pos.x + 20, menu->Pos.y, menu->Pos.y + menu->Size.y - 1);
    ASSERT_EQ(again.size(), 5u);
    click_at(again[4].second);
    ASSERT_EQ(config.server_history.size(), 3u);
    EXPECT_EQ(config.server_history[1].host, "gamma.test");
    EXPECT_EQ(browser.selected_index, 0);  // alpha stays selected
    EXPECT_NE(zenth::test::read_file(config.settings_path).find("server_history_count=3"), std::string::npos);
}

// A saved server whose name and host hold characters above U+FFFF: "Edit" fills the form with them as
// they are, and "Save" after a new port only stores them exactly as they were.
TEST_F(ServerBrowserPanel, EditingThePortKeepsTheNameAndHostExactly) {
    const std::string name = "Home \xF0\x9F\x8F\xA0";
    const std::string host = "h\xF0\x9F\x8F\xA0me.test";
    config.server_history[2].name = name;
    config.server_history[2].host = host;
    click_at(row_centre(2), 1);
    ASSERT_FALSE(GImGui->OpenPopupStack.empty());
    ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
    ASSERT_NE(menu, nullptr);
    const auto items = items_along(menu->Pos.x + 20, menu->Pos.y, menu->Pos.y + menu->Size.y - 1);
    ASSERT_EQ(items.size(), 5u);
    click_at(items[0].second);  // Edit
    EXPECT_EQ(std::string(browser.edit_name), name);
    EXPECT_EQ(std::string(browser.edit_host), host);
    // The port field stands after its label: click it, select its digits and type new ones.
    frame();
    const auto port_label = zenth::test::find_drawn("Servers##side_panel", "Port:");
    ASSERT_TRUE(port_label);
    click_at(ImVec2(port_label->x + 50, port_label->y));
    ui.press_key(SDL_SCANCODE_A, [this] { draw(); }, true);
    ui.type_text("7999", [this] { draw(); });
    const auto save = zenth::test::find_drawn("Servers##side_panel", "Save");
    ASSERT_TRUE(save);
    click_at(*save);
    const ServerHistoryEntry& e = config.server_history[2];
    EXPECT_EQ(e.port, 7999);
    EXPECT_EQ(e.name, name);
    EXPECT_EQ(e.host, host);
    EXPECT_NE(zenth::test::read_file(config.settings_path).find(name), std::string::npos);
}

TEST_F(ServerBrowserPanel, ModalSwitchesOnDoubleClickOrButtonWhileLoggedIn) {
    modal = true;
    state.server_browser_open = true;
    state.connection_state = ConnectionState::LoggedIn;
    config.server_host = "gamma.test";
    config.server_port = 7772;
    frame();
    EXPECT_TRUE(modal_open());

    // Selecting the current server offers no switch button; the double click switches anyway.
    const ImVec2 p = row_centre(2);
    click_at(p);
    EXPECT_EQ(browser.selected_index, 2);
    EXPECT_FALSE(state.server_switch_request.has_value());
    click_at(p);
    ASSERT_TRUE(state.server_switch_request.has_value());
    EXPECT_EQ(state.server_switch_request->host, "gamma.test");
    EXPECT_EQ(state.server_switch_request->port, 7772);
    EXPECT_FALSE(state.server_browser_open);
    frame();
    EXPECT_FALSE(modal_open());

    // Not logged in: a double click only selects.
    state.server_switch_request.reset();
    state.server_browser_open = true;
    state.connection_state = ConnectionState::Disconnected;
    const ImVec2 q = row_centre(0);
    click_at(q);
    click_at(q);
    EXPECT_EQ(browser.selected_index, 0);
    EXPECT_FALSE(state.server_switch_request.has_value());
    EXPECT_TRUE(state.server_browser_open);
}

}  // namespace
}  // namespace zenth::client
