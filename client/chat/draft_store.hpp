// Unsent message drafts per channel and conversation, kept in "vyn_drafts.ini".
//
// Minimal form: the store keeps drafts in memory only. Reading and writing the drafts file comes
// with the composer; until then load() finds nothing and save() writes nothing, and both say so.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zenth::client {

inline constexpr const char* DRAFTS_FILE_NAME = "vyn_drafts.ini";

class DraftStore {
public:
    std::map<uint32_t, std::string> channel_drafts;
    std::map<uint64_t, std::string> dm_drafts;

    // Reads the drafts file into the store; false when nothing was read.
    bool load();
    // Writes every non-empty draft, channels first; false when nothing was written.
    bool save() const;
};

}  // namespace zenth::client
