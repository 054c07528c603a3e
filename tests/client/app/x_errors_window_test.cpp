// The client's X error handler on a private Xvfb: a request the X server refuses is logged and the
// program goes on. Compiled alone (X11's macros).
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "client/app/app.hpp"
#include "client/app/window_presenter.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/keyring_session.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

// A request the X server refuses (here: to map a window that does not exist) is logged by the
// client's handler and the program goes on drawing; Xlib's default handler, which SDL's own chains
// to, prints the error and ends the process.
TEST(XErrors, AnXRequestTheServerRefusesIsLoggedAndTheProgramGoesOn) {
    zenth::test::XvfbServer x;
    ASSERT_TRUE(x.ok());
    zenth::test::TempDir dir;
    const int code = zenth::test::run_in_child(
        [&] {
            ASSERT_EQ(chdir(dir.path().c_str()), 0);
            App app;
            char arg0[] = "vyn_client";
            char* argv[] = {arg0, nullptr};
            ASSERT_TRUE(app.init(1, argv));
            zenth::test::expect_sdl_video_driver_x11();
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            ASSERT_TRUE(SDL_GetWindowWMInfo(app.window, &info));
            Display* display = info.info.x11.display;
            const unsigned long before = x_errors_seen();
            XMapWindow(display, 0x1fffffff);
            XSync(display, False);
            EXPECT_EQ(x_errors_seen(), before + 1);
            app.focused = true;
            app.process_events();
            app.update();
            app.render();
            app.shutdown();
        },
        {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}, {"SDL_VIDEODRIVER", std::nullopt}}, 60000);
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace zenth::client::test
