/*
 * Turns opened video fragments and screen-audio packets into a picture in an SDL window and sound
 * on a device. A start call builds window, decoder and buffers in open(), which launches the
 * decode thread last. on_packet() collects fragments per frame id and moves each completed frame
 * into a small ring; decode_loop() empties the ring, decodes, and swaps the converted picture into
 * front_buffer, which draw() uploads to the texture. Screen audio bypasses the ring and is decoded
 * on the delivering thread. Shutdown joins the decode thread before it frees the codec objects,
 * and the SDL objects go last.
 */
#include "client/voice/video_receiver.hpp"
#include "shared/util/little_endian.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zenth::client {

namespace {


void flush_all() {
    std::fflush(stdout);
    std::fflush(stderr);
}

// Scales samples by the gain, clamped to 16 bits.
void apply_gain(int16_t* pcm, int samples, float gain) {
    // Unity gain leaves the samples untouched and skips the float round trip.
    if (gain == 1.0f) return;
    for (int i = 0; i < samples; ++i) {
        const float v = static_cast<float>(pcm[i]) * gain;
        // The clamp comes before the cast because converting an out-of-range float to int16_t is
        // undefined: 30000 at gain 1.5 gives 45000 and is stored as 32767.
        pcm[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }
}

}  // namespace

VideoReceiver::VideoReceiver() = default;

// stop() has to join the decode thread here, since destroying a joinable std::thread terminates
// the process. When cleanup_done is already set, stop() is skipped, so an owner that called
// stop_decode_and_codecs() on its own also calls destroy_window() itself.
VideoReceiver::~VideoReceiver() {
    std::printf("[VideoReceiver] Destructor called for uid=%u, cleanup_done=%d\n", user_id, cleanup_done ? 1 : 0);
    if (!cleanup_done) {
        std::printf("[VideoReceiver] Destructor calling stop()\n");
        stop();
    }
    std::printf("[VideoReceiver] Destructor complete for uid=%u\n", user_id);
}

// Uses the steady clock, so a change of the wall clock cannot expire pending frames; steady_ns
// replaces it when set.
int64_t VideoReceiver::now() const {
    if (steady_ns) return steady_ns();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool VideoReceiver::start_window(int w, int h, uint8_t codec) {
    // joinable() is tested besides running because mark_stream_ended() clears running without
    // joining. Assigning a new thread over a joinable one in open() would terminate the process.
    if (running || decode_thread.joinable() || window) {
        stop_decode_and_codecs();
        destroy_window();
        std::printf("[VideoReceiver] Stop complete\n");
    }
    // Zero marks the standalone viewer; open() tests it for its log line.
    user_id = 0;
    // Half of display 0, keeping the aspect; never below 320 x 240.
    int ww = w, wh = h;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && w > 0 && h > 0) {
        const int half_w = mode.w / 2, half_h = mode.h / 2;
        if (w > half_w || h > half_h) {
            // The smaller ratio makes both sides fit. A 1280x720 stream on a 1920x1080 display has
            // a 960x540 limit, so the scale is 0.75 and the window becomes 960x540.
            const double scale = std::min(static_cast<double>(half_h) / h, static_cast<double>(half_w) / w);
            ww = static_cast<int>(w * scale);
            wh = static_cast<int>(h * scale);
        }
    }
    // Raising one side to its minimum changes the window's shape only; the texture keeps the
    // stream size and is stretched to the window when drawn.
    ww = std::max(ww, 320);
    wh = std::max(wh, 240);
    return open("Video Stream", ww, wh, w, h, codec, nullptr);
}

bool VideoReceiver::start_watching(uint32_t uid, const std::string& name, int w, int h, SDL_Window* parent,
                                   uint8_t codec) {
    if (running || decode_thread.joinable() || window) {
        stop_decode_and_codecs();
        destroy_window();
        std::printf("[VideoReceiver] Stop complete\n");
    }
    // Cleanup raises the generation too, so restarting over a live viewer advances it twice. A
    // value saved before a start or a cleanup no longer matches afterwards.
    ++generation;
    user_id = uid;
    const std::string title = "Stream: " + name;
    if (!open(title.c_str(), w, h, w, h, codec, parent)) return false;
    std::printf("[VideoReceiver] Started: watching %s (%dx%d)\n", name.c_str(), w, h);
    return true;
}

// Acquires window, renderer, texture, decoder, frame and packet in that order, and undoes what it
// has made when a step fails. Buffers and flags follow, and the thread starts last because
// decode_loop() uses all of them without further checks. The window size and the stream size are
// separate: the texture and the picture buffers follow the stream.
bool VideoReceiver::open(const char* title, int window_width, int window_height, int w, int h, uint8_t codec,
                         SDL_Window* parent) {
    width = w;
    height = h;
    {
        // A new stream may number its frames from a low id again. If 5000 were kept from the
        // previous stream, on_packet() would discard every frame up to that id as old.
        std::lock_guard<std::mutex> lock(fragments_mutex);
        last_completed_frame = 0;
        any_completed_ = false;
    }
    // Checked before any SDL object exists, so a plain return is enough. The 8192 limit also
    // bounds each picture buffer to 8192 x 8192 x 4 = 268,435,456 bytes.
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        std::fprintf(stderr, "[VideoReceiver] Invalid stream size %dx%d\n", w, h);
        return false;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "[VideoReceiver] Failed to create window: %s\n", SDL_GetError());
        return false;
    }
    window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_width, window_height,
                              SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!window) {
        std::fprintf(stderr, "[VideoReceiver] Failed to create window: %s\n", SDL_GetError());
        return false;
    }
    window_id = SDL_GetWindowID(window);
    // Showing a new window can take the focus, so it is handed back to the parent.
    if (parent) {
        SDL_RaiseWindow(parent);
        SDL_SetWindowInputFocus(parent);
    }
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        std::fprintf(stderr, "[VideoReceiver] Failed to create renderer: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        window = nullptr;
        return false;
    }
    // ARGB8888 names a packed 32-bit value, which lies in memory as B, G, R, A on a little-endian
    // machine. That is the byte order of AV_PIX_FMT_BGRA, which decode_loop() converts to, so the
    // two formats have to change together.
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!texture) {
        std::fprintf(stderr, "[VideoReceiver] Failed to create texture: %s\n", SDL_GetError());
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        renderer = nullptr;
        window = nullptr;
        return false;
    }
    // For failures after the texture exists. The codec objects are tested because a failure can
    // come before they are made, and the FFmpeg free calls null the pointers, so a later cleanup
    // does not free them twice.
    auto fail = [&] {
        if (packet) av_packet_free(&packet);
        if (decoded_frame) av_frame_free(&decoded_frame);
        if (codec_context) avcodec_free_context(&codec_context);
        SDL_DestroyTexture(texture);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
        return false;
    };
    const bool h264 = codec == 1;
    decoder = avcodec_find_decoder(h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_VP8);
    if (!decoder) {
        std::fprintf(stderr, "[VideoReceiver] %s decoder not found\n", h264 ? "H.264" : "VP8");
        return fail();
    }
    codec_context = avcodec_alloc_context3(decoder);
    if (!codec_context) {
        std::fprintf(stderr, "[VideoReceiver] Failed to allocate codec context\n");
        return fail();
    }
    codec_context->width = w;
    codec_context->height = h;
    codec_context->thread_count = 2;
    // Slices rather than frames: frame threading holds pictures back by a frame per thread, which a
    // live view cannot afford (and which would read as a failed receive).
    codec_context->thread_type = FF_THREAD_SLICE;
    // Asks the decoder to put out pictures without extra buffering, since decode_loop() tries to
    // fetch one right after each packet.
    codec_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(codec_context, decoder, nullptr) < 0) {
        std::fprintf(stderr, "[VideoReceiver] Failed to open %s decoder\n", h264 ? "H.264" : "VP8");
        return fail();
    }
    decoded_frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!decoded_frame || !packet) {
        std::fprintf(stderr, "[VideoReceiver] Failed to allocate frame/packet\n");
        return fail();
    }
    // The cast comes first so that the whole product is computed in size_t; 1920x1080 gives
    // 8,294,400 bytes per buffer. Both buffers need this same size because they are swapped.
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    front_buffer.assign(bytes, 0);
    back_buffer.assign(bytes, 0);
    decode_errors = 0;
    // Re-arms stop_decode_and_codecs(), which does its work once per successful open().
    cleanup_done = false;
    stream_ended = false;
    if (user_id == 0) std::printf("[VideoReceiver] Standalone initialized (%dx%d)\n", w, h);
    // Set before the thread starts; decode_loop() tests it first and would otherwise return at
    // once.
    running = true;
    decode_thread = std::thread([this] { decode_loop(); });
    return true;
}

// The caller holds fragments_mutex. pending_bytes counts the space reserved for a frame, not the
// bytes received, so the same data.size() that was added on creation is subtracted here.
void VideoReceiver::drop_pending_locked(uint32_t id) {
    auto it = pending_frames.find(id);
    if (it == pending_frames.end()) return;
    pending_bytes -= it->second.data.size();
    pending_frames.erase(it);
    ++frames_dropped;
}

// Validates one datagram, files its fragment under the frame id, and hands the frame to the decode
// thread once its last fragment is in. Fragments may arrive in any order; malformed ones are
// dropped silently.
void VideoReceiver::on_packet(const uint8_t* p, int length) {
    // 40 bytes are the 28-byte media header plus the 12-byte fragment header, so the reads below
    // stay inside the datagram.
    if (!running || length < 40) return;
    const uint32_t id = get_le32(p + 28);
    const uint16_t index = get_le16(p + 32);
    const uint16_t count = get_le16(p + 34);
    const uint16_t payload = get_le16(p + 36);
    // The claimed payload must fit in what was received: a 140-byte datagram may carry at most 100
    // bytes. length is at least 40 here, so the subtraction cannot go negative.
    if (payload == 0 || payload > kFragmentPayload || payload > length - 40) return;
    if (count == 0 || count > kMaxFragments) return;

    std::lock_guard<std::mutex> lock(fragments_mutex);
    // Ids up to the last completed frame are old: repeats of a completed frame's fragments (answers
    // to retransmission requests arrive late) must not start a frame that can only expire.
    if (any_completed_ && id <= last_completed_frame) return;
    // One reading serves as the arrival time and for the expiry sweep at the end.
    const int64_t t = now();
    auto it = pending_frames.find(id);
    if (it == pending_frames.end()) {
        // Trimming happens only when a new frame id arrives. With 60 frames pending, the 30 oldest
        // go and the new one makes 31. By size, a frame of 1000 fragments reserves 1,400,000
        // bytes, so 38 of them (53,200,000) exceed the byte limit and the next id drops 8.
        if (pending_frames.size() > kMaxPendingFrames ||
            (pending_frames.size() > kTrimmedPendingFrames && pending_bytes > kPendingBytesLimit)) {
            // The oldest go first: by first arrival, then by id.
            std::vector<std::pair<int64_t, uint32_t>> order;
            order.reserve(pending_frames.size());
            for (const auto& [fid, f] : pending_frames) order.emplace_back(f.first_seen, fid);
            std::sort(order.begin(), order.end());
            for (size_t i = 0; pending_frames.size() > kTrimmedPendingFrames; ++i) drop_pending_locked(order[i].second);
        }
        PendingFrame f;
        f.fragment_count = count;
        // Space for all fragments is reserved up front, so each one can be copied to its final
        // slot whatever the arrival order.
        f.data.assign(static_cast<size_t>(count) * kFragmentPayload, 0);
        f.received_bits.assign(count, false);
        f.lengths.assign(count, 0);
        f.first_seen = t;
        pending_bytes += f.data.size();
        it = pending_frames.emplace(id, std::move(f)).first;
    }
    PendingFrame& f = it->second;
    // The index is tested against the count stored with the frame, which sized the buffers, not
    // the count in this datagram. A repeated fragment is ignored, so received counts distinct
    // fragments.
    if (index >= f.fragment_count || f.received_bits[index]) return;
    std::memcpy(f.data.data() + static_cast<size_t>(index) * kFragmentPayload, p + 40, payload);
    f.received_bits[index] = true;
    f.lengths[index] = payload;
    ++f.received;

    if (f.received == f.fragment_count) {
        size_t total = 0;
        for (uint16_t l : f.lengths) total += l;
        if (total == 0 || total > kMaxFrameBytes) {
            drop_pending_locked(id);
            return;
        }
        // Slots are 1400 bytes wide but a fragment may be shorter, so the payloads are packed
        // together: lengths 1400, 1400 and 200 in 4200 bytes of slots become a 3000-byte frame.
        std::vector<uint8_t> frame(total);
        size_t at = 0;
        for (uint16_t i = 0; i < f.fragment_count; ++i) {
            std::memcpy(frame.data() + at, f.data.data() + static_cast<size_t>(i) * kFragmentPayload, f.lengths[i]);
            at += f.lengths[i];
        }
        {
            // Lock order is fragments_mutex, then ring_mutex. Code that takes them the other way
            // round could deadlock with this.
            std::lock_guard<std::mutex> ring_lock(ring_mutex);
            // Cleanup empties the ring, so the slots are created again on first use.
            if (frame_ring.size() != kRingSize) frame_ring.resize(kRingSize);
            frame_ring[ring_write] = std::move(frame);
            // In a full ring the write position is also the oldest entry, which was just
            // overwritten. With read and write both at 2, the new frame lands in slot 2 and both
            // move to 3, leaving six frames in order.
            if (ring_count == kRingSize) {
                ring_read = (ring_read + 1) % kRingSize;
                ++ring_overwrites;
            } else {
                ++ring_count;
            }
            ring_write = (ring_write + 1) % kRingSize;
        }
        ring_ready.notify_one();
        ++frames_completed;
        last_completed_frame = id;
        any_completed_ = true;
        // Removes the finished frame and every older one still incomplete. If 10 completes while 8
        // and 9 are pending, both go, because decoding them afterwards would run backwards. These
        // removals do not count in frames_dropped. The reference f is invalid from here on.
        for (auto p_it = pending_frames.begin(); p_it != pending_frames.end();) {
            if (p_it->first <= id) {
                pending_bytes -= p_it->second.data.size();
                p_it = pending_frames.erase(p_it);
            } else {
                ++p_it;
            }
        }
    }
    sweep_locked(t);
}

// The caller holds fragments_mutex. There is no timer: expiry is checked as fragments arrive. A
// frame goes once more than 250 ms have passed since its first fragment.
void VideoReceiver::sweep_locked(int64_t t) {
    bool dropped_incomplete = false;
    for (auto it = pending_frames.begin(); it != pending_frames.end();) {
        const PendingFrame& f = it->second;
        if (t - f.first_seen <= kFrameTimeoutNs) {
            ++it;
            continue;
        }
        if (f.received < f.fragment_count) {
            std::printf("[VideoReceiver] Dropped frame %u: %d/%d fragments received (%.1f%% loss)\n", it->first,
                        f.received, f.fragment_count,
                        (f.fragment_count - f.received) * 100.0 / f.fragment_count);
            dropped_incomplete = true;
        }
        // The size is read before the erase, because f refers into the entry being removed.
        pending_bytes -= f.data.size();
        it = pending_frames.erase(it);
        ++frames_dropped;
    }
    // While a keyframe request is still flagged, further losses neither log nor set it again.
    if (dropped_incomplete && !keyframe_needed) {
        std::printf("[VideoReceiver] Requesting keyframe due to dropped frames\n");
        keyframe_needed = true;
    }
}

// Sleeps until frames wait or running is cleared, takes all waiting frames at once, and decodes
// them in order. Each frame goes through the decoder because later ones may depend on it, but
// conversion to BGRA happens at most once per batch, so a backlog costs less.
void VideoReceiver::decode_loop() {
    std::vector<std::vector<uint8_t>> batch;
    while (running) {
        batch.clear();
        {
            std::unique_lock<std::mutex> lock(ring_mutex);
            ring_ready.wait(lock, [&] { return ring_count > 0 || !running; });
            while (ring_count > 0) {
                // Moving the frames out under the lock lets decoding run without it, so
                // on_packet() is not held up by a slow picture.
                batch.push_back(std::move(frame_ring[ring_read]));
                frame_ring[ring_read].clear();
                ring_read = (ring_read + 1) % kRingSize;
                --ring_count;
            }
        }
        bool have_picture = false;
        for (std::vector<uint8_t>& encoded : batch) {
            // Checked for each frame so that a stop need not wait for the rest of the batch.
            if (!running) break;
            if (encoded.empty()) continue;
            // The packet only borrows the vector's memory. The pointer is cleared after the call,
            // since the next batch.clear() frees that memory.
            packet->data = encoded.data();
            packet->size = static_cast<int>(encoded.size());
            int rc = avcodec_send_packet(codec_context, packet);
            packet->data = nullptr;
            packet->size = 0;
            bool sending = true;
            if (rc >= 0) {
                sending = false;
                rc = avcodec_receive_frame(codec_context, decoded_frame);
                if (rc == AVERROR(EAGAIN)) continue;  // the decoder wants more input first: no error
            }
            if (rc >= 0) {
                decode_errors = 0;
                have_picture = true;
                ++frames_decoded;
                continue;
            }
            ++decode_errors;
            // decode_errors counts consecutive failures and returns to 0 with the next good
            // picture, so a long run of errors prints five lines.
            if (decode_errors <= 5) {
                char text[AV_ERROR_MAX_STRING_SIZE] = {0};
                av_strerror(rc, text, sizeof text);
                if (sending) {
                    std::fprintf(stderr, "[VideoReceiver] avcodec_send_packet failed: %d (%s), frame of %zu bytes\n",
                                 rc, text, encoded.size());
                } else {
                    std::fprintf(stderr, "[VideoReceiver] avcodec_receive_frame failed: %d (%s)\n", rc, text);
                }
            }
            // Only the first error of a run asks for a keyframe; the following ones usually have
            // the same cause.
            if (decode_errors == 1) keyframe_needed = true;
        }
        if (!running || !have_picture) continue;
        AVFrame* pic = decoded_frame;
        // Reuses the context while the input stays the same and replaces it when the picture's
        // size or format changes. The output is always width x height, so the result fits the
        // buffers and the texture even if the decoded size differs.
        scaler = sws_getCachedContext(scaler, pic->width, pic->height, static_cast<AVPixelFormat>(pic->format), width,
                                      height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler) continue;
        uint8_t* planes[4] = {back_buffer.data(), nullptr, nullptr, nullptr};
        int strides[4] = {width * 4, 0, 0, 0};
        // Written without frame_mutex, since back_buffer belongs to this thread while it runs. The
        // lock then covers only the swap, so draw() never waits for a conversion.
        sws_scale(scaler, pic->data, pic->linesize, 0, pic->height, planes, strides);
        {
            std::lock_guard<std::mutex> lock(frame_mutex);
            back_buffer.swap(front_buffer);
            new_frame = true;
        }
        ++pictures_converted;
    }
}

void VideoReceiver::render() { draw(false); }

void VideoReceiver::render_plain() {
    if (condemned) {
        std::printf("[RECV UPDATE] uid=%u SKIPPED: condemned\n", user_id);
        return;
    }
    if (!window || !renderer || !texture) {
        std::printf("[RECV UPDATE] uid=%u SKIPPED: null SDL (window=%p, renderer=%p, texture=%p)\n", user_id,
                    static_cast<void*>(window), static_cast<void*>(renderer), static_cast<void*>(texture));
        return;
    }
    draw(true);
}

// Uploads a new picture if there is one, then redraws the whole window. It continues after the
// stream has ended, because the texture still holds the last uploaded picture.
void VideoReceiver::draw(bool plain) {
    if (!window || !renderer || !texture) return;
    if (!running && !stream_ended) return;
    if (running) {
        std::lock_guard<std::mutex> lock(frame_mutex);
        // The size test rejects a buffer that cleanup has emptied, as SDL would read width x
        // height x 4 bytes from it.
        if (new_frame && front_buffer.size() == static_cast<size_t>(width) * height * 4) {
            SDL_UpdateTexture(texture, nullptr, front_buffer.data(), width * 4);
            new_frame = false;
        }
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (!plain && crop_enabled && crop_width > 0 && crop_height > 0) {
        // The source rectangle is in texture pixels, that is stream coordinates. The null
        // destination stretches it over the whole window.
        const SDL_Rect source{crop_x, crop_y, crop_width, crop_height};
        SDL_RenderCopy(renderer, texture, &source, nullptr);
    } else {
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    }
    // Drawn after the picture and before the owner's callback, so the callback's drawing ends up
    // on top.
    if (stream_ended) draw_ended_overlay();
    if (!plain && overlay_callback) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        overlay_callback(renderer, w, h);
    }
    SDL_RenderPresent(renderer);
}

void VideoReceiver::draw_ended_overlay() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    // Without blending, the alpha of 180 would be ignored and the fill would hide the last picture
    // instead of dimming it.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 180);
    SDL_RenderFillRect(renderer, nullptr);
    // The box is 400 wide, or the output width less 100 if that is smaller. An output of 1280x720
    // puts a 400x80 box at 440,320.
    const int m = std::min(400, w - 100);
    const int bx = (w - m) / 2, by = (h - 80) / 2;
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    // Three outlines, each one pixel further out, form a border three pixels thick.
    for (int grow = 0; grow <= 2; ++grow) {
        const SDL_Rect r{bx - grow, by - grow, m + 2 * grow, 80 + 2 * grow};
        SDL_RenderDrawRect(renderer, &r);
    }
    SDL_SetRenderDrawColor(renderer, 200, 200, 200, 255);
    const SDL_Rect square{w / 2 - 12, h / 2 - 12, 24, 24};
    SDL_RenderFillRect(renderer, &square);
}

// The flag is raised only after both the decoder and the device are ready; if the device fails,
// the decoder is released, so a later call starts afresh.
void VideoReceiver::enable_screen_audio(bool on) {
    if (!on || screen_audio_enabled) return;
    if (!audio_decoder.create(48000, 2)) {
        std::fprintf(stderr, "[VideoReceiver] Failed to init screen audio decoder\n");
        return;
    }
    if (!audio_device.open(true, 48000, 2, kAudioBlock, nullptr)) {
        std::fprintf(stderr, "[VideoReceiver] Failed to open screen audio playback device\n");
        audio_decoder.destroy();
        return;
    }
    screen_audio_enabled = true;
    // Zero stands for no packet received yet, so the first packet is not taken for a gap.
    last_audio_sequence = 0;
    std::printf("[VideoReceiver] Screen audio enabled (stereo, 48kHz)\n");
}

// Takes interleaved stereo, so a block of 960 frames is 1920 samples. The gain is applied in place
// and changes the caller's buffer.
void VideoReceiver::queue_audio(int16_t* pcm, int frames) {
    apply_gain(pcm, frames * 2, volume);
    audio_device.write(pcm, frames * 2);
}

void VideoReceiver::on_screen_audio_packet(const uint8_t* p, int length) {
    if (!screen_audio_enabled || !running || length < 28) return;
    const uint16_t opus_length = get_le16(p + 24);
    if (opus_length == 0 || opus_length > length - 28) return;
    const uint32_t s = get_le32(p + 20);
    const uint32_t previous = last_audio_sequence;
    int16_t pcm[kAudioBlock * 2];
    if (previous != 0 && previous + 1 < s) {
        // Going from sequence 10 to 13 conceals two blocks, 11 and 12. A jump to 20 would miss
        // nine but conceals three, 60 ms at most, so a long outage does not queue a long stretch
        // of made-up sound.
        const uint32_t missing = std::min<uint32_t>(s - previous - 1, 3);
        for (uint32_t i = 0; i < missing && running; ++i) {
            // Concealment runs before the real packet is decoded, because the Opus decoder carries
            // state from block to block.
            const int n = audio_decoder.decode_plc(pcm, kAudioBlock);
            if (n <= 0) break;
            queue_audio(pcm, n);
            ++audio_blocks_concealed;
        }
    }
    last_audio_sequence = s;
    const int n = audio_decoder.decode(p + 28, opus_length, pcm, kAudioBlock);
    if (n <= 0) return;
    queue_audio(pcm, n);
    ++audio_blocks_decoded;
}

void VideoReceiver::mark_stream_ended() {
    // Set before running is cleared; draw() returns when both are false and could otherwise skip a
    // redraw in between.
    stream_ended = true;
    {
        // Changing running under ring_mutex keeps the decode thread from testing its wait
        // condition just before the change and then sleeping through the notification. The thread
        // is not joined here; stop_decode_and_codecs() does that.
        std::lock_guard<std::mutex> lock(ring_mutex);
        running = false;
    }
    ring_ready.notify_all();
    std::printf("[VideoReceiver] Stream marked as ended, decode thread signaled to stop\n");
}

void VideoReceiver::stop_decode_and_codecs() {
    // The exchange lets one caller through even if two threads arrive together.
    if (cleanup_done.exchange(true)) return;
    ++cleanups;
    ++generation;
    {
        std::lock_guard<std::mutex> lock(ring_mutex);
        running = false;
    }
    std::printf("[VideoReceiver] Stopping decode thread and cleaning up codecs for user %llu\n",
                static_cast<unsigned long long>(user_id));
    if (decode_thread.joinable()) {
        std::printf("[VideoReceiver] Signaling decode thread to stop\n");
        {
            std::lock_guard<std::mutex> lock(ring_mutex);
            ring_read = ring_write = ring_count = 0;
        }
        ring_ready.notify_all();
        std::printf("[VideoReceiver] Waiting for decode thread to join...\n");
        // Flushed before the join so that the messages are visible if it hangs.
        flush_all();
        // The watchdog only reports a join that hangs; it never interrupts it. It waits on a
        // condition so that it ends as soon as the join is done.
        struct Watch {
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
        };
        // Shared ownership keeps the watch state alive for whichever finishes last, the detached
        // watchdog or this method.
        auto watch = std::make_shared<Watch>();
        std::thread([watch] {
            std::unique_lock<std::mutex> lock(watch->m);
            if (!watch->cv.wait_for(lock, std::chrono::seconds(5), [&] { return watch->done; })) {
                std::fprintf(stderr, "[VideoReceiver] ERROR: Decode thread join() blocked >5s!\n");
                std::fflush(stderr);
            }
        }).detach();
        decode_thread.join();
        {
            std::lock_guard<std::mutex> lock(watch->m);
            watch->done = true;
        }
        watch->cv.notify_all();
        std::printf("[VideoReceiver] Decode thread joined successfully\n");
    }
    // From here on the decode thread is gone, so the scaler, codec objects and back_buffer can be
    // released without a lock.
    if (scaler) {
        sws_freeContext(scaler);
        scaler = nullptr;
    }
    if (packet) av_packet_free(&packet);
    if (decoded_frame) av_frame_free(&decoded_frame);
    if (codec_context) avcodec_free_context(&codec_context);
    {
        // draw() may still be called while the window exists, so front_buffer is emptied under its
        // lock.
        std::lock_guard<std::mutex> lock(frame_mutex);
        front_buffer.clear();
        front_buffer.shrink_to_fit();
        new_frame = false;
    }
    back_buffer.clear();
    back_buffer.shrink_to_fit();
    if (screen_audio_enabled) {
        audio_device.close();
        audio_decoder.destroy();
        screen_audio_enabled = false;
        last_audio_sequence = 0;
    }
    {
        std::lock_guard<std::mutex> lock(fragments_mutex);
        pending_frames.clear();
        pending_bytes = 0;
    }
    {
        std::lock_guard<std::mutex> lock(ring_mutex);
        frame_ring.clear();
        ring_read = ring_write = ring_count = 0;
    }
    std::printf("[VideoReceiver] Decode and codec cleanup complete\n");
}

// Destroys in the order texture, renderer, window, since each depends on the next. Pointers are
// nulled, so a second call only logs. Each line is flushed, which shows the last step reached if
// an SDL call hangs.
void VideoReceiver::destroy_window() {
    auto line = [](const char* format, auto... args) {
        std::printf(format, args...);
        std::fflush(stdout);
    };
    line("[RECV SDL DESTROY] uid=%u, window_id=%u: START (window=%p, renderer=%p, texture=%p)\n", user_id, window_id,
         static_cast<void*>(window), static_cast<void*>(renderer), static_cast<void*>(texture));
    if (window) {
        line("[RECV SDL DESTROY] uid=%u: Sleeping 10ms for event processing\n", user_id);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (texture) {
        line("[RECV SDL DESTROY] uid=%u: Destroying texture %p\n", user_id, static_cast<void*>(texture));
        SDL_DestroyTexture(texture);
        texture = nullptr;
        line("[RECV SDL DESTROY] uid=%u: Texture destroyed\n", user_id);
    }
    if (renderer) {
        line("[RECV SDL DESTROY] uid=%u: Destroying renderer %p\n", user_id, static_cast<void*>(renderer));
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
        line("[RECV SDL DESTROY] uid=%u: Renderer destroyed\n", user_id);
    }
    if (window) {
        line("[RECV SDL DESTROY] uid=%u: Destroying window %p (ID=%u)\n", user_id, static_cast<void*>(window), window_id);
        SDL_DestroyWindow(window);
        window = nullptr;
        line("[RECV SDL DESTROY] uid=%u: Window destroyed\n", user_id);
    }
    line("[RECV SDL DESTROY] uid=%u: COMPLETE\n", user_id);
}

// Decoding ends before the window goes. Repeated calls are harmless: the first step runs once and
// the second skips null pointers.
void VideoReceiver::stop() {
    stop_decode_and_codecs();
    destroy_window();
    std::printf("[VideoReceiver] Stop complete\n");
}

}  // namespace zenth::client
