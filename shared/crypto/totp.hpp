// Time-based one-time codes (RFC 6238 over RFC 4226 HOTP with HMAC-SHA1) and base32 (RFC 4648).
// Account tools: stateless and thread safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zenth {

// 20 random bytes (aborts when the generator fails).
std::vector<uint8_t> generate_totp_secret();

// RFC 4648 alphabet, no "=" padding; the last group is padded with zero bits.
std::string base32_encode(const std::vector<uint8_t>& data);
// Case-insensitive; skips every character outside the alphabet; drops leftover bits.
std::vector<uint8_t> base32_decode(const std::string& text);

// "otpauth://totp/<issuer>:<account>?secret=...&issuer=...&algorithm=SHA1&digits=6&period=30"
// (the parts are not escaped).
std::string make_totp_uri(const std::string& secret_base32, const std::string& account, const std::string& issuer);

// HOTP of RFC 4226 for a counter: dynamic truncation modulo 10^digits. 0 when digits is not 1..9.
int hotp_code(const std::vector<uint8_t>& secret, uint64_t counter, int digits);
// The code of the time step containing unix_time (seconds). 0 when digits < 1 or > 9 or period < 1.
int totp_code(const std::vector<uint8_t>& secret, int64_t unix_time, int period, int digits);
// True when code matches the previous, the current or the next time step.
bool totp_verify(const std::vector<uint8_t>& secret, int code, int64_t unix_time, int period, int digits);

}  // namespace zenth
