/*
 * Runs the preview window from start to shutdown on a single thread. Setup creates the SDL window,
 * renderer and texture, then binds the UDP socket and greets the client if a token was passed on.
 * The loop then handles window events, feeds waiting datagrams to the assembler, repeats the
 * greeting while the client is silent, and draws a frame when one is complete. The returned record
 * carries the counters and the exit code.
 */
#include "preview/preview_program.hpp"

#include <SDL.h>
#include <arpa/inet.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "preview/frame_assembler.hpp"
#include "shared/util/gl_driver_modules.hpp"
#include "shared/util/preview_hello.hpp"
#include "shared/util/udp_socket.hpp"

namespace zenth::preview {
namespace {

// The hello is repeated at this interval until the client's first frame datagram arrives, in case
// the first one was lost.
constexpr Uint32 kHelloRepeatMs = 500;

}  // namespace

// Each failed setup step releases what was created before it and returns early; exit_code is set
// to 0 only after the loop has ended normally.
PreviewRun run_preview(const PreviewOptions& options, int receive_buffer) {
    PreviewRun run;
    std::printf("[Preview] Starting preview window (%dx%d) on port %u\n", options.width, options.height,
                static_cast<unsigned>(options.port));
    std::fflush(stdout);
    // Without this, writing to a pipe whose reader has gone would kill the process instead of
    // returning an error.
    signal(SIGPIPE, SIG_IGN);

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "[Preview] SDL_Init failed: %s\n", SDL_GetError());
        return run;
    }
    // The window opens at half the frame size, 640x360 for 1280x720, while the texture keeps full
    // size and is scaled when drawn.
    SDL_Window* window =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width / 2,
                         options.height / 2, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!window) {
        std::fprintf(stderr, "[Preview] SDL_CreateWindow failed: %s\n", SDL_GetError());
        SDL_Quit();
        return run;
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) {
        std::fprintf(stderr, "[Preview] Accelerated renderer failed, trying software: %s\n", SDL_GetError());
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) {
            std::fprintf(stderr, "[Preview] SDL_CreateRenderer failed: %s\n", SDL_GetError());
            SDL_DestroyWindow(window);
            SDL_Quit();
            return run;
        }
    }
    pin_gl_driver_modules();
    // ARGB8888 names a packed 32-bit value, which on a little-endian machine lies in memory as B,
    // G, R, A, the byte order of the incoming frames.
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, options.width, options.height);
    if (!texture) {
        std::fprintf(stderr, "[Preview] SDL_CreateTexture failed: %s\n", SDL_GetError());
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_Quit();
        return run;
    }
    UDPSocket socket;
    if (!socket.bind(options.port)) {
        std::fprintf(stderr, "[Preview] Failed to bind UDP socket to port %u\n", static_cast<unsigned>(options.port));
        SDL_DestroyTexture(texture);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_Quit();
        return run;
    }
    socket.set_receive_buffer(receive_buffer);
    std::printf("[Preview] Ready to receive frames on port %u\n", static_cast<unsigned>(options.port));
    std::fflush(stdout);

    // Tell the client this socket is ours, so that it starts sending (see preview_hello.hpp).
    const char* token_text = std::getenv(kPreviewTokenVariable);
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    const std::string token = token_text ? token_text : "";
    const bool say_hello = options.parent_port != 0 && is_preview_token(token);
    const std::string hello = preview_hello_message(token);
    bool parent_heard = false;
    Uint32 last_hello = 0;
    auto send_hello = [&] {
        socket.send_to(hello.data(), hello.size(), "127.0.0.1", options.parent_port);
        last_hello = SDL_GetTicks();
    };
    // The greeting goes out after the bind, so it leaves from the port on which frames are
    // expected.
    if (say_hello) send_hello();

    PreviewFrameAssembler assembler(options.width, options.height);
    const in_addr_t loopback = htonl(INADDR_LOOPBACK);
    // Room for a full datagram of 40 header and 1400 payload bytes.
    uint8_t buffer[2048];
    bool quit = false;
    while (!quit) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) quit = true;
            if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
        }
        // Waiting datagrams are drained before drawing, so if several frames complete in one pass,
        // the newest is shown.
        for (;;) {
            sockaddr_in from{};
            const int n = socket.receive_from(buffer, sizeof buffer, 0, from);
            if (n <= 0) break;
            // Both address and port must match the client's socket. Strangers are skipped before
            // parent_heard is set, so they cannot stop the repeated greeting.
            if (options.parent_port != 0 &&
                (from.sin_addr.s_addr != loopback || ntohs(from.sin_port) != options.parent_port))
                continue;
            parent_heard = true;
            ++run.datagrams;
            assembler.add_datagram(buffer, n);
        }
        // The unsigned subtraction stays right when the tick counter wraps: from 4294967200 to 300
        // is 396 ms, so no repeat yet.
        if (say_hello && !parent_heard && SDL_GetTicks() - last_hello >= kHelloRepeatMs) send_hello();
        if (!assembler.ready_frame.empty()) {
            // The pitch is the bytes per row, 5120 for a width of 1280. The assembler was built
            // with the same size, so the buffer covers the whole texture.
            SDL_UpdateTexture(texture, nullptr, assembler.ready_frame.data(), options.width * 4);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
            // Emptying the buffer marks the frame as shown; otherwise it would be drawn again on
            // each pass.
            assembler.ready_frame.clear();
            ++run.frames_shown;
        }
        // Yields the processor for about a millisecond, as an idle pass would otherwise spin.
        SDL_Delay(1);
    }
    std::printf("[Preview] Shutting down\n");
    std::fflush(stdout);
    // This can exceed frames_shown, since a completed frame may be replaced before it is drawn.
    run.frames_completed = assembler.frames_completed();
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    socket.close();
    run.exit_code = 0;
    return run;
}

}  // namespace zenth::preview
