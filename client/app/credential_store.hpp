// The remembered password in the desktop keyring (Secret Service through libsecret). The settings file
// holds only a reference, "KEYRING:" followed by the item's identifier; the secret lives in the keyring.
// Every call blocks the calling thread for the duration of the keyring call. Failures print one line
// tagged "[crypto]" to standard error and give an empty result; nothing secret is ever written anywhere
// else as a fallback.
#pragma once

#include <string>

namespace zenth::client {

inline constexpr const char* KEYRING_REFERENCE_PREFIX = "KEYRING:";

// A fresh identifier: "cred-" and 16 lower-case hexadecimal digits of 8 random bytes.
std::string new_credential_id();

// Stores secret in the default collection under identifier id (label "Vyn Credential", attribute
// "field" = id), replacing the item already stored under that id. An empty id draws a new one.
// Returns the settings reference "KEYRING:" + id, or "" when secret is empty (the keyring is then not
// touched) or the keyring refused it.
std::string store_saved_password(const std::string& secret, const std::string& id = "");

// The secret a settings reference stands for, or "". Values without the "KEYRING:" prefix (an older,
// obfuscated in-file form) are not trusted and give "".
std::string load_saved_password(const std::string& value);

// Removes the item a settings reference stands for. True when the keyring answered (whether or not an
// item existed).
bool clear_saved_password(const std::string& value);

}  // namespace zenth::client
