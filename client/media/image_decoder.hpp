// Background image decoding for avatars, custom emoji and server images.
//
// Minimal form: the decoder takes no requests yet, so nothing is ever pending.
#pragma once

#include <cstddef>

namespace zenth::client {

class AsyncImageDecoder {
public:
    // Queued requests plus results not yet taken plus requests in progress.
    size_t pending() const { return 0; }
};

}  // namespace zenth::client
