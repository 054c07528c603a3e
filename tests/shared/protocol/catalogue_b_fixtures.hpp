// Wire fixtures of the friend, direct-message, call, moderation, role, social, server, direct-message
// thread and GIF-library messages: payloads written by hand from the field tables, and what decoding
// them must give.
//
// Free of gtest so that the fuzzer's seed writer can turn the payloads into seeds as well. Payloads are
// hex text ("0a 00 | ff"; spaces and '|' only separate fields for the reader); convert them with
// zenth::test::from_hex.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/catalogue_b.hpp"

// Expected messages name only the fields a case sets; the others keep their defaults on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zenth::test::catalogue_b {

// Declared without a body on purpose: a type that gets no specialisation below stays incomplete,
// and code_of() relies on that to tell catalogued messages from plain records.
template <class T>
struct CodeOf;
// Turns each catalogue entry into one specialisation that maps the message type to its code. The
// message types must already be declared here, and the macro is undefined straight after the
// include so that another include of the list can give it a different meaning.
#define ZENTH_MESSAGE(name, code)                \
    template <>                                  \
    struct CodeOf<name> {                        \
        static constexpr uint16_t value = code;  \
    };
#include "shared/protocol/catalogue_b.def"
#undef ZENTH_MESSAGE

// The type code of a message; 0 for a record that is decoded on its own.
template <class T>
constexpr uint16_t code_of() {
    // Naming the value of an incomplete CodeOf<T> makes the requires-expression false instead of
    // stopping the build, because T is a template parameter. The else branch is therefore chosen
    // at compile time for types outside the list.
    if constexpr (requires { CodeOf<T>::value; }) return CodeOf<T>::value;
    else return 0;
}

// The outcome a case expects from decode's return value and the reader's error flag taken
// together. A count over its cap and a payload that runs out both return false, so the flag is
// what tells them apart.
enum class Expect {
    // The payload is accepted and must give the expected message.
    Decodes,
    // Used where the payload holds as many elements as its count announces, so that the refusal
    // can come from the cap and not from running out of bytes.
    FailsClean,      // decode returns false and the reader's error stays false (a capped count)
    // Used where a field or an announced element reaches past the end of the payload.
    FailsWithError,  // decode returns false with the reader's error set
};

// How strictly the payload is tied to the encoder's output. It has a meaning for cases that
// decode; fails() fills in Exact merely because the field needs a value.
enum class Form {
    // Suits messages without optional tail fields: cutting even the last byte must make decode
    // fail.
    Exact,     // the payload is the encoding of the expected message, and every shorter payload fails
    // Suits a full payload whose tail may be left out, such as a friend request with its note: the
    // whole text matches the encoder, yet the cut just before the note decodes too.
    Optional,  // the payload is the encoding of the expected message; a shorter one may decode
    // Comparing the payload with the encoder's output would fail for these, so the decoded and
    // expected messages have to be compared through their encodings instead.
    Loose,     // not the encoder's form (optional trailing fields left out, a flag byte other than 0
               // or 1): it decodes to the expected message, which encodes to other bytes
};

// What one decoding attempt gave, with the message type erased: messages appear as bytes, so cases
// of unrelated types can be handled by the same code.
struct Result {
    // The return value of decode. It is kept apart from error because a capped count gives false
    // for both.
    bool ok = false;
    bool error = false;
    // Stays empty when decoding fails. A message without fields also encodes to nothing, so
    // emptiness alone does not signal failure; look at ok.
    std::vector<uint8_t> decoded_bytes;   // the decoded message encoded again (when ok)
    // Filled whether or not decoding worked. In a case built by fails() it holds the encoding of a
    // default message and says nothing about the outcome.
    std::vector<uint8_t> expected_bytes;  // the expected message encoded
};

// One row of the table. The message type lives inside run alone, which lets rows for different
// messages share one vector; decodes() and fails() are the helpers that build a row with matching
// code and run.
struct WireCase {
    std::string label;
    // Filled from code_of<T>(), so it stays in step with the catalogue; 0 marks a record that has
    // no code of its own.
    uint16_t code = 0;
    // Kept as text and not converted here. Whoever runs the case turns it into bytes and passes
    // those to run.
    std::string hex;
    Expect expect = Expect::Decodes;
    Form form = Form::Exact;
    // Takes the payload as an argument instead of using hex itself, so the same case can be run on
    // altered bytes, such as a shortened payload. It holds its own copy of the expected message
    // and can be called repeatedly.
    std::function<Result(const std::vector<uint8_t>& payload)> run;
};

// Uses a new writer for each call, so the result holds this one message and nothing written
// earlier.
template <class T>
std::vector<uint8_t> encoding_of(const T& m) {
    ByteWriter w;
    m.encode(w);
    return w.buffer;
}

// Encodings stand in for equality: every field is written, so two messages with the same encoding
// are equal field by field.
template <class T>
Result run_decode(const std::vector<uint8_t>& payload, const T& expected) {
    // The steps below have an order: decode first, then read the error flag it may have set, then
    // encode again if the message was accepted.
    Result res;
    // Starts from the defaults, so an optional field that the payload leaves out keeps its default
    // and matches an expected message that does not name it.
    T got;
    ByteReader r(payload);
    res.ok = got.decode(r);
    // Recorded even when decode returns true, so that a decoder which accepts a payload with the
    // error flag set does not go unnoticed.
    res.error = r.error;
    // After a failure the message may be half filled, so its encoding would mean nothing and is
    // skipped.
    if (res.ok) res.decoded_bytes = encoding_of(got);
    res.expected_bytes = encoding_of(expected);
    return res;
}

// T is deduced from the expected message, and that one type picks the code, the decoder and the
// encoder. A case can therefore not name one message and decode another.
template <class T>
WireCase decodes(std::string label, std::string hex, T expected, Form form = Form::Exact) {
    // The lambda captures expected by value because the case outlives this call's parameters; a
    // reference would dangle once the function returns.
    return WireCase{std::move(label), code_of<T>(), std::move(hex), Expect::Decodes, form,
                    [expected](const std::vector<uint8_t>& p) { return run_decode(p, expected); }};
}

// No parameter mentions T, so callers must spell it out, as in fails<BlockListBroadcast>(...). The
// default outcome is a payload that runs short; cases over a cap pass FailsClean.
template <class T>
WireCase fails(std::string label, std::string hex, Expect expect = Expect::FailsWithError) {
    // There is no expected message, so a default T{} fills that argument of run_decode. The lambda
    // needs no capture.
    return WireCase{std::move(label), code_of<T>(), std::move(hex), expect, Form::Exact,
                    [](const std::vector<uint8_t>& p) { return run_decode(p, T{}); }};
}

// Appends piece n times, and gives an empty string for n = 0. Callers end the piece with a space
// to keep the text readable: repeat("ee ", 16) stands for 16 bytes, not 16 characters.
inline std::string repeat(std::string_view piece, size_t n) {
    std::string s;
    s.reserve(piece.size() * n);
    for (size_t i = 0; i < n; ++i) s += piece;
    return s;
}

// A direct message with every field empty or 0: 46 bytes.
inline const std::string kEmptyDm =
    "00 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00 00 00 00 | 00 00 | 00 00 00 00 |"
    "00 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00 00 | 00 00 ";

// Signature block: key 01 02, signature 03, signed at 0x10, hashes AA.
inline const std::string kSignature = "02 00 00 00 01 02 | 01 00 00 00 03 | 10 00 00 00 00 00 00 00 | 01 00 00 00 aa";
// The decoded form of kSignature; change both together. The text comes to 24 bytes: 4 + 2 for the
// key, 4 + 1 for the signature, 8 for the time and 4 + 1 for the hashes.
inline MessageSignature signature_one() {
    return MessageSignature{.signing_key = {1, 2}, .signature = {3}, .signed_at = 0x10, .file_hashes = {0xAA}};
}

// FriendInfo 5 "al", friends, online, key AA BB; what follows the key varies per case.
inline const std::string kFriendHead = "01 00 | 05 00 00 00 | 02 00 61 6c | 02 | 01 | 02 00 00 00 aa bb";
// The friend described by kFriendHead, with last_active and note left at their defaults for
// callers to set. That text begins with the list count "01 00 | ", which is 8 characters long and
// not part of the friend; the two-friend case drops it with substr(8) and writes its own count.
inline FriendInfo friend_al() {
    return FriendInfo{.user_id = 5, .username = "al", .status = 2, .online = true, .public_key = {0xAA, 0xBB}};
}

// DmThreadInfo 1 in conversation 2 on message 3, "t", by 4 "c", extras 5, 6, 7.
inline const std::string kDmThread =
    "01 00 00 00 00 00 00 00 | 02 00 00 00 00 00 00 00 | 03 00 00 00 00 00 00 00 | 01 00 74 |"
    "04 00 00 00 | 01 00 63 | 05 00 00 00 00 00 00 00 | 06 00 00 00 00 00 00 00 | 07 00 00 00";
// The decoded form of kDmThread; change both together. The text is 54 bytes: 46 of fixed-size
// fields plus 2 + 1 for each of the two one-letter texts.
inline DmThreadInfo dm_thread_one() {
    return DmThreadInfo{.thread_id = 1, .conversation_id = 2, .parent_message_id = 3, .title = "t",
                        .creator_id = 4, .creator_name = "c", .extra_a = 5, .extra_b = 6, .extra_value = 7};
}

// Builds the whole table anew on each call. A message may have several rows, for example a full
// payload, one cut before an optional field and one that must fail. Numbers in the payloads are
// little-endian, and text carries a 2-byte length in front.
inline std::vector<WireCase> wire_cases() {
    std::vector<WireCase> c;

    // ---- friends and keys ----
    c.push_back(decodes("friend request with note", "03 00 62 6f 62 | 02 00 68 69",
                        AddFriendRequest{.username = "bob", .note = "hi"}, Form::Optional));
    // Five bytes decode to an empty note, but the encoder writes that note as a zero length and so
    // produces seven. That difference makes the case Loose.
    c.push_back(decodes("friend request without its note", "03 00 62 6f 62", AddFriendRequest{.username = "bob"},
                        Form::Loose));
    c.push_back(decodes("incoming friend request without its note", "07 00 00 00 | 03 00 62 6f 62",
                        FriendRequestBroadcast{.user_id = 7, .username = "bob"}, Form::Loose));
    {
        // Eight different byte values show the byte order: 0x0102030405060708 must appear on the
        // wire as 08 07 06 05 04 03 02 01. Equal bytes would hide a swap.
        FriendInfo full = friend_al();
        full.last_active = 0x0102030405060708;
        full.note = "n";
        // 11 bytes follow the key: 8 for the activity time, then 3 for the note. The form is
        // Optional because the same friend may also end right after the key or right after the
        // time.
        c.push_back(decodes("friend with every field", kFriendHead + "| 08 07 06 05 04 03 02 01 | 01 00 6e",
                            FriendListResponse{.friends = {full}}, Form::Optional));
        // Nothing follows the key, so both later fields keep their defaults. This is the shortest
        // form a friend can have here.
        c.push_back(decodes("friend ending after its key", kFriendHead, FriendListResponse{.friends = {friend_al()}},
                            Form::Loose));
        FriendInfo noted = friend_al();
        // The text takes 2 + 4 = 6 bytes. That is too few for the 8-byte activity time, so the
        // decoder has to read the rest as a note.
        noted.note = "note";
        c.push_back(decodes("friend with a note and no activity time", kFriendHead + "| 04 00 6e 6f 74 65",
                            FriendListResponse{.friends = {noted}}, Form::Loose));
        // The object can be reused because the previous case already holds its own copy of the
        // friend.
        noted.note = "notes";
        // 2 + 5 = 7 bytes is the longest rest that still counts as a note alone. With one byte
        // more it is read as a time, as the next case shows.
        c.push_back(decodes("friend with 7 bytes after its key: a note", kFriendHead + "| 05 00 6e 6f 74 65 73",
                            FriendListResponse{.friends = {noted}}, Form::Loose));
        FriendInfo timed = friend_al();
        timed.last_active = 0x0102030405060708;
        // Exactly 8 bytes remain, which is enough for the time and leaves nothing for the note.
        // Together with the 7-byte case this pins the boundary from both sides.
        c.push_back(decodes("friend with an activity time and no note", kFriendHead + "| 08 07 06 05 04 03 02 01",
                            FriendListResponse{.friends = {timed}}, Form::Loose));
        // Within a list the next element's bytes count as remaining, so the first element reads both.
        c.push_back(decodes("two friends",
                            "02 00 |" + kFriendHead.substr(8) + "| 00 00 00 00 00 00 00 00 | 00 00 |" +
                                kFriendHead.substr(8) +
                                "| 00 00 00 00 00 00 00 00 | 00 00",
                            FriendListResponse{.friends = {friend_al(), friend_al()}}, Form::Optional));
    }
    c.push_back(decodes("friend came online", "09 00 00 00 | 01", FriendPresenceBroadcast{.user_id = 9, .online = true}));
    c.push_back(decodes("friend action result", "01 | 01 00 61 | 00 00",
                        FriendActionResponse{.success = true, .text1 = "a"}));
    // The inner braces fill the sub-object that holds user_id; a designated initialiser cannot
    // name a nested field from the outer level. The same double braces appear below wherever a
    // message keeps its fields in such a part.
    c.push_back(decodes("accept friend request", "2a 00 00 00", AcceptFriendRequest{{.user_id = 42}}));
    // 299 is 256 + 43, so the wire holds 2b 01. An id above 255 shows that more than the lowest
    // byte is read.
    c.push_back(decodes("block user", "2b 01 00 00", BlockUserRequest{{.user_id = 299}}));
    // Binary data has a 4-byte length in front, unlike text with its 2 bytes.
    c.push_back(decodes("public key upload", "03 00 00 00 01 02 03", PublicKeyUploadRequest{.public_key = {1, 2, 3}}));
    c.push_back(decodes("public key upload refused", "00 | 03 00 62 61 64",
                        PublicKeyUploadResponse{{.success = false, .error = "bad"}}));
    // A zero length is valid: the user without a key decodes to an empty key and does not count as
    // a failure.
    c.push_back(decodes("public key of a user without one", "0c 00 00 00 | 00 00 00 00",
                        PublicKeyResponse{.user_id = 12}));
    // This count takes 4 bytes, whereas the friend list's takes 2. The width belongs to each
    // message's layout and cannot be carried over from another list.
    c.push_back(decodes("block list of two", "02 00 00 00 | 01 00 00 00 | 02 00 00 00",
                        BlockListBroadcast{.blocked_ids = {1, 2}}));
    c.push_back(decodes("empty block list", "00 00 00 00", BlockListBroadcast{}));
    // 10000 is 0x2710, hence 10 27. The count at the cap itself must be accepted, so the limit is
    // inclusive. The head joins the first element without a space, which changes nothing because
    // spaces carry no meaning.
    c.push_back(decodes("block list at its cap", "10 27 00 00" + repeat("07 00 00 00 ", 10000),
                        BlockListBroadcast{.blocked_ids = std::vector<uint32_t>(10000, 7)}));
    // All 10001 elements (0x2711) are present, so running out of bytes cannot be the reason for
    // the refusal. Shortening the payload could turn this into a different failure.
    c.push_back(fails<BlockListBroadcast>("block list over its cap", "11 27 00 00" + repeat("07 00 00 00 ", 10001),
                                          Expect::FailsClean));
    // A count of 3 is well under the cap but needs 12 bytes, and 2 are there. The failure
    // therefore has to set the error flag.
    c.push_back(fails<BlockListBroadcast>("block list count beyond the payload", "03 00 00 00 | 01 00"));

    // ---- direct messages ----
    c.push_back(decodes("open a two-person conversation", "01 00 | 07 00 00 00 | 00 00",
                        OpenDmRequest{.member_ids = {7}}));
    // Two keys follow the two members, and the second is empty. An empty key still takes its
    // 4-byte zero length, so it keeps its place in the list.
    c.push_back(decodes("open a group conversation",
                        "02 00 | 07 00 00 00 | 08 00 00 00 | 02 00 | 01 00 00 00 aa | 00 00 00 00",
                        OpenDmRequest{.member_ids = {7, 8}, .wrapped_keys = {{0xAA}, {}}}));
    c.push_back(decodes("conversation opened", "01 | 10 00 00 00 00 00 00 00 | 01 00 07 00 00 00 | 00 00",
                        OpenDmResponse{.success = true, .conversation_id = 16, .member_ids = {7}}));
    // Ids and names are separate lists, each with its own count, and not pairs. Both must be read
    // in full before the group flag.
    c.push_back(decodes("conversation list",
                        "01 00 | 11 00 00 00 00 00 00 00 | 02 00 07 00 00 00 08 00 00 00 | 02 00 01 00 61 01 00 62 |"
                        "01 | 01 00 00 00 ff | 07 00 00 00 | 01",
                        DmListResponse{.conversations = {DmConversation{.conversation_id = 17,
                                                                        .member_ids = {7, 8},
                                                                        .member_names = {"a", "b"},
                                                                        .is_group = true,
                                                                        .wrapped_key = {0xFF},
                                                                        .owner_id = 7,
                                                                        .pinned = true}}}));
    c.push_back(decodes("send a direct message",
                        "01 00 00 00 00 00 00 00 | 02 00 00 00 c1 c2 | 10 00 00 00 00 00 00 00 |"
                        "20 00 00 00 00 00 00 00 | 01 00 05 00 00 00 00 00 00 00",
                        SendDmRequest{.conversation_id = 1, .ciphertext = {0xC1, 0xC2}, .sent_at = 16,
                                      .reply_to_id = 32, .attachment_ids = {5}}));
    // Covers both nested lists. The attachment's flag 01 is followed by 4 zero bytes for what the
    // expected attachment leaves at its default. In the reaction, 01 00 after the emoji is the
    // count field and the next 01 00 is the length of user_ids; the two are separate values on the
    // wire.
    c.push_back(decodes(
        "direct message with an attachment and a reaction",
        "01 00 00 00 00 00 00 00 | 02 00 00 00 00 00 00 00 | 03 00 00 00 | 01 00 73 | 01 00 00 00 cc |"
        "04 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 |"
        "01 00 | 09 00 00 00 00 00 00 00 03 00 61 2f 62 01 00 66 01 00 00 00 00 |"
        "01 00 | 01 00 78 01 00 01 00 03 00 00 00",
        DmMessageBroadcast{.conversation_id = 1, .message_id = 2, .sender_id = 3, .sender_name = "s",
                           .ciphertext = {0xCC}, .sent_at = 4, .reply_to_id = 0,
                           .attachments = {MessageAttachment{.media_id = 9, .mime_type = "a/b", .file_name = "f",
                                                             .is_encrypted = true}},
                           .reactions = {MessageReaction{.emoji = "x", .count = 1, .user_ids = {3}}}}));
    // Two messages of 46 bytes after a 2-byte count, 94 bytes in all. Even an empty message has
    // this size, because each fixed field and each length is still written.
    c.push_back(decodes("batch of two direct messages", "02 00 |" + kEmptyDm + kEmptyDm,
                        DmMessageBatchBroadcast{.messages = {DmMessageBroadcast{}, DmMessageBroadcast{}}}));
    // The second message gets 12 of its 46 bytes. The batch must fail as a whole and not return
    // the first message alone.
    c.push_back(fails<DmMessageBatchBroadcast>("batch whose second message is cut short",
                                               "02 00 |" + kEmptyDm + "00 00 00 00 00 00 00 00 | 00 00 00 00"));
    // The highest and the lowest byte are both set, so a decoder that reads just 4 of the 8 bytes
    // would give 5 and be noticed.
    c.push_back(decodes("acknowledge a direct message", "05 00 00 00 00 00 00 01",
                        DmAckRequest{.message_id = 0x0100000000000005}));
    c.push_back(decodes("own read position", "01 00 00 00 00 00 00 00 | 09 00 00 00 00 00 00 00",
                        DmReadRequest{.conversation_id = 1, .last_read_id = 9}));
    // Differs from the own read position by the user id between the two 8-byte ids, so the two
    // payloads are not interchangeable.
    c.push_back(decodes("member read position", "01 00 00 00 00 00 00 00 | 04 00 00 00 | 09 00 00 00 00 00 00 00",
                        DmReadBroadcast{.conversation_id = 1, .user_id = 4, .last_read_id = 9}));
    c.push_back(decodes("pin a conversation", "03 00 00 00 00 00 00 00 | 01",
                        PinDmRequest{.conversation_id = 3, .pinned = true}));
    c.push_back(decodes("react to a direct message", "01 00 00 00 00 00 00 00 | 02 00 00 00 00 00 00 00 | 01 00 78",
                        AddDmReactionRequest{{.conversation_id = 1, .message_id = 2, .emoji = "x"}}));
    // A flag byte other than 0 counts as true. The encoder writes true as 01, so the decoded
    // message does not give these bytes back and the case is Loose.
    c.push_back(decodes("direct-message reaction with added byte 2",
                        "01 00 00 00 00 00 00 00 | 02 00 00 00 00 00 00 00 | 01 00 78 | 03 00 00 00 | 01 00 75 | 02",
                        DmReactionBroadcast{.conversation_id = 1, .message_id = 2, .emoji = "x", .user_id = 3,
                                            .username = "u", .added = true},
                        Form::Loose));

    // ---- calls ----
    c.push_back(decodes("start a call", "06 00 00 00 00 00 00 00", DmCallStartRequest{.conversation_id = 6}));
    // The 16 token bytes stand without a length in front because their number is fixed. Port 8080
    // is 0x1f90 and appears as 90 1f in 2 bytes.
    c.push_back(decodes("incoming call",
                        "01 00 00 00 00 00 00 00 | 02 00 00 00 | 01 00 63 | 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d "
                        "0e 0f | 90 1f | 03 00 00 00",
                        DmCallBroadcast{.conversation_id = 1, .caller_id = 2, .caller_name = "c",
                                        .voice_token = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                        .udp_port = 8080, .call_id = 3}));
    c.push_back(decodes("hang up", "03 00 00 00", DmCallHangUpRequest{{.call_id = 3}}));
    // Participants and tokens are two lists with a 4-byte count each. Every token is a plain run
    // of 16 bytes, so the payload has to supply exactly 16 for the one announced.
    c.push_back(decodes("running call",
                        "03 00 00 00 | 01 00 00 00 00 00 00 00 | 01 | 01 00 00 00 | 02 00 00 00 | 01 00 00 00 |" +
                            repeat("ee ", 16),
                        DmCallStateBroadcast{.call_id = 3, .conversation_id = 1, .active = true,
                                             .participant_ids = {2}, .tokens = {std::array<uint8_t, 16>{
                                                                         0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee,
                                                                         0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee}}}));
    // A call that has ended still carries both counts, as zeros; they are not optional.
    c.push_back(decodes("call over", "03 00 00 00 | 01 00 00 00 00 00 00 00 | 00 | 00 00 00 00 | 00 00 00 00",
                        DmCallStateBroadcast{.call_id = 3, .conversation_id = 1}));
    // 101 is 0x65. The 404 bytes of ids and the token count after them are all present, which
    // leaves the cap of 100 as the reason to refuse.
    c.push_back(fails<DmCallStateBroadcast>(
        "call with 101 participants",
        "03 00 00 00 | 01 00 00 00 00 00 00 00 | 01 | 65 00 00 00" + repeat("02 00 00 00 ", 101) + "00 00 00 00",
        Expect::FailsClean));
    // The participant list is empty here, so it is the token count that must be refused by its own
    // limit. 101 tokens take 1616 bytes, and they are all supplied.
    c.push_back(fails<DmCallStateBroadcast>(
        "call with 101 tokens",
        "03 00 00 00 | 01 00 00 00 00 00 00 00 | 01 | 00 00 00 00 | 65 00 00 00" + repeat("ee ", 101 * 16),
        Expect::FailsClean));
    // 100 (0x64) is still accepted. The token list is empty at the same time, so decoding does not
    // require the two lists to have equal length.
    c.push_back(decodes("call with 100 participants",
                        "03 00 00 00 | 01 00 00 00 00 00 00 00 | 01 | 64 00 00 00" + repeat("02 00 00 00 ", 100) +
                            "00 00 00 00",
                        DmCallStateBroadcast{.call_id = 3, .conversation_id = 1, .active = true,
                                             .participant_ids = std::vector<uint32_t>(100, 2)}));

    // ---- roles and moderation ----
    {
        // The permission value has bit 31 set and is written in 8 bytes as 00 00 00 80 00 00 00
        // 00. Passing it through a signed 32-bit number would fill the upper half with ff.
        RoleInfo role{.role_id = 1, .name = "mod", .permissions = 0x80000000, .color = "#ff0000", .position = 2,
                      .icon = {0x89}};
        // The second list assigns role ids to users. It does not have to match the first one: role
        // 2 is assigned here although just role 1 is described.
        c.push_back(decodes("role list",
                            "01 00 | 01 00 00 00 | 03 00 6d 6f 64 | 00 00 00 80 00 00 00 00 | 07 00 23 66 66 30 30 30 "
                            "30 | 02 00 00 00 | 01 00 00 00 89 | 01 00 | 05 00 00 00 | 02 00 01 00 00 00 02 00 00 00",
                            RoleListResponse{.roles = {role}, .user_roles = {UserRoles{.user_id = 5, .role_ids = {1, 2}}}}));
        // The list case above keeps its own copy of the role, so clearing the icon affects the
        // next case alone.
        role.icon.clear();
        // Passes the record itself instead of a list message. Inside the list the user-role count
        // would follow, and its bytes would count as remaining, so the role could not end early
        // there. The 30 bytes stop after the position; the encoder adds a 4-byte zero length for
        // the icon.
        c.push_back(decodes("role without its icon",
                            "01 00 00 00 | 03 00 6d 6f 64 | 00 00 00 80 00 00 00 00 | 07 00 23 66 66 30 30 30 30 | "
                            "02 00 00 00",
                            role, Form::Loose));
    }
    // 1440 minutes are 0x5a0, so the wire holds a0 05 00 00. The form is Optional because the
    // first 9 of the 13 bytes decode by themselves.
    c.push_back(decodes("give a role for a day", "05 00 00 00 | 01 00 00 00 | 01 | a0 05 00 00",
                        AssignRoleRequest{.user_id = 5, .role_id = 1, .assign = true, .duration_minutes = 1440},
                        Form::Optional));
    // The duration keeps its default. The encoder writes it anyway and returns 13 bytes for these
    // 9.
    c.push_back(decodes("give a role, 9 bytes", "05 00 00 00 | 01 00 00 00 | 01",
                        AssignRoleRequest{.user_id = 5, .role_id = 1, .assign = true}, Form::Loose));
    // With 3 bytes left a 4-byte duration cannot be read, so it keeps its default and decode still
    // succeeds. Leftover bytes are tolerated here, while the edited-message broadcast below fails
    // in a similar position.
    c.push_back(decodes("give a role, 3 stray bytes skip the duration", "05 00 00 00 | 01 00 00 00 | 01 | a0 05 00",
                        AssignRoleRequest{.user_id = 5, .role_id = 1, .assign = true}, Form::Loose));
    c.push_back(decodes("role given", "01 00 00", AssignRoleResponse{{.success = true}}));
    c.push_back(decodes("delete a message", "04 00 00 00 | 08 00 00 00 00 00 00 00",
                        DeleteMessageRequest{{.channel_id = 4, .message_id = 8}}));
    c.push_back(decodes("message deleted", "04 00 00 00 | 08 00 00 00 00 00 00 00",
                        MessageDeletedBroadcast{{.channel_id = 4, .message_id = 8}}));
    c.push_back(decodes("move a user", "01 00 00 00 | 02 00 00 00", MoveUserRequest{.user_id = 1, .channel_id = 2}));
    // 3600 seconds are 0x0e10, written as 10 0e 00 00. The single bytes before it are the action
    // and the on/off flag, in that order.
    c.push_back(decodes("timeout from a report", "04 00 00 00 | 02 | 01 | 10 0e 00 00 | 09 00 52 65 70 6f 72 74 20 23 37",
                        ModerateUserRequest{.user_id = 4, .action = 2, .enabled = true, .duration_seconds = 3600,
                                            .reason = "Report #7"}));
    // Unlike the request, the broadcast has an 8-byte expiry time between duration and reason.
    // Decoding one as the other would take the time for the text's length.
    c.push_back(decodes("restriction changed",
                        "04 00 00 00 | 01 | 01 | 3c 00 00 00 | 00 10 00 00 00 00 00 00 | 01 00 72",
                        ModerationBroadcast{.user_id = 4, .action = 1, .enabled = true, .duration_seconds = 60,
                                            .expires_at = 0x1000, .reason = "r"}));
    // TOPIC_REMOVE travels as a text of one byte with the value 1. Removing a topic is therefore a
    // value of its own and differs from an empty text.
    c.push_back(decodes("channel update with every field",
                        "07 00 00 00 | 01 00 6e | 01 | 05 00 00 00 | 01 00 01 | 3c 00 00 00",
                        ChannelUpdateRequest{.channel_id = 7, .name = "n", .is_private = 1, .entry_sound_id = 5,
                                             .topic = ChannelUpdateRequest::TOPIC_REMOVE, .slowmode_seconds = 60},
                        Form::Optional));
    // The name is empty but present as 00 00, because the optional part begins after the privacy
    // byte.
    c.push_back(decodes("channel update ending after privacy", "07 00 00 00 | 00 00 | 01",
                        ChannelUpdateRequest{.channel_id = 7, .is_private = 1}, Form::Loose));
    // Three bytes are too few for the 4-byte sound id, so they are read as a topic: length 1, then
    // "x". The privacy byte ff is the field's default, which is why the expected message does not
    // name it.
    c.push_back(decodes("channel update with 3 bytes after privacy: a topic", "07 00 00 00 | 00 00 | ff | 01 00 78",
                        ChannelUpdateRequest{.channel_id = 7, .topic = "x"}, Form::Loose));
    // 8 + 2 + 1 + 1 + 1 + 8 = 21 bytes. The three flags stand in the order is_owner, text_muted,
    // extra_flag, and setting just the middle one shows that they are not swapped.
    c.push_back(decodes("permissions without roles (21 bytes)",
                        "ff ff 00 00 00 00 00 00 | 00 00 | 00 | 01 | 00 | 00 e0 00 00 00 00 00 00",
                        PermissionsBroadcast{.permissions = 0xFFFF, .text_muted = true, .muted_until = 0xE000}));
    // The outer two flags are set and the middle one is clear, the reverse of the case before.
    // Between them the two cases catch any exchange of neighbouring flags.
    c.push_back(decodes("permissions with roles and the owner flag",
                        "00 00 00 80 00 00 00 00 | 02 00 01 00 00 00 02 00 00 00 | 01 | 00 | 01 | 00 00 00 00 00 00 00 00",
                        PermissionsBroadcast{.permissions = 0x80000000, .role_ids = {1, 2}, .is_owner = true,
                                             .extra_flag = true}));
    // The edit takes 16 bytes and the signature block 24. A payload that stops after the first 16
    // decodes as an unsigned edit, hence Optional.
    c.push_back(decodes("signed edit", "03 00 00 00 | 09 00 00 00 00 00 00 00 | 02 00 68 69 |" + kSignature,
                        EditMessageRequest{.channel_id = 3, .message_id = 9, .text = "hi", .signature = signature_one()},
                        Form::Optional));
    // The signature stays empty. The encoder still writes a block of zero lengths and a zero time,
    // so the bytes differ from this payload.
    c.push_back(decodes("edit without its signature", "03 00 00 00 | 09 00 00 00 00 00 00 00 | 02 00 68 69",
                        EditMessageRequest{.channel_id = 3, .message_id = 9, .text = "hi"}, Form::Loose));
    // The edit time stands between text and signature, so a signature can be present just when the
    // time is there too.
    c.push_back(decodes("message edited, signed",
                        "03 00 00 00 | 09 00 00 00 00 00 00 00 | 02 00 68 69 | 77 00 00 00 00 00 00 00 |" + kSignature,
                        MessageEditedBroadcast{.channel_id = 3, .message_id = 9, .text = "hi", .edited_at = 0x77,
                                               .signature = signature_one()},
                        Form::Optional));
    // Ends before the time, so both the time and the signature keep their defaults.
    c.push_back(decodes("message edited, ending after the text", "03 00 00 00 | 09 00 00 00 00 00 00 00 | 02 00 68 69",
                        MessageEditedBroadcast{.channel_id = 3, .message_id = 9, .text = "hi"}, Form::Loose));
    // Four bytes are more than nothing but less than the 8-byte time. Here that is an error and
    // not an early end, which differs from how the role duration handles stray bytes.
    c.push_back(fails<MessageEditedBroadcast>("message edited with 4 bytes after the text",
                                              "03 00 00 00 | 09 00 00 00 00 00 00 00 | 02 00 68 69 | 00 00 00 00"));
    c.push_back(decodes("create a role", "01 00 72 | 01 00 00 00 00 00 00 00 | 00 00 | 03 00 00 00",
                        CreateRoleRequest{.name = "r", .permissions = 1, .position = 3}));
    c.push_back(decodes("role created", "01 | 0b 00 00 00 | 00 00",
                        CreateRoleResponse{.success = true, .role_id = 11}));
    // 0x400 is written as 00 04 in 8 bytes. The payload ends with the colour and has no position,
    // unlike the request that creates a role.
    c.push_back(decodes("update a role", "0b 00 00 00 | 01 00 72 | 00 04 00 00 00 00 00 00 | 02 00 23 61",
                        UpdateRoleRequest{.role_id = 11, .name = "r", .permissions = 0x400, .color = "#a"}));
    c.push_back(decodes("delete a role", "0b 00 00 00", DeleteRoleRequest{.role_id = 11}));
    c.push_back(decodes("kick", "06 00 00 00 | 0f 00 4b 69 63 6b 65 64 20 62 79 20 61 64 6d 69 6e",
                        KickUserRequest{.user_id = 6, .reason = "Kicked by admin"}));
    c.push_back(decodes("kick refused", "00 | 01 00 6e", KickUserResponse{{.success = false, .error = "n"}}));
    c.push_back(decodes("scheduled notice", "02 00 68 69 | 00 01 00 00 00 00 00 00",
                        ServerBroadcastRequest{.text = "hi", .scheduled_at = 256}));
    // The allow and deny masks are separate 8-byte fields, so 4 + 4 + 8 + 8 gives 24. Bit 31 is
    // set in the second one to show that its full width is kept.
    c.push_back(decodes("channel override (24 bytes)",
                        "04 00 00 00 | 02 00 00 00 | 01 00 00 00 00 00 00 00 | 00 00 00 80 00 00 00 00",
                        SetChannelOverrideRequest{{.channel_id = 4, .role_id = 2, .allow = 1, .deny = 0x80000000}}));
    // The channel id occurs twice, once for the reply and once inside the override. Both are part
    // of the layout and must be written.
    c.push_back(decodes("channel overrides",
                        "04 00 00 00 | 01 00 | 04 00 00 00 | 02 00 00 00 | 01 00 00 00 00 00 00 00 | "
                        "02 00 00 00 00 00 00 00",
                        ChannelOverridesResponse{.channel_id = 4, .overrides = {PermissionOverride{
                                                                      .channel_id = 4, .role_id = 2, .allow = 1, .deny = 2}}}));
    c.push_back(decodes("ask for a channel's overrides", "04 00 00 00", ChannelOverridesRequest{.channel_id = 4}));

    // ---- reactions, custom emoji, profile ----
    c.push_back(decodes("add a reaction", "02 00 00 00 00 00 00 00 | 01 00 78", AddReactionRequest{{2, "x"}}));
    // The channel id sits between the message id and the emoji, unlike in the direct-message
    // reaction. Byte 2 again reads as true and is written back as 01.
    c.push_back(decodes("reaction with added byte 2",
                        "02 00 00 00 00 00 00 00 | 05 00 00 00 | 01 00 78 | 03 00 00 00 | 01 00 75 | 02",
                        ReactionBroadcast{.message_id = 2, .channel_id = 5, .emoji = "x", .user_id = 3,
                                          .username = "u", .added = true},
                        Form::Loose));
    // The expected message leaves added at false, which matches the final 00. The encoder uses
    // that same byte, so this payload can be Exact where byte 2 could not.
    c.push_back(decodes("reaction removed",
                        "02 00 00 00 00 00 00 00 | 05 00 00 00 | 01 00 78 | 03 00 00 00 | 01 00 75 | 00",
                        ReactionBroadcast{.message_id = 2, .channel_id = 5, .emoji = "x", .user_id = 3,
                                          .username = "u"}));
    c.push_back(decodes("upload a custom emoji", "02 00 6f 6b | 02 00 00 00 89 50",
                        UploadCustomEmojiRequest{.name = "ok", .image = {0x89, 0x50}}));
    c.push_back(decodes("custom emoji reply", "01 | 01 00 61 | 01 00 62",
                        UploadCustomEmojiResponse{.success = true, .text1 = "a", .text2 = "b"}));
    c.push_back(decodes("delete a custom emoji", "02 00 6f 6b", DeleteCustomEmojiRequest{.name = "ok"}));
    c.push_back(decodes("empty custom emoji list", "00 00", CustomEmojiListBroadcast{}));
    c.push_back(decodes("custom emoji list", "01 00 | 02 00 6f 6b | 01 00 65 | 09 00 00 00 | 01 00 00 00 47",
                        CustomEmojiListBroadcast{.emojis = {CustomEmoji{.name = "ok", .extra_text = "e",
                                                                        .extra_value = 9, .image = {0x47}}}}));
    // An image of length 0 is a valid upload and is what stands for removal, so the decoder must
    // accept it.
    c.push_back(decodes("remove the own avatar", "00 00 00 00", UploadAvatarRequest{}));
    c.push_back(decodes("avatar stored", "01 00 00", UploadAvatarResponse{{.success = true}}));
    c.push_back(decodes("avatar pushed", "05 00 00 00 | 01 00 00 00 ff", UserAvatarBroadcast{.user_id = 5, .image = {0xFF}}));
    c.push_back(decodes("ask for an avatar", "05 00 00 00", UserAvatarRequest{{.user_id = 5}}));
    // One flag byte stands before the image length. The avatar broadcast above has no such byte,
    // so the two layouts are not interchangeable.
    c.push_back(decodes("no avatar", "05 00 00 00 | 00 | 00 00 00 00", UserAvatarResponse{.user_id = 5}));
    c.push_back(decodes("set the bio", "02 00 68 69", SetBioRequest{.bio = "hi"}));
    c.push_back(decodes("store a user setting", "10 00 64 6d 5f 72 65 61 64 5f 72 65 63 65 69 70 74 73 | 01 00 31",
                        SetUserSettingRequest{{.key = "dm_read_receipts", .value = "1"}}));
    c.push_back(decodes("user setting stored", "01 | 01 00 6b | 01 00 76",
                        SetUserSettingResponse{.success = true, .key = "k", .value = "v"}));
    // 1000 is 0x3e8, hence e8 03. A setting with empty key and value takes 4 bytes, two lengths of
    // 2, which is why the repeated piece is four zeros.
    c.push_back(decodes("user settings at their cap", "e8 03 00 00" + repeat("00 00 00 00 ", 1000),
                        UserSettingListResponse{.settings = std::vector<UserSetting>(1000)}));
    // 1001 is 0x3e9, and all 1001 settings are present. The refusal comes from the count, so the
    // error flag must stay clear.
    c.push_back(fails<UserSettingListResponse>("user settings over their cap", "e9 03 00 00" + repeat("00 00 00 00 ", 1001),
                                               Expect::FailsClean));
    // Three settings need at least 12 bytes and 2 are there, so this failure sets the error flag
    // although the count is far below the cap.
    c.push_back(fails<UserSettingListResponse>("user settings count beyond the payload", "03 00 00 00 | 00 00"));
    c.push_back(decodes("one user setting", "01 00 00 00 | 01 00 6b | 01 00 76",
                        UserSettingListResponse{.settings = {UserSetting{.key = "k", .value = "v"}}}));

    // ---- soundboard and link previews ----
    c.push_back(decodes("register a sound", "01 00 73 | 09 00 00 00 00 00 00 00 | 01 00 65",
                        RegisterSoundRequest{.name = "s", .media_id = 9, .emoji = "e"}, Form::Optional));
    c.push_back(decodes("register a sound without its emoji", "01 00 73 | 09 00 00 00 00 00 00 00",
                        RegisterSoundRequest{.name = "s", .media_id = 9}, Form::Loose));
    c.push_back(decodes("sound registered", "01 | 04 00 00 00 | 00 00",
                        RegisterSoundResponse{.success = true, .sound_id = 4}));
    // 1.5 is 0x3fc00000 as a 32-bit float and appears as 00 00 c0 3f. The list is Optional because
    // the last sound may end before its emoji; the first one cannot, as the bytes of the second
    // count as remaining.
    c.push_back(decodes("soundboard of two",
                        "02 00 | 01 00 00 00 | 01 00 61 | 02 00 00 00 00 00 00 00 | 00 00 c0 3f | 01 00 65 |"
                        "03 00 00 00 | 00 00 | 04 00 00 00 00 00 00 00 | 00 00 00 00 | 00 00",
                        SoundListResponse{.sounds = {SoundInfo{.sound_id = 1, .name = "a", .media_id = 2,
                                                               .duration_seconds = 1.5f, .emoji = "e"},
                                                     SoundInfo{.sound_id = 3, .media_id = 4}}},
                        Form::Optional));
    // Works because the sound is the last element and nothing follows the list. Its emoji stays
    // empty.
    c.push_back(decodes("sound without its emoji", "01 00 | 01 00 00 00 | 01 00 61 | 02 00 00 00 00 00 00 00 | 00 00 c0 3f",
                        SoundListResponse{.sounds = {SoundInfo{.sound_id = 1, .name = "a", .media_id = 2,
                                                               .duration_seconds = 1.5f}}},
                        Form::Loose));
    // The last 4 bytes belong to what the case leaves at its default. They are required, so the
    // 4-byte payload of a delete request would not do here.
    c.push_back(decodes("play a sound (8 bytes)", "05 00 00 00 | 00 00 00 00", SoundPlayBroadcast{.sound_id = 5}));
    c.push_back(decodes("delete a sound", "05 00 00 00", DeleteSoundRequest{.sound_id = 5}));
    c.push_back(decodes("sound deleted", "01 00 00", DeleteSoundResponse{{.success = true}}));
    c.push_back(decodes("change a sound's emoji", "05 00 00 00 | 01 00 65", SetSoundEmojiRequest{.sound_id = 5, .emoji = "e"}));
    // The address is taken as plain text: "h:/" is not a complete one and still has to decode.
    c.push_back(decodes("ask for a link preview", "02 00 00 00 00 00 00 00 | 05 00 00 00 | 03 00 68 3a 2f",
                        LinkPreviewRequest{.message_id = 2, .channel_id = 5, .url = "h:/"}));
    // The preview's fields stand in line with no length or marker around them, and the ok flag
    // comes after the image. The flag can therefore be read just after the whole preview has been
    // read.
    c.push_back(decodes("link preview",
                        "02 00 00 00 00 00 00 00 | 05 00 00 00 | 03 00 68 3a 2f | 01 00 74 | 01 00 64 | 01 00 78 |"
                        "01 00 73 | 01 00 00 00 ff | 01",
                        LinkPreviewResponse{.message_id = 2, .channel_id = 5,
                                            .preview = LinkPreview{.url = "h:/", .title = "t", .description = "d",
                                                                   .extra_text = "x", .site_name = "s", .image = {0xFF}},
                                            .ok = true}));

    // ---- server appearance and settings ----
    c.push_back(decodes("theme without colours", "02 00 74 31 | 00 00", ServerThemeBroadcast{.name = "t1"}));
    // Each channel is a 32-bit float: 1.0 is 00 00 80 3f and 0.5 is 00 00 00 3f. Red and green
    // differ, so swapping those two would show.
    c.push_back(decodes("theme with one colour",
                        "02 00 74 31 | 01 00 | 02 00 62 67 | 00 00 80 3f | 00 00 00 3f | 00 00 00 00 | 00 00 80 3f",
                        ServerThemeBroadcast{.name = "t1",
                                             .colors = {ServerThemeColor{.key = "bg", .r = 1.0f, .g = 0.5f, .b = 0.0f, .a = 1.0f}}}));
    c.push_back(decodes("probe answer", "01 00 73 | 02 00 66 70 | 03 00 00 00 | 64 00 00 00 | 07 | 01 00 64",
                        ServerInfoResponse{.server_name = "s", .fingerprint = "fp", .online_count = 3,
                                           .max_users = 100, .extra_byte = 7, .description = "d"}));
    // The extra byte and the description are required. Ending on a clean field boundary does not
    // make the rest optional.
    c.push_back(fails<ServerInfoResponse>("probe answer ending after max_users",
                                          "01 00 73 | 02 00 66 70 | 03 00 00 00 | 64 00 00 00"));
    c.push_back(decodes("server icon", "02 00 00 00 89 50", UploadServerIconRequest{{.image = {0x89, 0x50}}}));
    c.push_back(decodes("server icon stored with success byte 2", "02 | 00 00",
                        UploadServerIconResponse{{.success = true}}, Form::Loose));
    c.push_back(decodes("banner pushed", "01 00 00 00 47", ServerBannerBroadcast{{.image = {0x47}}}));
    c.push_back(decodes("role icon", "03 00 00 00 | 01 00 00 00 47", UploadRoleIconRequest{.role_id = 3, .image = {0x47}}));
    // The value is the text "false" with its length, not a flag byte. The real flag is the 01 for
    // owner_only; the last 00 is for what the case leaves at its default.
    c.push_back(decodes("server settings",
                        "01 00 | 08 00 6c 6f 63 6b 64 6f 77 6e | 05 00 66 61 6c 73 65 | 01 | 00",
                        ServerSettingListResponse{.settings = {ServerSetting{.key = "lockdown", .value = "false",
                                                                             .owner_only = true}}}));
    c.push_back(fails<ServerSettingListResponse>("server settings count beyond the payload", "05 00 | 00 00"));
    c.push_back(decodes("start a lockdown", "08 00 6c 6f 63 6b 64 6f 77 6e | 04 00 74 72 75 65",
                        SetServerSettingRequest{.key = "lockdown", .value = "true"}));
    // success is left at its default, false, which gives the leading 00. Key and value are sent
    // back even though the change was refused.
    c.push_back(decodes("setting refused", "00 | 01 00 6b | 01 00 76 | 01 00 65",
                        SetServerSettingResponse{.key = "k", .value = "v", .error = "e"}));
    c.push_back(decodes("transfer ownership", "09 00 00 00", TransferOwnershipRequest{{.user_id = 9}}));

    // ---- direct-message threads and GIF library ----
    c.push_back(decodes("start a thread", "02 00 00 00 00 00 00 00 | 03 00 00 00 00 00 00 00 | 01 00 74",
                        CreateDmThreadRequest{.conversation_id = 2, .parent_message_id = 3, .title = "t"}));
    c.push_back(decodes("thread created", "01 | 00 00 |" + kDmThread,
                        CreateDmThreadResponse{.success = true, .thread = dm_thread_one()}));
    // A refusal still carries a complete thread. An empty one takes 52 bytes, the 54 of kDmThread
    // minus its two letters, and all of them are zero.
    c.push_back(decodes("thread refused, with an empty thread", "00 | 01 00 65 |" + repeat("00 ", 52),
                        CreateDmThreadResponse{.error = "e"}));
    // The counterpart to the case above: the thread is no optional tail, so leaving it out must
    // fail even when success is 0.
    c.push_back(fails<CreateDmThreadResponse>("thread refused without its thread", "00 | 01 00 65"));
    c.push_back(decodes("ask for threads", "02 00 00 00 00 00 00 00", DmThreadListRequest{.conversation_id = 2}));
    c.push_back(decodes("no threads", "02 00 00 00 00 00 00 00 | 00 00", DmThreadListResponse{.conversation_id = 2}));
    c.push_back(decodes("one thread", "02 00 00 00 00 00 00 00 | 01 00 |" + kDmThread,
                        DmThreadListResponse{.conversation_id = 2, .threads = {dm_thread_one()}}));
    c.push_back(decodes("thread removed", "01 00 00 00 00 00 00 00 | 02 00 00 00 00 00 00 00",
                        DmThreadRemovedBroadcast{.thread_id = 1, .extra_a = 2}));
    c.push_back(decodes("post in a thread", "01 00 00 00 00 00 00 00 | 02 00 00 00 aa bb | 00 00 00 00 00 00 00 00",
                        SendDmThreadMessageRequest{.thread_id = 1, .encrypted_text = {0xAA, 0xBB}}));
    // The thread id stands once for the page and again in the message itself; each has to be
    // written and read separately.
    c.push_back(decodes("thread history",
                        "01 00 00 00 00 00 00 00 | 01 00 | 01 00 00 00 00 00 00 00 | 02 00 00 00 00 00 00 00 |"
                        "03 00 00 00 00 00 00 00 | 04 00 00 00 | 01 00 61 | 01 00 00 00 cc | 05 00 00 00 00 00 00 00 |"
                        "06 00 00 00 00 00 00 00",
                        DmThreadHistoryResponse{.thread_id = 1,
                                                .messages = {DmThreadMessageBroadcast{
                                                    .thread_id = 1, .conversation_id = 2, .message_id = 3,
                                                    .author_id = 4, .author_name = "a", .encrypted_text = {0xCC},
                                                    .timestamp = 5, .extra_a = 6}}}));
    // 8 + 8 + 2 = 18 bytes, and 50 is 0x32 in the 2-byte limit. The zeros in the middle are
    // required although the case does not name their field.
    c.push_back(decodes("newest 50 thread messages (18 bytes)",
                        "07 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 32 00",
                        DmThreadHistoryRequest{.thread_id = 7, .limit = 50}));
    c.push_back(decodes("typing in a thread (14 bytes)", "07 00 00 00 00 00 00 00 | 03 00 00 00 | 00 00",
                        DmThreadTypingBroadcast{.thread_id = 7, .user_id = 3}));
    // 13 of 14 bytes. The last field has 2 bytes and cannot be half read, so the error flag must
    // be set.
    c.push_back(fails<DmThreadTypingBroadcast>("typing in a thread, one byte short",
                                               "07 00 00 00 00 00 00 00 | 03 00 00 00 | 00"));
    c.push_back(decodes("search the whole GIF library", "00 00 | 3c 00", GifLibrarySearchRequest{.limit = 60}));
    // can_edit stands once after the list and applies to the reply, not to one GIF. extra_value
    // takes 4 bytes, extra_a and extra_b take 2 each.
    c.push_back(decodes("GIF matches",
                        "01 00 | 09 00 00 00 00 00 00 00 | 01 00 6e | 03 00 61 20 62 | 05 00 00 00 | 06 00 | 07 00 | 01",
                        GifLibrarySearchResponse{.gifs = {GifEntry{.media_id = 9, .name = "n", .tags = "a b",
                                                                   .extra_value = 5, .extra_a = 6, .extra_b = 7}},
                                                 .can_edit = true}));
    c.push_back(decodes("retag a GIF", "09 00 00 00 00 00 00 00 | 01 00 78", SetGifTagsRequest{.media_id = 9, .tags = "x"}));
    c.push_back(decodes("remove a GIF", "09 00 00 00 00 00 00 00", RemoveGifRequest{.media_id = 9}));
    c.push_back(decodes("GIF library changed", "01", GifLibraryUpdateResponse{.result = 1}));
    // An empty payload is valid just for messages without fields; this one needs its byte, so
    // decoding has to fail with the error flag.
    c.push_back(fails<GifLibraryUpdateResponse>("GIF library change without its byte", ""));

    // ---- messages that share a layout with one above; each still needs its own type to decode ----
    c.push_back(decodes("decline friend request", "2a 00 00 00", DeclineFriendRequest{{.user_id = 42}}));
    // The bytes equal those of the decline case. The message type given as the expected value is
    // what selects another code and decoder, so the case is not a duplicate.
    c.push_back(decodes("remove friend", "2a 00 00 00", RemoveFriendRequest{{.user_id = 42}}));
    c.push_back(decodes("ask for a public key", "2a 00 00 00", PublicKeyRequest{{.user_id = 42}}));
    c.push_back(decodes("unblock user", "2a 00 00 00", UnblockUserRequest{{.user_id = 42}}));
    c.push_back(decodes("accept a call", "03 00 00 00", DmCallAcceptRequest{{.call_id = 3}}));
    c.push_back(decodes("decline a call", "03 00 00 00", DmCallDeclineRequest{{.call_id = 3}}));
    c.push_back(decodes("take a direct-message reaction back",
                        "01 00 00 00 00 00 00 00 | 02 00 00 00 00 00 00 00 | 01 00 78",
                        RemoveDmReactionRequest{{.conversation_id = 1, .message_id = 2, .emoji = "x"}}));
    c.push_back(decodes("user moved", "01 00 00", MoveUserResponse{{.success = true}}));
    c.push_back(decodes("channel updated", "01 00 00", ChannelUpdateResponse{{.success = true}}));
    c.push_back(decodes("role updated", "00 01 00 65", UpdateRoleResponse{{.success = false, .error = "e"}}));
    c.push_back(decodes("role deleted", "01 00 00", DeleteRoleResponse{{.success = true}}));
    c.push_back(decodes("override set", "01 00 00", SetChannelOverrideResponse{{.success = true}}));
    // These fields are given by position, so the id has to come before the emoji. Reordering the
    // members of the shared part would break this line.
    c.push_back(decodes("take a reaction back", "02 00 00 00 00 00 00 00 | 01 00 78", RemoveReactionRequest{{2, "x"}}));
    c.push_back(decodes("bio saved", "01 00 00", SetBioResponse{{.success = true}}));
    // An empty image is a valid push and still carries its 4-byte zero length.
    c.push_back(decodes("server icon pushed", "00 00 00 00", ServerIconBroadcast{}));
    c.push_back(decodes("server banner", "01 00 00 00 47", UploadServerBannerRequest{{.image = {0x47}}}));
    c.push_back(decodes("server banner stored", "01 00 00", UploadServerBannerResponse{{.success = true}}));
    c.push_back(decodes("role icon stored", "00 01 00 65", UploadRoleIconResponse{{.success = false, .error = "e"}}));
    c.push_back(decodes("ownership transferred", "01 00 00", TransferOwnershipResponse{{.success = true}}));
    c.push_back(decodes("delete a thread", "01 00 00 00 00 00 00 00", DeleteDmThreadRequest{{.thread_id = 1}}));
    c.push_back(decodes("typing in a thread request", "01 00 00 00 00 00 00 00", DmThreadTypingRequest{{.thread_id = 1}}));
    // The two empty fields differ in width: the author name has a 2-byte length and the encrypted
    // text a 4-byte one. The id values 1 to 4 are all different, so exchanged fields would show.
    c.push_back(decodes("thread message",
                        "01 00 00 00 00 00 00 00 | 02 00 00 00 00 00 00 00 | 03 00 00 00 00 00 00 00 | 04 00 00 00 |"
                        "00 00 | 00 00 00 00 | 05 00 00 00 00 00 00 00 | 06 00 00 00 00 00 00 00",
                        DmThreadMessageBroadcast{.thread_id = 1, .conversation_id = 2, .message_id = 3, .author_id = 4,
                                                 .timestamp = 5, .extra_a = 6}));

    // ---- empty messages ----
    c.push_back(decodes("friend list request", "", FriendListRequest{}));
    // There is nothing to read, so decode must succeed on zero bytes and the encoder must write
    // none. No shorter payload exists, so Exact holds without further conditions.
    c.push_back(decodes("conversation list request", "", DmListRequest{}));
    c.push_back(decodes("role list request", "", RoleListRequest{}));
    c.push_back(decodes("user setting list request", "", UserSettingListRequest{}));
    c.push_back(decodes("sound list request", "", SoundListRequest{}));
    c.push_back(decodes("probe request", "", ServerInfoRequest{}));
    c.push_back(decodes("server setting list request", "", ServerSettingListRequest{}));
    return c;
}

}  // namespace zenth::test::catalogue_b

#pragma GCC diagnostic pop
