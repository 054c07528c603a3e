// Shared texts of the administration sections and the moderation window.
#include "client/admin/admin_formats.hpp"

#include <cstdio>
#include <ctime>

#include "client/state/app_state.hpp"

namespace zenth::client {

// Turns raw numbers and ids into the short texts that the administration views draw. The functions
// keep nothing between calls and return by value, so a caller can measure a text first and draw it
// later. A date is cut from milliseconds to whole seconds, with 0 read as no date rather than as
// 1970.
std::string format_date(int64_t ms) {
    if (ms == 0) return "never";
    const time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm local {};
    if (!localtime_r(&seconds, &local)) return "";
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) return "";
    return text;
}

std::string channel_label(AppState& state, uint32_t channel_id) {
    if (const ChannelInfo* channel = state.find_channel(channel_id)) return "#" + channel->name;
    return "#" + std::to_string(channel_id);
}

std::string format_bytes(uint64_t n) {
    char text[48];
    if (n < 1024ull) std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(n));
    else if (n < 1048576ull) std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(n) / 1024.0);
    else if (n < 1073741824ull) std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(n) / 1048576.0);
    else std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(n) / 1073741824.0);
    return text;
}

std::string format_uptime(uint64_t seconds) {
    // Each remainder strips the larger units: 90061 seconds give d=1, h=3661/3600=1, m=61/60=1 and
    // s=1, printed as "1d 1h 1m" because seconds appear only under an hour.
    const unsigned long long d = seconds / 86400, h = (seconds % 86400) / 3600, m = (seconds % 3600) / 60,
                             s = seconds % 60;
    char text[80];
    if (d > 0) std::snprintf(text, sizeof text, "%llud %lluh %llum", d, h, m);
    else if (h == 0) std::snprintf(text, sizeof text, "%llum %llus", m, s);
    else std::snprintf(text, sizeof text, "%lluh %llum", h, m);
    return text;
}

UsageRowLabel usage_row_label(const StorageUsageRow& row, bool channels) {
    // Tested before the name, so id 0 in the channel table gets this text even when the row
    // carries a name.
    if (channels && row.id == 0) return {"DMs and soundboard", true};
    if (!row.name.empty()) return {channels ? "#" + row.name : row.name, false};
    return {"(deleted " + std::to_string(row.id) + ")", true};
}

}  // namespace zenth::client
