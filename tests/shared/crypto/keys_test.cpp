/*
 * Checks key agreement, signatures, key derivation and group key wrapping, from the primitives up
 * to the helpers that combine them. X25519, Ed25519 and HKDF are held to RFC vectors. The
 * derivation helpers are then compared with the same steps done by hand: an X25519 secret or a
 * token goes into hkdf_sha256 together with a label. Failures are reported as empty vectors or
 * false, and the tests require that an empty secret leads to an empty key further on.
 */
#include "shared/crypto/keys.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "shared/crypto/labels.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "tests/support/hex.hpp"

namespace zenth {
namespace {

using test::from_hex;

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// RFC 7748 section 5.2: the two single-step scalar multiplication vectors.
TEST(X25519, Rfc7748ScalarMultiplication) {
    struct Row {
        const char* scalar;
        const char* u;
        const char* out;
    };
    // The inputs are raw, so the function has to prepare them as X25519 demands. The first scalar
    // starts with a5 and ends with c4, which clamping turns into a0 and 44. The second u ends in
    // 93, whose top bit must be ignored. Leaving out either step gives a different product.
    const Row rows[] = {
        {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
         "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
         "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
        {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
         "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
         "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(x25519_shared_secret(from_hex(r.scalar), from_hex(r.u)), from_hex(r.out)) << r.scalar;
    }
}

// RFC 7748 section 6.1: Alice and Bob.
TEST(X25519, Rfc7748DiffieHellman) {
    const auto alice_private = from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const auto alice_public = from_hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    const auto bob_private = from_hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const auto bob_public = from_hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const auto shared = from_hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");

    // The X25519 base point is 9, stored little-endian, so the 9 goes into the first byte.
    // Multiplying it by a private key gives the matching public key, which lets the shared-secret
    // function check the public halves too.
    std::vector<uint8_t> base_point(32, 0);
    base_point[0] = 9;
    EXPECT_EQ(x25519_shared_secret(alice_private, base_point), alice_public);
    EXPECT_EQ(x25519_shared_secret(bob_private, base_point), bob_public);
    EXPECT_EQ(x25519_shared_secret(alice_private, bob_public), shared);
    EXPECT_EQ(x25519_shared_secret(bob_private, alice_public), shared);
}

TEST(X25519, BadKeysGiveNoSecret) {
    const KeyPair a = generate_x25519_key_pair();
    ASSERT_EQ(a.private_key.size(), 32u);
    ASSERT_EQ(a.public_key.size(), 32u);
    // Lengths on both sides of 32 are refused, first for the private key and then for the public
    // one.
    EXPECT_TRUE(x25519_shared_secret(std::vector<uint8_t>(31, 1), a.public_key).empty());
    EXPECT_TRUE(x25519_shared_secret(a.private_key, std::vector<uint8_t>(33, 1)).empty());
    EXPECT_TRUE(x25519_shared_secret({}, {}).empty());
    // Low-order points make an all-zero secret: refused, never returned as zeros.
    EXPECT_TRUE(x25519_shared_secret(a.private_key, std::vector<uint8_t>(32, 0)).empty());
    std::vector<uint8_t> one(32, 0);
    // Little-endian again, so this is the point u = 1, which is of low order like u = 0 above.
    one[0] = 1;
    EXPECT_TRUE(x25519_shared_secret(a.private_key, one).empty());
}

TEST(KeyPairs, GeneratedPairsAreCompleteAndDistinct) {
    // Holds private keys of both kinds across the three rounds, six in total. The insert reports
    // false when a key turns up twice, whichever generator made it.
    std::set<std::vector<uint8_t>> seen;
    for (int i = 0; i < 3; ++i) {
        for (const KeyPair& p : {generate_x25519_key_pair(), generate_ed25519_key_pair()}) {
            ASSERT_EQ(p.public_key.size(), 32u);
            ASSERT_EQ(p.private_key.size(), 32u);
            EXPECT_TRUE(seen.insert(p.private_key).second);
        }
    }
    // The generated halves belong together.
    const KeyPair x = generate_x25519_key_pair();
    // A public key that belongs to another private key would still pass the size checks above, so
    // each kind is tested by use: X25519 by recomputing the public half, Ed25519 by signing and
    // verifying.
    std::vector<uint8_t> base_point(32, 0);
    base_point[0] = 9;
    EXPECT_EQ(x25519_shared_secret(x.private_key, base_point), x.public_key);
    const KeyPair e = generate_ed25519_key_pair();
    const std::vector<uint8_t> msg = bytes_of("pair check");
    EXPECT_TRUE(ed25519_verify(e.public_key, msg, ed25519_sign(e.private_key, msg)));
}

// RFC 8032 section 7.1, tests 1 to 3.
TEST(Ed25519, Rfc8032Vectors) {
    struct Row {
        const char* secret;
        const char* public_key;
        const char* message;
        const char* signature;
    };
    // Secrets are the 32-byte seeds, without the public key appended. The messages have zero, one
    // and two bytes.
    const Row rows[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
         "655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb0"
         "0d291612bb0c00"},
        {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28d"
         "c027beceea1ec40a"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.secret);
        const auto sk = from_hex(r.secret);
        const auto pk = from_hex(r.public_key);
        const auto msg = from_hex(r.message);
        const auto sig = from_hex(r.signature);
        // Ed25519 takes no random input when signing, so the signature can be compared byte for
        // byte with the vector.
        EXPECT_EQ(ed25519_sign(sk, msg), sig);
        EXPECT_TRUE(ed25519_verify(pk, msg, sig));
    }
}

TEST(Ed25519, RejectsChangedOrMalformedInput) {
    const KeyPair k = generate_ed25519_key_pair();
    const auto msg = bytes_of("the message that was signed");
    const auto sig = ed25519_sign(k.private_key, msg);
    ASSERT_EQ(sig.size(), 64u);
    // The unchanged triple must pass first. Each refusal below then comes from the one thing that
    // was altered.
    ASSERT_TRUE(ed25519_verify(k.public_key, msg, sig));

    auto changed = msg;
    changed[3] ^= 1;
    EXPECT_FALSE(ed25519_verify(k.public_key, changed, sig));
    auto bad_sig = sig;
    // Byte 40 lies in the second half of the signature, the scalar part that starts at byte 32.
    bad_sig[40] ^= 0x10;
    EXPECT_FALSE(ed25519_verify(k.public_key, msg, bad_sig));
    // One byte short here and one byte long below: the signature must have exactly 64 bytes, and a
    // surplus zero is not ignored.
    EXPECT_FALSE(ed25519_verify(k.public_key, msg, std::vector<uint8_t>(sig.begin(), sig.end() - 1)));
    auto long_sig = sig;
    long_sig.push_back(0);
    EXPECT_FALSE(ed25519_verify(k.public_key, msg, long_sig));
    EXPECT_FALSE(ed25519_verify(generate_ed25519_key_pair().public_key, msg, sig));
    EXPECT_FALSE(ed25519_verify(std::vector<uint8_t>(31, 1), msg, sig));
    EXPECT_FALSE(ed25519_verify({}, msg, sig));
    // Signing with a key of the wrong size gives an empty signature, which a caller must check for
    // before sending it.
    EXPECT_TRUE(ed25519_sign(std::vector<uint8_t>(31, 1), msg).empty());
    EXPECT_TRUE(ed25519_sign({}, msg).empty());
}

// RFC 5869 appendix A.1, through the form that takes the salt; A.3 covers the empty salt and info.
TEST(Hkdf, Rfc5869Vectors) {
    // The 42 output bytes need two HKDF rounds of 32 bytes, with the second cut to 10, so chaining
    // and truncation are both covered. The salt begins with a zero byte and therefore comes from
    // hex, not from a text literal.
    const auto okm1 = hkdf_sha256_with_salt(std::vector<uint8_t>(22, 0x0b), from_hex("000102030405060708090a0b0c"),
                                            std::string("\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9"), 42);
    EXPECT_EQ(okm1, from_hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
    const auto okm3 = hkdf_sha256_with_salt(std::vector<uint8_t>(22, 0x0b), {}, "", 42);
    EXPECT_EQ(okm3, from_hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"));
}

TEST(Hkdf, FixedSaltDerivation) {
    const auto ikm = bytes_of("input key material");
    const auto a = hkdf_sha256(ikm, "purpose-a");
    ASSERT_EQ(a.size(), 32u);
    EXPECT_EQ(hkdf_sha256(ikm, "purpose-a"), a);
    EXPECT_NE(hkdf_sha256(ikm, "purpose-b"), a);
    EXPECT_EQ(hkdf_sha256(ikm, "").size(), 32u);
    // Empty key material is refused although an empty purpose is allowed. This is what stops a
    // failed key exchange, which returns an empty secret, from turning into a key that anyone
    // could compute.
    EXPECT_TRUE(hkdf_sha256({}, "purpose-a").empty());

    // The fixed salt is the stem plus its last character, and it is really used.
    std::vector<uint8_t> salt(labels::kHkdfSaltStem.begin(), labels::kHkdfSaltStem.end());
    // Stem and tail are separate constants, and together they must give 17 bytes. A change to
    // either one changes the keys that hkdf_sha256 derives.
    salt.push_back(static_cast<uint8_t>(labels::kHkdfSaltTail));
    ASSERT_EQ(salt.size(), 17u);
    EXPECT_EQ(hkdf_sha256_with_salt(ikm, salt, "purpose-a", 32), a);
    // Leaving the salt out gives another key, so hkdf_sha256 cannot be passing an empty salt.
    EXPECT_NE(hkdf_sha256_with_salt(ikm, {}, "purpose-a", 32), a);
}

TEST(Derivations, VoiceTransportKeyIsStablePerToken) {
    // The function receives a bare pointer with no length, so the caller must supply 16 readable
    // bytes.
    uint8_t token[16];
    for (int i = 0; i < 16; ++i) token[i] = static_cast<uint8_t>(i);
    const auto key = derive_voice_transport_key(token);
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(key, hkdf_sha256(std::vector<uint8_t>(token, token + 16), std::string(labels::kVoiceTransportInfo)));
    EXPECT_EQ(derive_voice_transport_key(token), key);
    // Changing the last byte shows that the derivation reads the token to its end. A key made from
    // the first 15 bytes would stay the same.
    token[15] ^= 1;
    EXPECT_NE(derive_voice_transport_key(token), key);
}

TEST(Derivations, DirectMessageKeyMatchesOnBothSides) {
    const KeyPair a = generate_x25519_key_pair();
    const KeyPair b = generate_x25519_key_pair();
    // Each side combines its own private key with the other's public key. X25519 gives both the
    // same secret, so no key has to be sent.
    const auto ab = derive_direct_message_key(a.private_key, b.public_key);
    ASSERT_EQ(ab.size(), 32u);
    EXPECT_EQ(derive_direct_message_key(b.private_key, a.public_key), ab);
    EXPECT_EQ(ab, hkdf_sha256(x25519_shared_secret(a.private_key, b.public_key),
                              std::string(labels::kDirectMessageInfo)));
    // The 31-byte private key makes the shared secret empty, and the derivation passes that on as
    // an empty key.
    EXPECT_TRUE(derive_direct_message_key(std::vector<uint8_t>(31, 1), b.public_key).empty());
}

TEST(GroupKeys, WrapForEachMemberAndUnwrapWithTheOwnersKey) {
    const KeyPair owner = generate_x25519_key_pair();
    const KeyPair alice = generate_x25519_key_pair();
    const KeyPair bob = generate_x25519_key_pair();
    std::vector<uint8_t> group_key(32);
    random_bytes(group_key.data(), 32);

    // The owner's private key is paired with each member's public key, so every member needs a
    // separate box. To open one, a member uses the mirrored pair: their own private key and the
    // owner's public key.
    const auto for_alice = wrap_group_key(group_key, owner.private_key, alice.public_key);
    const auto for_bob = wrap_group_key(group_key, owner.private_key, bob.public_key);
    // A box is 28 bytes longer than the key it carries, 60 bytes for a 32-byte group key.
    ASSERT_EQ(for_alice.size(), 32u + 28u);
    EXPECT_EQ(unwrap_group_key(for_alice, alice.private_key, owner.public_key), group_key);
    EXPECT_EQ(unwrap_group_key(for_bob, bob.private_key, owner.public_key), group_key);

    // Someone else's box, a wrong owner key, or a damaged box give nothing.
    EXPECT_TRUE(unwrap_group_key(for_alice, bob.private_key, owner.public_key).empty());
    // Naming the wrong sender fails as well, so a box that opens also confirms whose key pair
    // wrapped it.
    EXPECT_TRUE(unwrap_group_key(for_alice, alice.private_key, bob.public_key).empty());
    auto damaged = for_alice;
    damaged[20] ^= 1;
    EXPECT_TRUE(unwrap_group_key(damaged, alice.private_key, owner.public_key).empty());

    // Keys of 31 or 33 bytes give an empty result in both directions, so a caller must check for
    // empty before storing a box or using a key.
    EXPECT_TRUE(wrap_group_key(group_key, std::vector<uint8_t>(31, 1), alice.public_key).empty());
    EXPECT_TRUE(wrap_group_key(group_key, owner.private_key, std::vector<uint8_t>(33, 1)).empty());
    EXPECT_TRUE(unwrap_group_key(for_alice, alice.private_key, std::vector<uint8_t>(33, 1)).empty());
}

}  // namespace
}  // namespace zenth
