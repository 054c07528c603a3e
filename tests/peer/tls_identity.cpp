/*
 * Builds a self-signed RSA identity in memory and wraps it in an OpenSSL server context.
 * Generation runs in stages, each entered only while `ok` still holds: key, certificate, public
 * key encoding, context, and last the fingerprint of the encoded key. The local key and
 * certificate are freed at one place for success and failure alike. Up to two results are cached
 * per process behind a mutex.
 */
#include "tests/peer/tls_identity.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/bn.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <mutex>

#include "shared/crypto/hashes.hpp"

namespace zenth::peer {

namespace {

// Prints the first queued OpenSSL error and clears the rest, so that a later failure does not show
// an old cause.
void report(const char* what) {
    unsigned long code = ERR_get_error();
    char text[256] = "";
    if (code != 0) ERR_error_string_n(code, text, sizeof text);
    std::fprintf(stderr, "[Peer] TLS identity: %s failed %s\n", what, text);
    ERR_clear_error();
}

}  // namespace

std::unique_ptr<TlsIdentity> TlsIdentity::generate() {
    std::unique_ptr<TlsIdentity> id(new TlsIdentity());
    EVP_PKEY* key = EVP_RSA_gen(2048);
    if (!key) {
        report("RSA key generation");
        return nullptr;
    }
    X509* cert = X509_new();
    bool ok = cert != nullptr;
    if (ok) {
        // The field counts from zero, so 2 means X.509 version 3.
        X509_set_version(cert, 2);
        // A random serial keeps two identities of one process apart in any TLS session cache.
        unsigned char serial[8];
        if (RAND_bytes(serial, sizeof serial) != 1) serial[0] = 1;
        BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
        ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
        BN_free(bn);
    }
    if (ok) {
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                                   -1, -1, 0);
        // Issuer equal to subject makes it self-signed. Signing comes last because the signature
        // covers the fields set above.
        X509_set_issuer_name(cert, name);
        ok = X509_set_pubkey(cert, key) == 1 && X509_sign(cert, key, EVP_sha256()) > 0;
        if (!ok) report("certificate signing");
    }
    if (ok) {
        // The first call only measures. The second writes and moves its pointer forward, hence the
        // separate `p`.
        int n = i2d_PUBKEY(key, nullptr);
        ok = n > 0;
        if (ok) {
            id->spki_der_.resize(static_cast<size_t>(n));
            unsigned char* p = id->spki_der_.data();
            ok = i2d_PUBKEY(key, &p) == n;
        }
        if (!ok) report("public key encoding");
    }
    if (ok) {
        id->ctx_ = SSL_CTX_new(TLS_server_method());
        ok = id->ctx_ && SSL_CTX_use_certificate(id->ctx_, cert) == 1 && SSL_CTX_use_PrivateKey(id->ctx_, key) == 1 &&
             SSL_CTX_check_private_key(id->ctx_) == 1;
        if (ok) {
            SSL_CTX_set_min_proto_version(id->ctx_, TLS1_2_VERSION);
            SSL_CTX_set_mode(id->ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
            // Stateless tickets would keep per-connection state out of our hands; the tests never resume.
            SSL_CTX_set_options(id->ctx_, SSL_OP_NO_TICKET);
            SSL_CTX_set_num_tickets(id->ctx_, 0);
        } else {
            report("server context");
        }
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    // The context took its own references to certificate and key, so freeing them above is fine.
    // On failure the destructor of `id` frees the context.
    if (!ok) return nullptr;
    id->fingerprint_ = key_fingerprint(id->spki_der_);
    return id;
}

// The lock is held during generation, so callers arriving together get the same identity. A
// failure leaves the slot empty and the next call tries again.
std::shared_ptr<const TlsIdentity> TlsIdentity::shared(int index) {
    static std::mutex mutex;
    static std::shared_ptr<const TlsIdentity> made[2];
    if (index < 0 || index > 1) return nullptr;
    std::lock_guard lock(mutex);
    if (!made[index]) made[index] = generate();
    return made[index];
}

TlsIdentity::~TlsIdentity() { SSL_CTX_free(ctx_); }

}  // namespace zenth::peer
