// VideoStreamer's preview window: starting vyn_stream_preview, the hello that confirms its port,
// and the clear loopback feed of the frames as they go into the encoder.
extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <arpa/inet.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "client/voice/preview_feed.hpp"
#include "client/voice/streamers.hpp"
#include "shared/util/little_endian.hpp"
#include "shared/util/preview_hello.hpp"

namespace zenth::client {

// Shared by all streamers: each start takes the next number, so a new preview does not ask for the
// port of one that is still shutting down.
std::atomic<uint16_t> VideoStreamer::next_preview_port{kFirstPreviewPort};

namespace {

// A path counts only when an executable regular file stands there: the child process exists
// before it has started the program, so a missing program is not seen at the spawn.
bool executable_file(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// 16 bytes from the kernel's generator as 32 lowercase hexadecimal digits; "" when it fails.
std::string random_token() {
    // getrandom may deliver fewer bytes than asked, so the loop continues from what has arrived.
    // An error, including an interruption by a signal, gives the empty string.
    uint8_t bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) return {};
        got += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        // The high four bits come first: 0x3f becomes "3f".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

}  // namespace

// Fills a 28-byte media header followed by the fragment's fields. Clearing everything first leaves
// the token, the channel and the header's own length at 0; the chunk's length goes to offset 36
// instead. The kind value 2 marks a video fragment.
void write_preview_header(uint8_t* out, uint32_t sequence, uint32_t frame_id, uint16_t index, uint16_t count,
                          uint16_t length) {
    std::memset(out, 0, kPreviewHeaderBytes);
    put_le32(out + 20, sequence);
    out[26] = 2;
    put_le32(out + 28, frame_id);
    put_le16(out + 32, index);
    put_le16(out + 34, count);
    put_le16(out + 36, length);
}

// The caller holds preview_mutex. A process told to terminate may take a while to exit, so it is
// kept in preview_retired and erased by a later pass once it no longer runs. Closing the socket
// and clearing the token and the confirmation keep the next preview from inheriting this one's
// state.
void VideoStreamer::end_preview_locked() {
    for (auto it = preview_retired.begin(); it != preview_retired.end();)
        it = it->is_running() ? std::next(it) : preview_retired.erase(it);
    if (preview_process.pid() > 0) {
        preview_process.terminate();
        preview_retired.push_back(std::move(preview_process));
    }
    preview_socket.close();
    preview_confirmed = false;
    preview_token.clear();
}

void VideoStreamer::spawn_preview() {
    std::lock_guard<std::mutex> lock(preview_mutex);
    // The old preview goes first, because the new one reuses the same socket, token and
    // confirmation flag.
    end_preview_locked();
    preview_port = next_preview_port.fetch_add(1);
    preview_sequence = 0;
    preview_frame_number = 0;
    // Port 0 lets the kernel choose a free port; the child learns the choice through --parent-port
    // and sends its hello there.
    if (!preview_socket.bind(0)) {
        std::fprintf(stderr, "[VideoStreamer] Failed to create preview socket (non-fatal)\n");
        return;
    }
    preview_token = random_token();
    if (preview_token.empty()) {
        // Without a value the program's port can never be confirmed, so nothing would be shown.
        std::fprintf(stderr, "[VideoStreamer] Preview spawn failed (non-fatal)\n");
        preview_socket.close();
        return;
    }
    const std::vector<std::string> args = {"--port",   std::to_string(preview_port), "--parent-port",
                                           std::to_string(preview_socket.local_port()),
                                           "--width",  std::to_string(width),        "--height",
                                           std::to_string(height),                   "--title",
                                           "Stream Preview"};
    // The token goes through the environment because, by default on Linux, other users can read a
    // process's command line but not its environment.
    const std::vector<std::string> environment = {std::string(kPreviewTokenVariable) + "=" + preview_token};
    const std::string dir = preview_program_dir.empty() ? executable_dir() : preview_program_dir;
    // The first place that holds an executable and spawns successfully wins; a failed spawn goes
    // on to the second.
    for (const std::string& path : {dir + "/vyn_stream_preview", dir + "/../preview/vyn_stream_preview"}) {
        if (!executable_file(path)) continue;
        if (!preview_process.spawn_detached(path, args, environment)) continue;
        std::printf("[VideoStreamer] Preview started (pid=%lu, port=%u)\n", static_cast<unsigned long>(preview_process.pid()),
                    static_cast<unsigned>(preview_port));
        return;
    }
    std::fprintf(stderr, "[VideoStreamer] Preview spawn failed (non-fatal)\n");
    // With the socket closed, polling for a hello returns at once and no frames are sent.
    preview_socket.close();
    preview_token.clear();
}

bool VideoStreamer::preview_running() {
    std::lock_guard<std::mutex> lock(preview_mutex);
    for (auto it = preview_retired.begin(); it != preview_retired.end();)
        it = it->is_running() ? std::next(it) : preview_retired.erase(it);
    return preview_process.is_running();
}

void VideoStreamer::toggle_preview() {
    {
        // This scope releases the lock before spawn_preview(), which takes the same non-recursive
        // mutex and would otherwise deadlock.
        std::lock_guard<std::mutex> lock(preview_mutex);
        if (preview_process.is_running()) {
            std::printf("[VideoStreamer] Terminating preview subprocess\n");
            end_preview_locked();
            return;
        }
    }
    if (running) spawn_preview();
}

// The caller holds preview_mutex. Reads waiting datagrams until one proves that the child listens
// on preview_port: it must come from loopback, from that very port, and carry this start's token.
// Others are skipped, and what is left after 32 waits for the next check.
bool VideoStreamer::poll_preview_hello_locked() {
    if (!preview_socket.is_open()) return false;
    const in_addr_t loopback = htonl(INADDR_LOOPBACK);
    uint8_t buffer[128];
    // A bounded number per check: anything else arriving here is noise from other local processes.
    for (int i = 0; i < 32 && !preview_confirmed; ++i) {
        sockaddr_in from{};
        const int n = preview_socket.receive_from(buffer, sizeof buffer, 0, from);
        if (n <= 0) break;
        if (from.sin_addr.s_addr != loopback || ntohs(from.sin_port) != preview_port) continue;
        if (is_preview_hello(buffer, static_cast<size_t>(n), preview_token)) preview_confirmed = true;
    }
    return preview_confirmed;
}

bool VideoStreamer::preview_ready() {
    std::lock_guard<std::mutex> lock(preview_mutex);
    if (!preview_process.is_running()) return false;
    // Once confirmed, the socket is not polled again until a new preview resets the flag.
    return preview_confirmed || poll_preview_hello_locked();
}

void VideoStreamer::send_preview_frame(const uint8_t* bgra, int bytes) {
    std::lock_guard<std::mutex> lock(preview_mutex);
    // Checked again under this lock, because the preview may have been toggled off after
    // feed_preview() found it ready.
    if (!preview_confirmed || !preview_socket.is_open()) return;
    // Rounds up, so one byte more than a full chunk makes two datagrams. Index and count travel as
    // 16-bit values, which limits a frame to 65535 chunks.
    const int count = bytes > 0 ? (bytes + kPreviewChunkBytes - 1) / kPreviewChunkBytes : 0;
    uint8_t datagram[kPreviewHeaderBytes + kPreviewChunkBytes];
    for (int i = 0; i < count; ++i) {
        const int n = std::min(kPreviewChunkBytes, bytes - i * kPreviewChunkBytes);
        // The sequence runs on across frames, while the index restarts at 0 and, with the shared
        // frame number, tells where a chunk belongs.
        write_preview_header(datagram, preview_sequence++, preview_frame_number, static_cast<uint16_t>(i),
                             static_cast<uint16_t>(count), static_cast<uint16_t>(n));
        std::memcpy(datagram + kPreviewHeaderBytes, bgra + static_cast<size_t>(i) * kPreviewChunkBytes, static_cast<size_t>(n));
        preview_socket.send_to(datagram, static_cast<size_t>(n) + kPreviewHeaderBytes, "127.0.0.1", preview_port);
        // A large frame is thousands of datagrams: let the other threads (and the program) run.
        if (bytes > 44800 && i % 16 == 15) std::this_thread::yield();
    }
    ++preview_frame_number;
    // Counts frames handed to the socket, not frames received: the result of send_to is not looked
    // at.
    preview_frames_sent.fetch_add(1);
}

void VideoStreamer::feed_preview() {
    // Readiness is tested before the conversion, so a stream without a confirmed preview pays
    // nothing for scaling.
    if (!yuv_frame || !preview_ready()) return;
    // Created at the first frame and then reused, so it holds only for the width and height of
    // that moment.
    if (!preview_scaler) {
        preview_scaler = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                        nullptr, nullptr, nullptr);
        if (!preview_scaler) return;
    }
    // Four bytes per pixel: 1920 x 1080 gives 8294400.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    preview_buffer_.assign(bytes, 0);
    uint8_t* dst[1] = {preview_buffer_.data()};
    // The rows have no padding, so the picture is one continuous run of bytes that can be cut into
    // chunks anywhere.
    const int dst_stride[1] = {width * 4};
    sws_scale(preview_scaler, yuv_frame->data, yuv_frame->linesize, 0, height, dst, dst_stride);
    send_preview_frame(preview_buffer_.data(), static_cast<int>(bytes));
}

}  // namespace zenth::client
