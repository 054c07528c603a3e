// What the key-trust checks cost the message view per frame: AppState::signature_status for 60
// visible signed messages (six authors, one attachment each, half of them hashed already) on the
// first pass, which verifies each signature, and at steady state, where each verdict is cached in its
// message view; AppState::lookalike_name for 60 drawn names among 10,000 known users against as many
// plain hash-map look-ups of those names (one in six drawn names has a look-alike); and the rebuild of the look-alike index for 10,000 users.
// Prints milliseconds (median and 90th percentile of the thread's CPU time).
//
// Build it in a Release configuration for meaningful figures.
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/frame_timing.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/message_signature.hpp"

using namespace zenth;
using namespace zenth::client;
using bench::measure;
using bench::Stats;

namespace {

constexpr int VISIBLE = 60;
constexpr uint32_t USERS = 10000;
constexpr int64_t NOW = 1'765'000'000'000;

std::vector<TextMessageBroadcast> signed_messages() {
    std::vector<KeyPair> authors;
    for (int i = 0; i < 6; ++i) authors.push_back(generate_ed25519_key_pair());
    std::vector<TextMessageBroadcast> out;
    for (int i = 0; i < VISIBLE; ++i) {
        TextMessageBroadcast m;
        m.message_id = 1000 + i;
        m.channel_id = 1;
        m.author_id = 10 + i % 6;
        m.author_name = "author " + std::to_string(m.author_id);
        m.text = "A message of ordinary length, number " + std::to_string(i) + ", with a few words more.";
        m.timestamp = NOW - (VISIBLE - i) * 1000;
        m.attachments.resize(1);
        m.attachments[0].media_id = 5000 + i;
        const std::vector<uint8_t> digest(32, static_cast<uint8_t>(i));
        m.signature.signing_key = authors[i % 6].public_key;
        m.signature.signed_at = m.timestamp;
        m.signature.file_hashes = digest;
        m.signature.signature = ed25519_sign(
            authors[i % 6].private_key,
            build_message_signature_payload(1, m.author_id, 0, 0, m.signature.signed_at, m.text, digest));
        out.push_back(std::move(m));
    }
    return out;
}

void print(const char* what, const Stats& s) { std::printf("%-58s %8.4f ms  (p90 %8.4f)\n", what, s.median, s.p90); }

}  // namespace

int main() {
    ManualClock clock{NOW};  // frozen: the look-alike index never ages out during a measurement
    const std::vector<TextMessageBroadcast> messages = signed_messages();

    // ---- signature_status ----
    int checked = 0;
    const Stats first = measure(30, [&](int) {
        AppState state;  // fresh views: every signature is verified
        for (int i = 0; i < VISIBLE; i += 2) state.media_cache.set_content_hash(5000 + i, std::vector<uint8_t>(32, i));
        for (const TextMessageBroadcast& m : messages) checked += state.signature_status(m).state == TrustedKey;
    });
    AppState state;
    for (int i = 0; i < VISIBLE; i += 2) state.media_cache.set_content_hash(5000 + i, std::vector<uint8_t>(32, i));
    for (const TextMessageBroadcast& m : messages) state.signature_status(m);
    const Stats steady = measure(2000, [&](int) {
        for (const TextMessageBroadcast& m : messages) checked += state.signature_status(m).attachments_matching;
    });
    // What creating the 30 fresh states costs alone, to read the first pass against.
    const Stats empty_state = measure(30, [&](int) {
        AppState fresh;
        checked += fresh.own_user_id == 0;
    });

    // ---- look-alike names ----
    state.adv_lookalike_names = true;
    state.users.reserve(USERS);
    for (uint32_t id = 1; id <= USERS; ++id) {
        UserInfo u;
        u.user_id = id;
        // Every hundredth user has a look-alike: "Flight N" and "FIight N".
        if (id % 100 == 0)
            u.username = "Flight " + std::to_string(id);
        else if (id % 100 == 1)
            u.username = "FIight " + std::to_string(id - 1);
        else
            u.username = "member " + std::to_string(id);
        state.users.push_back(std::move(u));
    }
    std::vector<std::pair<uint32_t, std::string>> drawn;
    for (int i = 0; i < VISIBLE; ++i) {
        const uint32_t id = i % 6 == 0 ? 101 + i * 100 : 1 + i * 137;  // one in six is a look-alike
        drawn.emplace_back(id, state.users[id - 1].username);
    }
    size_t found = 0;
    const Stats rebuild = measure(50, [&](int) {
        state.lookalike_index.users_seen = -1;  // as after a member joined
        found += state.lookalike_name(drawn[0].first, drawn[0].second).size();
    });
    const Stats lookalike = measure(2000, [&](int) {
        for (const auto& [id, name] : drawn) found += state.lookalike_name(id, name).size();
    });
    std::unordered_map<std::string, uint32_t> by_name;
    for (const UserInfo& u : state.users) by_name.emplace(u.username, u.user_id);
    const Stats plain = measure(2000, [&](int) {
        for (const auto& [id, name] : drawn) {
            auto it = by_name.find(name);
            found += it != by_name.end() && it->second != id;
        }
    });

    std::printf("signing_bench: %d visible signed messages, %u known users (checksum %d %zu)\n", VISIBLE, USERS,
                checked, found);
    print("signature_status, 60 messages, first pass (verifies)", first);
    print("  of which a fresh AppState", empty_state);
    print("signature_status, 60 messages, steady state", steady);
    print("lookalike_name, 60 names among 10,000 users", lookalike);
    print("plain hash-map look-ups, 60 names", plain);
    print("look-alike index rebuild, 10,000 users", rebuild);
    return 0;
}
