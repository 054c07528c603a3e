// Typing after a file chooser was cancelled, through the real window: a stand-in zenity that exits
// 1 (cancelled) is first on PATH; Settings > Appearance > "Import..." and then "Export..." run it,
// and text typed into the settings' search field right after each must be drawn at once (it was
// seen lost until the window lost and regained the focus). Like a chooser window that closes on a
// desktop without a window manager, the stand-in leaves the X focus on the root window: keys typed
// over the client's window still reach it, while SDL has reported its focus lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "tests/client/admin/settings_window_steps.hpp"
#include "tests/client/voice/voice_tools.hpp"
#include "tests/support/client/client_window.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/fake_programs.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace appearance_dialog_window_test {
namespace {

using namespace std::chrono_literals;
using zenth::test::ClientWindow;
using zenth::test::save_test_shot;
using zenth::test::Screenshot;

// Inside the settings window (see settings_window_steps.hpp): the "Appearance" page and its two
// theme buttons.
constexpr int APPEARANCE_Y = 167;
constexpr int IMPORT_X = 304, EXPORT_X = 378, THEME_BUTTONS_Y = 169;

TEST(AppearanceDialogWindow, TextTypedAfterACancelledChooserIsDrawn) {
    zenth::test::XvfbServer x;
    ASSERT_TRUE(x.ok());
    zenth::test::TempDir dir;
    if (!zenth::test::voice::have_tool("xdotool --version")) GTEST_SKIP() << "xdotool is needed";
    zenth::test::FakePrograms fakes;
    const std::string calls_file = dir.file("zenity.calls");
    fakes.add_script("zenity", "echo \"$*\" >> '" + calls_file +
                                   "'\nxdotool windowfocus \"$(xdotool search --maxdepth 0 --name '')\"\nexit 1\n");
    auto chooser_runs = [&] {
        const std::string text = zenth::test::read_file(calls_file);
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    auto xdotool = [&](const std::string& args) {
        std::string out = zenth::test::voice::run_command("DISPLAY=" + x.display() + " xdotool " + args + " 2>/dev/null").output;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    };
    const std::string root = xdotool("search --maxdepth 0 --name ''");
    ASSERT_FALSE(root.empty());
    // Nothing listens on the port: the login screen never connects by itself.
    ClientWindow client(x.display(), dir.path().string(), 1);
    ASSERT_TRUE(client.wait_for_window()) << client.log();
    ASSERT_TRUE(client.wait_for_login_form()) << client.log();
    ASSERT_TRUE(open_settings(client)) << client.log();
    client.click(SETTINGS_NAV_X, APPEARANCE_Y);

    struct Case {
        const char* button;
        int x;
        const char* typed;
    };
    const Case cases[] = {{"import", IMPORT_X, "after import"}, {"export", EXPORT_X, "after export"}};
    size_t calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        client.click(c.x, THEME_BUTTONS_Y);
        ASSERT_TRUE(zenth::test::wait_until([&] { return chooser_runs() == calls + 1; }, 10000ms))
            << "the chooser did not run\n" << client.log();
        ++calls;
        EXPECT_EQ(xdotool("getwindowfocus"), root) << "the stand-in leaves the focus on the root window";
        const Screenshot before = client.shot();
        // A click into the field that a loaded machine lost is made good by a second try; the text
        // typed after a lost click goes nowhere, so a try that drew it is the test's answer.
        const bool drawn = attempt([&] { fill(client, SETTINGS_SEARCH_X, SETTINGS_SEARCH_Y, c.typed); }, [&] {
            return changed_near(before, client.shot(), SETTINGS_SEARCH_X, SETTINGS_SEARCH_Y) > 40;
        });
        save_test_shot(client.shot(), std::string("typed_after_chooser_") + c.button + ".png");
        EXPECT_TRUE(drawn) << "the typed text is not in the search field";
        // The field is emptied again, so the page and its buttons come back.
        client.key("ctrl+a");
        client.key("BackSpace");
        ASSERT_TRUE(client.wait_for_shot(
            [&](const Screenshot& s) { return changed_near(before, s, SETTINGS_SEARCH_X, SETTINGS_SEARCH_Y) < 20; },
            5000ms));
        client.click(SETTINGS_NAV_X, APPEARANCE_Y);
    }
}

}  // namespace
}  // namespace appearance_dialog_window_test
}  // namespace zenth::client::test
