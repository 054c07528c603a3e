// The key-trust stores an account keeps on disk: the signing-key book, the direct-message key pins,
// the encrypted-channel member lists and the server keys.
//
// Minimal form: each store has its path and dirty flag and nothing else yet. No file is attached
// before the post-login set-up loads one, and with no file attached save() writes nothing and
// succeeds, which is all start-up and shutdown rely on.
#pragma once

#include <string>

namespace zenth::client {

class TrustStoreFile {
public:
    // Remembers the file for later saves; the records themselves arrive with the security code.
    void attach(const std::string& path) { path_ = path; }
    const std::string& path() const { return path_; }
    bool dirty() const { return dirty_; }
    // Writes nothing when no file is attached or nothing changed; true then.
    bool save() { return path_.empty() || !dirty_; }

protected:
    std::string path_;
    bool dirty_ = false;
};

class KeyBook : public TrustStoreFile {};
class DmKeyPinStore : public TrustStoreFile {};
class ChannelMemberStore : public TrustStoreFile {};
class ServerKeyStore : public TrustStoreFile {};

}  // namespace zenth::client
