// The dispatcher: one received message to the one handler of its type.
#include "client/state/handler_support.hpp"

namespace zenth::client {

// The reader lives on this stack frame; the handler decodes from it. Types outside the table are
// ignored without a log line. Nothing is caught here: an exception from a decoder or a handler
// reaches App's message pump, which logs it and goes on with the next message.
void AppState::handle_message(uint16_t type, const uint8_t* data, size_t size) {
    ByteReader r(data, size);
    switch (type) {
#define ZENTH_STATE_HANDLER(code, Struct, handler) \
    case code:                                     \
        handler(r);                                \
        return;
#include "client/state/routes.def"
#undef ZENTH_STATE_HANDLER
        default:
            return;
    }
}

}  // namespace zenth::client
