// The server's side of the composer's slash commands: a known command is "run" by answering its
// caller with an ephemeral line naming the command and its arguments; an unknown one is refused the
// same way. Runs with TestServer::mutex_ held.

#include <algorithm>

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

namespace {

constexpr size_t MAX_ARGS_BYTES = 2000;

}  // namespace

#define MSG(name) to_u16(MessageType::name)

void TestServer::handle_composer(Session& s, PeerUser& me, uint16_t type, ByteReader& r) {
    if (type != MSG(RunSlashCommandRequest)) {
        handle_actions(s, me, type, r);
        return;
    }
    RunSlashCommandRequest req;
    if (!req.decode(r) || req.args.size() > MAX_ARGS_BYTES) return;
    const auto& commands = options_.slash_commands;
    auto it = std::find_if(commands.begin(), commands.end(), [&](const SlashCommandInfo& c) { return c.name == req.name; });
    EphemeralMessageBroadcast reply;
    reply.channel_id = req.channel_id;
    if (it == commands.end()) {
        reply.author_name = "System";
        reply.text = "Unknown command /" + req.name;
    } else {
        reply.author_name = it->provider;
        reply.text = "/" + req.name + (req.args.empty() ? "" : " " + req.args);
    }
    ByteWriter w;
    reply.encode(w);
    send_to(s, MSG(EphemeralMessageBroadcast), w);
}

}  // namespace zenth::peer
