// Per-account file names and the migration of older names. Rules in account_files.hpp.
#include "client/security/account_files.hpp"

#include <sys/stat.h>

#include <string_view>

#include "client/security/key_file.hpp"
#include "shared/crypto/hashes.hpp"

namespace zenth::client {

namespace {

constexpr size_t kMaxFilePart = 64;
constexpr size_t kHashDigits = 12;

bool is_kept_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

struct BaseParts {
    std::string plain;  // sanitised user or "user", "@", sanitised host, "_", port
    bool changed = false;  // sanitising (or the "user" stand-in) changed the user or the host
};

BaseParts plain_base(const std::string& user, const std::string& host, uint16_t port) {
    BaseParts parts;
    std::string safe_user = sanitize_file_part(user);
    std::string safe_host = sanitize_file_part(host);
    parts.changed = safe_user != user || safe_host != host || safe_user.empty();
    if (safe_user.empty()) safe_user = "user";
    parts.plain = safe_user + "@" + safe_host + "_" + std::to_string(port);
    return parts;
}

// The hash input names every field with its length, so no two (user, host, port) give the same text.
// This text is part of the file names on disk: it must never change.
std::string account_hash_suffix(const std::string& user, const std::string& host, uint16_t port) {
    std::string input = "vyn-account-files-1\n" + std::to_string(user.size()) + ":" + user + "\n" +
                        std::to_string(host.size()) + ":" + host + "\n" + std::to_string(port);
    std::vector<uint8_t> digest = sha256(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    std::string hex = hex_encode(digest.data(), digest.size());
    return std::string("+") + hex.substr(0, kHashDigits);
}

// The history database with the side files SQLite may keep next to it.
constexpr std::string_view kHistorySuffixes[] = {"_dm_history.db", "_dm_history.db-wal", "_dm_history.db-shm",
                                                  "_dm_history.db-journal"};

bool entry_exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string sanitize_file_part(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (!is_kept_byte(static_cast<unsigned char>(c))) c = '_';
    size_t dots = 0;
    while (dots < out.size() && out[dots] == '.') ++dots;
    out.erase(0, dots);
    if (out.size() > kMaxFilePart) out.resize(kMaxFilePart);
    return out;
}

std::string account_file_base(const std::string& user, const std::string& host, uint16_t port) {
    BaseParts parts = plain_base(user, host, port);
    if (!parts.changed) return parts.plain;
    return parts.plain + account_hash_suffix(user, host, port);
}

std::string unhashed_file_base(const std::string& user, const std::string& host, uint16_t port) {
    BaseParts parts = plain_base(user, host, port);
    return parts.changed ? parts.plain : std::string();
}

std::string legacy_file_base(const std::string& user) {
    std::string safe = sanitize_file_part(user);
    return !safe.empty() && safe == user ? safe : std::string();
}

std::vector<std::pair<std::string, std::string>> migrate_account_files(const std::string& user,
                                                                       const std::string& host, uint16_t port,
                                                                       const std::string& password) {
    std::vector<std::pair<std::string, std::string>> moves;
    const std::string base = account_file_base(user, host, port);
    auto move = [&](const std::string& from_base, std::string_view suffix) {
        std::string from = from_base + std::string(suffix);
        std::string to = base + std::string(suffix);
        if (KeyStore::migrate_file(from, to)) moves.emplace_back(from, to);
    };
    // The database moves with its side files or not at all: a journal next to another database would
    // be replayed into it.
    auto move_history = [&](const std::string& from_base) {
        for (std::string_view suffix : kHistorySuffixes)
            if (entry_exists(base + std::string(suffix))) return;
        if (!entry_exists(from_base + std::string(kHistorySuffixes[0]))) return;
        for (std::string_view suffix : kHistorySuffixes) move(from_base, suffix);
    };

    // The newest older name first. Taken only with proof that it is this account's: its identity key
    // file opens with this account's password. Files sealed under the empty password prove nothing.
    const std::string unhashed = unhashed_file_base(user, host, port);
    if (!unhashed.empty() && !password.empty() && KeyStore::opens_with(unhashed, password)) {
        for (std::string_view suffix : {".key", ".sign.key", "_signing_keys.txt", "_dm_keys.txt",
                                        "_channel_members.txt"})
            move(unhashed, suffix);
        move_history(unhashed);
    }

    // Files named after the user alone; such a name needed no sanitising, so it is this user's.
    const std::string legacy = legacy_file_base(user);
    if (!legacy.empty()) {
        move(legacy, ".key");
        move_history(legacy);
    }
    return moves;
}

}  // namespace zenth::client
