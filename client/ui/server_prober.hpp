// Asks every remembered server, in parallel and without logging in, for its public description: its
// name, the key fingerprint it states, how many users are online and allowed, and a short text.
//
// Each probe is a short connection of its own on a thread of its own: connect, try TLS (falling back
// to plain TCP), send one ServerInfoRequest, read at most 4 frames of at most 4096 bytes until the
// ServerInfoResponse, close. Every wait of a probe (lookup, connect, handshake, each read or write)
// lasts at most `timeouts.step_ms`, and the whole probe at most `timeouts.total_ms`, so a peer that
// trickles bytes cannot keep a probe alive.
//
// Threads: probe(), take_results() and stop() run on the user-interface thread and never wait for a
// probe that is still running. A new round cancels the probes of the previous round (their results
// are dropped) and leaves their threads to finish on their own; finished threads are joined as they
// are found, and stop() cancels and joins all of them (each notices the cancel within
// CANCEL_POLL_MS). A name lookup cannot be interrupted, so it runs on a detached helper thread that
// owns everything it touches; the probe stops waiting for it at its deadline or on cancel.
//
// The fingerprint in a result is only what the server says about itself over an unauthenticated,
// unverified connection: it is information to show, never a key to pin.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zenth::client {

struct ServerProbeResult {
    std::string host;  // as passed to probe()
    uint16_t port = 0;
    bool responded = false;  // a ServerInfoResponse arrived and decoded; otherwise the rest is empty
    std::string server_name;
    std::string fingerprint;  // the server's own, unverified statement of its key fingerprint
    uint32_t online_count = 0;
    uint32_t max_users = 0;  // 0 = no limit
    uint8_t flags = 0;       // kept, not interpreted
    std::string description;
};

struct ProbeTimeouts {
    int step_ms = 3000;    // one lookup, connect, handshake, read or write
    int total_ms = 10000;  // the whole probe
};

// Resolves host:port to an IPv4 address; blocking. The default is zenth::resolve_ipv4.
using ProbeResolver = std::function<bool(const std::string& host, uint16_t port, sockaddr_in& out)>;

class ServerProber {
public:
    static constexpr int CANCEL_POLL_MS = 50;
    static constexpr uint32_t MAX_PAYLOAD = 4096;
    static constexpr int MAX_FRAMES = 4;

    ServerProber() = default;
    ~ServerProber();
    ServerProber(const ServerProber&) = delete;
    ServerProber& operator=(const ServerProber&) = delete;

    // Starts one probe thread per (host, port), in list order, and returns at once. Results of the
    // previous round that were not taken yet are dropped, and its unfinished probes are cancelled.
    // After stop(), every server gets a no-answer result without a connection.
    void probe(const std::vector<std::pair<std::string, uint16_t>>& servers);
    // Everything the current round has found since the last call, in the order the probes finished.
    std::vector<ServerProbeResult> take_results();
    // Final: cancels every probe and joins every probe thread. Safe to call more than once.
    void stop();

    // Probe threads that have not finished yet (of any round).
    size_t running() const;

    // Settings for the probes of later rounds; tests shorten them.
    ProbeTimeouts timeouts;
    // Name lookup for later rounds; tests replace it. It may outlive the prober (it runs detached), so
    // it must not capture anything that the prober or its caller owns.
    ProbeResolver resolver;

    // One probe on the calling thread: always returns a result for (host, port). `cancelled` is
    // polled at least every CANCEL_POLL_MS while waiting.
    static ServerProbeResult probe_one(const std::string& host, uint16_t port, const ProbeTimeouts& timeouts,
                                       const std::function<bool()>& cancelled,
                                       const ProbeResolver& resolver = nullptr);

private:
    struct Round {
        uint64_t id = 0;
        std::atomic<bool> cancelled{false};
    };
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void add_result(const std::shared_ptr<Round>& round, ServerProbeResult result);
    // Joins the workers that have finished; with `all`, joins every worker (after cancelling).
    void reap(bool all);

    mutable std::mutex mutex_;  // guards results_ and round_id_
    std::vector<ServerProbeResult> results_;
    uint64_t round_id_ = 0;

    std::atomic<bool> cancel_{false};     // set by stop(), never cleared
    std::shared_ptr<Round> round_;        // the current round; UI thread only
    std::list<Worker> workers_;           // UI thread only
};

}  // namespace zenth::client
