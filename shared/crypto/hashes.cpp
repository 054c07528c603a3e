/*
 * Turns bytes into digests, hex text, password hashes and key fingerprints on top of OpenSSL. Most
 * results pass through sha256 or pbkdf2_sha256 and then hex_encode, so their text form is
 * lower-case hex, which key_fingerprint raises to upper case. verify_password_hash repeats the
 * derivation that hash_password made, with the salt and count read back from the stored text. An
 * empty key from pbkdf2_sha256 marks failure and must not be treated as a hash.
 */
#include "shared/crypto/hashes.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cctype>
#include <charconv>
#include <cstring>

#include "shared/crypto/labels.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Gives 0 to 15 for a hex digit of either case and -1 for any other character, so callers test for
// a negative value; 'b' gives 1 + 10 = 11.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// CRYPTO_memcmp after an explicit length check; two empty strings are equal.
bool same_text(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::vector<uint8_t> to_bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

std::vector<uint8_t> sha256(const uint8_t* data, size_t len) {
    std::vector<uint8_t> digest(SHA256_DIGEST_LENGTH);
    // A null pointer is hashed as zero bytes whatever len says, and kEmpty gives OpenSSL a real
    // address to point at.
    static const uint8_t kEmpty = 0;
    SHA256(data ? data : &kEmpty, data ? len : 0, digest.data());
    return digest;
}

std::string sha256_hex(const std::string& data) {
    std::vector<uint8_t> d = sha256(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    return hex_encode(d.data(), d.size());
}

std::string hex_encode(const uint8_t* data, size_t len) {
    std::string out;
    if (!data) return out;
    out.resize(len * 2);
    for (size_t i = 0; i < len; ++i) {
        // The high half of the byte comes first: 0xAF becomes "af".
        out[2 * i] = kHexDigits[data[i] >> 4];
        out[2 * i + 1] = kHexDigits[data[i] & 0x0F];
    }
    return out;
}

std::string hmac_sha256_hex(const std::string& key, const std::string& message) {
    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int mac_len = 0;
    static const uint8_t kEmpty = 0;
    const uint8_t* msg = message.empty() ? &kEmpty : reinterpret_cast<const uint8_t*>(message.data());
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), msg, message.size(), mac, &mac_len)) return "";
    // The buffer has room for the largest digest, so the length is checked to keep the result at
    // 64 digits.
    if (mac_len != 32) return "";
    return hex_encode(mac, mac_len);
}

bool constant_time_equal(const std::string& a, const std::string& b) { return same_text(a, b); }

std::pair<uint64_t, uint64_t> random_id128() {
    uint8_t bytes[16];
    random_bytes(bytes, sizeof bytes);
    bool all_zero = true;
    for (uint8_t b : bytes) all_zero = all_zero && b == 0;
    // An all-zero draw is changed to a nonzero one, which keeps the promise that the id is never
    // zero. No failure reaches the caller, because random_bytes aborts the process.
    if (all_zero) bytes[0] = 1;
    std::pair<uint64_t, uint64_t> id;
    std::memcpy(&id.first, bytes, 8);
    std::memcpy(&id.second, bytes + 8, 8);
    return id;
}

std::vector<uint8_t> pbkdf2_sha256(const std::string& password, const std::vector<uint8_t>& salt, int iterations,
                                   int length) {
    if (iterations < 1 || length < 1) return {};
    std::vector<uint8_t> out(static_cast<size_t>(length));
    static const uint8_t kEmpty = 0;
    // An empty vector may have a null data pointer, so an empty salt is passed as kEmpty with
    // length 0.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.empty() ? &kEmpty : salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), length, out.data()) != 1) {
        return {};
    }
    return out;
}

std::string derive_login_proof(const std::string& password_text, const std::string& login_salt,
                               const std::string& username) {
    std::vector<uint8_t> salt = to_bytes(labels::kLogin);
    salt.insert(salt.end(), login_salt.begin(), login_salt.end());
    // The separator keeps the two fields apart: salt "ab" with user "c" ends in "ab|c", while "a"
    // with "bc" ends in "a|bc".
    salt.push_back('|');
    salt.insert(salt.end(), username.begin(), username.end());
    std::vector<uint8_t> key = pbkdf2_sha256(password_text, salt, kPasswordIterations, 32);
    // A failed derivation leaves key empty, and hex_encode then gives "", the failure value.
    return hex_encode(key.data(), key.size());
}

std::string hash_password(const std::string& password) {
    std::vector<uint8_t> salt(16);
    random_bytes(salt.data(), static_cast<int>(salt.size()));
    std::vector<uint8_t> key = pbkdf2_sha256(password, salt, kPasswordIterations, 32);
    if (key.empty()) return "";
    // The count is stored beside the salt, so verify_password_hash still accepts existing hashes
    // after kPasswordIterations changes.
    return "pbkdf2:" + std::to_string(kPasswordIterations) + ":" + hex_encode(salt.data(), salt.size()) + ":" +
           hex_encode(key.data(), key.size());
}

bool verify_password_hash(const std::string& password, const std::string& stored) {
    if (stored.rfind("pbkdf2:", 0) == 0) {
        std::vector<std::string> parts;
        size_t start = 0;
        while (true) {
            size_t colon = stored.find(':', start);
            // For the last part colon is npos, and substr cuts the oversized length at the end of
            // the text.
            parts.push_back(stored.substr(start, colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        if (parts.size() != 4) return false;
        const std::string& count_text = parts[1];
        int iterations = 0;
        auto [end, ec] = std::from_chars(count_text.data(), count_text.data() + count_text.size(), iterations);
        // The whole field must be a positive number that fits an int; "100000x" stops early and is
        // refused.
        if (ec != std::errc() || end != count_text.data() + count_text.size() || iterations < 1) return false;
        std::vector<uint8_t> salt;
        const std::string& salt_text = parts[2];
        for (size_t i = 0; i + 1 < salt_text.size(); i += 2) {
            int hi = hex_value(salt_text[i]);
            int lo = hex_value(salt_text[i + 1]);
            if (hi < 0 || lo < 0) return false;
            salt.push_back(static_cast<uint8_t>(hi << 4 | lo));
        }
        std::vector<uint8_t> key = pbkdf2_sha256(password, salt, iterations, 32);
        if (key.empty()) return false;
        // The computed text is lower case, so a stored hash in upper case does not match.
        return same_text(hex_encode(key.data(), key.size()), parts[3]);
    }
    // Anything without the "pbkdf2:" prefix is read as the older form, split at its first colon.
    size_t colon = stored.find(':');
    if (stored.empty() || colon == std::string::npos) return false;
    const std::string salt_text = stored.substr(0, colon);
    const std::string expected = stored.substr(colon + 1);
    return same_text(sha256_hex(salt_text + password), expected);
}

std::string key_fingerprint(const std::vector<uint8_t>& key) {
    const std::string hex = sha256_hex(std::string(key.begin(), key.end()));
    std::string out;
    // 32 digits and 7 dashes make 39 characters.
    out.reserve(39);
    for (size_t i = 0; i < 32; ++i) {
        // A dash goes before digits 4, 8, ..., 28, so "ab12cd34" starts the text as "AB12-CD34".
        if (i > 0 && i % 4 == 0) out += '-';
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i])));
    }
    return out;
}

std::string public_key_fingerprint(const std::vector<uint8_t>& key) { return key_fingerprint(key); }

bool is_valid_fingerprint(const std::string& text) {
    if (text.size() != 39) return false;
    for (size_t p = 0; p < text.size(); ++p) {
        // Each group takes five positions, four digits and a dash. The last position, 38, has
        // remainder 3 and so holds a digit.
        if (p % 5 == 4) {
            if (text[p] != '-') return false;
        } else if (hex_value(text[p]) < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace zenth
