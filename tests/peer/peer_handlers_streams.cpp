// The server's side of screen shares: a start from a member of the voice channel gets a stream
// token (registered with the media relay under the owner's voice token) and the bitrate cap, and
// is announced to everyone; watching adds the watcher's voice token to the relay's stream; viewers'
// loss reports go to the streamer; a stop, leaving voice or a closed connection ends the share.
// Runs with TestServer::mutex_ held.
#include <algorithm>

#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "tests/peer/media_relay.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

namespace {

// Tokens are kept as fixed 16-byte arrays, while the relay calls here are given byte vectors.
std::vector<uint8_t> as_vector(const std::array<uint8_t, 16>& token) { return {token.begin(), token.end()}; }

}  // namespace

#define MSG(name) to_u16(MessageType::name)

// Searches all voice channels and returns the first entry for the user, or null when the user is
// in none. The pointer leads into the channel's member list, so it holds only while the lock is
// held and that list is unchanged.
const PeerVoiceMember* TestServer::voice_member_locked(uint32_t user_id) const {
    for (const auto& [channel_id, c] : voice_.channels) {
        for (const PeerVoiceMember& m : c.members) {
            if (m.user_id == user_id) return &m;
        }
    }
    return nullptr;
}

// Does nothing for a user without a stream, so callers need not check first. A stop or a repeated
// start can call it freely without a false announcement going out.
void TestServer::end_stream_locked(uint32_t user_id) {
    auto it = voice_.streams.find(user_id);
    if (it == voice_.streams.end()) return;
    if (relay_) relay_->remove_stream(as_vector(it->second.token));
    // The channel id is copied out because erasing the entry invalidates the iterator, and the
    // announcement still needs it. The relay is given the token before the erase for the same
    // reason.
    const uint32_t channel = it->second.channel_id;
    voice_.streams.erase(it);
    broadcast(MSG(VideoStreamStoppedBroadcast), encoded(VideoStreamStoppedBroadcast{channel, user_id}));
}

bool TestServer::handle_streams(Session& s, PeerUser& me, uint16_t type, ByteReader& r) {
    switch (type) {
    case MSG(StartVideoStreamRequest): {
        StartVideoStreamRequest req;
        if (!req.decode(r)) return true;
        // Recorded before the checks, so a test also sees starts that are then refused.
        voice_.stream_starts.push_back(req);
        StartVideoStreamResponse res;
        const PeerVoiceMember* member = voice_member_locked(me.id);
        auto channel = voice_.channels.find(req.voice_channel_id);
        // The membership test is on the channel named in the request. voice_member_locked finds
        // the user in any channel, so on its own it would accept a share aimed at a channel the
        // user has not joined.
        const bool in_channel =
            member && channel != voice_.channels.end() &&
            std::any_of(channel->second.members.begin(), channel->second.members.end(),
                        [&](const PeerVoiceMember& m) { return m.user_id == me.id; });
        // A server running without a relay refuses with the same text as a user outside the
        // channel.
        if (!relay_ || !in_channel) {
            res.error = "Join the voice channel first";
            send_to(s, MSG(StartVideoStreamResponse), encoded(res));
            return true;
        }
        // A user has at most one stream. A second start therefore first removes the old one from
        // the relay and announces its stop, and everyone sees a stop followed by a start with a
        // new token.
        end_stream_locked(me.id);
        PeerStream stream;
        stream.user_id = me.id;
        stream.channel_id = req.voice_channel_id;
        random_bytes(stream.token.data(), 16);
        stream.request = req;
        // The relay is told of the stream before the answer hands out its token, so the streamer
        // does not hold a token the relay has not been given. The member's voice token ties the
        // stream to its owner.
        relay_->add_stream(as_vector(stream.token), as_vector(member->token));
        voice_.streams[me.id] = stream;
        res.accepted = true;
        res.stream_token = stream.token;
        res.max_bitrate_kbps = options_.stream_max_bitrate_kbps;
        send_to(s, MSG(StartVideoStreamResponse), encoded(res));
        VideoStreamStartedBroadcast b;
        b.channel_id = req.voice_channel_id;
        b.user_id = me.id;
        b.username = me.name;
        b.stream_token = stream.token;
        b.width = req.width;
        b.height = req.height;
        b.has_audio = req.has_audio;
        b.codec = req.codec;
        broadcast(MSG(VideoStreamStartedBroadcast), encoded(b));
        return true;
    }
    case MSG(StopVideoStreamRequest): {
        StopVideoStreamRequest req;
        if (!req.decode(r)) return true;
        voice_.stream_stops.push_back(req);
        // What the request says does not choose the stream: it is always the sender's own share
        // that ends. A stop without a share is recorded but announces nothing.
        end_stream_locked(me.id);
        return true;
    }
    case MSG(WatchVideoStreamRequest): {
        WatchVideoStreamRequest req;
        if (!req.decode(r)) return true;
        WatchVideoStreamResponse res;
        res.user_id = req.user_id;
        auto it = voice_.streams.find(req.user_id);
        const PeerVoiceMember* watcher = voice_member_locked(me.id);
        // A missing stream is reported before a missing voice membership, so a user outside voice
        // who asks for a share that does not exist gets "Not streaming".
        if (it == voice_.streams.end()) {
            res.error = "Not streaming";
        } else if (!watcher) {
            res.error = "Join the voice channel first";
        } else {
            PeerStream& stream = it->second;
            relay_->watch(as_vector(stream.token), as_vector(watcher->token));
            // Watching twice keeps a single entry in the list, although the relay is told each
            // time.
            if (std::find(stream.watchers.begin(), stream.watchers.end(), me.id) == stream.watchers.end())
                stream.watchers.push_back(me.id);
            res.accepted = true;
            // The picture size, audio flag and codec come from the stored start request, so a late
            // watcher learns the same values as those who saw the announcement.
            res.stream_token = stream.token;
            res.width = stream.request.width;
            res.height = stream.request.height;
            res.has_audio = stream.request.has_audio;
            res.codec = stream.request.codec;
        }
        send_to(s, MSG(WatchVideoStreamResponse), encoded(res));
        return true;
    }
    case MSG(UnwatchVideoStreamRequest): {
        UnwatchVideoStreamRequest req;
        if (!req.decode(r)) return true;
        auto it = voice_.streams.find(req.user_id);
        const PeerVoiceMember* watcher = voice_member_locked(me.id);
        // The relay identifies the watcher by voice token, so an unwatch from someone no longer in
        // voice changes nothing here. No answer is sent in either case.
        if (it != voice_.streams.end() && watcher) {
            relay_->unwatch(as_vector(it->second.token), as_vector(watcher->token));
            auto& w = it->second.watchers;
            w.erase(std::remove(w.begin(), w.end(), me.id), w.end());
        }
        return true;
    }
    case MSG(VideoStreamLossReportBroadcast): {
        // From a viewer about a streamer: passed on to the streamer.
        VideoStreamLossReportBroadcast report;
        if (!report.decode(r)) return true;
        // Kept together with the viewer's id, because the report names only the streamer and is
        // forwarded unchanged. Reports about users who are not streaming are recorded too, but go
        // no further.
        voice_.loss_reports.emplace_back(me.id, report);
        if (voice_.streams.count(report.user_id) != 0) {
            send_to_user(report.user_id, MSG(VideoStreamLossReportBroadcast), encoded(report));
        }
        return true;
    }
    default:
        return false;
    }
}

// Lets a test ask a streamer for a keyframe as the server would. False means that the user is
// unknown or has no stream, and then nothing is sent.
bool TestServer::request_keyframe(const std::string& name) {
    std::lock_guard lock(mutex_);
    const PeerUser* u = world_.find_user(name);
    if (!u || voice_.streams.count(u->id) == 0) return false;
    send_to_user(u->id, MSG(KeyframeRequestedBroadcast), encoded(KeyframeRequestedBroadcast{0}));
    return true;
}

}  // namespace zenth::peer
