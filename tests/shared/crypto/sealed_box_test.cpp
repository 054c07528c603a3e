/*
 * Tests authenticated encryption with AES-256-GCM, where a box is a 12-byte nonce, the ciphertext
 * and a 16-byte tag. The vector forms report failure as an empty vector; the pointer forms write
 * into the caller's buffer and return a size, with 0 for a refused seal and -1 for a failed open.
 * The cases go from known vectors through tampering, fresh nonces and argument limits to cipher
 * contexts kept per thread, and end with a cross-check against Python. Associated data has to be
 * identical on both sides, so its builders are tested byte for byte.
 */
#include "shared/crypto/sealed_box.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "shared/crypto/labels.hpp"
#include "tests/support/command_output.hpp"
#include "tests/support/hex.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth {
namespace {

using test::from_hex;

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string as_string(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A fixed 32-byte key, so that runs are repeatable: bytes 1, 8, 15 and so on up to 31 * 7 + 1 =
// 218, with no wrap-around.
std::vector<uint8_t> test_key() {
    std::vector<uint8_t> key(32);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
    return key;
}

// Published AES-GCM test cases with 256-bit keys and 96-bit IVs (McGrew & Viega, cases 13 to 16),
// laid out as boxes: nonce || ciphertext || tag.
struct GcmVector {
    const char* name;
    const char* key;
    const char* nonce;
    const char* plaintext;
    const char* aad;
    const char* ciphertext;
    const char* tag;
};

const char kKey15[] = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
// 64 bytes. Case 16 uses the same text without its last four bytes, so its length of 60 is not a
// multiple of the 16-byte AES block.
const char kPlain15[] =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
    "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
const char kCipher15[] =
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
    "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad";

const GcmVector kGcmVectors[] = {
    {"case13", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
     "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"case14", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"case15", kKey15, "cafebabefacedbaddecaf888", kPlain15, "", kCipher15, "b094dac5d93471bdec1a502270e3cc6c"},
    {"case16", kKey15, "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(SealedBox, OpensPublishedGcmVectors) {
    for (const GcmVector& v : kGcmVectors) {
        SCOPED_TRACE(v.name);
        const auto key = from_hex(v.key);
        const auto plain = from_hex(v.plaintext);
        const std::string aad = as_string(from_hex(v.aad));
        const auto box = concat({from_hex(v.nonce), from_hex(v.ciphertext), from_hex(v.tag)});
        // Guards the table and the layout: 12 bytes of nonce and 16 of tag make up the 28 bytes of
        // overhead.
        ASSERT_EQ(box.size(), plain.size() + kSealOverhead);

        // One byte more than needed, so the returned length has to come from the box and not from
        // the capacity, and data() points to real storage even for the empty plaintext of case 13.
        std::vector<uint8_t> out(plain.size() + 1, 0xEE);
        int64_t n = aead_open_into(key.data(), box.data(), box.size(), reinterpret_cast<const uint8_t*>(aad.data()),
                                   aad.size(), out.data(), out.size());
        ASSERT_EQ(n, static_cast<int64_t>(plain.size()));
        out.resize(plain.size());
        EXPECT_EQ(out, plain);
        EXPECT_EQ(aead_open(key, box, aad), plain);  // empty for case 13, which is also its plaintext
    }
}

TEST(SealedBox, EveryFlippedBitAndWrongAadFailsToOpen) {
    const GcmVector& v = kGcmVectors[3];  // with AAD
    const auto key = from_hex(v.key);
    const std::string aad = as_string(from_hex(v.aad));
    const auto box = concat({from_hex(v.nonce), from_hex(v.ciphertext), from_hex(v.tag)});
    // Without this check, a box that never opens would let the loops below pass.
    ASSERT_FALSE(aead_open(key, box, aad).empty());

    std::vector<uint8_t> out(box.size());
    for (size_t bit = 0; bit < box.size() * 8; ++bit) {
        auto bad = box;
        // Bit 13, for example, is mask 0x20 in byte 1. The 88-byte box has 704 bits, so nonce,
        // ciphertext and tag are all covered.
        bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        ASSERT_EQ(aead_open_into(key.data(), bad.data(), bad.size(), reinterpret_cast<const uint8_t*>(aad.data()),
                                 aad.size(), out.data(), out.size()),
                  -1)
            << "bit " << bit;
    }
    for (size_t bit = 0; bit < aad.size() * 8; ++bit) {
        std::string bad = aad;
        bad[bit / 8] = static_cast<char>(bad[bit / 8] ^ (1 << (bit % 8)));
        ASSERT_TRUE(aead_open(key, box, bad).empty()) << "aad bit " << bit;
    }
    EXPECT_TRUE(aead_open(key, box, "").empty());
    EXPECT_TRUE(aead_open(key, box, aad + "x").empty());
    auto other_key = key;
    other_key[31] ^= 1;
    EXPECT_TRUE(aead_open(other_key, box, aad).empty());
}

TEST(SealedBox, SealOpenRoundTripsAndUsesFreshNonces) {
    const auto key = test_key();
    const std::vector<uint8_t> plain = {'h', 'e', 'l', 'l', 'o'};
    const std::string aad = channel_message_aad(3, 9);
    const auto a = aead_seal(key, plain, aad);
    const auto b = aead_seal(key, plain, aad);
    ASSERT_EQ(a.size(), plain.size() + 28);
    EXPECT_NE(a, b);
    // The first 12 bytes are the nonce. GCM breaks down when a nonce is used twice under one key,
    // so two seals of equal input must differ here.
    EXPECT_NE(std::vector<uint8_t>(a.begin(), a.begin() + 12), std::vector<uint8_t>(b.begin(), b.begin() + 12));
    EXPECT_EQ(aead_open(key, a, aad), plain);
    EXPECT_EQ(aead_open(key, b, aad), plain);
    EXPECT_TRUE(aead_open(key, a, channel_message_aad(3, 8)).empty());

    // A larger payload through the pointer forms, with the exact capacities.
    std::vector<uint8_t> big(5000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31);
    uint8_t media_aad[kMediaAadSize];
    const uint8_t token[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    build_media_aad(media_aad, token, 77, 88, 2);
    std::vector<uint8_t> box(big.size() + 28);
    ASSERT_EQ(aead_seal_into(key.data(), big.data(), big.size(), media_aad, sizeof media_aad, box.data(), box.size()),
              box.size());
    std::vector<uint8_t> out(big.size());
    ASSERT_EQ(aead_open_into(key.data(), box.data(), box.size(), media_aad, sizeof media_aad, out.data(), out.size()),
              static_cast<int64_t>(big.size()));
    EXPECT_EQ(out, big);
    // Only the last byte of the associated data changes, from 2 to 3, and that is enough to refuse
    // the same box.
    build_media_aad(media_aad, token, 77, 88, 3);  // another kind byte
    EXPECT_EQ(aead_open_into(key.data(), box.data(), box.size(), media_aad, sizeof media_aad, out.data(), out.size()),
              -1);
}

TEST(SealedBox, EmptyPlaintext) {
    const auto key = test_key();
    const auto box = aead_seal(key, nullptr, 0, "");
    ASSERT_EQ(box.size(), 28u);
    uint8_t out[1];
    // Success with nothing to write returns 0, which a caller can tell from the -1 of a failed
    // open. aead_open() cannot make that distinction: its empty vector stands for both.
    EXPECT_EQ(aead_open_into(key.data(), box.data(), box.size(), nullptr, 0, out, 0), 0);
    EXPECT_TRUE(aead_open(key, box, "").empty());
    auto bad = box;
    // The tag starts at byte 12 when there is no ciphertext, so byte 20 is its ninth byte.
    bad[20] ^= 0x80;  // tag byte
    EXPECT_EQ(aead_open_into(key.data(), bad.data(), bad.size(), nullptr, 0, out, 0), -1);
}

TEST(SealedBox, RefusesBadArgumentsBeforeTouchingTheCipher) {
    const auto key = test_key();
    const std::vector<uint8_t> plain(10, 0x42);
    // Only 32 bytes are accepted. The sizes next to 32 are refused, and so is 16, although AES
    // itself has 128-bit keys.
    for (size_t size : {0u, 16u, 31u, 33u}) {
        EXPECT_TRUE(aead_seal(std::vector<uint8_t>(size, 1), plain, "").empty()) << size;
    }
    const auto box = aead_seal(key, plain, "ad");
    ASSERT_EQ(box.size(), 38u);
    EXPECT_TRUE(aead_open(std::vector<uint8_t>(31, 1), box, "ad").empty());
    EXPECT_TRUE(aead_open(std::vector<uint8_t>(33, 1), box, "ad").empty());
    EXPECT_TRUE(aead_open(key, std::vector<uint8_t>(box.begin(), box.begin() + 27), "ad").empty());

    std::vector<uint8_t> out(64, 0xAB);
    const std::vector<uint8_t> untouched = out;
    EXPECT_EQ(aead_seal_into(nullptr, plain.data(), plain.size(), nullptr, 0, out.data(), out.size()), 0u);
    EXPECT_EQ(aead_seal_into(key.data(), plain.data(), plain.size(), nullptr, 0, out.data(), plain.size() + 27), 0u);
    // A length of 2^31 is one more than a 32-bit int can hold. The buffer has only 10 bytes, so
    // the call must refuse before reading it, and the SIZE_MAX capacity rules out the capacity
    // check as the reason. The next call does the same with the length of the associated data.
    EXPECT_EQ(aead_seal_into(key.data(), plain.data(), size_t{1} << 31, nullptr, 0, out.data(), SIZE_MAX), 0u);
    EXPECT_EQ(aead_seal_into(key.data(), plain.data(), plain.size(), plain.data(), size_t{1} << 31, out.data(),
                             out.size()),
              0u);
    EXPECT_EQ(out, untouched);

    EXPECT_EQ(aead_open_into(nullptr, box.data(), box.size(), nullptr, 0, out.data(), out.size()), -1);
    EXPECT_EQ(aead_open_into(key.data(), box.data(), 27, nullptr, 0, out.data(), out.size()), -1);
    // Nine bytes of room for ten bytes of plaintext are refused. The same call with room for ten
    // succeeds below, so the capacity was the only obstacle.
    EXPECT_EQ(aead_open_into(key.data(), box.data(), box.size(), reinterpret_cast<const uint8_t*>("ad"), 2, out.data(),
                             plain.size() - 1),
              -1);
    EXPECT_EQ(aead_open_into(key.data(), box.data(), box.size(), reinterpret_cast<const uint8_t*>("ad"), 2, out.data(),
                             plain.size()),
              static_cast<int64_t>(plain.size()));
}

TEST(SealedBox, AssociatedDataBuilders) {
    const std::string dm(labels::kDirectMessageAad);
    EXPECT_EQ(dm_message_aad(0, 0), dm + "0|0");
    EXPECT_EQ(dm_message_aad(42, 7), dm + "42|7");
    // The largest values show that ids are written as unsigned decimals, without truncation or a
    // sign.
    EXPECT_EQ(dm_message_aad(UINT64_MAX, UINT32_MAX), dm + "18446744073709551615|4294967295");
    EXPECT_EQ(channel_message_aad(100, 5), std::string(labels::kChannelMessageAad) + "100|5");
    EXPECT_EQ(voice_key_aad(12, 3), std::string(labels::kVoiceKeyAad) + "12|3");
    EXPECT_NE(dm_message_aad(1, 2), channel_message_aad(1, 2));

    uint8_t token[16];
    for (int i = 0; i < 16; ++i) token[i] = static_cast<uint8_t>(0xA0 + i);
    uint8_t out[kMediaAadSize];
    build_media_aad(out, token, 0x11223344u, 0xAABBCCDDu, 0x7F);
    std::vector<uint8_t> expected(labels::kMediaAad.begin(), labels::kMediaAad.end());
    expected.insert(expected.end(), token, token + 16);
    // Both u32 ids in little-endian order, then the kind byte.
    for (uint8_t b : {0x44, 0x33, 0x22, 0x11, 0xDD, 0xCC, 0xBB, 0xAA, 0x7F}) expected.push_back(b);
    EXPECT_EQ(std::vector<uint8_t>(out, out + kMediaAadSize), expected);
    EXPECT_EQ(media_aad_string(token, 0x11223344u, 0xAABBCCDDu, 0x7F), as_string(expected));
}

TEST(SealedBox, ThreadContextsAreFreedWhenTheThreadEnds) {
    const auto key = test_key();
    const std::vector<uint8_t> plain(100, 1);
    const size_t before = live_cipher_context_count();
    // Two rounds show that contexts are made and released for each new thread, not just for the
    // first. The seal adds one context and the open a second one, so the count goes from before to
    // before + 1 to before + 2.
    for (int round = 0; round < 2; ++round) {
        size_t after_seal = 0;
        size_t after_open = 0;
        bool opened = false;
        std::thread t([&] {
            const auto box = aead_seal(key, plain, "x");
            after_seal = live_cipher_context_count();
            opened = aead_open(key, box, "x") == plain;
            after_open = live_cipher_context_count();
        });
        // The thread writes its results through references and gives up its contexts when it
        // exits, so the checks have to wait for the join.
        t.join();
        EXPECT_TRUE(opened);
        EXPECT_EQ(after_seal, before + 1);
        EXPECT_EQ(after_open, before + 2);
        EXPECT_EQ(live_cipher_context_count(), before);  // freed by the exit hook, checked by LeakSanitizer too
    }
    // Freeing early is harmless: the next use makes a fresh context.
    free_thread_cipher_context();
    EXPECT_EQ(aead_open(key, aead_seal(key, plain, ""), ""), plain);
}

TEST(SealedBox, NowMsFollowsTheWallClock) {
    const int64_t a = now_ms();
    const int64_t wall = static_cast<int64_t>(std::time(nullptr)) * 1000;
    // time() drops the fraction of a second, so wall can trail the clock by up to 999 ms. It is
    // also read after a: with a at 5999 ms and wall at 6000, a is the smaller one. Hence the
    // margins on both sides.
    EXPECT_GE(a, wall - 1000);
    EXPECT_LE(a, wall + 2000);
    EXPECT_LE(a, now_ms());
}

TEST(SealedBoxDeathTest, RngFailureEndsTheProcessWithItsMessage) {
    // The statement runs in a child process, and the pattern is matched against its stderr. The
    // pattern is a regular expression, so the brackets are escaped. GoogleTest runs suites whose
    // names end in DeathTest before the others.
    EXPECT_DEATH(abort_on_rng_failure(), "\\[Crypto\\] FATAL: RAND_bytes failed");
}

// Independent check against Python's `cryptography` AESGCM, both directions.
TEST(SealedBox, InteroperatesWithPythonAesGcm) {
    if (std::system("python3 -c 'import cryptography.hazmat.primitives.ciphers.aead' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 with the cryptography package (python3-cryptography) is not installed";
    }
    test::TempDir dir;
    const std::string script = dir.file("gcm.py");
    // Both modes use the box layout of the C++ side: open splits off the first 12 bytes as the
    // nonce, and seal puts its nonce, bytes 0 to 11, in front. encrypt() already appends the tag
    // to the ciphertext, so nothing has to be rearranged.
    test::write_file(script,
                     "import sys\n"
                     "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
                     "mode, key, data, aad = sys.argv[1], *(bytes.fromhex(a) for a in sys.argv[2:5])\n"
                     "g = AESGCM(key)\n"
                     "if mode == 'open':\n"
                     "    print(g.decrypt(data[:12], data[12:], aad or None).hex())\n"
                     "else:\n"
                     "    nonce = bytes(range(12))\n"
                     "    print((nonce + g.encrypt(nonce, data, aad or None)).hex())\n");
    auto run = [&](const std::string& mode, const std::vector<uint8_t>& key, const std::vector<uint8_t>& data,
                   const std::string& aad) {
        std::vector<uint8_t> aad_bytes(aad.begin(), aad.end());
        auto hex = [](const std::vector<uint8_t>& v) {
            std::string s;
            for (char c : test::to_hex(v))
                if (c != ' ') s += c;
            // An empty argument has to be quoted, or the shell drops it and the script finds too
            // few arguments.
            return s.empty() ? std::string("''") : s;
        };
        // stderr joins the output, so a Python traceback shows up in the failed comparison.
        return test::command_output("python3 " + script + " " + mode + " " + hex(key) + " " + hex(data) + " " +
                                    hex(aad_bytes) + " 2>&1");
    };

    const auto key = test_key();
    const std::string text = "sealed here, opened there";
    const std::vector<uint8_t> plain(text.begin(), text.end());
    const std::string aad = dm_message_aad(42, 7);

    const auto ours = aead_seal(key, plain, aad);
    std::string expected_hex;
    for (char c : test::to_hex(plain))
        if (c != ' ') expected_hex += c;
    // decrypt() raises when the tag does not match, so getting the plaintext back shows that both
    // sides agree on nonce, tag and associated data.
    EXPECT_EQ(run("open", key, ours, aad), expected_hex);

    const std::string theirs_hex = run("seal", key, plain, aad);
    const auto theirs = from_hex(theirs_hex);
    ASSERT_EQ(theirs.size(), plain.size() + 28) << theirs_hex;
    EXPECT_EQ(aead_open(key, theirs, aad), plain);
    EXPECT_TRUE(aead_open(key, theirs, dm_message_aad(42, 8)).empty());
}

}  // namespace
}  // namespace zenth
