#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <set>
#include <string>

#include "shared/protocol/frame.hpp"
#include "shared/protocol/message_type.hpp"
#include "tests/shared/protocol/catalogue_b_fixtures.hpp"
#include "tests/support/hex.hpp"

using namespace zenth;
using zenth::test::from_hex;
using zenth::test::to_hex;
namespace fx = zenth::test::catalogue_b;

namespace {

// Every shorter payload of an exact fixture must fail: a decoder that let one through would take a
// mandatory field for optional. Long payloads (capped lists) check a sample of lengths to stay fast.
void expect_prefixes_fail(const fx::WireCase& c, const std::vector<uint8_t>& payload) {
    std::vector<size_t> lengths;
    for (size_t n = 0; n < payload.size(); ++n) {
        if (payload.size() <= 512 || n < 64 || n + 8 >= payload.size()) lengths.push_back(n);
    }
    for (size_t n : lengths) {
        std::vector<uint8_t> prefix(payload.begin(), payload.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_FALSE(c.run(prefix).ok) << c.label << ": a prefix of " << n << " bytes decoded";
    }
}

}  // namespace

// The hand-written payloads decode to the expected messages, the expected messages encode to the
// payloads (in both directions with non-default values), and the failing payloads fail the way the
// decoder rules say (capped counts leave the error flag alone, short payloads set it).
TEST(CatalogueB, WireFixtures) {
    for (const auto& c : fx::wire_cases()) {
        SCOPED_TRACE(c.label);
        auto payload = from_hex(c.hex);
        fx::Result res = c.run(payload);
        switch (c.expect) {
            case fx::Expect::Decodes:
                ASSERT_TRUE(res.ok);
                EXPECT_FALSE(res.error);
                EXPECT_EQ(to_hex(res.decoded_bytes), to_hex(res.expected_bytes)) << "decoded value differs";
                if (c.form == fx::Form::Loose) {
                    EXPECT_NE(to_hex(res.expected_bytes), to_hex(payload)) << "the payload is the encoder's form";
                } else {
                    EXPECT_EQ(to_hex(res.expected_bytes), to_hex(payload)) << "encoding differs";
                }
                if (c.form == fx::Form::Exact) expect_prefixes_fail(c, payload);
                break;
            case fx::Expect::FailsClean:
                EXPECT_FALSE(res.ok);
                EXPECT_FALSE(res.error) << "a capped count must not set the error flag";
                break;
            case fx::Expect::FailsWithError:
                EXPECT_FALSE(res.ok);
                EXPECT_TRUE(res.error);
                break;
        }
    }
}

// Each message of this family has at least one hand-written payload, so a message mapped to the
// wrong structure or layout cannot go unnoticed.
TEST(CatalogueB, EveryMessageHasAFixture) {
    std::set<uint16_t> covered;
    for (const auto& c : fx::wire_cases()) {
        if (c.code == 0) continue;
        EXPECT_NE(message_type_name(c.code), nullptr) << c.label;
        covered.insert(c.code);
    }
#define ZENTH_MESSAGE(name, code) EXPECT_TRUE(covered.count(code)) << #name << " has no fixture";
#include "shared/protocol/catalogue_b.def"
#undef ZENTH_MESSAGE
}

TEST(CatalogueB, ProbeFrameIsEightBytes) {
    ByteWriter w;
    ServerInfoRequest{}.encode(w);
    EXPECT_EQ(to_hex(make_frame(to_u16(MessageType::ServerInfoRequest), w.buffer, PROTOCOL_VERSION)),
              "00 00 00 00 10 0f 04 00");
}

TEST(CatalogueB, ChannelUpdateStartsUnchanged) {
    ChannelUpdateRequest u;
    u.channel_id = 3;
    u.slowmode_seconds = 0;
    ByteWriter w;
    u.encode(w);
    EXPECT_EQ(to_hex(w.buffer), "03 00 00 00 00 00 ff ff ff ff ff 00 00 00 00 00 00");
}

// The role editor's catalogue: every bit 0 to 43 exactly once, each a single bit, labels unique, and
// the rows of one group together, in the order of the group headings.
TEST(Permission, TableCoversEveryBitOnceInGroupOrder) {
    uint64_t all = 0;
    std::set<std::string_view> labels;
    size_t group_index = 0;
    for (const auto& row : permission_table) {
        SCOPED_TRACE(std::string(row.label));
        EXPECT_EQ(std::popcount(row.bit()), 1);
        EXPECT_EQ(all & row.bit(), 0u) << "bit listed twice";
        all |= row.bit();
        EXPECT_TRUE(labels.insert(row.label).second);
        while (group_index < permission_groups.size() && permission_groups[group_index] != row.group) ++group_index;
        ASSERT_LT(group_index, permission_groups.size()) << "group out of order or unknown: " << row.group;
        EXPECT_EQ(find_permission(row.permission), &row);
    }
    EXPECT_EQ(all, (uint64_t{1} << 44) - 1);
    EXPECT_EQ(group_index, permission_groups.size() - 1);

    // Spot checks against the editor's order and texts.
    EXPECT_EQ(permission_table.front().label, "Administrator");
    EXPECT_EQ(permission_table.front().bit(), 0x80000000u);
    EXPECT_EQ(permission_table[11].label, "Register Commands (bots)");
    EXPECT_EQ(permission_table[11].bit(), 0x80000000000u);
    EXPECT_EQ(permission_table[17].label, "Remove from Channel");
    EXPECT_EQ(permission_table[35].group, "Channels & Threads");
    EXPECT_EQ(permission_table.back().label, "View Profiles");
    EXPECT_EQ(permission_table.back().bit(), 0x4000000000u);
    EXPECT_EQ(find_permission(static_cast<Permission>(uint64_t{1} << 44)), nullptr);
}

TEST(Permission, AdministratorGrantsEverything) {
    EXPECT_TRUE(has_permission(0x2000, Permission::ManageSoundboard));
    EXPECT_FALSE(has_permission(0x1000, Permission::ManageSoundboard));
    EXPECT_FALSE(has_permission(0, Permission::SendText));
    for (const auto& row : permission_table) EXPECT_TRUE(has_permission(0x80000000, row.permission)) << row.label;
}
