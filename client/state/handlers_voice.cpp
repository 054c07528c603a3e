// Voice state and voice keys: the handlers of these messages. They only record what arrived; App's
// voice step reads the join data and the keys every frame and drives the voice client.
//
// Each handler decodes its structure and returns without any change when that fails.
#include <cstdio>
#include <unordered_set>

#include "client/state/handler_support.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

void AppState::on_voice_join_response(ByteReader& r) {
    VoiceJoinResponse message;
    if (!decode_message(r, message)) return;
    if (message.accepted) {
        voice_udp_port = message.udp_port;
        voice_max_bitrate_kbps = message.max_bitrate_kbps;
        voice_token = message.voice_token;
        std::printf("[Voice] Join accepted: UDP port=%u, max bitrate=%u kbps\n", unsigned(voice_udp_port),
                    unsigned(voice_max_bitrate_kbps));
        return;
    }
    std::printf("[Voice] Join rejected: %s\n", message.error.c_str());
    voice_channel_id = 0;
    voice_udp_port = 0;
    voice_token = {};
}

// The server echoes a state now and then; the participant lists carry what the client shows.
void AppState::on_voice_state_request(ByteReader& r) {
    VoiceStateRequest message;
    if (!decode_message(r, message)) return;
}

void AppState::on_voice_channel_state_broadcast(ByteReader& r) {
    VoiceChannelStateBroadcast message;
    if (!decode_message(r, message)) return;
    if (message.participants.empty()) {
        voice_participants.erase(message.channel_id);
    } else {
        std::vector<VoiceParticipant>& list = voice_participants[message.channel_id];
        list.clear();
        list.reserve(message.participants.size());
        for (const VoiceState& v : message.participants) {
            VoiceParticipant p;
            p.user_id = v.user_id;
            p.username = v.username;
            p.muted = v.muted;
            p.deafened = v.deafened;
            p.speaking = v.speaking;
            p.level = 0.0f;
            p.voice_token = v.voice_token;
            list.push_back(std::move(p));
        }
    }
    // A whisper target who left the own channel stops hearing the whisper.
    if (message.channel_id == voice_channel_id && !whisper_targets.empty()) {
        std::unordered_set<uint32_t> present;
        for (const VoiceState& v : message.participants) present.insert(v.user_id);
        std::erase_if(whisper_targets, [&](uint32_t id) { return !present.contains(id); });
    }
}

// Other users can send invitations at any rate: a repeated invitation to the same channel replaces
// the earlier one and the list is capped, so the modal stack stays bounded.
void AppState::on_voice_invite_broadcast(ByteReader& r) {
    VoiceInviteBroadcast message;
    if (!decode_message(r, message)) return;
    add_voice_invite(message);
}

void AppState::on_whisper_state_broadcast(ByteReader& r) {
    WhisperStateBroadcast message;
    if (!decode_message(r, message)) return;
    if (message.target_ids.empty()) {
        whisper_states.erase(message.user_id);
    } else {
        whisper_states[message.user_id] = std::move(message.target_ids);
    }
}

// The channel's voice key, sealed for this session with a key both sides derive from its token.
// Keys of every channel that arrive with the own token are kept; an epoch that is not newer never
// replaces a key (a new entry starts at epoch 0, so epoch 0 is never taken).
void AppState::on_voice_key_broadcast(ByteReader& r) {
    VoiceKeyBroadcast message;
    if (!decode_message(r, message)) return;
    if (message.voice_token != voice_token) return;
    const std::vector<uint8_t> transport = derive_voice_transport_key(voice_token.data());
    std::vector<uint8_t> key =
        aead_open(transport, message.sealed_key, voice_key_aad(message.channel_id, message.key_epoch));
    if (key.size() != 32) return;
    VoiceKeyEntry& entry = voice_keys[message.channel_id];
    if (message.key_epoch <= entry.key_epoch) return;
    entry.previous_key = std::move(entry.key);
    entry.key = std::move(key);
    entry.key_epoch = message.key_epoch;
}

}  // namespace zenth::client
