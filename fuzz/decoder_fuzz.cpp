// libFuzzer target over every message decoder. Input: two bytes that choose the message (its type
// code, little-endian; an unknown code picks a message by number), then the payload.
#include "fuzz/message_roundtrip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const zenth::fuzz::Entry* entry = zenth::fuzz::entry_for_selector(static_cast<uint16_t>(data[0] | (data[1] << 8)));
    if (entry) entry->check(data + 2, size - 2);
    return 0;
}
