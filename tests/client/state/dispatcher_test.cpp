// The dispatcher against every message type of the protocol: routed types reach the handler that
// decodes their own structure, truncated payloads change nothing, everything else is ignored.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "client/state/app_state.hpp"
#include "shared/protocol/message_table.hpp"
#include "tests/client/state/state_digest.hpp"

namespace zenth::client {
namespace {

// The types the client handles, as the protocol documentation lists them.
const std::set<uint16_t> kRouted = {
    0x0101, 0x0103, 0x0105, 0x0107, 0x0109, 0x010B, 0x010D, 0x010F, 0x0111, 0x0117, 0x0201, 0x0203, 0x0208,
    0x0209, 0x020B, 0x0301, 0x0303, 0x0305, 0x0309, 0x030C, 0x030E, 0x0321, 0x0322, 0x0324, 0x0326, 0x0401,
    0x0404, 0x0406, 0x0407, 0x0408, 0x0409, 0x040B, 0x0501, 0x0503, 0x0504, 0x0506, 0x0508, 0x0509, 0x0601,
    0x0611, 0x0620, 0x06FF, 0x0701, 0x0706, 0x0707, 0x0708, 0x070B, 0x070D, 0x0710, 0x0801, 0x0803, 0x0805,
    0x0807, 0x0809, 0x080B, 0x080F, 0x0813, 0x0902, 0x0904, 0x0906, 0x0908, 0x090A, 0x090C, 0x090D, 0x090F,
    0x0911, 0x0913, 0x0915, 0x0917, 0x091A, 0x091C, 0x091E, 0x0921, 0x0923, 0x0931, 0x0941, 0x0943, 0x0945,
    0x0951, 0x0953, 0x0961, 0x0963, 0x0971, 0x0981, 0x0983, 0x0985, 0x0987, 0x0989, 0x098B, 0x0A01, 0x0A03,
    0x0A04, 0x0A06, 0x0A08, 0x0A09, 0x0B02, 0x0B13, 0x0C01, 0x0C02, 0x0C04, 0x0C11, 0x0C21, 0x0C23, 0x0D01,
    0x0D03, 0x0D04, 0x0D06, 0x0D07, 0x0E01, 0x0F00, 0x0F21, 0x0F22, 0x0F24, 0x0F25, 0x0F27, 0x0F31, 0x0F33,
    0x0F35, 0x1001, 0x1003, 0x1005, 0x1006, 0x1011, 0x1013, 0x1015, 0x1017, 0x101C, 0x1101, 0x1103, 0x1105,
    0x1106, 0x1201, 0x1203, 0x1207, 0x1301, 0x1303, 0x1305, 0x1311, 0x1313, 0x131C, 0x1401, 0x1404, 0x1501,
    0x1511, 0x1513, 0x1515, 0x1521, 0x1523, 0x1532, 0x1536, 0x1541, 0x1543, 0x1545, 0x1550, 0x1561, 0x1564,
    0x1571, 0x1581,
};

// Handlers that read no payload and act whatever it holds.
const std::set<uint16_t> kPayloadFree = {0x0611, 0x0D07, 0x131C};

// A message with something in it: list fields get one element where a sample exists, so the
// truncation points fall inside lists and strings too. Default values decode for every structure.
template <class T>
std::vector<uint8_t> sample_payload() {
    T message{};
    // The requires checks let this template accept structures without these members, and the
    // nested type comparison skips a member of the same name but another type, for which the
    // assignment would not compile.
    if constexpr (requires { message.text; }) {
        if constexpr (std::is_same_v<decltype(message.text), std::string>) message.text = "hello";
    }
    if constexpr (requires { message.messages; }) {
        // Only lists of TextMessageBroadcast get an element. Under another element type the list
        // stays empty, so its sample holds no list content to cut into.
        if constexpr (std::is_same_v<decltype(message.messages), std::vector<TextMessageBroadcast>>) {
            TextMessageBroadcast m;
            m.message_id = 5;
            m.channel_id = 7;
            m.text = "page";
            message.messages.push_back(m);
        }
    }
    ByteWriter w;
    message.encode(w);
    return w.buffer;
}

// One message type with its encoded sample. Entry n of prefix_decodes belongs to the first n
// bytes, so the vector is as long as the payload and says nothing about the full length.
struct Case {
    uint16_t type;
    std::string name;
    std::vector<uint8_t> payload;
    // For each prefix length, whether the structure decodes from it.
    std::vector<bool> prefix_decodes;
};

// Walks the protocol's message table, which calls the lambda with the structure as T. The probing
// has to happen here, because T is gone once the case is stored; the tests afterwards work with
// type numbers and bytes only.
std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for_each_message([&]<class T>(MessageType type, const char* name) {
        Case c{to_u16(type), name, sample_payload<T>(), {}};
        for (size_t n = 0; n < c.payload.size(); ++n) {
            // Reader and probe are made anew for each length, so neither a read position nor
            // fields from a shorter prefix leak into the next attempt.
            ByteReader r(c.payload.data(), n);
            T probe{};
            // A prefix counts as decodable only if decode returns true and the reader has recorded
            // no error; either one alone is not enough.
            c.prefix_decodes.push_back(probe.decode(r) && !r.error);
        }
        cases.push_back(std::move(c));
    });
    return cases;
}

// The other tests loop over the protocol's table and merely look types up in kRouted. A mistyped
// number there would match nothing and go unnoticed without this check.
TEST(Dispatcher, EveryRoutedTypeExistsInTheProtocol) {
    std::set<uint16_t> known;
    for (const Case& c : all_cases()) known.insert(c.type);
    for (uint16_t t : kRouted) EXPECT_TRUE(known.count(t)) << std::hex << t;
}

TEST(Dispatcher, ValidPayloadReachesTheHandlerOfItsOwnStructure) {
    for (const Case& c : all_cases()) {
        // A new state for each case makes the expected counter exactly 1 or 0, whatever earlier
        // messages did.
        AppState s;
        s.handle_message(c.type, c.payload.data(), c.payload.size());
        if (kRouted.count(c.type)) {
            EXPECT_EQ(s.dispatch_stats.decoded_count, 1u) << c.name;
            // The count shows that something was decoded; comparing the type as well catches a
            // decode recorded under another number.
            EXPECT_EQ(s.dispatch_stats.last_decoded_type, c.type) << c.name;
        } else {
            EXPECT_EQ(s.dispatch_stats.decoded_count, 0u) << c.name << " is not a server message";
            EXPECT_EQ(test::state_digest(s), test::state_digest(AppState{})) << c.name;
        }
    }
}

TEST(Dispatcher, TruncatedPayloadChangesNothing) {
    const std::string fresh = test::state_digest(AppState{});
    size_t truncations = 0;
    for (const Case& c : all_cases()) {
        // Payload-free types act on cut payloads too, so they cannot meet the expectations below
        // and have a test of their own. A routed type whose sample encodes to zero bytes fails the
        // last check of this loop unless it is listed in kPayloadFree.
        if (!kRouted.count(c.type) || kPayloadFree.count(c.type)) continue;
        for (size_t n = 0; n < c.payload.size(); ++n) {
            if (c.prefix_decodes[n]) continue;  // an optional tail cut off: still a valid message
            ++truncations;
            AppState s;
            s.handle_message(c.type, c.payload.data(), n);
            EXPECT_EQ(s.dispatch_stats.decoded_count, 0u) << c.name << " cut to " << n;
            EXPECT_EQ(test::state_digest(s), fresh) << c.name << " cut to " << n;
        }
        // The empty payload never decodes for a type with fields.
        EXPECT_FALSE(c.prefix_decodes.empty() || c.prefix_decodes[0]) << c.name;
    }
    // Keeps the test from passing while checking almost nothing, for example if the samples became
    // so short that few cut lengths remained or if most prefixes decoded.
    EXPECT_GT(truncations, 500u);
}

TEST(Dispatcher, PayloadFreeHandlersActWhateverThePayload) {
    for (uint16_t type : kPayloadFree) {
        AppState s;
        // Lowered first, so that a raised flag after the call can only come from the message.
        s.sounds_stale = false;
        s.handle_message(type, nullptr, 0);
        EXPECT_EQ(s.dispatch_stats.last_decoded_type, type);
        // Only this type has its effect checked; for the others the recorded type has to do.
        if (type == 0x0D07) {
            EXPECT_TRUE(s.sounds_stale);
        }
    }
}

TEST(Dispatcher, UnknownAndClientOnlyTypesAreIgnored) {
    const std::vector<uint8_t> junk = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::string fresh = test::state_digest(AppState{});
    // Each number is tried with 16 bytes of content and with none, so a type is ignored because of
    // its number and not because its payload is too short.
    for (uint16_t type : {0x0000, 0xFFFF, 0x0100, 0x0300, 0x0102, 0x7777}) {
        AppState s;
        s.handle_message(type, junk.data(), junk.size());
        s.handle_message(type, nullptr, 0);
        EXPECT_EQ(s.dispatch_stats.decoded_count, 0u) << std::hex << type;
        EXPECT_EQ(test::state_digest(s), fresh) << std::hex << type;
    }
}

TEST(Dispatcher, EmptyLoginResponseLeavesTheSessionAlone) {
    AppState s;
    s.connection_state = ConnectionState::LoggingIn;
    // Taken after the connection state is set, because the comparison must be with a session in
    // the middle of logging in, not with a fresh state.
    const std::string before = test::state_digest(s);
    s.handle_message(0x0101, nullptr, 0);
    EXPECT_EQ(s.connection_state, ConnectionState::LoggingIn);
    EXPECT_EQ(test::state_digest(s), before);
}

TEST(Dispatcher, MessagesOfOneTypeAreHandledInArrivalOrder) {
    AppState s;
    auto send = [&](uint64_t last_read) {
        ReadMarkerBroadcast m{9, last_read};
        ByteWriter w;
        m.encode(w);
        s.handle_message(0x0322, w.buffer.data(), w.buffer.size());
    };
    send(10);
    send(4);
    // The later marker wins although it is lower: 10, then 4, ends at 4. Read positions of direct
    // messages behave differently and keep the highest value.
    EXPECT_EQ(s.channel_read_positions[9], 4u);

    // Id 3 arrives before id 1, and both must be kept; a lower id is no reason to drop a message.
    for (uint64_t id : {3u, 1u}) {
        TextMessageBroadcast m;
        m.message_id = id;
        m.channel_id = 2;
        m.author_id = 8;
        m.timestamp = 1000 + id;
        ByteWriter w;
        m.encode(w);
        s.handle_message(0x0301, w.buffer.data(), w.buffer.size());
    }
    ASSERT_EQ(s.channel_messages[2].size(), 2u);
    // Two read markers and two text messages went through this state, which makes four decodes.
    EXPECT_EQ(s.dispatch_stats.decoded_count, 4u);
}

}  // namespace
}  // namespace zenth::client
