// Key files: this device's own key pairs, sealed under the account password.
//
// Two pairs are kept, each in its own file named base + ".key": the X25519 identity pair under the
// account base (account_files.hpp) and the Ed25519 signing pair under the account base followed by
// ".sign". The file is 112 bytes:
//
//   offset  size  content
//        0     4  "ZK01"
//        4    16  salt, random, new at every save
//       20    12  nonce                     -.
//       32    64  private key, public key    |  sealed box (AES-256-GCM, empty associated data)
//       96    16  tag                       -'
//
// The box key is PBKDF2-HMAC-SHA256 of the password's bytes with the salt, 100000 iterations, 32 bytes.
// The password is the text the login proof is derived from (sha256_hex of the typed password), never
// the typed password itself. A 64-byte file (private key | public key in clear) is the legacy form: it
// is read and immediately sealed; it is never written.
//
// Files are written to base + ".key.tmp", flushed to the disk and renamed into place, with mode 0600.
// A private key is never sealed under an empty password. A file that exists but cannot be read or is
// malformed is moved aside to base + ".key.bad-<UTC time>", never overwritten, and the result carries a
// message for the user.
//
// How the application uses it, on the user-interface thread:
//  1. After each login, before any per-account file is opened: migrate_account_files (account_files.hpp),
//     then KeyStore::load_or_create(account base, key password, generate_x25519_key_pair) for the
//     identity pair; a non-empty public key is published, a non-empty message is shown to the user.
//  2. Once per state, when message signing is on: load_or_create(account base + ".sign", key password,
//     generate_ed25519_key_pair) for the signing pair, with the same handling of the message.
//  3. When the server confirms a password change: reseal_key_files_after_password_change (below).
// The key password is choose_key_password(session password, remembered password).
//
// No state is kept between calls and files are not locked against other processes. Log lines carry
// the tag "[KeyStore]".
#pragma once

#include <string>

#include "shared/crypto/keys.hpp"

namespace zenth::client {

inline constexpr int kKeyFilePbkdf2Iterations = 100000;
inline constexpr size_t kKeyFileSize = 112;
inline constexpr size_t kLegacyKeyFileSize = 64;

// How a load ended.
enum class KeyFileOutcome {
    Loaded,         // the sealed file opened with the password
    Upgraded,       // a legacy clear file, or one sealed under the empty password, was sealed anew
    Created,        // no file existed; a new pair was made and saved
    Replaced,       // an unreadable or malformed file was set aside and a new pair made and saved
    WrongPassword,  // the file does not open with the password; left as it is
    NoPassword,     // a new pair would have to be sealed, but there is no password; nothing written
    Failed,         // generation, key derivation or writing failed, or a bad file could not be set aside
};

struct KeyFileResult {
    KeyPair pair;             // empty unless the outcome gives a usable pair
    KeyFileOutcome outcome = KeyFileOutcome::Failed;
    std::string message;      // a sentence for the user (a toast); empty when there is nothing to tell
    std::string set_aside;    // where a bad file was moved, when it was
};

// Result of a save or re-seal; message is for the user and empty on success.
struct KeySaveResult {
    bool ok = false;
    std::string message;
};

// The password the key files are sealed under: the session's when it is set, else the remembered one,
// else "" (with which nothing new is sealed). Both are the login-proof text, never the typed password.
inline const std::string& choose_key_password(const std::string& session_password,
                                              const std::string& saved_password) {
    return session_password.empty() ? saved_password : session_password;
}

class KeyStore {
public:
    // Seals the pair under the password into base + ".key" (temporary file, flush, rename). False, and
    // nothing written, when a key is not 32 bytes (silently), the password is empty, or a step fails.
    static bool save(const std::string& base, const KeyPair& pair, const std::string& password);

    // Reads base + ".key", or makes a new pair with `generate` (generate_x25519_key_pair or
    // generate_ed25519_key_pair) and saves it when there is no file:
    //  - sealed file: opened with the password, else with the empty password (a file saved while the
    //    caller had no password); in the second case it is sealed again under the password;
    //  - legacy 64-byte clear file: read and sealed under the password (left in clear when the password
    //    is empty);
    //  - no file: a new pair is made and saved; with an empty password nothing is made (NoPassword);
    //  - a file that cannot be read, or of another size, or without the marker: moved aside, then as
    //    for no file (Replaced), with a message that names both files;
    //  - wrong password: empty pair, the file stays as it is.
    // A newly made pair that cannot be saved is not returned (it would be lost at the next login after
    // being published), so the result is empty with a message. Log lines name the base.
    static KeyFileResult load_or_create(const std::string& base, const std::string& password, KeyPair (*generate)());

    // The same, giving only the pair.
    static KeyPair load_or_generate(const std::string& base, const std::string& password, KeyPair (*generate)());

    // True when base + ".key" is a sealed key file that opens with `password`. Reads only.
    static bool opens_with(const std::string& base, const std::string& password);

    // Renames `from` to `to` when `from` is not empty, an entry named `from` exists and none named `to`
    // does (never replaces `to`, also against a racing creator). Failures are silent; a move logs
    // "[KeyStore] Migrated <from> -> <to>". True when it moved.
    static bool migrate_file(const std::string& from, const std::string& to);
};

// Seals the loaded key pairs anew under the new password after a password change.
//
// Call this ONLY from the handling of the server's reply that confirms the password change (a
// successful ChangePasswordResponse), with the new password text of that change, never when the
// change is merely requested and never on a flag left over from an earlier change: until the server
// confirms, the old password is still the account's, and the key files must stay under it.
//
// `identity` is written to account_base + ".key"; `signing` to account_base + ".sign.key" when its
// private key is loaded. An identity pair that was never loaded (empty) is not written: its file stays
// under the password it had. Each file is replaced atomically, so a failure leaves it under the old
// password; the message then tells the user which file kept the old password.
KeySaveResult reseal_key_files_after_password_change(const std::string& account_base, const KeyPair& identity,
                                                     const KeyPair& signing, const std::string& new_password);

}  // namespace zenth::client
