#include "client/voice/voice_client.hpp"

namespace zenth::client {

std::set<VoiceToken> VoiceClient::active_users(int /*milliseconds*/) const {
    // Nothing is received while no session runs.
    return {};
}

void VoiceClient::stop() {
    running = false;
    transmitting = false;
}

}  // namespace zenth::client
