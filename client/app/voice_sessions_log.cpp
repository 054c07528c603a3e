#include "client/app/voice_sessions_log.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "shared/util/subprocess.hpp"

namespace zenth::client {

std::string voice_sessions_log_path() {
    const std::string dir = executable_dir();
    if (::access(dir.c_str(), W_OK) == 0) return dir + "/" + VOICE_SESSIONS_LOG;
    return VOICE_SESSIONS_LOG;
}

bool append_voice_session(const std::string& path, int64_t start_ns, int64_t now_ns,
                          const std::vector<std::string>& names) {
    const int duration = static_cast<int>((now_ns - start_ns) / 1000000000LL);
    if (duration <= 9) return false;
    std::string line = std::to_string(start_ns / 1000000000LL) + "|" + std::to_string(now_ns / 1000000000LL) + "|" +
                       std::to_string(duration) + "|";
    // The names are the server's: a line break in one would append a session line of its choosing,
    // and today's figures would count it. Line feeds, carriage returns and NULs are left out.
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) line += ",";
        for (char c : names[i])
            if (c != '\n' && c != '\r' && c != '\0') line += c;
    }
    line += "\n";
    // Appending one short line with O_APPEND: an earlier line is never rewritten, so no temporary
    // file is needed to keep the record whole.
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return false;
    const bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    return std::fclose(f) == 0 && ok;
}

VoiceDayStats read_voice_day_stats(const std::string& path, int64_t now_s) {
    VoiceDayStats stats;
    std::ifstream in(path);
    if (!in) return stats;
    const time_t now = static_cast<time_t>(now_s);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    const int64_t day_start = static_cast<int64_t>(std::mktime(&local));

    std::string line;
    while (std::getline(in, line)) {
        const size_t a = line.find('|');
        if (a == std::string::npos || a + 1 >= line.size()) continue;
        const size_t b = line.find('|', a + 1);
        if (b == std::string::npos || b + 1 >= line.size()) continue;
        const size_t c = line.find('|', b + 1);
        if (c == std::string::npos) continue;
        const int64_t start = std::strtoll(line.c_str(), nullptr, 10);
        const int duration = static_cast<int>(std::strtol(line.c_str() + b + 1, nullptr, 10));
        if (start < day_start) continue;
        ++stats.sessions;
        stats.minutes += duration / 60;
    }
    return stats;
}

}  // namespace zenth::client
