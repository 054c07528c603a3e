// Finding things on a client window's picture as a user finds them: the box of what changed
// between two pictures, the box of a modal dialog (everything around it is the old picture dimmed),
// the lines of text, buttons and fields inside a box, and a popup menu's item chosen by its place
// among the lines of the menu that appeared.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/client/client_window.hpp"

namespace zenth::test {

struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
    constexpr bool empty() const { return x1 <= x0 || y1 <= y0; }
    constexpr int cx() const { return (x0 + x1) / 2; }
    constexpr int cy() const { return (y0 + y1) / 2; }
};

inline const uint8_t* px(const Screenshot& s, int x, int y) { return s.rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3; }
inline int diff(const uint8_t* a, const uint8_t* b) { return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]); }

// The box around every pixel that changed between two pictures, inside `area`.
inline Rect changed(const Screenshot& before, const Screenshot& after, Rect area) {
    Rect r{area.x1, area.y1, area.x0, area.y0};
    for (int y = area.y0; y < area.y1; ++y)
        for (int x = area.x0; x < area.x1; ++x)
            if (diff(px(before, x, y), px(after, x, y)) > 30) {
                r.x0 = std::min(r.x0, x);
                r.y0 = std::min(r.y0, y);
                r.x1 = std::max(r.x1, x + 1);
                r.y1 = std::max(r.y1, y + 1);
            }
    return r;
}

// The box of a modal dialog: everything outside it is the old picture dimmed (a blend towards one
// colour), so the dialog is where the new picture is not a dimmed copy of the old one. The blend is
// measured on two places that no dialog covers: the sidebar's background and the red "Disconnect".
inline Rect modal(const Screenshot& before, const Screenshot& after) {
    const int w = std::min(before.width, ClientWindow::WIDTH), h = std::min(before.height, ClientWindow::HEIGHT);
    const uint8_t *b1 = px(before, 100, 400), *a1 = px(after, 100, 400);
    const uint8_t *b2 = px(before, 185, 681), *a2 = px(after, 185, 681);
    const float k = b1[0] == b2[0] ? 0.65f : float(a1[0] - a2[0]) / float(b1[0] - b2[0]);
    float c[3];
    for (int i = 0; i < 3; ++i) c[i] = a1[i] - k * b1[i];
    std::vector<int> rows(h), cols(w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* b = px(before, x, y);
            const uint8_t* a = px(after, x, y);
            bool dimmed = true;
            for (int i = 0; i < 3; ++i)
                if (std::abs(a[i] - (k * b[i] + c[i])) > 10) dimmed = false;
            if (!dimmed) {
                ++rows[y];
                ++cols[x];
            }
        }
    Rect r{w, h, 0, 0};
    for (int y = 0; y < h; ++y)
        if (rows[y] > 20) r.y0 = std::min(r.y0, y), r.y1 = std::max(r.y1, y + 1);
    for (int x = 0; x < w; ++x)
        if (cols[x] > 20) r.x0 = std::min(r.x0, x), r.x1 = std::max(r.x1, x + 1);
    return r;
}

// The sidebar's "Admin" tab right of "Channels" and "DMs" (the box of its label), offered only to a
// user who may administer something, and whether light label text is drawn there.
constexpr Rect ADMIN_TAB{118, 64, 147, 77};
inline bool admin_tab_shown(const Screenshot& s) {
    if (s.width < ADMIN_TAB.x1 || s.height < ADMIN_TAB.y1) return false;
    int n = 0;
    for (int y = ADMIN_TAB.y0; y < ADMIN_TAB.y1; ++y)
        for (int x = ADMIN_TAB.x0; x < ADMIN_TAB.x1; ++x) {
            const uint8_t* p = px(s, x, y);
            n += p[0] > 150 && p[1] > 150 && p[2] > 150;
        }
    return n > 10;
}

// The most common colour of a region (sampled every other pixel): its background.
inline std::array<uint8_t, 3> background(const Screenshot& s, Rect area) {
    std::map<std::tuple<int, int, int>, int> counts;
    for (int y = area.y0; y < area.y1; y += 2)
        for (int x = area.x0; x < area.x1; x += 2) {
            const uint8_t* p = px(s, x, y);
            ++counts[{p[0], p[1], p[2]}];
        }
    if (counts.empty()) return {0, 0, 0};
    auto mode = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    return {static_cast<uint8_t>(std::get<0>(mode)), static_cast<uint8_t>(std::get<1>(mode)),
            static_cast<uint8_t>(std::get<2>(mode))};
}

// Horizontal bands of a region that hold something other than its most common colour (lines of
// text, buttons, fields), top to bottom; thin lines (borders, separators) are left out.
inline std::vector<Rect> bands(const Screenshot& s, Rect area, int threshold = 40) {
    const std::array<uint8_t, 3> back = background(s, area);
    const uint8_t* bg = back.data();
    std::vector<Rect> out;
    int start = -1;
    for (int y = area.y0; y <= area.y1; ++y) {
        int ink = 0;
        if (y < area.y1)
            for (int x = area.x0 + 3; x < area.x1 - 3; ++x)
                if (diff(px(s, x, y), bg) > threshold) ++ink;
        const bool row = ink > 2 && ink < (area.x1 - area.x0) - 8;  // a full-width line is a border
        if (row && start < 0) start = y;
        if (!row && start >= 0) {
            if (y - start > 3) out.push_back(Rect{area.x0, start, area.x1, y});
            start = -1;
        }
    }
    return out;
}

inline std::string describe(const std::vector<Rect>& list) {
    std::string out;
    for (const Rect& r : list) out += "[" + std::to_string(r.y0) + ".." + std::to_string(r.y1) + "] ";
    return out;
}

// The first block below `from_y`, in the column `x` of a region, that is at least 12 px tall and of
// one colour apart from the region's background: a text field (whose frame is often drawn too close
// to its dialog's colour for bands() to see) or a dialog's title bar. Glyphs crossing the column
// are thinner. Empty when there is none before `area.y1`.
inline Rect block_below(const Screenshot& s, Rect area, int x, int from_y) {
    const std::array<uint8_t, 3> bg = background(s, area);
    for (int y = from_y; y < area.y1; ++y) {
        if (diff(px(s, x, y), bg.data()) <= 12) continue;
        const uint8_t* fill = px(s, x, y);
        int end = y;
        while (end < area.y1 && diff(px(s, x, end), fill) <= 6) ++end;
        if (end - y >= 12) return Rect{area.x0, y, area.x1, end};
        y = end;
    }
    return Rect{};
}

// The first text field of a dialog (its box as modal() finds it), in the column `x`: the first
// block below the title bar.
inline Rect first_field(const Screenshot& s, Rect dialog, int x) {
    const Rect first = block_below(s, dialog, x, dialog.y0 + 1);
    if (first.empty() || first.y0 > dialog.y0 + 4) return first;  // no title bar of its own colour
    return block_below(s, dialog, x, first.y1);
}

// Ink of a region: pixels that differ from its top-left corner.
inline size_t ink(const Screenshot& s, Rect r) {
    size_t n = 0;
    const uint8_t* bg = px(s, r.x0, r.y0);
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            if (diff(px(s, x, y), bg) > 60) ++n;
    return n;
}

// Opens a popup menu with a click at (x, y) (the right button by default; given again when a loaded
// machine lost it) and chooses the item at `index` among the menu's lines. The picture with the menu
// open is kept as `shot_name`. False (with a test failure) when the menu showed fewer lines.
inline bool choose_in_menu(ClientWindow& client, int x, int y, size_t index, const std::string& shot_name,
                           int button = 3) {
    using namespace std::chrono_literals;
    const Screenshot before = client.shot();
    const Rect below{x, y, std::min(x + 320, ClientWindow::WIDTH), ClientWindow::HEIGHT};
    client.click_until(x, y, [&](const Screenshot& s) {
        const Rect menu = changed(before, s, below);
        return !menu.empty() && bands(s, menu).size() > index;
    }, button);
    std::this_thread::sleep_for(200ms);
    const Screenshot after = client.shot();
    save_test_shot(after, shot_name);
    const Rect menu = changed(before, after, below);
    const std::vector<Rect> items = bands(after, menu);
    if (items.size() <= index) {
        ADD_FAILURE() << shot_name << ": menu lines " << describe(items);
        client.key("Escape");
        return false;
    }
    client.click(menu.x0 + 30, (items[index].y0 + items[index].y1) / 2);
    return true;
}

}  // namespace zenth::test
