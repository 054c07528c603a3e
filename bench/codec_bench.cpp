// Encode and decode of a page of 50 realistic channel messages, against memcpy of the same bytes.
// Prints ns per message and the ratio of decode throughput to memcpy throughput.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_checks.hpp"
#include "shared/protocol/records.hpp"

using namespace zenth;
using Clock = std::chrono::steady_clock;

namespace {

// The generator has a fixed seed, so each run builds the same page and figures from different runs
// compare like for like. The modulus used to pick a word must equal the number of entries in
// `words`.
std::vector<TextMessageBroadcast> make_page(size_t count) {
    std::mt19937 rng(7);
    const char* words[] = {"the", "server", "voice", "channel", "**bold**", "https://example.org/x", "@alice",
                           "café", "ok", "release", "notes", "`code`", "tomorrow", "ship", "it"};
    std::vector<TextMessageBroadcast> page(count);
    for (size_t i = 0; i < count; ++i) {
        TextMessageBroadcast& m = page[i];
        m.message_id = 1000000 + i;
        m.channel_id = 12;
        m.author_id = 3 + static_cast<uint32_t>(i % 5);
        m.author_name = "user" + std::to_string(m.author_id);
        // Between 100 and 300 bytes. The loop below stops at the first word that reaches the
        // target, so a text can run past it by part of a word and its space.
        size_t target = 100 + rng() % 201;
        while (m.text.size() < target) {
            m.text += words[rng() % 15];
            m.text += ' ';
        }
        m.timestamp = 1765000000000 + static_cast<int64_t>(i) * 60000;
        m.attachments.push_back({500 + i, "image/png", "screenshot.png", false, std::vector<uint8_t>(64, 0x5A)});
        m.reactions.push_back({"\xF0\x9F\x91\x8D", 2, {3, 4}});
        m.reactions.push_back({"\xE2\x9D\xA4", 1, {5}});
        m.signature.signing_key.assign(32, 0x11);
        m.signature.signature.assign(64, 0x22);
        m.signature.signed_at = m.timestamp;
        m.signature.file_hashes.assign(32, 0x33);
    }
    return page;
}

// Returns the time in nanoseconds of the fastest of `rounds` calls to `f`, since interruptions can
// only lengthen a round. The figure covers the whole call, so the caller divides by the work done
// inside it.
template <class F>
double best_ns(int rounds, F&& f) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        f();
        double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        if (ns < best) best = ns;
    }
    return best;
}

}  // namespace

int main() {
    const size_t kMessages = 50;
    const int kReps = 200;
    auto page = make_page(kMessages);

    ByteWriter encoded;
    for (const auto& m : page) m.encode(encoded);
    const std::vector<uint8_t>& bytes = encoded.buffer;
    std::printf("page: %zu messages, %zu bytes (%.0f bytes per message)\n", kMessages, bytes.size(),
                static_cast<double>(bytes.size()) / kMessages);

    // Volatile writes give each pass a visible result, which keeps the optimiser from dropping the
    // work being timed.
    volatile size_t sink = 0;
    double enc = best_ns(15, [&] {
        for (int k = 0; k < kReps; ++k) {
            ByteWriter w;
            // Reserving the known size up front keeps buffer regrowth out of the encode figure.
            w.buffer.reserve(bytes.size());
            for (const auto& m : page) m.encode(w);
            sink = sink + w.buffer.size();
        }
    });
    double dec = best_ns(15, [&] {
        for (int k = 0; k < kReps; ++k) {
            ByteReader r(bytes);
            for (size_t i = 0; i < kMessages; ++i) {
                // A fresh message each time makes decoding pay for its own allocations instead of
                // reusing earlier capacity.
                TextMessageBroadcast m;
                if (!m.decode(r)) zenth::bench::fail("message %zu of the page does not decode", i);
                sink = sink + m.text.size();
            }
        }
    });
    std::vector<uint8_t> copy(bytes.size());
    double mem = best_ns(15, [&] {
        for (int k = 0; k < kReps; ++k) {
            std::memcpy(copy.data(), bytes.data(), bytes.size());
            // Emits no instruction, but tells the compiler the copied bytes may be read, so the
            // memcpy can't be removed.
            asm volatile("" : : "r"(copy.data()) : "memory");
        }
    });

    // 50 messages times 200 passes is 10,000 per round, so a round of 5,000,000 ns prints as 500
    // ns per message.
    double per = static_cast<double>(kMessages) * kReps;
    std::printf("encode: %.1f ns per message\n", enc / per);
    std::printf("decode: %.1f ns per message (target < 1000)\n", dec / per);
    std::printf("memcpy: %.1f ns per message-sized copy\n", mem / per);
    // Both loops cover the same bytes, so the throughput ratio is the inverse of the time ratio.
    std::printf("decode throughput / memcpy throughput: %.4f (memcpy is %.0fx faster)\n", mem / dec, dec / mem);
    return 0;
}
