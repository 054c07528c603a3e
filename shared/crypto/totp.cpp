/*
 * Creates and checks one-time codes from a shared secret, and converts secrets to and from base32
 * text. totp_code and totp_verify turn a time into a step number with floor_div and hand it to
 * hotp_code as the counter, so all HMAC work sits in one place. No state is kept between calls.
 */
#include "shared/crypto/totp.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "shared/crypto/sealed_box.hpp"

namespace zenth {

namespace {

constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int base32_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return -1;
}

// Floor division, so a time before the epoch falls into the step that contains it.
int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    // Division truncates towards zero, so an inexact negative quotient is one too high: -1 / 30
    // gives 0 and becomes -1, while -30 / 30 stays -1.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

std::vector<uint8_t> generate_totp_secret() {
    std::vector<uint8_t> secret(20);
    random_bytes(secret.data(), static_cast<int>(secret.size()));
    return secret;
}

std::string base32_encode(const std::vector<uint8_t>& data) {
    std::string out;
    out.reserve((data.size() * 8 + 4) / 5);
    uint32_t buffer = 0;
    int bits = 0;
    for (uint8_t byte : data) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            out += kBase32Alphabet[(buffer >> (bits - 5)) & 0x1F];
            bits -= 5;
        }
        buffer &= (1u << bits) - 1;  // keep only the unread bits
    }
    // The 1 to 4 leftover bits move to the top of a last group: 0xFF yields 31 ('7'), leaves 3
    // bits worth 7, and 7 << 2 = 28 gives '4', so "74".
    if (bits > 0) out += kBase32Alphabet[(buffer << (5 - bits)) & 0x1F];
    return out;
}

std::vector<uint8_t> base32_decode(const std::string& text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() * 5 / 8);
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v = base32_value(c);
        if (v < 0) continue;
        buffer = (buffer << 5) | static_cast<uint32_t>(v);
        bits += 5;
        if (bits >= 8) {
            out.push_back(static_cast<uint8_t>(buffer >> (bits - 8)));
            bits -= 8;
            buffer &= (1u << bits) - 1;
        }
    }
    return out;
}

std::string make_totp_uri(const std::string& secret_base32, const std::string& account, const std::string& issuer) {
    return "otpauth://totp/" + issuer + ":" + account + "?secret=" + secret_base32 + "&issuer=" + issuer +
           "&algorithm=SHA1&digits=6&period=30";
}

int hotp_code(const std::vector<uint8_t>& secret, uint64_t counter, int digits) {
    if (digits < 1 || digits > 9) return 0;
    uint8_t message[8];
    for (int i = 7; i >= 0; --i) {
        message[i] = static_cast<uint8_t>(counter);
        counter >>= 8;
    }
    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int mac_len = 0;
    static const uint8_t kEmpty = 0;
    // data() of an empty vector may be null, so an empty secret gets a real address with length 0.
    const void* key = secret.empty() ? static_cast<const void*>(&kEmpty) : secret.data();
    if (!HMAC(EVP_sha1(), key, static_cast<int>(secret.size()), message, sizeof message, mac, &mac_len) ||
        mac_len != 20) {
        return 0;
    }
    // The low four bits of the last byte give an offset of 0 to 15, so offset + 3 is at most 18
    // and stays inside the 20 bytes. The 0x7F mask keeps the value below 2^31.
    const unsigned offset = mac[mac_len - 1] & 0x0F;
    const uint32_t binary = (static_cast<uint32_t>(mac[offset] & 0x7F) << 24) |
                            (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                            (static_cast<uint32_t>(mac[offset + 2]) << 8) | static_cast<uint32_t>(mac[offset + 3]);
    uint32_t modulus = 1;
    for (int i = 0; i < digits; ++i) modulus *= 10;
    return static_cast<int>(binary % modulus);
}

int totp_code(const std::vector<uint8_t>& secret, int64_t unix_time, int period, int digits) {
    if (digits < 1 || digits > 9 || period < 1) return 0;
    return hotp_code(secret, static_cast<uint64_t>(floor_div(unix_time, period)), digits);
}

bool totp_verify(const std::vector<uint8_t>& secret, int code, int64_t unix_time, int period, int digits) {
    // Needed before the loop: hotp_code answers bad digits with 0, which would match a code of 0,
    // and a zero period would divide by zero.
    if (digits < 1 || digits > 9 || period < 1) return false;
    const int64_t step = floor_div(unix_time, period);
    // With a period of 30, time 59 is step 1, so the codes of steps 0 to 2 pass.
    for (int64_t delta = -1; delta <= 1; ++delta) {
        if (hotp_code(secret, static_cast<uint64_t>(step + delta), digits) == code) return true;
    }
    return false;
}

}  // namespace zenth
