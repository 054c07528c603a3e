#include "client/chat/draft_store.hpp"

namespace zenth::client {

// The drafts file format belongs to the composer; this store does not read or write it yet.
bool DraftStore::load() { return false; }
bool DraftStore::save() const { return false; }

}  // namespace zenth::client
