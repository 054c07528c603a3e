// Program start rules that run before the application object: the data folder of an AppImage run
// and the rotation of the log file. Neither prints anything; every error is ignored.
#include <filesystem>
#include <string>
#include <system_error>

#include "client/app/app.hpp"

namespace zenth::client {

std::string choose_data_folder(const char* appimage, const char* xdg_data_home, const char* home) {
    if (!appimage) return "";
    if (xdg_data_home && *xdg_data_home) return std::string(xdg_data_home) + "/vyn";
    if (home) return std::string(home) + "/.local/share/vyn";
    return "";
}

void rotate_startup_log(const std::string& log) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(log, ec) || ec) return;
    const auto size = fs::file_size(log, ec);
    if (ec || size < STARTUP_LOG_ROTATE_BYTES) return;
    const std::string one = log + ".1", two = log + ".2";
    fs::remove(two, ec);
    if (fs::exists(one, ec)) fs::rename(one, two, ec);
    fs::rename(log, one, ec);
}

}  // namespace zenth::client
