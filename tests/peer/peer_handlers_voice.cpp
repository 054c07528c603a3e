// The server's side of voice channels: a join answers with the media relay's UDP port, a fresh
// session token (admitted by the relay for that channel) and the bitrate cap; every join and leave
// gives the channel a new key (a new epoch), sealed for each member with the transport key of that
// member's token; participant lists carry each member's token; voice states, whisper targets and
// the leave of a closed connection are passed on. Runs with TestServer::mutex_ held.
#include <algorithm>

#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "tests/peer/media_relay.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

namespace {

// The relay's admit and revoke are called with a byte vector, while members keep their tokens as
// fixed arrays.
std::vector<uint8_t> as_vector(const std::array<uint8_t, 16>& token) { return {token.begin(), token.end()}; }

}  // namespace

// Also used for case labels below, so the conversion must stay a constant expression.
#define MSG(name) to_u16(MessageType::name)

// Sends the whole participant list rather than a change, and to more than the channel's members. A
// channel with no entry or no members gives an empty list, which is how clients learn that the
// last member left.
void TestServer::push_voice_channel(uint32_t channel_id) {
    VoiceChannelStateBroadcast list;
    list.channel_id = channel_id;
    auto it = voice_.channels.find(channel_id);
    if (it != voice_.channels.end()) {
        for (const PeerVoiceMember& m : it->second.members) {
            VoiceState v;
            v.user_id = m.user_id;
            v.channel_id = channel_id;
            if (const PeerUser* u = world_.find_user(m.user_id)) v.username = u->name;
            v.muted = m.muted;
            v.deafened = m.deafened;
            v.voice_token = m.token;
            list.participants.push_back(std::move(v));
        }
    }
    broadcast(MSG(VoiceChannelStateBroadcast), encoded(list));
}

// Every member gets the same fresh key, each copy sealed separately. An empty channel is skipped
// and keeps its epoch: if a leave that empties the channel finds it at epoch 5, it stays 5 and the
// next join makes it 6. Call this after the member list has changed, since the list decides who
// receives the key.
void TestServer::rotate_voice_key(uint32_t channel_id) {
    auto it = voice_.channels.find(channel_id);
    if (it == voice_.channels.end() || it->second.members.empty()) return;
    PeerVoiceChannel& c = it->second;
    ++c.key_epoch;
    c.key.assign(32, 0);
    random_bytes(c.key.data(), 32);
    for (const PeerVoiceMember& m : c.members) {
        VoiceKeyBroadcast k;
        k.channel_id = channel_id;
        k.key_epoch = c.key_epoch;
        k.voice_token = m.token;
        // The channel and epoch are bound in as associated data, so a sealed key relabelled with
        // another channel or epoch does not open.
        k.sealed_key = aead_seal(derive_voice_transport_key(m.token.data()), c.key, voice_key_aad(channel_id, c.key_epoch));
        send_to_user(m.user_id, MSG(VoiceKeyBroadcast), encoded(k));
    }
}

// Stops at the first channel that holds the user, relying on the join handler to keep a user in
// one channel at a time. Does nothing for a user in no channel. The emptied channel's entry stays
// in the map, and its epoch count with it.
void TestServer::leave_voice_locked(uint32_t user_id) {
    for (auto& [channel_id, c] : voice_.channels) {
        auto m = std::find_if(c.members.begin(), c.members.end(), [&](const PeerVoiceMember& v) { return v.user_id == user_id; });
        if (m == c.members.end()) continue;
        end_stream_locked(user_id);  // a share lives only in its voice channel
        // The token is read through the iterator, so this has to come before the erase.
        if (relay_) relay_->revoke(as_vector(m->token));
        c.members.erase(m);
        // With the member already erased, the new key is not sealed for the one who left.
        rotate_voice_key(channel_id);
        push_voice_channel(channel_id);
        // erase returns how many entries went, so the empty target list is announced only if the
        // user had whisper targets.
        if (voice_.whispers.erase(user_id) > 0) broadcast(MSG(WhisperStateBroadcast), encoded(WhisperStateBroadcast{user_id, {}}));
        return;
    }
}

// Returns true once the type is recognised, even when the payload does not decode; such a request
// is dropped without an answer. False means the type belongs to neither the stream nor the voice
// messages.
bool TestServer::handle_voice(Session& s, PeerUser& me, uint16_t type, ByteReader& r) {
    if (handle_streams(s, me, type, r)) return true;
    switch (type) {
    case MSG(VoiceJoinRequest): {
        VoiceJoinRequest req;
        if (!req.decode(r)) return true;
        VoiceJoinResponse res;
        const PeerChannel* c = world_.find_channel(req.channel_id);
        if (!c || (c->info.kind != 1 && c->info.kind != 2)) {
            res.error = "Not a voice channel";
        } else if (!relay_) {
            res.error = "Voice is not available";
        } else {
            // One voice channel at a time: joining another leaves the first.
            leave_voice_locked(me.id);
            PeerVoiceMember m;
            m.user_id = me.id;
            random_bytes(m.token.data(), 16);
            // Admitted before the response goes out, so the relay already knows the token when the
            // client first uses it.
            relay_->admit(as_vector(m.token), req.channel_id);
            voice_.channels[req.channel_id].members.push_back(m);
            res.accepted = true;
            res.udp_port = relay_->port();
            res.voice_token = m.token;
            res.max_bitrate_kbps = options_.voice_max_bitrate_kbps;
        }
        // Sent ahead of the key and the list, so the joiner has its token before messages that
        // refer to it.
        send_to(s, MSG(VoiceJoinResponse), encoded(res));
        if (res.accepted) {
            rotate_voice_key(req.channel_id);
            push_voice_channel(req.channel_id);
        }
        return true;
    }
    case MSG(VoiceLeaveRequest): {
        VoiceLeaveRequest req;
        if (!req.decode(r)) return true;
        leave_voice_locked(me.id);
        return true;
    }
    case MSG(VoiceStateRequest): {
        VoiceStateRequest req;
        if (!req.decode(r)) return true;
        // Recorded even when the sender is in no voice channel; in that case nothing is broadcast.
        voice_.states_received.push_back(req);
        for (auto& [channel_id, c] : voice_.channels) {
            for (PeerVoiceMember& m : c.members) {
                if (m.user_id != me.id) continue;
                m.muted = req.state.muted;
                m.deafened = req.state.deafened;
                push_voice_channel(channel_id);
                return true;
            }
        }
        return true;
    }
    case MSG(WhisperTargetsRequest): {
        WhisperTargetsRequest req;
        if (!req.decode(r)) return true;
        if (req.target_ids.empty()) {
            voice_.whispers.erase(me.id);
        } else {
            voice_.whispers[me.id] = req.target_ids;
        }
        broadcast(MSG(WhisperStateBroadcast), encoded(WhisperStateBroadcast{me.id, req.target_ids}));
        return true;
    }
    case MSG(SoundListRequest): {
        send_to(s, MSG(SoundListResponse), encoded(SoundListResponse{voice_.sounds}));
        return true;
    }
    case MSG(RegisterSoundRequest): {
        // A sound names a file its registrant uploaded; each file becomes one sound.
        RegisterSoundRequest req;
        if (!req.decode(r)) return true;
        RegisterSoundResponse res;
        const auto uploader = dm_view_.uploaders.find(req.media_id);
        const bool taken = std::any_of(voice_.sounds.begin(), voice_.sounds.end(),
                                       [&](const SoundInfo& x) { return x.media_id == req.media_id; });
        // The name is checked first, so a bad name on an unknown file reports the name. A size of
        // 64 passes and 65 is refused.
        if (req.name.empty() || req.name.size() > 64) {
            res.error = "Invalid sound name";
        } else if (uploader == dm_view_.uploaders.end() || uploader->second != me.id ||
                   media_.files.count(req.media_id) == 0 || taken) {
            res.error = "Unknown sound file";
        } else {
            SoundInfo sound;
            // Ids are taken only on success, so refused requests leave no gaps.
            sound.sound_id = voice_.next_sound_id++;
            sound.name = req.name;
            sound.media_id = req.media_id;
            sound.emoji = req.emoji;
            // The count check above guarantees the file exists, so this lookup inserts nothing.
            sound.duration_seconds = wav_duration_seconds(media_.files[req.media_id].bytes);
            voice_.sounds.push_back(sound);
            res.success = true;
            res.sound_id = sound.sound_id;
        }
        send_to(s, MSG(RegisterSoundResponse), encoded(res));
        return true;
    }
    default:
        return false;
    }
}

// After login: who is in each voice channel.
void TestServer::push_voice_lists(Session& s) {
    for (const auto& [channel_id, c] : voice_.channels) {
        // Entries outlive their last member, and a client that has just logged in has no older
        // list to clear.
        if (c.members.empty()) continue;
        VoiceChannelStateBroadcast list;
        list.channel_id = channel_id;
        for (const PeerVoiceMember& m : c.members) {
            VoiceState v;
            v.user_id = m.user_id;
            v.channel_id = channel_id;
            if (const PeerUser* u = world_.find_user(m.user_id)) v.username = u->name;
            v.muted = m.muted;
            v.deafened = m.deafened;
            v.voice_token = m.token;
            list.participants.push_back(std::move(v));
        }
        send_to(s, MSG(VoiceChannelStateBroadcast), encoded(list));
    }
}

// Returns a copy made under the lock, so the caller can inspect it while the server keeps running.
PeerVoiceState TestServer::voice_state() const {
    std::lock_guard lock(mutex_);
    return voice_;
}

std::vector<SoundInfo> TestServer::sounds() const {
    std::lock_guard lock(mutex_);
    return voice_.sounds;
}

// An unknown sound id and a sound whose file has left the store both give an empty vector.
std::vector<uint8_t> TestServer::sound_file(uint32_t sound_id) const {
    std::lock_guard lock(mutex_);
    for (const SoundInfo& sound : voice_.sounds) {
        if (sound.sound_id != sound_id) continue;
        auto file = media_.files.find(sound.media_id);
        return file == media_.files.end() ? std::vector<uint8_t>{} : file->second.bytes;
    }
    return {};
}

// The server keeps ownership; the pointer is null when there is no relay.
MediaRelay* TestServer::media_relay() { return relay_.get(); }

// A port set in the options wins over the relay's own; 0 means there is neither.
uint16_t TestServer::call_udp_port() const {
    if (options_.call_udp_port != 0) return options_.call_udp_port;
    return relay_ ? relay_->port() : 0;
}

}  // namespace zenth::peer
