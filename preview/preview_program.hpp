// The stream preview window: start-up (SDL window, renderer, streaming texture, the receiving
// socket and its hello to the client), the main loop that drains the socket into the frame
// assembler and shows the newest complete frame, and the orderly shutdown.
#pragma once

#include <cstdint>

#include "preview/preview_options.hpp"

namespace zenth::preview {

// The receive buffer the program asks for: about one 1280 x 720 frame in flight.
inline constexpr int kPreviewReceiveBuffer = 4 * 1024 * 1024;

struct PreviewRun {
    int exit_code = 1;
    uint32_t frames_completed = 0;  // frames the assembler completed
    uint32_t frames_shown = 0;      // frames presented (several completing in one pass show once)
    uint64_t datagrams = 0;         // datagrams handed to the assembler
};

// Runs the program until its window is closed or it receives SIGTERM (SDL turns both into a quit).
// `receive_buffer` is the SO_RCVBUF asked for. The hello to the parent port goes out when the
// environment carries a well-formed value (shared/util/preview_hello.hpp).
PreviewRun run_preview(const PreviewOptions& options, int receive_buffer = kPreviewReceiveBuffer);

}  // namespace zenth::preview
