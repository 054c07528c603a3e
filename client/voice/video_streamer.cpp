// VideoStreamer: start and stop, encoder choice and options, the stream thread, and rate changes.
// The transport half (fragments, sealing, pacing, the ring, retransmission) is in
// video_transport.cpp.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "client/state/clock.hpp"
#include "client/voice/streamers.hpp"

namespace zenth::client {

namespace {

// Turns captured screen pictures into an encoded video stream on a thread of its own. start()
// creates the capture, opens an encoder, spawns the preview and then starts stream_loop(), which
// grabs one picture per interval and passes it to encode_frame(). That scales the picture to the
// stream's size, encodes it and hands the packets to send_encoded_frame(). Rate changes and
// key-frame requests wait as pending values until encode_frame() takes them, just before the frame
// goes to the encoder. stop() joins the thread before it frees the encoder and the capture,
// because the loop uses both without a lock.
constexpr const char* kHardwareH264[] = {"h264_nvenc", "h264_videotoolbox", "h264_qsv", "h264_amf", "h264_vaapi"};

// The encoder family is found by a substring of the name, and the first match wins. A name that
// matches none, such as "vp8" from apply_rate(), takes the last branch. The same key can need
// another value per family: preset is p3 for nvenc but veryfast for qsv.
void set_options(AVDictionary** options, const std::string& name, bool vp8_retry) {
    auto set = [&](const char* k, const char* v) { av_dict_set(options, k, v, 0); };
    if (vp8_retry) {
        set("deadline", "realtime");
        set("cpu-used", "8");
        set("lag-in-frames", "0");
        set("error-resilient", "1");
    } else if (name.find("nvenc") != std::string::npos) {
        set("preset", "p3");
        set("tune", "ll");
        set("rc", "cbr");
        set("zerolatency", "1");
        set("delay", "0");
    } else if (name.find("qsv") != std::string::npos) {
        set("preset", "veryfast");
        set("look_ahead", "0");
        set("async_depth", "1");
    } else if (name.find("amf") != std::string::npos) {
        set("usage", "ultralowlatency");
        set("quality", "speed");
        set("rc", "cbr");
    } else if (name.find("videotoolbox") != std::string::npos) {
        set("realtime", "1");
        set("allow_sw", "0");
    } else if (name.find("vaapi") != std::string::npos) {
        set("rc_mode", "CBR");
        set("async_depth", "1");
    } else if (name.find("libx264") != std::string::npos) {
        set("preset", "ultrafast");
        set("tune", "zerolatency");
    } else {
        set("deadline", "realtime");
        set("cpu-used", "8");
        set("lag-in-frames", "0");
        set("error-resilient", "1");
        set("static-thresh", "0");
    }
}

// A context with the stream's settings (start step 7), opened with the options of its encoder's
// name. Null when it does not open; `error` then holds FFmpeg's text.
AVCodecContext* open_context(const AVCodec* codec, const std::string& name, int width, int height, int fps, int kbps,
                             std::string& error) {
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) {
        error = "out of memory";
        return nullptr;
    }
    // A frame rate of 0 or less would give an invalid time base, so it counts as 1. With a time
    // base of 1/rate one pts step is one frame, which is why encode_frame() can simply count 0, 1,
    // 2.
    const int rate = std::max(fps, 1);
    ctx->width = width;
    ctx->height = height;
    ctx->time_base = AVRational{1, rate};
    ctx->framerate = AVRational{rate, 1};
    // 2500 kbps gives a bit rate of 2,500,000, a buffer of 2,500,000 bits (one second at that
    // rate) and a peak of 3,750,000. Anything above 50000 kbps is treated as 50000.
    const int64_t k = std::min(kbps, 50000);
    ctx->bit_rate = k * 1000;
    ctx->rc_buffer_size = static_cast<int>(k * 1000);
    ctx->rc_max_rate = k * 1500;
    // Key frames are at most three seconds apart: 30 fps gives 90 frames.
    ctx->gop_size = std::max(3 * fps, 1);
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // B-frames refer to later pictures, so the encoder would have to hold frames back. Without
    // them packets come out in the order the frames went in.
    ctx->max_b_frames = 0;
    ctx->thread_count = 2;
    AVDictionary* options = nullptr;
    set_options(&options, name, false);
    const int result = avcodec_open2(ctx, codec, &options);
    // avcodec_open2() leaves the options it did not recognise in the dictionary, so it has to be
    // freed after success as well as failure.
    av_dict_free(&options);
    if (result < 0) {
        char text[256];
        av_strerror(result, text, sizeof text);
        error = text;
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

}  // namespace

DatagramSender default_datagram_sender() {
    // MSG_DONTWAIT makes a full socket buffer return -1 with errno EAGAIN instead of blocking the
    // stream thread; send_encoded_frame() relies on that for its single retry.
    return [](int fd, const uint8_t* data, size_t size, const sockaddr_in& to) -> long {
        return ::sendto(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    };
}

// The transport sends, sleeps and reads the time through these three members. A replacement has to
// keep their contract: bytes sent or a negative value with errno set, microseconds, and
// nanoseconds.
VideoStreamer::VideoStreamer()
    : send_datagram(default_datagram_sender()),
      sleep_us([](int64_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }),
      steady_ns([] { return steady_now_ns(); }) {
    // Encoders print their statistics at FFmpeg's default level; the log keeps warnings and errors.
    if (av_log_get_level() > AV_LOG_WARNING) av_log_set_level(AV_LOG_WARNING);
}

VideoStreamer::~VideoStreamer() {
    stop();
    // stop() returns early when nothing is running, so this also frees an encoder that was opened
    // without a running stream. After a full stop() it finds only null pointers and does nothing.
    close_encoder();
}

bool VideoStreamer::probe_hardware_h264() {
    static std::once_flag once;
    static bool available = false;
    // The probe opens real encoders, so it runs once per process and later calls return the stored
    // answer. Callers that arrive during the first probe wait for it to finish.
    std::call_once(once, [] {
        for (const char* name : kHardwareH264) {
            const AVCodec* codec = avcodec_find_encoder_by_name(name);
            if (!codec) continue;
            std::string error;
            AVCodecContext* ctx = open_context(codec, name, 1280, 720, 15, 1500, error);
            if (!ctx) continue;
            avcodec_free_context(&ctx);
            std::printf("[VideoStreamer] probe: %s available\n", name);
            available = true;
            return;
        }
        std::printf("[VideoStreamer] probe: no H.264 hw encoder, using VP8 software\n");
    });
    return available;
}

bool VideoStreamer::open_encoder(uint8_t codec) {
    // Closing first leaves codec_context null, which is how the check after the H.264 loop knows
    // that no candidate opened.
    close_encoder();
    // Any codec value other than H264 selects VP8.
    h264 = codec == static_cast<uint8_t>(StreamCodec::H264);
    std::string error;
    if (h264) {
        // Tried by opening: an encoder that exists by name may still have no device behind it.
        std::vector<std::string> names(std::begin(kHardwareH264), std::end(kHardwareH264));
        // The software encoder goes last, so it is used only when none of the hardware ones opens.
        names.push_back("libx264");
        for (const std::string& name : names) {
            const AVCodec* c = avcodec_find_encoder_by_name(name.c_str());
            if (!c) continue;
            AVCodecContext* ctx = open_context(c, name, width, height, fps, kbps, error);
            if (!ctx) {
                std::fprintf(stderr, "[VideoStreamer] Failed to open %s encoder: %s\n", name.c_str(), error.c_str());
                continue;
            }
            encoder = c;
            encoder_name = name;
            codec_context = ctx;
            break;
        }
        if (!codec_context) {
            std::fprintf(stderr, "[VideoStreamer] H.264 requested but no encoder opens; not sending another codec\n");
            return false;
        }
    } else {
        const AVCodec* c = avcodec_find_encoder(AV_CODEC_ID_VP8);
        if (!c) {
            std::fprintf(stderr, "[VideoStreamer] No video encoder available\n");
            return false;
        }
        AVCodecContext* ctx = open_context(c, c->name ? c->name : "", width, height, fps, kbps, error);
        if (!ctx) {
            std::fprintf(stderr, "[VideoStreamer] Failed to open %s encoder: %s\n", "vp8 (libvpx)", error.c_str());
            return false;
        }
        encoder = c;
        encoder_name = "vp8 (libvpx)";
        codec_context = ctx;
    }
    std::printf("[VideoStreamer] using encoder: %s\n", encoder_name.c_str());
    yuv_frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!yuv_frame || !packet) {
        close_encoder();
        return false;
    }
    // av_frame_get_buffer() sizes the planes from the format, width and height, so these must be
    // set before it is called.
    yuv_frame->format = AV_PIX_FMT_YUV420P;
    yuv_frame->width = width;
    yuv_frame->height = height;
    if (av_frame_get_buffer(yuv_frame, 0) < 0) {
        close_encoder();
        return false;
    }
    // The same limit as in open_context(), so that applied_kbps shows the rate the encoder was
    // really opened with.
    applied_kbps = std::min(kbps, 50000);
    next_pts_ = 0;
    return true;
}

// Can be called repeatedly and on a half-opened encoder: the FFmpeg free functions accept null and
// reset their pointers, while the scalers need that done by hand. The stream thread must not be
// running, since it uses all of these.
void VideoStreamer::close_encoder() {
    if (capture_scaler) sws_freeContext(capture_scaler);
    if (preview_scaler) sws_freeContext(preview_scaler);
    capture_scaler = nullptr;
    preview_scaler = nullptr;
    scaler_width = scaler_height = 0;
    av_packet_free(&packet);
    av_frame_free(&yuv_frame);
    avcodec_free_context(&codec_context);
    // Only the pointer is dropped: codec descriptors belong to FFmpeg and are never freed.
    encoder = nullptr;
}

bool VideoStreamer::start(int fd, const sockaddr_in& to, uint64_t token_lo, uint64_t token_hi, uint32_t channel,
                          const ScreenCaptureConfig& source, int w, int h, int frame_rate, int rate, uint8_t codec) {
    std::printf("[VideoStreamer] ========== START CALLED ==========\n");
    std::printf("[VideoStreamer] Target: %dx%d @ %dfps\n", w, h, frame_rate);
    // A running stream is ended first, because assigning to a std::thread that is still joinable
    // terminates the program.
    if (running) stop();
    udp_fd = fd;
    server = to;
    // token_lo fills bytes 0 to 7 of the token and token_hi bytes 8 to 15, both in the machine's
    // own byte order.
    std::memcpy(stream_token.data(), &token_lo, 8);
    std::memcpy(stream_token.data() + 8, &token_hi, 8);
    channel_id = channel;
    width = w;
    height = h;
    fps = frame_rate;
    kbps = rate;
    sequence = 0;
    frame_number = 0;

    capture = ScreenCapture::create(source);
    if (!capture) {
        std::fprintf(stderr, "[VideoStreamer] Failed to create screen capture\n");
        udp_fd = -1;
        return false;
    }
    std::printf("[VideoStreamer] Calling capture_->init()...\n");
    if (!capture->init()) {
        std::fprintf(stderr, "[VideoStreamer] Failed to initialize screen capture\n");
        capture.reset();
        udp_fd = -1;
        return false;
    }
    std::printf("[VideoStreamer] capture_->init() returned successfully\n");
    if (!open_encoder(codec)) {
        capture->shutdown();
        capture.reset();
        udp_fd = -1;
        return false;
    }
    // The preview window; its failures leave the share alone.
    spawn_preview();
    std::printf("[VideoStreamer] Streaming %dx%d @ %dfps, %.1f Mbps\n", width, height, fps, kbps / 1000.0);
    // Must be set before the thread starts, or stream_loop() could see false and end at once.
    running = true;
    stream_thread = std::thread([this] { stream_loop(); });
    std::printf("[VideoStreamer] ========== START COMPLETE - RETURNING TRUE ==========\n");
    return true;
}

void VideoStreamer::stop() {
    // The exchange lets one caller do the teardown. A second caller returns at once and does not
    // wait for the first to finish.
    if (!running.exchange(false)) return;
    if (stream_thread.joinable()) stream_thread.join();
    close_encoder();
    if (capture) {
        capture->shutdown();
        capture.reset();
    }
    {
        std::lock_guard<std::mutex> lock(preview_mutex);
        if (preview_process.is_running())
            std::printf("[VideoStreamer] Terminating preview subprocess (pid=%lu)\n",
                        static_cast<unsigned long>(preview_process.pid()));
        end_preview_locked();
    }
    udp_fd = -1;
    std::printf("[VideoStreamer] Stopped\n");
}

// Leaves the encoder alone: the value is parked in pending_kbps and the stream thread applies it
// with its next frame. Several calls between two frames collapse into the last one.
void VideoStreamer::set_bitrate(int value) {
    int k = std::max(value, 100);
    // The cap is applied after the floor of 100 and therefore wins: a request for 3000 with a cap
    // of 2000 gives 2000, and a cap of 80 gives 80. A cap of 0 means no cap.
    if (kbps_cap != 0) k = std::min(k, kbps_cap);
    kbps = k;
    pending_kbps.exchange(k);
}

// Called from encode_frame(), between two frames, so the context is not in use while it changes or
// is replaced. H.264 keeps its open context and only gets new rate fields.
void VideoStreamer::apply_rate(int value) {
    codec_context->bit_rate = static_cast<int64_t>(value) * 1000;
    codec_context->rc_buffer_size = value * 1000;
    codec_context->rc_max_rate = static_cast<int64_t>(value) * 1500;
    if (!h264) {
        // FFmpeg 5.1's libvpx wrapper reads the rate only when it opens, and libvpx's own
        // reconfiguration did not move the realtime rate control on screen content, so VP8 is
        // reopened at the new rate: one key frame per change, the stream stays decodable.
        std::string error;
        AVCodecContext* ctx = open_context(encoder, "vp8", width, height, fps, value, error);
        if (!ctx) {
            std::fprintf(stderr, "[VideoStreamer] Failed to open %s encoder: %s\n", encoder_name.c_str(), error.c_str());
            return;
        }
        // The old context is freed only once the new one is open, so a failed reopening leaves the
        // stream running on the old encoder. next_pts_ is not reset and timestamps keep rising.
        avcodec_free_context(&codec_context);
        codec_context = ctx;
    }
    applied_kbps = value;
    rate_changes.fetch_add(1);
}

bool VideoStreamer::encode_frame(const uint8_t* bgra, int grab_width, int grab_height) {
    if (!codec_context || !yuv_frame || !packet) return false;
    // The scaler is kept between frames and rebuilt when the grabbed size changes, for example
    // when a captured window is resized. The output size stays fixed, so the encoder is
    // unaffected.
    if (!capture_scaler || grab_width != scaler_width || grab_height != scaler_height) {
        if (capture_scaler) sws_freeContext(capture_scaler);
        capture_scaler = sws_getContext(grab_width, grab_height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr);
        scaler_width = grab_width;
        scaler_height = grab_height;
        if (!capture_scaler) return false;
    }
    // The encoder may still hold a reference to the previous picture's buffer. This moves the
    // frame to a new buffer in that case, so that scaling does not overwrite a picture in use.
    if (av_frame_make_writable(yuv_frame) < 0) return false;
    const uint8_t* src[1] = {bgra};
    // BGRA takes 4 bytes per pixel and the rows are read without padding: a width of 1920 gives
    // 7680 bytes.
    const int src_stride[1] = {grab_width * 4};
    sws_scale(capture_scaler, src, src_stride, 0, grab_height, yuv_frame->data, yuv_frame->linesize);
    yuv_frame->pts = next_pts_++;
    // The frame as it goes into the encoder, back in BGRA, to the preview window while it runs.
    feed_preview();

    // Zero stands for no change waiting, so taking the value and clearing it in one step cannot
    // lose a rate that is set at the same moment.
    if (const int value = pending_kbps.exchange(0); value > 0) apply_rate(value);

    if (force_keyframe.exchange(false)) {
        yuv_frame->pict_type = AV_PICTURE_TYPE_I;
        yuv_frame->key_frame = 1;
        forced_key_frames.fetch_add(1);
        std::printf("[VideoStreamer] Forcing keyframe (requested)\n");
    } else {
        // The same frame object is used for each picture, so the mark from a forced key frame has
        // to be cleared or the following frames would be key frames too.
        yuv_frame->pict_type = AV_PICTURE_TYPE_NONE;
        yuv_frame->key_frame = 0;
    }
    if (avcodec_send_frame(codec_context, yuv_frame) < 0) return false;
    // One frame in does not guarantee one packet out, so the encoder is drained until it has
    // nothing more to give.
    while (avcodec_receive_packet(codec_context, packet) == 0) {
        if (packet->flags & AV_PKT_FLAG_KEY) key_frames_sent.fetch_add(1);
        send_encoded_frame(packet->data, packet->size);
        frames_encoded.fetch_add(1);
        av_packet_unref(packet);
    }
    return true;
}

void VideoStreamer::stream_loop() {
    std::printf("[VideoStreamer] Stream thread started\n");
    using clock = std::chrono::steady_clock;
    const auto interval = std::chrono::microseconds(1000000 / std::max(fps, 1));
    // Deadlines advance by a fixed interval rather than from the time a frame ended, so small
    // delays do not add up. At 30 fps the interval is 33333 µs, and a frame counts as late when it
    // ends more than 3333 µs past its deadline. After a late frame the loop skips the sleep until
    // it has caught up.
    auto deadline = clock::now() + interval;
    auto stats_start = clock::now();
    uint32_t grabbed = 0, encoded_before = frames_encoded.load();
    while (running) {
        int gw = 0, gh = 0;
        bool ok = capture && capture->capture_frame(grab_buffer_, gw, gh);
        if (ok) {
            ++grabbed;
            frames_grabbed.fetch_add(1);
            ok = encode_frame(grab_buffer_.data(), gw, gh);
        }
        if (ok && clock::now() - stats_start >= std::chrono::seconds(5)) {
            std::printf("[VideoStreamer] Stats: captured=%u encoded=%u\n", grabbed, frames_encoded.load() - encoded_before);
            grabbed = 0;
            encoded_before = frames_encoded.load();
            stats_start = clock::now();
        }
        const auto now = clock::now();
        if (now < deadline) {
            std::this_thread::sleep_until(deadline);
        } else if (now > deadline + interval / 10) {
            late_frames.fetch_add(1);
        }
        deadline += interval;
    }
    std::printf("[VideoStreamer] Stream thread stopped\n");
    grab_buffer_.clear();
    grab_buffer_.shrink_to_fit();
}

}  // namespace zenth::client
