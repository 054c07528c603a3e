// The read position the direct-message step reports stops at the newest message the conversation
// view showed the reader: nothing before the view showed anything, never past what it showed (the
// messages counted on the "new messages" pill below a view scrolled up), and the newer ones once
// they are shown. A table over one conversation that grows.
#include <gtest/gtest.h>

#include <vector>

#include "client/app/app.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/app/app_test_support.hpp"

namespace zenth::client::test {
namespace read_position_shown_test {
namespace {

constexpr uint32_t ME = 1, PEER = 2;
constexpr uint64_t CONV = 10;

DmMessage opened(uint64_t id, uint32_t sender) {
    DmMessage m;
    m.message_id = id;
    m.conversation_id = CONV;
    m.sender_id = sender;
    m.content = "text " + std::to_string(id);
    m.timestamp = static_cast<int64_t>(id) * 1000;
    return m;
}

TEST(ReadPositionShown, TheReportStopsAtTheNewestMessageShown) {
    TestApp t;
    AppState& s = t.app.state;
    s.own_user_id = ME;
    s.dm_conversations.push_back(DmConversation{CONV, {ME, PEER}, {"me", "peer"}, false, {}, 0, false});
    s.open_dm_id = CONV;
    struct Row {
        const char* what;
        std::vector<DmMessage> arrive;
        uint64_t shown;  // what the view notes this frame (0: nothing)
        std::vector<uint64_t> reported;
    };
    const Row rows[] = {
        {"loaded, not shown yet", {opened(40, PEER), opened(41, PEER)}, 0, {}},
        {"the view shows the older one", {}, 40, {40}},
        {"then the newer one", {}, 41, {41}},
        {"below the view: counted on the pill, not read", {opened(42, PEER), opened(43, PEER)}, 0, {}},
        {"still not, frame after frame", {}, 0, {}},
        {"scrolled to the first of them", {}, 42, {42}},
        {"an own reply below the view moves nothing", {opened(44, ME)}, 0, {}},
        {"the rest shown at once", {}, 44, {44}},
        {"an older row shown again moves nothing", {}, 41, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        for (const DmMessage& m : r.arrive) s.append_dm_message(m);
        if (r.shown != 0) s.note_dm_shown(CONV, r.shown);
        t.app.update_e2e_sessions();
        std::vector<uint64_t> reported;
        for (const auto& f : t.take_sent())
            if (f.type == to_u16(MessageType::DmReadRequest)) {
                const DmReadRequest read = TestApp::decode<DmReadRequest>(f);
                EXPECT_EQ(read.conversation_id, CONV);
                reported.push_back(read.last_read_id);
            }
        EXPECT_EQ(reported, r.reported);
    }
    EXPECT_EQ(s.dm_shown_through(CONV), 44u) << "what was shown never moves back";
}

}  // namespace
}  // namespace read_position_shown_test
}  // namespace zenth::client::test
