#include "preview/preview_options.hpp"

#include <cstdio>
#include <cstring>

namespace zenth::preview {
namespace {

// Leading decimal digits as a number (0 when there are none). Wraps instead of overflowing, the
// way the C conversion functions behave on the common platforms, without their undefined cases.
uint64_t leading_number(const char* text) {
    uint64_t value = 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<uint64_t>(*p - '0');
    return negative ? uint64_t{0} - value : value;
}

int leading_int(const char* text) {
    const uint64_t v = leading_number(text);
    // Values beyond the int range keep their low 32 bits, as atoi does in practice.
    return static_cast<int>(static_cast<uint32_t>(v));
}

}  // namespace

bool parse_preview_args(int argc, char** argv, PreviewOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        const bool known = !std::strcmp(option, "--port") || !std::strcmp(option, "--parent-port") ||
                           !std::strcmp(option, "--width") || !std::strcmp(option, "--height") ||
                           !std::strcmp(option, "--title");
        if (!known || i + 1 >= argc) continue;
        const char* value = argv[++i];
        if (!std::strcmp(option, "--port")) options.port = static_cast<uint16_t>(leading_number(value));
        else if (!std::strcmp(option, "--parent-port")) options.parent_port = static_cast<uint16_t>(leading_number(value));
        else if (!std::strcmp(option, "--width")) options.width = leading_int(value);
        else if (!std::strcmp(option, "--height")) options.height = leading_int(value);
        else options.title = value;
    }
    if (options.port == 0) {
        std::fprintf(stderr, "[Preview] Error: --port is required\n");
        return false;
    }
    if (options.width <= 0 || options.height <= 0) {
        std::fprintf(stderr, "[Preview] Error: Invalid dimensions %dx%d\n", options.width, options.height);
        return false;
    }
    return true;
}

std::string preview_usage(const char* program) {
    return std::string("Usage: ") + (program ? program : "vyn_stream_preview") +
           " --port <port> [--parent-port <port>] --width <w> --height <h> [--title <title>]\n";
}

}  // namespace zenth::preview
