// Writes the seed corpus into the folder given as the argument: every hand-written wire fixture of
// the message families, then one seed per message type made from a default message. Each seed is
// the message's type code (little-endian) followed by the payload.
//
// A family takes part by providing tests/shared/protocol/catalogue_<x>_fixtures.hpp with
// zenth::test::catalogue_<x>::wire_cases(), whose elements have `label`, `code` and either
// `payload` (bytes) or `hex` (text for zenth::test::from_hex).
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/message_roundtrip.hpp"
// The fuzz configuration builds only the protocol library, so the fixtures' hex helper is compiled
// in here.
#include "tests/support/hex.cpp"

#if __has_include("tests/shared/protocol/catalogue_a_fixtures.hpp")
#include "tests/shared/protocol/catalogue_a_fixtures.hpp"
#define ZENTH_SEEDS_A 1
#endif
#if __has_include("tests/shared/protocol/catalogue_b_fixtures.hpp")
#include "tests/shared/protocol/catalogue_b_fixtures.hpp"
#define ZENTH_SEEDS_B 1
#endif
#if __has_include("tests/shared/protocol/catalogue_c_fixtures.hpp")
#include "tests/shared/protocol/catalogue_c_fixtures.hpp"
#define ZENTH_SEEDS_C 1
#endif

namespace {

// Larger fixtures (a full upload chunk, a list at its cap) only slow the fuzzer down; the same
// layouts come in smaller fixtures too.
constexpr size_t MAX_SEED_PAYLOAD = 4096;

std::string folder;
size_t written = 0;

bool write_seed(const std::string& name, uint16_t code, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> seed = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
    seed.insert(seed.end(), payload.begin(), payload.end());
    std::string path = folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "[Fuzz] Cannot write %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(seed.data(), 1, seed.size(), f) == seed.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok) ++written;
    return ok;
}

template <class Cases>
bool write_family(const char* family, const Cases& cases) {
    size_t index = 0;
    for (const auto& c : cases) {
        ++index;
        if (c.code == 0) continue;  // a record checked on its own, not a message
        std::vector<uint8_t> payload;
        if constexpr (requires { c.payload; }) payload = c.payload;
        else payload = zenth::test::from_hex(c.hex);
        if (payload.size() > MAX_SEED_PAYLOAD) continue;
        char name[64];
        std::snprintf(name, sizeof name, "fixture-%s-%03zu-%04x", family, index, c.code);
        if (!write_seed(name, c.code, payload)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus-folder>\n", argv[0]);
        return 2;
    }
    folder = argv[1];
    bool ok = true;
#ifdef ZENTH_SEEDS_A
    ok = ok && write_family("a", zenth::test::catalogue_a::wire_cases());
#endif
#ifdef ZENTH_SEEDS_B
    ok = ok && write_family("b", zenth::test::catalogue_b::wire_cases());
#endif
#ifdef ZENTH_SEEDS_C
    ok = ok && write_family("c", zenth::test::catalogue_c::wire_cases());
#endif
    for (const auto& e : zenth::fuzz::entries()) ok = ok && write_seed(e.name, e.code, e.sample());
    if (!ok) return 1;
    std::printf("%zu seeds\n", written);
    return 0;
}
