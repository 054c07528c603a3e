#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fuzz/message_roundtrip.hpp"
#include "shared/protocol/frame.hpp"

using namespace zenth;

// Every message of the catalogue has a unique code and name, its name is found by its code, and a
// default message survives encode -> frame -> decode -> encode unchanged.
TEST(Catalogue, EveryMessageRoundTripsThroughAFrame) {
    std::set<uint16_t> codes;
    std::set<std::string> names;
    size_t n = 0;
    for_each_message([&]<class T>(MessageType type, const char* name) {
        ++n;
        uint16_t code = static_cast<uint16_t>(type);
        EXPECT_TRUE(codes.insert(code).second) << name;
        EXPECT_TRUE(names.insert(name).second) << name;
        ASSERT_NE(message_type_name(code), nullptr) << name;
        EXPECT_STREQ(message_type_name(code), name);

        ByteWriter w;
        T().encode(w);
        auto frame = make_frame(code, w.buffer);
        FrameHeader h = FrameHeader::read_from(frame.data());
        EXPECT_EQ(h.type, code);
        EXPECT_EQ(h.payload_length, w.buffer.size());
        ByteReader r(frame.data() + FrameHeader::SIZE, h.payload_length);
        T back;
        EXPECT_TRUE(back.decode(r)) << name;
        ByteWriter again;
        back.encode(again);
        EXPECT_EQ(again.buffer, w.buffer) << name;
    });
    EXPECT_GT(n, 0u);
    EXPECT_EQ(message_type_name(0x0000), nullptr);
    EXPECT_EQ(message_type_name(0xFFFF), nullptr);
}
