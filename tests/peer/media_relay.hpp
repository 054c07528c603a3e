// The server's UDP media relay, for voice tests and for trying voice by hand.
//
// Endpoints are learnt from registration datagrams (the 28-byte header alone: token, channel,
// length 0, kind 0): the token's latest registration decides its address and its channel. Voice
// datagrams (kinds without the video and screen-audio bits) are forwarded only when they come from
// a registered address, carry that registration's token and channel, and then go to every other
// endpoint registered in the same channel. Sealed payloads are never opened.
//
// A relay run by the test server admits only the tokens the server handed out (admit/revoke), in
// the channel each was given for; a relay on its own admits any registration.
//
// Impairments for tests, drawn from a seeded generator so that a run can be repeated: loss,
// duplicates, reordering (a datagram held back until the next one to the same receiver has gone)
// and jitter (each forwarded datagram delayed by a random 0..jitter_ms).
//
// Screen shares: a stream token handed out by the server names its owner's voice token. Video
// fragments and screen audio carrying a stream token are accepted only from the owner's registered
// endpoint and go to the endpoints of the stream's watchers. A retransmission request (kind 8)
// comes from a registered watcher under its own voice token and goes to the owner of the stream
// token it names (bytes 28..43).
//
// One thread receives and sends; a mutex guards the registrations, options and counters.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace zenth::peer {

struct MediaImpairment {
    double loss = 0.0;       // probability a datagram is dropped
    double duplicate = 0.0;  // probability it is sent twice
    double reorder = 0.0;    // probability it is held back behind the next one
    int jitter_ms = 0;       // uniform extra delay 0..jitter_ms
    uint32_t seed = 1;
    double video_loss = 0.0;  // probability a forwarded video fragment is dropped (screen audio and voice keep `loss`)
};

struct MediaRelayCounters {
    uint64_t registrations = 0;
    uint64_t forwarded = 0;       // datagrams handed to the socket (duplicates count twice)
    uint64_t refused = 0;         // from unknown addresses, or not matching their registration
    uint64_t lost = 0;
    uint64_t duplicated = 0;
    uint64_t reordered = 0;
    uint64_t video_forwarded = 0;   // fragments handed to watchers
    uint64_t video_lost = 0;
    uint64_t audio_forwarded = 0;   // screen-audio datagrams handed to watchers
    uint64_t nacks_forwarded = 0;   // retransmission requests handed to stream owners
    uint64_t stream_refused = 0;    // stream datagrams from anyone but the owner, requests for unknown streams
};

class MediaRelay {
public:
    explicit MediaRelay(uint16_t port = 0, std::string bind_address = "127.0.0.1");
    ~MediaRelay();  // stop()
    MediaRelay(const MediaRelay&) = delete;
    MediaRelay& operator=(const MediaRelay&) = delete;

    // Binds and starts the thread; false with a "[Relay]" line when binding fails.
    bool start();
    void stop();
    uint16_t port() const { return port_; }

    void set_impairment(const MediaImpairment& impairment);
    MediaRelayCounters counters() const;
    // Endpoints registered in a channel.
    size_t member_count(uint32_t channel_id) const;

    // From the first admit on, registrations count only for admitted tokens in their channel. A
    // revoked token's endpoint is forgotten at once.
    void admit(const std::vector<uint8_t>& token, uint32_t channel_id);
    void revoke(const std::vector<uint8_t>& token);

    // Streams: their owners and watchers, by voice token.
    void add_stream(const std::vector<uint8_t>& stream_token, const std::vector<uint8_t>& owner_voice_token);
    void remove_stream(const std::vector<uint8_t>& stream_token);
    void watch(const std::vector<uint8_t>& stream_token, const std::vector<uint8_t>& watcher_voice_token);
    void unwatch(const std::vector<uint8_t>& stream_token, const std::vector<uint8_t>& watcher_voice_token);

private:
    struct Member {
        sockaddr_in address{};
        uint32_t channel_id = 0;
    };
    struct Pending {
        int64_t due_ns;
        uint64_t order;
        sockaddr_in to;
        std::vector<uint8_t> bytes;
        bool operator>(const Pending& o) const { return due_ns != o.due_ns ? due_ns > o.due_ns : order > o.order; }
    };

    void run();
    void handle(const uint8_t* data, size_t size, const sockaddr_in& from, int64_t now_ns);
    void schedule(const sockaddr_in& to, const uint8_t* data, size_t size, int64_t now_ns);
    void flush_due(int64_t now_ns);

    uint16_t requested_port_;
    std::string bind_address_;
    uint16_t port_ = 0;
    int fd_ = -1;
    std::atomic<bool> running_{false};
    std::thread thread_;

    mutable std::mutex mutex_;
    std::map<std::vector<uint8_t>, Member> members_;  // by token
    bool admission_ = false;
    std::map<std::vector<uint8_t>, uint32_t> admitted_;  // token -> channel
    MediaImpairment impairment_;
    std::mt19937 rng_{1};
    MediaRelayCounters counters_;
    std::vector<Pending> pending_;  // a min-heap by due time
    uint64_t order_ = 0;
    std::map<std::pair<uint32_t, uint16_t>, Pending> held_;  // reordering: one held datagram per receiver
    struct Stream {
        std::vector<uint8_t> owner;                  // voice token
        std::vector<std::vector<uint8_t>> watchers;  // voice tokens
    };
    std::map<std::vector<uint8_t>, Stream> streams_;  // by stream token
};

}  // namespace zenth::peer
