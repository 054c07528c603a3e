// Owning handles of one libopus encoder or decoder. A handle without a codec never touches
// libopus and reports -1 (encode/decode), 0 (set_bitrate) or false (create).
#pragma once

#include <cstdint>

struct OpusEncoder;
struct OpusDecoder;

namespace zenth {

class OpusEncoderHandle {
public:
    OpusEncoderHandle() = default;
    ~OpusEncoderHandle();
    OpusEncoderHandle(OpusEncoderHandle&& other) noexcept;
    OpusEncoderHandle& operator=(OpusEncoderHandle&& other) noexcept;
    OpusEncoderHandle(const OpusEncoderHandle&) = delete;
    OpusEncoderHandle& operator=(const OpusEncoderHandle&) = delete;

    // Replaces any existing encoder. 48 kbit/s; for OPUS_APPLICATION_VOIP also voice signal, DTX,
    // in-band FEC and 10 % expected loss.
    bool create(int sample_rate, int channels, int application);
    void destroy();
    // Packet length or a negative Opus error; -1 without an encoder.
    int encode(const int16_t* pcm, int frame_size, uint8_t* out, int max_bytes);
    int set_bitrate(int bits_per_second);
    OpusEncoder* get() const { return encoder_; }
    bool valid() const { return encoder_ != nullptr; }

private:
    OpusEncoder* encoder_ = nullptr;
};

class OpusDecoderHandle {
public:
    OpusDecoderHandle() = default;
    ~OpusDecoderHandle();
    OpusDecoderHandle(OpusDecoderHandle&& other) noexcept;
    OpusDecoderHandle& operator=(OpusDecoderHandle&& other) noexcept;
    OpusDecoderHandle(const OpusDecoderHandle&) = delete;
    OpusDecoderHandle& operator=(const OpusDecoderHandle&) = delete;

    bool create(int sample_rate, int channels);
    void destroy();
    // Samples per channel or a negative Opus error; -1 without a decoder.
    int decode(const uint8_t* packet, int len, int16_t* pcm, int frame_size);
    // Conceals one lost packet of frame_size samples per channel.
    int decode_plc(int16_t* pcm, int frame_size);
    // Recovers the lost frame before `packet` from the packet's in-band FEC data; -1 for a null
    // packet or len <= 0.
    int decode_fec(const uint8_t* packet, int len, int16_t* pcm, int frame_size);
    OpusDecoder* get() const { return decoder_; }
    bool valid() const { return decoder_ != nullptr; }

private:
    OpusDecoder* decoder_ = nullptr;
};

}  // namespace zenth
