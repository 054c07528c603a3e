// libFuzzer target over decode_wav_mono48k: soundboard files come from other users, so any bytes
// must decode or fail without reading outside the input or allocating beyond the 10-second cap
// (AddressSanitizer's allocation limit is lowered by test.sh to catch the latter).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "client/voice/wav_decode.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The decoder reports every file it decodes on standard output; the fuzzer's own lines are
    // what matter.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<int16_t> out;
    const bool ok = zenth::client::decode_wav_mono48k(data, size, out);
    if (out.size() > zenth::client::WAV_MAX_SAMPLES || (!ok && !out.empty())) std::abort();
    return 0;
}
