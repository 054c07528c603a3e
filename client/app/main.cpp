// Entry of vyn_client: chooses the working directory, keeps the log bounded, sends everything the
// program prints into the log, then runs the application object through its life. The lines that say
// why it cannot start or ignores an argument also reach the standard error it was started with.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "client/app/app.hpp"
#include "client/app/start_terminal.hpp"

int main(int argc, char** argv) {
    using namespace zenth::client;

    // Data folder of an AppImage run; otherwise the caller's working directory stays.
    const std::string folder =
        choose_data_folder(std::getenv("APPIMAGE"), std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::filesystem::current_path(folder, ec);
    }

    rotate_startup_log("vyn_client.log");
    // Asking for the usage must show it to the person who asked, not append it to the log: the
    // command line prints it and ends the program before anything else happens.
    bool help = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) help = true;
    // Best effort: when reopening fails, output goes wherever it went before. Standard output is
    // line-buffered afterwards so its lines interleave with the error lines in the order written.
    if (!help) {
        keep_start_terminal();
        if (std::freopen("vyn_client.log", "a", stdout)) std::setvbuf(stdout, nullptr, _IOLBF, 0);
        if (std::freopen("vyn_client.log", "a", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
    }

    int code = 1;
    {
        App app;
        const bool started = app.init(argc, argv);
        release_start_terminal();
        if (started) {
            app.run();
            app.shutdown();
            code = 0;
        }
    }
    return code;
}
