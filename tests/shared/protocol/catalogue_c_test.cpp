#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shared/protocol/message_type.hpp"
#include "tests/shared/protocol/catalogue_c_fixtures.hpp"
#include "tests/support/hex.hpp"

// The cases live in the fixtures' namespace, beside the tables they run.
namespace zenth::test::catalogue_c {

namespace {

std::string where(const WireCase& c) {
    const char* name = message_type_name(c.code);
    return std::string(name ? name : "?") + ": " + c.label;
}

}  // namespace

// Every case of the table: the hand-written or sampled payload decodes to the expected message and
// encodes back to its canonical bytes, and no field can be cut off unnoticed; or the payload fails
// with the reader's error set, exactly at the offending field.
TEST(CatalogueC, WireCases) {
    for (const WireCase& c : wire_cases()) {
        SCOPED_TRACE(where(c));
        Outcome o = c.run(c.payload.data(), c.payload.size());
        if (c.expect == Expect::FailsWithError) {
            EXPECT_FALSE(o.ok);
            EXPECT_TRUE(o.error);
            EXPECT_EQ(o.pos, c.stop_at);
            continue;
        }
        ASSERT_TRUE(o.ok);
        EXPECT_FALSE(o.error);
        EXPECT_TRUE(o.equal);
        EXPECT_EQ(to_hex(o.reencoded), to_hex(c.canonical));
        // Long payloads (a thousand list elements) only have their last bytes cut, to keep the test fast.
        size_t first = c.shortest > 1024 ? c.shortest - 16 : 0;
        for (size_t n = first; n < c.shortest; ++n) {
            Outcome cut = c.run(c.payload.data(), n);
            if (cut.ok || !cut.error) {
                ADD_FAILURE() << "payload cut to " << n << " of " << c.payload.size() << " bytes still decodes";
                break;
            }
        }
    }
}

// Each message with fields has at least one decoding case, so the table cannot silently fall behind
// the catalogue; the others are the empty messages, which write nothing.
TEST(CatalogueC, EveryMessageWithFieldsHasADecodingCase) {
    std::set<uint16_t> covered;
    for (const WireCase& c : wire_cases()) {
        if (c.expect == Expect::Decodes) covered.insert(c.code);
    }
    std::set<std::string> empty;
#define ZENTH_MESSAGE(name, code)                                       \
    if (!covered.count(code)) {                                         \
        ByteWriter w;                                                   \
        name().encode(w);                                               \
        EXPECT_TRUE(w.buffer.empty()) << #name " has no decoding case"; \
        empty.insert(#name);                                            \
    }
#include "shared/protocol/catalogue_c.def"
#undef ZENTH_MESSAGE
    const std::set<std::string> expected_empty = {
        "BanListRequest",         "FileSettingsRequest",   "IpBanListRequest",    "PendingApprovalsRequest",
        "AutomodRuleListRequest", "WebhookListRequest",    "AccountSecurityRequest", "StorageStatsRequest",
        "ServerHealthRequest"};
    EXPECT_EQ(empty, expected_empty);
}

// Facts the decoded values alone do not show.
TEST(CatalogueC, FixedSizesAndDerivedFlags) {
    ByteWriter w;
    ServerHealthResponse{.uptime_seconds = ~0ull, .media_bytes = ~0ull}.encode(w);
    EXPECT_EQ(w.buffer.size(), ServerHealthResponse::kWireSize);
    EXPECT_EQ(ServerHealthResponse::kWireSize, 72u);

    IpBanEntry ban;
    EXPECT_FALSE(ban.expiring());
    ban.expires_at = -5;
    EXPECT_FALSE(ban.expiring());
    ban.expires_at = 1;
    EXPECT_TRUE(ban.expiring());
}

// A list whose element fails its range test leaves the elements before it decoded; the caller
// drops the whole message because decode returned false.
TEST(CatalogueC, RangeFailureInsideAListKeepsEarlierElements) {
    const WireCase* bad = nullptr;
    for (const WireCase& c : wire_cases()) {
        if (c.expect == Expect::FailsWithError && c.code == to_u16(MessageType::ReportListResponse)) bad = &c;
    }
    ASSERT_NE(bad, nullptr);
    ReportListResponse m;
    ByteReader r(bad->payload);
    EXPECT_FALSE(m.decode(r));
    ASSERT_EQ(m.reports.size(), 2u);
    EXPECT_EQ(m.reports[0], report_one());
    EXPECT_EQ(m.reports[1].status, ReportStatus::Open);  // never assigned
    EXPECT_EQ(m.open_count, 0u);
}

}  // namespace zenth::test::catalogue_c
