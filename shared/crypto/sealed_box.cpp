/*
 * Seals and opens AES-256-GCM boxes laid out as nonce, ciphertext and tag, and builds the
 * associated data that ties a box to its place. The vector functions and the buffer functions
 * share the same core: sealing ends in aead_seal_raw and opening in aead_open_into. Each thread
 * keeps one cipher context per direction, created on first use and released at thread exit or by
 * free_thread_cipher_context. A box opens only with the key and the associated data it was sealed
 * with.
 */
#include "shared/crypto/sealed_box.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "shared/crypto/labels.hpp"
#include "shared/util/little_endian.hpp"

namespace zenth {

namespace {

constexpr size_t kMaxInput = static_cast<size_t>(INT_MAX);  // 2^31 - 1: the EVP calls take int lengths

// Counts contexts over all threads. Relaxed order is enough because no other data is published
// through it.
std::atomic<size_t> g_live_contexts{0};

// The calling thread's two contexts. The thread_local object's destructor is the exit hook: it is
// registered with the thread's exit handlers the first time the thread touches it, which is the
// first seal or open.
struct ThreadCipherContexts {
    EVP_CIPHER_CTX* seal = nullptr;
    EVP_CIPHER_CTX* open = nullptr;

    ~ThreadCipherContexts() { release(); }

    // Clearing each pointer makes a second call harmless and lets context_for create a new context
    // later on the same thread.
    void release() {
        if (seal) {
            EVP_CIPHER_CTX_free(seal);
            seal = nullptr;
            g_live_contexts.fetch_sub(1, std::memory_order_relaxed);
        }
        if (open) {
            EVP_CIPHER_CTX_free(open);
            open = nullptr;
            g_live_contexts.fetch_sub(1, std::memory_order_relaxed);
        }
    }
};

thread_local ThreadCipherContexts t_contexts;

// Takes the slot by reference so that the new context stays there for the next call. If the
// allocation fails the slot stays null, nothing is counted, and the next call tries again.
EVP_CIPHER_CTX* context_for(EVP_CIPHER_CTX*& slot) {
    if (!slot) {
        slot = EVP_CIPHER_CTX_new();
        if (slot) g_live_contexts.fetch_add(1, std::memory_order_relaxed);
    }
    return slot;
}

// Joins the label, which already ends in "|", with two decimal numbers. The separator keeps the
// pairs 1, 23 and 12, 3 apart, as "1|23" and "12|3".
std::string text_aad(std::string_view label, uint64_t a, uint64_t b) {
    std::string s(label);
    s += std::to_string(a);
    s += '|';
    s += std::to_string(b);
    return s;
}


}  // namespace

int64_t now_ms() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return static_cast<int64_t>(ns / 1000000);  // integer division truncates towards zero
}

// Ends the process, because going on would mean nonces, salts or ids made from bytes that are not
// random.
void abort_on_rng_failure() {
    std::fputs("[Crypto] FATAL: RAND_bytes failed\n", stderr);
    std::fflush(stderr);
    std::abort();
}

void random_bytes(uint8_t* buffer, int n) {
    // The buffer is left untouched for a count of zero or less.
    if (n <= 0) return;
    if (RAND_bytes(buffer, n) != 1) abort_on_rng_failure();
}

// Does no checking of its own: callers must have verified the pointers, kept both lengths within
// kMaxInput and given out room for len + kSealOverhead bytes. Returns the size of the box, or 0 on
// failure.
size_t aead_seal_raw(const uint8_t* key, const uint8_t* plaintext, size_t len, const uint8_t* aad, size_t aad_len,
                     uint8_t* out) {
    EVP_CIPHER_CTX* ctx = context_for(t_contexts.seal);
    if (!ctx) return 0;
    // The nonce is written straight to the front of the box and read back from there as the IV
    // below. It must be new for each box, since GCM breaks down when a nonce repeats under one
    // key.
    random_bytes(out, static_cast<int>(kSealNonceSize));

    if (EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) return 0;
    // The nonce length has to be set after the cipher is chosen and before the nonce is given,
    // hence the two init calls.
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kSealNonceSize), nullptr) != 1) return 0;
    if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, out) != 1) return 0;
    int n = 0;
    // A null output marks the bytes as associated data: authenticated but not stored in the box.
    if (aad_len > 0 && EVP_EncryptUpdate(ctx, nullptr, &n, aad, static_cast<int>(aad_len)) != 1) return 0;
    uint8_t* ct = out + kSealNonceSize;
    int written = 0;
    // EVP_EncryptUpdate with a zero length is fine, but a null input pointer is not for every
    // provider; an empty plaintext simply skips the call.
    if (len > 0) {
        if (EVP_EncryptUpdate(ctx, ct, &n, plaintext, static_cast<int>(len)) != 1) return 0;
        written = n;
    }
    if (EVP_EncryptFinal_ex(ctx, ct + written, &n) != 1) return 0;
    written += n;
    // The tag exists only after the final call; it goes directly behind the ciphertext.
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kSealTagSize), ct + written) != 1) return 0;
    return static_cast<size_t>(written) + kSealOverhead;
}

size_t aead_seal_into(const uint8_t* key, const uint8_t* plaintext, size_t len, const uint8_t* aad, size_t aad_len,
                      uint8_t* out, size_t out_capacity) {
    if (!key || !out) return 0;
    // Limiting len first also keeps the sum in the next check from wrapping round.
    if (len > kMaxInput || aad_len > kMaxInput) return 0;
    if (out_capacity < len + kSealOverhead) return 0;
    if (len > 0 && !plaintext) return 0;
    if (aad_len > 0 && !aad) return 0;
    return aead_seal_raw(key, plaintext, len, aad, aad_len, out);
}

// Returns the plaintext length, or -1 on failure; 0 is a valid result, for a box that holds an
// empty plaintext. Sealing can use 0 for failure because a box is never empty.
int64_t aead_open_into(const uint8_t* key, const uint8_t* box, size_t box_len, const uint8_t* aad, size_t aad_len,
                       uint8_t* out, size_t out_capacity) {
    if (!key || !box || box_len < kSealOverhead) return -1;
    const size_t len = box_len - kSealOverhead;
    if (len > std::min(out_capacity, kMaxInput)) return -1;
    if (aad_len > kMaxInput) return -1;
    if (aad_len > 0 && !aad) return -1;
    if (len > 0 && !out) return -1;

    EVP_CIPHER_CTX* ctx = context_for(t_contexts.open);
    if (!ctx) return -1;
    // The thread's context keeps its cipher and nonce length from the first open: choosing the
    // cipher again makes OpenSSL 3 free and allocate its provider state on every call, which the
    // media threads open per datagram. Setting the key and nonce below restarts the cipher.
    if (EVP_CIPHER_CTX_get0_cipher(ctx) == nullptr) {
        if (EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) return -1;
        if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kSealNonceSize), nullptr) != 1) return -1;
    }
    if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, key, box) != 1) return -1;
    int n = 0;
    if (aad_len > 0 && EVP_DecryptUpdate(ctx, nullptr, &n, aad, static_cast<int>(aad_len)) != 1) return -1;
    int written = 0;
    if (len > 0) {
        // Plaintext reaches out before the tag has been checked, so a caller must discard the
        // buffer when the result is -1.
        if (EVP_DecryptUpdate(ctx, out, &n, box + kSealNonceSize, static_cast<int>(len)) != 1) return -1;
        written = n;
    }
    // SET_TAG takes a non-const pointer but only reads the tag.
    uint8_t tag[kSealTagSize];
    std::memcpy(tag, box + kSealNonceSize + len, kSealTagSize);
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kSealTagSize), tag) != 1) return -1;
    uint8_t final_block[16];
    // This is where the tag is compared. For an empty plaintext out may be null, so a local block
    // stands in for it.
    if (EVP_DecryptFinal_ex(ctx, len > 0 ? out + written : final_block, &n) != 1) return -1;
    written += n;
    return written;
}

std::vector<uint8_t> aead_seal(const std::vector<uint8_t>& key, const uint8_t* plaintext, size_t len,
                               const std::string& aad) {
    if (key.size() != kSealKeySize) return {};
    if (len > kMaxInput || aad.size() > kMaxInput) return {};
    if (len > 0 && !plaintext) return {};
    // Sized for the whole box, which meets the room that aead_seal_raw requires.
    std::vector<uint8_t> box(len + kSealOverhead);
    size_t n = aead_seal_raw(key.data(), plaintext, len, reinterpret_cast<const uint8_t*>(aad.data()), aad.size(),
                             box.data());
    if (n == 0) return {};
    box.resize(n);
    return box;
}

std::vector<uint8_t> aead_seal(const std::vector<uint8_t>& key, const std::vector<uint8_t>& plaintext,
                               const std::string& aad) {
    return aead_seal(key, plaintext.data(), plaintext.size(), aad);
}

std::vector<uint8_t> aead_open(const std::vector<uint8_t>& key, const std::vector<uint8_t>& box,
                               const std::string& aad) {
    if (key.size() != kSealKeySize || box.size() < kSealOverhead) return {};
    std::vector<uint8_t> plain(box.size() - kSealOverhead);
    int64_t n = aead_open_into(key.data(), box.data(), box.size(), reinterpret_cast<const uint8_t*>(aad.data()),
                               aad.size(), plain.data(), plain.size());
    // Failure gives an empty vector, and so does a box sealed from an empty plaintext; a caller
    // that must tell them apart needs aead_open_into.
    if (n < 0) return {};
    plain.resize(static_cast<size_t>(n));
    return plain;
}

// Affects the calling thread only; its next seal or open creates a context again.
void free_thread_cipher_context() { t_contexts.release(); }

size_t live_cipher_context_count() { return g_live_contexts.load(std::memory_order_relaxed); }

// Conversation 7 and sender 42 give "zenth-dm1|7|42".
std::string dm_message_aad(uint64_t conversation_id, uint32_t sender_id) {
    return text_aad(labels::kDirectMessageAad, conversation_id, sender_id);
}

std::string channel_message_aad(uint32_t channel_id, uint32_t sender_id) {
    return text_aad(labels::kChannelMessageAad, channel_id, sender_id);
}

std::string voice_key_aad(uint32_t channel_id, uint32_t key_epoch) {
    return text_aad(labels::kVoiceKeyAad, channel_id, key_epoch);
}

// Fixed binary layout of 11 + 16 + 4 + 4 + 1 = 36 bytes: label at 0, token at 11, first at 27,
// second at 31 and kind at 35. Both numbers are little-endian on every host, so sealer and opener
// build equal bytes.
void build_media_aad(uint8_t out[kMediaAadSize], const uint8_t token[16], uint32_t first, uint32_t second,
                     uint8_t kind) {
    constexpr size_t label_len = labels::kMediaAad.size();
    static_assert(label_len + 16 + 4 + 4 + 1 == kMediaAadSize);
    std::memcpy(out, labels::kMediaAad.data(), label_len);
    std::memcpy(out + label_len, token, 16);
    put_le32(out + label_len + 16, first);
    put_le32(out + label_len + 20, second);
    out[label_len + 24] = kind;
}

std::string media_aad_string(const uint8_t token[16], uint32_t first, uint32_t second, uint8_t kind) {
    uint8_t buf[kMediaAadSize];
    build_media_aad(buf, token, first, second, kind);
    // The length is passed explicitly because the binary fields may contain zero bytes, which
    // would otherwise end the string early.
    return std::string(reinterpret_cast<const char*>(buf), kMediaAadSize);
}

}  // namespace zenth
