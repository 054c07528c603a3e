// Shared texts of the administration sections: dates against the system's `date`, channel labels,
// byte sizes, uptimes and the storage table's first column.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/support/scoped_time_zone.hpp"
#include "client/admin/admin_formats.hpp"
#include "client/state/app_state.hpp"
#include "shared/util/subprocess.hpp"

namespace zenth::client::test {
namespace {

using zenth::test::ScopedTimeZone;

// Both sides must work in one zone: ScopedTimeZone covers format_date in this process, and TZ
// handed to env covers the child `date`. Kolkata's half-hour offset catches code that shifts by
// whole hours.
TEST(AdminFormats, DatesMatchTheSystemsDateInTheSameZone) {
    for (const char* tz : {"UTC", "Asia/Kolkata"}) {
        ScopedTimeZone zone(tz);
        // 86399 is 23:59 on 1 January 1970 in UTC but 05:29 on 2 January in Kolkata, so the zone
        // moves the day as well as the hour.
        for (long long seconds : {1LL, 86399LL, 1700000000LL, 951782400LL /* 2000-02-29 */, 4102444799LL}) {
            const std::string expected = run_command_first_line(
                {"env", std::string("TZ=") + tz, "date", "-d", "@" + std::to_string(seconds), "+%Y-%m-%d %H:%M"});
            ASSERT_FALSE(expected.empty());
            // Milliseconds within the second do not move the minute.
            EXPECT_EQ(format_date(seconds * 1000 + 999), expected) << tz << " " << seconds;
        }
    }
    // Zero means no time at all rather than the epoch, so the loop above starts at 1.
    EXPECT_EQ(format_date(0), "never");
}

TEST(AdminFormats, ChannelLabelsNameKnownChannelsAndNumberTheRest) {
    AppState s;
    ChannelInfo c;
    c.id = 3;
    c.name = "general";
    s.channels = {c};
    EXPECT_EQ(channel_label(s, 3), "#general");
    EXPECT_EQ(channel_label(s, 42), "#42");
}

TEST(AdminFormats, BytesAndUptime) {
    // The unit is chosen before rounding: 1048575 is one byte short of a megabyte, so it stays in
    // KB and rounds to 1024.0.
    const struct {
        uint64_t n;
        const char* text;
    } bytes[] = {{0, "0 B"},           {1023, "1023 B"},        {1024, "1.0 KB"},          {1536, "1.5 KB"},
                 {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {1073741823, "1024.0 MB"}, {1073741824, "1.00 GB"},
                 {5ull << 40, "5120.00 GB"}};
    for (const auto& b : bytes) EXPECT_EQ(format_bytes(b.n), b.text) << b.n;

    // Seconds are dropped from one hour up: 90061 is 86400 + 3600 + 60 + 1 and reads 1d 1h 1m.
    const struct {
        uint64_t s;
        const char* text;
    } uptimes[] = {{0, "0m 0s"}, {59, "0m 59s"}, {3599, "59m 59s"}, {3600, "1h 0m"}, {86399, "23h 59m"},
                   {86400, "1d 0h 0m"}, {90061, "1d 1h 1m"}};
    for (const auto& u : uptimes) EXPECT_EQ(format_uptime(u.s), u.text) << u.s;
}

TEST(AdminFormats, StorageRowLabels) {
    // With channels set, ID 0 gets the fixed label even when the row has a name; without it, the
    // name is shown.
    const struct {
        StorageUsageRow row;
        bool channels;
        const char* text;
        bool greyed;
    } rows[] = {
        {{0, "", 1, 1}, true, "DMs and soundboard", true},
        {{0, "named", 1, 1}, true, "DMs and soundboard", true},
        {{5, "general", 1, 1}, true, "#general", false},
        {{5, "", 1, 1}, true, "(deleted 5)", true},
        {{42, "", 1, 1}, false, "(deleted 42)", true},
        {{0, "alice", 1, 1}, false, "alice", false},
    };
    for (const auto& r : rows) {
        const UsageRowLabel label = usage_row_label(r.row, r.channels);
        EXPECT_EQ(label.text, r.text);
        EXPECT_EQ(label.greyed, r.greyed) << r.text;
    }
}

}  // namespace
}  // namespace zenth::client::test
