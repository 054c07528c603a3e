// Wire fixtures of the administration messages (bans and logs, administration tools, account
// security): payloads written by hand from the field tables, what decoding them must give, and typed
// samples with non-default values for the messages whose layout is a plain run of fields.
//
// Free of gtest: the fuzzer's seed writer includes this header too and turns every payload into a
// seed. Hex goes through zenth::test::from_hex (spaces and '|' only separate fields for the reader).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/message_roundtrip.hpp"
#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/catalogue_c.hpp"
#include "tests/support/hex.hpp"

namespace zenth::test::catalogue_c {

// Returns `unit` n times in a row, with nothing placed between the copies and an empty string for
// n = 0. A caller building hex text has to put the separator in the unit itself: repeat("00 00 ",
// 2) gives "00 00 00 00 ".
inline std::string repeat(std::string_view unit, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += unit;
    return s;
}

// The two results a payload can be written for. No value stands for a failure that leaves the
// reader's error flag alone, so a refused enum byte or list count is expected to set the flag just
// as a short payload does.
enum class Expect { Decodes, FailsWithError };

// Plain record of one decoding attempt, so that a caller can judge it without knowing the message
// type. `equal` and `reencoded` keep their defaults when decoding fails; `error` and `pos` are
// filled in either way, because the failing cases are judged by them.
struct Outcome {
    bool ok = false;                  // decode returned true
    bool error = false;               // the reader's error flag afterwards
    size_t pos = 0;                   // the reader's position afterwards
    bool equal = false;               // ok and the message equals the expected one
    std::vector<uint8_t> reencoded;   // the decoded message encoded again (when ok)
};

// One payload with what decoding it must give. The message type is known only inside `run`, which
// is what lets cases of different messages share one vector. Build cases with decodes, fails or
// sample: they keep `payload`, `canonical`, `shortest` and `stop_at` consistent with each other.
// `canonical` and `shortest` are set for Decodes only, `stop_at` for FailsWithError only.
struct WireCase {
    std::string label;
    uint16_t code = 0;
    std::vector<uint8_t> payload;
    Expect expect = Expect::Decodes;
    // Decodes: the bytes the decoded message encodes to (the payload itself unless the payload is
    // not in canonical form).
    std::vector<uint8_t> canonical;
    // Decodes: every payload cut shorter than this must fail; the full length unless an optional
    // trailing field lets a shorter one through.
    size_t shortest = 0;
    // FailsWithError: where the decoder must have stopped; nothing after the offending field is read.
    size_t stop_at = 0;
    // Decodes any bytes handed to it, not just `payload`, so the same case can be run again on a
    // shortened copy. The returned Outcome owns its bytes.
    std::function<Outcome(const uint8_t* data, size_t size)> run;
};

// Decodes the bytes as a T, compares the result with `expected` and encodes it again. `expected`
// may be null, which the failing cases use; `equal` then stays false even if the decoding
// succeeds.
template <class T>
Outcome run_decode(const uint8_t* data, size_t size, const T* expected) {
    // Starts as a complete failure; the lines below only overwrite what the decoder really
    // reached.
    Outcome o;
    T got;
    ByteReader r(data, size);
    // Decoding has to run before `error` and `pos` are copied, since both are read from the reader
    // as the decoder left it.
    o.ok = got.decode(r);
    o.error = r.error;
    o.pos = r.pos;
    if (o.ok) {
        // The null test comes first, so a case without an expected message never dereferences the
        // pointer.
        o.equal = expected && got == *expected;
        ByteWriter w;
        got.encode(w);
        // The writer is local and done at this point, so its buffer can be moved out instead of
        // copied.
        o.reencoded = std::move(w.buffer);
    }
    return o;
}

// A hand-written payload that must decode to `expected`.
template <class T>
WireCase decodes(std::string label, std::string_view hex, T expected, std::string_view canonical_hex = {},
                 size_t shortest = SIZE_MAX) {
    // T is deduced from `expected`, so the type of the message written in the call selects both
    // the decoder and the message code.
    WireCase c;
    c.label = std::move(label);
    c.code = fuzz::message_code<T>;
    c.payload = from_hex(hex);
    // An empty `canonical_hex` means that the payload already is what the encoder writes. Pass it
    // only when the decoder accepts a form the encoder does not produce, such as a success byte of
    // 2 that comes back as 1.
    c.canonical = canonical_hex.empty() ? c.payload : from_hex(canonical_hex);
    // The default SIZE_MAX is cut down to the payload size, which makes the whole payload
    // mandatory. With a 19-byte payload and shortest = 18, the minimum is 18: the 18-byte prefix
    // may decode, 17 bytes and fewer must not.
    c.shortest = std::min(shortest, c.payload.size());
    // The lambda holds its own copy of the expected message, so the pointer given to run_decode
    // refers to that copy and stays valid after this function has returned. std::function needs
    // the closure, and with it T, to be copyable.
    c.run = [expected](const uint8_t* data, size_t size) { return run_decode<T>(data, size, &expected); };
    return c;
}

// A hand-written payload that must fail with the reader's error set, right after the bytes of
// `consumed_hex`; `rest_hex` follows them and must stay unread.
template <class T>
WireCase fails(std::string label, std::string_view consumed_hex, std::string_view rest_hex) {
    // T appears in no parameter, so callers have to name it: fails<SaveAutomodRuleRequest>(...).
    WireCase c;
    c.label = std::move(label);
    c.code = fuzz::message_code<T>;
    c.payload = from_hex(consumed_hex);
    // Must be taken before the rest is appended, while the size still counts only the consumed
    // bytes. For "rule kind 3" that is 4 (id) + 5 (name) + 1 (kind) = 10, and the payload then
    // grows by 12 bytes to 22.
    c.stop_at = c.payload.size();
    auto rest = from_hex(rest_hex);
    // The appended bytes are what shows that the decoder stopped by itself: had it read past the
    // offending field, its position would lie beyond `stop_at`.
    c.payload.insert(c.payload.end(), rest.begin(), rest.end());
    c.expect = Expect::FailsWithError;
    // There is no message to compare with, hence the null pointer.
    c.run = [](const uint8_t* data, size_t size) { return run_decode<T>(data, size, nullptr); };
    return c;
}

// A typed sample: its own encoding is the payload, so the case checks the round trip and that no
// field can be cut off without the decoder noticing.
template <class T>
WireCase sample(std::string label, T value) {
    // The bytes come from T's own encoder, so a mistake made the same way in encode and decode,
    // such as two fields swapped in both, goes unnoticed here. Messages where the layout itself
    // has to be pinned need a hand-written payload through decodes.
    ByteWriter w;
    value.encode(w);
    std::string hex = to_hex(w.buffer);
    // Going through hex reuses decodes as it is: the canonical form becomes the payload and the
    // full length becomes mandatory. The value is moved only now, after it has been encoded.
    return decodes<T>(std::move(label), hex, std::move(value));
}

// Hand-written fragments used by several payloads.
// MessageReport 1, resolved: reporter 2 "r", channel 3, message 4, author 5 "a", text "t", reason
// "s", created 6, resolver 7 "m", resolved 8, note "n", from an encrypted channel, text AA BB,
// conversation 9. kReportTail is everything after the status byte.
inline constexpr std::string_view kReportHead =
    "01 00 00 00 00 00 00 00 | 02 00 00 00 | 01 00 72 | 03 00 00 00 | 04 00 00 00 00 00 00 00 |"
    "05 00 00 00 | 01 00 61 | 01 00 74 | 01 00 73 | 06 00 00 00 00 00 00 00 |";
// The status byte is left out between the two fragments so that a case can insert a valid or an
// invalid one. The head is 48 bytes and the tail 33, so a whole report takes 82. The encrypted
// text has a four-byte length (02 00 00 00), while the strings have two-byte ones (01 00).
inline constexpr std::string_view kReportTail =
    "| 07 00 00 00 | 01 00 6d | 08 00 00 00 00 00 00 00 | 01 00 6e | 01 | 02 00 00 00 aa bb |"
    "09 00 00 00 00 00 00 00";

// The message that kReportHead + "01" + kReportTail must decode to; the 01 is
// ReportStatus::Resolved. Change the fragments and this function together. The numbers run from 1
// to 9 and the strings differ, so two fields read in the wrong order give an unequal message.
inline MessageReport report_one() {
    return MessageReport{.report_id = 1,
                         .reporter_id = 2,
                         .reporter_name = "r",
                         .channel_id = 3,
                         .message_id = 4,
                         .author_id = 5,
                         .author_name = "a",
                         .text = "t",
                         .reason = "s",
                         .created_at = 6,
                         .status = ReportStatus::Resolved,
                         .resolver_id = 7,
                         .resolver_name = "m",
                         .resolved_at = 8,
                         .note = "n",
                         .encrypted_channel = true,
                         .encrypted_text = {0xAA, 0xBB},
                         .conversation_id = 9};
}

// AutomodRule 7 "ads", kind byte between the two fragments, pattern "x.org", 5 mentions, enabled.
inline constexpr std::string_view kRuleHead = "07 00 00 00 | 03 00 61 64 73 |";
// The head is 9 bytes, which puts the kind byte at offset 9; this tail adds 12, for 22 bytes in a
// whole rule. The pattern's length and the mention limit are both 5, but the first is two bytes
// wide and the second four.
inline constexpr std::string_view kRuleTail = "| 05 00 78 2e 6f 72 67 | 05 00 00 00 | 01";

// WebhookInfo 0x11 in channel 0x22 "hk", made by 0x33 "c" at 0x44, never used, incoming, last
// status bytes FF FF FF FF (no response), 50 failures.
inline constexpr std::string_view kWebhook =
    "11 00 00 00 | 22 00 00 00 | 02 00 68 6b | 33 00 00 00 | 01 00 63 | 44 00 00 00 00 00 00 00 |"
    "00 00 00 00 00 00 00 00 | 00 00 | ff ff ff ff | 32 00 00 00";

// The message kWebhook decodes to; keep the two in step. The four FF bytes are -1 in two's
// complement, so `last_status` has to be read as a signed number, and 0x32 is the 50 failures.
inline WebhookInfo webhook_one() {
    return WebhookInfo{.webhook_id = 0x11,
                       .channel_id = 0x22,
                       .name = "hk",
                       .creator_id = 0x33,
                       .creator_name = "c",
                       .created_at = 0x44,
                       .last_used_at = 0,
                       .outgoing_url = "",
                       .last_status = -1,
                       .failures = 50};
}

// SlashCommandInfo "roll", "d", "u", extra 1, provider "p".
inline constexpr std::string_view kCommand = "04 00 72 6f 6c 6c | 01 00 64 | 01 00 75 | 01 00 00 00 | 01 00 70";

// The message kCommand decodes to. The command list and the registration request both use the
// pair, so a change here affects both cases.
inline SlashCommandInfo command_one() {
    return SlashCommandInfo{.name = "roll", .description = "d", .usage = "u", .extra_value = 1, .provider = "p"};
}

// ModerationNote id 1 and 4 by 2 "m"; the kind byte sits after the id.
inline constexpr std::string_view kNoteOne = "01 00 00 00 00 00 00 00 | 00 | 02 00 00 00 | 01 00 6d | 02 00 68 69 |"
                                             "03 00 00 00 00 00 00 00";
// Takes the kind as hex text, "01" for a warning. It returns a complete 27-byte note, so a case
// that must stop at the kind byte cannot use it and spells out its pieces instead.
inline std::string note_two(std::string_view kind) {
    return "04 00 00 00 00 00 00 00 |" + std::string(kind) +
           "| 02 00 00 00 | 01 00 6d | 01 00 77 | 05 00 00 00 00 00 00 00";
}
// success, "", user 0x2a "bob", created 0x64.
inline constexpr std::string_view kNotesHead = "01 | 00 00 | 2a 00 00 00 | 03 00 62 6f 62 | 64 00 00 00 00 00 00 00 |";

// StorageStatsResponse head: notice "n", 100 bytes in 2 files, 1000 free of 2000, extra 9.
inline constexpr std::string_view kStorageHead =
    "01 00 6e | 64 00 00 00 00 00 00 00 | 02 00 00 00 | e8 03 00 00 00 00 00 00 | d0 07 00 00 00 00 00 00 |"
    "09 00 00 00 |";

// Upload rules: mode 2, then a u32 count of `count` and that many empty extensions, 25 MiB, 512 KiB.
inline std::string upload_rules_tail(uint32_t count) {
    // Returns only what follows the count; the caller writes the mode byte and the count itself.
    // Each "00 00 " is the two-byte length of an empty string, so 1024 extensions take 2048 bytes
    // and the two size limits 8 more. 19 00 00 00 is 25 and 00 02 00 00 is 512, both
    // little-endian.
    return repeat("00 00 ", count) + "| 19 00 00 00 | 00 02 00 00";
}

// Returns the same list on every call. To add a case, append another push_back inside the lambda;
// a case does not depend on the ones before it.
inline const std::vector<WireCase>& wire_cases() {
    // A function-local static is built once, on the first call, even if several threads arrive
    // together. The lambda, called on the spot, lets the vector be filled step by step and still
    // be const afterwards.
    static const std::vector<WireCase> cases = [] {
        std::vector<WireCase> v;

        // ---- automatic moderation ----
        v.push_back(decodes("links rule", std::string(kRuleHead) + "02" + std::string(kRuleTail),
                            SaveAutomodRuleRequest{AutomodRule{.rule_id = 7,
                                                               .name = "ads",
                                                               .kind = AutomodRuleKind::Links,
                                                               .pattern = "x.org",
                                                               .max_mentions = 5,
                                                               .enabled = true}}));
        // Kind 2 in the case above decodes and 3 must not, which pins the upper end of the
        // accepted range. The decoder has to stop at byte 10, right after the kind, and leave the
        // 12 bytes of the tail unread.
        v.push_back(fails<SaveAutomodRuleRequest>("rule kind 3", std::string(kRuleHead) + "03", kRuleTail));
        // The list comes first on the wire and the result after it: the 15 bytes of the rule are
        // followed by success 00 and the error "deny". A refused request can therefore still carry
        // rules. Kind byte 01 is MentionLimit.
        v.push_back(decodes("rule list, refused",
                            "01 00 | 09 00 00 00 | 01 00 6d | 01 | 00 00 | 03 00 00 00 | 00 | 00 | 04 00 64 65 6e 79",
                            AutomodRuleListResponse{.rules = {AutomodRule{.rule_id = 9,
                                                                          .name = "m",
                                                                          .kind = AutomodRuleKind::MentionLimit,
                                                                          .pattern = "",
                                                                          .max_mentions = 3,
                                                                          .enabled = false}},
                                                    .success = false,
                                                    .error = "deny"}));
        // A bad entry fails the whole list, not just that entry. The stop is at 2 (count) + 9
        // (rule head) + 1 (kind) = 12 bytes.
        v.push_back(fails<AutomodRuleListResponse>(
            "rule list carrying kind 3", "01 00 |" + std::string(kRuleHead) + "03",
            std::string(kRuleTail) + "| 01 | 00 00"));
        // Four different bytes, so one lost or swapped in only one of the two directions changes
        // the value.
        v.push_back(sample("delete rule", DeleteAutomodRuleRequest{.rule_id = 0x01020304}));

        // ---- reports ----
        v.push_back(decodes("report of a direct message",
                            "00 00 00 00 | 10 00 00 00 00 00 00 00 | 04 00 73 70 61 6d | 00 00 00 00 | 00 00 |"
                            "20 00 00 00 00 00 00 00",
                            ReportMessageRequest{.channel_id = 0,
                                                 .message_id = 0x10,
                                                 .reason = "spam",
                                                 .encrypted_text = {},
                                                 .text = "",
                                                 .conversation_id = 0x20}));
        // The counterpart of the direct message above: here the channel is set and the
        // conversation is 0, and the encrypted bytes are not empty.
        v.push_back(sample("report of an encrypted channel message",
                           ReportMessageRequest{.channel_id = 3,
                                                .message_id = 4,
                                                .reason = "r",
                                                .encrypted_text = {1, 2, 3},
                                                .text = "t",
                                                .conversation_id = 0}));
        v.push_back(decodes("report filed", "01 | 00 00", ReportMessageResponse{OperationResult{.success = true, .error = ""}}));
        v.push_back(sample("report list with closed ones", ReportListRequest{.include_closed = true}));
        // `open_count` is a field of its own and not the length of the list: one report is sent
        // while 12 are open. Its four bytes come after the last report, so they are found only if
        // the 82 bytes of the report are consumed exactly.
        v.push_back(decodes("one resolved report",
                            "01 00 |" + std::string(kReportHead) + "01" + std::string(kReportTail) + "| 0c 00 00 00",
                            ReportListResponse{.reports = {report_one()}, .open_count = 12}));
        // The first report is complete and valid, so this checks that a later entry is validated
        // too. The stop is at 2 + 82 + 48 + 1 = 133 bytes, right after the second status.
        v.push_back(fails<ReportListResponse>("second report has status 3",
                                              "02 00 |" + std::string(kReportHead) + "01" + std::string(kReportTail) +
                                                  "|" + std::string(kReportHead) + "03",
                                              std::string(kReportTail) + "| 0c 00 00 00"));
        // The id has eight different bytes and is written lowest first, which pins the byte order.
        // Status 02 is Dismissed, the highest value these cases accept. The empty note still takes
        // two bytes for its length.
        v.push_back(decodes("dismiss with no note", "08 07 06 05 04 03 02 01 | 02 | 00 00",
                            ResolveReportRequest{.report_id = 0x0102030405060708,
                                                 .status = ReportStatus::Dismissed,
                                                 .note = ""}));
        // The same request with the status one higher. It must stop after 8 + 1 = 9 bytes, before
        // the length of the note.
        v.push_back(fails<ResolveReportRequest>("resolve with status 3", "08 07 06 05 04 03 02 01 | 03", "00 00"));
        v.push_back(sample("open report count", OpenReportCountBroadcast{.open_count = 77}));

        // ---- webhooks ----
        v.push_back(sample("outgoing webhook",
                           CreateWebhookRequest{.channel_id = 5, .name = "ci", .outgoing_url = "https://h/x"}));
        // The secret follows the webhook record and is not part of it, so the list below, which
        // reuses the same record, has no place for one.
        v.push_back(decodes("created incoming webhook",
                            "01 | 00 00 |" + std::string(kWebhook) + "| 02 00 73 33",
                            CreateWebhookResponse{.success = true, .error = "", .webhook = webhook_one(), .secret = "s3"}));
        // The port is two bytes, lowest first: 90 1f is 0x1f90, or 8080. It sits between the two
        // flags.
        v.push_back(decodes("webhook list, no response status",
                            "01 00 |" + std::string(kWebhook) + "| 01 | 90 1f | 01",
                            WebhookListResponse{.webhooks = {webhook_one()},
                                                .endpoint_enabled = true,
                                                .endpoint_port = 8080,
                                                .endpoint_tls = true}));
        v.push_back(sample("delete webhook", DeleteWebhookRequest{.webhook_id = 0x0A0B0C0D}));

        // ---- slash commands ----
        v.push_back(decodes("no commands", "00 00", SlashCommandListBroadcast{}));
        v.push_back(decodes("one command", "01 00 |" + std::string(kCommand),
                            SlashCommandListBroadcast{.commands = {command_one()}}));
        // The same bytes as the case before, decoded as another message; only the type of the
        // expected value tells the two cases apart.
        v.push_back(decodes("register one command", "01 00 |" + std::string(kCommand),
                            RegisterSlashCommandsRequest{.commands = {command_one()}}));
        // A failed registration that still carries names, so the list has to be coded whatever
        // `success` says.
        v.push_back(sample("registered names",
                           RegisterSlashCommandsResponse{.success = false, .error = "e", .names = {"roll", "flip"}}));
        // Empty arguments are still sent as a length of 0; without those two bytes the payload
        // must fail.
        v.push_back(decodes("command without arguments", "05 00 00 00 | 04 00 68 65 6c 70 | 00 00",
                            RunSlashCommandRequest{.channel_id = 5, .name = "help", .args = ""}));
        // 1ull << 40 does not fit in 32 bits, so an id narrowed on the way would come back as 0.
        // The three texts have lengths 1, 2 and 3, which makes a mix-up between them visible.
        v.push_back(sample("command invocation",
                           SlashCommandInvocationBroadcast{
                               .id = 1ull << 40, .value1 = 2, .value2 = 3, .text1 = "a", .text2 = "bc", .text3 = "def"}));
        v.push_back(sample("command reply", SlashCommandReplyRequest{.id = 9, .text1 = "ok", .flag = true}));
        // The id comes last on the wire, after both strings, so a misread length in either of them
        // shifts it.
        v.push_back(decodes("ephemeral message",
                            "03 00 00 00 | 03 00 62 6f 74 | 02 00 68 69 | 99 00 00 00 00 00 00 00",
                            EphemeralMessageBroadcast{.channel_id = 3, .author_name = "bot", .text = "hi", .id = 0x99}));

        // ---- user bans ----
        v.push_back(decodes("ban for a day with the address",
                            "2a 00 00 00 | 04 00 73 70 61 6d | 80 51 01 00 00 00 00 00 | 01",
                            BanUserRequest{.user_id = 42, .reason = "spam", .duration_seconds = 86400, .also_ban_ip = true},
                            {}, /*shortest=*/18));
        // The address flag is an optional last byte. These 18 bytes (4 + 6 + 8) must decode with
        // the flag false, and encoding the result again writes the flag, which gives the 19 bytes
        // of the canonical form. Both ban cases therefore set `shortest` to 18; with the default,
        // the case above would demand that its own 18-byte prefix fails. 80 51 01 is 0x15180, or
        // 86400 seconds.
        v.push_back(decodes("ban from an older sender, no address flag",
                            "2a 00 00 00 | 04 00 73 70 61 6d | 80 51 01 00 00 00 00 00",
                            BanUserRequest{.user_id = 42, .reason = "spam", .duration_seconds = 86400, .also_ban_ip = false},
                            "2a 00 00 00 | 04 00 73 70 61 6d | 80 51 01 00 00 00 00 00 | 00", /*shortest=*/18));
        v.push_back(decodes("ban refused", "00 | 02 00 6e 6f", BanUserResponse{OperationResult{.success = false, .error = "no"}}));
        v.push_back(sample("unban", UnbanUserRequest{.user_id = 0x01020304}));
        v.push_back(sample("unbanned", UnbanUserResponse{OperationResult{.success = true, .error = ""}}));
        // An empty string in the middle of an entry: the reason takes only its two length bytes,
        // and the times after it must still be found. e8 03 is 1000.
        v.push_back(decodes("one ban",
                            "01 00 | 2a 00 00 00 | 03 00 62 6f 62 | 00 00 | e8 03 00 00 00 00 00 00 |"
                            "00 00 00 00 00 00 00 00 | 02 00 61 64",
                            BanListResponse{.bans = {BanEntry{.user_id = 42,
                                                              .username = "bob",
                                                              .reason = "",
                                                              .banned_at = 1000,
                                                              .expires_at = 0,
                                                              .banned_by = "ad"}}}));

        // ---- upload rules ----
        v.push_back(decodes("custom extensions",
                            "02 | 02 00 00 00 | 04 00 2e 70 6e 67 | 04 00 2e 74 78 74 | 19 00 00 00 | 00 02 00 00",
                            FileSettingsResponse{UploadRules{.mode = 2,
                                                             .extensions = {".png", ".txt"},
                                                             .max_file_size_mb = 25,
                                                             .max_avatar_size_kb = 512}}));
        // 1024 is the highest count expected to pass (00 04 00 00 is 0x400). Together with the
        // next case it fixes the limit exactly, so a change of the limit in the decoder has to be
        // followed in both.
        v.push_back(decodes("1024 extensions", "02 | 00 04 00 00 |" + upload_rules_tail(1024),
                            FileSettingsResponse{UploadRules{.mode = 2,
                                                             .extensions = std::vector<std::string>(1024),
                                                             .max_file_size_mb = 25,
                                                             .max_avatar_size_kb = 512}}));
        // All 1025 extensions are really present in the rest, so the failure can come only from
        // the limit and not from missing bytes. The decoder must stop at byte 5, after the mode
        // and the count, before it reads any extension.
        v.push_back(fails<FileSettingsResponse>("1025 extensions", "02 | 01 04 00 00", upload_rules_tail(1025)));
        // The request carries the same UploadRules as the response, and the limit has to hold in
        // this direction as well.
        v.push_back(fails<UpdateFileSettingsRequest>("1025 extensions", "02 | 01 04 00 00", upload_rules_tail(1025)));
        // The count is below the limit but cannot be true: three strings need at least 3 * 2 = 6
        // bytes and 2 are left. The stop is expected at byte 5, right after the count, although
        // the two remaining bytes would decode as one empty string.
        v.push_back(fails<FileSettingsResponse>("3 extensions, 2 bytes left", "02 | 03 00 00 00", "00 00"));
        v.push_back(sample("change to safe mode",
                           UpdateFileSettingsRequest{UploadRules{
                               .mode = 1, .extensions = {".a"}, .max_file_size_mb = 7, .max_avatar_size_kb = 9}}));
        // A success byte of 2 is read as true and encoded again as 1, so the canonical form
        // differs from the payload. Flags are more lenient here than the enum bytes, where an
        // unknown value fails the message.
        v.push_back(decodes("upload rules saved, success byte 2", "02 | 00 00",
                            UpdateFileSettingsResponse{OperationResult{.success = true, .error = ""}}, "01 | 00 00"));

        // ---- audit log ----
        v.push_back(decodes("newest 50 of every action", "32 00 | 00 00 00 00 00 00 00 00 | 00 00",
                            AuditLogRequest{.limit = 50, .before_id = 0, .action = ""}));
        // The id uses five bytes, so cutting it to 32 bits would lose the 0x11.
        v.push_back(sample("next page of bans", AuditLogRequest{.limit = 50, .before_id = 0x1122334455, .action = "user_ban"}));
        // The two ids differ in width: the actor takes four bytes and the target eight. Reading
        // the target as four would shift the strings after it. 00 01 is 0x100, lowest byte first.
        v.push_back(decodes("one audit entry",
                            "01 00 | 00 01 00 00 00 00 00 00 | 00 02 00 00 00 00 00 00 | 03 00 00 00 | 02 00 61 64 |"
                            "08 00 75 73 65 72 5f 62 61 6e | 01 00 78 | 2a 00 00 00 00 00 00 00 | 03 00 62 6f 62 |"
                            "00 00",
                            AuditLogResponse{.entries = {AuditLogEntry{.entry_id = 0x100,
                                                                       .created_at = 0x200,
                                                                       .actor_id = 3,
                                                                       .actor_name = "ad",
                                                                       .action = "user_ban",
                                                                       .extra_text = "x",
                                                                       .target_id = 42,
                                                                       .target_name = "bob",
                                                                       .details = ""}}}));

        // ---- address bans ----
        v.push_back(sample("address ban", IpBanRequest{.ip = "10.0.0.1", .reason = "r", .duration_seconds = 3600}));
        v.push_back(sample("address banned", IpBanResponse{OperationResult{.success = true, .error = ""}}));
        v.push_back(sample("address unban", IpUnbanRequest{.ip = "::1"}));
        v.push_back(sample("address unban refused", IpUnbanResponse{OperationResult{.success = false, .error = "none"}}));
        // The address travels as text with a two-byte length, here 8 characters, and not as packed
        // bytes.
        v.push_back(decodes("one address ban",
                            "01 00 | 08 00 31 30 2e 30 2e 30 2e 31 | 01 00 72 | 05 00 00 00 00 00 00 00 |"
                            "06 00 00 00 00 00 00 00 | 02 00 61 64",
                            IpBanListResponse{.bans = {IpBanEntry{.ip = "10.0.0.1",
                                                                  .reason = "r",
                                                                  .banned_at = 5,
                                                                  .expires_at = 6,
                                                                  .banned_by = "ad"}}}));

        // ---- message of the day ----
        v.push_back(sample("motd", MotdBroadcast{.text = "welcome"}));
        v.push_back(sample("set motd", SetMotdRequest{.text = "hello"}));
        v.push_back(sample("motd set", SetMotdResponse{OperationResult{.success = true, .error = ""}}));

        // ---- connection log ----
        v.push_back(decodes("newest 200 connections", "c8 00 | 00 00 00 00 00 00 00 00",
                            ConnectionLogRequest{.limit = 200, .before_id = 0}));
        // The text in the address field is not a complete address, and it must still decode: the
        // field is plain text to the decoder.
        v.push_back(decodes("one login",
                            "01 00 | 05 00 00 00 00 00 00 00 | 2a 00 00 00 | 03 00 62 6f 62 | 03 00 31 2e 32 |"
                            "e8 03 00 00 00 00 00 00 | 05 00 6c 6f 67 69 6e",
                            ConnectionLogResponse{.entries = {ConnectionLogEntry{.entry_id = 5,
                                                                                 .user_id = 42,
                                                                                 .username = "bob",
                                                                                 .ip = "1.2",
                                                                                 .timestamp = 1000,
                                                                                 .action = "login"}}}));

        // ---- channel removal and purge, accounts ----
        v.push_back(decodes("remove from channel", "03 00 00 00 | 2a 00 00 00",
                            RemoveFromChannelRequest{.channel_id = 3, .user_id = 42}));
        v.push_back(sample("removed", RemoveFromChannelResponse{OperationResult{.success = true, .error = ""}}));
        v.push_back(sample("purge", PurgeChannelRequest{.channel_id = 0x0102}));
        // The count sits between the success byte and the error text, so this message is not an
        // OperationResult with a field added at the end.
        v.push_back(decodes("purged 12", "01 | 0c 00 00 00 | 00 00",
                            PurgeChannelResponse{.success = true, .purged_count = 12, .error = ""}));
        v.push_back(decodes("disable account", "2a 00 00 00 | 01",
                            SetAccountDisabledRequest{.user_id = 42, .disabled = true}));
        v.push_back(sample("disabled", SetAccountDisabledResponse{OperationResult{.success = false, .error = "owner"}}));
        v.push_back(sample("approve", ApproveUserRequest{.user_id = 0x0B0C}));
        v.push_back(sample("approved", ApproveUserResponse{OperationResult{.success = true, .error = ""}}));
        v.push_back(sample("deny", DenyUserRequest{.user_id = 0x0B0C, .reason = "bot"}));
        v.push_back(sample("denied", DenyUserResponse{OperationResult{.success = false, .error = "gone"}}));
        v.push_back(decodes("no accounts waiting", "00 00 | 01", PendingApprovalsResponse{.pending = {}, .approval_enabled = true}));
        // The bytes of the case above without the flag. An empty list is valid, but the flag after
        // it is mandatory. With an empty rest, `stop_at` equals the payload size of 2: the failure
        // comes from running out of bytes and not from a bad value.
        v.push_back(fails<PendingApprovalsResponse>("no accounts waiting, flag missing", "00 00", ""));
        // The value has bit 31 set and is stored in eight bytes, lowest first. Sign extension from
        // 32 bits would turn the four zero bytes into ff and make the message unequal.
        v.push_back(decodes("one account waiting",
                            "01 00 | 0b 00 00 00 | 03 00 6e 65 77 | ef be ad de 00 00 00 00 | 00",
                            PendingApprovalsResponse{
                                .pending = {PendingUser{.user_id = 11, .username = "new", .extra_value = 0xdeadbeef}},
                                .approval_enabled = false}));

        // ---- account security ----
        v.push_back(decodes("no kept logins",
                            "10 00 00 00 00 00 00 00 | 07 00 31 2e 32 2e 33 2e 34 | 02 00 00 00 |"
                            "20 00 00 00 00 00 00 00 | 01 | 00 00",
                            AccountSecurityResponse{.last_login_at = 0x10,
                                                    .last_login_address = "1.2.3.4",
                                                    .failed_logins = 2,
                                                    .last_failed_at = 0x20,
                                                    .keep_login_history = true,
                                                    .logins = {}}));
        // One kept attempt: time 0x30, address "h", success 0. The case above ends with a count of
        // 0, so the two cover both an empty and a filled list.
        v.push_back(decodes("one wrong password kept",
                            "10 00 00 00 00 00 00 00 | 00 00 | 01 00 00 00 | 30 00 00 00 00 00 00 00 | 01 |"
                            "01 00 | 30 00 00 00 00 00 00 00 | 01 00 68 | 00",
                            AccountSecurityResponse{.last_login_at = 0x10,
                                                    .last_login_address = "",
                                                    .failed_logins = 1,
                                                    .last_failed_at = 0x30,
                                                    .keep_login_history = true,
                                                    .logins = {{.time = 0x30, .address = "h", .success = false}}}));
        v.push_back(sample("keep login history", SetLoginHistoryRequest{.keep_login_history = true}));
        v.push_back(decodes("replaced from an unknown address", "e8 03 00 00 00 00 00 00 | 00 00",
                            SessionReplacedBroadcast{.login_at = 1000, .address = ""}));
        v.push_back(sample("key holders of a channel", KeyHolderListRequest{.channel_id = 9}));
        // The channel id precedes the list. An entry names two people, the holder (42, "bob") and
        // the giver (1, "ad"), with different values so that swapping them is noticed.
        v.push_back(decodes("one key holder",
                            "09 00 00 00 | 01 00 | 2a 00 00 00 | 03 00 62 6f 62 | 01 00 00 00 | 02 00 61 64 |"
                            "66 00 00 00 00 00 00 00",
                            KeyHolderListResponse{.channel_id = 9,
                                                  .holders = {{.user_id = 42,
                                                               .username = "bob",
                                                               .given_by_id = 1,
                                                               .given_by_name = "ad",
                                                               .given_at = 0x66}}}));

        // ---- posting rules ----
        v.push_back(decodes("lockdown with unaccepted rules",
                            "01 | 1e 00 00 00 | 34 12 00 00 00 00 00 00 | 07 00 62 65 20 6e 69 63 65 | 03 00 00 00 | 00",
                            PostingRulesBroadcast{.lockdown = true,
                                                  .lockdown_slowmode_seconds = 30,
                                                  .can_post_at = 0x1234,
                                                  .rules_text = "be nice",
                                                  .rules_version = 3,
                                                  .rules_accepted = false}));
        v.push_back(sample("accept rules", AcceptRulesRequest{.rules_version = 4}));
        v.push_back(sample("set rules", SetRulesRequest{.rules_text = "no spam", .require_reaccept = true}));

        // ---- moderation notes ----
        v.push_back(sample("open record", ModerationNotesRequest{.user_id = 42}));
        // Two lists follow each other, each with its own two-byte count: 2 notes of 28 and 27
        // bytes, then 1 role of 12. Kind byte 00 is Note and 01 is Warning. With the 20-byte head,
        // the payload has 20 + 2 + 28 + 27 + 2 + 12 = 91 bytes.
        v.push_back(decodes("a note, a warning and a timed role",
                            std::string(kNotesHead) + "02 00 |" + std::string(kNoteOne) + "|" + note_two("01") +
                                "| 01 00 | 07 00 00 00 | 00 00 00 00 00 00 00 00",
                            ModerationNotesResponse{
                                .success = true,
                                .error = "",
                                .user_id = 42,
                                .username = "bob",
                                .account_created_at = 0x64,
                                .notes = {ModerationNote{.note_id = 1,
                                                         .kind = ModerationNoteKind::Note,
                                                         .author_id = 2,
                                                         .author_name = "m",
                                                         .text = "hi",
                                                         .created_at = 3},
                                          ModerationNote{.note_id = 4,
                                                         .kind = ModerationNoteKind::Warning,
                                                         .author_id = 2,
                                                         .author_name = "m",
                                                         .text = "w",
                                                         .created_at = 5}},
                                .roles = {{.role_id = 7, .until = 0}}}));
        // Kinds end at 1 here, while 2 is still valid for a report status or a rule kind, so the
        // enums cannot share one limit. The stop is at 20 + 2 + 28 + 8 + 1 = 59 bytes, after a
        // valid first note.
        v.push_back(fails<ModerationNotesResponse>("second note has kind 2",
                                                   std::string(kNotesHead) + "02 00 |" + std::string(kNoteOne) +
                                                       "| 04 00 00 00 00 00 00 00 | 02",
                                                   "02 00 00 00 | 01 00 6d | 01 00 77 | 05 00 00 00 00 00 00 00 |"
                                                   "01 00 | 07 00 00 00 | 00 00 00 00 00 00 00 00"));
        v.push_back(decodes("warn", "2a 00 00 00 | 01 | 04 00 73 74 6f 70",
                            AddModerationNoteRequest{.user_id = 42, .kind = ModerationNoteKind::Warning, .text = "stop"}));
        // The same limit in the request that adds a note: it must stop at byte 5, before the text.
        v.push_back(fails<AddModerationNoteRequest>("note kind 2", "2a 00 00 00 | 02", "04 00 73 74 6f 70"));
        // 1ull << 33 needs more than 32 bits, so a narrowed note id would come back as 0.
        v.push_back(sample("delete note", DeleteModerationNoteRequest{.user_id = 42, .note_id = 1ull << 33}));
        v.push_back(decodes("warning", "04 00 73 74 6f 70 | 88 13 00 00 00 00 00 00",
                            UserWarningBroadcast{.text = "stop", .sent_at = 5000}));

        // ---- storage ----
        v.push_back(decodes("storage view",
                            std::string(kStorageHead) +
                                "01 00 | 2a 00 00 00 00 00 00 00 | 03 00 62 6f 62 | 3c 00 00 00 00 00 00 00 | 01 00 00 00 |"
                                "01 00 | 00 00 00 00 00 00 00 00 | 00 00 | 28 00 00 00 00 00 00 00 | 01 00 00 00 |"
                                "01 00 | 77 00 00 00 00 00 00 00 | 05 00 61 2e 70 6e 67 | 01 00 68 |"
                                "3c 00 00 00 00 00 00 00 | 2a 00 00 00 | 03 00 62 6f 62 | 03 00 00 00 |"
                                "55 00 00 00 00 00 00 00 | 01",
                            StorageStatsResponse{
                                .notice = "n",
                                .total_bytes = 100,
                                .file_count = 2,
                                .disk_free = 1000,
                                .disk_total = 2000,
                                .extra_value = 9,
                                .by_user = {{.id = 42, .name = "bob", .bytes = 60, .files = 1}},
                                .by_channel = {{.id = 0, .name = "", .bytes = 40, .files = 1}},
                                .largest_files = {{.media_id = 0x77,
                                                   .file_name = "a.png",
                                                   .hover_text = "h",
                                                   .size = 60,
                                                   .uploader_id = 42,
                                                   .uploader_name = "bob",
                                                   .channel_id = 3,
                                                   .uploaded_at = 0x55,
                                                   .encrypted = true}}}));
        // The count claims 5 uploaders with 2 bytes left, while even an entry with an empty name
        // takes 8 + 2 + 8 + 4 = 22. The decoder must refuse the count itself and stop at 35 + 2 =
        // 37 bytes, without starting on an entry.
        v.push_back(fails<StorageStatsResponse>("uploader count beyond the bytes left",
                                                std::string(kStorageHead) + "05 00", "00 00"));
        v.push_back(sample("delete stored file", DeleteStoredFileRequest{.media_id = 0x0102030405}));

        // ---- server health: the twelve figures are 1 to 12 in wire order ----
        const std::string health =
            "01 00 00 00 00 00 00 00 | 02 00 00 00 00 00 00 00 | 03 00 00 00 | 04 00 00 00 | 05 00 00 00 |"
            "06 00 00 00 | 07 00 00 00 | 08 00 00 00 | 09 00 00 00 00 00 00 00 | 0a 00 00 00 00 00 00 00 |"
            "0b 00 00 00 00 00 00 00 | 0c 00 00 00 00 00 00 00";
        // The widths are mixed: two figures of eight bytes, six of four, then four of eight, 72
        // bytes in all. As the twelve values differ, swapping two fields of the same width is
        // noticed as well.
        v.push_back(decodes("health figures", health,
                            ServerHealthResponse{.uptime_seconds = 1,
                                                 .memory_bytes = 2,
                                                 .users_online = 3,
                                                 .connections = 4,
                                                 .voice_users = 5,
                                                 .voice_channels = 6,
                                                 .messages_last_minute = 7,
                                                 .messages_last_hour = 8,
                                                 .bytes_in = 9,
                                                 .bytes_out = 10,
                                                 .database_bytes = 11,
                                                 .media_bytes = 12}));
        return v;
    }();
    // A reference to the static vector, so a caller may keep references to single cases while the
    // program runs.
    return cases;
}

}  // namespace zenth::test::catalogue_c
