/*
 * Wraps the Opus encoder and decoder in move-only style handles that own one codec state each and
 * free it on destruction. A handle starts doing work after a successful create; until then, and
 * after destroy, the coding calls return -1. Results of the library calls are passed on as they
 * are, so negative values are Opus error codes.
 */
#include "shared/util/opus_codec.hpp"

#include <opus/opus.h>

#include <utility>

namespace zenth {

OpusEncoderHandle::~OpusEncoderHandle() { destroy(); }

OpusEncoderHandle::OpusEncoderHandle(OpusEncoderHandle&& other) noexcept
    : encoder_(std::exchange(other.encoder_, nullptr)) {}

OpusEncoderHandle& OpusEncoderHandle::operator=(OpusEncoderHandle&& other) noexcept {
    // Without this test, moving a handle onto itself would destroy its encoder and leave it empty.
    if (this != &other) {
        destroy();
        encoder_ = std::exchange(other.encoder_, nullptr);
    }
    return *this;
}

bool OpusEncoderHandle::create(int sample_rate, int channels, int application) {
    // The old encoder goes first, so a failed create leaves the handle empty rather than with its
    // former state.
    destroy();
    int error = OPUS_OK;
    OpusEncoder* encoder = opus_encoder_create(sample_rate, channels, application, &error);
    if (error != OPUS_OK || !encoder) {
        if (encoder) opus_encoder_destroy(encoder);
        return false;
    }
    encoder_ = encoder;
    // Starting value of 48 kbit/s; a rate chosen with set_bitrate has to be set again after
    // another create.
    opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(48000));
    if (application == OPUS_APPLICATION_VOIP) {
        // Speech over a lossy network: let silence cost nearly nothing and carry a coarse copy
        // of each frame in the next packet, tuned for about one packet in ten lost.
        opus_encoder_ctl(encoder_, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
        opus_encoder_ctl(encoder_, OPUS_SET_DTX(1));
        opus_encoder_ctl(encoder_, OPUS_SET_INBAND_FEC(1));
        opus_encoder_ctl(encoder_, OPUS_SET_PACKET_LOSS_PERC(10));
    }
    return true;
}

void OpusEncoderHandle::destroy() {
    if (encoder_) opus_encoder_destroy(encoder_);
    encoder_ = nullptr;
}

// In Opus, frame_size counts samples per channel: 20 ms at 48000 Hz is 960, for mono and stereo
// alike.
int OpusEncoderHandle::encode(const int16_t* pcm, int frame_size, uint8_t* out, int max_bytes) {
    if (!encoder_) return -1;
    return opus_encode(encoder_, pcm, frame_size, out, max_bytes);
}

int OpusEncoderHandle::set_bitrate(int bits_per_second) {
    // The 0 returned without an encoder equals OPUS_OK.
    if (!encoder_) return 0;
    return opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(bits_per_second));
}

OpusDecoderHandle::~OpusDecoderHandle() { destroy(); }

OpusDecoderHandle::OpusDecoderHandle(OpusDecoderHandle&& other) noexcept
    : decoder_(std::exchange(other.decoder_, nullptr)) {}

OpusDecoderHandle& OpusDecoderHandle::operator=(OpusDecoderHandle&& other) noexcept {
    if (this != &other) {
        destroy();
        decoder_ = std::exchange(other.decoder_, nullptr);
    }
    return *this;
}

bool OpusDecoderHandle::create(int sample_rate, int channels) {
    destroy();
    int error = OPUS_OK;
    OpusDecoder* decoder = opus_decoder_create(sample_rate, channels, &error);
    if (error != OPUS_OK || !decoder) {
        if (decoder) opus_decoder_destroy(decoder);
        return false;
    }
    decoder_ = decoder;
    return true;
}

void OpusDecoderHandle::destroy() {
    if (decoder_) opus_decoder_destroy(decoder_);
    decoder_ = nullptr;
}

int OpusDecoderHandle::decode(const uint8_t* packet, int len, int16_t* pcm, int frame_size) {
    if (!decoder_) return -1;
    return opus_decode(decoder_, packet, len, pcm, frame_size, 0);
}

// A null packet makes Opus synthesise audio for a lost one; frame_size must then match the missing
// duration.
int OpusDecoderHandle::decode_plc(int16_t* pcm, int frame_size) {
    if (!decoder_) return -1;
    return opus_decode(decoder_, nullptr, 0, pcm, frame_size, 0);
}

int OpusDecoderHandle::decode_fec(const uint8_t* packet, int len, int16_t* pcm, int frame_size) {
    // A null packet would ask Opus for concealment instead, so it is refused here.
    if (!decoder_ || !packet || len <= 0) return -1;
    // The final 1 asks for the copy of the previous frame. If packet 7 is lost, pass packet 8 here
    // first, then to decode for its own audio.
    return opus_decode(decoder_, packet, len, pcm, frame_size, 1);
}

}  // namespace zenth
