/*
 * Pins SHA-256, HMAC, PBKDF2 and the password, login and fingerprint helpers built on them to
 * fixed, known outputs. The plain primitives are compared with published vectors first. The later
 * tests then use sha256_hex, pbkdf2_sha256 and hex_encode to rebuild the expected value of the
 * composed helpers, so a failure there is easiest to read once the primitive tests pass. The
 * tables cover malformed input, where the expected answer is an empty result or false. No state is
 * shared between the tests.
 */
#include "shared/crypto/hashes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/crypto/labels.hpp"
#include "tests/support/hex.hpp"

namespace zenth {
namespace {

using test::from_hex;

// Turns a string into printable digits for failure messages, so that an embedded NUL shows up as
// 00 instead of vanishing from the output.
std::string hex_of(const std::string& s) { return hex_encode(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

TEST(Sha256, KnownDigestsInLowerCaseHex) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string abc = "abc";
    EXPECT_EQ(sha256(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()),
              from_hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // A null pointer is accepted together with length 0 and gives the digest of the empty message,
    // the same value as sha256_hex("") above.
    EXPECT_EQ(sha256(nullptr, 0), from_hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(Hex, EncodesEveryByteAsTwoLowerCaseDigits) {
    // 00 and 0a need their leading zero kept, 7f and 80 lie on either side of the signed char
    // limit, and ab and ff would show upper-case digits.
    const uint8_t bytes[] = {0x00, 0x0a, 0x7f, 0x80, 0xab, 0xff};
    EXPECT_EQ(hex_encode(bytes, sizeof bytes), "000a7f80abff");
    EXPECT_EQ(hex_encode(bytes, 0), "");
    EXPECT_EQ(hex_encode(nullptr, 0), "");
}

// RFC 4231 test cases 1, 2, 3 and 6 (the last with a key longer than a block).
TEST(HmacSha256, Rfc4231Vectors) {
    EXPECT_EQ(hmac_sha256_hex(std::string(20, '\x0b'), "Hi There"),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(hmac_sha256_hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hmac_sha256_hex(std::string(20, '\xaa'), std::string(50, '\xdd')),
              "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe");
    // SHA-256 works on 64-byte blocks, so HMAC must first hash this 131-byte key down to 32 bytes.
    // The shorter keys above are padded with zeros instead.
    EXPECT_EQ(hmac_sha256_hex(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(ConstantTimeEqual, ComparesLengthAndEveryByte) {
    struct Row {
        std::string a, b;
        bool equal;
    };
    // The strings with an embedded NUL are built with an explicit length of 3. From a plain
    // literal both would stop at "a" and compare equal, and the rows would no longer show that
    // bytes after a NUL count. "abd" differs at the end and "xbc" at the start, so a comparison
    // that skips either end is caught.
    const Row rows[] = {
        {"", "", true},          {"abc", "abc", true},     {"abc", "abd", false}, {"abc", "ab", false},
        {"", "a", false},        {"xbc", "abc", false},    {std::string("a\0b", 3), std::string("a\0c", 3), false},
        {std::string("a\0b", 3), std::string("a\0b", 3), true},
    };
    for (const Row& r : rows) EXPECT_EQ(constant_time_equal(r.a, r.b), r.equal) << hex_of(r.a) << " " << hex_of(r.b);
}

TEST(RandomId128, NeverZeroAndNotRepeated) {
    const auto a = random_id128();
    const auto b = random_id128();
    EXPECT_FALSE(a.first == 0 && a.second == 0);
    // The ids are pairs, so one differing half is enough to pass.
    EXPECT_NE(a, b);
}

// RFC 7914 section 11 (the two PBKDF2-HMAC-SHA256 vectors).
TEST(Pbkdf2, Rfc7914Vectors) {
    // PBKDF2 with SHA-256 makes 32 bytes per output block. Asking for 64 therefore checks the
    // second block, and with it the block counter, as well as the first.
    EXPECT_EQ(pbkdf2_sha256("passwd", {'s', 'a', 'l', 't'}, 1, 64),
              from_hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"));
    EXPECT_EQ(pbkdf2_sha256("Password", {'N', 'a', 'C', 'l'}, 80000, 64),
              from_hex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"));
}

TEST(Pbkdf2, InvalidParametersGiveNoKey) {
    // A zero count, a zero length and a negative count each give an empty vector, which callers
    // must check before using the key.
    EXPECT_TRUE(pbkdf2_sha256("pw", {1, 2}, 0, 32).empty());
    EXPECT_TRUE(pbkdf2_sha256("pw", {1, 2}, 1, 0).empty());
    EXPECT_TRUE(pbkdf2_sha256("pw", {1, 2}, -5, 32).empty());
    // An empty password and an empty salt are valid input, unlike the parameters above. The length
    // of 16 also takes less than one 32-byte block.
    EXPECT_EQ(pbkdf2_sha256("", {}, 1, 16).size(), 16u);
}

TEST(LoginProof, SaltsWithLabelServerSaltAndUserName) {
    // The proof is derived from the hex text of the password's SHA-256, not from the password
    // itself, and that text is passed to PBKDF2 as it stands.
    const std::string password_text = sha256_hex("correct horse");
    const std::string proof = derive_login_proof(password_text, "server-salt-1", "alice");
    ASSERT_EQ(proof.size(), 64u);
    EXPECT_EQ(proof.find_first_not_of("0123456789abcdef"), std::string::npos);

    // Rebuilds the salt by hand as label, server salt, "|" and user name. A change to this layout
    // or to the 100000 rounds below changes the proof for an unchanged password.
    const std::string salt = std::string(labels::kLogin) + "server-salt-1|alice";
    const auto expected = pbkdf2_sha256(password_text, std::vector<uint8_t>(salt.begin(), salt.end()), 100000, 32);
    EXPECT_EQ(proof, hex_encode(expected.data(), expected.size()));

    // The "|" between salt and name keeps the two apart.
    EXPECT_NE(derive_login_proof(password_text, "server-salt-1a", "lice"), proof);
}

TEST(PasswordHash, NewHashesVerifyAndHaveTheStoredForm) {
    const std::string stored = hash_password("s3cret pass");
    ASSERT_EQ(stored.rfind("pbkdf2:100000:", 0), 0u) << stored;
    // The prefix has 14 characters, then come 32 salt digits, a colon and 64 digest digits, 111 in
    // total. That is a 16-byte salt and a 32-byte key in hex.
    ASSERT_EQ(stored.size(), std::string("pbkdf2:100000:").size() + 32 + 1 + 64);
    EXPECT_EQ(stored[14 + 32], ':');
    EXPECT_TRUE(verify_password_hash("s3cret pass", stored));
    EXPECT_FALSE(verify_password_hash("s3cret pasS", stored));
    EXPECT_NE(hash_password("s3cret pass"), stored);  // fresh salt each time
}

TEST(PasswordHash, VerifiesKnownAndMalformedStoredValues) {
    // A hand-made stored value with one iteration: salt bytes 00 01 02 03.
    const auto key = pbkdf2_sha256("pw", {0, 1, 2, 3}, 1, 32);
    const std::string digest = hex_encode(key.data(), key.size());
    // The legacy form is "salt:digest", where the digest is the SHA-256 of the salt directly
    // followed by the password: "salty" + "pw".
    const std::string legacy_digest = sha256_hex("saltypw");
    struct Row {
        const char* name;
        std::string stored;
        bool ok;
    };
    // Each row is checked against the password "pw". An odd salt digit at the end is dropped, so
    // "000102035" still decodes to 00 01 02 03, while a trailing colon adds an empty fifth part
    // and is refused. In the row with the other legacy salt, "salt" + "pw" hashes "saltpw" instead
    // of "saltypw", so the digest no longer matches.
    const Row rows[] = {
        {"pbkdf2 one iteration", "pbkdf2:1:00010203:" + digest, true},
        {"upper-case salt digits", "pbkdf2:1:00010203:" + digest, true},
        {"odd last salt digit ignored", "pbkdf2:1:000102035:" + digest, true},
        {"wrong digest", "pbkdf2:1:00010203:" + sha256_hex("x"), false},
        {"short digest", "pbkdf2:1:00010203:" + digest.substr(0, 63), false},
        {"upper-case digest", "pbkdf2:1:00010203:" + std::string(64, 'A'), false},
        {"count zero", "pbkdf2:0:00010203:" + digest, false},
        {"negative count", "pbkdf2:-1:00010203:" + digest, false},
        {"count not a number", "pbkdf2:x:00010203:" + digest, false},
        {"five parts", "pbkdf2:1:00010203:" + digest + ":", false},
        {"three parts", "pbkdf2:1:" + digest, false},
        {"other salt", "pbkdf2:1:00010204:" + digest, false},
        {"legacy form", "salty:" + legacy_digest, true},
        {"legacy wrong digest", "salty:" + sha256_hex("saltypW"), false},
        {"legacy other salt", "salt:" + legacy_digest, false},
        {"legacy truncated", "salty:" + legacy_digest.substr(1), false},
        {"no colon", "saltypw", false},
        {"empty", "", false},
    };
    for (const Row& r : rows) EXPECT_EQ(verify_password_hash("pw", r.stored), r.ok) << r.name;
}

TEST(Fingerprint, TextOfKnownInput) {
    // The text is the first 16 bytes of the SHA-256 in upper case, cut into eight groups of four
    // digits. Compare it with the "abc" digest in the first test.
    EXPECT_EQ(key_fingerprint({'a', 'b', 'c'}), "BA78-16BF-8F01-CFEA-4141-40DE-5DAE-2223");
    EXPECT_EQ(public_key_fingerprint({'a', 'b', 'c'}), "BA78-16BF-8F01-CFEA-4141-40DE-5DAE-2223");
    EXPECT_EQ(key_fingerprint({}), "E3B0-C442-98FC-1C14-9AFB-F4C8-996F-B924");
    EXPECT_TRUE(is_valid_fingerprint(key_fingerprint({1, 2, 3})));
}

TEST(Fingerprint, ValidityCheck) {
    const std::string good = "BA78-16BF-8F01-CFEA-4141-40DE-5DAE-2223";
    struct Row {
        std::string text;
        bool ok;
    };
    // A valid text has 39 characters: 32 hex digits of either case and 7 dashes, the first at
    // position 4. Several bad rows keep the length at 39, so they are refused for a wrong
    // character and not for their size. The last row needs its explicit length to keep the NUL
    // that stands where the final digit belongs.
    const Row rows[] = {
        {good, true},
        {"ba78-16bf-8f01-cfea-4141-40de-5dae-2223", true},
        {"Ba78-16bF-8f01-CFEA-4141-40de-5DAE-2223", true},
        {good.substr(0, 38), false},
        {good + "0", false},
        {good + "-", false},
        {"", false},
        {"BA7-816BF-8F01-CFEA-4141-40DE-5DAE-2223", false},  // "-" at position 3
        {"BA78-16BF-8F01-CFEA-4141-40DE-5DAE-222G", false},
        {"GA78-16BF-8F01-CFEA-4141-40DE-5DAE-2223", false},
        {"BA78 16BF-8F01-CFEA-4141-40DE-5DAE-2223", false},
        {"BA78-16BF-8F01-CFEA-4141-40DE-5DAE--223", false},
        {"BA7816BF8F01CFEA414140DE5DAE2223", false},
        {std::string("BA78-16BF-8F01-CFEA-4141-40DE-5DAE-222\0", 39), false},
    };
    for (const Row& r : rows) EXPECT_EQ(is_valid_fingerprint(r.text), r.ok) << r.text;
}

}  // namespace
}  // namespace zenth
