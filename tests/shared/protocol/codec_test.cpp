/*
 * Pins the wire format shared by ByteWriter, ByteReader, make_frame and the list helpers: written
 * buffers are compared with literal hex, then read back in the order they were written, since the
 * bytes carry no type tags. The failure tests watch two pieces of reader state, the position and
 * the error flag, because a failed read is defined by where it stops as much as by what it
 * returns. Each test builds its own writer and reader, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/frame.hpp"
#include "tests/support/hex.hpp"

using namespace zenth;
using zenth::test::from_hex;
using zenth::test::to_hex;

// The header takes 8 bytes: a u32 length, a u16 type and a u16 version. The length counts the
// payload alone, so the first frame says 8 although it is 16 bytes long.
TEST(Frame, HeaderIsLittleEndianLengthTypeVersion) {
    auto frame = make_frame(0x0610, from_hex("01 02 03 04 05 06 07 08"), 4);
    EXPECT_EQ(to_hex(frame), "08 00 00 00 10 06 04 00 01 02 03 04 05 06 07 08");
    // An empty payload still gets a full header, with length 0.
    EXPECT_EQ(to_hex(make_frame(0x0108, {}, 4)), "00 00 00 00 08 01 04 00");

    // The temporary buffer lives until the end of this statement, so its data pointer may only be
    // used inside this call.
    FrameHeader h = FrameHeader::read_from(from_hex("78 56 34 12 ff 15 04 00").data());
    EXPECT_EQ(h.payload_length, 0x12345678u);
    EXPECT_EQ(h.type, 0x15FF);
    EXPECT_EQ(h.version, 4);
}

TEST(ByteWriter, PrimitivesAreLittleEndian) {
    ByteWriter w;
    w.write_u8(0xAB);
    w.write_bool(true);
    w.write_bool(false);
    w.write_u16(0x1234);
    w.write_u32(0xDEADBEEF);
    w.write_u64(0x0102030405060708ull);
    w.write_i64(-2);
    // 1.0f has the bit pattern 0x3F800000, which appears as 00 00 80 3f.
    w.write_f32(1.0f);
    // write_bytes puts a u32 length before the data (02 00 00 00 aa bb), while write_raw adds
    // nothing, so the reader of raw bytes must already know their count.
    w.write_bytes(from_hex("aa bb"));
    uint8_t raw[3] = {9, 8, 7};
    w.write_raw(raw, 3);
    EXPECT_EQ(to_hex(w.buffer),
              "ab 01 00 34 12 ef be ad de 08 07 06 05 04 03 02 01 fe ff ff ff ff ff ff ff 00 00 80 3f "
              "02 00 00 00 aa bb 09 08 07");

    ByteReader r(w.buffer);
    EXPECT_EQ(r.read_u8(), 0xAB);
    EXPECT_TRUE(r.read_bool());
    EXPECT_FALSE(r.read_bool());
    EXPECT_EQ(r.read_u16(), 0x1234);
    EXPECT_EQ(r.read_u32(), 0xDEADBEEFu);
    EXPECT_EQ(r.read_u64(), 0x0102030405060708ull);
    EXPECT_EQ(r.read_i64(), -2);
    EXPECT_EQ(r.read_f32(), 1.0f);
    EXPECT_EQ(r.read_bytes(), from_hex("aa bb"));
    uint8_t back[3] = {};
    EXPECT_TRUE(r.read_raw(back, 3));
    EXPECT_EQ(back[2], 7);
    // The flag is sticky, so one check after the last read covers the whole sequence.
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.remaining(), 0u);
}

// The writer emits only 01 or 00 for a bool, but the reader must also accept other non-zero bytes
// such as 02 and ff.
TEST(ByteReader, BoolIsTrueForAnyNonZeroByte) {
    auto bytes = from_hex("02 ff 00");
    ByteReader r(bytes);
    EXPECT_TRUE(r.read_bool());
    EXPECT_TRUE(r.read_bool());
    EXPECT_FALSE(r.read_bool());
}

// Written length and the kept prefix for strings around the 65535-byte limit.
TEST(ByteWriter, StringCutRule) {
    // expected_length is what the u16 prefix can hold after the cut, which must not split a UTF-8
    // character. In the two-byte case index 65535 holds A9, a continuation byte, so the cut falls
    // back to index 65534, where C3 starts.
    struct Case {
        const char* name;
        std::string text;
        size_t expected_length;
    };
    std::string two_byte_at_end(65534, 'a');  // bytes 65534/65535 = first/second byte of "é"
    two_byte_at_end += "\xC3\xA9";
    two_byte_at_end += "tail";
    std::string four_byte_at_end(65533, 'a');  // bytes 65533..65536 = a 4-byte character
    four_byte_at_end += "\xF0\x9F\x98\x80";
    std::string starts_at_limit(65535, 'a');  // byte 65535 starts a character: keep 65535
    starts_at_limit += "\xC3\xA9";
    // The only byte that is not a continuation byte is at index 0, so backing up to a character
    // start keeps nothing, not even the 'a'.
    std::string all_continuation = "a" + std::string(70000, '\x80');

    const Case cases[] = {
        {"empty", "", 0},
        {"short", "AB", 2},
        {"exactly 65535", std::string(65535, 'x'), 65535},
        {"70000 ascii", std::string(70000, 'x'), 65535},
        {"two-byte char crosses the limit", two_byte_at_end, 65534},
        {"four-byte char crosses the limit", four_byte_at_end, 65533},
        {"char starts at index 65535", starts_at_limit, 65535},
        {"no character start", all_continuation, 0},
    };
    for (const Case& c : cases) {
        ByteWriter w;
        w.write_string(c.text);
        // Checked with ASSERT because the lines below index the prefix and would read out of
        // bounds in a shorter buffer.
        ASSERT_EQ(w.buffer.size(), 2 + c.expected_length) << c.name;
        EXPECT_EQ(w.buffer[0] | (w.buffer[1] << 8), static_cast<int>(c.expected_length)) << c.name;
        EXPECT_EQ(std::string(w.buffer.begin() + 2, w.buffer.end()), c.text.substr(0, c.expected_length)) << c.name;
    }
    ByteWriter w;
    w.write_string("");
    EXPECT_EQ(to_hex(w.buffer), "00 00");
}

// A fixed-size read is all or nothing: when too few bytes are left it consumes none of them, so
// the position stays at 0 in each case.
TEST(ByteReader, ShortReadsSetStickyErrorAndReturnDefaults) {
    struct Case {
        const char* name;
        const char* hex;
        int op;  // 0 u16, 1 u32, 2 u64, 3 f32, 4 u8, 5 raw(4)
        size_t pos_after;
    };
    const Case cases[] = {
        {"u16 of one byte", "01", 0, 0},
        {"u32 of three bytes", "01 02 03", 1, 0},
        {"u64 of seven bytes", "01 02 03 04 05 06 07", 2, 0},
        {"f32 of two bytes", "01 02", 3, 0},
        {"u8 of nothing", "", 4, 0},
        {"raw 4 of three bytes", "01 02 03", 5, 0},
    };
    for (const Case& c : cases) {
        auto bytes = from_hex(c.hex);
        ByteReader r(bytes);
        // Starts at 1 so that the 0 expected below must come from the read itself; for the raw
        // read, 0 stands for a false return.
        double value = 1;
        uint8_t dst[4] = {0x55, 0x55, 0x55, 0x55};
        switch (c.op) {
            case 0: value = r.read_u16(); break;
            case 1: value = r.read_u32(); break;
            case 2: value = static_cast<double>(r.read_u64()); break;
            case 3: value = r.read_f32(); break;
            case 4: value = r.read_u8(); break;
            case 5: value = r.read_raw(dst, 4) ? 1 : 0; break;
        }
        EXPECT_TRUE(r.error) << c.name;
        EXPECT_EQ(value, 0) << c.name;
        EXPECT_EQ(r.pos, c.pos_after) << c.name;
        EXPECT_EQ(dst[0], 0x55) << c.name;  // destination untouched
    }
}

TEST(ByteReader, StringAndBytesTwoStepFailure) {
    {
        // The prefix promises 5 bytes and 2 follow. The length is consumed before the body is
        // checked, and it is not given back.
        auto b = from_hex("05 00 41 42");
        ByteReader r(b);
        EXPECT_EQ(r.read_string(), "");
        EXPECT_TRUE(r.error);
        EXPECT_EQ(r.pos, 2u);  // just after the length
    }
    {
        auto b = from_hex("02 00 41 42");
        ByteReader r(b);
        EXPECT_EQ(r.read_string(), "AB");
        EXPECT_FALSE(r.error);
        EXPECT_EQ(r.pos, 4u);
    }
    {
        auto b = from_hex("05");  // length bytes missing: pos stays
        ByteReader r(b);
        EXPECT_EQ(r.read_string(), "");
        EXPECT_TRUE(r.error);
        EXPECT_EQ(r.pos, 0u);
    }
    {
        auto b = from_hex("03 00 00 00 01 02");
        ByteReader r(b);
        EXPECT_TRUE(r.read_bytes().empty());
        EXPECT_TRUE(r.error);
        EXPECT_EQ(r.pos, 4u);
    }
    {
        // An empty result is also what a failed read returns, so only the error flag tells the two
        // apart.
        auto b = from_hex("00 00 00 00");
        ByteReader r(b);
        EXPECT_TRUE(r.read_bytes().empty());
        EXPECT_FALSE(r.error);
    }
    {
        // With error already set, a string whose body is present still fails after its length.
        auto b = from_hex("02 00 41 42");
        ByteReader r(b);
        r.error = true;
        EXPECT_EQ(r.read_string(), "");
        EXPECT_EQ(r.pos, 2u);
    }
}

// Fixed-size reads look at the bytes left, not at the flag. After a failure they can return
// plausible values, here the first body byte of the failed string, so callers must check the flag
// before using them.
TEST(ByteReader, FixedReadsIgnorePriorError) {
    auto b = from_hex("05 00 41 42");
    ByteReader r(b);
    r.read_string();  // fails, pos 2
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.read_u8(), 0x41);  // byte still available
    EXPECT_EQ(r.pos, 3u);
    EXPECT_TRUE(r.error);  // sticky
}

namespace {
// Smallest possible list element, one byte on the wire. Its decode reports the sticky flag, so it
// also returns false when an earlier read failed.
struct Pair {
    uint8_t a = 0;
    void encode(ByteWriter& w) const { w.write_u8(a); }
    bool decode(ByteReader& r) {
        a = r.read_u8();
        return !r.error;
    }
};
}  // namespace

TEST(Lists, CountLargerThanBytesLeftFailsBeforeStorage) {
    auto b = from_hex("03 00 aa bb");
    ByteReader r(b);
    // Starts with one element so that an untouched list can be told from a cleared one.
    std::vector<Pair> list(1);
    EXPECT_FALSE(read_list(r, list));
    EXPECT_TRUE(r.error);
    EXPECT_EQ(list.size(), 1u);  // untouched: no element storage made
}

TEST(Lists, CappedU32Count) {
    // The return value and the error flag are reported separately, because going over the cap
    // fails the read but sets the flag only if the ListCap asks for it.
    auto read_capped = [](const std::string& hex, bool sets_error, bool* err) {
        auto b = from_hex(hex);
        ByteReader r(b);
        std::vector<Pair> list;
        bool ok = read_list<uint32_t>(r, list, [](ByteReader& br, Pair& p) { return p.decode(br); },
                                      ListCap{200, sets_error});
        *err = r.error;
        return ok;
    };
    bool err = false;
    // c9 is 201, one above the cap of 200. No elements follow, so the clear flag also shows that
    // the cap is tested before the bytes left.
    EXPECT_FALSE(read_capped("c9 00 00 00", false, &err));
    EXPECT_FALSE(err);  // above the cap: fails, error stays false
    EXPECT_FALSE(read_capped("c9 00 00 00", true, &err));
    EXPECT_TRUE(err);  // the caps that also set the error flag
    EXPECT_TRUE(read_capped("02 00 00 00 01 02", false, &err));
    EXPECT_FALSE(err);
}

TEST(Lists, WriterKeepsCountAndElementsConsistent) {
    // 300 does not fit a u8 count; plain truncation would write 44 and leave the reader in the
    // middle of the elements.
    std::vector<Pair> big(300);
    for (size_t i = 0; i < big.size(); ++i) big[i].a = static_cast<uint8_t>(i);
    ByteWriter w;
    write_list<uint8_t>(w, big, [](ByteWriter& bw, const Pair& p) { p.encode(bw); });
    // A u8 count can say 255: exactly 255 elements follow, so the frame stays well formed.
    ASSERT_EQ(w.buffer.size(), 1u + 255u);
    EXPECT_EQ(w.buffer[0], 255);
    ByteReader r(w.buffer);
    std::vector<Pair> back;
    // The count type must match the one given to write_list, as the buffer does not record its
    // width.
    EXPECT_TRUE(read_list<uint8_t>(r, back, [](ByteReader& br, Pair& p) { return p.decode(br); }));
    EXPECT_EQ(back.size(), 255u);
    EXPECT_EQ(r.remaining(), 0u);
}

// These helpers use a u16 count, and each string carries its own u16 length: 02 00, then 01 00 61
// for "a", then 00 00 for the empty string.
TEST(Lists, IntegerAndStringLists) {
    ByteWriter w;
    write_u32_list(w, {1, 0x01020304});
    write_u64_list(w, {7});
    write_string_list(w, {"a", ""});
    EXPECT_EQ(to_hex(w.buffer),
              "02 00 01 00 00 00 04 03 02 01 01 00 07 00 00 00 00 00 00 00 02 00 01 00 61 00 00");
    ByteReader r(w.buffer);
    std::vector<uint32_t> a;
    std::vector<uint64_t> b;
    std::vector<std::string> c;
    EXPECT_TRUE(read_u32_list(r, a));
    EXPECT_TRUE(read_u64_list(r, b));
    EXPECT_TRUE(read_string_list(r, c));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(a, (std::vector<uint32_t>{1, 0x01020304}));
    EXPECT_EQ(b, (std::vector<uint64_t>{7}));
    EXPECT_EQ(c, (std::vector<std::string>{"a", ""}));
}
