/*
 * Wraps OpenSSL's key objects to make key pairs, agree on X25519 secrets, sign with Ed25519 and
 * derive keys with HKDF. An agreed secret is not used as a key itself: it goes through hkdf_sha256
 * with an info label, which gives group wrapping and direct messages different keys from the same
 * pair of users. Wrapping then hands the derived key to aead_seal and unwrapping to aead_open.
 * Each step returns an empty vector on failure, and the next one checks for it before going on.
 */
#include "shared/crypto/keys.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

#include "shared/crypto/labels.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth {

namespace {

// These deleters let unique_ptr release the OpenSSL objects on every early return below.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct KdfFree {
    void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Kdf = std::unique_ptr<EVP_KDF, KdfFree>;
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, KdfCtxFree>;

// Serves both key types, since X25519 and Ed25519 each have raw public and private keys of
// kKeySize bytes.
KeyPair generate_pair(int type) {
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(type, nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1) return {};
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &raw) != 1 || !raw) return {};
    // Ownership is taken at once, so the returns below cannot leak the key.
    Pkey key(raw);

    KeyPair pair;
    pair.public_key.resize(kKeySize);
    pair.private_key.resize(kKeySize);
    size_t pub_len = kKeySize;
    size_t priv_len = kKeySize;
    // The lengths go in as buffer sizes and come back as the bytes written, so both are compared
    // with kKeySize afterwards.
    if (EVP_PKEY_get_raw_public_key(key.get(), pair.public_key.data(), &pub_len) != 1 || pub_len != kKeySize ||
        EVP_PKEY_get_raw_private_key(key.get(), pair.private_key.data(), &priv_len) != 1 || priv_len != kKeySize) {
        return {};  // never half filled
    }
    return pair;
}

}  // namespace

KeyPair generate_x25519_key_pair() { return generate_pair(EVP_PKEY_X25519); }

KeyPair generate_ed25519_key_pair() { return generate_pair(EVP_PKEY_ED25519); }

std::vector<uint8_t> x25519_shared_secret(const std::vector<uint8_t>& own_private_key,
                                          const std::vector<uint8_t>& peer_public_key) {
    // The sizes are checked first because the calls below are told to read kKeySize bytes from
    // each vector.
    if (own_private_key.size() != kKeySize || peer_public_key.size() != kKeySize) return {};
    Pkey priv(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, own_private_key.data(), kKeySize));
    Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public_key.data(), kKeySize));
    if (!priv || !peer) return {};
    PkeyCtx ctx(EVP_PKEY_CTX_new(priv.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) return {};
    size_t len = 0;
    // With a null output the call only reports how large the secret can be; the second call writes
    // it.
    if (EVP_PKEY_derive(ctx.get(), nullptr, &len) != 1 || len == 0) return {};
    std::vector<uint8_t> secret(len);
    // OpenSSL refuses a derivation that ends in the all-zero value (low-order peer point).
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &len) != 1) return {};
    // The second call may lower len to the bytes really written.
    secret.resize(len);
    return secret;
}

std::vector<uint8_t> ed25519_sign(const std::vector<uint8_t>& private_key, const std::vector<uint8_t>& message) {
    if (private_key.size() != kKeySize) return {};
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, private_key.data(), kKeySize));
    MdCtx ctx(EVP_MD_CTX_new());
    if (!key || !ctx) return {};
    // The digest argument is null because Ed25519 does its own hashing; naming a digest here makes
    // OpenSSL refuse the key.
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return {};
    std::vector<uint8_t> sig(kSignatureSize);
    size_t sig_len = sig.size();
    // Ed25519 needs the whole message in one call, so the one-shot function is used instead of
    // update and final.
    if (EVP_DigestSign(ctx.get(), sig.data(), &sig_len, message.data(), message.size()) != 1) return {};
    if (sig_len != kSignatureSize) return {};
    return sig;
}

bool ed25519_verify(const std::vector<uint8_t>& public_key, const std::vector<uint8_t>& message,
                    const std::vector<uint8_t>& signature) {
    if (public_key.size() != kKeySize || signature.size() != kSignatureSize) return false;
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), kKeySize));
    MdCtx ctx(EVP_MD_CTX_new());
    if (!key || !ctx) return false;
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a valid signature. A mismatch gives 0 and other errors may be negative, so
    // testing for nonzero would accept errors.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::vector<uint8_t> hkdf_sha256_with_salt(const std::vector<uint8_t>& input_key_material,
                                           const std::vector<uint8_t>& salt, const std::string& info,
                                           size_t length) {
    // HKDF can expand to at most 255 blocks of the 32-byte digest, which is 8160 bytes.
    if (input_key_material.empty() || length == 0 || length > 255 * 32) return {};
    Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) return {};
    KdfCtx ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) return {};

    char digest[] = "SHA256";
    int mode = EVP_KDF_HKDF_MODE_EXTRACT_AND_EXPAND;
    // The parameter constructors take non-const pointers but OpenSSL only reads through them.
    OSSL_PARAM params[6];
    // At most five parameters and the end marker are written, which fills the six slots; another
    // parameter needs a larger array.
    size_t i = 0;
    // Length 0 tells OpenSSL to measure the string itself.
    params[i++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[i++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
    params[i++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(input_key_material.data()),
                                                    input_key_material.size());
    // Without a salt parameter HKDF uses a block of zero bytes, as the standard defines.
    if (!salt.empty()) {
        params[i++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t*>(salt.data()),
                                                        salt.size());
    }
    if (!info.empty()) {
        params[i++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()),
                                                        info.size());
    }
    // OpenSSL reads the array up to this marker, so it must follow the last parameter used.
    params[i] = OSSL_PARAM_construct_end();

    // The parameters point into the caller's vectors and the locals above, which must stay alive
    // until the derivation returns.
    std::vector<uint8_t> out(length);
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) return {};
    return out;
}

std::vector<uint8_t> hkdf_sha256(const std::vector<uint8_t>& input_key_material, const std::string& info) {
    std::vector<uint8_t> salt;
    salt.reserve(labels::kHkdfSaltLength);
    salt.assign(labels::kHkdfSaltStem.begin(), labels::kHkdfSaltStem.end());
    // The tail character completes the salt: 16 + 1 = 17 bytes, the length reserved above.
    salt.push_back(static_cast<uint8_t>(labels::kHkdfSaltTail));
    return hkdf_sha256_with_salt(input_key_material, salt, info, 32);
}

// The array parameter is really a pointer, so the compiler does not check its size: the caller
// must supply 16 readable bytes.
std::vector<uint8_t> derive_voice_transport_key(const uint8_t session_token[16]) {
    if (!session_token) return {};
    return hkdf_sha256(std::vector<uint8_t>(session_token, session_token + 16), std::string(labels::kVoiceTransportInfo));
}

namespace {

// Both sides reach the same key, because X25519 gives one secret for A's private with B's public
// key and for B's private with A's public key. That is why wrapping and unwrapping can share this
// function.
std::vector<uint8_t> group_wrapping_key(const std::vector<uint8_t>& own_private_key,
                                        const std::vector<uint8_t>& peer_public_key) {
    std::vector<uint8_t> secret = x25519_shared_secret(own_private_key, peer_public_key);
    if (secret.empty()) return {};
    return hkdf_sha256(secret, std::string(labels::kGroupKeyInfo));
}

}  // namespace

std::vector<uint8_t> wrap_group_key(const std::vector<uint8_t>& group_key, const std::vector<uint8_t>& own_private_key,
                                    const std::vector<uint8_t>& peer_public_key) {
    std::vector<uint8_t> key = group_wrapping_key(own_private_key, peer_public_key);
    if (key.empty()) return {};
    // The associated data is empty here and in unwrap_group_key; the two must stay equal or the
    // box no longer opens.
    return aead_seal(key, group_key, std::string());
}

std::vector<uint8_t> unwrap_group_key(const std::vector<uint8_t>& wrapped, const std::vector<uint8_t>& own_private_key,
                                      const std::vector<uint8_t>& peer_public_key) {
    std::vector<uint8_t> key = group_wrapping_key(own_private_key, peer_public_key);
    if (key.empty()) return {};
    // A wrong key pair or altered bytes fail the tag check and give an empty result.
    return aead_open(key, wrapped, std::string());
}

// Differs from group_wrapping_key only in the info label, which is what separates the two keys for
// the same pair of users.
std::vector<uint8_t> derive_direct_message_key(const std::vector<uint8_t>& own_private_key,
                                               const std::vector<uint8_t>& peer_public_key) {
    std::vector<uint8_t> secret = x25519_shared_secret(own_private_key, peer_public_key);
    if (secret.empty()) return {};
    return hkdf_sha256(secret, std::string(labels::kDirectMessageInfo));
}

}  // namespace zenth
