// The server's side of the families beyond accounts, channels, threads and scheduled messages:
// account security, and what the client asks for or is told right after a login.
// Every function here runs with TestServer::mutex_ held.

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

namespace {

template <class T>
ByteWriter encoded(const T& message) {
    ByteWriter w;
    message.encode(w);
    return w;
}

}  // namespace

#define MSG(name) to_u16(MessageType::name)

void TestServer::after_login_pushes(Session&, PeerUser&) {}

void TestServer::handle_other(Session& s, PeerUser& me, uint16_t type, ByteReader& r) {
    (void)me;
    switch (type) {
    case MSG(AccountSecurityRequest): {
        AccountSecurityResponse res;
        send_to(s, type + 1, encoded(res));
        return;
    }
    default:
        return;
    }
    (void)r;
}

}  // namespace zenth::peer
