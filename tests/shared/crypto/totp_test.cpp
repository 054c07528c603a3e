/*
 * Checks one-time codes, and the Base32 text form of their secrets, against the RFC tables. HOTP
 * turns a secret and a counter into a number; TOTP uses the time divided by the period as that
 * counter, and verification also accepts the two neighbouring periods. Codes are plain integers,
 * so leading zeros are lost.
 */
#include "shared/crypto/totp.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zenth {
namespace {

// The 20 ASCII digits are used as raw key bytes, not as Base32 text.
const std::vector<uint8_t> kRfcSecret = [] {
    const std::string s = "12345678901234567890";
    return std::vector<uint8_t>(s.begin(), s.end());
}();

// RFC 4226 appendix D: HOTP values for counters 0 to 9.
TEST(Hotp, Rfc4226Vectors) {
    const int expected[] = {755224, 287082, 359152, 969429, 338314, 254676, 287922, 162583, 399871, 520489};
    for (uint64_t counter = 0; counter < 10; ++counter) {
        EXPECT_EQ(hotp_code(kRfcSecret, counter, 6), expected[counter]) << counter;
    }
}

// RFC 6238 appendix B, the SHA-1 rows (period 30, 8 digits).
TEST(Totp, Rfc6238Sha1Vectors) {
    struct Row {
        int64_t time;
        int code;
    };
    // Time 59 falls in step 59 / 30 = 1. The second code is 07081804 when written with 8 digits;
    // the integer drops the zero. The last time does not fit in 32 bits, which is why the field is
    // int64_t.
    const Row rows[] = {{59, 94287082},         {1111111109, 7081804},  {1111111111, 14050471},
                        {1234567890, 89005924}, {2000000000, 69279037}, {20000000000LL, 65353130}};
    for (const Row& r : rows) EXPECT_EQ(totp_code(kRfcSecret, r.time, 30, 8), r.code) << r.time;
}

TEST(Totp, DigitsAndRangeLimits) {
    // A digit count of 0 or below gives the code 0, and so does a period of 0, which could not be
    // used as a divisor.
    EXPECT_EQ(totp_code(kRfcSecret, 59, 30, 0), 0);
    EXPECT_EQ(totp_code(kRfcSecret, 59, 30, -3), 0);
    EXPECT_EQ(totp_code(kRfcSecret, 59, 0, 6), 0);
    // 94287082 mod 1000000, which is also the HOTP code for counter 1 above.
    EXPECT_EQ(totp_code(kRfcSecret, 59, 30, 6), 287082);  // the low six digits of the 8-digit code
    for (int64_t t = 0; t < 3000; t += 30) {
        const int code = totp_code(kRfcSecret, t * 997, 30, 6);
        ASSERT_GE(code, 0);
        ASSERT_LE(code, 999999);
    }
    EXPECT_LE(totp_code(kRfcSecret, 1234567890, 30, 9), 999999999);
}

TEST(Totp, VerifyAcceptsOneStepEitherSide) {
    const int64_t now = 1700000000;
    const int code = totp_code(kRfcSecret, now, 30, 6);
    EXPECT_TRUE(totp_verify(kRfcSecret, code, now, 30, 6));
    EXPECT_TRUE(totp_verify(kRfcSecret, totp_code(kRfcSecret, now - 30, 30, 6), now, 30, 6));
    EXPECT_TRUE(totp_verify(kRfcSecret, totp_code(kRfcSecret, now + 30, 30, 6), now, 30, 6));
    // Two steps away is refused (those codes differ from the three accepted ones for this secret and time).
    const int before2 = totp_code(kRfcSecret, now - 60, 30, 6);
    const int after2 = totp_code(kRfcSecret, now + 60, 30, 6);
    // Different steps can share a six-digit code by chance, about once in a million pairs. Ruling
    // that out first makes sure that the refusals below are about the time.
    for (int64_t d : {-30, 0, 30}) {
        ASSERT_NE(before2, totp_code(kRfcSecret, now + d, 30, 6));
        ASSERT_NE(after2, totp_code(kRfcSecret, now + d, 30, 6));
    }
    EXPECT_FALSE(totp_verify(kRfcSecret, before2, now, 30, 6));
    EXPECT_FALSE(totp_verify(kRfcSecret, after2, now, 30, 6));
    EXPECT_FALSE(totp_verify({1, 2, 3}, code, now, 30, 6));
}

// RFC 4648 section 10, without the "=" padding on output.
TEST(Base32, Rfc4648Vectors) {
    struct Row {
        const char* plain;
        const char* padded;
    };
    const Row rows[] = {{"", ""},
                        {"f", "MY======"},
                        {"fo", "MZXQ===="},
                        {"foo", "MZXW6==="},
                        {"foob", "MZXW6YQ="},
                        {"fooba", "MZXW6YTB"},
                        {"foobar", "MZXW6YTBOI======"}};
    for (const Row& r : rows) {
        const std::string plain = r.plain;
        const std::vector<uint8_t> bytes(plain.begin(), plain.end());
        std::string unpadded = r.padded;
        // In MY====== the last other character is at index 1, so erasing starts at 2. For an empty
        // string npos + 1 wraps to 0, which is a valid position.
        unpadded.erase(unpadded.find_last_not_of('=') + 1);
        if (std::string(r.padded).empty()) unpadded.clear();
        EXPECT_EQ(base32_encode(bytes), unpadded) << plain;
        EXPECT_EQ(base32_decode(r.padded), bytes) << plain;
        EXPECT_EQ(base32_decode(unpadded), bytes) << plain;
        std::string lower = r.padded;
        // tolower() needs a value in the unsigned char range; '=' and digits stay as they are.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(base32_decode(lower), bytes) << plain;
    }
}

TEST(Base32, DecoderSkipsForeignCharactersAndSecretsRoundTrip) {
    EXPECT_EQ(base32_decode("MZXW-6YTB OI"), (std::vector<uint8_t>{'f', 'o', 'o', 'b', 'a', 'r'}));
    EXPECT_EQ(base32_decode("0189!"), std::vector<uint8_t>{});  // 0, 1, 8, 9 are not in the alphabet
    const auto secret = generate_totp_secret();
    ASSERT_EQ(secret.size(), 20u);
    EXPECT_NE(generate_totp_secret(), secret);
    const std::string text = base32_encode(secret);
    // 160 bits at 5 per character fill 32 characters exactly, so no padding is involved.
    EXPECT_EQ(text.size(), 32u);
    EXPECT_EQ(base32_decode(text), secret);
}

TEST(Totp, EnrolmentLink) {
    EXPECT_EQ(make_totp_uri("JBFHX9CSUMMI2IFV", "alice", "Vyn"),
              "otpauth://totp/Vyn:alice?secret=JBFHX9CSUMMI2IFV&issuer=Vyn&algorithm=SHA1&digits=6&period=30");
}

}  // namespace
}  // namespace zenth
