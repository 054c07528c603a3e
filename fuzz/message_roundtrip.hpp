// The decode / re-encode / decode check shared by the fuzzer, its seed writer and the wire tests,
// and the table of every message type.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "shared/protocol/message_table.hpp"

namespace zenth::fuzz {

// The type code of a message structure, for code that has the type and needs its code.
template <class T>
inline constexpr uint16_t message_code = 0;
#define ZENTH_MESSAGE(name, code) \
    template <>                   \
    inline constexpr uint16_t message_code<name> = code;
#include "shared/protocol/catalogue_a.def"
#include "shared/protocol/catalogue_b.def"
#include "shared/protocol/catalogue_c.def"
#undef ZENTH_MESSAGE

// Decodes the payload; when that succeeds, re-encodes, decodes again and compares both encodings.
// Returns nullptr when the payload does not decode or the message is stable, else what went wrong.
template <class T>
const char* roundtrip_fault(const uint8_t* data, size_t size) {
    T first;
    ByteReader r(data, size);
    if (!first.decode(r)) return nullptr;
    ByteWriter w1;
    first.encode(w1);
    T second;
    ByteReader r2(w1.buffer);
    if (!second.decode(r2)) return "re-decode failed";
    ByteWriter w2;
    second.encode(w2);
    if (w1.buffer != w2.buffer) return "re-encode differs";
    return nullptr;
}

template <class T>
void check_roundtrip(const uint8_t* data, size_t size) {
    if (const char* fault = roundtrip_fault<T>(data, size)) {
        std::fprintf(stderr, "%s\n", fault);
        std::abort();
    }
}

template <class T>
std::vector<uint8_t> sample_of() {
    ByteWriter w;
    T().encode(w);
    return w.buffer;
}

struct Entry {
    uint16_t code;
    const char* name;
    // Aborts when a payload that decodes does not survive re-encoding (see roundtrip_fault).
    void (*check)(const uint8_t* data, size_t size);
    std::vector<uint8_t> (*sample)();  // encoding of a default-constructed message
};

inline const std::vector<Entry>& entries() {
    static const std::vector<Entry> table = [] {
        std::vector<Entry> t;
        for_each_message([&]<class T>(MessageType type, const char* name) {
            t.push_back({static_cast<uint16_t>(type), name, &check_roundtrip<T>, &sample_of<T>});
        });
        return t;
    }();
    return table;
}

// The entry a fuzz input chooses with its first two bytes: the message of that code (little-endian)
// when there is one, else the entry at that number modulo the table size. Choosing by code keeps a
// seed aimed at its message when other messages are added to the table.
inline const Entry* entry_for_selector(uint16_t selector) {
    static const std::vector<int32_t> by_code = [] {
        std::vector<int32_t> v(65536, -1);
        const auto& t = entries();
        for (size_t i = 0; i < t.size(); ++i) v[t[i].code] = static_cast<int32_t>(i);
        return v;
    }();
    const auto& t = entries();
    if (t.empty()) return nullptr;
    int32_t i = by_code[selector];
    return &t[i >= 0 ? static_cast<size_t>(i) : selector % t.size()];
}

}  // namespace zenth::fuzz
