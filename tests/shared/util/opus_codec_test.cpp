/*
 * Runs generated sine tones through the Opus encoder and decoder handles and measures level, pitch
 * and phase of what comes back. The helpers make interleaved PCM, encode it frame by frame and
 * analyse one channel at a time, so the tests can use tolerances instead of comparing samples of a
 * lossy codec. Further tests cover lost packets, encoder settings, handles that hold no codec,
 * error codes and moves. The last test wraps the packets in an Ogg file and lets opusdec decode
 * them, as a check that does not depend on the decoder handle.
 */
#include "shared/util/opus_codec.hpp"

#include <opus/opus.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "shared/util/subprocess.hpp"
#include "tests/support/ogg_opus.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth {
namespace {

constexpr int kRate = 48000;
// Counted per channel, as libopus does, so a stereo buffer needs twice as many values.
constexpr int kFrame = 960;  // 20 ms
constexpr double kPi = 3.14159265358979323846;

// Interleaved 16-bit tones: channel c plays freqs[c] with the given amplitude, starting at
// sample `offset` so that consecutive frames join without a phase jump.
std::vector<int16_t> tone(const std::vector<double>& freqs, int samples, int offset, double amplitude = 8000) {
    const size_t channels = freqs.size();
    std::vector<int16_t> pcm(static_cast<size_t>(samples) * channels);
    // The phase follows i + offset. A 440 Hz tone makes 8.8 cycles in a 960-sample frame, so
    // starting each frame at zero would add a jump of 0.8 cycle at every border. The cast does not
    // clamp, so the amplitude must stay within the 16-bit range.
    for (int i = 0; i < samples; ++i)
        for (size_t c = 0; c < channels; ++c)
            pcm[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(
                std::lround(amplitude * std::sin(2 * kPi * freqs[c] * (i + offset) / kRate)));
    return pcm;
}

// One channel of an interleaved buffer, from sample `begin` (per channel) to the end.
std::vector<double> channel(const std::vector<int16_t>& pcm, int channels, int c, size_t begin = 0) {
    std::vector<double> out;
    // For the second of two channels and begin 4800 this reads indices 9601, 9603 and so on. A
    // begin past the end gives an empty result.
    for (size_t i = begin * channels + c; i < pcm.size(); i += channels) out.push_back(pcm[i]);
    return out;
}

double rms(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x) sum += v * v;
    // A sine of amplitude 8000 comes out near 5657, which is 8000 / sqrt(2).
    return x.empty() ? 0 : std::sqrt(sum / x.size());
}

// Power of one frequency (Goertzel), normalised by length.
double power_at(const std::vector<double>& x, double freq) {
    const double w = 2 * kPi * freq / kRate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    // s1 and s2 hold the last two outputs of a resonator tuned to freq; only these two are needed
    // for the power at the end.
    for (double v : x) {
        const double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Dividing by the squared length makes results independent of duration: a sine of amplitude A
    // at this frequency gives about A * A / 4. The input must not be empty.
    return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / (x.size() * x.size());
}

// Frequency from the count of rising zero crossings.
double zero_crossing_frequency(const std::vector<double>& x) {
    int crossings = 0;
    // Each cycle counts once, at the step from below zero to zero or above. Over 38400 samples
    // (0.8 s) one crossing too many or too few moves the result by 1.25 Hz, so a tolerance of 5 Hz
    // leaves room for a few.
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) ++crossings;
    return crossings * static_cast<double>(kRate) / x.size();
}

// Encodes `frames` frames of the tone; returns one packet per frame.
std::vector<std::vector<uint8_t>> encode_tone(OpusEncoderHandle& encoder, const std::vector<double>& freqs,
                                              int frames, int change_frame = -1,
                                              const std::vector<double>& later = {}) {
    std::vector<std::vector<uint8_t>> packets;
    for (int f = 0; f < frames; ++f) {
        // A negative change_frame means the tone never changes. With change_frame 20, frames 0 to
        // 19 use freqs and the later ones use later. The switch falls at 0.4 s, after 176 whole
        // cycles of 440 Hz and 264 of 660 Hz, so the phase does not jump.
        const auto& fq = (change_frame >= 0 && f >= change_frame) ? later : freqs;
        const std::vector<int16_t> pcm = tone(fq, kFrame, f * kFrame);
        std::vector<uint8_t> packet(4000);
        const int n = encoder.encode(pcm.data(), kFrame, packet.data(), static_cast<int>(packet.size()));
        // EXPECT is needed here because ASSERT macros work only in functions that return void.
        EXPECT_GT(n, 0);
        // A negative error code would turn into a huge size. Clamping it leaves an empty packet
        // instead, so the packet index still equals the frame number.
        packet.resize(static_cast<size_t>(std::max(n, 0)));
        packets.push_back(std::move(packet));
    }
    return packets;
}

TEST(OpusCodec, VoiceSineKeepsItsLevelAndPitch) {
    OpusEncoderHandle encoder;
    OpusDecoderHandle decoder;
    ASSERT_TRUE(encoder.create(kRate, 1, OPUS_APPLICATION_VOIP));
    ASSERT_TRUE(decoder.create(kRate, 1));
    EXPECT_EQ(encoder.set_bitrate(64000), OPUS_OK);
    const auto packets = encode_tone(encoder, {440}, 50);
    std::vector<int16_t> out;
    for (const auto& p : packets) {
        std::vector<int16_t> frame(kFrame);
        ASSERT_EQ(decoder.decode(p.data(), static_cast<int>(p.size()), frame.data(), kFrame), kFrame);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    const std::vector<double> steady = channel(out, 1, 0, 10 * kFrame);  // past the start-up
    const double in_rms = 8000 / std::sqrt(2.0);
    // 1.5 dB is a factor of about 1.19, so the measured level may lie between roughly 4760 and
    // 6720.
    EXPECT_NEAR(20 * std::log10(rms(steady) / in_rms), 0.0, 1.5) << "level in dB";
    EXPECT_NEAR(zero_crossing_frequency(steady), 440, 5);
}

TEST(OpusCodec, StereoAudioKeepsEachChannel) {
    OpusEncoderHandle encoder;
    OpusDecoderHandle decoder;
    ASSERT_TRUE(encoder.create(kRate, 2, OPUS_APPLICATION_AUDIO));
    ASSERT_TRUE(decoder.create(kRate, 2));
    encoder.set_bitrate(128000);
    // Different tones per channel make swapped or mixed channels show up as a wrong frequency.
    const auto packets = encode_tone(encoder, {440, 1000}, 30);
    std::vector<int16_t> out;
    for (const auto& p : packets) {
        std::vector<int16_t> frame(kFrame * 2);
        // The return value counts samples per channel: kFrame, although the buffer receives twice
        // as many values.
        ASSERT_EQ(decoder.decode(p.data(), static_cast<int>(p.size()), frame.data(), kFrame), kFrame);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    EXPECT_NEAR(zero_crossing_frequency(channel(out, 2, 0, 5 * kFrame)), 440, 5);
    EXPECT_NEAR(zero_crossing_frequency(channel(out, 2, 1, 5 * kFrame)), 1000, 5);
}

TEST(OpusCodec, LostPacketIsConcealed) {
    OpusEncoderHandle encoder;
    OpusDecoderHandle decoder;
    ASSERT_TRUE(encoder.create(kRate, 1, OPUS_APPLICATION_VOIP));
    ASSERT_TRUE(decoder.create(kRate, 1));
    const auto packets = encode_tone(encoder, {440}, 30);
    std::vector<int16_t> frame(kFrame);
    for (int f = 0; f < 20; ++f)
        ASSERT_EQ(decoder.decode(packets[f].data(), static_cast<int>(packets[f].size()), frame.data(), kFrame), kFrame);
    const double before = rms(channel(frame, 1, 0));

    // Clears what frame 19 left in the buffer, so the level measured next can come only from the
    // concealment.
    std::fill(frame.begin(), frame.end(), 0);
    ASSERT_EQ(decoder.decode_plc(frame.data(), kFrame), kFrame);  // packet 20 lost
    const std::vector<double> concealed = channel(frame, 1, 0);
    EXPECT_GT(rms(concealed), 0.3 * before) << "concealment is not silence";
    EXPECT_GT(power_at(concealed, 440), 10 * power_at(concealed, 660)) << "it continues the tone";
    // Decoding goes on normally after the gap.
    ASSERT_EQ(decoder.decode(packets[21].data(), static_cast<int>(packets[21].size()), frame.data(), kFrame), kFrame);
}

TEST(OpusCodec, InBandFecRecoversADroppedPacket) {
    // The tone changes from 440 Hz to 660 Hz exactly at the lost frame: concealment can only
    // continue 440 Hz, while the FEC copy carried in the next packet holds the new tone.
    OpusEncoderHandle encoder;
    ASSERT_TRUE(encoder.create(kRate, 1, OPUS_APPLICATION_VOIP));
    const auto packets = encode_tone(encoder, {440}, 30, 20, {660});

    // Both decoders get the same 20 packets first, so a difference in the lost frame comes from
    // the recovery method alone.
    OpusDecoderHandle with_fec;
    OpusDecoderHandle with_plc;
    ASSERT_TRUE(with_fec.create(kRate, 1));
    ASSERT_TRUE(with_plc.create(kRate, 1));
    std::vector<int16_t> frame(kFrame);
    for (int f = 0; f < 20; ++f) {
        ASSERT_EQ(with_fec.decode(packets[f].data(), static_cast<int>(packets[f].size()), frame.data(), kFrame), kFrame);
        ASSERT_EQ(with_plc.decode(packets[f].data(), static_cast<int>(packets[f].size()), frame.data(), kFrame), kFrame);
    }
    std::vector<int16_t> recovered(kFrame);
    std::vector<int16_t> concealed(kFrame);
    // The packet after the lost one is passed here, and the result is frame 20, not 21. The same
    // packet is decoded normally further down to get its own frame; that order keeps the decoder's
    // output in sequence.
    ASSERT_EQ(with_fec.decode_fec(packets[21].data(), static_cast<int>(packets[21].size()), recovered.data(), kFrame), kFrame);
    ASSERT_EQ(with_plc.decode_plc(concealed.data(), kFrame), kFrame);

    // The decoder's delay keeps a few ms of 440 Hz at the frame's start: look at the rest.
    const std::vector<double> fec_tail = channel(recovered, 1, 0, kFrame / 2);
    const std::vector<double> plc_tail = channel(concealed, 1, 0, kFrame / 2);
    // A factor of 4 in power is a factor of 2 in amplitude, about 6 dB.
    EXPECT_GT(power_at(fec_tail, 660), 4 * power_at(fec_tail, 440)) << "FEC restores the new tone";
    EXPECT_GT(power_at(plc_tail, 440), power_at(plc_tail, 660)) << "concealment alone cannot";
    // Power ratios say nothing about loudness, so this also demands a level of at least about
    // 1700.
    EXPECT_GT(rms(fec_tail), 0.3 * 8000 / std::sqrt(2.0));
    ASSERT_EQ(with_fec.decode(packets[21].data(), static_cast<int>(packets[21].size()), frame.data(), kFrame), kFrame);
}

TEST(OpusCodec, EncoderSettingsDependOnTheApplication) {
    struct Case {
        int application;
        int signal, dtx, fec, loss;
    };
    const Case cases[] = {
        {OPUS_APPLICATION_VOIP, OPUS_SIGNAL_VOICE, 1, 1, 10},
        {OPUS_APPLICATION_AUDIO, OPUS_AUTO, 0, 0, 0},  // libopus defaults stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.application);
        OpusEncoderHandle encoder;
        ASSERT_TRUE(encoder.create(kRate, 1, c.application));
        // No libopus setting checked below is expected to be -1, so a first query that wrote
        // nothing would fail the test.
        opus_int32 value = -1;
        opus_encoder_ctl(encoder.get(), OPUS_GET_BITRATE(&value));
        EXPECT_EQ(value, 48000);
        opus_encoder_ctl(encoder.get(), OPUS_GET_SIGNAL(&value));
        EXPECT_EQ(value, c.signal);
        opus_encoder_ctl(encoder.get(), OPUS_GET_DTX(&value));
        EXPECT_EQ(value, c.dtx);
        opus_encoder_ctl(encoder.get(), OPUS_GET_INBAND_FEC(&value));
        EXPECT_EQ(value, c.fec);
        opus_encoder_ctl(encoder.get(), OPUS_GET_PACKET_LOSS_PERC(&value));
        EXPECT_EQ(value, c.loss);
    }
}

TEST(OpusCodec, HandlesWithoutACodecNeverCallLibopus) {
    OpusEncoderHandle encoder;
    OpusDecoderHandle decoder;
    int16_t pcm[kFrame] = {};
    uint8_t packet[4000] = {};
    // Without a codec the coding calls give -1, while set_bitrate gives 0, which is also the value
    // of OPUS_OK. Its result therefore does not show that a bitrate was applied.
    EXPECT_EQ(encoder.encode(pcm, kFrame, packet, sizeof packet), -1);
    EXPECT_EQ(encoder.set_bitrate(64000), 0);
    EXPECT_EQ(decoder.decode(packet, 10, pcm, kFrame), -1);
    EXPECT_EQ(decoder.decode_plc(pcm, kFrame), -1);
    EXPECT_EQ(decoder.decode_fec(packet, 10, pcm, kFrame), -1);

    EXPECT_FALSE(encoder.create(44100, 1, OPUS_APPLICATION_VOIP)) << "unsupported rate";
    EXPECT_FALSE(encoder.valid());
    // A libopus decoder takes one or two channels.
    EXPECT_FALSE(decoder.create(48000, 3));
    EXPECT_FALSE(decoder.valid());

    // Created, then destroyed: back to the codec-less results.
    ASSERT_TRUE(encoder.create(kRate, 1, OPUS_APPLICATION_VOIP));
    ASSERT_TRUE(encoder.create(kRate, 1, OPUS_APPLICATION_VOIP));  // the first one is freed (LeakSanitizer)
    encoder.destroy();
    // The second call finds no encoder left and must do nothing.
    encoder.destroy();
    EXPECT_EQ(encoder.encode(pcm, kFrame, packet, sizeof packet), -1);
    EXPECT_EQ(encoder.set_bitrate(64000), 0);

    ASSERT_TRUE(decoder.create(kRate, 1));
    // The decoder exists here, so -1 comes from the arguments. libopus treats a null packet as a
    // lost one and would produce concealment, which a caller could mistake for recovered audio.
    EXPECT_EQ(decoder.decode_fec(packet, 0, pcm, kFrame), -1);
    EXPECT_EQ(decoder.decode_fec(nullptr, 10, pcm, kFrame), -1);
}

TEST(OpusCodec, LibopusErrorsPassThrough) {
    OpusEncoderHandle encoder;
    OpusDecoderHandle decoder;
    ASSERT_TRUE(encoder.create(kRate, 1, OPUS_APPLICATION_VOIP));
    ASSERT_TRUE(decoder.create(kRate, 1));
    const std::vector<int16_t> pcm = tone({440}, kFrame, 0);
    uint8_t packet[4000];
    // 100 samples at 48 kHz are about 2.1 ms, and the shortest Opus frame is 2.5 ms, or 120
    // samples. OPUS_BAD_ARG is also -1, so the successful create above is what tells this result
    // from that of an empty handle.
    EXPECT_EQ(encoder.encode(pcm.data(), 100, packet, sizeof packet), OPUS_BAD_ARG) << "not a frame size";
    const int n = encoder.encode(pcm.data(), kFrame, packet, sizeof packet);
    ASSERT_GT(n, 0);
    int16_t small[100];
    // The packet holds 960 samples and there is room for 100.
    EXPECT_EQ(decoder.decode(packet, n, small, 100), OPUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(encoder.set_bitrate(-5), OPUS_BAD_ARG);
}

TEST(OpusCodec, MovingTransfersOwnership) {
    OpusEncoderHandle a;
    ASSERT_TRUE(a.create(kRate, 1, OPUS_APPLICATION_VOIP));
    // Comparing raw pointers shows that the same encoder changes hands and no new one is made.
    OpusEncoder* raw = a.get();
    OpusEncoderHandle b(std::move(a));
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(b.get(), raw);
    OpusEncoderHandle c;
    ASSERT_TRUE(c.create(kRate, 1, OPUS_APPLICATION_AUDIO));
    c = std::move(b);  // c's own encoder is freed first (LeakSanitizer checks)
    EXPECT_EQ(c.get(), raw);
    EXPECT_EQ(b.get(), nullptr);
    // The reference names c itself, so both sides of the assignment are one object. Freeing the
    // target before looking at the source would destroy the encoder that is to be kept.
    OpusEncoderHandle& same = c;
    c = std::move(same);
    EXPECT_EQ(c.get(), raw) << "self-assignment keeps the encoder";

    OpusDecoderHandle d;
    ASSERT_TRUE(d.create(kRate, 2));
    OpusDecoder* raw_decoder = d.get();
    OpusDecoderHandle e;
    e = std::move(d);
    EXPECT_EQ(d.get(), nullptr);
    EXPECT_EQ(e.get(), raw_decoder);
    int16_t pcm[kFrame * 2];
    // The moved-to decoder still works as a stereo one: it conceals a frame even though it has
    // seen no packet, and fills both channels.
    EXPECT_EQ(e.decode_plc(pcm, kFrame), kFrame);
    EXPECT_EQ(d.decode_plc(pcm, kFrame), -1);
}

// ---- Outside check: the packets as an Ogg Opus file, decoded by opusdec ----

// Samples of a 16-bit PCM WAV file (interleaved), empty when it is not one.
std::vector<int16_t> wav_samples(const std::string& wav, int& channels) {
    std::vector<int16_t> out;
    if (wav.size() < 12 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0) return out;
    size_t pos = 12;
    // Walks the chunks by their eight-byte headers until the data chunk. The format chunk has to
    // come first, because channels is set only there; without one the caller's value stays.
    while (pos + 8 <= wav.size()) {
        const std::string id = wav.substr(pos, 4);
        uint32_t size;
        std::memcpy(&size, wav.data() + pos + 4, 4);
        const size_t body = pos + 8;
        if (id == "fmt " && size >= 16) {
            uint16_t ch, bits;
            std::memcpy(&ch, wav.data() + body + 2, 2);
            std::memcpy(&bits, wav.data() + body + 14, 2);
            channels = ch;
            if (bits != 16) return out;
        } else if (id == "data") {
            // The announced size is limited to the bytes present: with 5000 announced and 1000
            // left, 500 samples are copied.
            const size_t n = std::min<size_t>(size, wav.size() - body) / 2;
            out.resize(n);
            std::memcpy(out.data(), wav.data() + body, n * 2);
            return out;
        }
        // Chunks are padded to an even length: a body of 5 bytes at position 20 puts the next
        // header at 26.
        pos = body + size + (size & 1);
    }
    return out;
}

TEST(OpusCodec, OggOpusFileDecodesWithOpusdec) {
    if (::access("/usr/bin/opusdec", X_OK) != 0) GTEST_SKIP() << "opusdec (opus-tools) is not installed";
    struct Case {
        int application;
        std::vector<double> freqs;
    };
    const Case cases[] = {{OPUS_APPLICATION_VOIP, {440}}, {OPUS_APPLICATION_AUDIO, {440, 1000}}};
    for (const Case& c : cases) {
        const int channels = static_cast<int>(c.freqs.size());
        SCOPED_TRACE(channels);
        OpusEncoderHandle encoder;
        ASSERT_TRUE(encoder.create(kRate, channels, c.application));
        opus_int32 lookahead = 0;
        // The look-ahead goes into the file as pre-skip, which tells the decoder how many leading
        // samples to drop.
        opus_encoder_ctl(encoder.get(), OPUS_GET_LOOKAHEAD(&lookahead));
        const auto packets = encode_tone(encoder, c.freqs, 50);

        test::TempDir dir;
        test::write_file(dir.file("tone.opus"), test::ogg_opus_file(packets, channels, lookahead));
        Subprocess opusdec;
        ASSERT_TRUE(opusdec.spawn_capture_output(
            "/usr/bin/opusdec", {"--quiet", "--rate", "48000", "--no-dither", dir.file("tone.opus"), dir.file("tone.wav")}));
        char sink[4096];
        // Reads until the error output ends, so opusdec cannot block on a full pipe before it
        // exits.
        while (opusdec.read_stderr(sink, sizeof sink) > 0) {
        }
        // Waits at most 500 times 10 ms, or 5 seconds.
        for (int i = 0; i < 500 && opusdec.is_running(); ++i) ::usleep(10000);
        ASSERT_EQ(opusdec.exit_code(), 0) << "opusdec rejected the file";

        int wav_channels = 0;
        const std::vector<int16_t> pcm = wav_samples(test::read_file(dir.file("tone.wav")), wav_channels);
        ASSERT_EQ(wav_channels, channels);
        // The encoder's look-ahead is trimmed as pre-skip, so the output lines up with the input.
        EXPECT_EQ(pcm.size(), static_cast<size_t>((50 * kFrame - lookahead) * channels));
        for (int ch = 0; ch < channels; ++ch) {
            const std::vector<double> steady = channel(pcm, channels, ch, 10 * kFrame);
            EXPECT_NEAR(20 * std::log10(rms(steady) / (8000 / std::sqrt(2.0))), 0.0, 1.5) << "channel " << ch;
            EXPECT_NEAR(zero_crossing_frequency(steady), c.freqs[static_cast<size_t>(ch)], 5) << "channel " << ch;
            // With the pre-skip honoured the waveform is in phase with what was encoded.
            const std::vector<double> input = channel(tone(c.freqs, 50 * kFrame, 0), channels, ch, 10 * kFrame);
            double dot = 0;
            // Normalised correlation: 1 for equal phase and 0 for a quarter cycle apart. The limit
            // 0.9 allows about 26 degrees, which is some 8 samples at 440 Hz and 3 at 1000 Hz.
            // steady is shorter than input by the look-ahead, so its length bounds the loop.
            for (size_t i = 0; i < steady.size(); ++i) dot += steady[i] * input[i];
            EXPECT_GT(dot / (steady.size() * rms(steady) * rms(input)), 0.9) << "channel " << ch;
        }
    }
}

}  // namespace
}  // namespace zenth
