#include "client/chat/dm_history.hpp"

#include <sqlite3.h>

namespace zenth::client {

void DmHistory::close() {
    if (db_) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

}  // namespace zenth::client
