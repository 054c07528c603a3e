// The handshake between the screen-share streamer and the stream preview program.
//
// The streamer sends the user's screen in clear to a fixed loopback port that the program binds
// only after it has opened its window; until then any local process could hold that port. So the
// streamer passes a fresh random value in the program's environment (not on its command line,
// which every local user can read), and the program, once bound, sends a hello carrying that value
// from its receiving socket to the streamer's socket. The streamer feeds frames only after a hello
// with the right value arrived from 127.0.0.1 at the program's port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zenth {

// Environment variable holding the value: 32 lowercase hexadecimal digits (16 random bytes).
inline constexpr const char* kPreviewTokenVariable = "VYN_PREVIEW_TOKEN";
inline constexpr size_t kPreviewTokenLength = 32;
// The hello datagram: this prefix followed by the value, nothing else.
inline constexpr const char* kPreviewHelloPrefix = "VYN-PREVIEW-HELLO ";

inline bool is_preview_token(const std::string& token) {
    if (token.size() != kPreviewTokenLength) return false;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

inline std::string preview_hello_message(const std::string& token) { return kPreviewHelloPrefix + token; }

// True when the datagram is the hello for `token`. The comparison takes the same time wherever
// the first difference lies, so a local process cannot find the value byte by byte.
inline bool is_preview_hello(const uint8_t* data, size_t length, const std::string& token) {
    if (!is_preview_token(token)) return false;
    const std::string expected = preview_hello_message(token);
    if (length != expected.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < length; ++i) difference |= static_cast<unsigned char>(data[i] ^ static_cast<uint8_t>(expected[i]));
    return difference == 0;
}

}  // namespace zenth
