/*
 * Pins down the byte layout of the protocol records by decoding hand-written hex and by encoding
 * filled records and reading them back. The tabled cases append a short tail to a fixed prefix,
 * which shows where a record may end, which fields then keep their defaults and which cuts make
 * decode fail. Hex cases go through decode_hex; round trips use ByteWriter and ByteReader
 * directly. A failed decode can leave earlier fields filled in, and some cases check exactly that.
 */
#include <gtest/gtest.h>

#include "shared/protocol/records.hpp"
#include "tests/support/hex.hpp"

using namespace zenth;
using zenth::test::from_hex;
using zenth::test::to_hex;

namespace {

// The mandatory part of a TextMessageBroadcast, written by hand from the field table:
// id 0x0102, channel 3, author 4, "bo", "hi", ts 5, reply 0, "", "", no attachments,
// no encrypted text, one reaction "+" x1 by user 9.
const char* kMandatory =
    "02 01 00 00 00 00 00 00 | 03 00 00 00 | 04 00 00 00 | 02 00 62 6f | 02 00 68 69 |"
    "05 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00 00 | 00 00 | 00 00 |"
    "00 00 00 00 | 01 00 01 00 2b 01 00 01 00 09 00 00 00";

// Returns what decode returned and leaves in out whatever was read before a failure, so callers
// can check both. The hex strings group their bytes with spaces and bars, which from_hex has to
// pass over.
template <class T>
bool decode_hex(T& out, const std::string& hex) {
    auto bytes = from_hex(hex);
    ByteReader r(bytes);
    return out.decode(r);
}

}  // namespace

TEST(TextMessageBroadcast, MandatoryFieldsMatchHandWrittenBytes) {
    TextMessageBroadcast m;
    ASSERT_TRUE(decode_hex(m, kMandatory));
    EXPECT_EQ(m.message_id, 0x0102u);
    EXPECT_EQ(m.channel_id, 3u);
    EXPECT_EQ(m.author_id, 4u);
    EXPECT_EQ(m.author_name, "bo");
    EXPECT_EQ(m.text, "hi");
    EXPECT_EQ(m.timestamp, 5);
    ASSERT_EQ(m.reactions.size(), 1u);
    EXPECT_EQ(m.reactions[0].emoji, "+");
    EXPECT_EQ(m.reactions[0].user_ids, std::vector<uint32_t>{9});
    // The input ended with the reactions, so these values are the record's own defaults and not
    // bytes that were read.
    EXPECT_FALSE(m.edited);
    EXPECT_FALSE(m.pinned);
    EXPECT_TRUE(m.embeds.empty());
    EXPECT_TRUE(m.signature.empty());

    // The encoder always writes every field: the mandatory bytes, then the trailing defaults.
    ByteWriter w;
    m.encode(w);
    // 48 bytes in all. A new trailing field in the encoder must be added here too, or the
    // comparison below fails.
    std::string trailing =
        "| 00 | 00 | 00 00 | 00 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00 00 00 00 | 00 00 | 00 | 00"
        "| 00 00 00 00 | 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00 00 00 00";
    EXPECT_EQ(to_hex(w.buffer), to_hex(from_hex(std::string(kMandatory) + trailing)));
}

TEST(TextMessageBroadcast, OptionalTrailingFields) {
    struct Case {
        const char* name;
        std::string tail;  // bytes after the reactions
        bool ok;
        bool edited, pinned;
        int64_t edited_at;
        uint64_t forwarded_id;
        uint32_t forwarded_channel;
    };
    // A fixed-size number is skipped when fewer bytes remain than it needs, and the next field is
    // tried at the same position. With seven bytes after the embed count, both u64 fields are
    // skipped, 07 00 00 00 becomes channel 7, and 05 00 then announces five characters with one
    // byte left, so decode fails.
    const Case cases[] = {
        {"ends after reactions", "", true, false, false, 0, 0, 0},
        {"edited only", "01", true, true, false, 0, 0, 0},
        {"edited and pinned", "01 01", true, true, true, 0, 0, 0},
        {"one byte cannot hold the embed count", "01 01 00", false, true, true, 0, 0, 0},
        {"embeds then 4 bytes: only the channel", "00 00 00 00 07 00 00 00", true, false, false, 0, 0, 7},
        {"embeds then 7 bytes: skip both u64, read channel, then string fails",
         "00 00 00 00 07 00 00 00 05 00 00", false, false, false, 0, 0, 7},
        {"edited_at and forwarded fields",
         "00 01 00 00 | 0a 00 00 00 00 00 00 00 | 0b 00 00 00 00 00 00 00 | 0c 00 00 00 | 01 00 78", true, false,
         true, 10, 11, 12},
    };
    for (const Case& c : cases) {
        TextMessageBroadcast m;
        EXPECT_EQ(decode_hex(m, std::string(kMandatory) + c.tail), c.ok) << c.name;
        // The fields are checked for failing cases as well: the tail 01 01 00 fails at the
        // two-byte embed count, yet edited and pinned have already been set.
        EXPECT_EQ(m.edited, c.edited) << c.name;
        EXPECT_EQ(m.pinned, c.pinned) << c.name;
        EXPECT_EQ(m.edited_at, c.edited_at) << c.name;
        EXPECT_EQ(m.forwarded_message_id, c.forwarded_id) << c.name;
        EXPECT_EQ(m.forwarded_channel_id, c.forwarded_channel) << c.name;
    }
}

TEST(TextMessageBroadcast, FullRoundTripWithSignatureAndEmbeds) {
    TextMessageBroadcast m;
    m.message_id = 42;
    m.channel_id = 7;
    m.author_id = 3;
    m.author_name = "alice";
    m.text = "hello **world**";
    m.timestamp = 1700000000000;
    m.reply_to_id = 41;
    m.reply_author = "bob";
    m.reply_text = "hi";
    m.attachments.push_back({99, "image/png", "SPOILER_cat.png", true, {1, 2, 3}});
    m.reactions.push_back({"\xF0\x9F\x91\x8D", 2, {3, 4}});
    m.edited = true;
    m.pinned = true;
    MessageEmbed e;
    e.title = "t";
    e.color = 0xFF8800;
    e.fields.push_back({"n", "v", true});
    m.embeds.push_back(e);
    m.edited_at = 1700000000500;
    m.forwarded_message_id = 5;
    m.forwarded_channel_id = 6;
    m.forwarded_author = "carol";
    m.silent = true;
    m.from_webhook = true;
    m.signature.signing_key.assign(32, 0xAA);
    m.signature.signature.assign(64, 0xBB);
    m.signature.signed_at = 1700000000000;
    m.signature.file_hashes.assign(32, 0xCC);

    ByteWriter w;
    m.encode(w);
    ByteReader r(w.buffer);
    TextMessageBroadcast back;
    ASSERT_TRUE(back.decode(r));
    EXPECT_EQ(back, m);
    // Equal records alone would not show surplus bytes; nothing may be left unread after the last
    // field.
    EXPECT_EQ(r.remaining(), 0u);

    // Cutting the signature short fails the whole message.
    auto cut = w.buffer;
    cut.resize(cut.size() - 5);
    ByteReader r2(cut);
    TextMessageBroadcast partial;
    EXPECT_FALSE(partial.decode(r2));
}

TEST(ChannelInfo, OptionalTopicAndSlowmode) {
    const std::string base = "07 00 00 00 | 01 | 02 00 67 6f | 00 00 00 00 | 01 | 00 | 05 00 00 00 | 00 00 00 00";
    struct Case {
        const char* name;
        std::string tail;
        bool ok;
        std::string topic;
        uint32_t slowmode;
    };
    // The topic has a two-byte length, and slowmode is a u32 that is read only when four bytes
    // remain: 1e 00 00 00 gives 30, while 01 02 03 is ignored without an error. A topic that
    // announces five bytes but has one is an error and stays empty.
    const Case cases[] = {
        {"no topic", "", true, "", 0},
        {"topic only", "01 00 54", true, "T", 0},
        {"topic then 3 bytes: slowmode skipped", "01 00 54 01 02 03", true, "T", 0},
        {"topic and slowmode", "01 00 54 1e 00 00 00", true, "T", 30},
        {"topic cut", "05 00 54", false, "", 0},
    };
    for (const Case& c : cases) {
        ChannelInfo ch;
        EXPECT_EQ(decode_hex(ch, base + c.tail), c.ok) << c.name;
        EXPECT_EQ(ch.topic, c.topic) << c.name;
        EXPECT_EQ(ch.slowmode_seconds, c.slowmode) << c.name;
        if (c.ok) {
            EXPECT_EQ(ch.id, 7u);
            EXPECT_EQ(ch.kind, 1);
            EXPECT_EQ(ch.name, "go");
            EXPECT_TRUE(ch.is_private);
            EXPECT_EQ(ch.owner_id, 5u);
        }
    }
}

TEST(UserInfo, TrailingFieldsIgnoreTheErrorFlag) {
    // id 1, "u", flag_a 1, has_avatar 1, bio length 10 but only 4 bytes follow.
    UserInfo u;
    // The bio fails after its length 0a 00 has been consumed, and reading goes on from there: 02
    // becomes the presence. The bytes 41 42 43 cannot hold a string either, since 41 42 read as a
    // length is 16961. Decode still reports success.
    ASSERT_TRUE(decode_hex(u, "01 00 00 00 01 00 75 01 01 0a 00 02 41 42 43"));
    EXPECT_EQ(u.user_id, 1u);
    EXPECT_EQ(u.username, "u");
    EXPECT_TRUE(u.flag_a);
    EXPECT_TRUE(u.has_avatar);
    EXPECT_EQ(u.bio, "");
    EXPECT_EQ(u.presence, 2);  // first of the four bytes
    EXPECT_EQ(u.custom_status, "");

    UserInfo only_mandatory;
    // The shortest accepted form is seven bytes: a four-byte id, a two-byte zero name length and
    // one flag byte. The next input is also seven bytes, but its name announces three characters
    // and has one.
    EXPECT_TRUE(decode_hex(only_mandatory, "02 00 00 00 00 00 00"));
    UserInfo short_name;
    EXPECT_FALSE(decode_hex(short_name, "02 00 00 00 03 00 61"));
}

TEST(ThreadInfo, AllFieldsMandatory) {
    ThreadInfo t;
    t.thread_id = 1;
    t.channel_id = 2;
    t.parent_message_id = 3;
    t.title = "x";
    t.last_activity = 9;
    t.archived = true;
    t.message_count = 4;
    t.subscribed = true;
    ByteWriter w;
    t.encode(w);
    // The sum is 53 bytes. The 3 is the title "x" with its two-byte length; fields not set above
    // still take their full width.
    EXPECT_EQ(w.buffer.size(), 8u + 4 + 8 + 3 + 4 + 2 + 8 + 8 + 1 + 1 + 4 + 1 + 1);
    ThreadInfo back;
    ByteReader r(w.buffer);
    ASSERT_TRUE(back.decode(r));
    EXPECT_EQ(back, t);
    auto cut = w.buffer;
    // Dropping a single byte is enough to fail, because no field at the end of this record is
    // optional.
    cut.pop_back();
    ByteReader r2(cut);
    EXPECT_FALSE(back.decode(r2));
}
