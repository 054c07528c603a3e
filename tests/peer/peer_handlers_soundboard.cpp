// The server's side of the soundboard beside the list and registrations (peer_handlers_voice.cpp):
// plays passed on to every member of the player's voice channel with the player's id (the player
// included), and deletions and emoji changes by members with the Manage Soundboard right (or
// Administrator), emoji changes sent back to everyone. The files themselves are served by the media
// store. Runs with TestServer::mutex_ held.
#include <algorithm>
#include <cstring>

#include "shared/util/little_endian.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

namespace {

constexpr uint64_t MANAGE_SOUNDBOARD = 0x2000;
constexpr uint64_t ADMINISTRATOR = 0x80000000;


}  // namespace

// Walks the RIFF chunks, remembers the byte rate from "fmt " and divides the length of "data" by
// it: 88200 bytes at 176400 bytes per second give 0.5. The result is 0 when the header does not
// fit, no data chunk is found, or no byte rate was read before it.
float wav_duration_seconds(const std::vector<uint8_t>& b) {
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return 0;
    uint32_t byte_rate = 0;
    for (size_t pos = 12; pos + 8 <= b.size();) {
        const uint32_t size = get_le32(&b[pos + 4]);
        // The byte rate lies 8 bytes into the chunk body, after the format, channel count and
        // sample rate, hence pos + 16 with the 8-byte chunk header. The bounds test keeps the read
        // inside the buffer when the file is cut short.
        if (std::memcmp(&b[pos], "fmt ", 4) == 0 && size >= 16 && pos + 24 <= b.size()) byte_rate = get_le32(&b[pos + 16]);
        if (std::memcmp(&b[pos], "data", 4) == 0) {
            // The declared size is capped at the bytes really present, so a truncated file gets
            // the length of what is there. The loop condition guarantees that the subtraction does
            // not wrap.
            const uint64_t have = std::min<uint64_t>(size, b.size() - pos - 8);
            return byte_rate == 0 ? 0.0f : static_cast<float>(static_cast<double>(have) / byte_rate);
        }
        // RIFF pads chunks to an even length without counting the pad byte in the size. A chunk of
        // size 5 takes 8 + 5 + 1 = 14 bytes; without the last term every later chunk would be read
        // one byte off.
        pos += 8 + static_cast<size_t>(size) + (size & 1);
    }
    return 0;
}

#define MSG(name) to_u16(MessageType::name)

bool TestServer::handle_soundboard(Session& s, PeerUser& me, uint16_t type, ByteReader& r) {
    // Either bit is enough. Deletions and emoji changes use the result; playing a sound does not
    // need it.
    const bool may_manage = (permissions_of(me) & (MANAGE_SOUNDBOARD | ADMINISTRATOR)) != 0;
    switch (type) {
    case MSG(SoundPlayBroadcast): {
        SoundPlayBroadcast req;
        if (!req.decode(r)) return true;
        const bool known = std::any_of(voice_.sounds.begin(), voice_.sounds.end(),
                                       [&](const SoundInfo& x) { return x.sound_id == req.sound_id; });
        if (!known) return true;
        for (const auto& [channel_id, channel] : voice_.channels) {
            const bool member = std::any_of(channel.members.begin(), channel.members.end(),
                                            [&](const PeerVoiceMember& m) { return m.user_id == me.id; });
            if (!member) continue;
            // The message is built anew with the id of the session's user, so a player id sent by
            // the client is never passed on.
            const ByteWriter play = encoded(SoundPlayBroadcast{req.sound_id, me.id});
            for (const PeerVoiceMember& m : channel.members) send_to_user(m.user_id, MSG(SoundPlayBroadcast), play);
            // Recorded only once a channel with the player in it is found, so plays from outside
            // voice, like plays of unknown sounds, do not appear in sound_plays().
            sound_plays_.emplace_back(me.id, req.sound_id);
        }
        return true;
    }
    case MSG(DeleteSoundRequest): {
        DeleteSoundRequest req;
        if (!req.decode(r)) return true;
        DeleteSoundResponse res;
        auto it = std::find_if(voice_.sounds.begin(), voice_.sounds.end(),
                               [&](const SoundInfo& x) { return x.sound_id == req.sound_id; });
        // The right is tested before the lookup result, so a user without it gets the same error
        // whether or not the sound exists.
        if (!may_manage) {
            res.error = "No permission";
        } else if (it == voice_.sounds.end()) {
            res.error = "Sound not found";
        } else {
            voice_.sounds.erase(it);
            res.success = true;
        }
        send_to(s, MSG(DeleteSoundResponse), encoded(res));
        return true;
    }
    case MSG(SetSoundEmojiRequest): {
        SetSoundEmojiRequest req;
        if (!req.decode(r) || !may_manage) return true;
        for (SoundInfo& x : voice_.sounds) {
            if (x.sound_id != req.sound_id) continue;
            x.emoji = req.emoji;
            // The request doubles as the announcement and goes out under its own type. Sending
            // from inside the loop means that an unknown sound id is not announced.
            broadcast(MSG(SetSoundEmojiRequest), encoded(req));
        }
        return true;
    }
    default: return false;
    }
}

std::vector<std::pair<uint32_t, uint32_t>> TestServer::sound_plays() const {
    std::lock_guard lock(mutex_);
    return sound_plays_;
}

}  // namespace zenth::peer
