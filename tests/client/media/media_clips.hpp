// Short media clips made by ffmpeg at test time (testsrc pictures, sine or noise sound), and what
// ffprobe and ffmpeg say about them: the independent measure the player is checked against.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/client/media/image_fixtures.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {

// Runs `ffmpeg -v error -y <args> <dir>/<name>`; the file's bytes, empty when ffmpeg failed.
inline std::vector<uint8_t> make_clip(const zenth::test::TempDir& dir, const std::string& args, const std::string& name) {
    const std::string out = dir.file(name);
    const std::string cmd = "ffmpeg -nostdin -v error -y " + args + " '" + out + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    return bytes_of(out);
}

// Inputs: a test picture of w x h at 25 frames per second and a 440 Hz sine, both `seconds` long.
inline std::string picture(int w, int h, double seconds, int rate = 25) {
    return "-f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=" + std::to_string(rate) +
           ":duration=" + std::to_string(seconds);
}
inline std::string sine(double seconds, int rate = 48000) {
    return "-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds);
}

// Container duration in seconds by ffprobe; -1 when it cannot tell.
inline double probe_duration(const std::string& path) {
    const std::string out =
        run_text("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + path + "'");
    return out.empty() || out == "N/A" ? -1.0 : std::atof(out.c_str());
}

// "WxH" of the first video stream by ffprobe.
inline std::string probe_size(const std::string& path) {
    return run_text("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 '" + path +
                    "'");
}

// The first frame as RGBA by ffmpeg itself.
inline std::vector<uint8_t> reference_first_frame(const std::string& path, const zenth::test::TempDir& dir) {
    const std::string out = dir.file("reference.rgba");
    const std::string cmd = "ffmpeg -nostdin -v error -y -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt rgba '" +
                            out + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    return bytes_of(out);
}

// The sound as 48 kHz stereo signed 16-bit samples by ffmpeg itself.
inline std::vector<int16_t> reference_samples(const std::string& path, const zenth::test::TempDir& dir) {
    const std::string out = dir.file("reference.s16");
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -i '" + path + "' -f s16le -ar 48000 -ac 2 '" + out + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    const std::vector<uint8_t> raw = bytes_of(out);
    std::vector<int16_t> s(raw.size() / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    return s;
}

}  // namespace zenth::client::test
