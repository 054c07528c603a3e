// A burst of 10,000 channel messages for one channel through AppState::handle_message, in
// nanoseconds per message, against decoding the same payloads alone (the floor any handler pays).
//
//   state_burst_bench [messages] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_checks.hpp"
#include "client/state/app_state.hpp"

using namespace zenth;
using namespace zenth::client;

namespace {

// Encodes the whole burst before any clock starts, so both timed loops read ready bytes and pay
// nothing for building text. Author ids run from 2 to 8, so none equals the own_user_id of 1 that
// main sets.
std::vector<std::vector<uint8_t>> make_burst(int count) {
    std::vector<std::vector<uint8_t>> frames;
    frames.reserve(count);
    for (int i = 0; i < count; ++i) {
        TextMessageBroadcast m;
        m.message_id = 1000000 + static_cast<uint64_t>(i);
        m.channel_id = 42;
        m.author_id = 2 + static_cast<uint32_t>(i % 7);
        m.author_name = "user" + std::to_string(i % 7);
        // Every fiftieth text, from i = 0 on, also carries @everyone: 200 of the default 10,000
        // messages.
        m.text = "message number " + std::to_string(i) + " with a link https://example.org/" + std::to_string(i) +
                 (i % 50 == 0 ? " @everyone" : "");
        m.timestamp = 1700000000000 + i;
        ByteWriter w;
        m.encode(w);
        frames.push_back(std::move(w.buffer));
    }
    return frames;
}

// Divides in floating point, so fractions of a nanosecond survive: 5 ms over 10,000 messages gives
// 500.0. The count must not be zero, which main checks first.
double ns_per(std::chrono::steady_clock::duration d, int count) {
    return std::chrono::duration<double, std::nano>(d).count() / count;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi turns text that is no number into 0, which the check below rejects along with negative
    // values.
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 11;
    if (count <= 0 || runs <= 0) zenth::bench::fail("usage: state_burst_bench [messages per burst > 0] [runs > 0]");
    const auto frames = make_burst(count);

    std::vector<double> decode_ns, handle_ns;
    // Collects a result from both loops and is printed at the end, so the compiler cannot drop the
    // decoding as unused work.
    size_t sink = 0;
    for (int run = 0; run < runs; ++run) {
        auto t0 = std::chrono::steady_clock::now();
        for (const auto& f : frames) {
            ByteReader r(f.data(), f.size());
            TextMessageBroadcast m;
            if (m.decode(r)) sink += m.text.size();
        }
        auto t1 = std::chrono::steady_clock::now();
        decode_ns.push_back(ns_per(t1 - t0, count));

        // A new state for each run, so no run starts with the messages of the one before. It is
        // built and set up between t1 and t2, outside both timings.
        AppState state;
        state.own_user_id = 1;
        state.own_username = "me";
        state.mention_token = "@me";
        state.current_channel_id = 7;  // the burst goes to another channel: counted and notified
        auto t2 = std::chrono::steady_clock::now();
        for (const auto& f : frames) state.handle_message(0x0301, f.data(), f.size());
        auto t3 = std::chrono::steady_clock::now();
        handle_ns.push_back(ns_per(t3 - t2, count));
        // Read after t3, so these look-ups are not timed; 42 is the channel make_burst writes to.
        sink += state.channel_messages[42].size() + state.unread_counts[42] + state.notifications.size();
    }
    std::sort(decode_ns.begin(), decode_ns.end());
    std::sort(handle_ns.begin(), handle_ns.end());
    // The minimum is the figure least disturbed by other load on the machine; the median is shown
    // beside it.
    const double d_min = decode_ns.front(), h_min = handle_ns.front();
    // With 11 runs this is index 5, the sixth smallest; an even number of runs gives the upper of
    // the two middle values.
    const double d_med = decode_ns[decode_ns.size() / 2], h_med = handle_ns[handle_ns.size() / 2];
    std::printf("messages per burst: %d, runs: %d\n", count, runs);
    std::printf("decode only:        %8.1f ns/message (median %.1f)\n", d_min, d_med);
    std::printf("handle_message:     %8.1f ns/message (median %.1f)\n", h_min, h_med);
    std::printf("ratio:              %8.2f x (median %.2f x)\n", h_min / d_min, h_med / d_med);
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
