#include "client/chat/dm_history.hpp"

#include <sqlite3.h>

#include <cstdio>

namespace zenth::client {

bool DmHistory::open(const std::string& base) {
    close();
    const std::string path = base + "_dm_history.db";
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "[DmHistory] Failed to open %s: %s\n", path.c_str(),
                     db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return false;
    }
    db_ = db;
    std::printf("[DmHistory] Opened %s\n", path.c_str());
    return true;
}

void DmHistory::close() {
    if (db_) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

// Nothing is stored yet (see the header), so there is nothing to read back.
std::vector<DmConversation> DmHistory::load_conversations() const { return {}; }

std::vector<DmMessage> DmHistory::load_recent_messages(uint64_t, int) const { return {}; }

std::vector<DmMessage> DmHistory::load_messages_before(uint64_t, int64_t, int) const { return {}; }

}  // namespace zenth::client
