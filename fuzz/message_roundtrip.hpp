// The decode / re-encode / decode check shared by the fuzzer and its seed writer.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include "shared/protocol/message_table.hpp"

namespace zenth::fuzz {

struct Entry {
    uint16_t code;
    const char* name;
    // Decodes the payload; when that succeeds, re-encodes, decodes again and aborts unless both
    // decoded values encode to the same bytes.
    void (*check)(const uint8_t* data, size_t size);
    std::vector<uint8_t> (*sample)();  // encoding of a default-constructed message
};

template <class T>
void check_roundtrip(const uint8_t* data, size_t size) {
    T first;
    ByteReader r(data, size);
    if (!first.decode(r)) return;
    ByteWriter w1;
    first.encode(w1);
    T second;
    ByteReader r2(w1.buffer);
    if (!second.decode(r2)) {
        std::fprintf(stderr, "re-decode failed\n");
        std::abort();
    }
    ByteWriter w2;
    second.encode(w2);
    if (w1.buffer != w2.buffer) {
        std::fprintf(stderr, "re-encode differs\n");
        std::abort();
    }
}

template <class T>
std::vector<uint8_t> sample_of() {
    ByteWriter w;
    T().encode(w);
    return w.buffer;
}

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

}  // namespace zenth::fuzz
