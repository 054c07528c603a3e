#include <gtest/gtest.h>

#include <set>

#include "tests/shared/protocol/catalogue_a_fixtures.hpp"

// The cases live in the fixtures' namespace, beside the tables they run.
namespace zenth::test::catalogue_a {

namespace {

void run_cases(const std::vector<WireCase>& cases) {
    ASSERT_FALSE(cases.empty());
    for (const WireCase& c : cases) {
        ASSERT_NE(c.code, 0) << c.label;
        EXPECT_EQ(c.check(), "") << c.label << " (" << message_type_name(c.code) << ")";
    }
}

}  // namespace

// Hand-written payloads per family: exact encodings, payloads cut before optional fields, and
// payloads that must fail, with or without the reader's error flag.
TEST(CatalogueA, AccountAndSessionMessages) { run_cases(account_cases()); }
TEST(CatalogueA, ChannelAndChannelMessageMessages) { run_cases(channel_cases()); }
TEST(CatalogueA, ThreadScheduledAndPollMessages) { run_cases(thread_cases()); }
TEST(CatalogueA, MediaVoiceAndStreamMessages) { run_cases(media_cases()); }

// Every message of the family has at least one hand-written payload, so a layout fault shared by
// encoder and decoder cannot hide behind a round trip.
TEST(CatalogueA, EveryMessageHasAFixture) {
    std::set<uint16_t> covered;
    for (const WireCase& c : wire_cases()) covered.insert(c.code);
    for_each_message([&]<class T>(MessageType type, const char* name) {
        uint16_t code = to_u16(type);
        bool in_family = false;
#define ZENTH_MESSAGE(n, value) in_family = in_family || code == (value);
#include "shared/protocol/catalogue_a.def"
#undef ZENTH_MESSAGE
        if (in_family) {
            EXPECT_TRUE(covered.count(code)) << name;
        }
    });
}

// Writers never produce a thread list the reader refuses: more than 200 elements are cut.
TEST(CatalogueA, ThreadListEncoderKeepsToTheCap) {
    ThreadListResponse list{.channel_id = 3, .threads = std::vector<ThreadInfo>(201, thread_one())};
    ByteWriter w;
    list.encode(w);
    ThreadListResponse back;
    ByteReader r(w.buffer);
    ASSERT_TRUE(back.decode(r));
    EXPECT_EQ(back.threads.size(), MAX_THREAD_LIST);

    ThreadHistoryResponse page{.thread_id = 1, .messages = std::vector<ThreadMessageBroadcast>(250)};
    ByteWriter wp;
    page.encode(wp);
    ThreadHistoryResponse page_back;
    ByteReader rp(wp.buffer);
    ASSERT_TRUE(page_back.decode(rp));
    EXPECT_EQ(page_back.messages.size(), MAX_THREAD_LIST);
}

}  // namespace zenth::test::catalogue_a
