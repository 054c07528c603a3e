// Every server key fingerprint this installation has seen for each server, across sessions and
// accounts, so that the user can notice a server whose key changed. Recording never refuses a
// connection; the caller records only TLS logins whose key gave a valid fingerprint.
//
// File "server_keys.txt" in the data folder (one for all accounts), one record per line, no header:
//   S <host> <port> <fingerprint> <first_seen> <last_seen> <count>
//
// User-interface thread only; no locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zenth::client {

struct ServerKeyRecord {
    std::string host;  // as configured, no white space
    uint16_t port = 0;
    std::string fingerprint;  // no white space
    int64_t first_seen = 0;   // now_ms of the first login that saw this key
    int64_t last_seen = 0;    // now_ms of the latest
    uint32_t count = 0;       // logins that saw it
};

class ServerKeyStore {
public:
    std::string path;  // empty until load
    bool dirty = false;
    std::vector<ServerKeyRecord> records;  // file order, new records at the end

    void load(const std::string& file_path);
    // Notes one login: one more sighting of a known (host, port, fingerprint), or a new record. An
    // empty host or fingerprint, or one holding white space (it could not be one field), is refused
    // and false returned.
    bool record(const std::string& host, uint16_t port, const std::string& fingerprint, int64_t now);
    // Writes the file when something changed; true when nothing needed writing or the write succeeded.
    bool save();
    // Copies of that server's records, oldest key (first_seen) first.
    std::vector<ServerKeyRecord> history_for(const std::string& host, uint16_t port) const;
};

}  // namespace zenth::client
