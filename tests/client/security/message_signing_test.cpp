// Signing own messages and edits (checked against an independent Ed25519 script over the payload
// layout) and the verdict on received signatures: placeholders, tampering, the clock-skew limit, the
// edit time, attachment digests, and the unsigned-message watch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/message_signature.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

// RFC 8032, test 1.
const char* RFC_PRIVATE = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
// The public half that belongs to RFC_PRIVATE. The script derives its own copy from the private
// key, so its output also checks this value.
const char* RFC_PUBLIC = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

// Writes two lower-case digits per byte without separators: 0xa1 gives "a" from the high four bits
// and "1" from the low four. The case matters because the text is compared with the script's
// output.
std::string hex(const std::vector<uint8_t>& v) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : v) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Takes two digits at a time, and a single digit left over at the end is ignored. Text that is not
// hex makes std::stoi throw.
std::vector<uint8_t> unhex(const std::string& s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

// The default of 32 bytes fits both an Ed25519 public key and one attachment digest.
std::vector<uint8_t> filled(uint8_t b, size_t n = 32) { return std::vector<uint8_t>(n, b); }

// Meets the conditions for signing: the setting, an own user id and a full key pair. Ed25519
// signatures are deterministic, so with this fixed key the client and the script must agree byte
// for byte.
void give_rfc_key(AppState& state) {
    state.sign_messages = true;
    state.own_user_id = 7;
    state.signing_keys.private_key = unhex(RFC_PRIVATE);
    state.signing_keys.public_key = unhex(RFC_PUBLIC);
}

// The signed facts of one message in the order the script reads them. A 0 in reply means no reply
// target, and a 0 in edited marks a new message and not an edit.
struct ScriptLine {
    uint32_t channel, author;
    uint64_t reply, edited;
    int64_t signed_at;
    std::string text;
    std::vector<uint8_t> digests;
};

// Tries the import itself, so a missing interpreter and a missing package both lead to false.
bool python_crypto_available() {
    return std::system("python3 -c 'from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey' "
                       ">/dev/null 2>&1") == 0;
}

// "<public hex> <signature hex>" per line, from the independent script.
std::vector<std::string> python_signatures(const std::vector<ScriptLine>& lines) {
    // The folder lives until the function returns, so the input file is still there while the
    // script reads it.
    zenth::test::TempDir dir;
    const std::string input = dir.file("lines.txt");
    FILE* f = std::fopen(input.c_str(), "w");
    if (f == nullptr) return {};
    for (const ScriptLine& l : lines) {
        // Hex keeps spaces and non-ASCII bytes out of the space-separated line. A "-" stands for
        // an empty value, which would otherwise vanish and shift the fields after it.
        const std::string text = l.text.empty() ? "-" : hex(std::vector<uint8_t>(l.text.begin(), l.text.end()));
        const std::string digests = l.digests.empty() ? "-" : hex(l.digests);
        // The casts match the format letters on platforms where the 64-bit types are plain long.
        std::fprintf(f, "%s %u %u %llu %llu %lld %s %s\n", RFC_PRIVATE, l.channel, l.author,
                     static_cast<unsigned long long>(l.reply), static_cast<unsigned long long>(l.edited),
                     static_cast<long long>(l.signed_at), text.c_str(), digests.c_str());
    }
    // Must come before the script starts, because buffered lines reach the file only when it is
    // closed.
    std::fclose(f);
    const std::string command =
        "python3 " VYN_SOURCE_DIR "/tests/client/security/message_signature.py < '" + input + "' 2>&1";
    std::string output;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return {};
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    // The exit status is known only after the pipe is closed. On failure the collected output,
    // error text included, goes into the test report, and the empty result fails the caller's size
    // check.
    if (::pclose(p) != 0) {
        ADD_FAILURE() << output;
        return {};
    }
    std::vector<std::string> out;
    size_t start = 0;
    // Splits at line ends. Text after the last newline is dropped, so a half-written line is not
    // taken for a signature.
    for (size_t nl; (nl = output.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(output.substr(start, nl - start));
    return out;
}

TEST(MessageSigning, SignaturesEqualAnIndependentScriptAndItsSignaturesVerify) {
    if (!python_crypto_available()) GTEST_SKIP() << "python3-cryptography is not installed";
    // The state is not handed this clock, yet it takes its times from it, so the clock has to
    // exist before the first signing call.
    ManualClock clock(1765000000123);
    AppState state;
    give_rfc_key(state);

    // A new message with a reply target and a non-ASCII text.
    SendMessageRequest send;
    send.channel_id = 5;
    // All eight bytes differ, so a wrong byte order or a cut to 32 bits would change the payload
    // and with it the signature.
    send.reply_to_id = 0x1122334455667788ull;
    send.text = "h\xc3\xa9llo \xf0\x9f\x98\x80";
    state.sign_outgoing_message(send, send.text, {});
    // One with two attachments and their digests.
    SendMessageRequest files;
    files.channel_id = 6;
    files.attachment_ids = {100, 101};
    // The digests of several files are joined in attachment order without separators, 64 bytes for
    // these two.
    std::vector<uint8_t> two_digests = filled(0xa1);
    const std::vector<uint8_t> second = filled(0xb2);
    two_digests.insert(two_digests.end(), second.begin(), second.end());
    // Each signing gets its own millisecond, so a time taken from the wrong message would show up
    // in the comparison.
    clock.advance_ms(1);
    state.sign_outgoing_message(files, "two files", two_digests);

    // Edits: one of an own signed message with an attachment, one of an unsigned message without.
    TextMessageBroadcast with_file;
    with_file.message_id = 900;
    with_file.channel_id = 5;
    with_file.author_id = 7;
    // The edit request below does not set a reply target. The signature must still cover 44, which
    // the client has to take from the loaded message.
    with_file.reply_to_id = 44;
    with_file.attachments.resize(1);
    // The stored digests may be signed again only when the original carries the own key, so this
    // key decides whether the edit is signed. The signature bytes below are a filler.
    with_file.signature.signing_key = state.signing_keys.public_key;
    with_file.signature.signature = filled(1, 64);
    with_file.signature.file_hashes = filled(0xc3);
    TextMessageBroadcast plain;
    plain.message_id = 901;
    plain.channel_id = 5;
    plain.author_id = 7;
    // Signing an edit looks the original up here by channel and message id, so both messages must
    // be loaded before the edits are signed.
    state.channel_messages[5] = {with_file, plain};
    EditMessageRequest edit_file{};
    edit_file.channel_id = 5;
    edit_file.message_id = 900;
    edit_file.text = "new caption";
    clock.advance_ms(1);
    state.sign_edited_message(edit_file);
    EditMessageRequest edit_plain{};
    edit_plain.channel_id = 5;
    edit_plain.message_id = 901;
    edit_plain.text = "fixed";
    clock.advance_ms(1);
    state.sign_edited_message(edit_plain);

    // The first message is signed at the clock's starting value, before any advance.
    ASSERT_EQ(send.signature.signed_at, 1765000000123);
    // The digests come from the original message, as the edit request brings none of its own.
    EXPECT_EQ(edit_file.signature.file_hashes, filled(0xc3));
    EXPECT_TRUE(edit_plain.signature.file_hashes.empty());
    // The first four rows restate what the client should have signed. In the edit rows the edited
    // field holds the message's own id, 900 or 901, and row three also carries the reply target
    // and the digest of the original.
    const std::vector<ScriptLine> lines = {
        {5, 7, send.reply_to_id, 0, send.signature.signed_at, send.text, {}},
        {6, 7, 0, 0, files.signature.signed_at, "two files", two_digests},
        {5, 7, 44, 900, edit_file.signature.signed_at, "new caption", filled(0xc3)},
        {5, 7, 0, 901, edit_plain.signature.signed_at, "fixed", {}},
        // Signed by the script only, for the client to verify.
        {9, 3, 12, 0, 1765000000500, "from python", filled(0xd4)},
    };
    const std::vector<std::string> out = python_signatures(lines);
    // Guards the indexing below, since a failed script run returns no lines.
    ASSERT_EQ(out.size(), lines.size());
    const std::string pub = std::string(RFC_PUBLIC) + " ";
    EXPECT_EQ(out[0], pub + hex(send.signature.signature));
    EXPECT_EQ(out[1], pub + hex(files.signature.signature));
    EXPECT_EQ(out[2], pub + hex(edit_file.signature.signature));
    EXPECT_EQ(out[3], pub + hex(edit_plain.signature.signature));
    for (const MessageSignature* s : {&send.signature, &files.signature, &edit_file.signature, &edit_plain.signature})
        EXPECT_EQ(hex(s->signing_key), RFC_PUBLIC);

    // Repeats the facts of the fifth script line. One field that differs would change the payload
    // and make the signature invalid.
    TextMessageBroadcast incoming;
    incoming.message_id = 77;
    incoming.channel_id = 9;
    incoming.author_id = 3;
    incoming.author_name = "py";
    incoming.reply_to_id = 12;
    incoming.text = "from python";
    // Only 100 ms after the signing time, well inside the allowed skew.
    incoming.timestamp = 1765000000600;
    incoming.attachments.resize(1);
    incoming.attachments[0].media_id = 55;
    incoming.signature.signing_key = unhex(RFC_PUBLIC);
    // Skips the 64 hex digits of the public key and the space after them, which leaves the 128
    // digits of the signature.
    incoming.signature.signature = unhex(out[4].substr(65));
    incoming.signature.signed_at = 1765000000500;
    incoming.signature.file_hashes = filled(0xd4);
    // A separate reader with an empty key book, so the sender's key is the first one seen for user
    // 3 and is trusted for that reason.
    AppState reader;
    reader.own_user_id = 1;
    // The digest of the received file is known under the attachment's media id, so it can be
    // compared with the signed one.
    reader.media_cache.set_content_hash(55, filled(0xd4));
    const SignatureStatus status = reader.signature_status(incoming);
    EXPECT_EQ(status.state, TrustedKey);
    EXPECT_EQ(status.attachments_matching, 1u);
}

TEST(MessageSigning, UnsignedCases) {
    ManualClock clock;
    // Each row breaks one condition. The digest text must be 32 bytes per attachment, so two
    // attachments need 64, and 32 or 31 bytes do not fit their rows.
    struct Case {
        const char* name;
        bool sign_messages;
        bool have_key;
        size_t attachments;
        size_t digest_bytes;
    };
    const Case cases[] = {
        {"signing off", false, true, 0, 0},
        {"no key pair", true, false, 0, 0},
        {"two attachments, one digest", true, true, 2, 32},
        {"digests without attachments", true, true, 0, 32},
        {"one attachment, short digest", true, true, 1, 31},
    };
    for (const Case& c : cases) {
        AppState state;
        give_rfc_key(state);
        state.sign_messages = c.sign_messages;
        if (!c.have_key) state.signing_keys = KeyPair{};
        SendMessageRequest r;
        r.channel_id = 1;
        // Assigns the id 9 as many times as the row has attachments, since only their number
        // matters here.
        r.attachment_ids.assign(c.attachments, 9);
        r.signature.signature = filled(1, 64);  // stale content is cleared
        state.sign_outgoing_message(r, "x", filled(0, c.digest_bytes));
        // A refused signing leaves both fields empty, so a message goes out plainly unsigned and
        // not with half a signature.
        EXPECT_TRUE(r.signature.signature.empty()) << c.name;
        EXPECT_TRUE(r.signature.signing_key.empty()) << c.name;
    }

    // Edits: not loaded; attachments signed by another key; attachments with digests that do not
    // cover them; and, signed, a message without attachments that was never signed.
    AppState state;
    give_rfc_key(state);
    // Has one attachment and a digest of the right length, so the foreign key is the only reason
    // to refuse.
    TextMessageBroadcast other_key;
    other_key.message_id = 1;
    other_key.channel_id = 2;
    other_key.attachments.resize(1);
    other_key.signature.signing_key = filled(9);
    other_key.signature.file_hashes = filled(3);
    // A copy that gets the own key back but only 16 digest bytes where one attachment needs 32.
    TextMessageBroadcast short_digests = other_key;
    short_digests.message_id = 2;
    short_digests.signature.signing_key = state.signing_keys.public_key;
    short_digests.signature.file_hashes = filled(3, 16);
    TextMessageBroadcast unsigned_plain;
    unsigned_plain.message_id = 3;
    unsigned_plain.channel_id = 2;
    state.channel_messages[2] = {other_key, short_digests, unsigned_plain};
    // The expected result per message id. 404 is not in the loaded channel, and only message 3 has
    // nothing that stands in the way.
    const std::pair<uint64_t, bool> edits[] = {{404, false}, {1, false}, {2, false}, {3, true}};
    for (const auto& [id, signed_expected] : edits) {
        EditMessageRequest e{};
        e.channel_id = 2;
        e.message_id = id;
        e.text = "t";
        state.sign_edited_message(e);
        EXPECT_EQ(!e.signature.signature.empty(), signed_expected) << id;
    }
}

// A message signed now by the RFC key as user 3.
// An edit (`edited`) is signed over its own id as the edited message id.
TextMessageBroadcast signed_message(uint64_t id, const std::string& text, int64_t signed_at,
                                    const std::vector<uint8_t>& digests = {}, bool edited = false) {
    TextMessageBroadcast m;
    m.message_id = id;
    m.channel_id = 4;
    m.author_id = 3;
    m.author_name = "carol";
    m.text = text;
    // Server time and signing time are equal by default, so a case has to shift one of them to
    // test the skew.
    m.timestamp = signed_at;
    m.edited = edited;
    // One attachment per 32 digest bytes, so the message and its digests fit together by
    // construction.
    m.attachments.resize(digests.size() / 32);
    // The media ids start at 500, and the hash cases below refer to 500 and 501.
    for (size_t i = 0; i < m.attachments.size(); ++i) m.attachments[i].media_id = 500 + i;
    // Uses the same payload builder that the verifier has to agree with. Changing a covered field
    // of the returned message afterwards makes its signature invalid.
    const std::vector<uint8_t> payload =
        build_message_signature_payload(m.channel_id, m.author_id, m.reply_to_id, edited ? id : 0, signed_at,
                                        text, digests);
    m.signature.signing_key = unhex(RFC_PUBLIC);
    m.signature.signature = ed25519_sign(unhex(RFC_PRIVATE), payload);
    m.signature.signed_at = signed_at;
    m.signature.file_hashes = digests;
    return m;
}

TEST(SignatureStatus, Table) {
    ManualClock clock(2000000000000);
    // Lies 1,000 seconds before the clock, which is more than the allowed skew. The skew must
    // therefore be measured between the message's own times and not against the local clock.
    const int64_t t = 1999999000000;
    std::vector<uint8_t> digests = filled(0x11);
    const std::vector<uint8_t> second = filled(0x22);
    digests.insert(digests.end(), second.begin(), second.end());

    // The hashes are what the reader knows about the files by media id. The last two numbers are
    // the attachments that agree and disagree with the signed digests.
    struct Case {
        const char* name;
        TextMessageBroadcast message;
        std::vector<std::pair<uint64_t, std::vector<uint8_t>>> hashes;
        int state;
        bool far;
        uint32_t matching, mismatching;
    };
    std::vector<Case> cases;
    {
        TextMessageBroadcast m = signed_message(1, "hi", t);
        m.signature = {};
        cases.push_back({"unsigned", m, {}, Unsigned, false, 0, 0});
    }
    // With ciphertext present these texts come from the reader's own failed decryption and are not
    // what the author signed. The result must be Unsigned and not Invalid, or a missing key would
    // look like tampering.
    for (const char* placeholder : {"[decryption failed]", "[encrypted - no key]"}) {
        TextMessageBroadcast m = signed_message(2, placeholder, t);
        m.encrypted_text = filled(5, 40);
        cases.push_back({placeholder, m, {}, Unsigned, false, 0, 0});
    }
    // The same text without ciphertext is a real text and verifies.
    cases.push_back({"placeholder text, plain channel", signed_message(3, "[decryption failed]", t), {}, TrustedKey,
                     false, 0, 0});
    {
        // The text is changed after signing, so the signature no longer covers what is shown.
        TextMessageBroadcast m = signed_message(4, "hi", t);
        m.text = "hi!";
        cases.push_back({"changed text", m, {}, Invalid, false, 0, 0});
    }
    {
        TextMessageBroadcast m = signed_message(5, "hi", t);
        // The limit itself still counts as near: 600000 ms passes and 600001 ms is far off. The
        // signature stays valid in both cases, since the time is reported apart from the key's
        // state.
        m.timestamp = t + SIGNING_CLOCK_SKEW_MS;
        cases.push_back({"600000 ms later", m, {}, TrustedKey, false, 0, 0});
        m.timestamp = t - SIGNING_CLOCK_SKEW_MS - 1;
        cases.push_back({"600001 ms earlier", m, {}, TrustedKey, true, 0, 0});
        // An edited message is compared by its edit time.
        m = signed_message(5, "hi", t, {}, true);
        // The timestamp is too far away but the edit time is only one second off, so the result is
        // near if the edit time is used.
        m.timestamp = t - SIGNING_CLOCK_SKEW_MS - 1;
        m.edited_at = t + 1000;
        cases.push_back({"edit time near", m, {}, TrustedKey, false, 0, 0});
        // The reverse: the timestamp matches exactly and the edit time is one millisecond past the
        // limit.
        m.timestamp = t;
        m.edited_at = t + SIGNING_CLOCK_SKEW_MS + 1;
        cases.push_back({"edit time far", m, {}, TrustedKey, true, 0, 0});
        // Without an edit time the timestamp counts.
        m.edited_at = 0;
        m.timestamp = t - SIGNING_CLOCK_SKEW_MS - 1;
        cases.push_back({"edited without an edit time", m, {}, TrustedKey, true, 0, 0});
    }
    const TextMessageBroadcast files = signed_message(6, "files", t, digests);
    // Without a known hash an attachment counts neither as matching nor as mismatching.
    cases.push_back({"files not known yet", files, {}, TrustedKey, false, 0, 0});
    cases.push_back({"one known and matching", files, {{500, filled(0x11)}}, TrustedKey, false, 1, 0});
    cases.push_back({"both matching", files, {{500, filled(0x11)}, {501, filled(0x22)}}, TrustedKey, false, 2, 0});
    cases.push_back({"second differs", files, {{500, filled(0x11)}, {501, filled(0x23)}}, TrustedKey, false, 1, 1});
    // The 31 bytes agree with the start of the signed digest, but a hash of the wrong length is a
    // mismatch. Attachment 500 is unknown and does not count.
    cases.push_back({"short hash", files, {{501, filled(0x22, 31)}}, TrustedKey, false, 0, 1});

    for (const Case& c : cases) {
        // A new state per case, so the key book and the cached verdicts of one row cannot affect
        // the next.
        AppState state;
        state.own_user_id = 1;
        for (const auto& [id, h] : c.hashes) state.media_cache.set_content_hash(id, h);
        SignatureStatus s;
        // Asks three times, as a redrawn window would. The counts below must not grow with the
        // number of calls.
        for (int frame = 0; frame < 3; ++frame) s = state.signature_status(c.message);
        EXPECT_EQ(s.state, c.state) << c.name;
        EXPECT_EQ(s.far_from_server_time, c.far) << c.name;
        EXPECT_EQ(s.attachments_matching, c.matching) << c.name;
        EXPECT_EQ(s.attachments_mismatching, c.mismatching) << c.name;
        const KeyBookUser* u = state.key_book.find_user(3);
        // An unsigned message tells nothing about a key, so it must not create an entry in the key
        // book.
        if (c.state == Unsigned) {
            EXPECT_EQ(u, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(u, nullptr) << c.name;
        // Three frames record each fact once.
        EXPECT_EQ(u->bad_signatures, c.state == Invalid ? 1u : 0u) << c.name;
        EXPECT_EQ(u->far_off_times, c.far ? 1u : 0u) << c.name;
        // Counted per message and not per attachment, so one or more differing files add one.
        EXPECT_EQ(u->file_mismatches, c.mismatching ? 1u : 0u) << c.name;
        if (c.state == Invalid) {
            ASSERT_EQ(u->events.size(), 1u) << c.name;
            EXPECT_EQ(u->events[0].kind, KeyEventKind::BadSignature);
            // The view keeps the result of the check, and 0 is its value for a failed one.
            EXPECT_EQ(state.message_views[c.message.message_id].signature_check, 0);
        } else {
            // One message under this key, although it was asked for three times.
            EXPECT_EQ(s.key_messages, 1u) << c.name;
            EXPECT_TRUE(s.first_with_key) << c.name;
            // The first sighting takes the local clock and not the signing time t, which the
            // sender chooses.
            EXPECT_EQ(s.key_first_seen, 2000000000000) << c.name;
            EXPECT_EQ(s.attachment_count, c.message.attachments.size()) << c.name;
        }
    }
}

TEST(SignatureStatus, VerifiedOncePerViewAndUntrustedSecondKey) {
    ManualClock clock(2000000000000);
    AppState state;
    TextMessageBroadcast m = signed_message(10, "hi", 1999999999000);
    // The first call verifies the signature and stores the verdict under the message id.
    EXPECT_EQ(state.signature_status(m).state, TrustedKey);
    // The cached verdict stands for the view; a text changed under it is not verified again.
    m.text = "changed";
    EXPECT_EQ(state.signature_status(m).state, TrustedKey);

    // A second key of the same user is not trusted; with the first one verified, that is reported.
    state.key_book.set_verified(3, unhex(RFC_PUBLIC), true, 1);
    // Borrows the fields of a normal message from user 3. Its key and signature are replaced
    // below.
    TextMessageBroadcast other = signed_message(11, "hi", 1999999999000);
    // The key is random, but the checks depend only on its being different from the RFC key.
    const KeyPair fresh = generate_ed25519_key_pair();
    other.signature.signing_key = fresh.public_key;
    // Signed again with the fresh key over the same fields that signed_message uses, channel 4,
    // author 3 and no reply. The signature is therefore valid, and only the unknown key can lower
    // the verdict.
    other.signature.signature = ed25519_sign(
        fresh.private_key, build_message_signature_payload(4, 3, 0, 0, 1999999999000, "hi", {}));
    const SignatureStatus s = state.signature_status(other);
    EXPECT_EQ(s.state, UntrustedKey);
    EXPECT_TRUE(s.user_has_verified_key);
    // False although this key has just one message, because user 3 already has an earlier key in
    // the book.
    EXPECT_FALSE(s.first_with_key);
    EXPECT_EQ(s.key_messages, 1u);
}

TEST(SignatureStatus, UnsignedMessagesFlaggedOnlyFromOthersWhoSign) {
    ManualClock clock(2000000000000);
    AppState state;
    state.own_user_id = 1;
    state.adv_warn_unsigned = true;
    // carol signs (the book watches users with more than two signed messages).
    for (uint64_t id : {18, 19, 20})
        EXPECT_EQ(state.signature_status(signed_message(id, "hi", 1999999999000)).state, TrustedKey);

    // Unsigned and written by carol, who has three signed messages by now. The cases below are
    // copies that each change one thing.
    TextMessageBroadcast plain;
    plain.message_id = 21;
    plain.channel_id = 4;
    plain.author_id = 3;
    plain.author_name = "carol";
    plain.timestamp = 1999999999500;
    struct Case {
        const char* name;
        TextMessageBroadcast m;
        bool flagged;
    };
    std::vector<Case> cases;
    // The author becomes the reader, so the message is exempt as an own one.
    TextMessageBroadcast own = plain;
    own.author_id = 1;
    cases.push_back({"own", own, false});
    TextMessageBroadcast hook = plain;
    hook.from_webhook = true;
    cases.push_back({"webhook", hook, false});
    TextMessageBroadcast fwd = plain;
    fwd.forwarded_message_id = 5;
    cases.push_back({"forwarded", fwd, false});
    // Comes from the same author but carries a valid signature, so there is nothing to warn about.
    TextMessageBroadcast signed_one = signed_message(22, "x", 1999999999000);
    cases.push_back({"signed", signed_one, false});
    // The unchanged message is the only one that must be flagged, which shows that the others pass
    // because of their one difference.
    cases.push_back({"unsigned from a signer", plain, true});
    for (const Case& c : cases) EXPECT_EQ(state.note_unsigned_message(c.m), c.flagged) << c.name;

    state.adv_warn_unsigned = false;
    // A new id, so the result for message 21 cannot stand in for this one. With the setting off,
    // the same kind of message is not flagged.
    plain.message_id = 23;
    EXPECT_FALSE(state.note_unsigned_message(plain));
}

}  // namespace
}  // namespace zenth::client
