// Encoded video for stream tests: a testsrc2 clip made by ffmpeg (H.264 as Annex B, VP8 as IVF), its
// packets one per frame as libavformat demuxes them, and IVF files written from frames.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace zenth::test {

// Makes `frames` frames of ffmpeg's testsrc2 at width x height and 15 fps into `path`: H.264
// (libx264, no B-frames) when h264, else VP8 (libvpx). A key frame every `gop` frames. True on
// success.
inline bool make_test_stream(const std::string& path, bool h264, int width, int height, int frames, int gop = 30) {
    const std::string codec = h264 ? "-c:v libx264 -preset ultrafast -tune zerolatency -f h264"
                                   : "-c:v libvpx -deadline realtime -cpu-used 8 -b:v 800k -f ivf";
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
                                std::to_string(width) + "x" + std::to_string(height) + ":rate=15 -frames:v " +
                                std::to_string(frames) + " -pix_fmt yuv420p -g " + std::to_string(gop) + " " + codec +
                                " " + path + " </dev/null >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The packets of a media file in demuxing order, one per video frame for these streams.
inline std::vector<std::vector<uint8_t>> read_packets(const std::string& path) {
    std::vector<std::vector<uint8_t>> out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(format, nullptr);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(format, pkt) >= 0) {
        out.emplace_back(pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&format);
    return out;
}

// A VP8 IVF file of the frames, in order, at `fps`.
inline bool write_vp8_ivf(const std::string& path, const std::vector<std::vector<uint8_t>>& frames, int width,
                          int height, int fps) {
    std::ofstream out(path, std::ios::binary);
    auto u16 = [&](uint16_t v) { out.put(static_cast<char>(v)).put(static_cast<char>(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(static_cast<uint16_t>(v)), u16(static_cast<uint16_t>(v >> 16)); };
    out.write("DKIF", 4);
    u16(0);
    u16(32);
    out.write("VP80", 4);
    u16(static_cast<uint16_t>(width));
    u16(static_cast<uint16_t>(height));
    u32(static_cast<uint32_t>(fps));
    u32(1);
    u32(static_cast<uint32_t>(frames.size()));
    u32(0);
    for (size_t i = 0; i < frames.size(); ++i) {
        u32(static_cast<uint32_t>(frames[i].size()));
        u32(static_cast<uint32_t>(i));
        u32(0);
        out.write(reinterpret_cast<const char*>(frames[i].data()), static_cast<std::streamsize>(frames[i].size()));
    }
    return static_cast<bool>(out);
}

}  // namespace zenth::test
