/*
 * Keeps sightings of server keys as one flat list in memory, matched on host, port and fingerprint
 * together. load fills the list from disk, record updates it in memory at a login, and save writes
 * the whole list back while the dirty flag is set. load has to come first, since it sets the path
 * and discards what the list held before.
 */
#include "client/security/server_key_store.hpp"

#include <algorithm>

#include "client/security/trust_file.hpp"

namespace zenth::client {

namespace {

constexpr uint64_t MAX_PORT = 65535;

// The reader splits fields at any white space, so none may occur inside one.
bool one_field(const std::string& text) {
    return !text.empty() && text.find_first_of(" \t\r\n\v\f") == std::string::npos;
}

}  // namespace

void ServerKeyStore::load(const std::string& file_path) {
    path = file_path;
    dirty = false;
    records.clear();
    if (path.empty()) return;
    trust_file::for_each_line(path, [&](std::string_view line) {
        const std::vector<std::string_view> w = trust_file::split_words(line);
        // Words past the seventh are ignored, and a rejected line does not end the load.
        if (w.size() < 7 || w[0] != "S") return;
        uint64_t port = 0, first = 0, last = 0, count = 0;
        // A port of "-1" parses as 2^64 - 1, so the range check also rejects negative ports before
        // the cast to 16 bits.
        if (!trust_file::parse_u64(w[2], port) || port > MAX_PORT || !trust_file::parse_u64(w[4], first) ||
            !trust_file::parse_u64(w[5], last) || !trust_file::parse_u64(w[6], count))
            return;
        // The words point into text that is freed when the read ends, so they are copied into
        // strings.
        records.push_back(ServerKeyRecord{std::string(w[1]), static_cast<uint16_t>(port), std::string(w[3]),
                                          static_cast<int64_t>(first), static_cast<int64_t>(last),
                                          static_cast<uint32_t>(count)});
    });
}

bool ServerKeyStore::record(const std::string& host, uint16_t port, const std::string& fingerprint, int64_t now) {
    if (!one_field(host) || !one_field(fingerprint)) return false;
    dirty = true;
    for (ServerKeyRecord& r : records) {
        if (r.host == host && r.port == port && r.fingerprint == fingerprint) {
            r.count += 1;
            r.last_seen = now;
            return true;
        }
    }
    // A changed key lands here too: the server's earlier record stays, and history_for then
    // returns both.
    records.push_back(ServerKeyRecord{host, port, fingerprint, now, now, 1});
    return true;
}

bool ServerKeyStore::save() {
    if (!dirty || path.empty()) return true;
    using namespace trust_file;
    std::string out;
    for (const ServerKeyRecord& r : records) {
        out += "S ";
        out += r.host;
        out += ' ';
        append_u64(out, r.port);
        out += ' ';
        out += r.fingerprint;
        out += ' ';
        append_i64(out, r.first_seen);
        out += ' ';
        append_i64(out, r.last_seen);
        out += ' ';
        append_u64(out, r.count);
        out += '\n';
    }
    // On failure dirty stays set, so the next save tries again.
    if (!replace_file(path, out, "ServerKeys")) return false;
    dirty = false;
    return true;
}

std::vector<ServerKeyRecord> ServerKeyStore::history_for(const std::string& host, uint16_t port) const {
    std::vector<ServerKeyRecord> out;
    for (const ServerKeyRecord& r : records)
        if (r.host == host && r.port == port) out.push_back(r);
    // Keys first seen at the same time keep their file order.
    std::stable_sort(out.begin(), out.end(),
                     [](const ServerKeyRecord& a, const ServerKeyRecord& b) { return a.first_seen < b.first_seen; });
    return out;
}

}  // namespace zenth::client
