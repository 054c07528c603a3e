// Probes the remembered servers for their name, key and user count, one thread per server.
//
// Minimal form: rounds are recorded but no probe connection is made yet, so no result ever comes
// back and the servers of a round stay "probe under way".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zenth::client {

struct ServerProbeResult {
    std::string host;
    uint16_t port = 0;
    bool responded = false;
    std::string server_name;
    std::string fingerprint;
    uint32_t online_count = 0;
    uint32_t max_users = 0;
    uint8_t extra_byte = 0;
    std::string description;
};

class ServerProber {
public:
    ~ServerProber() { stop(); }
    void probe(const std::vector<std::pair<std::string, uint16_t>>& servers);
    std::vector<ServerProbeResult> take_results();
    void stop();
    // Where the probe threads hand in what they found (under the prober's lock once they exist).
    void deliver(ServerProbeResult result) { results_.push_back(std::move(result)); }

    // Targets of the last round, in order.
    std::vector<std::pair<std::string, uint16_t>> last_round;
    int rounds = 0;

private:
    std::vector<ServerProbeResult> results_;
};

}  // namespace zenth::client
