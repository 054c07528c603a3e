// libFuzzer target over every message decoder. Input: two bytes that choose the message type
// (taken modulo the number of types), then the payload.
#include "fuzz/message_roundtrip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& table = zenth::fuzz::entries();
    if (size < 2 || table.empty()) return 0;
    size_t index = static_cast<size_t>(data[0] | (data[1] << 8)) % table.size();
    table[index].check(data + 2, size - 2);
    return 0;
}
