// Wire fixtures of the account, session, channel, thread, scheduled-message, poll, media, voice and
// stream messages: payloads written by hand from the field tables, each with what decoding it must
// give. One table per family; the wire tests run them and the fuzzer's seed writer turns every
// payload into a seed.
//
// Free of gtest: the seed writer includes this header too. Hex goes through zenth::test::from_hex
// (spaces and '|' only separate fields for the reader).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/message_roundtrip.hpp"
#include "shared/protocol/catalogue_a.hpp"
#include "tests/support/hex.hpp"

// Designated initializers below name only the fields a case sets; the rest stay at their defaults
// on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zenth::test::catalogue_a {

// What a case claims about its payload; check_case() turns it into the checks to run. The first
// three values demand a successful decode, the last two a failed one. Only the first two require
// the expected message to encode back to the same bytes, and only Exact tries the shorter
// payloads. A new value has to be added to the conditions in check_case(), because a value not
// named there is treated as a failure with the error flag clear.
enum class Expect {
    Exact,              // decodes to the expected message, which encodes back to exactly the payload,
                        // and every shorter payload fails (all fields are mandatory)
    ExactWithTail,      // as Exact, but optional trailing fields let some shorter payloads through
    Decodes,            // decodes to the expected message (the payload is not in full form)
    FailsWithError,     // decode returns false with the reader's error set
    FailsWithoutError,  // decode returns false with the reader's error still clear (capped counts)
};

// One test row, independent of the message type: the type is hidden inside check, so rows for
// different messages fit in one vector. The code and the payload can be used without running the
// check, which is what a seed needs.
struct WireCase {
    std::string label;
    // Set by make_case() from the message type. The payload does not contain it, and some messages
    // have equal payloads, such as adding and removing a thread reaction, so the bytes alone do
    // not identify the message.
    uint16_t code = 0;
    std::vector<uint8_t> payload;
    Expect expect = Expect::Exact;
    // Runs the case: an empty string when it holds, else what differed.
    std::function<std::string()> check;
};

// Encodes with a fresh writer and returns hex text. check_case() compares this text instead of raw
// bytes, so what it compares is also what it prints when the two differ. Both sides go through
// to_hex, which gives them the same spacing.
template <class T>
std::string encoded_hex(const T& m) {
    ByteWriter w;
    m.encode(w);
    return to_hex(w.buffer);
}

// Returns a description of the first mismatch, or an empty string. The order matters: success or
// failure first, then the error flag of a failed decode, the decoded value, the encoded bytes, the
// round trip, and last the shortened payloads. Later steps build on earlier ones: the encoding
// check can work on expected because got has already compared equal to it.
template <class T>
std::string check_case(const std::vector<uint8_t>& payload, Expect expect, const T& expected) {
    // Starts at the defaults, so an absent optional field must show its default in the comparison
    // below. A register request cut before the server password, for example, has to equal one that
    // does not set it.
    T got;
    ByteReader r(payload);
    bool ok = got.decode(r);
    bool exact = expect == Expect::Exact || expect == Expect::ExactWithTail;
    bool want_ok = exact || expect == Expect::Decodes;
    if (ok != want_ok) return ok ? "decoded, expected a failure" : "failed to decode";
    // Here ok equals want_ok, so this failure was expected and only the error flag is left to
    // check. The partly filled message is not compared.
    if (!ok) {
        bool want_error = expect == Expect::FailsWithError;
        if (r.error != want_error) return want_error ? "error flag not set" : "error flag set";
        return {};
    }
    if (!(got == expected)) return "decoded " + encoded_hex(got) + "\nexpected " + encoded_hex(expected);
    // Decodes is left out because such a payload may hold bytes that the message does not keep.
    // The three stray bytes after a voice join response, for instance, are lost in decoding, so no
    // encoding can give them back.
    if (exact && encoded_hex(expected) != to_hex(payload))
        return "encodes to " + encoded_hex(expected) + "\nnot to     " + to_hex(payload);
    // Runs for Decodes as well, where the bytes were not compared. The result is a null pointer
    // when the round trip holds, else a text that becomes the returned description.
    if (const char* fault = fuzz::roundtrip_fault<T>(payload.data(), payload.size())) return fault;
    // Cutting is quadratic in the payload size; the few large payloads (a full upload chunk, a
    // list at its cap) repeat layouts that small payloads cover already.
    if (expect == Expect::Exact && payload.size() <= 4096) {
        // Tries each length from 0 to one byte short of the whole, so an empty payload gives no
        // iterations. For a 4-byte request such as voice join, the lengths 0, 1, 2 and 3 must all
        // fail.
        for (size_t n = 0; n < payload.size(); ++n) {
            T cut;
            ByteReader rc(payload.data(), n);
            if (cut.decode(rc)) return "decodes when cut to " + std::to_string(n) + " bytes";
        }
    }
    return {};
}

template <class T>
WireCase make_case(std::string label, std::vector<uint8_t> payload, Expect expect, T expected) {
    // payload is moved into the row here, so the parameter is not to be used after this line; the
    // lambda below copies c.payload instead. check starts out empty and is filled in afterwards
    // because it needs that copy.
    WireCase c{std::move(label), fuzz::message_code<T>, std::move(payload), expect, {}};
    // The lambda owns its payload and expected message. Capturing c by reference would leave it
    // pointing at a local that is gone once the row is returned. The payload is therefore stored
    // twice, once in the row and once for the check, and a later change to WireCase::payload does
    // not reach the check.
    c.check = [payload = c.payload, expect, expected = std::move(expected)] {
        return check_case(payload, expect, expected);
    };
    return c;
}

// The payload is the full encoding of `expected`.
template <class T>
WireCase exact(std::string label, std::string_view hex, T expected) {
    // Suits a message whose fields are all mandatory. One with an optional tail fails here in the
    // cutting step, which reports the first length that still decodes.
    return make_case(std::move(label), from_hex(hex), Expect::Exact, std::move(expected));
}

// As exact(), for a message whose optional trailing fields (its own or those of the records it
// ends in) let a shorter payload decode.
template <class T>
WireCase exact_with_tail(std::string label, std::string_view hex, T expected) {
    return make_case(std::move(label), from_hex(hex), Expect::ExactWithTail, std::move(expected));
}

// The payload decodes to `expected` (it lacks optional fields or carries bytes the decoder skips).
template <class T>
WireCase decodes(std::string label, std::string_view hex, T expected) {
    // Suits short or older layouts: no bytes are compared and no cut payload is tried, but the
    // round trip still runs.
    return make_case(std::move(label), from_hex(hex), Expect::Decodes, std::move(expected));
}

// T cannot be deduced from the arguments, so callers write fails<LoginRequest>(...). error_set
// stays true for a payload that ends too early and is false for a count above its cap. There is no
// expected message: the T{} passed on is not compared, because check_case() returns before that
// step whether the decode fails or, wrongly, succeeds.
template <class T>
WireCase fails(std::string label, std::string_view hex, bool error_set = true) {
    return make_case(std::move(label), from_hex(hex), error_set ? Expect::FailsWithError : Expect::FailsWithoutError,
                     T{});
}

// Puts a space after each piece, so that the last byte of one and the first byte of the next stay
// separate. Adding "01" to kLoginResult this way appends exactly one byte.
inline std::string cat(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (auto p : parts) (s += p) += ' ';
    return s;
}

// Hex text for n copies of a piece, separated as in cat(). repeat("5a", 65536) gives 196608
// characters, which from_hex turns into 65536 bytes. With n = 0 the result is empty.
inline std::string repeat(std::string_view piece, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) (s += piece) += ' ';
    return s;
}

// ---- pieces used by several payloads ----

inline constexpr std::string_view kToken = "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af";
// The same 16 bytes as kToken, for the expected side. Both have to change together, along with the
// copy spelled out in kLoginResult, or the token cases fail.
inline constexpr std::array<uint8_t, 16> kTokenBytes = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                                                        0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};

// LoginResponse fields 1 to 8: success, token, user 7 "al", no error, server "sv", fingerprint "fp",
// edit window 300 s.
inline constexpr std::string_view kLoginResult =
    "01 | a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af | 07 00 00 00 | 02 00 61 6c | 00 00 |"
    "02 00 73 76 | 02 00 66 70 | 2c 01 00 00";

// Channel 3, Voice, "gen", aux 9, private, plain, owner 4, wrapped key AA BB, topic "t", slow mode 10.
inline constexpr std::string_view kChannel =
    "03 00 00 00 | 01 | 03 00 67 65 6e | 09 00 00 00 | 01 | 00 | 04 00 00 00 | 02 00 00 00 aa bb |"
    "01 00 74 | 0a 00 00 00";
// The expected value for kChannel. Strings have a u16 length (03 00 for "gen"), but the wrapped
// key has a u32 length (02 00 00 00 for aa bb). Designated initializers must follow the order of
// the members, so reordering the struct stops this from compiling.
inline ChannelInfo channel_one() {
    return {.id = 3, .kind = 1, .name = "gen", .aux_value = 9, .is_private = true, .is_encrypted = false,
            .owner_id = 4, .wrapped_key = {0xaa, 0xbb}, .topic = "t", .slowmode_seconds = 10};
}

// A channel message in full form: id 1, channel 3, author 4 "bo", "hi", at 5, pinned, the rest empty.
inline constexpr std::string_view kChannelMessage =
    "01 00 00 00 00 00 00 00 | 03 00 00 00 | 04 00 00 00 | 02 00 62 6f | 02 00 68 69 |"
    "05 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00 00 | 00 00 | 00 00 | 00 00 00 00 | 00 00 |"
    "00 | 01 | 00 00 | 00 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00 00 00 00 | 00 00 | 00 | 00 |"
    "00 00 00 00 | 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00 00 00 00";
// Fields not named here are the zeros in kChannelMessage, which is 100 bytes long. Its last 20
// bytes are an empty signature record: two u32 lengths, the u64 signing time and the u32 length of
// the digests. The pinned flag is the lone 01 in the third row of the hex.
inline TextMessageBroadcast channel_message_one() {
    return {.message_id = 1, .channel_id = 3, .author_id = 4, .author_name = "bo", .text = "hi", .timestamp = 5,
            .pinned = true};
}

// The mandatory part of a send request: channel 3, "hi", reply to 0x10, attachment 0x20, no sealed text.
inline constexpr std::string_view kSendMandatory =
    "03 00 00 00 | 02 00 68 69 | 10 00 00 00 00 00 00 00 | 01 00 20 00 00 00 00 00 00 00 | 00 00 00 00";
// What decoding must give when a send request stops after the sealed text. The attachment list is
// a u16 count followed by u64 ids, so 01 00 and then 20 with seven zero bytes is the single id
// 0x20. The longer send cases start from this value and set optional fields on top.
inline SendMessageRequest send_mandatory() {
    return {.channel_id = 3, .text = "hi", .reply_to_id = 0x10, .attachment_ids = {0x20}};
}

// Thread 0x21 in channel 3 on message 0x0B, "t", by 4 "bo", at 5, active 6, flag_a, open, 2 messages,
// subscribed.
inline constexpr std::string_view kThread =
    "21 00 00 00 00 00 00 00 | 03 00 00 00 | 0b 00 00 00 00 00 00 00 | 01 00 74 | 04 00 00 00 | 02 00 62 6f |"
    "05 00 00 00 00 00 00 00 | 06 00 00 00 00 00 00 00 | 01 | 00 | 02 00 00 00 | 01 | 00";
// The record is 55 bytes long, and one thread list repeats it 200 times. Its text ends in a flag
// written as a group of its own, "| 00". One case cuts off exactly those four characters to drop
// the last byte, so the end of kThread has to keep that form.
inline ThreadInfo thread_one() {
    return {.thread_id = 0x21, .channel_id = 3, .parent_message_id = 0x0b, .title = "t", .user_id = 4,
            .username = "bo", .timestamp = 5, .last_activity = 6, .flag_a = true, .archived = false,
            .message_count = 2, .subscribed = true, .flag_b = false};
}

// Thread message 0x22 in thread 0x21, channel 3, by 4 "bo", "hi", at 5, no reply, one encrypted
// attachment 0x40 "a/b" "f" with thumbnail 99, one reaction "+" by 4, edited.
inline constexpr std::string_view kThreadMessage =
    "22 00 00 00 00 00 00 00 | 21 00 00 00 00 00 00 00 | 03 00 00 00 | 04 00 00 00 | 02 00 62 6f |"
    "02 00 68 69 | 05 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00 00 | 00 00 |"
    "01 00 40 00 00 00 00 00 00 00 03 00 61 2f 62 01 00 66 01 01 00 00 00 99 |"
    "01 00 01 00 2b 01 00 01 00 04 00 00 00 | 01";
// Covers nested lists: an attachment with a u32-length thumbnail (01 00 00 00 99), and a reaction
// whose user list follows its u16 count (01 00, then 01 00 04 00 00 00). The two 00 00 groups
// before the attachments belong to fields left at their defaults here. The final 01 is the edited
// flag, which thread_cases() cuts off to get a payload that must fail.
inline ThreadMessageBroadcast thread_message_one() {
    return {.message_id = 0x22, .thread_id = 0x21, .channel_id = 3, .author_id = 4, .author_name = "bo",
            .text = "hi", .timestamp = 5,
            .attachments = {{.media_id = 0x40, .mime_type = "a/b", .file_name = "f", .is_encrypted = true,
                             .thumbnail = {0x99}}},
            .reactions = {{.emoji = "+", .count = 1, .user_ids = {4}}}, .edited = true};
}

// ---- the tables ----

inline std::vector<WireCase> account_cases() {
    // Matches kLoginResult plus one final byte 01, the password-hash flag. The two-factor verify
    // response uses kLoginResult without that byte, and decoding a LoginResponse from it must
    // fail. The edit window 300 is 0x012c, hence 2c 01 00 00.
    LoginResponse login{.success = true, .session_token = kTokenBytes, .user_id = 7, .username = "al",
                        .server_name = "sv", .server_fingerprint = "fp", .edit_window_seconds = 300,
                        .password_hash_required = true};
    UserInfo full_user{.user_id = 5, .username = "al", .flag_a = true, .has_avatar = true, .bio = "b",
                       .presence = 2, .custom_status = "st"};
    const std::string full_user_hex = "05 00 00 00 | 02 00 61 6c | 01 | 01 | 01 00 62 | 02 | 02 00 73 74";
    // Codes travel as u32 numbers: 654321 is 0x9fbf1, hence f1 fb 09 00. A server password that
    // claims 5 bytes with only 2 left counts as absent and the decode still succeeds, unlike a
    // missing proof. A member count of 5 with two bytes left fails with the reader's error. The
    // double braces in responses such as TwoFactorEnableResponse fill an inner part that holds
    // success and error.
    return {
        exact("login request", "02 00 61 6c | 02 00 70 66 | 00 00",
              LoginRequest{.username = "al", .password_proof = "pf"}),
        fails<LoginRequest>("login request without its password hash field", "02 00 61 6c | 02 00 70 66"),
        exact("login response", cat({kLoginResult, "01"}), login),
        fails<LoginResponse>("login response missing its last byte", kLoginResult),
        exact_with_tail("register request with a server password", "02 00 61 6c | 02 00 70 66 | 02 00 73 70",
              RegisterRequest{.username = "al", .password_proof = "pf", .server_password = "sp"}),
        decodes("register request cut before the server password", "02 00 61 6c | 02 00 70 66",
                RegisterRequest{.username = "al", .password_proof = "pf"}),
        decodes("register request whose server password runs past the payload", "02 00 61 6c | 02 00 70 66 | 05 00 73 70",
                RegisterRequest{.username = "al", .password_proof = "pf"}),
        fails<RegisterRequest>("register request without a proof", "02 00 61 6c"),
        exact_with_tail("register response", "01 | 00 00 | 01",
              RegisterResponse{.success = true, .server_password_required = true}),
        decodes("register response of 3 bytes", "01 | 00 00", RegisterResponse{.success = true}),
        exact("two-factor challenge", kToken, TwoFactorRequiredResponse{.challenge = kTokenBytes}),
        fails<TwoFactorRequiredResponse>("two-factor challenge of 15 bytes", "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae"),
        exact("a code typed as 012345 travels as 12345", cat({kToken, "39 30 00 00"}),
              TwoFactorVerifyRequest{.challenge = kTokenBytes, .code = 12345}),
        exact("two-factor verify response has no password-hash flag", kLoginResult,
              TwoFactorVerifyResponse{.success = true, .session_token = kTokenBytes, .user_id = 7, .username = "al",
                                      .server_name = "sv", .server_fingerprint = "fp", .edit_window_seconds = 300}),
        exact("two-factor setup request is empty", "", TwoFactorSetupRequest{}),
        exact("two-factor setup response", "04 00 4a 42 53 57 | 0b 00 6f 74 70 61 75 74 68 3a 2f 2f 78",
              TwoFactorSetupResponse{.secret = "JBSW", .otpauth_uri = "otpauth://x"}),
        exact("two-factor enable request", "f1 fb 09 00", TwoFactorEnableRequest{.code = 654321}),
        exact("two-factor enable response", "00 | 03 00 62 61 64", TwoFactorEnableResponse{{.success = false, .error = "bad"}}),
        exact("two-factor disable request", "40 e2 01 00 | 02 00 70 66",
              TwoFactorDisableRequest{.code = 123456, .password_proof = "pf"}),
        exact("two-factor disable response", "01 | 00 00", TwoFactorDisableResponse{{.success = true}}),
        exact("two-factor reset request", "04 03 02 01", TwoFactorResetRequest{.user_id = 0x01020304}),
        exact("two-factor reset response", "00 | 02 00 6e 6f", TwoFactorResetResponse{{.error = "no"}}),
        exact("login salt", "02 | 04 00 73 61 6c 74", LoginSaltBroadcast{.aux_value = 2, .salt = "salt"}),
        exact("change password request", "03 00 6f 6c 64 | 03 00 6e 65 77 | 01 00 00 00",
              ChangePasswordRequest{.current_proof = "old", .new_proof = "new", .code = 1}),
        exact("change password response", "01 | 00 00", ChangePasswordResponse{{.success = true}}),
        exact_with_tail("member list", cat({"01 00 |", full_user_hex}), UserListBroadcast{.users = {full_user}}),
        decodes("member list whose last member stops after its flag",
                cat({"02 00 |", full_user_hex, "| 06 00 00 00 | 01 00 62 | 00"}),
                UserListBroadcast{.users = {full_user, {.user_id = 6, .username = "b"}}}),
        fails<UserListBroadcast>("member list count larger than the bytes left", "05 00 | 01 00"),
        exact("ping", "08 07 06 05 04 03 02 01", PingRequest{.client_time = 0x0102030405060708}),
        exact("pong", "01 00 00 00 00 00 00 00 | 02 00 00 00 00 00 00 00", PongResponse{.first_time = 1, .second_time = 2}),
        exact("set status", "02 | 03 00 61 66 6b", SetStatusRequest{.presence = 2, .custom_status = "afk"}),
        exact("protocol mismatch", "05 | 04 | 02 00 75 70",
              ProtocolMismatchBroadcast{.server_version = 5, .client_version = 4, .message = "up"}),
        exact("server notice", "02 00 68 69", ServerNoticeBroadcast{.text = "hi"}),
    };
}

// The send request gets several cases because a chain of optional parts follows its sealed text:
// embeds, silent flag, forwarded message, channel and author, and signature. Parts are read or
// skipped according to the bytes that are left, so in a short payload the same byte can end up in
// a later field. The cases pin that behaviour down.
inline std::vector<WireCase> channel_cases() {
    // Title "T", an empty string, the colour 0xff0000 as the little-endian u32 00 00 ff 00, two
    // more empty strings, then a u16 count of 1 and the field "n" / "v" with its inline flag.
    const std::string embed = "01 00 54 | 00 00 | 00 00 ff 00 | 00 00 | 00 00 | 01 00 | 01 00 6e 01 00 76 01";
    // A one-byte key 01, a one-byte signature 02, signing time 5 and no digests. Such sizes could
    // not verify, but decoding only moves the bytes and accepts them.
    const std::string signature =
        "01 00 00 00 01 | 01 00 00 00 02 | 05 00 00 00 00 00 00 00 | 00 00 00 00";
    SendMessageRequest full = send_mandatory();
    full.embeds = {{.title = "T", .color = 0xff0000, .fields = {{.name = "n", .value = "v", .inline_ = true}}}};
    full.silent = true;
    full.forwarded_message_id = 0x30;
    full.forwarded_channel_id = 4;
    full.forwarded_author = "bo";
    full.signature = {.signing_key = {1}, .signature = {2}, .signed_at = 5};
    // Two payloads must decode to this. A single byte after the sealed text is too short for the
    // u16 embed count and is taken as the silent flag. The other payload has an empty embed list,
    // the silent flag and an author of length 0; the forwarded ids are skipped because only 2
    // bytes are left.
    SendMessageRequest silent_only = send_mandatory();
    silent_only.silent = true;
    // For the payload with 6 bytes after the silent flag. That is fewer than the 8 of the
    // forwarded message id, so the id is skipped and keeps its default; the next 4 bytes, 04 00 00
    // 00, become the channel and the last 2 an empty author.
    SendMessageRequest silent_channel = silent_only;
    silent_channel.forwarded_channel_id = 4;

    // In the send request's tail, an author of length 2 with one byte left fails, and so does a
    // single byte where the signature's u32 length should be. The read marker is valid at 12 bytes
    // (u32 channel, u64 id) but not at 11. In the change list each edit carries its own signature
    // record. Without it, the decoder takes the following counts for it: four zero bytes pass as
    // the key length, and the two that remain are too few for the next length.
    return {
        exact("channel list request is empty", "", ChannelListRequest{}),
        exact_with_tail("channel list", cat({"01 00 |", kChannel}), ChannelListResponse{.channels = {channel_one()}}),
        fails<ChannelListResponse>("channel list count larger than the bytes left", "03 00 | 03 00"),
        exact("create encrypted channel",
              "03 00 65 6e 63 | 00 | 01 | 02 00 07 00 00 00 08 00 00 00 | 02 00 01 00 00 00 01 02 00 00 00 02 03",
              CreateChannelRequest{.name = "enc", .kind = 0, .is_encrypted = true, .member_ids = {7, 8},
                                   .wrapped_keys = {{0x01}, {0x02, 0x03}}}),
        exact("create channel response", cat({"01 |", kChannel, "| 00 00"}),
              CreateChannelResponse{.success = true, .channel = channel_one()}),
        exact("delete channel", "11 00 00 00", DeleteChannelRequest{.channel_id = 0x11}),
        exact("delete channel response", "00 | 11 00 00 00 | 02 00 6e 6f",
              DeleteChannelResponse{.success = false, .channel_id = 0x11, .error = "no"}),
        exact("open channel", "05 00 00 00", ChannelOpenRequest{.channel_id = 5}),
        exact("close channel", "06 00 00 00", ChannelCloseRequest{.channel_id = 6}),
        exact("channel opened by a user", "05 00 00 00 | 07 00 00 00 | 02 00 61 6c",
              ChannelOpenBroadcast{.channel_id = 5, .user_id = 7, .username = "al"}),
        exact("channel closed by a user", "05 00 00 00 | 07 00 00 00 | 02 00 61 6c",
              ChannelCloseBroadcast{.channel_id = 5, .user_id = 7, .username = "al"}),
        exact("add channel member", "05 00 00 00 | 07 00 00 00 | 02 00 00 00 de ad",
              AddChannelMemberRequest{.channel_id = 5, .user_id = 7, .wrapped_key = {0xde, 0xad}}),
        exact("add channel member response", "01 | 00 00", AddChannelMemberResponse{{.success = true}}),

        exact_with_tail("send message with every field",
              cat({kSendMandatory, "| 01 00 |", embed, "| 01 | 30 00 00 00 00 00 00 00 | 04 00 00 00 | 02 00 62 6f |",
                   signature}),
              full),
        decodes("send message cut after the sealed text", kSendMandatory, send_mandatory()),
        decodes("send message with one byte after the sealed text reads it as silent", cat({kSendMandatory, "01"}),
                silent_only),
        decodes("send message with an empty embed list, silent and an empty forwarded author",
                cat({kSendMandatory, "00 00 | 01 | 00 00"}), silent_only),
        decodes("send message with 6 bytes after silent skips the forwarded id",
                cat({kSendMandatory, "00 00 | 01 | 04 00 00 00 | 00 00"}), silent_channel),
        fails<SendMessageRequest>("send message whose forwarded author is cut", cat({kSendMandatory, "00 00 | 01 | 02 00 62"})),
        fails<SendMessageRequest>("send message whose signature is cut", cat({kSendMandatory, "00 00 | 01 | 00 00 | 01"})),

        exact_with_tail("channel message", kChannelMessage, channel_message_one()),
        exact("history request", "03 00 00 00 | 02 01 00 00 00 00 00 00 | 32 00",
              MessageHistoryRequest{.channel_id = 3, .before = 0x0102, .limit = 50}),
        exact_with_tail("history page", cat({"03 00 00 00 | 01 00 |", kChannelMessage}),
              MessageHistoryResponse{.channel_id = 3, .messages = {channel_message_one()}}),
        exact("typing in a channel", "03 00 00 00 | 00 00 00 00 00 00 00 00", TypingRequest{.channel_id = 3}),
        exact("someone typing in a conversation", "00 00 00 00 | 0a 00 00 00 00 00 00 00 | 07 00 00 00 | 02 00 61 6c",
              TypingBroadcast{.conversation_id = 0x0a, .user_id = 7, .username = "al"}),
        exact("pin", "03 00 00 00 | 0b 00 00 00 00 00 00 00", PinMessageRequest{.channel_id = 3, .message_id = 0x0b}),
        exact("unpin", "03 00 00 00 | 0b 00 00 00 00 00 00 00", UnpinMessageRequest{.channel_id = 3, .message_id = 0x0b}),
        exact("pin broadcast", "03 00 00 00 | 0b 00 00 00 00 00 00 00 | 01 | 01 00 78",
              MessagePinBroadcast{.channel_id = 3, .message_id = 0x0b, .pinned = true, .aux_text = "x"}),
        exact("pinned messages request", "03 00 00 00", PinnedMessagesRequest{.channel_id = 3}),
        exact("pinned messages, none", "03 00 00 00 | 00 00", PinnedMessagesResponse{.channel_id = 3}),
        exact("search request", "00 00 00 00 | 03 00 63 61 74 | 32 00",
              SearchMessagesRequest{.channel_id = 0, .query = "cat", .limit = 50}),
        exact_with_tail("search results", cat({"03 00 63 61 74 | 01 00 |", kChannelMessage}),
              SearchMessagesResponse{.query = "cat", .results = {channel_message_one()}}),
        exact_with_tail("read marker marking unread", "03 00 00 00 | 0c 00 00 00 00 00 00 00 | 01",
              ReadMarkerRequest{.channel_id = 3, .last_read_id = 0x0c, .mark_unread = true}),
        decodes("read marker of 12 bytes", "03 00 00 00 | 0c 00 00 00 00 00 00 00",
                ReadMarkerRequest{.channel_id = 3, .last_read_id = 0x0c}),
        fails<ReadMarkerRequest>("read marker of 11 bytes", "03 00 00 00 | 0c 00 00 00 00 00 00"),
        exact("read states",
              "02 00 | 03 00 00 00 0c 00 00 00 00 00 00 00 02 00 00 00 | 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
              ReadStatesBroadcast{.states = {{.channel_id = 3, .last_read_id = 0x0c, .unread_count = 2},
                                             {.channel_id = 4}}}),
        exact("read marker moved", "03 00 00 00 | 0c 00 00 00 00 00 00 00",
              ReadMarkerBroadcast{.channel_id = 3, .last_read_id = 0x0c}),
        exact("messages since request", "03 00 00 00 | 0c 00 00 00 00 00 00 00 | 64 00",
              MessagesSinceRequest{.channel_id = 3, .after_id = 0x0c, .limit = 100}),
        exact("messages since response", "03 00 00 00 | 00 00 | 01 | 09 00 00 00 00 00 00 00",
              MessagesSinceResponse{.channel_id = 3, .has_unread = true, .aux_value = 9}),
        fails<MessagesSinceResponse>("messages since response without its last u64", "03 00 00 00 | 00 00 | 01"),
        exact("channel changes request", "03 00 00 00 | 0d 00 00 00 00 00 00 00",
              ChannelChangesRequest{.channel_id = 3, .since = 0x0d}),
        exact("channel changes",
              "03 00 00 00 | 0e 00 00 00 00 00 00 00 |"
              "01 00 | 0b 00 00 00 00 00 00 00 | 03 00 6e 65 77 | 06 00 00 00 00 00 00 00 |"
              "        01 00 00 00 01 | 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00 00 00 00 |"
              "01 00 | 0c 00 00 00 00 00 00 00 | 07 00 00 00 00 00 00 00 |"
              "01 00 | 0b 00 00 00 00 00 00 00 | 04 00 00 00 | 01 00 2b | 08 00 00 00 00 00 00 00 |"
              "00 00",
              ChannelChangesBroadcast{
                  .channel_id = 3, .change_cursor = 0x0e,
                  .edits = {{.message_id = 0x0b, .text = "new", .edited_at = 6, .signature = {.signing_key = {1}}}},
                  .deletions = {{.message_id = 0x0c, .deleted_at = 7}},
                  .reactions_added = {{.message_id = 0x0b, .user_id = 4, .emoji = "+", .changed_at = 8}}}),
        fails<ChannelChangesBroadcast>("an edit without its signature runs into the following counts",
                                       "03 00 00 00 | 0e 00 00 00 00 00 00 00 | 01 00 | 0b 00 00 00 00 00 00 00 |"
                                       "03 00 6e 65 77 | 06 00 00 00 00 00 00 00 | 00 00 | 00 00 | 00 00"),
    };
}

inline std::vector<WireCase> thread_cases() {
    std::vector<ThreadInfo> two_hundred(200, thread_one());
    // c8 is 200, the largest count accepted. The payload has 8 + 200 * 55 = 11008 bytes, above the
    // 4096 limit in check_case(), so its shortened forms are not tried.
    const std::string two_hundred_hex = cat({"03 00 00 00 | c8 00 00 00 |", repeat(kThread, 200)});
    // Thread 0x21 and message 0x22, the common start of the edit, delete and reaction payloads.
    // For the delete request and its broadcast it is the whole payload.
    const std::string ref = "21 00 00 00 00 00 00 00 | 22 00 00 00 00 00 00 00";
    // A count of 201 (c9) fails with the error clear whether no thread or one follows, so the cap
    // is tested before the entries are read; a count of 3 with 2 bytes left does set the error.
    // The substr calls drop the last four characters, "| 00" or "| 01", which is one byte.
    // Scheduled messages have u32 attachment ids, where send requests have u64 ones. Poll options
    // have a one-byte count: 0c asks for 12 with three bytes left and fails.
    return {
        exact("create thread", "03 00 00 00 | 0b 00 00 00 00 00 00 00 | 01 00 74 | 01",
              CreateThreadRequest{.channel_id = 3, .parent_message_id = 0x0b, .title = "t", .temporary = true}),
        exact("create thread response", cat({"01 | 00 00 |", kThread}),
              CreateThreadResponse{.success = true, .thread = thread_one()}),
        fails<CreateThreadResponse>("create thread response whose thread lacks its last flag",
                                    cat({"01 | 00 00 |", kThread.substr(0, kThread.size() - 4)})),
        exact("thread list request", "03 00 00 00 | 00", ThreadListRequest{.channel_id = 3}),
        exact("thread list", cat({"03 00 00 00 | 01 00 00 00 |", kThread}),
              ThreadListResponse{.channel_id = 3, .threads = {thread_one()}}),
        exact("thread list of a channel without threads", "03 00 00 00 | 00 00 00 00",
              ThreadListResponse{.channel_id = 3}),
        exact("thread list of 200 threads", two_hundred_hex, ThreadListResponse{.channel_id = 3, .threads = two_hundred}),
        fails<ThreadListResponse>("thread list count 201 is over the cap", "03 00 00 00 | c9 00 00 00", false),
        fails<ThreadListResponse>("thread list count 201 fails before looking at the threads",
                                  cat({"03 00 00 00 | c9 00 00 00 |", kThread}), false),
        exact("delete thread", "21 00 00 00 00 00 00 00", DeleteThreadRequest{.thread_id = 0x21}),
        exact("thread deleted", "21 00 00 00 00 00 00 00 | 03 00 00 00",
              ThreadDeletedBroadcast{.thread_id = 0x21, .channel_id = 3}),
        exact("thread removed", "21 00 00 00 00 00 00 00 | 03 00 00 00",
              ThreadRemovedBroadcast{.thread_id = 0x21, .channel_id = 3}),
        exact("subscribe thread", "21 00 00 00 00 00 00 00 | 01", SubscribeThreadRequest{.thread_id = 0x21, .subscribed = true}),
        exact("mute thread", "21 00 00 00 00 00 00 00 | 01", MuteThreadRequest{.thread_id = 0x21, .muted = true}),
        exact("send thread message", "21 00 00 00 00 00 00 00 | 02 00 68 69 | 22 00 00 00 00 00 00 00",
              SendThreadMessageRequest{.thread_id = 0x21, .text = "hi", .reply_to_id = 0x22}),
        exact("thread message", kThreadMessage, thread_message_one()),
        fails<ThreadMessageBroadcast>("thread message without its edited flag",
                                      kThreadMessage.substr(0, kThreadMessage.size() - 4)),
        exact("thread history request", "21 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 32 00 00 00",
              ThreadHistoryRequest{.thread_id = 0x21, .limit = 50}),
        exact("thread history", cat({"21 00 00 00 00 00 00 00 | 01 00 00 00 |", kThreadMessage}),
              ThreadHistoryResponse{.thread_id = 0x21, .messages = {thread_message_one()}}),
        fails<ThreadHistoryResponse>("thread history count 3 with 2 bytes left",
                                     "21 00 00 00 00 00 00 00 | 03 00 00 00 | 00 00"),
        fails<ThreadHistoryResponse>("thread history count 201 is over the cap",
                                     "21 00 00 00 00 00 00 00 | c9 00 00 00", false),
        exact("edit thread message", cat({ref, "| 02 00 65 64"}),
              EditThreadMessageRequest{.thread_id = 0x21, .message_id = 0x22, .text = "ed"}),
        exact("thread message edited", cat({ref, "| 02 00 65 64 | 09 00 00 00 00 00 00 00"}),
              ThreadMessageEditedBroadcast{.thread_id = 0x21, .message_id = 0x22, .text = "ed", .edited_at = 9}),
        exact("delete thread message", ref, DeleteThreadMessageRequest{.thread_id = 0x21, .message_id = 0x22}),
        exact("thread message deleted", ref, ThreadMessageDeletedBroadcast{.thread_id = 0x21, .message_id = 0x22}),
        exact("add thread reaction", cat({ref, "| 01 00 2b"}),
              AddThreadReactionRequest{.thread_id = 0x21, .message_id = 0x22, .emoji = "+"}),
        exact("remove thread reaction: the same bytes", cat({ref, "| 01 00 2b"}),
              RemoveThreadReactionRequest{.thread_id = 0x21, .message_id = 0x22, .emoji = "+"}),
        exact("thread typing", "21 00 00 00 00 00 00 00", ThreadTypingRequest{.thread_id = 0x21}),
        exact("someone typing in a thread", "21 00 00 00 00 00 00 00 | 04 00 00 00 | 02 00 62 6f",
              ThreadTypingBroadcast{.thread_id = 0x21, .user_id = 4, .username = "bo"}),

        exact("schedule message with a u32 attachment id",
              "03 00 00 00 | 05 00 6c 61 74 65 72 | 01 00 00 00 ee | 01 00 09 00 00 00 | 08 07 06 05 04 03 02 01",
              ScheduleMessageRequest{.channel_id = 3, .text = "later", .encrypted_text = {0xee},
                                     .attachment_ids = {9}, .send_at = 0x0102030405060708}),
        exact("schedule response", "01 | 31 00 00 00 00 00 00 00 | 00 00",
              ScheduleMessageResponse{.success = true, .scheduled_id = 0x31}),
        exact("scheduled list request is empty", "", ScheduledMessageListRequest{}),
        exact("scheduled list",
              "01 00 | 31 00 00 00 00 00 00 00 | 03 00 00 00 | 03 00 67 65 6e | 00 00 | 01 00 00 00 ee |"
              "41 00 00 00 00 00 00 00 | 51 00 00 00 00 00 00 00",
              ScheduledMessageListResponse{.scheduled = {{.scheduled_id = 0x31, .channel_id = 3, .channel_name = "gen",
                                                          .encrypted_text = {0xee}, .send_at = 0x41,
                                                          .aux_value = 0x51}}}),
        exact("cancel scheduled", "31 00 00 00 00 00 00 00", CancelScheduledMessageRequest{.scheduled_id = 0x31}),
        exact("cancel scheduled response", "00 | 31 00 00 00 00 00 00 00 | 02 00 6e 6f",
              CancelScheduledMessageResponse{.success = false, .scheduled_id = 0x31, .error = "no"}),
        exact("scheduled entry removed", "31 00 00 00 00 00 00 00 | 01 00 00 00 | 02 00 00 00",
              ScheduledMessageRemovedBroadcast{.scheduled_id = 0x31, .first_value = 1, .second_value = 2}),

        exact("create poll", "03 00 00 00 | 02 00 71 3f | 02 | 01 00 61 | 01 00 62 | 01 | 00 | 10 0e 00 00",
              CreatePollRequest{.channel_id = 3, .question = "q?", .options = {"a", "b"}, .anonymous = true,
                                .multiple_choice = false, .duration_seconds = 3600}),
        fails<CreatePollRequest>("create poll with 12 options and fewer bytes left",
                                 "03 00 00 00 | 02 00 71 3f | 0c | 01 00 61"),
        exact("create poll response", "01 | 41 00 00 00 00 00 00 00 | 42 00 00 00 00 00 00 00 | 00 00",
              CreatePollResponse{.success = true, .poll_id = 0x41, .message_id = 0x42}),
        exact("vote", "41 00 00 00 00 00 00 00 | 02 | 01",
              VotePollRequest{.poll_id = 0x41, .option_index = 2, .already_voted = true}),
        exact("poll update",
              "41 00 00 00 00 00 00 00 | 42 00 00 00 00 00 00 00 | 03 00 00 00 | 02 |"
              "00 | 01 00 61 | 02 00 | 02 00 04 00 00 00 05 00 00 00 | 01 | 01 00 62 | 00 00 | 00 00 | 00",
              PollUpdateBroadcast{.poll_id = 0x41, .message_id = 0x42, .channel_id = 3,
                                  .options = {{.index = 0, .text = "a", .votes = 2, .voter_ids = {4, 5}},
                                              {.index = 1, .text = "b"}}}),
        exact("poll update without options reads closed from the next byte",
              "41 00 00 00 00 00 00 00 | 42 00 00 00 00 00 00 00 | 03 00 00 00 | 00 | 01",
              PollUpdateBroadcast{.poll_id = 0x41, .message_id = 0x42, .channel_id = 3, .closed = true}),
        exact("close poll", "41 00 00 00 00 00 00 00", ClosePollRequest{.poll_id = 0x41}),
        exact("poll closed",
              "41 00 00 00 00 00 00 00 | 42 00 00 00 00 00 00 00 | 03 00 00 00 | 01 | 00 | 01 00 61 | 01 00 | 01 00 04 00 00 00",
              PollClosedBroadcast{.poll_id = 0x41, .message_id = 0x42, .channel_id = 3,
                                  .options = {{.index = 0, .text = "a", .votes = 1, .voter_ids = {4}}}}),
    };
}

inline std::vector<WireCase> media_cases() {
    // The upload fields up to the encryption flag; size 0x100 is 00 01 00 00. A u64 conversation
    // id may follow. Seven bytes are too few for it and are ignored rather than refused, so that
    // payload decodes to the same message as the head alone.
    const std::string upload_head = "01 00 61 | 00 01 00 00 | 03 00 78 2f 79 | 03 00 00 00 | 01";
    UploadBeginRequest upload{.file_name = "a", .size = 0x100, .mime_type = "x/y", .channel_id = 3, .is_encrypted = true};
    UploadBeginRequest upload_dm = upload;
    upload_dm.conversation_id = 0x0d;
    // A 16-byte head (u64 upload id, u32 offset, u32 length) and 65536 data bytes, 65552 in all,
    // which is too large for the cutting loop. The length 00 00 01 00 is 0x10000 and has to equal
    // MAX_UPLOAD_CHUNK, which sizes the expected data; if that constant changes, this text has to
    // follow.
    const std::string big_chunk_hex = cat({"51 00 00 00 00 00 00 00 | 00 00 00 00 | 00 00 01 00 |", repeat("5a", 65536)});
    // An unset token is written as 16 zero bytes, so a voice state with an empty name has 4 + 4 +
    // 2 + 3 + 16 = 29 bytes.
    const std::string zero_token = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    // The bitrate is left unset, so the comparison demands the struct's default, both for a
    // payload without the cap and for one with 3 stray bytes, too few for a u32. Port 8080 is
    // 0x1f90, hence 90 1f.
    VoiceJoinResponse join_old{.accepted = true, .udp_port = 8080, .voice_token = kTokenBytes};
    // The three stream requests build on each other as the payload grows: 4 + 2 + 2 + 1 = 9 bytes
    // without audio or codec, 10 with the audio flag, 11 with the codec. 1920 is 0x780 and 1080 is
    // 0x438, hence 80 07 and 38 04.
    StartVideoStreamRequest stream_old{.voice_channel_id = 3, .width = 1920, .height = 1080, .fps = 30};
    StartVideoStreamRequest stream_audio = stream_old;
    stream_audio.has_audio = true;
    StartVideoStreamRequest stream_full = stream_audio;
    // Has to come out as 1, because the full payload ends in 01.
    stream_full.codec = static_cast<uint8_t>(StreamCodec::H264);
    // The expected value for a broadcast that ends after the height. 1280 is 0x500 and 720 is
    // 0x2d0, hence 00 05 and d0 02.
    VideoStreamStartedBroadcast started{.channel_id = 3, .user_id = 7, .username = "al", .stream_token = kTokenBytes,
                                        .width = 1280, .height = 720};
    VideoStreamStartedBroadcast started_full = started;
    // The full form ends in 00 | 01. The byte before the codec stays at its default, so a decoder
    // that swapped the two would be noticed.
    started_full.codec = 1;
    WatchVideoStreamResponse watch{.accepted = true, .user_id = 7, .stream_token = kTokenBytes, .width = 1280,
                                   .height = 720};
    WatchVideoStreamResponse watch_full = watch;
    watch_full.has_audio = true;

    // The voice key has a u16 length, where thumbnails and chunk data have a u32 one: 03 00 aa bb
    // cc is a box of three bytes, and an empty box is accepted. Length 3d = 61 with 60 bytes left
    // fails with the reader's error, as does a chunk that claims 4 bytes and has 3. The stream's
    // bitrate cap 2500 is 0x9c4, hence c4 09 00 00.
    return {
        exact_with_tail("upload begin for a conversation", cat({upload_head, "| 0d 00 00 00 00 00 00 00"}), upload_dm),
        decodes("upload begin that ends after the encryption flag", upload_head, upload),
        decodes("upload begin with 7 bytes after the encryption flag", cat({upload_head, "| 0d 00 00 00 00 00 00"}), upload),
        exact("upload ack", "01 | 51 00 00 00 00 00 00 00 | 00 00", UploadAckResponse{.accepted = true, .upload_id = 0x51}),
        exact("upload chunk", "51 00 00 00 00 00 00 00 | 00 00 01 00 | 03 00 00 00 01 02 03",
              UploadChunkRequest{.upload_id = 0x51, .offset = 0x10000, .data = {1, 2, 3}}),
        exact("a full 65536-byte chunk is 16 bytes longer than its piece", big_chunk_hex,
              UploadChunkRequest{.upload_id = 0x51, .data = std::vector<uint8_t>(MAX_UPLOAD_CHUNK, 0x5a)}),
        fails<UploadChunkRequest>("upload chunk whose data is shorter than its length",
                                  "51 00 00 00 00 00 00 00 | 00 00 00 00 | 04 00 00 00 01 02 03"),
        exact("upload finish", "51 00 00 00 00 00 00 00 | 00 00 | 02 00 00 00 ff d8",
              UploadFinishRequest{.upload_id = 0x51, .thumbnail = {0xff, 0xd8}}),
        exact("upload complete", "01 | 51 00 00 00 00 00 00 00 | 00 00",
              UploadCompleteResponse{.success = true, .media_id = 0x51}),
        exact("download request", "51 00 00 00 00 00 00 00", MediaDownloadRequest{.media_id = 0x51}),
        exact("download begin", "51 00 00 00 00 00 00 00 | e8 03 00 00 | 03 00 78 2f 79 | 01 00 61 | 01",
              MediaDownloadBeginResponse{.media_id = 0x51, .size = 1000, .mime_type = "x/y", .file_name = "a",
                                         .is_encrypted = true}),
        exact("download chunk", "51 00 00 00 00 00 00 00 | 04 00 00 00 | 01 00 00 00 09",
              MediaDownloadChunkBroadcast{.media_id = 0x51, .offset = 4, .data = {9}}),
        exact("download end", "51 00 00 00 00 00 00 00", MediaDownloadEndBroadcast{.media_id = 0x51}),
        exact("download error", "51 00 00 00 00 00 00 00 | 04 00 67 6f 6e 65",
              MediaDownloadErrorResponse{.media_id = 0x51, .error = "gone"}),
        exact("media receipt", "51 00 00 00 00 00 00 00", MediaReceiptRequest{.media_id = 0x51}),
        exact("media delivered", "51 00 00 00 00 00 00 00", MediaDeliveredBroadcast{.media_id = 0x51}),

        exact("voice join", "03 00 00 00", VoiceJoinRequest{.channel_id = 3}),
        exact_with_tail("voice join response with a bitrate cap", cat({"01 | 90 1f |", kToken, "| 00 00 | 40 00 00 00"}),
              VoiceJoinResponse{.accepted = true, .udp_port = 8080, .voice_token = kTokenBytes, .error = "",
                                .max_bitrate_kbps = 64}),
        decodes("voice join response that ends after the error has the 128 kbit/s default",
                cat({"01 | 90 1f |", kToken, "| 00 00"}), join_old),
        decodes("voice join response ignores 3 stray bytes", cat({"01 | 90 1f |", kToken, "| 00 00 | 40 00 00"}),
                join_old),
        exact("voice leave", "03 00 00 00", VoiceLeaveRequest{.channel_id = 3}),
        exact("own voice state is 29 bytes with an empty name", cat({"07 00 00 00 | 03 00 00 00 | 00 00 | 01 | 00 | 00 |", zero_token}),
              VoiceStateRequest{.state = {.user_id = 7, .channel_id = 3, .muted = true}}),
        exact("voice channel state",
              cat({"03 00 00 00 | 01 00 | 07 00 00 00 | 03 00 00 00 | 02 00 61 6c | 00 | 01 | 00 |", kToken}),
              VoiceChannelStateBroadcast{.channel_id = 3,
                                         .participants = {{.user_id = 7, .channel_id = 3, .username = "al",
                                                           .muted = false, .deafened = true, .speaking = false,
                                                           .voice_token = kTokenBytes}}}),
        exact("empty voice channel", "03 00 00 00 | 00 00", VoiceChannelStateBroadcast{.channel_id = 3}),
        exact("voice invite", "03 00 00 00 | 07 00 00 00", VoiceInviteRequest{.channel_id = 3, .user_id = 7}),
        exact("voice invitation", "07 00 00 00 | 02 00 61 6c | 03 00 00 00 | 02 00 76 63",
              VoiceInviteBroadcast{.inviter_id = 7, .inviter_name = "al", .channel_id = 3, .channel_name = "vc"}),
        exact("whisper to nobody is two zero bytes", "00 00", WhisperTargetsRequest{}),
        exact("whisper to two users", "02 00 | 07 00 00 00 | 08 00 00 00", WhisperTargetsRequest{.target_ids = {7, 8}}),
        exact("whisper state", "07 00 00 00 | 01 00 08 00 00 00", WhisperStateBroadcast{.user_id = 7, .target_ids = {8}}),
        exact("voice key with a u16 length", cat({"03 00 00 00 | 02 00 00 00 |", kToken, "| 03 00 aa bb cc"}),
              VoiceKeyBroadcast{.channel_id = 3, .key_epoch = 2, .voice_token = kTokenBytes,
                                .sealed_key = {0xaa, 0xbb, 0xcc}}),
        exact("voice key with an empty box", cat({"03 00 00 00 | 02 00 00 00 |", kToken, "| 00 00"}),
              VoiceKeyBroadcast{.channel_id = 3, .key_epoch = 2, .voice_token = kTokenBytes}),
        fails<VoiceKeyBroadcast>("voice key of length 61 with 60 bytes left",
                                 cat({"03 00 00 00 | 02 00 00 00 |", kToken, "| 3d 00 |", repeat("11", 60)})),

        exact_with_tail("start stream", "03 00 00 00 | 80 07 | 38 04 | 1e | 01 | 01", stream_full),
        decodes("start stream of 9 bytes", "03 00 00 00 | 80 07 | 38 04 | 1e", stream_old),
        decodes("start stream of 10 bytes", "03 00 00 00 | 80 07 | 38 04 | 1e | 01", stream_audio),
        exact_with_tail("start stream response", cat({"01 |", kToken, "| 05 00 | 00 00 | c4 09 00 00"}),
              StartVideoStreamResponse{.accepted = true, .stream_token = kTokenBytes, .extra_value = 5,
                                       .max_bitrate_kbps = 2500}),
        decodes("start stream response without its cap", cat({"01 |", kToken, "| 05 00 | 00 00"}),
                StartVideoStreamResponse{.accepted = true, .stream_token = kTokenBytes, .extra_value = 5}),
        exact("stop stream", "03 00 00 00", StopVideoStreamRequest{.voice_channel_id = 3}),
        exact_with_tail("stream started", cat({"03 00 00 00 | 07 00 00 00 | 02 00 61 6c |", kToken, "| 00 05 | d0 02 | 00 | 01"}),
              started_full),
        decodes("stream started by an older server", cat({"03 00 00 00 | 07 00 00 00 | 02 00 61 6c |", kToken, "| 00 05 | d0 02"}),
                started),
        exact("stream stopped", "03 00 00 00 | 07 00 00 00", VideoStreamStoppedBroadcast{.channel_id = 3, .user_id = 7}),
        exact("watch stream", "07 00 00 00", WatchVideoStreamRequest{.user_id = 7}),
        exact_with_tail("watch stream response", cat({"01 | 07 00 00 00 |", kToken, "| 00 05 | d0 02 | 00 00 | 01 | 00"}), watch_full),
        decodes("watch stream response from an older server", cat({"01 | 07 00 00 00 |", kToken, "| 00 05 | d0 02 | 00 00"}),
                watch),
        exact("unwatch stream", "07 00 00 00", UnwatchVideoStreamRequest{.user_id = 7}),
        exact("key frame requested", "04 03 02 01", KeyframeRequestedBroadcast{.extra_value = 0x01020304}),
        exact("loss report", "07 00 00 00 | 0c | 03 00 | 28 00 | 00 00",
              VideoStreamLossReportBroadcast{.user_id = 7, .loss_percent = 12, .incomplete_frames = 3,
                                             .complete_frames = 40}),
    };
}

// Every case of this family, for the seed writer.
inline std::vector<WireCase> wire_cases() {
    std::vector<WireCase> all;
    // The list holds pointers to the table functions, so a new table has to be added here to reach
    // the seed writer. The rows keep this order: account, channel, thread, media.
    for (auto* family : {&account_cases, &channel_cases, &thread_cases, &media_cases}) {
        auto part = family();
        // part is dropped right after this, so its strings, payloads and check functions are moved
        // instead of copied, which matters for the row that holds a full upload chunk.
        all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    return all;
}

}  // namespace zenth::test::catalogue_a

#pragma GCC diagnostic pop
