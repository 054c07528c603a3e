// Command line of vyn_stream_preview: "--port" n "--parent-port" n "--width" w "--height" h
// "--title" text, in any order.
#pragma once

#include <cstdint>
#include <string>

namespace zenth::preview {

struct PreviewOptions {
    uint16_t port = 0;         // where the frames arrive on 127.0.0.1; 0 = missing
    uint16_t parent_port = 0;  // the client's sending socket; 0 = accept any sender
    int width = 1280;          // frame size in pixels
    int height = 720;
    std::string title = "Stream Preview";
};

// Reads the options from argv[1] on. An option followed by another argument takes it as its value
// (numbers from their leading decimal digits, 0 without any; ports cut to 16 bits); an option
// without a value and anything else is skipped; a later occurrence wins. False, with its error
// line on standard error, when the port is missing or the size is not positive; the caller prints
// the usage line.
bool parse_preview_args(int argc, char** argv, PreviewOptions& options);

// "Usage: <program> --port <port> ..." with the newline, for standard error.
std::string preview_usage(const char* program);

}  // namespace zenth::preview
