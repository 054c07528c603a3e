// SHA-256, hexadecimal text, HMAC, PBKDF2 login proofs and stored password hashes, key fingerprints.
//
// All functions are stateless and thread safe. Failures give "" / empty / false; nothing logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zenth {

inline constexpr int kPasswordIterations = 100000;

// 32-byte digest.
std::vector<uint8_t> sha256(const uint8_t* data, size_t len);
// Digest of the string's bytes as 64 lower-case hex digits.
std::string sha256_hex(const std::string& data);
// Lower-case hex, two digits per byte, no separators; "" for no bytes.
std::string hex_encode(const uint8_t* data, size_t len);
// HMAC-SHA256 as 64 hex digits; "" on failure.
std::string hmac_sha256_hex(const std::string& key, const std::string& message);
// Length check, then a comparison whose time does not depend on where the strings differ.
bool constant_time_equal(const std::string& a, const std::string& b);
// 16 random bytes as two halves (bytes 0..7 and 8..15 in host order); never all zero.
std::pair<uint64_t, uint64_t> random_id128();

// length bytes of PBKDF2-HMAC-SHA256; empty when the derivation fails (never zero-filled).
std::vector<uint8_t> pbkdf2_sha256(const std::string& password, const std::vector<uint8_t>& salt, int iterations,
                                   int length);
// Login proof: 64 hex digits of PBKDF2-HMAC-SHA256(password_text, login label + login_salt + "|" +
// username, 100000, 32). password_text is the sha256_hex of the user's password. "" on failure.
std::string derive_login_proof(const std::string& password_text, const std::string& login_salt,
                               const std::string& username);
// "pbkdf2:100000:<32 hex salt>:<64 hex hash>" with a fresh random salt.
std::string hash_password(const std::string& password);
// Checks a stored hash of the form above, or the older "salt:sha256_hex(salt + password)" form.
bool verify_password_hash(const std::string& password, const std::string& stored);

// "XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX": the first 32 hex digits of sha256 of the key, upper case.
std::string key_fingerprint(const std::vector<uint8_t>& key);
std::string public_key_fingerprint(const std::vector<uint8_t>& key);
// 39 characters, "-" at positions 4, 9, ..., 34, a hex digit of either case everywhere else.
bool is_valid_fingerprint(const std::string& text);

}  // namespace zenth
