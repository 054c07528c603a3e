// Local direct-message history database (one SQLite file per account).
//
// Minimal form: no database is ever opened yet; close() is the only operation start-up and
// shutdown need, and it is safe in every state.
#pragma once

struct sqlite3;

namespace zenth::client {

class DmHistory {
public:
    DmHistory() = default;
    ~DmHistory() { close(); }
    DmHistory(const DmHistory&) = delete;
    DmHistory& operator=(const DmHistory&) = delete;

    bool is_open() const { return db_ != nullptr; }
    // Closes the open database; nothing when none is open.
    void close();

private:
    sqlite3* db_ = nullptr;
};

}  // namespace zenth::client
