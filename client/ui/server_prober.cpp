#include "client/ui/server_prober.hpp"

namespace zenth::client {

void ServerProber::probe(const std::vector<std::pair<std::string, uint16_t>>& servers) {
    results_.clear();
    last_round = servers;
    ++rounds;
}

std::vector<ServerProbeResult> ServerProber::take_results() {
    std::vector<ServerProbeResult> out;
    out.swap(results_);
    return out;
}

void ServerProber::stop() {}

}  // namespace zenth::client
