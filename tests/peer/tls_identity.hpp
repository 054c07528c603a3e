// The test server's TLS identity: an RSA key and a self-signed certificate made in memory at start,
// so the server needs no files. The client pins a server by the fingerprint text of the SHA-256 of
// the certificate's DER SubjectPublicKeyInfo; `fingerprint` gives exactly that text.
#pragma once

#include <memory>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace zenth::peer {

class TlsIdentity {
public:
    // Makes a fresh 2048-bit RSA key and a certificate for "localhost". Returns nullptr (with one
    // "[Peer]" line on stderr) when OpenSSL fails.
    static std::unique_ptr<TlsIdentity> generate();
    // One of two identities (index 0 or 1) made once per process and shared by every server of it:
    // an RSA key takes a good part of a second under the sanitizers, and tests start many servers.
    // nullptr when it cannot be made.
    static std::shared_ptr<const TlsIdentity> shared(int index);
    ~TlsIdentity();
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    // A server context that presents this identity; owned by the identity.
    SSL_CTX* context() const { return ctx_; }
    // DER of the certificate's SubjectPublicKeyInfo.
    const std::vector<uint8_t>& public_key_der() const { return spki_der_; }
    // "XXXX-XXXX-...": what a client that pins this server expects.
    const std::string& fingerprint() const { return fingerprint_; }

private:
    TlsIdentity() = default;
    SSL_CTX* ctx_ = nullptr;
    std::vector<uint8_t> spki_der_;
    std::string fingerprint_;
};

}  // namespace zenth::peer
