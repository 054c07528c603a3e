// What the handler sources share: the message code of each structure and the decode step every
// handler starts with. Included only by client/state sources.
#pragma once

#include <cstdint>

#include "client/state/app_state.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

// The wire code of a message structure, from the protocol's message lists.
template <class T>
struct message_code;
#define ZENTH_MESSAGE(name, code) \
    template <>                   \
    struct message_code<name> {   \
        static constexpr uint16_t value = code; \
    };
#include "shared/protocol/catalogue_a.def"
#include "shared/protocol/catalogue_b.def"
#include "shared/protocol/catalogue_c.def"
#undef ZENTH_MESSAGE

// Decodes the structure from the reader; false (and no change) when a field cannot be read.
template <class T>
bool AppState::decode_message(ByteReader& r, T& message) {
    if (!message.decode(r) || r.error) return false;
    note_handled(message_code<T>::value);
    return true;
}

inline void AppState::note_handled(uint16_t type) {
    dispatch_stats.last_decoded_type = type;
    ++dispatch_stats.decoded_count;
}

}  // namespace zenth::client
