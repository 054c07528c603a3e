// Key agreement (X25519), signatures (Ed25519) and key derivation (HKDF-SHA256).
//
// All keys are raw 32-byte strings, signatures 64 bytes. Every function is reentrant, keeps no state
// and reports failure by an empty result (false for ed25519_verify, an empty KeyPair for generators).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zenth {

inline constexpr size_t kKeySize = 32;
inline constexpr size_t kSignatureSize = 64;

// Either both keys are 32 bytes or both are empty (generation failed); never half filled.
struct KeyPair {
    std::vector<uint8_t> public_key;
    std::vector<uint8_t> private_key;

    bool empty() const { return public_key.empty() && private_key.empty(); }
    bool operator==(const KeyPair&) const = default;
};

KeyPair generate_x25519_key_pair();
KeyPair generate_ed25519_key_pair();

// 32-byte shared secret; empty for keys that are not 32 bytes or a failed derivation (for instance
// a low-order peer key that gives an all-zero secret).
std::vector<uint8_t> x25519_shared_secret(const std::vector<uint8_t>& own_private_key,
                                          const std::vector<uint8_t>& peer_public_key);

// Pure Ed25519 over the whole message; empty on failure.
std::vector<uint8_t> ed25519_sign(const std::vector<uint8_t>& private_key, const std::vector<uint8_t>& message);
bool ed25519_verify(const std::vector<uint8_t>& public_key, const std::vector<uint8_t>& message,
                    const std::vector<uint8_t>& signature);

// 32 bytes of HKDF-SHA256 (extract then expand) with the system's fixed salt; empty for empty input
// key material or a failed derivation.
std::vector<uint8_t> hkdf_sha256(const std::vector<uint8_t>& input_key_material, const std::string& info);

// The same with a caller-given salt and output length (1..255*32). hkdf_sha256 is this with the fixed
// salt and 32 bytes; exposed for known-answer tests.
std::vector<uint8_t> hkdf_sha256_with_salt(const std::vector<uint8_t>& input_key_material,
                                           const std::vector<uint8_t>& salt, const std::string& info,
                                           size_t length);

// Key of the voice transport for a session token (opens the sealed voice key).
std::vector<uint8_t> derive_voice_transport_key(const uint8_t session_token[16]);

// A group or channel key sealed for one member (X25519 + HKDF + sealed box with empty AAD).
std::vector<uint8_t> wrap_group_key(const std::vector<uint8_t>& group_key, const std::vector<uint8_t>& own_private_key,
                                    const std::vector<uint8_t>& peer_public_key);
std::vector<uint8_t> unwrap_group_key(const std::vector<uint8_t>& wrapped, const std::vector<uint8_t>& own_private_key,
                                      const std::vector<uint8_t>& peer_public_key);

// The direct-message key of a conversation between two users:
// hkdf_sha256(x25519_shared_secret(own identity private, peer identity public), direct-message label).
// Both members derive the same 32 bytes; empty on any failure.
std::vector<uint8_t> derive_direct_message_key(const std::vector<uint8_t>& own_private_key,
                                               const std::vector<uint8_t>& peer_public_key);

}  // namespace zenth
