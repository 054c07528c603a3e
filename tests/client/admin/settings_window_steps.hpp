// Steps the settings window tests share: the window's fixed places on a 1280 x 720 client (it opens
// at Dear ImGui's first place for a window, 760 x 560 from (60, 60)), and clicks that a loaded
// machine may lose, repeated until the window or the server shows their effect.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/support/client/client_window.hpp"

namespace zenth::client::test {

constexpr int SETTINGS_SEARCH_X = 158, SETTINGS_SEARCH_Y = 106, SETTINGS_NAV_X = 119, SETTINGS_FOOTER_Y = 600;

// Pixels around (cx, cy) that differ clearly between two pictures.
inline int changed_near(const zenth::test::Screenshot& before, const zenth::test::Screenshot& now, int cx, int cy) {
    int n = 0;
    for (int yy = std::max(0, cy - 8); yy < std::min(now.height, cy + 8); ++yy)
        for (int xx = std::max(0, cx - 60); xx < std::min(now.width, cx + 60); ++xx) {
            const size_t i = (static_cast<size_t>(yy) * now.width + xx) * 3;
            if (i + 2 < before.rgb.size() && std::abs(now.rgb[i] - before.rgb[i]) +
                                                     std::abs(now.rgb[i + 1] - before.rgb[i + 1]) +
                                                     std::abs(now.rgb[i + 2] - before.rgb[i + 2]) > 30)
                ++n;
        }
    return n;
}

// Clicks at (x, y) and waits until the picture around (cx, cy) changes (a page opened, a list
// dropped down); a click a loaded machine lost is given again.
inline bool click_changes(zenth::test::ClientWindow& w, int x, int y, int cx, int cy) {
    const zenth::test::Screenshot before = w.shot();
    return w.click_until(x, y, [&](const zenth::test::Screenshot& now) { return changed_near(before, now, cx, cy) > 20; });
}

// Clicks a button until its effect shows; up to three clicks, 8 s each.
template <class Pred>
bool click_for(zenth::test::ClientWindow& w, int x, int y, Pred done) {
    using namespace std::chrono_literals;
    for (int i = 0; i < 3; ++i) {
        w.click(x, y);
        if (zenth::test::wait_until(done, 8s)) return true;
    }
    return false;
}

// Runs a sequence of clicks and keys until its effect shows; up to three times, so a click a loaded
// machine lost (a field left without the keyboard) is made good.
template <class Steps, class Pred>
bool attempt(Steps steps, Pred done) {
    using namespace std::chrono_literals;
    for (int i = 0; i < 3; ++i) {
        steps();
        if (zenth::test::wait_until(done, 10s)) return true;
    }
    return false;
}

// Replaces the text of the field at (x, y).
inline void fill(zenth::test::ClientWindow& w, int x, int y, const std::string& text) {
    w.click(x, y);
    w.key("ctrl+a");
    w.type(text);
}

// Presses the settings shortcut (it toggles the window) until the search field shows: a key a
// loaded machine lost is pressed again, never one that already opened the window.
inline bool open_settings(zenth::test::ClientWindow& w) {
    using namespace std::chrono_literals;
    const zenth::test::Screenshot before = w.shot();
    for (int i = 0; i < 3; ++i) {
        w.key("ctrl+comma");
        if (w.wait_for_shot(
                [&](const zenth::test::Screenshot& now) {
                    return changed_near(before, now, SETTINGS_SEARCH_X, SETTINGS_SEARCH_Y) > 20;
                },
                10s))
            return true;
    }
    return false;
}

}  // namespace zenth::client::test
