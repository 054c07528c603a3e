// Sealed boxes: AES-256-GCM with a 32-byte key, a fresh 12-byte random nonce and a 16-byte tag.
//
// Layout of a box for n plaintext bytes: nonce (12) | ciphertext (n) | tag (16), so a box is always
// kSealOverhead bytes longer than its plaintext. The associated data (AAD) is authenticated, not
// encrypted; an empty AAD feeds nothing to the cipher.
//
// Also here: the process time base and the random-number policy shared by all crypto code. A failing
// random-number generator ends the process ("[Crypto] FATAL: RAND_bytes failed").
//
// Thread safety: every function may be called from any thread at the same time. The only state is one
// sealing and one opening cipher context per thread, created on first use and freed when the thread ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zenth {

inline constexpr size_t kSealNonceSize = 12;
inline constexpr size_t kSealTagSize = 16;
inline constexpr size_t kSealOverhead = kSealNonceSize + kSealTagSize;  // 28
inline constexpr size_t kSealKeySize = 32;
inline constexpr size_t kMediaAadSize = 36;

// Wall-clock milliseconds since the Unix epoch (truncated towards zero; negative before 1970).
int64_t now_ms();

// Fills n bytes from the OpenSSL generator; aborts the process when it fails. n <= 0 does nothing.
void random_bytes(uint8_t* buffer, int n);

// Writes "[Crypto] FATAL: RAND_bytes failed\n" to stderr and aborts.
[[noreturn]] void abort_on_rng_failure();

// Pointer variants: no allocation, for the media threads.
// Writes the box to out (len + 28 bytes) and returns len + 28, or 0 when a cipher step fails.
// Checks no argument.
size_t aead_seal_raw(const uint8_t* key, const uint8_t* plaintext, size_t len, const uint8_t* aad,
                     size_t aad_len, uint8_t* out);
// As aead_seal_raw, but 0 without sealing unless key is not null, out_capacity >= len + 28 and
// len, aad_len < 2^31.
size_t aead_seal_into(const uint8_t* key, const uint8_t* plaintext, size_t len, const uint8_t* aad,
                      size_t aad_len, uint8_t* out, size_t out_capacity);
// Opens a box into out; returns the plaintext length (0 for an empty plaintext) or -1 on any failure
// (bad arguments, too small out, tag mismatch). On -1 the bytes written to out are garbage.
int64_t aead_open_into(const uint8_t* key, const uint8_t* box, size_t box_len, const uint8_t* aad,
                       size_t aad_len, uint8_t* out, size_t out_capacity);

// Vector variants. Empty on failure (key not 32 bytes, input >= 2^31 bytes, cipher failure).
std::vector<uint8_t> aead_seal(const std::vector<uint8_t>& key, const uint8_t* plaintext, size_t len,
                               const std::string& aad);
std::vector<uint8_t> aead_seal(const std::vector<uint8_t>& key, const std::vector<uint8_t>& plaintext,
                               const std::string& aad);
// Empty on failure, and also for a box holding an empty plaintext: callers treat empty as failure.
std::vector<uint8_t> aead_open(const std::vector<uint8_t>& key, const std::vector<uint8_t>& box,
                               const std::string& aad);

// Frees the calling thread's cipher contexts. Runs automatically at thread exit; calling it earlier
// is harmless (the next seal or open creates fresh contexts).
void free_thread_cipher_context();

// Number of cipher contexts currently alive in the process (all threads). For tests and diagnostics.
size_t live_cipher_context_count();

// Associated data. Text forms: label, decimal number, "|", decimal number.
std::string dm_message_aad(uint64_t conversation_id, uint32_t sender_id);
std::string channel_message_aad(uint32_t channel_id, uint32_t sender_id);
std::string voice_key_aad(uint32_t channel_id, uint32_t key_epoch);
// Media AAD (36 bytes): label (11) | token (16) | first (u32 LE) | second (u32 LE) | kind (1).
void build_media_aad(uint8_t out[kMediaAadSize], const uint8_t token[16], uint32_t first, uint32_t second,
                     uint8_t kind);
std::string media_aad_string(const uint8_t token[16], uint32_t first, uint32_t second, uint8_t kind);

}  // namespace zenth
