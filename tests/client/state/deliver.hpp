// Hands a message to the state as the network would: encoded, then through AppState::handle_message.
#pragma once

#include <cstdint>

#include "client/state/app_state.hpp"
#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/message_type.hpp"

namespace zenth::client::test {

template <class Message>
void deliver(AppState& s, uint16_t type, const Message& message) {
    ByteWriter w;
    message.encode(w);
    s.handle_message(type, w.buffer.data(), w.buffer.size());
}

template <class Message>
void deliver(AppState& s, MessageType type, const Message& message) {
    deliver(s, to_u16(type), message);
}

}  // namespace zenth::client::test
