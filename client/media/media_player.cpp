/*
 * Plays audio and video clips from a block of memory and makes still pictures of them. open() sets
 * up the demuxer, decoders and converters, play() starts a decode thread and the SDL audio device,
 * and update(), called from the frame loop, uploads the frame that is due. Samples pass from the
 * decode thread to SDL's callback through a ring with two running positions; frames pass to the
 * frame loop through a queue under frame_mutex_. Played audio sets the pace, or the wall clock
 * where sound cannot. While the thread runs, the FFmpeg contexts are its own, so seek() only
 * leaves a request for it.
 */
#include "client/media/media_player.hpp"

#include <SDL.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "client/media/texture_store.hpp"
#include "client/state/clock.hpp"
#include "client/voice/audio_device.hpp"

namespace zenth::client {

namespace {

using Source = MediaPlayer::MemorySource;

// Copies no more than what is left, then reports the end by error code, because libavformat
// expects AVERROR_EOF there and not 0. With size 100 and pos 90, a request for 32 bytes copies 10
// and the next call returns AVERROR_EOF.
int read_memory(void* opaque, uint8_t* buffer, int n) {
    auto* s = static_cast<Source*>(opaque);
    if (s->pos >= s->size || n <= 0) return AVERROR_EOF;
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), s->size - s->pos);
    std::memcpy(buffer, s->data + s->pos, count);
    s->pos += count;
    return static_cast<int>(count);
}

// AVSEEK_SIZE only asks for the total size and must not move the position. Otherwise the target
// may be anywhere from 0 to the size inclusive: with 100 bytes, SEEK_END and offset -10 gives 90,
// and a target of 100 is accepted, with the next read reporting the end. A rejected target leaves
// pos as it was.
int64_t seek_memory(void* opaque, int64_t offset, int whence) {
    auto* s = static_cast<Source*>(opaque);
    if (whence & AVSEEK_SIZE) return static_cast<int64_t>(s->size);
    // The force flag is combined with the seek origin; left in, no case below would match.
    whence &= ~AVSEEK_FORCE;
    int64_t base = 0;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(s->pos); break;
    case SEEK_END: base = static_cast<int64_t>(s->size); break;
    default: return AVERROR(EINVAL);
    }
    const int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(s->size)) return AVERROR(EINVAL);
    s->pos = static_cast<uint64_t>(target);
    return target;
}

// A demuxer over memory: the custom reader, its buffer and the format context, freed together.
// (libavformat may replace the buffer it was given, so the one freed is the context's own.)
struct Demuxer {
    // There is no destructor: whoever holds these pointers must call free(), or take them over as
    // MediaPlayer::open does.
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;

    // The format context goes first because it reads through io, and closing it leaves a custom io
    // context alone. Both pointers are null afterwards, so a second call does nothing.
    void free() {
        if (format) avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
    // Steps 2 to 4 of opening: false (everything freed) on failure; `code` receives the failing
    // call's error, `stage` 0 for allocation, 1 for the open, 2 for the stream information.
    bool open(Source* source, int* stage = nullptr, int* code = nullptr) {
        auto* buffer = static_cast<uint8_t*>(av_malloc(MediaPlayer::IO_BUFFER_BYTES));
        if (!buffer) return fail(0, 0, stage, code);
        io = avio_alloc_context(buffer, static_cast<int>(MediaPlayer::IO_BUFFER_BYTES), 0, source, read_memory,
                                nullptr, seek_memory);
        if (!io) {
            // Until the io context exists nothing else refers to the buffer, so free() could not
            // reach it.
            av_free(buffer);
            return fail(0, 0, stage, code);
        }
        format = avformat_alloc_context();
        if (!format) return fail(0, 0, stage, code);
        // With pb set before the open, libavformat reads through the callbacks and needs no file
        // name.
        format->pb = io;
        int r = avformat_open_input(&format, nullptr, nullptr, nullptr);
        if (r < 0) return fail(1, r, stage, code);  // the context was freed by the call
        // Some formats give codec parameters only in their packets; this call reads ahead to fill
        // in what open_decoder needs.
        r = avformat_find_stream_info(format, nullptr);
        if (r < 0) return fail(2, r, stage, code);
        return true;
    }
    bool fail(int s, int c, int* stage, int* code) {
        if (stage) *stage = s;
        if (code) *code = c;
        free();
        return false;
    }
};

// Returns an opened context that the caller frees, or null when FFmpeg has no decoder for the
// stream or refuses its parameters.
AVCodecContext* open_decoder(AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) return nullptr;
    if (avcodec_parameters_to_context(ctx, stream->codecpar) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    // Tells the decoder the unit of the packet timestamps, which it needs when it derives frame
    // times itself.
    ctx->pkt_timebase = stream->time_base;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

int first_stream(AVFormatContext* f, AVMediaType type) {
    for (unsigned i = 0; i < f->nb_streams; ++i)
        if (f->streams[i]->codecpar->codec_type == type) return static_cast<int>(i);
    return -1;
}

// The first decoded frame of the first video stream (with the decoder drained at the end of input,
// so a clip of one frame has one too). The caller frees the frame.
AVFrame* first_video_frame(const uint8_t* data, size_t size) {
    if (!data || size == 0) return nullptr;
    Source source{data, size, 0};
    Demuxer d;
    if (!d.open(&source)) return nullptr;
    AVFrame* result = nullptr;
    const int index = first_stream(d.format, AVMEDIA_TYPE_VIDEO);
    AVCodecContext* ctx = index >= 0 ? open_decoder(d.format->streams[index]) : nullptr;
    if (ctx) {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        bool flushed = false;
        while (packet && frame && !result) {
            const int r = av_read_frame(d.format, packet);
            if (r < 0) {
                if (flushed) break;
                flushed = true;
                // A null packet makes the decoder hand out the frames it still holds. If the
                // receive below yields none, the next failed read finds flushed set and ends the
                // loop.
                avcodec_send_packet(ctx, nullptr);
            } else if (packet->stream_index != index) {
                av_packet_unref(packet);
                continue;
            } else {
                const int sent = avcodec_send_packet(ctx, packet);
                av_packet_unref(packet);
                // A packet the decoder rejects is skipped, so one damaged packet does not end the
                // search. EAGAIN means that output is waiting, so that case goes on to the
                // receive.
                if (sent < 0 && sent != AVERROR(EAGAIN)) continue;
            }
            if (avcodec_receive_frame(ctx, frame) == 0 && frame->width > 0 && frame->height > 0) {
                result = frame;
                // Ownership has moved to result; with frame null, the av_frame_free below releases
                // nothing.
                frame = nullptr;
            }
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
    }
    d.free();
    return result;
}

// Writes one packed plane, so the target format must be a packed one such as RGBA or RGB24, and
// out must hold out_stride * out_h bytes.
bool scale_frame(const AVFrame* frame, AVPixelFormat to, int out_w, int out_h, uint8_t* out, int out_stride) {
    SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), out_w,
                                     out_h, to, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return false;
    uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
    int strides[4] = {out_stride, 0, 0, 0};
    const int rows = sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(sws);
    return rows > 0;
}

// stb delivers the JPEG in several pieces; each is appended to the vector passed as context.
void append_chunk(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

MediaPlayer::MediaPlayer() = default;

MediaPlayer::~MediaPlayer() {
    // close() joins the decode thread and closes the audio device, the two users of the ring,
    // before its memory is released.
    close();
    std::vector<int16_t>().swap(ring_);
    drop_frames();
    std::lock_guard<std::mutex> lock(frame_mutex_);
    spare_.clear();
}

// Call it only while no decode thread runs, since that thread uses these contexts without a lock.
// Every pointer ends up null, so it may be called on a partly opened player or twice.
void MediaPlayer::free_ffmpeg() {
    if (scaler_) sws_freeContext(scaler_);
    scaler_ = nullptr;
    if (resampler_) swr_free(&resampler_);
    if (video_codec_) avcodec_free_context(&video_codec_);
    if (audio_codec_) avcodec_free_context(&audio_codec_);
    // A temporary Demuxer supplies the right order of freeing; it works on copies, so the members
    // are cleared by hand afterwards.
    Demuxer d{io_, format_};
    d.free();
    io_ = nullptr;
    format_ = nullptr;
}

// The bytes are not copied: data must stay valid until close(). A video stream that cannot be
// decoded fails the whole open, while an undecodable audio stream beside a video is dropped and
// the video plays without sound.
bool MediaPlayer::open(const uint8_t* data, size_t size, TextureStore* store) {
    // This comes before store_ changes, because the old texture has to go back to the store that
    // created it.
    close();
    store_ = store;
    // The source is a member because the io context keeps its address and reads through it for as
    // long as the file is open.
    source_ = MemorySource{data, size, 0};
    Demuxer d;
    int stage = 0, code = 0;
    if (!d.open(&source_, &stage, &code)) {
        if (stage == 1) std::fprintf(stderr, "[MediaPlayer] avformat_open_input failed: %d\n", code);
        if (stage == 2) std::fprintf(stderr, "[MediaPlayer] avformat_find_stream_info failed: %d\n", code);
        return false;
    }
    io_ = d.io;
    format_ = d.format;
    // FFmpeg gives the duration in microseconds, so 12500000 becomes 12.5 seconds; an unknown
    // duration becomes 0.
    duration_ = format_->duration == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(format_->duration) / 1000000.0;
    if (duration_ < 0) duration_ = 0;
    video_stream_ = first_stream(format_, AVMEDIA_TYPE_VIDEO);
    audio_stream_ = first_stream(format_, AVMEDIA_TYPE_AUDIO);
    if (video_stream_ < 0 && audio_stream_ < 0) {
        std::fprintf(stderr, "[MediaPlayer] No video or audio stream found\n");
        free_ffmpeg();
        video_stream_ = audio_stream_ = -1;
        duration_ = 0;
        return false;
    }
    if (video_stream_ >= 0) {
        video_codec_ = open_decoder(format_->streams[video_stream_]);
        if (video_codec_) {
            width_ = video_codec_->width;
            height_ = video_codec_->height;
            // Source and target have the same size: only the pixel format changes here.
            scaler_ = sws_getContext(width_, height_, video_codec_->pix_fmt, width_, height_, AV_PIX_FMT_RGBA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
        }
        if (!video_codec_ || !scaler_) {
            free_ffmpeg();
            video_stream_ = audio_stream_ = -1;
            width_ = height_ = 0;
            duration_ = 0;
            return false;
        }
    }
    if (audio_stream_ >= 0) {
        audio_codec_ = open_decoder(format_->streams[audio_stream_]);
        if (!audio_codec_) {
            audio_stream_ = -1;
        } else {
            AVChannelLayout in{};
            // A stream may state a channel count without an order. The resampler needs a real
            // layout, so the default one for that count is used, with at least one channel.
            if (audio_codec_->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && audio_codec_->ch_layout.nb_channels > 0)
                av_channel_layout_copy(&in, &audio_codec_->ch_layout);
            else
                av_channel_layout_default(&in, std::max(1, audio_codec_->ch_layout.nb_channels));
            AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_S16, SAMPLE_RATE, &in, audio_codec_->sample_fmt,
                                    audio_codec_->sample_rate, 0, nullptr) < 0 ||
                swr_init(resampler_) < 0) {
                // audio_stream_ stays set while resampler_ is null; play() recognises that pair
                // and lets the wall clock pace.
                swr_free(&resampler_);
            }
            av_channel_layout_uninit(&in);
        }
    }
    ring_.assign(RING_SAMPLES, 0);
    // Both positions only count up between resets and are reduced modulo RING_SAMPLES when
    // indexing. Their difference is the number of buffered samples, so equal positions mean an
    // empty ring.
    write_pos_ = 0;
    read_pos_ = 0;
    state_ = Stopped;
    if (video_stream_ < 0)
        std::printf("[MediaPlayer] Opened audio-only, duration=%.1fs\n", duration_);
    else
        std::printf("[MediaPlayer] Opened video %dx%d, duration=%.1fs, audio=%s\n", width_, height_, duration_,
                    audio_codec_ ? "yes" : "no");
    return true;
}

// start_ns_ is the moment at which the position would have been zero, not when playback began: to
// stand at 12 seconds it is set 12 seconds into the past.
double MediaPlayer::wall_seconds() const {
    return static_cast<double>(steady_now_ns() - start_ns_.load()) / 1e9;
}

// The audio clock needs no case for a pause, since it advances only in the callback. The wall
// clock runs on regardless, so a paused position has to be remembered for it.
double MediaPlayer::clock_now() const {
    if (audio_stream_ != -1 && !wall_paced_.load()) return audio_clock_.load();
    const int s = state_.load();
    if (s == Paused) return paused_position_.load();
    if (s == Playing) return wall_seconds();
    return 0.0;
}

double MediaPlayer::position() const { return clock_now(); }

void MediaPlayer::drop_frames() {
    std::lock_guard<std::mutex> lock(frame_mutex_);
    frames_.clear();
}

size_t MediaPlayer::queued_frames() {
    std::lock_guard<std::mutex> lock(frame_mutex_);
    return frames_.size();
}

// Call it from the decode thread, the ring's only writer, or while that thread is not running.
// Setting frames_played_ to match at_seconds lets fill_audio continue the clock from there: 2
// seconds gives 2 * SAMPLE_RATE.
void MediaPlayer::reset_ring(double at_seconds) {
    // SDL's callback advances the read position on its own thread: with the device locked it cannot
    // run between the two stores, so it never reads across the reset.
    if (device_) SDL_LockAudioDevice(device_);
    write_pos_ = 0;
    read_pos_ = 0;
    frames_played_ = static_cast<uint64_t>(SAMPLE_RATE * at_seconds);
    audio_clock_ = at_seconds;
    if (device_) SDL_UnlockAudioDevice(device_);
}

// Resumes when paused and otherwise starts from the beginning, also after a file has played to its
// end. It does nothing while playing or without an open file.
void MediaPlayer::play() {
    const int s = state_.load();
    if (s == Paused) {
        // Moves the zero point so that the time spent paused does not count: paused at 3 seconds,
        // the start becomes 3 seconds ago.
        if (audio_stream_ == -1 || wall_paced_)
            start_ns_ = steady_now_ns() - static_cast<int64_t>(paused_position_.load() * 1e6) * 1000;
        state_ = Playing;
        if (device_) SDL_PauseAudioDevice(device_, 0);
        return;
    }
    if (!(s == Stopped || (s == Closed && format_))) return;
    // A decode thread that ended by itself at the end of input is joined first.
    running_ = false;
    // Assigning to a std::thread that is still joinable ends the program. The join also leaves
    // this thread as the only user of the contexts for the seek and flushes below.
    if (thread_.joinable()) thread_.join();

    if (device_) SDL_LockAudioDevice(device_);
    std::fill(ring_.begin(), ring_.end(), 0);
    if (device_) SDL_UnlockAudioDevice(device_);
    reset_ring(0.0);
    paused_position_ = 0.0;
    drop_frames();
    av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BACKWARD);
    // A decoder drained at the end of the file accepts no packets until it is flushed.
    if (video_codec_) avcodec_flush_buffers(video_codec_);
    if (audio_codec_) avcodec_flush_buffers(audio_codec_);

    if (audio_codec_ && resampler_ && !device_) {
        if (!audio_available()) {
            std::fprintf(stderr, "[MediaPlayer] %s; playing without sound\n", audio_unavailable_text().c_str());
        } else if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            std::fprintf(stderr, "[MediaPlayer] SDL_OpenAudioDevice failed: %s\n", SDL_GetError());
        } else {
            SDL_AudioSpec want{};
            want.freq = SAMPLE_RATE;
            want.format = AUDIO_S16LSB;
            want.channels = CHANNELS;
            want.samples = 2048;
            want.callback = &MediaPlayer::audio_callback;
            want.userdata = this;
            SDL_AudioSpec have{};
            // With no changes allowed, SDL converts to whatever the hardware uses, so the callback
            // can rely on exactly the format requested. The device starts paused.
            device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (device_ == 0) std::fprintf(stderr, "[MediaPlayer] SDL_OpenAudioDevice failed: %s\n", SDL_GetError());
        }
    }
    // Without a device or a resampler the audio clock cannot advance: the wall clock paces.
    wall_paced_ = audio_stream_ != -1 && (device_ == 0 || !resampler_);

    // The state, flags and start time are set before the thread exists: decode_loop returns at
    // once if it finds running_ false.
    state_ = Playing;
    running_ = true;
    input_ended_ = false;
    start_ns_ = steady_now_ns();
    thread_ = std::thread([this] { decode_loop(); });
    if (!device_) return;
    const uint64_t wanted = static_cast<uint64_t>(SAMPLE_RATE * CHANNELS / 10);
    // Lets about a tenth of a second of sound gather so that the device does not begin with
    // silence. The wait blocks the caller for about 40 * 5 = 200 ms at most, so a file whose audio
    // comes late still starts.
    for (int i = 0; i < 40 && buffered_samples() < wanted; ++i) SDL_Delay(5);
    SDL_PauseAudioDevice(device_, 0);
}

void MediaPlayer::pause() {
    if (state_.load() != Playing) return;
    state_ = Paused;
    if (device_) SDL_PauseAudioDevice(device_, 1);
    // Needed only for the wall clock; the audio clock stands still once the callback is paused.
    if (audio_stream_ == -1 || wall_paced_) paused_position_ = wall_seconds();
}

void MediaPlayer::toggle_pause() {
    const int s = state_.load();
    if (s == Playing) pause();
    else if (s == Paused) play();
}

// The file stays open, so play() can start it again from the beginning. The decode thread is
// joined before the device is closed because it reads device_ and locks that device during a seek.
void MediaPlayer::stop() {
    if (state_.load() == Closed) return;
    running_ = false;
    if (thread_.joinable()) thread_.join();
    if (device_) {
        SDL_PauseAudioDevice(device_, 1);
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    drop_frames();
    state_ = Stopped;
}

void MediaPlayer::close() {
    // Joining the thread comes first: everything released below may be in use by it.
    stop();
    if (store_ && texture_) store_->destroy(texture_);
    texture_ = nullptr;
    free_ffmpeg();
    video_stream_ = audio_stream_ = -1;
    width_ = height_ = 0;
    duration_ = 0;
    wall_paced_ = false;
    seek_requested_ = false;
    state_ = Closed;
}

// Only records the request; decode_loop carries it out. The target is clamped to the file: with a
// duration of 12.5 seconds, 20 becomes 12.5 and -3 becomes 0.
void MediaPlayer::seek(double seconds) {
    if (!format_ || state_.load() == Closed) return;
    double t = seconds < 0 ? 0.0 : std::min(seconds, duration_);
    seek_target_ = t;
    // Set after the target, so that the decode thread, on seeing the flag, reads the new position.
    seek_requested_ = true;
}

void MediaPlayer::set_volume(float volume) { volume_ = std::clamp(volume, 0.0f, 1.0f); }

// Runs on the decode thread. The backward flag lands on a point at or before the target where
// decoding can begin. For a target of 7.3 seconds and a key frame at 6.0, the video frames in
// between are decoded and then discarded as late by show_due_frames.
void MediaPlayer::perform_seek() {
    const double t = seek_target_.load();
    av_seek_frame(format_, -1, static_cast<int64_t>(t * 1000000.0), AVSEEK_FLAG_BACKWARD);
    // The decoders still hold data from the old position, which would otherwise come out after the
    // seek.
    if (video_codec_) avcodec_flush_buffers(video_codec_);
    if (audio_codec_) avcodec_flush_buffers(audio_codec_);
    drop_frames();
    reset_ring(t);
    paused_position_ = t;
    // Keeps the wall clock in step too, in case it is the one that paces.
    start_ns_ = steady_now_ns() - static_cast<int64_t>(t * 1e6) * 1000;
    seek_requested_ = false;
}

void MediaPlayer::decode_loop() {
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Waits in 2 ms sleeps while `full` holds; false when playback ends or a seek waits meanwhile
    // (what was decoded is then dropped).
    auto wait_while = [this](auto full) {
        while (full()) {
            if (!running_.load() || seek_requested_.load()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return running_.load();
    };
    // The limit holds the decoder back to the speed of display; without it a whole clip would be
    // unpacked into memory as RGBA.
    auto frames_full = [this] { return queued_frames() >= MAX_QUEUED_FRAMES; };
    const AVRational video_base = video_stream_ >= 0 ? format_->streams[video_stream_]->time_base : AVRational{0, 1};

    auto take_video_frames = [&]() {
        while (avcodec_receive_frame(video_codec_, frame) == 0) {
            VideoFrame out;
            out.width = frame->width;
            out.height = frame->height;
            // Four bytes per pixel: a 1920x1080 frame takes 8294400 bytes.
            out.rgba = take_spare_buffer(static_cast<size_t>(out.width) * out.height * 4);
            // Keeps the existing scaler while size and format stay the same and replaces it when
            // the stream changes them midway.
            scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height,
                                           static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                           AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (scaler_) {
                uint8_t* planes[4] = {out.rgba.data(), nullptr, nullptr, nullptr};
                int strides[4] = {out.width * 4, 0, 0, 0};
                sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, planes, strides);
            }
            int64_t ts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
            // Timestamps count in units of the stream's time base: 180000 at 1/90000 is 2 seconds.
            // A frame without any timestamp gets 0 and is due at once.
            out.pts = ts == AV_NOPTS_VALUE || video_base.den == 0 ? 0.0 : static_cast<double>(ts) * av_q2d(video_base);
            av_frame_unref(frame);
            // The wait must come before the lock below, because queued_frames() takes the same
            // mutex.
            if (!wait_while(frames_full)) return false;
            std::lock_guard<std::mutex> lock(frame_mutex_);
            frames_.push_back(std::move(out));
        }
        return true;
    };
    auto take_audio_frames = [&]() {
        while (avcodec_receive_frame(audio_codec_, frame) == 0) {
            // An upper bound that includes samples held inside the resampler; swr_convert returns
            // the number really written per channel.
            const int estimate = swr_get_out_samples(resampler_, frame->nb_samples);
            std::vector<int16_t> samples(static_cast<size_t>(std::max(estimate, 0)) * CHANNELS);
            uint8_t* out[1] = {reinterpret_cast<uint8_t*>(samples.data())};
            const int n = estimate > 0 ? swr_convert(resampler_, out, estimate,
                                                      const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples)
                                       : 0;
            av_frame_unref(frame);
            // Without a device nothing reads the ring: the samples are dropped.
            if (n <= 0 || device_ == 0) continue;
            // The ring counts single values, not sample frames: 1024 stereo frames need room for
            // 2048.
            const uint64_t count = static_cast<uint64_t>(n) * CHANNELS;
            if (!wait_while([&] { return RING_SAMPLES - (write_pos_.load() - read_pos_.load()) < count; }))
                return false;
            const uint64_t w = write_pos_.load();
            for (uint64_t i = 0; i < count; ++i) ring_[(w + i) % RING_SAMPLES] = samples[i];
            // Published only after the samples are in place, so the callback cannot read slots
            // that are not yet filled.
            write_pos_.store(w + count);
        }
        return true;
    };

    bool input_ended = false;
    while (running_.load()) {
        // Checked before the seek flag, so a seek requested during a pause is carried out after
        // playback resumes.
        if (state_.load() == Paused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (seek_requested_.load()) {
            perform_seek();
            input_ended = false;
            input_ended_ = false;
        }
        if (input_ended) {
            // The file ends once every frame was shown and the audio played (or a seek restarts it).
            const bool frames_left = queued_frames() != 0;
            const bool audio_left = device_ != 0 && audio_stream_ != -1 && buffered_samples() != 0;
            if (!frames_left && !audio_left) {
                // Ending here leaves the thread joinable; the next play() or stop() joins it.
                state_ = Stopped;
                running_ = false;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (av_read_frame(format_, packet) < 0) {
            // Drain the decoders: frames held back for reordering are part of the file.
            if (video_codec_) {
                avcodec_send_packet(video_codec_, nullptr);
                take_video_frames();
            }
            if (audio_codec_ && resampler_) {
                avcodec_send_packet(audio_codec_, nullptr);
                take_audio_frames();
            }
            input_ended = true;
            // The local flag steers this loop, while the member tells update() that no more sound
            // will come.
            input_ended_ = true;
            continue;
        }
        if (packet->stream_index == video_stream_ && video_codec_) {
            if (wait_while(frames_full) && avcodec_send_packet(video_codec_, packet) == 0) take_video_frames();
        } else if (packet->stream_index == audio_stream_ && audio_codec_ && resampler_) {
            if (avcodec_send_packet(audio_codec_, packet) == 0) take_audio_frames();
        }
        // Each packet that was read holds a reference to its data, which is released whether or
        // not the packet was decoded.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
}

void MediaPlayer::audio_callback(void* user, uint8_t* stream, int len) {
    static_cast<MediaPlayer*>(user)->fill_audio(stream, len);
}

// Runs on SDL's audio thread and takes no lock of its own, so decoding cannot stall the sound.
// Missing samples become silence and do not advance the clock, which makes the video wait for the
// audio. If 8192 bytes are wanted (4096 values) and 3000 are buffered, 3000 are copied, 1096 are
// zeroed and the clock moves by 1500 stereo frames.
void MediaPlayer::fill_audio(uint8_t* stream, int bytes) {
    auto* out = reinterpret_cast<int16_t*>(stream);
    const size_t wanted = bytes > 0 ? static_cast<size_t>(bytes) / 2 : 0;
    const uint64_t r = read_pos_.load();
    const uint64_t available = write_pos_.load() - r;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(wanted, available));
    const float volume = volume_.load();
    for (size_t i = 0; i < n; ++i) {
        int16_t s = ring_[(r + i) % RING_SAMPLES];
        if (volume != 1.0f) {
            const float v = static_cast<float>(s) * volume;
            s = static_cast<int16_t>(std::clamp(static_cast<int>(v), -32768, 32767));
        }
        out[i] = s;
    }
    if (wanted > n) std::memset(out + n, 0, (wanted - n) * sizeof(int16_t));
    // Stored after the copy: from here on the decode thread may overwrite these slots.
    read_pos_.store(r + n);
    const uint64_t played = frames_played_.fetch_add(n / 2) + n / 2;
    audio_clock_ = static_cast<double>(played) / SAMPLE_RATE;
}

void MediaPlayer::update() {
    const int s = state_.load();
    if (s != Playing && s != Paused) return;
    // A file with audio whose ring stays empty while the frame queue is full (audio muxed late), or
    // whose sound ended before its last frames, would freeze on the audio clock: from here on the wall clock paces, continuing
    // from where the audio clock stands.
    if (s == Playing && audio_stream_ != -1 && !wall_paced_.load() && buffered_samples() == 0 &&
        (queued_frames() >= MAX_QUEUED_FRAMES || (input_ended_.load() && queued_frames() != 0))) {
        start_ns_ = steady_now_ns() - static_cast<int64_t>(audio_clock_.load() * 1e9);
        // Set after start_ns_, since clock_now() switches to the wall clock as soon as it sees
        // this flag. With the audio clock at 4.2 seconds the new start lies 4.2 seconds back, so
        // the position does not jump.
        wall_paced_ = true;
    }
    show_due_frames(clock_now());
}

void MediaPlayer::push_frame_for_test(VideoFrame frame) {
    std::lock_guard<std::mutex> lock(frame_mutex_);
    frames_.push_back(std::move(frame));
}

// Shows the newest frame whose time has come. With the clock at 1.00 and frames at 0.92, 0.96 and
// 1.04, the first is discarded, the second is shown and the third stays queued.
void MediaPlayer::show_due_frames(double clock) {
    VideoFrame due;
    {
        // The lock ends with this block, so the decode thread can go on queueing during the slower
        // texture upload.
        std::lock_guard<std::mutex> lock(frame_mutex_);
        // Frames already late are discarded without being uploaded.
        while (frames_.size() >= 2 && clock >= frames_[1].pts) frames_.pop_front();
        if (frames_.empty() || clock < frames_.front().pts) return;
        due = std::move(frames_.front());
        frames_.pop_front();
    }
    if (store_ && !due.rgba.empty()) {
        if (!texture_) {
            texture_ = store_->create(due.rgba.data(), due.width, due.height);
        } else if (!store_->update(texture_, due.rgba.data(), due.width, due.height)) {
            // The store could not reuse the texture for these pixels, so a new one takes its
            // place.
            store_->destroy(texture_);
            texture_ = store_->create(due.rgba.data(), due.width, due.height);
        }
    }
    // The pixels go back to the decode thread for its next frame: the frame loop frees no large
    // block, and the decode thread maps and zero-fills no new one.
    std::lock_guard<std::mutex> lock(frame_mutex_);
    // Beyond the limit the buffer is simply freed when due goes out of scope.
    if (spare_.size() < SPARE_BUFFERS) spare_.push_back(std::move(due.rgba));
}

std::vector<uint8_t> MediaPlayer::take_spare_buffer(size_t bytes) {
    std::vector<uint8_t> buffer;
    {
        std::lock_guard<std::mutex> lock(frame_mutex_);
        if (!spare_.empty()) {
            buffer = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    // Every byte is written by the scaler; a buffer of another size (the video's size changed) is
    // resized, zero-filling only what is new.
    buffer.resize(bytes);
    return buffer;
}

// On failure rgba, width and height are left untouched. The pixels are tightly packed rows of
// width * 4 bytes.
bool MediaPlayer::decode_first_frame(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba, int* width,
                                     int* height) {
    AVFrame* frame = first_video_frame(data, size);
    if (!frame) return false;
    std::vector<uint8_t> pixels(static_cast<size_t>(frame->width) * frame->height * 4, 0);
    const bool ok = scale_frame(frame, AV_PIX_FMT_RGBA, frame->width, frame->height, pixels.data(), frame->width * 4);
    if (ok) {
        rgba = std::move(pixels);
        if (width) *width = frame->width;
        if (height) *height = frame->height;
    }
    av_frame_free(&frame);
    return ok;
}

// The texture belongs to the caller, who has to destroy it through the same store. The sizes are
// written only when a texture was made.
ImTextureID MediaPlayer::first_frame_texture(const uint8_t* data, size_t size, TextureStore* store, int* width,
                                             int* height) {
    if (!store) return nullptr;
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!decode_first_frame(data, size, rgba, &w, &h)) return nullptr;
    ImTextureID id = store->create(rgba.data(), w, h);
    if (id) {
        if (width) *width = w;
        if (height) *height = h;
    }
    return id;
}

// An empty result means failure. Frames narrower than max_width keep their size and are not
// enlarged.
std::vector<uint8_t> MediaPlayer::make_thumbnail_jpeg(const uint8_t* data, size_t size, int max_width, int quality) {
    std::vector<uint8_t> out;
    if (max_width <= 0) return out;
    AVFrame* frame = first_video_frame(data, size);
    if (!frame) return out;
    int w = frame->width, h = frame->height;
    if (w > max_width) {
        // Multiplies in 64 bits before dividing, to avoid overflow: 1920x1080 with a limit of 320
        // gives a height of 180. A very flat frame can round down to 0, for example 4000x5, and
        // then yields an empty result.
        h = static_cast<int>(static_cast<int64_t>(h) * max_width / w);
        w = max_width;
    }
    if (h > 0) {
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 0);
        // If the encoder fails partway, the pieces already appended are cleared, so the caller
        // never gets a truncated JPEG.
        if (scale_frame(frame, AV_PIX_FMT_RGB24, w, h, rgb.data(), w * 3))
            if (!stbi_write_jpg_to_func(append_chunk, &out, w, h, 3, rgb.data(), quality)) out.clear();
    }
    av_frame_free(&frame);
    return out;
}

}  // namespace zenth::client
