// Per-account file names in the data folder (the working directory).
//
// Every per-account file begins with one base name built from the logged-in user, the server host as
// configured and the server port, so one installation keeps the files of several accounts on several
// servers side by side:
//
//   base + ".key"                  identity key pair (X25519), see key_file.hpp
//   base + ".sign.key"             message-signing key pair (Ed25519)
//   base + "_signing_keys.txt"     signing-key book
//   base + "_dm_keys.txt"          direct-message key pins
//   base + "_channel_members.txt"  encrypted-channel member list
//   base + "_dm_history.db"        direct-message history database
//
// The base is the sanitised user name ("user" when that is empty), "@", the sanitised host, "_" and the
// port in decimal. Sanitising maps many texts onto one ("night owl" and "night_owl", "é" and "__"), so
// whenever it changed anything the base also ends in "+" and 12 hexadecimal digits of a hash of the
// exact user, host and port. "+" never survives sanitising, so a hashed base can never equal the base
// of an account whose names needed no change, and two different accounts never share files.
//
// All functions run on the user-interface thread and keep no state.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zenth::client {

// The text made safe as one part of a file name: every byte that is not an ASCII letter, digit, "-",
// "." or "_" becomes "_" (bytes of multi-byte characters too), then leading dots are removed, then the
// text is cut to 64 bytes.
std::string sanitize_file_part(const std::string& text);

// The per-account base name (see above). Example: "owl", "h1", 7770 -> "owl@h1_7770";
// "night owl.", "h1", 7770 -> "night_owl.@h1_7770+" followed by 12 hex digits.
std::string account_file_base(const std::string& user, const std::string& host, uint16_t port);

// The base that older versions used for this account on this server: the same text without the hash
// suffix. Empty when it equals account_file_base (nothing to look for).
std::string unhashed_file_base(const std::string& user, const std::string& host, uint16_t port);

// The base that versions before per-server names used: the user name itself when sanitising leaves it
// unchanged and it is not empty, else "" (only such names can have files under their own name).
std::string legacy_file_base(const std::string& user);

// Moves the files of older names to the account's current names; called by the post-login set-up before
// anything opens a per-account file. `password` is the key password of the session (the text the key
// files are sealed under).
//
// 1. Files under unhashed_file_base (the same account before names carried the hash): that base is
//    also the exact base of another possible account (for "night owl" it is the base of "night_owl"),
//    so they are taken only when the identity key file there opens with `password` (not empty); then
//    the two key files, the three trust-store files and the history database (with its SQLite side
//    files) move over.
// 2. Files under legacy_file_base: base + ".key" and the history database (with side files) move over.
// A file never replaces an existing one. Returns the moves made, as (from, to) pairs.
std::vector<std::pair<std::string, std::string>> migrate_account_files(const std::string& user,
                                                                       const std::string& host, uint16_t port,
                                                                       const std::string& password);

}  // namespace zenth::client
