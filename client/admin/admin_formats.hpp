// Texts that several administration sections and the moderation window share: dates, channel
// names, byte sizes, the server's uptime and the rows of the storage tables. Each is written once;
// the sections only draw what these return.
#pragma once

#include <cstdint>
#include <string>

#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;

// "never" for 0; otherwise the local time of ms / 1000 seconds as "%Y-%m-%d %H:%M" ("" for a time the
// C library cannot break down).
std::string format_date(int64_t ms);

// "#" and the channel's name when the state knows the channel, else "#" and the id in decimal.
std::string channel_label(AppState& state, uint32_t channel_id);

// "1023 B", "1.0 KB", "1.0 MB", "1.00 GB": 1024-based, one decimal below a gigabyte, two from one on.
std::string format_bytes(uint64_t n);

// "0m 59s" under an hour, "1h 0m" under a day, "1d 1h 1m" from one day on.
std::string format_uptime(uint64_t seconds);

// The used share of the disk, 0..1: a free figure above the total (a disk that shrank, or numbers
// taken at different moments) counts as nothing used; 0 without a total.
float disk_used_fraction(uint64_t disk_free, uint64_t disk_total);

// The first column of a storage usage row, and whether it is drawn greyed: the channel table reads
// id 0 as "DMs and soundboard" and a named channel as "#name"; in both tables a row without a name
// is a user or channel that no longer exists, "(deleted 42)".
struct UsageRowLabel {
    std::string text;
    bool greyed = false;
};
UsageRowLabel usage_row_label(const StorageUsageRow& row, bool channels);

}  // namespace zenth::client
