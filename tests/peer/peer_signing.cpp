// The test server's side of message signing: faults that change what a user signed, and users whose
// names look alike. Signature blocks themselves are relayed untouched by the message handlers.
#include "tests/peer/test_server.hpp"

#include <cstdio>

namespace zenth::peer {

std::vector<TestUser> lookalike_users() {
    std::vector<TestUser> out;
    for (const char* name : {"Flight", "FIight", "Sasha", "S\xd0\xb0sha"}) out.emplace_back(name, std::string(name) + "pass1");
    return out;
}

void TestServer::apply_message_fault(TextMessageBroadcast& m) {
    switch (message_fault_.load()) {
    case MessageFault::None:
        return;
    case MessageFault::ChangeText:
        if (!m.encrypted_text.empty())
            m.encrypted_text.back() ^= 0x01;
        else
            m.text += " (changed by the server)";
        break;
    case MessageFault::ChangeFileHash:
        if (m.signature.file_hashes.empty()) return;  // waits for a message with digests
        m.signature.file_hashes[0] ^= 0x01;
        break;
    case MessageFault::TimeFarOff:
        // The signing time is part of what was signed, so the server's own time is what moves: back,
        // so that the messages after it keep their real times (a channel's times never go down).
        // History pages around this one message are then not in time order.
        m.timestamp = (m.signature.signature.empty() ? m.timestamp : m.signature.signed_at) - 601000;
        break;
    }
    std::printf("[Peer] Message %llu changed on its way through the server\n", static_cast<unsigned long long>(m.message_id));
    std::fflush(stdout);
    message_fault_ = MessageFault::None;
}

}  // namespace zenth::peer
